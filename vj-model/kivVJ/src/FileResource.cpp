/*
 * Counts how many library rows name each file in a list type's folder, and removes files that no
 * row names any more, with their link folders and emptied parent folders. createFileResource finds
 * the description of a type, turns its keywords into field positions and gives them with the
 * folder to a kivVJFileResource. updateFileReference, refBook and refRow all end in countRow,
 * which raises or lowers the counters that sweepNoReferenceFile later reads. A sweep removes
 * nothing until the shelves "path" and "playlist" have both been counted whole and no adding count
 * has failed or stopped short.
 */
#include "FileResource.h"

#include "Files.h"
#include "kivVJModule.h"

#include "kivshell/confine.h"
#include "kivshell/durable.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivshell/trash.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace kiv::vj {

namespace {

// The do/while makes the macro a single statement, so it can follow an `if` without braces. The
// return leaves the innermost function, which inside updateFileReference is the lambda and not the
// method.
#define VJ_TRY(call)                                                                               \
    do {                                                                                           \
        const HRESULT hr_ = (call);                                                                \
        if (FAILED(hr_))                                                                           \
            return hr_;                                                                            \
    } while (false)

constexpr const char16_t *kCountersSource = u"kivVJRefCounters";

// ---- the file system ------------------------------------------------------------

// A URL or a path that is not relative never names a file of the folder.
bool isLocalRelativePath(std::string_view path) {
    // Decides both how pathKey files a counter and whether a sweep may look at it, so the two
    // agree on what belongs to the folder.
    return !kiv::shell::isUrl(path) && kiv::shell::isRelative(path);
}

enum class EntryKind { File, Folder };

// The names of the folders one sweep meets, each folder listed once. A name
// is looked up as written first; one that is missing, or written in another
// case, is then found without listing its folder again for every counter.
class FolderIndex {
  public:
    // Returns the full path of the entry as it is spelled on disk, or nothing. The name must be a
    // single step: separators would reach into another folder, and a NUL would cut the path short
    // in c_str().
    std::optional<std::string> find(const std::string &folder, std::string_view name) {
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
            return std::nullopt;
        std::string path = folder + "/" + std::string(name);
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0)
            return path;
        // The listing is made once and not renewed, so it can still hold entries the sweep has
        // removed since; realChild tests the path again for that reason.
        auto [it, added] = m_folders.try_emplace(folder);
        if (added) {
            // Where two entries differ only in case, emplace keeps the first one listed.
            for (const std::string &entry : kiv::shell::listFolder(folder))
                it->second.emplace(foldKey(toUtf16(entry)), entry);
        }
        const auto found = it->second.find(foldKey(toUtf16(name)));
        if (found == it->second.end())
            return std::nullopt;
        return folder + "/" + found->second;
    }

  private:
    std::unordered_map<std::string, std::unordered_map<std::u16string, std::string>> m_folders;
};

// The entry called `name` in the real folder `folder` when it is itself of
// the kind wanted and not a symbolic link. A link is never followed: one
// inside the folder could lead to a file that other rows still name.
std::optional<std::string> realChild(FolderIndex &index, const std::string &folder,
                                     std::string_view name, EntryKind kind) {
    const std::optional<std::string> path = index.find(folder, name);
    struct stat info {};
    // lstat describes a link itself and not its target, so a link is neither S_ISREG nor S_ISDIR
    // and is turned away below.
    if (!path || lstat(path->c_str(), &info) != 0)
        return std::nullopt;
    const bool wanted = kind == EntryKind::File ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    return wanted ? path : std::nullopt;
}

