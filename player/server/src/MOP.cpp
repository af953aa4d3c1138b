/*
 * Builds one engine out of COM translators and answers questions about its state. The constructor
 * works out the folders, makes two playlist translators that share their effect, select-effect and
 * link selection, connects them to the current-state translator, sets their starting position and
 * finally replays two stored session slots. That order matters, because each step uses objects or
 * paths made by the earlier ones. Afterwards the getters hand out the translators through their
 * common method interface, getEnvironment turns paths and live state into text, and the link movie
 * methods change state and return the text that reloads the movies concerned. COM failures are
 * mostly raised as ComError.
 */
#include "server/MOP.h"

#include "server/NullSender.h"
#include "server/PlayerContextInterface.h"
#include "server/VJComponent.h"

#include "kivshell/path.h"
#include "kivtext/values.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

// Never returns an empty pointer: a failed creation and a success without an object both throw.
// Callers therefore use the result, even a temporary one, without testing it.
template <class T> ComPtr<T> createTranslator(const char *progId) {
    ComPtr<T> object;
    throwIfFailed(kiv::com::createInstance(progId, &object));
    if (!object)
        throw ComError(E_POINTER, std::string(progId) + " gave no object");
    return object;
}

// The translator interface of an object; none when the object lacks it.
// Any other failure of the query is the object's fault and is raised.
ComPtr<_kivVJMOPMethod> methodOf(IUnknown *object) {
    ComPtr<_kivVJMOPMethod> method;
    // An empty pointer passes through, so the getters and the linking step can hand over an
    // optional translator without a test of their own.
    if (!object)
        return method;
    HRESULT hr = object->QueryInterface(_kivVJMOPMethod::iid, method.putVoid());
    if (hr == E_NOINTERFACE)
        return nullptr;
    throwIfFailed(hr);
    return method;
}

std::string replaceAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The folder `to` written relative to the folder `from`, with a trailing "/"
// so that a file name can follow it directly. "" when the two share no root.
std::string workOutRelativeFolder(const std::string &from, const std::string &to) {
    std::optional<std::string> relative = kiv::shell::relativePathTo(from, to);
    if (!relative)
        return {};
    // A relative path of "..\Movies" comes out as "../Movies/".
    std::string folder = replaceAll(*relative, '\\', '/');
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// workOutRelativeFolder, remembered for the engines made after: every
// engine of the process asks for the same few pairs of folders (they change
// only with the settings), and working one out is a good part of what an
// engine costs beside its translators.
std::string relativeFolder(const std::string &from, const std::string &to) {
    struct Known {
        std::string from, to, folder;
    };
    // The mutex guards both the table and the position of the next write. The table is a ring of
    // four entries: a fifth new pair overwrites the first. The order within a pair matters, since
    // the path from A to B is not the path from B to A.
    static std::mutex mutex;
    static std::array<std::optional<Known>, 4> known;
    static std::size_t next = 0;
    {
        const std::lock_guard lock(mutex);
        for (const std::optional<Known> &entry : known)
            if (entry && entry->from == from && entry->to == to)
                return entry->folder;
    }
    // Worked out without the lock, so a slow lookup holds up no other engine. Two threads may then
    // compute the same pair and store it twice, which costs an entry but gives the same answer.
    std::string folder = workOutRelativeFolder(from, to);
    const std::lock_guard lock(mutex);
    known[next] = Known{from, to, folder};
    next = (next + 1) % known.size();
    return folder;
}

// The first child tagged exactly `name`, as a named node map of the
// children answers it (a child that cannot be read or named is passed by),
// found by a scan that stops there instead of filing every child.
ComPtr<IPlayListNode> namedChild(IPlayListNode *parent, std::u16string_view name) {
    ComPtr<IPlayListNodeList> children;
    throwIfFailed(parent->get_childNodes(children.put()));
    if (!children)
        return nullptr;
    LONG count = 0;
    children->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> child;
        Bstr tag;
        // Failures on a single child are skipped here, while a failure to get the list of children
        // is raised.
        if (FAILED(children->get_item(i, child.put())) || !child ||
            FAILED(child->get_tagName(tag.put())))
            continue;
        if (tag.view() == name)
            return child;
    }
    return nullptr;
}

