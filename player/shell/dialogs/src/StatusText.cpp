// Collecting and laying out the status information text.
#include "dialogs/StatusText.h"

#include "server/MOP.h"

#include "kivVJ.h"
#include "kivcom/com.h"
#include "kivcom/comptr.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

// Stands in for a missing node, a missing movie, an on-air translator without movies and a
// translator that does not answer.
constexpr const char *Undefined = "[Undefined]";

// A missing target list gives an empty vector, which prints as nothing; a null entry inside a list
// keeps its place as "[Undefined]", so the printed names match the count.
std::vector<std::string> tagNames(_playListTargets *targets) {
    std::vector<std::string> names;
    if (!targets)
        return names;
    LONG count = 0;
    check(targets->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> node;
        check(targets->get_item(i, node.put()));
        if (!node) {
            names.emplace_back(Undefined);
            continue;
        }
        Bstr tag;
        check(node->get_tagName(tag.put()));
        names.push_back(tag.utf8());
    }
    return names;
}

// A null movie gives one "[Undefined]" name, while a movie without a target list gives no names.
std::vector<std::string> movieTargets(_kivVJMovies *movies, LONG index) {
    ComPtr<_kivVJMovie> movie;
    check(movies->get_item(index, movie.put()));
    if (!movie)
        return {Undefined};
    ComPtr<_playListTargets> targets;
    check(movie->get_targets(targets.put()));
    return tagNames(targets.get());
}

// The comma depends on the position, not on the text, so "a", "" and "b" become "a,,b".
void appendJoined(std::string &text, const std::vector<std::string> &names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ',';
        text += names[i];
    }
}

// An empty optional prints "[Undefined]", whereas a present but empty list prints nothing.
void appendTargets(std::string &text, const CStatusTargets::Targets &targets) {
    if (targets)
        appendJoined(text, *targets);
    else
        text += Undefined;
}

} // namespace

// Reads both play-list translators, then the link movies of translator 0, then the first on-air
// movie. A part whose translator does not answer keeps its initial empty state, and the others are
// still read.
CStatusTargets collectStatusTargets(const CMOP &engine) {
    CStatusTargets status;
    ComPtr<_kivVJMOPLoad> first;
    for (int p = 0; p < 2; ++p) {
        ComPtr<_kivVJMOPMethod> method = engine.getLoadMOPMethod(p);
        ComPtr<_kivVJMOPLoad> load = method ? method.as<_kivVJMOPLoad>() : nullptr;
        // Leaves playLists[p] without a value, which the layout shows as "[Undefined]".
        if (!load)
            continue;
        ComPtr<_playListTargets> targets;
        check(load->get_targets(targets.put()));
        status.playLists[p] = tagNames(targets.get());
        if (p == 0)
            first = load;
    }
    if (first) {
        ComPtr<_kivVJMovies> movies;
        check(first->get_movies(movies.put()));
        // The count stays 0 when there is no movie collection, so the loop below never touches a
        // null pointer.
        LONG count = 0;
        if (movies)
            check(movies->get_count(&count));
        for (LONG i = 0; i < count; ++i)
            status.linkMovies.push_back(movieTargets(movies.get(), i));
    }
    ComPtr<_kivVJMOPMethod> loads = engine.getLoadsMOPMethod();
    if (ComPtr<_kivVJMOPLoad2> onAir = loads ? loads.as<_kivVJMOPLoad2>() : nullptr) {
        ComPtr<_kivVJMovies> movies;
        check(onAir->get_movies(movies.put()));
        LONG count = 0;
        if (movies)
            check(movies->get_count(&count));
        // An on-air translator without movies gives one "[Undefined]" name, which prints the same
        // as one that does not answer.
        status.onAirContents =
            count > 0 ? movieTargets(movies.get(), 0) : std::vector<std::string>{Undefined};
    }
    return status;
}

// Each part is appended directly to the one before, so the line breaks written here are the only
// ones added. With link movies {x}, {} and {y,z} the middle reads LinkMovie(0):x, LinkMovie(1):
// and LinkMovie(2):y,z on three lines, the first one directly behind PlayList(1) and the last one
// running on into OnAirContents.
std::string formatStatusText(const CStatusTargets &targets) {
    std::string text;
    for (int p = 0; p < 2; ++p) {
        text += "PlayList(" + std::to_string(p) + "):";
        appendTargets(text, targets.playLists[p]);
        if (p == 0)
            text += "\r\n";
    }
    for (size_t i = 0; i < targets.linkMovies.size(); ++i) {
        text += "LinkMovie(" + std::to_string(i) + "):";
        appendJoined(text, targets.linkMovies[i]);
        // Written between two movies but not after the last, so a single link movie adds no break.
        if (i + 1 < targets.linkMovies.size())
            text += "\r\n";
    }
    text += "OnAirContents:";
    appendTargets(text, targets.onAirContents);
    text += "\r\n";
    return text;
}
