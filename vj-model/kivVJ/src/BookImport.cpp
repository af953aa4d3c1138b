// kivVJPlayList: import of a book file from outside the library into the
// album or my-list folder of its list type, under a name and a title that
// clash with nothing.
#include "BookFiles.h"
#include "CreationParameter.h"
#include "Files.h"
#include "kivVJPlayList.h"

#include "kivshell/path.h"
#include "kivtext/text.h"

#include <limits>

namespace kiv::vj {

using namespace kivVJModule;

namespace {

// What both imports learn before they write anything.
struct ImportSource {
    ComPtr<_VJPLCreationParameter> description;
    std::u16string type;
    // The name the book is written under: the outside file's name made safe
    // for the folder, with the type's extension when the library would not
    // read its own.
    std::u16string base;
    std::u16string extension;
};

HRESULT readSource(IPlayListLibrary *library, _VJPLCreationParameters *parameters,
                   IPlayListBook *book, std::u16string_view bookPath, ImportSource *source,
                   bool *found) {
    *found = false;
    ComPtr<IPlayListChapter> attributes;
    HRESULT hr = namedChapter(library, book, u"attribute", &attributes);
    if (FAILED(hr) || !attributes)
        return hr;
    std::optional<std::u16string> type;
    if (FAILED(hr = attributeText(attributes.get(), u"type", &type)) || !type)
        return hr;
    std::vector<ComPtr<_VJPLCreationParameter>> descriptions;
    if (FAILED(hr = parameterList(parameters, &descriptions)))
        return hr;
    for (const auto &description : descriptions) {
        if (parameterText(description.get(), &_VJPLCreationParameter::get_TypeName) == *type) {
            source->description = description;
            break;
        }
    }
    if (!source->description)
        return S_OK;
    source->type = *type;

    const std::string path = toUtf8(bookPath);
    const std::u16string typeExtension =
        parameterText(source->description.get(), &_VJPLCreationParameter::get_Extention);
    source->extension = toUtf16(kiv::shell::extension(path));
    const std::string lower = kiv::text::asciiLower(toUtf8(source->extension));
    if (lower != "." + kiv::text::asciiLower(toUtf8(typeExtension)) && lower != ".xml")
        source->extension = u"." + typeExtension;
    source->base = toUtf16(kiv::shell::baseName(path));
    *found = true;
    return S_OK;
}

// The outside base name with the first counter that no taken name has.
std::u16string freeFileName(const ImportSource &source,
                            const std::function<bool(const std::u16string &)> &taken) {
    return firstFreeName(
        [&](int n) {
            const std::u16string rest = bracketSuffix(n) + source.extension;
            return fileNameBase(source.base, rest) + rest;
        },
        taken);
}

std::u16string freeTitle(const std::u16string &title,
                         const std::function<bool(const std::u16string &)> &taken) {
    return firstFreeName([&](int n) { return title + bracketSuffix(n); }, taken);
}

HRESULT stackShelf(IPlayListLibrary *library, IPlayListStack *stack, std::u16string_view name,
                   ComPtr<IPlayListShelf> *shelf) {
    ComPtr<IPlayListShelves> shelves;
    HRESULT hr = stack->get_shelves(shelves.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListNode> node;
    if (FAILED(hr = namedNode(library, shelves.get(), name, &node)))
        return hr;
    *shelf = node.as<IPlayListShelf>();
    return S_OK;
}

HRESULT bookTagged(IPlayListLibrary *library, IPlayListShelf *shelf, std::u16string_view tag,
                   ComPtr<IPlayListBook> *book) {
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(shelf, &books);
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListNode> node;
    if (FAILED(hr = namedNode(library, books.get(), tag, &node)))
        return hr;
    *book = node.as<IPlayListBook>();
    return S_OK;
}

// bookTagged for a tag no other book of the shelf has, given to the book
// just appended: looked for from the last book back, where it stands, instead
// of walked to from the first (the only book of the tag is also the first).
HRESULT onlyBookTagged(IPlayListLibrary *library, IPlayListShelf *shelf, std::u16string_view tag,
                       ComPtr<IPlayListBook> *book) {
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(shelf, &books);
    if (FAILED(hr))
        return hr;
    if (!library || !books)
        return bookTagged(library, shelf, tag, book);
    *book = nullptr;
    LONG count = 0;
    books->get_count(&count);
    for (LONG i = count - 1; i >= 0; --i) {
        ComPtr<IPlayListBook> member;
        Bstr name;
        if (FAILED(books->get_item(i, member.put())) || !member ||
            FAILED(member->get_tagName(name.put())))
            continue;
        if (kiv::com::bstrView(name.get()) == tag) {
            *book = std::move(member);
            break;
        }
    }
    return S_OK;
}

HRESULT shelfTags(IPlayListShelf *shelf, std::u16string_view prefix, TagSet *tags) {
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(shelf, &books);
    return FAILED(hr) ? hr : nodeTags(books.get(), prefix, tags);
}

// What every name freeFileName tries begins with: the base cut for the
// longest counter. A longer rest cuts the base shorter, and the blanks and
// dots trimmed after the cut stop where the shorter base ends.
std::u16string freeFileNamePrefix(const ImportSource &source) {
    return fileNameBase(source.base,
                        bracketSuffix(std::numeric_limits<int>::max()) + source.extension);
}

// The title an import gives: the wanted one, else the book's own. A book
// file's title reads back without the blanks around it, so the wanted one
// is given without them: the shelves then hold the title the file gives on
// every later load. One of blanks only gives none.
HRESULT chosenTitle(IPlayListLibrary *library, IPlayListBook *book, BSTR strNewTitle,
                    std::optional<std::u16string> *title) {
    std::u16string_view wanted = kiv::com::bstrView(strNewTitle);
    if (!wanted.empty()) {
        constexpr std::u16string_view blanks = u" \t\r\n";
        const std::size_t first = wanted.find_first_not_of(blanks);
        if (first != std::u16string_view::npos)
            *title =
                std::u16string(wanted.substr(first, wanted.find_last_not_of(blanks) - first + 1));
        return S_OK;
    }
    ComPtr<IPlayListChapter> attributes;
    HRESULT hr = namedChapter(library, book, u"attribute", &attributes);
    if (FAILED(hr) || !attributes)
        return hr;
    return attributeText(attributes.get(), u"title", title);
}

} // namespace

HRESULT kivVJPlayList::genereteNewResourceFolderName(BSTR strPath,
                                                     _VJPLCreationParameter *varParameter,
                                                     BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::optional<std::string> root = existingFolder(kiv::com::bstrView(strPath));
    if (!root || !varParameter)
        return readText(std::u16string(), lpResult);
    const std::string base = kiv::shell::combine(
        *root, fsPath(parameterText(varParameter, &_VJPLCreationParameter::get_FolderName)));
    return readText(
        newResourceFolderName(
            base, parameterText(varParameter, &_VJPLCreationParameter::get_ImportResourceFolder),
            kiv::shell::systemClock(), std::chrono::milliseconds(1100)),
        lpResult);
}

HRESULT kivVJPlayList::importBookForAlbum(BSTR strPath, _VJPLCreationParameters *varParameters,
                                          _VJPLReplacementResources *varReplacementRerouces,
                                          IPlayListLibrary *varLibrary,
                                          IPlayListBook *varTemporaryBook, BSTR strBookPath,
                                          BSTR strNewTitle, IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varParameters || !varReplacementRerouces || !varLibrary || !varTemporaryBook ||
        !existingFile(kiv::com::bstrView(strBookPath)) ||
        !existingFolder(kiv::com::bstrView(strPath)))
        return S_OK;
    ImportSource source;
    bool found = false;
    HRESULT hr = readSource(varLibrary, varParameters, varTemporaryBook,
                            kiv::com::bstrView(strBookPath), &source, &found);
    if (FAILED(hr) || !found)
        return hr;

