/*
 * Keeps the order of the books on a playlist shelf in step with a set file, a record set that
 * holds one book path per record. Saving reads the path attribute of each book through
 * CPlayListTool and rewrites the file when its list differs. Updating goes the other way and
 * rearranges the shelf to follow the file. Both begin with loadSet, which finds the file for a
 * playlist type through the shell's profile strings. Books are matched by path but fetched by tag
 * name, so updating first builds a map from one to the other.
 */
#include "playlistops/PlayListSetManager.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"

#include "ComQuery.h"
#include "kivcom/com.h"
#include "kivshell/path.h"

#include <set>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::ask;

namespace {

constexpr std::string_view SetScheme = "Settings\\Server\\PlayListSet_scheme.xml";

ComPtr<IPlayListNamedNodeMap> namedMap(IPlayListLibrary *library, IPlayListNodeList *list) {
    ComPtr<IPlayListNamedNodeMap> map;
    check(library->createNamedNodeMap(list, map.put()));
    return map;
}

// Throws when the shelf hands back no collection, so callers can use the result without a null
// check of their own.
ComPtr<IPlayListBooks> booksOf(IPlayListShelf *shelf) {
    ComPtr<IPlayListBooks> books;
    check(shelf->get_books(books.put()));
    if (!books)
        throw kiv::com::ComError(E_POINTER);
    return books;
}

LONG countOf(IPlayListNodeList *list) {
    LONG count = 0;
    check(list->get_count(&count));
    return count;
}

// The result can be null even when the call succeeds, which is why the loops that read paths test
// it before use.
ComPtr<IPlayListBook> bookAt(IPlayListBooks *books, LONG index) {
    ComPtr<IPlayListBook> book;
    check(books->get_item(index, book.put()));
    return book;
}

std::string tagNameOf(IPlayListNode *node) {
    Bstr name;
    check(node->get_tagName(name.put()));
    return name.utf8();
}

// A set file's record holds a book path in its first field.
ComPtr<IKWBField> pathField(IKWBRecord *record) {
    ComPtr<IKWBFields> fields;
    if (record)
        check(record->get_fields(fields.put()));
    ComPtr<IKWBField> field;
    if (fields)
        check(fields->get_item(0, field.put()));
    return field;
}

// The book paths a set file lists, in order.
std::vector<std::string> pathsIn(IKWBRecordSet *set) {
    LONG count = 0;
    check(set->get_count(&count));
    std::vector<std::string> paths;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecord> record;
        check(set->queryItem(i, nullptr, record.put()));
        Bstr value;
        if (ComPtr<IKWBField> field = pathField(record.get()))
            check(field->get_value(value.put()));
        // A record without a field still adds an empty string, so the list keeps one entry per
        // record.
        paths.push_back(value.utf8());
    }
    return paths;
}

void appendPath(IKWBRecordSet *set, const std::string &path) {
    ComPtr<IKWBRecord> record;
    // The null reference asks for a place after the existing records, so repeated calls keep the
    // order of the paths.
    check(set->insertBefore(nullptr, nullptr, record.put()));
    if (ComPtr<IKWBField> field = pathField(record.get()))
        check(field->put_value(Bstr::fromUtf8(path)));
}

} // namespace

// Maps each supported playlist type to the profile key that names its set file. A type outside
// this table has no set file, and lookups for it end in an empty path.
CPlayListSetManager::CPlayListSetManager(CPlayListShellInterface &shell)
    : m_shell(shell), m_setKeys{{"PlayList", "MOVIE_PLAYLIST_SET_PATH"},
                                {"LinkMovie", "LINKMOVIE_PLAYLIST_SET_PATH"},
                                {"RepeatEffect", "REPEATEFFECT_PLAYLIST_SET_PATH"},
                                {"OnAirContents", "ON_AIR_CONTENTS_PLAYLIST_SET_PATH"}} {}

CPlayListSetManager::~CPlayListSetManager() = default;

std::string CPlayListSetManager::getPlayListSetPath(std::string_view type) const {
    auto key = m_setKeys.find(type);
    if (key == m_setKeys.end())
        return {};
    // The folder comes from one profile string common to the types, the file name from the key of
    // the type. For "LinkMovie" the two parts are PLAYLIST_SET_PATH and
    // LINKMOVIE_PLAYLIST_SET_PATH.
    const std::string folder =
        m_shell.resolvePath(m_shell.getProfileString("PLAYLIST_SET_PATH"), 2);
    return kiv::shell::combine(folder, m_shell.getProfileString(key->second));
}