// Unlike namedChild, this raises the error when the child cannot be read. The result may be empty
// when there is no list, so callers test it before going deeper.
ComPtr<IPlayListNode> firstChild(IPlayListNode *parent) {
    ComPtr<IPlayListNodeList> children;
    throwIfFailed(parent->get_childNodes(children.put()));
    ComPtr<IPlayListNode> child;
    if (children)
        throwIfFailed(children->get_item(0, child.put()));
    return child;
}

} // namespace

// Both references are kept, so the context and the document must outlive the engine. Apart from a
// ComError during the replay of stored states, a failure in here leaves the constructor and no
// engine is made.
CMOP::CMOP(CPlayerContextInterface &context, CPlayerDocumentInterface &document)
    : m_context(context), m_document(document) {
    constexpr int kData = CPlayerContextInterface::kDataFolderKind;
    // An empty setting counts as a missing one and takes the fallback.
    auto setting = [&](std::string_view key, std::string_view fallback) {
        std::string value = m_context.getProfileString(key);
        return value.empty() ? std::string(fallback) : value;
    };

    const std::string movieFolder = m_context.resolvePath(setting("MOVIE_PATH", "Movies"), kData);
    const std::string pagesFolder =
        m_context.resolvePath(replaceAll(m_context.getPagesFolder(), '/', '\\'), kData);
    // The bases differ: the movie folder is written relative to the pages folder, but the on-air
    // contents and link movie folders are written relative to the movie folder.
    m_moviePath = relativeFolder(pagesFolder, movieFolder);
    m_onAirContentsPath = relativeFolder(
        movieFolder,
        m_context.resolvePath(setting("ON_AIR_CONTENTS_PATH", "OnAirContents"), kData));
    m_linkMoviePath = relativeFolder(
        movieFolder, m_context.resolvePath(setting("LINKMOVIE_PATH", "LinkMovies"), kData));
    m_movieConnect = 0;

    const ComPtr<_VJPLNamedParameterMaps> maps = m_context.getNamedParameterMaps();
    m_load0 = createTranslator<_kivVJMOPLoad>(kivVJ::ProgIdkivVJMOPLoad);
    throwIfFailed(m_load0->putref_NamedParameterMaps(maps.get()));
    m_load1 = createTranslator<_kivVJMOPLoad>(kivVJ::ProgIdkivVJMOPLoad);
    throwIfFailed(m_load1->putref_NamedParameterMaps(maps.get()));

    // Works this early only because m_linkMoviePath is set above. Names such as "LinkMovieConnect"
    // or "SelectionEffectList" read translators that are not ready yet.
    const Bstr linkMoviePath = Bstr::fromUtf8(getEnvironment("LinkMoviePath"));
    const Bstr emptyLinkMovie =
        Bstr::fromUtf8(m_context.getProfileString("LINKMOVIE_EMPTY_RESOURCE_PATH"));
    for (_kivVJMOPLoad *load : {m_load0.get(), m_load1.get()}) {
        throwIfFailed(load->put_linkMoviePath(linkMoviePath));
        throwIfFailed(load->put_emptyLinkMovie(emptyLinkMovie));
    }

    // Both playlist translators share one effect, select-effect and link
    // selection, so that a swap keeps what the display shows of them.
    throwIfFailed(m_load0->putref_effect(
        createTranslator<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect).get()));
    throwIfFailed(m_load0->putref_selectEffect(
        createTranslator<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect).get()));
    // The effect made above was held only by a temporary, so it is fetched back from m_load0 and
    // that same object is given to m_load1. The select-effect and the link selection go the same
    // way.
    ComPtr<_kivVJMOPEffect> sharedEffect;
    throwIfFailed(m_load0->get_effect(sharedEffect.put()));
    throwIfFailed(m_load1->putref_effect(sharedEffect.get()));
    ComPtr<_kivVJMOPSelectEffect> sharedSelectEffect;
    throwIfFailed(m_load0->get_selectEffect(sharedSelectEffect.put()));
    throwIfFailed(m_load1->putref_selectEffect(sharedSelectEffect.get()));
    throwIfFailed(m_load0->putref_selectLink(
        createTranslator<_kivVJMOPSelectLink>(kivVJ::ProgIdkivVJMOPSelectLink).get()));
    ComPtr<_kivVJMOPSelectLink> sharedSelectLink;
    throwIfFailed(m_load0->get_selectLink(sharedSelectLink.put()));
    throwIfFailed(m_load1->putref_selectLink(sharedSelectLink.get()));

    m_list = createTranslator<_kivVJMOPList>(kivVJ::ProgIdkivVJMOPList);
    throwIfFailed(m_list->putref_NamedParameterMaps(maps.get()));
    // This is the shared effect again, so the parameter maps set on it below serve both playlist
    // translators.
    throwIfFailed(m_load0->get_effect(m_effect.put()));
    if (!m_effect)
        throw ComError(E_POINTER, "the effect translator is missing");
    throwIfFailed(m_effect->putref_NamedParameterMaps(maps.get()));
    throwIfFailed(m_load0->get_selectEffect(m_selectEffect.put()));
    if (!m_selectEffect)
        throw ComError(E_POINTER, "the select-effect translator is missing");
    // Registers the names "0" to "9" with the numbers 0 to 9. getEnvironment asks for these same
    // ten names to build "SelectionEffectList", so the two loops must cover the same range.
    for (LONG i = 0; i < 10; ++i) {
        LONG answer = 0;
        throwIfFailed(m_selectEffect->addEffectName(Bstr::fromUtf8(std::to_string(i)), i, &answer));
    }

    // Optional: m_onAirContents stays empty when no method was made or when it lacks the
    // _kivVJMOPLoad2 interface. Other failures of the query are raised.
    const ComPtr<_kivVJMOPMethod> onAirContents = createLoadFactory();
    if (onAirContents) {
        HRESULT hr = onAirContents->QueryInterface(_kivVJMOPLoad2::iid, m_onAirContents.putVoid());
        if (hr != E_NOINTERFACE)
            throwIfFailed(hr);
    }

    m_current = createTranslator<_kivVJMOPGetCurrent>(kivVJ::ProgIdkivVJMOPGetCurrent);
    ComPtr<_kivVJMOPLoads> loads;
    throwIfFailed(m_current->get_loadMethods(loads.put()));
    if (!loads)
        throw ComError(E_POINTER, "the current-state translator has no load list");
    ComPtr<_kivVJMOPLoad> added;
    // Added in the order of the indexes getLoadMOPMethod takes, 0 before 1.
    throwIfFailed(loads->add(m_load0.get(), added.put()));
    throwIfFailed(loads->add(m_load1.get(), added.put()));
    throwIfFailed(m_current->putref_mopEffect(m_effect.get()));
    const auto factory = createTranslator<_kivVJMOPLoadFactory>(kivVJ::ProgIdkivVJMOPLoadFactory);
    // The context is registered under the type name the factory gives for lmcOnAirContents, the
    // name createLoadFactory also uses to look up its creation parameter.
    Bstr contextName;
    throwIfFailed(factory->getContextTypeName(lmcOnAirContents, contextName.put()));
    ComPtr<_kivVJMOPMethods> linking;
    throwIfFailed(m_current->get_linkingMethods(linking.put()));
    if (!linking)
        throw ComError(E_POINTER, "the current-state translator has no context list");
    ComPtr<_kivVJMOPMethod> linked;
    throwIfFailed(linking->add(contextName, methodOf(m_onAirContents.get()).get(), linked.put()));

    // The targets come before the replay, so that a stored state is applied to translators that
    // already have a position.
    initializeTargets();

    // Last, because analyzeMOP works on the finished engine. Slot 2 is replayed on top of what
    // slot 1 left.
    replayStoredState(1);
    replayStoredState(2);
}