    Loader loader(varLibrary);
    if (FAILED(hr = loader.init()))
        return hr;
    IPlayListStack *stack = loader.stack(source.type);
    if (!stack)
        return S_OK;
    ComPtr<IPlayListShelf> pathShelf;
    ComPtr<IPlayListShelf> titleShelf;
    if (FAILED(hr = stackShelf(varLibrary, stack, u"path", &pathShelf)) ||
        FAILED(hr = stackShelf(varLibrary, stack, u"title", &titleShelf)) || !pathShelf ||
        !titleShelf)
        return hr;

    const std::u16string albumFolder =
        textOf(strPath) + u"\\" +
        parameterText(source.description.get(), &_VJPLCreationParameter::get_FolderName);
    // A file that is on disk but failed to load is in no shelf: it must not
    // be overwritten either.
    TagSet albums;
    if (FAILED(hr = shelfTags(pathShelf.get(), freeFileNamePrefix(source), &albums)))
        return hr;
    const std::optional<std::string> folder = existingFolder(albumFolder);
    FolderNames onDisk(folder ? *folder : std::string());
    const std::u16string fileName = freeFileName(source, [&](const std::u16string &name) {
        return albums.count(name) != 0 || onDisk.contains(name);
    });

    std::optional<std::u16string> title;
    if (FAILED(hr = chosenTitle(varLibrary, varTemporaryBook, strNewTitle, &title)) || !title)
        return hr;
    TagSet titles;
    if (FAILED(hr = shelfTags(titleShelf.get(), *title, &titles)))
        return hr;
    *title = freeTitle(*title, [&](const std::u16string &t) { return titles.count(t) != 0; });

