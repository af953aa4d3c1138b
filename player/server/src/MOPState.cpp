// The play-out state of an engine written back as MOP: one load element per
// loaded row, link movie and on-air contents, which replayed through
// analyzeMOP loads the same rows again.
#include "server/MOP.h"

#include "kivPlayList2.h"
#include "kivtext/values.h"

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;
using kiv::text::XmlPlace;

namespace {

// The node of a kind, through the interface of that kind; none when the
// targets lack it or it is of another kind.
template <class Node> ComPtr<Node> namedNode(_playListTargets *targets, const char16_t *key) {
    ComPtr<IPlayListNode> node;
    throwIfFailed(targets->getNamedItem(Bstr(key), node.put()));
    ComPtr<Node> typed;
    if (!node)
        return typed;
    const HRESULT hr = node->QueryInterface(Node::iid, typed.putVoid());
    // A node of another kind counts as absent, so the caller gets an empty pointer just as for a
    // missing name. Other failures of the query go up as exceptions.
    if (hr == E_NOINTERFACE)
        return nullptr;
    throwIfFailed(hr);
    return typed;
}

std::string tagNameOf(IPlayListNode *node) {
    Bstr name;
    throwIfFailed(node->get_tagName(name.put()));
    return name.utf8();
}

// Where the row stands among the chapter's rows; 0 when it is no longer one
// of them.
long rowIndex(IPlayListChapter *chapter, IPlayListRow *row) {
    ComPtr<IPlayListNodeList> rows;
    throwIfFailed(chapter->get_childNodes(rows.put()));
    if (!rows)
        return 0;
    LONG count = 0;
    throwIfFailed(rows->get_count(&count));
    // Compared by object identity, since one COM object can show different pointer values through
    // different interfaces. For a row that stands third among the child nodes the loop returns 2.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> node;
        throwIfFailed(rows->get_item(i, node.put()));
        if (node && kiv::com::sameObject(node.get(), row))
            return i;
    }
    return 0;
}

// The node is named by its tag name, which is escaped because it stands as element text and may
// hold characters that XML reserves.
void appendKeyTarget(std::string &out, IPlayListNode *node) {
    out += "<target type=\"key\">";
    kiv::text::appendEscapedXml(out, tagNameOf(node), XmlPlace::Text);
    out += "</target>";
}

// One load element per slot that holds loaded material; a slot whose
// element cannot be built is left out.
void appendMovieLoads(const CMOP &engine, std::string &out, _kivVJMovies *movies,
                      std::string_view context) {
    LONG count = 0;
    throwIfFailed(movies->get_count(&count));
    // An empty slot or one without targets is skipped, while a failing COM call throws and ends
    // the whole list. Elements already appended to the text stay there.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_kivVJMovie> movie;
        throwIfFailed(movies->get_item(i, movie.put()));
        if (!movie)
            continue;
        ComPtr<_playListTargets> targets;
        throwIfFailed(movie->get_targets(targets.put()));
        if (!targets)
            continue;
        Bstr name;
        throwIfFailed(movie->get_movieName(name.put()));
        // Each element is built in its own string, because buildLoadMOP clears its output first
        // and would wipe the elements gathered so far.
        std::string element;
        if (engine.buildLoadMOP(element, context, targets.get(), name.utf8()))
            out += element;
    }
}

} // namespace

// Needs all five nodes, from stack down to row, and returns false when one is missing. The output
// is replaced, not appended to; with null targets it is left untouched, and with a missing node it
// ends up empty.
bool CMOP::buildLoadMOP(std::string &out, std::string_view context, _playListTargets *targets,
                        std::string_view parameter) const {
    if (!targets)
        return false;
    out.clear();
    const auto stack = namedNode<IPlayListStack>(targets, u"IPlayListStack");
    const auto shelf = namedNode<IPlayListShelf>(targets, u"IPlayListShelf");
    const auto book = namedNode<IPlayListBook>(targets, u"IPlayListBook");
    const auto chapter = namedNode<IPlayListChapter>(targets, u"IPlayListChapter");
    const auto row = namedNode<IPlayListRow>(targets, u"IPlayListRow");
    if (!stack || !shelf || !book || !chapter || !row)
        return false;
    const long index = rowIndex(chapter.get(), row.get());

    // An empty context drops the attribute altogether instead of writing an empty one.
    if (context.empty()) {
        out += "<load >";
    } else {
        out += "<load context=\"";
        kiv::text::appendEscapedXml(out, context, XmlPlace::Attribute);
        out += "\">";
    }
    out += "<targets>";
    // The path runs from the outermost node inwards. The first four levels are named by tag, the
    // row by its zero-based place in the chapter, so the fourth row gives 3.
    appendKeyTarget(out, stack.get());
    appendKeyTarget(out, shelf.get());
    appendKeyTarget(out, book.get());
    appendKeyTarget(out, chapter.get());
    out += "<target type=\"Index\">" + std::to_string(index) + "</target></targets>";
    if (!parameter.empty()) {
        out += "<parameters><parameter>";
        kiv::text::appendEscapedXml(out, parameter, XmlPlace::Text);
        out += "</parameter></parameters>";
    }
    out += "</load>";
    return true;
}

// The text is complete only when this returns true. On false or an exception it may hold an opened
// document without its end, so the caller must not use it then.
bool CMOP::serializeState(std::string &out) const {
    out = "<mop>";
    // The two play lists share one context, and the parameter tells them apart.
    const struct {
        _kivVJMOPLoad *load;
        const char *parameter;
    } playLists[] = {{m_load0.get(), "0"}, {m_load1.get(), "1"}};
    for (const auto &playList : playLists) {
        ComPtr<_playListTargets> targets;
        throwIfFailed(playList.load->get_targets(targets.put()));
        std::string element;
        // A play list whose element cannot be built gives up the whole document, whereas
        // appendMovieLoads just leaves out a single slot.
        if (!buildLoadMOP(element, "PlayList", targets.get(), playList.parameter))
            return false;
        out += element;
    }

    ComPtr<_kivVJMovies> linkMovies;
    // Link movies are read through the first load object alone; the second adds only its play list
    // element above.
    throwIfFailed(m_load0->get_movies(linkMovies.put()));
    if (!linkMovies)
        return false;
    appendMovieLoads(*this, out, linkMovies.get(), "LinkMovie");

    // A missing translator throws, while a translator that yields no movie collection makes the
    // method return false.
    if (!m_onAirContents)
        throw ComError(E_POINTER, "CMOP::serializeState(): no on-air contents translator");
    ComPtr<_kivVJMovies> contents;
    throwIfFailed(m_onAirContents->get_movies(contents.put()));
    if (!contents)
        return false;
    appendMovieLoads(*this, out, contents.get(), "OnAirContents");

    out += "</mop>";
    return true;
}