CMOP::~CMOP() = default;

// Gives a load method for the on-air contents, set up with two parameters: the resource folder and
// the default contents path. The resource folder is the one named by the context's creation
// parameter; without such a parameter an empty path is resolved against the data folder. The
// result may be empty, which the constructor allows for.
ComPtr<_kivVJMOPMethod> CMOP::createLoadFactory() {
    constexpr int kData = CPlayerContextInterface::kDataFolderKind;
    const auto factory = createTranslator<_kivVJMOPLoadFactory>(kivVJ::ProgIdkivVJMOPLoadFactory);
    Bstr contextName;
    throwIfFailed(factory->getContextTypeName(lmcOnAirContents, contextName.put()));
    const auto parameters = createTranslator<_VJLCParameters>(kivVJ::ProgIdVJLCParameters);

    std::string resourcePath;
    if (ComPtr<_VJPLCreationParameter> type = m_context.getCreationParameter(contextName.utf8())) {
        Bstr folder;
        throwIfFailed(type->get_FolderName(folder.put()));
        resourcePath = m_context.resolvePath(folder.utf8(), kData);
    } else {
        resourcePath = m_context.resolvePath("", kData);
    }
    Bstr previous;
    throwIfFailed(parameters->setValue(Bstr::fromUtf8("ResourcePath"), Bstr::fromUtf8(resourcePath),
                                       previous.put()));
    throwIfFailed(parameters->setValue(Bstr::fromUtf8("DefaultOnAirPath"),
                                       Bstr::fromUtf8(m_context.getDefaultContentsPath()),
                                       previous.put()));
    ComPtr<_kivVJMOPMethod> method;
    throwIfFailed(factory->createLoadMethod(
        lmcOnAirContents, m_context.getNamedParameterMaps().get(), parameters.get(), method.put()));
    return method;
}