// The real file that `relative` names strictly inside the real folder
// `root`: no step out of it, no absolute or drive form, no link on the way.
std::optional<std::string> resourceFile(FolderIndex &index, const std::string &root,
                                        std::string_view relative) {
    // A step up is refused before anything is looked up, even one that
    // would come back inside.
    for (std::size_t start = 0; start <= relative.size();) {
        // With "a/../b" the steps are [0,1) "a" and then [2,4) "..", which is refused. The last
        // step has no separator, so min puts its end at the size and the next start lies past it,
        // which ends the loop.
        const std::size_t end = std::min(relative.find_first_of("/\\", start), relative.size());
        if (relative.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    const std::string normalized = kiv::shell::normalize(relative);
    std::string current = root;
    // Walks one step at a time from the root: each step but the last must be a real folder, the
    // last a real file. `current` takes the spelling found on disk, so "Clip/A.JPG" may come back
    // as "clip/a.jpg". An empty path fails at its first step.
    for (std::size_t start = 0;;) {
        const std::size_t slash = normalized.find('/', start);
        const bool last = slash == std::string::npos;
        const std::string_view part =
            std::string_view(normalized).substr(start, last ? std::string::npos : slash - start);
        const std::optional<std::string> next =
            realChild(index, current, part, last ? EntryKind::File : EntryKind::Folder);
        if (!next)
            return std::nullopt;
        current = *next;
        if (last)
            break;
        start = slash + 1;
    }
    // The one confinement check, on the names as they stand on disk.
    if (current.size() <= root.size() ||
        !kiv::shell::confine(root, std::string_view(current).substr(root.size() + 1),
                             kiv::shell::NameMatch::Exact))
        return std::nullopt;
    // At this point the path starts with root and a slash, which lets the sweep cut root.size() +
    // 1 characters to get the relative part.
    return current;
}

// Every method but rfmTrashBox deletes for good here, so the caller has to sort out other values
// first, as sweepNoReferenceFile does.
bool removeFile(const std::string &path, removeFileMethod method) {
    if (method == rfmTrashBox)
        return shellAPIModule::deleteToRecycleBin(path);
    return kiv::shell::removeFile(path);
}

// A link folder goes with all it holds; links inside it are removed as
// links, never followed.
bool removeFolder(const std::string &path, removeFileMethod method) {
    if (method == rfmTrashBox)
        return shellAPIModule::deleteToRecycleBin(path);
    // The error_code overload reports failures without throwing, so no exception leaves the COM
    // method that called.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

bool isEmptyFolder(const std::string &path) {
    std::error_code error;
    const std::vector<std::string> names =
        kiv::shell::listFolder(path, kiv::shell::FolderEntries::All, &error);
    // A folder that cannot be listed also gives no names, so the error is tested too; otherwise it
    // would pass for empty and be removed.
    return !error && names.empty();
}

bool removeEmptyFolder(const std::string &path, removeFileMethod method) {
    if (method == rfmTrashBox)
        return shellAPIModule::deleteToRecycleBin(path);
    // rmdir refuses a folder that is not empty, so a file that arrives after the isEmptyFolder
    // test is kept.
    return rmdir(path.c_str()) == 0;
}

// Keywords whose values are resource paths, per list type, in the order the
// counters read them.
const std::vector<std::u16string_view> *resourceKeywordsOf(std::u16string_view typeName) {
    // Static, because callers receive a pointer to the list. The order fixes the order of the
    // positions made from it, and an unknown type gets null, which means that no resource is made
    // for it.
    static const std::vector<std::u16string_view> movies{u"filename", u"thumbnailJPGPath",
                                                         u"thumbnailFile"};
    static const std::vector<std::u16string_view> linkMovies{u"movieName", u"thumbnailJPGPath"};
    if (typeName == u"PlayList" || typeName == u"OnAirContents")
        return &movies;
    if (typeName == u"LinkMovie")
        return &linkMovies;
    return nullptr;
}

} // namespace

namespace shellAPIModule {

bool deleteToRecycleBin(const std::string &path) {
    return bool(kiv::shell::moveToTrash(path));
}

} // namespace shellAPIModule

// ---- kivVJRefCounter ----------------------------------------------------------------

const DispatchTable &kivVJRefCounter::dispatchTable() {
    using C = kivVJRefCounter::DefaultInterface;
    static const DispatchTable table{
        member(u"filePath", 1, kPut, &C::put_filePath),
        member(u"filePath", 1, kGet, &C::get_filePath),
        member(u"isNeedRemove", 2, kMethod, &C::isNeedRemove),
        member(u"referenceCount", 3, kPut, &C::put_referenceCount),
        member(u"referenceCount", 3, kGet, &C::get_referenceCount),
    };
    return table;
}

HRESULT kivVJRefCounter::put_filePath(BSTR newVal) {
    // Changes the text only. A list that already holds this counter keeps it under the key made
    // when it was added, while a sweep reads the path from here.
    m_filePath = textOf(newVal);
    return S_OK;
}

HRESULT kivVJRefCounter::get_filePath(BSTR *pVal) {
    return readText(m_filePath, pVal);
}

HRESULT kivVJRefCounter::isNeedRemove(VARIANT_BOOL *lpResult) {
    // True at 0 and below. A sweep is stricter and takes only counters at exactly 0, so a counter
    // at -1 answers true here and its file still stays.
    return readValue(kiv::com::toVariantBool(m_referenceCount <= 0), lpResult);
}

HRESULT kivVJRefCounter::put_referenceCount(LONG newVal) {
    m_referenceCount = newVal;
    return S_OK;
}

HRESULT kivVJRefCounter::get_referenceCount(LONG *pVal) {
    return readValue(m_referenceCount, pVal);
}

// ---- kivVJRefCounters ----------------------------------------------------------------

const DispatchTable &kivVJRefCounters::dispatchTable() {
    using C = kivVJRefCounters::DefaultInterface;
    // DISPID_VALUE makes `item` the default member, so a late-bound caller can index the list
    // directly.
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"getNamedItem", 2, kMethod, &C::getNamedItem),
        member(u"count", 3, kGet, &C::get_count),
        member(u"remove", 4, kMethod, &C::remove),
    };
    return table;
}