    // The book is shelved from the document its file was saved from when
    // that reads as the file does; otherwise the file is read.
    VARIANT_BOOL exported = VARIANT_FALSE;
    ComPtr<IKWBConnection> written;
    if (FAILED(hr = exportBookFile(Bstr(albumFolder), Bstr(fileName), Bstr(*title), varLibrary,
                                   varTemporaryBook, source.description.get(),
                                   varReplacementRerouces, &exported, &written,
                                   onDisk.nameMatch(fileName))) ||
        exported != VARIANT_TRUE)
        return hr;
    bool loaded = false;
    if (FAILED(hr = loadAlbumBook(loader, albumFolder, source.description.get(), fileName, &loaded,
                                  written.get())) ||
        !loaded)
        return hr;

    ComPtr<IPlayListBook> album;
    ComPtr<IPlayListBook> titleBook;
    // Both names were free on their shelves: the books just shelved are the
    // only ones of their tags.
    if (FAILED(hr = onlyBookTagged(varLibrary, pathShelf.get(), fileName, &album)) || !album ||
        FAILED(hr = placeSorted(pathShelf.get(), album.get(), fileName)) ||
        FAILED(hr = onlyBookTagged(varLibrary, titleShelf.get(), *title, &titleBook)) ||
        !titleBook || FAILED(hr = placeSorted(titleShelf.get(), titleBook.get(), *title)))
        return hr;
    *lpResult = titleBook.detach();
    return S_OK;
}

HRESULT kivVJPlayList::importBookForPlayList(BSTR strPath, _VJPLCreationParameters *varParameters,
                                             _VJPLReplacementResources *varReplacementRerouces,
                                             IPlayListLibrary *varLibrary,
                                             IPlayListBook *varTemporaryBook, BSTR strBookPath,
                                             BSTR strNewTitle, IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varParameters || !varReplacementRerouces || !varLibrary || !varTemporaryBook ||
        !existingFile(kiv::com::bstrView(strBookPath)) ||
        !existingFolder(kiv::com::bstrView(strPath)))
        return S_OK;
    ImportSource source;
    bool found = false;
    HRESULT hr = readSource(varLibrary, varParameters, varTemporaryBook,
                            kiv::com::bstrView(strBookPath), &source, &found);
    if (FAILED(hr) || !found)
        return hr;

    Loader loader(varLibrary);
    if (FAILED(hr = loader.init()))
        return hr;
    IPlayListStack *stack = loader.stack(source.type);
    if (!stack)
        return S_OK;
    const std::u16string listFolder =
        parameterText(source.description.get(), &_VJPLCreationParameter::get_PlayListPath);
    const std::optional<std::string> folder = existingFolder(listFolder);
    FolderNames onDisk(folder ? *folder : std::string());
    const std::u16string fileName =
        freeFileName(source, [&](const std::u16string &name) { return onDisk.contains(name); });

    ComPtr<IPlayListShelf> shelf;
    if (FAILED(hr = stackShelf(varLibrary, stack, u"playlist", &shelf)) || !shelf)
        return hr;
    std::optional<std::u16string> title;
    if (FAILED(hr = chosenTitle(varLibrary, varTemporaryBook, strNewTitle, &title)) || !title)
        return hr;
    TagSet tags;
    if (FAILED(hr = shelfTags(shelf.get(), *title, &tags)))
        return hr;
    *title = freeTitle(*title, [&](const std::u16string &t) { return tags.count(t) != 0; });

    VARIANT_BOOL exported = VARIANT_FALSE;
    ComPtr<IKWBConnection> written;
    if (FAILED(hr = exportBookFile(Bstr(listFolder), Bstr(fileName), Bstr(*title), varLibrary,
                                   varTemporaryBook, source.description.get(),
                                   varReplacementRerouces, &exported, &written,
                                   onDisk.nameMatch(fileName))) ||
        exported != VARIANT_TRUE)
        return hr;
    ComPtr<IPlayListBook> book;
    if (FAILED(hr = loadBookToShelf(loader, listFolder, source.description.get(), fileName,
                                    u"playlist", &book, written.get())) ||
        !book)
        return hr;
    ComPtr<IPlayListChapter> attributes;
    if (FAILED(hr = book->put_tagName(Bstr(*title))) ||
        FAILED(hr = namedChapter(varLibrary, book.get(), u"attribute", &attributes)) ||
        FAILED(hr = recordFileName(book.get(), attributes.get(), fileName)) ||
        FAILED(hr = placeSorted(shelf.get(), book.get(), *title)))
        return hr;
    *lpResult = book.detach();
    return S_OK;
}

} // namespace kiv::vj