// The first row of the first album of the playlists is where a new engine
// stands. A library without that path (an empty album shelf, a book without
// its parameter chapter) still serves its clients: the position stops at the
// deepest node there is, and the first load with full targets sets it. Both
// playlist translators start there: the library is walked once and each is
// given a list of its own.
void CMOP::initializeTargets() {
    // Ordered from the library down to the row, each node with the interface name that serves as
    // its key. The walk goes through "PlayList", "title", the first child, "parameter" and again
    // the first child; each lookup runs only if the one before found a node, so the list has no
    // gaps.
    std::vector<std::pair<ComPtr<IPlayListNode>, const char *>> path;
    if (ComPtr<IPlayListLibrary> library = m_context.getLibrary()) {
        path.emplace_back(ComPtr<IPlayListNode>(library.get()), "IPlayListLibrary");
        ComPtr<IPlayListNode> stack = namedChild(library.get(), u"PlayList");
        ComPtr<IPlayListNode> shelf, book, chapter, row;
        if (stack) {
            path.emplace_back(stack, "IPlayListStack");
            shelf = namedChild(stack.get(), u"title");
        }
        if (shelf) {
            path.emplace_back(shelf, "IPlayListShelf");
            book = firstChild(shelf.get());
        }
        if (book) {
            path.emplace_back(book, "IPlayListBook");
            chapter = namedChild(book.get(), u"parameter");
        }
        if (chapter) {
            path.emplace_back(chapter, "IPlayListChapter");
            row = firstChild(chapter.get());
        }
        if (row)
            path.emplace_back(row, "IPlayListRow");
    }
    for (_kivVJMOPLoad *load : {m_load0.get(), m_load1.get()}) {
        // A new list per translator, so that moving one position leaves the other alone. Without a
        // library the list is still set, only empty.
        const auto targets = createTranslator<_playListTargets>(kivVJ::ProgIdplayListTargets);
        for (const auto &[node, key] : path) {
            ComPtr<IPlayListNode> added;
            throwIfFailed(targets->add(node.get(), Bstr::fromUtf8(key), added.put()));
        }
        throwIfFailed(load->putref_targets(targets.get()));
    }
}