std::u16string kivVJRefCounters::pathKey(std::u16string_view filePath) {
    const std::string path = toUtf8(filePath);
    // URLs and rooted paths are kept as written: they are counted, never swept.
    if (!isLocalRelativePath(path))
        return std::u16string(filePath);
    // Spellings that normalize to the same path share one counter, and m_members ignores letter
    // case on top of that. Adding and finding both pass through here, or a counter could be filed
    // under one key and sought under another.
    return toUtf16(kiv::shell::normalize(path));
}

_kivVJRefCounter *kivVJRefCounters::find(std::u16string_view filePath) const {
    return m_members.find(pathKey(filePath));
}

HRESULT kivVJRefCounters::add(_kivVJRefCounter *objNewMember, _kivVJRefCounter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // A null member is no error: nothing is added and *lpResult stays null.
    if (!objNewMember)
        return S_OK;
    Bstr path;
    VJ_TRY(objNewMember->get_filePath(path.put()));
    // The key is taken from the counter's path at this moment. A path already filed is refused,
    // and the earlier counter with its count stays.
    if (!m_members.insert(pathKey(path.view()), ComPtr<_kivVJRefCounter>(objNewMember)))
        return failure(E_INVALIDARG, u"このファイルパスのカウンタは既にあります。", kCountersSource,
                       _kivVJRefCounters::iid);
    // This reference is the caller's; the list holds its own.
    objNewMember->AddRef();
    *lpResult = objNewMember;
    return S_OK;
}

HRESULT kivVJRefCounters::get_item(LONG nIndex, _kivVJRefCounter **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (nIndex < 0 || std::size_t(nIndex) >= m_members.size())
        return indexOutOfRange(kCountersSource, _kivVJRefCounters::iid);
    return m_members.at(std::size_t(nIndex)).copyTo(pVal);
}

HRESULT kivVJRefCounters::getNamedItem(BSTR strKey, _kivVJRefCounter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // An empty key and an unknown one both give null with S_OK, so callers must test the pointer
    // and not only the result.
    if (kiv::com::bstrView(strKey).empty())
        return S_OK;
    if (_kivVJRefCounter *counter = find(kiv::com::bstrView(strKey))) {
        counter->AddRef();
        *lpResult = counter;
    }
    return S_OK;
}

HRESULT kivVJRefCounters::get_count(LONG *pVal) {
    return readValue(LONG(m_members.size()), pVal);
}

HRESULT kivVJRefCounters::remove(LONG nIndex) {
    if (nIndex < 0 || std::size_t(nIndex) >= m_members.size())
        return indexOutOfRange(kCountersSource, _kivVJRefCounters::iid);
    // Members after the removed one move down by one index, so a caller removing several by index
    // should go from the end.
    m_members.eraseAt(std::size_t(nIndex));
    return S_OK;
}

// ---- kivVJFileRscFolders ----------------------------------------------------------------

