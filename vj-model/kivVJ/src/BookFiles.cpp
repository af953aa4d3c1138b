/*
 * Supplies the steps that operations on book files share: a private temporary path, copies of kept
 * template documents, attribute rows, free names, sorted placement in a shelf and the entry a
 * deletion may remove. Only TemporaryFile and TemplateDocuments hold state between calls; the free
 * functions work on what they are given. Failures come back as HRESULTs, while something merely
 * absent shows as an empty optional, a null pointer or a false flag, so a caller has to check
 * both. For a free name, nodeTags gathers the tags in use, firstFreeName tests candidates against
 * them, and placeSorted then orders the book by the chosen tag.
 */
#include "BookFiles.h"

#include "Files.h"
#include "kivVJModule.h"

#include "kivshell/folder.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::vj {

TemporaryFile::TemporaryFile() {
    std::error_code error;
    std::string pattern = std::filesystem::temp_directory_path(error).string();
    if (error)
        pattern = "/tmp";
    pattern += "/kivVJ-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer. The members are set only after it succeeds; until then isOpen() is false and the
    // destructor removes nothing.
    if (!mkdtemp(pattern.data()))
        return;
    m_folder = std::move(pattern);
    m_path = m_folder + "/book.xml";
}

TemporaryFile::~TemporaryFile() {
    if (m_folder.empty())
        return;
    // The save's own temporary file, when it failed half-way, goes too.
    std::error_code error;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(m_folder, error);
}

HRESULT TemplateDocuments::load(ITrove *factory, std::u16string_view path,
                                ComPtr<IKWBConnection> *connection, bool *loaded) {
    *loaded = false;
    *connection = nullptr;
    // Only a file named as written is kept; another name is looked up as a
    // load looks it up, each time.
    struct stat info {};
    const bool file = ::stat(fsPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // Taken before the file is read: if the file changes during the load, the kept stamp is the
    // older one and the next call reads it again.
    const kiv::shell::FileStamp stamp = kiv::shell::stampOf(info);
    auto kept = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
        return entry.path == path && entry.factory.get() == factory;
    });
    if (file && kept != m_entries.end() && kept->stamp == stamp) {
        HRESULT hr = kept->document->clone(nullptr, connection->put());
        *loaded = SUCCEEDED(hr) && *connection;
        return hr;
    }
    // The outdated entry goes before the new read, so a load that fails leaves no old document to
    // be handed out later.
    if (kept != m_entries.end())
        m_entries.erase(kept);
    ComPtr<IKWBConnection> read;
    HRESULT hr = factory->createConnection(read.put());
    if (FAILED(hr) || !read)
        return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = read->loadFile(Bstr(file ? std::u16string(path) : loadablePath(path)), &ok);
    // The connection is handed over even when loading failed, and hr can be a success while
    // `loaded` is false. A document found under another name goes straight to the caller,
    // uncopied.
    if (FAILED(hr) || ok != VARIANT_TRUE || !file) {
        *connection = std::move(read);
        *loaded = SUCCEEDED(hr) && ok == VARIANT_TRUE;
        return hr;
    }
    // The read document is kept as it came; the caller has a copy.
    if (FAILED(hr = read->clone(nullptr, connection->put())) || !*connection)
        return hr;
    m_entries.push_back(
        Entry{std::u16string(path), ComPtr<ITrove>(factory), stamp, std::move(read)});
    *loaded = true;
    return S_OK;
}

HRESULT attributeText(IPlayListChapter *chapter, std::u16string_view key,
                      std::optional<std::u16string> *value) {
    value->reset();
    ComPtr<IKWBField> field;
    HRESULT hr = kivVJModule::attributeField(chapter, key, &field);
    // A missing field returns success with `value` still empty; an attribute that exists with
    // empty text gives an empty string instead.
    if (FAILED(hr) || !field)
        return hr;
    Bstr text;
    if (FAILED(hr = field->get_value(text.put())))
        return hr;
    *value = text.str();
    return S_OK;
}

HRESULT setAttribute(IPlayListBook *book, IPlayListChapter *chapter, std::u16string_view key,
                     std::u16string_view value) {
    ComPtr<IKWBField> field;
    HRESULT hr = kivVJModule::ensureAttributeField(book, chapter, key, &field);
    if (FAILED(hr))
        return hr;
    return field->put_value(Bstr(value));
}