// A stored state that no longer replays (a book gone, a translator
// refusing it) must not cost the entry its engine: the state is left where
// the replay stopped and the failure is logged.
void CMOP::replayStoredState(int slot) {
    ComPtr<IUnknown> stored = m_context.getSessionSlot(slot);
    if (!stored)
        return;
    ComPtr<_MOPParser> parser;
    // An object in the slot that is no MOP parser is passed over without a log entry.
    if (FAILED(stored->QueryInterface(_MOPParser::iid, parser.putVoid())) || !parser)
        return;
    // No client is connected while the engine is being constructed, so the replay gets a
    // connection made with a null pointer and a CNullSender.
    CVJComponentConnection connection(nullptr, "_default");
    CNullSender sender;
    try {
        // Only ComError is handled here; an exception of another type would leave the constructor.
        analyzeMOP(&connection, parser.get(), &sender);
    } catch (const ComError &error) {
        m_context.writeLog(3, "CMOP::CMOP(): stored state of session slot " + std::to_string(slot) +
                                  " not replayed (" + kiv::com::formatHresult(error.hr()) + ") " +
                                  error.description());
    }
}

// 0 gives the first playlist translator, and any other number, negative ones included, the second.
ComPtr<_kivVJMOPMethod> CMOP::getLoadMOPMethod(std::int32_t index) const {
    return methodOf(index != 0 ? m_load1.get() : m_load0.get());
}

ComPtr<_kivVJMOPMethod> CMOP::getEffectMOPMethod() const {
    return methodOf(m_effect.get());
}

ComPtr<_kivVJMOPMethod> CMOP::getSelectEffectMOPMethod() const {
    return methodOf(m_selectEffect.get());
}

// Gives the on-air contents method, not the two playlist translators. Empty when the constructor
// found no usable one.
ComPtr<_kivVJMOPMethod> CMOP::getLoadsMOPMethod() const {
    return methodOf(m_onAirContents.get());
}

// Names are compared exactly, and an unknown one gives "". The three folders are fixed at
// construction, whereas the lists are read from the translators at each call, so those names can
// throw ComError.
std::string CMOP::getEnvironment(std::string_view name) const {
    if (name == "LinkMoviePath")
        return m_linkMoviePath;
    if (name == "MoviePath")
        return m_moviePath;
    if (name == "OnAirContentsPath")
        return m_onAirContentsPath;
    if (name == "SelectionEffectList") {
        std::string list;
        for (int i = 0; i < 10; ++i) {
            // One number is added per name, so the list has ten entries whatever the translator
            // answers.
            LONG number = -1;
            throwIfFailed(
                m_selectEffect->getEffectNumber(Bstr::fromUtf8(std::to_string(i)), &number));
            if (i > 0)
                list += ',';
            list += std::to_string(number);
        }
        return list;
    }
    if (name == "LinkMovieConnect") {
        ComPtr<_kivVJMOPSelectLink> selectLink;
        throwIfFailed(m_load0->get_selectLink(selectLink.put()));
        std::string list;
        LONG count = 0;
        // Without a link selection the count stays 0 and the answer is "".
        if (selectLink)
            throwIfFailed(selectLink->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            Bstr item;
            throwIfFailed(selectLink->get_item(i, item.put()));
            if (i > 0)
                list += ',';
            list += item.utf8();
        }
        return list;
    }
    if (name == "LinkMovieSwitch") {
        ComPtr<_kivVJMovies> movies;
        throwIfFailed(m_load0->get_movies(movies.put()));
        std::string list;
        LONG count = 0;
        if (movies)
            throwIfFailed(movies->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<_kivVJMovie> movie;
            throwIfFailed(movies->get_item(i, movie.put()));
            // A movie that is missing from its position counts as hidden instead of being left
            // out, so the positions stay aligned: visible, missing, hidden gives "1,0,0".
            VARIANT_BOOL visible = VARIANT_FALSE;
            if (movie)
                throwIfFailed(movie->get_visibled(&visible));
            if (i > 0)
                list += ',';
            list += visible == VARIANT_TRUE ? "1" : "0";
        }
        return list;
    }
    if (name == "ThumbnailSize")
        return "64,48";
    // A new engine has m_movieConnect at 0 and so answers "0,1".
    if (name == "MovieConnect")
        return m_movieConnect != 0 ? "1,0" : "0,1";
    return {};
}