// Returns null when the type is unknown, no record set is created or the file does not load, which
// callers treat as having no set file. A missing database is an error instead and throws.
ComPtr<IKWBRecordSet> CPlayListSetManager::loadSet(std::string_view type) const {
    const std::string path = getPlayListSetPath(type);
    if (path.empty())
        return nullptr;
    ComPtr<ITrove> database = m_shell.getDatabase();
    if (!database)
        throw kiv::com::ComError(E_POINTER);
    ComPtr<IKWBRecordSet> set;
    check(database->createRecordSet(set.put()));
    if (!set)
        return nullptr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(set->loadFile(Bstr::fromUtf8(m_shell.resolvePath(SetScheme, 0)), Bstr::fromUtf8(path),
                        &loaded));
    return loaded == VARIANT_TRUE ? set : nullptr;
}

// On false, paths is left untouched; on true, its former content is replaced.
bool CPlayListSetManager::readPlayListSet(std::string_view type,
                                          std::vector<std::string> &paths) const {
    ComPtr<IKWBRecordSet> set = loadSet(type);
    if (!set)
        return false;
    paths = pathsIn(set.get());
    return true;
}

ComPtr<IPlayListNode> CPlayListSetManager::findNodeByPath(const std::vector<std::string> &names,
                                                          IPlayListLibrary *library) const {
    // The walk starts at the library itself, so an empty list of names returns the library. Each
    // name then goes one level down, and the first name without a match ends the search with null.
    ComPtr<IPlayListNode> node(library);
    for (const std::string &name : names) {
        ComPtr<IPlayListNodeList> children;
        check(node->get_childNodes(children.put()));
        if (!children)
            return nullptr;
        ComPtr<IPlayListNode> child;
        check(namedMap(library, children.get())->getNamedItem(Bstr::fromUtf8(name), child.put()));
        if (!child)
            return nullptr;
        node = std::move(child);
    }
    return node;
}

// An empty result means that the book has no attribute chapter or no path field, or that the path
// itself is empty. Callers cannot tell these cases apart.
std::string CPlayListSetManager::getBookPath(CPlayListTool &tool, IPlayListLibrary *library,
                                             IPlayListBook *book) const {
    ComPtr<IPlayListChapter> attributes =
        tool.getChapter(library, book, CPlayListTool::AttributeChapter);
    if (!attributes)
        return {};
    ComPtr<IKWBField> field = tool.getAttributeField(attributes.get(), "path");
    if (!field)
        return {};
    Bstr path;
    check(field->get_value(path.put()));
    return path.utf8();
}

void CPlayListSetManager::buildPathToTagMap(CPlayListTool &tool, IPlayListLibrary *library,
                                            IPlayListShelf *shelf,
                                            std::map<std::string, std::string> &map) const {
    map.clear();
    ComPtr<IPlayListBooks> books = booksOf(shelf);
    const LONG count = countOf(books.get());
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> book = bookAt(books.get(), i);
        // When two books have the same path, the later one on the shelf replaces the earlier in
        // the map. Books without a path share the empty key in the same way.
        if (book)
            map[getBookPath(tool, library, book.get())] = tagNameOf(book.get());
    }
}