HRESULT removeAttribute(IPlayListChapter *chapter, std::u16string_view key) {
    ComPtr<IPlayListRows> rows;
    HRESULT hr = kivVJModule::chapterRows(chapter, &rows);
    if (FAILED(hr))
        return hr;
    LONG count = 0;
    if (FAILED(hr = rows->get_count(&count)))
        return hr;
    // Counts down because a removal shifts the later rows: with five rows, removing row 3 moves
    // row 4 to 3, and the loop goes on at 2 without skipping any.
    for (LONG i = count - 1; i >= 0; --i) {
        ComPtr<IPlayListRow> row;
        if (FAILED(hr = rows->get_item(i, row.put())))
            return hr;
        ComPtr<IKWBRecord> record;
        std::u16string rowKey;
        // A row's key is its field 0. Rows whose key can't be read are passed over rather than
        // ending the removal.
        if (!row || FAILED(kivVJModule::rowRecord(row.get(), &record)) ||
            FAILED(kivVJModule::fieldValue(record.get(), 0, &rowKey)) || rowKey != key)
            continue;
        ComPtr<IPlayListRow> removed;
        if (FAILED(hr = rows->remove(row.get(), removed.put())))
            return hr;
    }
    return S_OK;
}

HRESULT shelfBooks(IPlayListShelf *shelf, ComPtr<IPlayListBooks> *books) {
    *books = nullptr;
    HRESULT hr = shelf->get_books(books->put());
    // Success without a list becomes an error here, so callers need only test the HRESULT before
    // using `books`.
    if (SUCCEEDED(hr) && !*books)
        return failure(E_POINTER, u"棚にブックの一覧がありません。", u"kivVJ.kivVJPlayList");
    return hr;
}

HRESULT nodeTags(IPlayListNodeList *list, std::u16string_view prefix, TagSet *tags) {
    tags->clear();
    LONG count = 0;
    HRESULT hr = list->get_count(&count);
    if (FAILED(hr))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> node;
        if (FAILED(hr = list->get_item(i, node.put())))
            return hr;
        Bstr tag;
        // An empty prefix matches every tag. A node that is null or gives no tag is left out,
        // while a failing get_item ends the whole call.
        if (node && SUCCEEDED(node->get_tagName(tag.put())) && tag.view().starts_with(prefix))
            tags->emplace(tag.view());
    }
    return S_OK;
}

std::u16string firstFreeName(const std::function<std::u16string(int)> &candidate,
                             const std::function<bool(const std::u16string &)> &taken) {
    // There is no upper limit, so `candidate` must keep giving new names as n grows.
    for (int n = 0;; ++n) {
        std::u16string name = candidate(n);
        if (!taken(name))
            return name;
    }
}

std::u16string bracketSuffix(int n) {
    // Zero adds nothing, so the plain name is tried first: with "Song" and "Song(1)" taken, the
    // search settles on "Song(2)".
    return n > 0 ? u"(" + toUtf16(std::to_string(n)) + u")" : std::u16string();
}

HRESULT placeSorted(IPlayListShelf *shelf, IPlayListBook *book, std::u16string_view tag) {
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(shelf, &books);
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListBook> removed;
    // Removed before counting, so the book is never compared with itself.
    if (FAILED(hr = books->remove(book, removed.put())))
        return hr;
    LONG count = 0;
    if (FAILED(hr = books->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListBook> other;
        if (FAILED(hr = books->get_item(i, other.put())))
            return hr;
        std::u16string otherTag;
        if (!other || FAILED(hr = kivVJModule::tagName(other.get(), &otherTag)))
            return FAILED(hr) ? hr : E_POINTER;
        // Strictly greater, so the book lands after those with an equal tag: "B" put among A, B, C
        // goes before C. This relies on the other books already being in order.
        if (otherTag > tag) {
            ComPtr<IPlayListBook> inserted;
            return books->insertBefore(book, other.get(), inserted.put());
        }
    }
    ComPtr<IPlayListBook> added;
    return books->add(book, added.put());
}

std::optional<std::string> bookFileToDelete(std::u16string_view folder,
                                            std::u16string_view fileName) {
    const std::optional<std::string> realFolder = existingFolder(folder);
    if (!realFolder || !isBareFileName(fileName))
        return std::nullopt;
    // A bare name inside the folder's real path stays inside it; the entry
    // is taken as it stands, never through a link.
    const std::optional<std::string> entry =
        kiv::shell::findInFolder(*realFolder, toUtf8(fileName));
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still qualifies, while a
    // folder does not. Nothing is deleted here; the caller gets the path.
    if (!entry || lstat(entry->c_str(), &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        return std::nullopt;
    return entry;
}

} // namespace kiv::vj