const DispatchTable &kivVJFileRscFolders::dispatchTable() {
    using C = kivVJFileRscFolders::DefaultInterface;
    static const DispatchTable table{
        member(u"count", 1, kGet, &C::get_count),
        member(u"add", 2, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
    };
    return table;
}

HRESULT kivVJFileRscFolders::get_count(LONG *pVal) {
    return readValue(LONG(m_suffixes.size()), pVal);
}

HRESULT kivVJFileRscFolders::add(BSTR strData, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // The suffix is stored as given, without a test for duplicates or empty text. The result
    // carries no information: it is an empty text.
    m_suffixes.push_back(textOf(strData));
    return readText(std::u16string(), lpResult);
}

HRESULT kivVJFileRscFolders::get_item(LONG nIndex, BSTR *pVal) {
    // An index outside the list reads as "" here, unlike the counters' get_item, which reports
    // DISP_E_BADINDEX.
    if (nIndex < 0 || std::size_t(nIndex) >= m_suffixes.size())
        return readText(std::u16string(), pVal);
    return readText(m_suffixes[std::size_t(nIndex)], pVal);
}

// ---- kivVJFileResource ----------------------------------------------------------------

const DispatchTable &kivVJFileResource::dispatchTable() {
    using C = kivVJFileResource::DefaultInterface;
    static const DispatchTable table{
        member(u"linkFolders", 1, kGet, &C::get_linkFolders),
        member(u"refCounters", 2, kGet, &C::get_refCounters),
        member(u"updateFileReference", 3, kMethod, &C::updateFileReference),
        member(u"refBook", 4, kMethod, &C::refBook),
        member(u"refRow", 5, kMethod, &C::refRow),
        member(u"sweepNoReferenceFile", 6, kMethod, &C::sweepNoReferenceFile),
    };
    return table;
}

// Both lists are made once and handed out by the getters as the same objects, so a suffix or
// counter that a caller adds there takes part in the next sweep.
kivVJFileResource::kivVJFileResource()
    : m_refCounters(kiv::com::makeCom<kivVJRefCounters>()),
      m_linkFolders(kiv::com::makeCom<kivVJFileRscFolders>()) {}

bool kivVJFileResource::initializeResource(std::u16string typeName, std::u16string folder,
                                           const std::optional<std::vector<LONG>> &positions) {
    // Either lack leaves the object unchanged and returns false, and createFileResource then
    // returns no object. Positions are missing when the description lacks a keyword the type
    // needs.
    if (!positions || !existingFolder(folder))
        return false;
    m_typeName = std::move(typeName);
    m_folder = std::move(folder);
    m_positions.insert(m_positions.end(), positions->begin(), positions->end());
    return true;
}

HRESULT kivVJFileResource::get_linkFolders(_kivVJFileRscFolders **pVal) {
    // readObject works on one interface type, so the concrete pointer is first wrapped as its
    // interface.
    return readObject(ComPtr<_kivVJFileRscFolders>(m_linkFolders.get()), pVal);
}

HRESULT kivVJFileResource::get_refCounters(_kivVJRefCounters **pVal) {
    return readObject(ComPtr<_kivVJRefCounters>(m_refCounters.get()), pVal);
}

HRESULT kivVJFileResource::noteCount(VARIANT_BOOL bAdd, HRESULT hr, bool counted,
                                     VARIANT_BOOL *lpResult) {
    // An adding count that fails or stops short may have missed rows, so a counter at 0 no longer
    // proves that a file is unused. The flag blocks every later sweep, and a later success does
    // not clear it. Removing counts do not set it: a missed subtraction only leaves a count too
    // high, which keeps the file.
    if (bAdd == VARIANT_TRUE && (FAILED(hr) || !counted))
        m_countingFailed = true;
    if (FAILED(hr))
        return hr;
    *lpResult = kiv::com::toVariantBool(counted);
    return S_OK;
}

HRESULT kivVJFileResource::updateFileReference(IPlayListLibrary *varLibrary, BSTR strShelf,
                                               VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    bool counted = false;
    // The lambda gathers all early exits, so that errors and short counts alike reach noteCount
    // below. Leaving with S_OK while `counted` is false means that the shelf was not counted
    // whole.
    const HRESULT hr = [&]() -> HRESULT {
        if (!varLibrary || kiv::com::bstrView(strShelf).empty())
            return S_OK;
        ComPtr<IPlayListStacks> stacks;
        VJ_TRY(varLibrary->get_stacks(stacks.put()));
        ComPtr<IPlayListNode> node;
        VJ_TRY(kivVJModule::namedNode(varLibrary, stacks.get(), m_typeName, &node));
        const auto stack = node.as<IPlayListStack>();
        // A node that does not offer the stack interface leaves `counted` false, which noteCount
        // then records as a failed count.
        if (!stack)
            return S_OK;
        ComPtr<IPlayListShelves> shelves;
        VJ_TRY(stack->get_shelves(shelves.put()));
        VJ_TRY(
            kivVJModule::namedNode(varLibrary, shelves.get(), kiv::com::bstrView(strShelf), &node));
        const auto shelf = node.as<IPlayListShelf>();
        if (!shelf)
            return S_OK;
        ComPtr<IPlayListBooks> books;
        VJ_TRY(shelf->get_books(books.put()));
        LONG count = 0;
        if (books)
            VJ_TRY(books->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListBook> book;
            VJ_TRY(books->get_item(i, book.put()));
            bool bookCounted = false;
            // Books counted before a failure keep their raised counts; nothing is rolled back, and
            // the failure flag is what keeps a sweep from using them.
            VJ_TRY(countBook(VARIANT_TRUE, varLibrary, book.get(), &bookCounted));
            if (!bookCounted)
                return S_OK;
        }
        // A shelf without books gets here as well: it has no row that could name a file, so it
        // counts as complete.
        counted = true;
        return S_OK;
    }();
    // Only a whole count marks its shelf. The names are compared exactly, and any other shelf is
    // counted without bringing a sweep closer.
    if (SUCCEEDED(hr) && counted) {
        const std::u16string_view shelf = kiv::com::bstrView(strShelf);
        m_albumsCounted = m_albumsCounted || shelf == u"path";
        m_myListsCounted = m_myListsCounted || shelf == u"playlist";
    }
    return noteCount(VARIANT_TRUE, hr, counted, lpResult);
}

bool kivVJFileResource::countingComplete() const {
    // refBook and refRow cannot make this true, since only updateFileReference sets the two shelf
    // flags. It has to run for both shelves before the first sweep.
    return !m_countingFailed && m_albumsCounted && m_myListsCounted;
}

HRESULT kivVJFileResource::refBook(VARIANT_BOOL bAdd, IPlayListLibrary *varLibrary,
                                   IPlayListBook *varBook, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    bool counted = false;
    // The book is counted for its rows only; the shelf flags stay as they are, while an adding
    // count that fails still blocks sweeping.
    const HRESULT hr = countBook(bAdd, varLibrary, varBook, &counted);
    return noteCount(bAdd, hr, counted, lpResult);
}

HRESULT kivVJFileResource::refRow(VARIANT_BOOL bAdd, IPlayListLibrary *varLibrary,
                                  IPlayListBook *varBook, LONG nIndex, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    bool counted = false;
    const HRESULT hr = countRow(bAdd, varLibrary, varBook, nIndex, &counted);
    return noteCount(bAdd, hr, counted, lpResult);
}

HRESULT kivVJFileResource::countBook(VARIANT_BOOL bAdd, IPlayListLibrary *library,
                                     IPlayListBook *book, bool *counted) {
    *counted = false;
    if (!library || !book)
        return S_OK;
    ComPtr<IPlayListChapter> chapter;
    VJ_TRY(kivVJModule::namedChapter(library, book, u"parameter", &chapter));
    // A book without this chapter has nothing to count and is complete. countRow treats the same
    // lack as a failure, because there a certain row was asked for.
    if (!chapter) {
        *counted = true;
        return S_OK;
    }
    ComPtr<IPlayListRows> rows;
    VJ_TRY(chapter->get_rows(rows.put()));
    LONG count = 0;
    if (rows)
        VJ_TRY(rows->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        bool rowCounted = false;
        // Stops at the first row that cannot be counted; the rows before it stay counted.
        VJ_TRY(countRow(bAdd, library, book, i, &rowCounted));
        if (!rowCounted)
            return S_OK;
    }
    *counted = true;
    return S_OK;
}

HRESULT kivVJFileResource::countRow(VARIANT_BOOL bAdd, IPlayListLibrary *library,
                                    IPlayListBook *book, LONG index, bool *counted) {
    *counted = false;
    if (!library || !book)
        return S_OK;
    ComPtr<IPlayListChapter> chapter;
    VJ_TRY(kivVJModule::namedChapter(library, book, u"parameter", &chapter));
    ComPtr<IPlayListRows> rows;
    if (chapter)
        VJ_TRY(chapter->get_rows(rows.put()));
    LONG count = 0;
    if (rows)
        VJ_TRY(rows->get_count(&count));
    // Also the way out when the chapter or its rows are absent, since count is then still 0.
    if (index < 0 || index >= count)
        return S_OK;
    ComPtr<IPlayListRow> row;
    VJ_TRY(rows->get_item(index, row.put()));
    ComPtr<IKWBRecord> record;
    VJ_TRY(kivVJModule::rowRecord(row.get(), &record));

    // Every value is read before any count changes, so that a short row
    // leaves the counts as they were.
    std::vector<Bstr> values;
    for (LONG position : m_positions) {
        ComPtr<IKWBField> field;
        VJ_TRY(kivVJModule::fieldAt(record.get(), position, &field));
        VJ_TRY(field->get_value(values.emplace_back().put()));
    }
    for (const Bstr &value : values) {
        // An empty field names no file and gets no counter.
        if (value.empty())
            continue;
        // Looked up anew for each value, so a path that stands in two fields of one row counts
        // twice: the first makes the counter and sets it to 1, the second finds it and sets it to
        // 2. Removing the row takes both away again.
        _kivVJRefCounter *counter = m_refCounters->find(value.view());
        LONG references = 0;
        if (counter)
            VJ_TRY(counter->get_referenceCount(&references));
        // Only VARIANT_TRUE (-1) adds; every other value subtracts, the number 1 included.
        if (bAdd == VARIANT_TRUE) {
            if (!counter) {
                auto made = kiv::com::makeCom<kivVJRefCounter>();
                if (!made)
                    return E_OUTOFMEMORY;
                VJ_TRY(made->put_filePath(value));
                ComPtr<_kivVJRefCounter> added;
                VJ_TRY(m_refCounters->add(made.get(), added.put()));
                // The list holds a reference now, so the raw pointer stays valid after `made` and
                // `added` go out of scope.
                counter = made.get();
            }
            VJ_TRY(counter->put_referenceCount(references + 1));
        } else if (counter) {
            // May go below 0 when a row is taken away more often than it was added; a sweep then
            // leaves the file alone. A path without a counter is passed over, so none is made just
            // to hold a negative count.
            VJ_TRY(counter->put_referenceCount(references - 1));
        }
    }
    *counted = true;
    return S_OK;
}

HRESULT kivVJFileResource::sweepNoReferenceFile(removeFileMethod rfMethod, LONG,
                                                VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    // Any other method asks for no removal, which is reported as success without looking at the
    // counts.
    if (rfMethod != rfmDelete && rfMethod != rfmTrashBox) {
        *lpResult = VARIANT_TRUE;
        return S_OK;
    }
    // The result stays VARIANT_FALSE with S_OK, so a caller can tell a refused sweep from one that
    // had nothing to remove.
    if (!countingComplete())
        return S_OK;
    // The folder's name is found without regard to case, as the library
    // finds its books there.
    const std::optional<std::string> folder = existingFolder(m_folder);
    char resolved[PATH_MAX];
    // realpath makes the root absolute and free of links. The steps below it are then tested one
    // by one, and paths under it can be cut at root.size().
    if (!folder || !realpath(folder->c_str(), resolved))
        return S_OK;
    const std::string root = resolved;

    // The folders that hold a file some row still names (or one whose count
    // went wrong): a link folder among them stays, whatever its file does.
    std::unordered_set<std::u16string> foldersInUse;
    // Built before anything is removed, because a later counter may name a file inside the link
    // folder of an earlier one. Without suffixes there are no link folders to protect, and the
    // loop is skipped.
    for (std::size_t i = 0; i < m_refCounters->size() && !m_linkFolders->suffixes().empty(); ++i) {
        _kivVJRefCounter *counter = m_refCounters->at(i);
        LONG references = 0;
        VJ_TRY(counter->get_referenceCount(&references));
        if (references == 0)
            continue;
        Bstr filePath;
        VJ_TRY(counter->get_filePath(filePath.put()));
        const std::string relative = filePath.utf8();
        if (!isLocalRelativePath(relative))
            continue;
        const std::u16string key = foldKey(toUtf16(kiv::shell::normalize(relative)));
        // Collects every folder above the file: "x/page.htm.files/a.jpg" is folded first and then
        // adds "X" and "X/PAGE.HTM.FILES". The end of the key is not added, as it is the file
        // itself.
        for (std::size_t slash = key.find(u'/'); slash != std::u16string::npos;
             slash = key.find(u'/', slash + 1))
            foldersInUse.insert(key.substr(0, slash));
    }

    bool allRemoved = true;
    FolderIndex index;
    std::vector<std::string> parents;
    std::unordered_set<std::string> remembered;
    // Only files with a counter are looked at, so a file that no row ever named stays in the
    // folder. The counters remain in the list afterwards; a second sweep finds their files gone
    // and passes over them.
    for (std::size_t i = 0; i < m_refCounters->size(); ++i) {
        _kivVJRefCounter *counter = m_refCounters->at(i);
        LONG references = 0;
        VJ_TRY(counter->get_referenceCount(&references));
        // Above 0 the file is in use; below 0 the counts went wrong somewhere
        // and nothing can be said about it.
        if (references != 0)
            continue;
        Bstr filePath;
        VJ_TRY(counter->get_filePath(filePath.put()));
        const std::string relative = filePath.utf8();
        if (!isLocalRelativePath(relative))
            continue;
        const std::optional<std::string> file = resourceFile(index, root, relative);
        // A file that is missing, is a link or lies outside the folder is passed over and does not
        // turn the result false.
        if (!file)
            continue;
        const std::string parent = kiv::shell::folderOf(*file);
        // Each parent is noted once, in the order met, and looked at only after all files are
        // gone, since a later counter may still empty it.
        if (remembered.insert(parent).second)
            parents.push_back(parent);
        // The removal stands left of && so that it runs even after an earlier failure; the other
        // way round, one failure would skip all removals that follow.
        allRemoved = removeFile(*file, rfMethod) && allRemoved;
        for (const std::u16string &suffix : m_linkFolders->suffixes()) {
            // The suffix follows the whole file name, extension included: "page.htm" with ".files"
            // gives "page.htm.files" beside the file.
            const std::string name = std::string(kiv::shell::fileName(*file)) + toUtf8(suffix);
            const auto folder = realChild(index, parent, name, EntryKind::Folder);
            // The path relative to root is folded like the entries of foldersInUse, which makes
            // the two comparable whatever case the rows use.
            if (folder && !foldersInUse.count(foldKey(toUtf16(folder->substr(root.size() + 1)))))
                allRemoved = removeFolder(*folder, rfMethod) && allRemoved;
        }
    }
    // The type's own folder stays even when it is left empty: the next start
    // needs it.
    for (const std::string &parent : parents) {
        struct stat info {};
        // The parent may have gone already, for instance as part of a link folder removed above.
        // Only direct parents of swept files are tried, so a folder higher up stays even when this
        // empties it.
        if (parent == root || lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !isEmptyFolder(parent))
            continue;
        allRemoved = removeEmptyFolder(parent, rfMethod) && allRemoved;
    }
    *lpResult = kiv::com::toVariantBool(allRemoved);
    return S_OK;
}

// ---- kivVJFileRscFactory ----------------------------------------------------------------

const DispatchTable &kivVJFileRscFactory::dispatchTable() {
    using C = kivVJFileRscFactory::DefaultInterface;
    static const DispatchTable table{
        member(u"rootPath", 1, kPut, &C::put_rootPath),
        member(u"rootPath", 1, kGet, &C::get_rootPath),
        member(u"parameters", 2, kPutRef, &C::putref_parameters),
        member(u"parameters", 2, kGet, &C::get_parameters),
        member(u"createFileResource", 3, kMethod, &C::createFileResource),
    };
    return table;
}

HRESULT kivVJFileRscFactory::put_rootPath(BSTR newVal) {
    // Kept as given; whether the folder exists is tested only when createFileResource makes an
    // object, so objects made earlier keep their folder.
    m_rootPath = textOf(newVal);
    return S_OK;
}

HRESULT kivVJFileRscFactory::get_rootPath(BSTR *pVal) {
    return readText(m_rootPath, pVal);
}

HRESULT kivVJFileRscFactory::putref_parameters(_VJPLCreationParameters *newVal) {
    m_parameters = newVal;
    return S_OK;
}

HRESULT kivVJFileRscFactory::get_parameters(_VJPLCreationParameters **pVal) {
    return readObject(m_parameters, pVal);
}

std::optional<std::vector<LONG>>
kivVJFileRscFactory::createFieldPositions(_VJPLCreationParameter *parameter) {
    if (!parameter)
        return std::nullopt;
    Bstr typeName;
    ComPtr<IDispatch> keywordsObject;
    // Any failure here means no positions, and createFileResource then returns null with S_OK and
    // not an error.
    if (FAILED(parameter->get_TypeName(typeName.put())) || typeName.empty() ||
        FAILED(parameter->get_Keywords(keywordsObject.put())))
        return std::nullopt;
    const auto keywords = keywordsObject.as<IKWBRecordMapKeys>();
    const std::vector<std::u16string_view> *needed = resourceKeywordsOf(typeName.view());
    if (!keywords || !needed)
        return std::nullopt;

    // 0 marks a keyword not found yet. It cannot clash with a real position, as 2 * i + 1 is at
    // least 1.
    std::vector<LONG> positions(needed->size(), 0);
    LONG count = 0;
    if (FAILED(keywords->get_count(&count)))
        return std::nullopt;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordMapKey> key;
        Bstr text;
        if (FAILED(keywords->get_item(i, key.put())) || !key || FAILED(key->get_value(text.put())))
            return std::nullopt;
        for (std::size_t k = 0; k < needed->size(); ++k) {
            // The keyword at index 0 gives position 1, index 1 gives 3 and index 3 gives 7. The
            // text must match exactly, and of two equal keywords the later one wins.
            if (text.view() == (*needed)[k])
                positions[k] = 2 * i + 1;
        }
    }
    // All needed keywords must be there. With one missing, files named only in that field would
    // never be counted.
    for (LONG position : positions) {
        if (position == 0)
            return std::nullopt;
    }
    return positions;
}