// The return value tells whether the save could be attempted, while written tells whether the file
// now holds the shelf's order. A saveSource that reports no success therefore gives true with
// written false. The set file must already load, because its record set is the one refilled and
// saved.
bool CPlayListSetManager::savePlayListSet(std::string_view type, IUnknown *library, IUnknown *shelf,
                                          bool *written) {
    // Cleared first so that the early returns below report false.
    if (written)
        *written = false;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListShelf = ask<IPlayListShelf>(shelf);
    if (!playListLibrary || !playListShelf)
        return false;
    ComPtr<IKWBRecordSet> set = loadSet(type);
    if (!set)
        return false;
    CPlayListTool tool(m_shell);
    ComPtr<IPlayListBooks> books = booksOf(playListShelf.get());
    const LONG count = countOf(books.get());
    // A file that lists the books as they stand is left alone, its time
    // included: a run that changed no order writes nothing.
    std::vector<std::string> paths;
    for (LONG i = 0; i < count; ++i) {
        if (ComPtr<IPlayListBook> book = bookAt(books.get(), i))
            if (std::string path = getBookPath(tool, playListLibrary.get(), book.get());
                !path.empty())
                paths.push_back(std::move(path));
    }
    // The comparison covers order as well as content: a file with A, B and a shelf with B, A
    // differ and lead to a rewrite. An empty record in the file also counts as a difference, since
    // books without a path were skipped above.
    if (pathsIn(set.get()) == paths) {
        if (written)
            *written = true;
        return true;
    }
    auto recordCount = [&set] {
        LONG count = 0;
        check(set->get_count(&count));
        return count;
    };
    // The count is asked again on each pass because every removal shrinks the set; taking record 0
    // each time avoids index shifts.
    while (recordCount() > 0) {
        ComPtr<IKWBRecord> first, removed;
        check(set->queryItem(0, nullptr, first.put()));
        check(set->remove(first.get(), removed.put()));
    }
    for (const std::string &path : paths)
        appendPath(set.get(), path);
    VARIANT_BOOL saved = VARIANT_FALSE;
    check(set->saveSource(Bstr::fromUtf8(getPlayListSetPath(type)), &saved));
    if (written)
        *written = saved == VARIANT_TRUE;
    return true;
}

// Rearranges the shelf so that books listed in the set file come first, in file order, followed by
// the others in their present order. With A, B, C, D on the shelf and C, X, A in the file, where X
// matches no book, the result is C, A, B, D. A missing or empty file returns true and leaves the
// shelf alone.
bool CPlayListSetManager::updatePlayListSet(std::string_view type, IUnknown *library) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary)
        return false;
    std::vector<std::string> paths;
    if (!readPlayListSet(type, paths) || paths.empty())
        return true;
    auto shelf = ask<IPlayListShelf>(
        findNodeByPath({std::string(type), "playlist"}, playListLibrary.get()).get());
    if (!shelf)
        throw kiv::com::ComError(E_POINTER);
    ComPtr<IPlayListBooks> books = booksOf(shelf.get());
    ComPtr<IPlayListNamedNodeMap> byTag = namedMap(playListLibrary.get(), books.get());
    ComPtr<IPlayListNode> holderNode;
    // The clone is asked for without children and serves as a holding place. It has to start
    // without books, since whatever it holds at the end is added to the real shelf.
    check(shelf->cloneNode(VARIANT_FALSE, holderNode.put()));
    auto holder = ask<IPlayListShelf>(holderNode.get());
    if (!holder)
        throw kiv::com::ComError(E_POINTER);
    ComPtr<IPlayListBooks> held = booksOf(holder.get());
    CPlayListTool tool(m_shell);
    std::map<std::string, std::string> pathToTag;
    buildPathToTagMap(tool, playListLibrary.get(), shelf.get(), pathToTag);

    // A path the file lists twice counts at its first place only.
    std::set<std::string> moved;
    for (const std::string &path : paths) {
        auto tag = pathToTag.find(path);
        // Paths that match no book on the shelf are passed over, so a stale entry in the file does
        // no more than lose its place.
        if (tag == pathToTag.end() || !moved.insert(tag->second).second)
            continue;
        ComPtr<IPlayListNode> node;
        check(byTag->getNamedItem(Bstr::fromUtf8(tag->second), node.put()));
        auto book = ask<IPlayListBook>(node.get());
        if (!book)
            continue;
        ComPtr<IPlayListBook> removed, added;
        check(books->remove(book.get(), removed.put()));
        check(held->add(book.get(), added.put()));
    }
    // Copies the unlisted books behind the listed ones. The count is taken once, so the loop
    // relies on add leaving the source shelf unchanged; the books are taken off it in the next
    // step.
    for (LONG i = 0, count = countOf(books.get()); i < count; ++i) {
        ComPtr<IPlayListBook> added;
        check(held->add(bookAt(books.get(), i).get(), added.put()));
    }
    // The shelf must be empty before the refill, or the books still on it would stand ahead of the
    // new order.
    while (countOf(books.get()) > 0) {
        ComPtr<IPlayListBook> removed;
        check(books->remove(bookAt(books.get(), 0).get(), removed.put()));
    }
    for (LONG i = 0, count = countOf(held.get()); i < count; ++i) {
        ComPtr<IPlayListBook> added;
        check(books->add(bookAt(held.get(), i).get(), added.put()));
    }
    return true;
}