// The startup text comes from the first playlist translator. The root element is written in any
// case, so without a method the result is "<moml></moml>".
std::string CMOP::getInitialMOML() const {
    Bstr startup;
    if (ComPtr<_kivVJMOPMethod> load = getLoadMOPMethod(0))
        throwIfFailed(load->getMOMLString(qmmStartup, startup.put()));
    return "<moml>" + startup.utf8() + "</moml>";
}

// The link slots are looked up by their key: the position of a slot in the
// collection is the order it was first loaded in, not its key.
bool CMOP::swapLinkMovies(std::string_view key0, std::string_view key1, std::string &out) {
    // `out` is written only when the result is true. The selection itself changes first, so if a
    // later call throws, the swap stays in place although the caller gets no text.
    ComPtr<_kivVJMOPSelectLink> selectLink;
    throwIfFailed(m_load0->get_selectLink(selectLink.put()));
    if (!selectLink)
        return false;
    VARIANT_BOOL swapped = VARIANT_FALSE;
    throwIfFailed(selectLink->swapSelection(Bstr::fromUtf8(key0), Bstr::fromUtf8(key1), &swapped));
    if (swapped != VARIANT_TRUE)
        return false;
    ComPtr<_kivVJMovies> movies;
    throwIfFailed(m_load0->get_movies(movies.put()));
    std::string text;
    for (std::string_view key : {key0, key1}) {
        ComPtr<_kivVJMovie> movie;
        if (movies)
            throwIfFailed(movies->getNamedItem(Bstr::fromUtf8(key), movie.put()));
        // A key without a movie adds no text but does not undo the swap, so the method can return
        // true with an empty `out`.
        if (!movie)
            continue;
        Bstr load;
        throwIfFailed(m_load0->getLoadMovieString(movie.get(), load.put()));
        text += load.utf8();
    }
    // Assigned after the loop, so a failure halfway never leaves the caller with the text of just
    // one movie.
    out = std::move(text);
    return true;
}

bool CMOP::turnOffLinkMovie(std::string_view key, std::string &out) {
    ComPtr<_kivVJMovies> movies;
    throwIfFailed(m_load0->get_movies(movies.put()));
    ComPtr<_kivVJMovie> movie;
    if (movies)
        throwIfFailed(movies->getNamedItem(Bstr::fromUtf8(key), movie.put()));
    // Nothing has been changed at this point, and `out` keeps its old value.
    if (!movie)
        return false;
    // Hidden before the text is asked for, so that the text describes the movie as switched off. A
    // movie that was already hidden takes the same path and returns true again.
    throwIfFailed(movie->put_visibled(VARIANT_FALSE));
    Bstr load;
    throwIfFailed(m_load0->getLoadMovieString(movie.get(), load.put()));
    out = load.utf8();
    return true;
}

// Uses level 0, whereas a failed replay is written with level 3.
void CMOP::log(std::string_view text) const {
    m_context.writeLog(0, text);
}