HRESULT kivVJFileRscFactory::createFileResource(BSTR strTypeName, _kivVJFileResource **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string_view typeName = kiv::com::bstrView(strTypeName);
    if (typeName.empty() || !m_parameters)
        return S_OK;
    LONG count = 0;
    VJ_TRY(m_parameters->get_count(&count));
    ComPtr<_VJPLCreationParameter> parameter;
    // The first description with exactly this type name is used; null entries are passed over.
    for (LONG i = 0; i < count && !parameter; ++i) {
        ComPtr<_VJPLCreationParameter> candidate;
        VJ_TRY(m_parameters->get_item(i, candidate.put()));
        Bstr name;
        if (candidate)
            VJ_TRY(candidate->get_TypeName(name.put()));
        if (candidate && name.view() == typeName)
            parameter = candidate;
    }
    if (!parameter)
        return S_OK;
    const std::optional<std::vector<LONG>> positions = createFieldPositions(parameter.get());
    if (!positions)
        return S_OK;

    Bstr folderName;
    VJ_TRY(parameter->get_FolderName(folderName.put()));
    std::u16string folder = m_rootPath;
    // Adds a separator only where one is needed: "data" and "clips" give "data\clips", while
    // "data/" gives "data/clips". An empty root leaves the folder name alone.
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        folder += u'\\';
    folder += folderName.view();

    auto resource = kiv::com::makeCom<kivVJFileResource>();
    if (!resource)
        return E_OUTOFMEMORY;
    // A folder that does not exist ends in null with S_OK, like an unknown type, so callers must
    // test the pointer.
    if (!resource->initializeResource(std::u16string(typeName), std::move(folder), positions))
        return S_OK;
    if (typeName == u"OnAirContents") {
        ComPtr<_kivVJFileRscFolders> folders;
        VJ_TRY(resource->get_linkFolders(folders.put()));
        // For this type a file "page.htm" takes the folders "page.htm.files" and "page.htm_files"
        // with it when it is swept. Other types start without suffixes, and callers can add some
        // through linkFolders.
        for (const char16_t *suffix : {u".files", u"_files"}) {
            Bstr ignored;
            VJ_TRY(folders->add(Bstr(suffix), ignored.put()));
        }
    }
    *lpResult = resource.detach();
    return S_OK;
}

} // namespace kiv::vj
