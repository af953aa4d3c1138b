// kivVJPlayList: saving, renaming, adding and deleting books with their
// files, testing tags and normalising the my-list books after a build.
#include "BookFiles.h"
#include "CreationParameter.h"
#include "Files.h"
#include "kivVJPlayList.h"
#include "playListUtility.h"

#include "kivshell/confine.h"
#include "kivshell/durable.h"
#include "kivshell/path.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace kiv::vj {

using namespace kivVJModule;

namespace {

// Shelves whose rows deleteBookForAlbum leaves alone. Of these, "path" and "title" lose the
// album's whole book at the end instead; "playlist" and "newrow" keep their rows.
constexpr std::array<std::u16string_view, 4> FixedShelves = {u"path", u"title", u"playlist",
                                                             u"newrow"};

// Reads one text property of the analyzer through a pointer to its getter. A failing getter gives
// an empty text, so callers cannot tell a failure from an empty setting.
std::u16string analyzerText(_VJPLPlayListAnalyzer *analyzer,
                            HRESULT (_VJPLPlayListAnalyzer::*get)(BSTR *)) {
    Bstr text;
    if (FAILED((analyzer->*get)(text.put())))
        return {};
    return text.str();
}

// The "attribute" chapter of a book, through the book's own library; null
// when the book has no chapters or no such chapter.
HRESULT attributeChapter(IPlayListBook *book, ComPtr<IPlayListLibrary> *library,
                         ComPtr<IPlayListChapter> *chapter) {
    *chapter = nullptr;
    HRESULT hr = book->get_playListLibrary(library->put());
    // A missing library returns the successful hr with a null chapter. Callers must therefore test
    // the chapter as well as hr.
    if (FAILED(hr) || !*library)
        return hr;
    ComPtr<IPlayListChapters> chapters;
    if (FAILED(hr = book->get_chapters(chapters.put())) || !chapters)
        return hr;
    return namedChapter(library->get(), book, u"attribute", chapter);
}

// The file name a "path" attribute holds, when it is one: a stored value that
// names anything but a file of the folder is not followed.
HRESULT storedFileName(IPlayListChapter *attributes, std::optional<std::u16string> *fileName) {
    std::optional<std::u16string> stored;
    HRESULT hr = attributeText(attributes, u"path", &stored);
    // Cleared before the stored text is judged, so a failed read, a missing attribute and a
    // refused value all leave it empty. A stored "a/b" is refused for its separator, and the
    // callers then treat the book as one without a file.
    fileName->reset();
    if (SUCCEEDED(hr) && stored) {
        std::u16string name = unquoteText(*stored);
        if (isBareFileName(name))
            *fileName = std::move(name);
    }
    return hr;
}

// newPlayListFilePath: a file name for `title` that no file of the folder
// has (compared as Windows compares names): title, title-1, title-2, ...
std::u16string newPlayListFileName(FolderNames &taken, std::u16string_view title,
                                   std::u16string_view extension) {
    // The base is made anew for each try, because `rest` is handed to fileNameBase and grows with
    // the counter. For the extension "xml" the rest is ".xml" at first, then "-1.xml", and
    // "-10.xml" at the tenth retry.
    return firstFreeName(
        [&](int n) {
            const std::u16string rest =
                (n > 0 ? u"-" + toUtf16(std::to_string(n)) : std::u16string()) + u"." +
                std::u16string(extension);
            return fileNameBase(title, rest) + rest;
        },
        [&](const std::u16string &name) { return taken.contains(name); });
}

HRESULT deleteFile(const std::string &path, const char16_t *source) {
    // Only once what this process saved is on disk.
    if (kiv::shell::removeFile(path))
        return S_OK;
    // Callers get a Windows error code: 5 (access denied) when errno is EACCES or EPERM, and 2
    // (file not found) for any other errno.
    return failure(HRESULT_FROM_WIN32(unsigned(errno == EACCES || errno == EPERM ? 5 : 2)),
                   u"ファイル " + toUtf16(path) + u" を削除できません。", source,
                   _kivVJPlayList::iid);
}

// Takes the book off the shelf in memory; its file is the caller's business. The reference that
// remove hands back is released on return.
HRESULT removeFromShelf(IPlayListShelf *shelf, IPlayListBook *book) {
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(shelf, &books);
    if (FAILED(hr))
        return hr;
    ComPtr<IPlayListBook> removed;
    return books->remove(book, removed.put());
}

// Finds a shelf of the stack by its tag. A name that is not there is no failure: hr succeeds and
// the shelf is null, so callers test both.
HRESULT namedShelf(IPlayListLibrary *library, IPlayListStack *stack, std::u16string_view name,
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

// What identifies a book's rows: the record set of its "parameter" chapter
// (the chapter itself when it has none). A deep copy of the library copies
// each shelf's books apart, so the album and its title book hold two copies
// of the chapter there; a chapter's copies share its record set.
HRESULT firstChapter(IPlayListLibrary *library, IPlayListBook *book, ComPtr<IUnknown> *identity) {
    ComPtr<IPlayListChapter> chapter;
    // The chapter stands as the identity until a record set is found. With no "parameter" chapter
    // the identity is null, which callers must not take for a match; a failing get_recordSet is
    // not reported and leaves the chapter in place.
    HRESULT hr = namedChapter(library, book, u"parameter", &chapter);
    *identity = chapter.as<IUnknown>();
    ComPtr<IDispatch> records;
    if (SUCCEEDED(hr) && chapter && SUCCEEDED(chapter->get_recordSet(records.put())) && records)
        *identity = records.as<IUnknown>();
    return hr;
}

} // namespace

// Writes the book to a file of the analyzer's folder and records the file name in "path".
// Everything that can be refused beforehand (folder, template, target path) is settled before the
// attributes change. S_OK with a false result means that nothing was saved although no call
// failed, so callers have to look at both.
HRESULT kivVJPlayList::saveBook(IPlayListBook *varBook, _VJPLPlayListAnalyzer *varAnalyzer,
                                VARIANT_BOOL bForced, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varBook || !varAnalyzer)
        return S_OK;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IPlayListChapter> attributes;
    HRESULT hr = attributeChapter(varBook, &library, &attributes);
    if (FAILED(hr) || !attributes)
        return hr;
    ComPtr<IDispatch> factoryObject;
    if (FAILED(hr = library->get_dataObjectFactory(factoryObject.put())))
        return hr;
    const ComPtr<ITrove> factory = factoryObject.as<ITrove>();
    const std::optional<std::string> folder =
        existingFolder(analyzerText(varAnalyzer, &_VJPLPlayListAnalyzer::get_PlayListFolder));
    // No data factory or no existing folder ends the save quietly, with the book untouched.
    if (!factory || !folder)
        return S_OK;

    // The template is loaded before the book is touched, so that a book
    // whose save cannot even start keeps its "path".
    ComPtr<IKWBConnection> connection;
    // The load can succeed without giving a template; hr alone does not show that, hence the
    // separate flag.
    bool loaded = false;
    if (FAILED(hr = m_templates.load(
                   factory.get(),
                   analyzerText(varAnalyzer, &_VJPLPlayListAnalyzer::get_EmptyResource),
                   &connection, &loaded)) ||
        !loaded)
        return hr;

    // Two readings of the same attribute: storedPath is the raw text, kept to put back unchanged
    // if the save fails, and current is the file name in it, present only when it passes
    // isBareFileName.
    std::optional<std::u16string> storedPath;
    std::optional<std::u16string> current;
    std::u16string tag;
    if (FAILED(hr = attributeText(attributes.get(), u"path", &storedPath)) ||
        FAILED(hr = storedFileName(attributes.get(), &current)) ||
        FAILED(hr = tagName(varBook, &tag)))
        return hr;
    // A forced save overwrites the book's own file, unless that file is not
    // one the folder may write (a link out of it, a name it refuses): the
    // book then gets a new file, as an unforced save gives it, rather than
    // no save at all.
    std::u16string fileName;
    kiv::shell::ConfinedPath target;
    // An unforced save skips this even when the book has a file, so it gets a new name and leaves
    // the earlier file in place. renameBookForPlayList depends on that.
    if (current && bForced != VARIANT_FALSE) {
        fileName = *current;
        target = kiv::shell::confine(*folder, toUtf8(fileName));
    }
    if (fileName.empty() || !target) {
        // The same FolderNames object must serve both calls: nameMatch judges by the folder read
        // that the search for a free name made. On a fresh object it would answer IgnoreCase.
        FolderNames taken(*folder);
        fileName = newPlayListFileName(
            taken, tag, analyzerText(varAnalyzer, &_VJPLPlayListAnalyzer::get_Extention));
        target = kiv::shell::confine(*folder, toUtf8(fileName), taken.nameMatch(fileName));
    }
    // Even the new name was refused by confine. The attributes have not been changed yet, so there
    // is nothing to undo.
    if (!target)
        return S_OK;

    // "path" is taken out before the chapters are handed to the library, so it is not among the
    // attributes being saved. "title" is set to the tag, which makes the saved title follow a
    // rename.
    if (FAILED(hr = removeAttribute(attributes.get(), u"path")) ||
        FAILED(hr = setAttribute(varBook, attributes.get(), u"title", tag)))
        return hr;
    ComPtr<IPlayListChapters> chapters;
    VARIANT_BOOL saved = VARIANT_FALSE;
    // A save may also decline without a failing hr, so `saved` is tested too. In both cases the
    // old "path" is put back, and the result of doing so is ignored so that the caller sees the hr
    // of the save itself.
    if (FAILED(hr = varBook->get_chapters(chapters.put())) ||
        FAILED(hr = varBook->saveBook(connection.get(), chapters.get(), Bstr::fromUtf8(target.path),
                                      &saved)) ||
        saved != VARIANT_TRUE) {
        // The book still belongs to its earlier file.
        if (storedPath)
            setAttribute(varBook, attributes.get(), u"path", *storedPath);
        return hr;
    }
    // A name that begins with a blank is stored quoted; storedFileName takes the quotes off again
    // when it reads the attribute.
    if (FAILED(hr =
                   setAttribute(varBook, attributes.get(), u"path", quoteIfLeadingBlank(fileName))))
        return hr;
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

// Renames a book by saving it under a new file name and then deleting the old file, so that a
// failed save still leaves the old file. The order matters: check the new tag, find the old file,
// set tag and title, save, delete.
HRESULT kivVJPlayList::renameBookForPlayList(IPlayListLibrary *varLibrary, IPlayListShelf *varShelf,
                                             IPlayListBook *varBook, BSTR strNewTagName,
                                             _VJPLPlayListAnalyzer *varAnalyzer,
                                             VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varBook || !varShelf)
        return S_OK;
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(varShelf, &books);
    VARIANT_BOOL taken = VARIANT_FALSE;
    // A tag already on the shelf gives S_OK with a false result and changes nothing. The book's
    // own present tag counts too when the book stands on this shelf.
    if (FAILED(hr) || FAILED(hr = tagNameExists(varLibrary, books.get(), strNewTagName, &taken)) ||
        taken == VARIANT_TRUE)
        return hr;

    // Kept for the way back: the tag and the title are changed before the save, and both have to
    // return if it does not succeed.
    std::u16string oldTag;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IPlayListChapter> attributes;
    if (FAILED(hr = tagName(varBook, &oldTag)) ||
        FAILED(hr = attributeChapter(varBook, &library, &attributes)) || !attributes)
        return hr;
    std::optional<std::string> oldFile;
    std::optional<std::u16string> fileName;
    if (FAILED(hr = storedFileName(attributes.get(), &fileName)))
        return hr;
    // The old file must be found now, because saveBook replaces the "path" attribute with the new
    // file name. Without an analyzer there is no folder to look in, and oldFile stays empty.
    if (fileName && varAnalyzer)
        oldFile = bookFileToDelete(
            analyzerText(varAnalyzer, &_VJPLPlayListAnalyzer::get_PlayListFolder), *fileName);
    // Optional, so that a book that had no title can be told from one whose title was empty; the
    // way back writes a title only where there was one.
    std::optional<std::u16string> oldTitle;
    if (FAILED(hr = attributeText(attributes.get(), u"title", &oldTitle)) ||
        FAILED(hr = varBook->put_tagName(strNewTagName)) ||
        FAILED(hr = setAttribute(varBook, attributes.get(), u"title",
                                 kiv::com::bstrView(strNewTagName))))
        return hr;

    // Also the way for a call without an analyzer and for a stored "path" that is no bare file
    // name. No file is written or deleted here; the book is only marked as updated.
    if (!oldFile) {
        // Never saved: written later by a save.
        if (FAILED(hr = varBook->put_updated(VARIANT_TRUE)))
            return hr;
        *lpResult = VARIANT_TRUE;
        return S_OK;
    }
    VARIANT_BOOL saved = VARIANT_FALSE;
    // Unforced, so the save picks a free name and does not overwrite the old file. If only letter
    // case changes, from "jazz" to "Jazz", the old file still holds the name as the folder search
    // compares it, and the new file gets "-1" before its extension.
    hr = saveBook(varBook, varAnalyzer, VARIANT_FALSE, &saved);
    // "path" needs no care here, since saveBook puts it back itself when its write does not
    // succeed. When the save declined without failing, hr is S_OK and the false result tells the
    // caller.
    if (FAILED(hr) || saved != VARIANT_TRUE) {
        varBook->put_tagName(Bstr(oldTag));
        if (oldTitle)
            setAttribute(varBook, attributes.get(), u"title", *oldTitle);
        return hr;
    }
    // The old file goes only now that the new one is written.
    if (FAILED(hr = deleteFile(*oldFile, Source)))
        return hr;
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

// Makes an empty book in memory and puts it on the shelf; no file is written. A null book with
// S_OK means that an argument was missing, the tag was taken, or no book was made. The caller owns
// the reference it receives.
HRESULT kivVJPlayList::addBookForPlayList(IPlayListLibrary *varLibrary, IPlayListShelf *varShelf,
                                          BSTR strTagName, _VJPLCreationParameter *varParameter,
                                          IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varLibrary || !varShelf || !varParameter)
        return S_OK;
    ComPtr<IPlayListBooks> books;
    HRESULT hr = shelfBooks(varShelf, &books);
    VARIANT_BOOL taken = VARIANT_FALSE;
    // The tag is checked before the book is created, so a taken name leaves nothing behind.
    if (FAILED(hr) || FAILED(hr = tagNameExists(varLibrary, books.get(), strTagName, &taken)) ||
        taken == VARIANT_TRUE)
        return hr;
    const std::u16string tag = textOf(strTagName);
    ComPtr<IPlayListBook> book;
    if (FAILED(hr = createEmptyBook(tag, varParameter, varLibrary, &book)) || !book)
        return hr;
    ComPtr<IPlayListChapter> attributes;
    ComPtr<IPlayListBook> added;
    // The attributes and the updated mark are set before the book joins the shelf. If one of these
    // steps fails, the shelf is unchanged and the new book is released on return. The updated mark
    // also tells nomalizePlayList that the book has no file yet.
    if (FAILED(hr = namedChapter(varLibrary, book.get(), u"attribute", &attributes)) ||
        FAILED(hr = setAttribute(
                   book.get(), attributes.get(), u"type",
                   parameterText(varParameter, &_VJPLCreationParameter::get_TypeName))) ||
        FAILED(hr = setAttribute(book.get(), attributes.get(), u"title", tag)) ||
        FAILED(hr = book->put_updated(VARIANT_TRUE)) ||
        FAILED(hr = books->add(book.get(), added.put())))
        return hr;
    *lpResult = book.detach();
    return S_OK;
}

// Removes an album everywhere: its file, its rows in the other shelves, and its books on the
// "path" and "title" shelves. All lookups come first, so an album that cannot be fully identified
// is left as it is, with S_OK and a false result. After that the order is file, rows, books.
HRESULT kivVJPlayList::deleteBookForAlbum(IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                                          _VJPLCreationParameter *varParameter,
                                          VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varLibrary || !varBook || !varParameter)
        return S_OK;
    BookAttributes attributes;
    bool read = false;
    HRESULT hr = getBookAttributes(&attributes, varLibrary, varBook, &read);
    if (FAILED(hr) || !read)
        return hr;
    // The unquoted file name serves three times: as the tag of the album's book on the "path"
    // shelf, as the file to delete, and as the value that marks the album's rows.
    const std::u16string fileName = unquoteText(attributes.path);
    if (!isBareFileName(fileName))
        return S_OK;

    ComPtr<IPlayListStacks> stacks;
    ComPtr<IPlayListNode> node;
    // Each type of book has its own stack, tagged with the type name, so the search stays within
    // the album's type.
    if (FAILED(hr = varLibrary->get_stacks(stacks.put())) ||
        FAILED(hr = namedNode(varLibrary, stacks.get(), attributes.type, &node)))
        return hr;
    const ComPtr<IPlayListStack> stack = node.as<IPlayListStack>();
    ComPtr<IPlayListShelf> pathShelf;
    ComPtr<IPlayListShelf> titleShelf;
    // Both shelves are needed. If one is missing, hr is still a success and the call ends with a
    // false result before anything is removed.
    if (!stack || FAILED(hr = namedShelf(varLibrary, stack.get(), u"path", &pathShelf)) ||
        FAILED(hr = namedShelf(varLibrary, stack.get(), u"title", &titleShelf)) || !pathShelf ||
        !titleShelf)
        return hr;
    ComPtr<IPlayListBooks> albums;
    ComPtr<IPlayListBooks> titles;
    if (FAILED(hr = shelfBooks(pathShelf.get(), &albums)) ||
        FAILED(hr = shelfBooks(titleShelf.get(), &titles)) ||
        FAILED(hr = namedNode(varLibrary, albums.get(), fileName, &node)))
        return hr;
    // The album is looked up by file name and not taken from varBook, which may be a book of
    // another shelf.
    const ComPtr<IPlayListBook> album = node.as<IPlayListBook>();
    if (!album)
        return S_OK;
    // Two albums may share a title: the title book is the one that holds this
    // album's own rows.
    ComPtr<IUnknown> albumRows;
    if (FAILED(hr = firstChapter(varLibrary, album.get(), &albumRows)))
        return hr;
    ComPtr<IPlayListBook> titleBook;
    LONG titleCount = 0;
    if (FAILED(hr = titles->get_count(&titleCount)))
        return hr;
    // Stops at the first match. Without an identity for the album's rows the loop does not run at
    // all, and the check after it ends the call with nothing deleted.
    for (LONG i = 0; i < titleCount && !titleBook && albumRows; ++i) {
        ComPtr<IPlayListBook> candidate;
        std::u16string tag;
        ComPtr<IUnknown> rows;
        if (FAILED(hr = titles->get_item(i, candidate.put())) || !candidate ||
            FAILED(hr = tagName(candidate.get(), &tag)))
            return FAILED(hr) ? hr : E_POINTER;
        // The title is compared first because it is the cheaper test; chapters are fetched only
        // for books that share it.
        if (tag != attributes.title)
            continue;
        if (FAILED(hr = firstChapter(varLibrary, candidate.get(), &rows)))
            return hr;
        // Compares the objects, not their contents. With two albums titled "Best" both books pass
        // the title test, but only the one that shares this album's record set is taken.
        if (rows && kiv::com::sameObject(rows.get(), albumRows.get()))
            titleBook = candidate;
    }
    if (!titleBook)
        return S_OK;

    KeywordPositions positions;
    if (FAILED(hr = getKeywordPositions(
                   parameterKeys(varParameter, &_VJPLCreationParameter::get_Keywords).get(),
                   &positions)))
        return hr;
    // Position 0 stands for a keyword that is not in the list. This is tested before the file is
    // deleted, since without the field the album's rows could not be found afterwards.
    const LONG pathPosition = positions.position(u"path");
    if (pathPosition == 0)
        return failure(E_INVALIDARG, u"キーワードに path がありません。", Source, errorInfoIid);

    // The file goes first: when it cannot be deleted the library stays whole.
    const std::string albumFolder = kiv::shell::combine(
        fsPath(parameterText(varParameter, &_VJPLCreationParameter::get_FileResourcePath)),
        fsPath(parameterText(varParameter, &_VJPLCreationParameter::get_FolderName)));
    // Having no file to delete is no error: the album's entries are still removed from the
    // library.
    if (const std::optional<std::string> file = bookFileToDelete(toUtf16(albumFolder), fileName))
        if (FAILED(hr = deleteFile(*file, Source)))
            return hr;

    ComPtr<IPlayListShelves> shelves;
    LONG shelfCount = 0;
    if (FAILED(hr = stack->get_shelves(shelves.put())) || !shelves ||
        FAILED(hr = shelves->get_count(&shelfCount)))
        return FAILED(hr) ? hr : E_POINTER;
    const auto utility = kiv::com::makeCom<playListUtility>();
    if (!utility)
        return E_OUTOFMEMORY;
    for (LONG s = 0; s < shelfCount; ++s) {
        ComPtr<IPlayListShelf> shelf;
        std::u16string shelfTag;
        if (FAILED(hr = shelves->get_item(s, shelf.put())) || !shelf ||
            FAILED(hr = tagName(shelf.get(), &shelfTag)))
            return FAILED(hr) ? hr : E_POINTER;
        // The rows of "playlist" books stay, so a user's lists keep their entries for the deleted
        // album.
        if (std::find(FixedShelves.begin(), FixedShelves.end(), shelfTag) != FixedShelves.end())
            continue;
        ComPtr<IPlayListBooks> books;
        LONG bookCount = 0;
        if (FAILED(hr = shelfBooks(shelf.get(), &books)) ||
            FAILED(hr = books->get_count(&bookCount)))
            return hr;
        for (LONG b = 0; b < bookCount; ++b) {
            ComPtr<IPlayListBook> book;
            ComPtr<IPlayListChapter> chapter;
            LONG rowCount = 0;
            if (FAILED(hr = books->get_item(b, book.put())) || !book ||
                FAILED(hr = namedChapter(varLibrary, book.get(), u"parameter", &chapter)))
                return FAILED(hr) ? hr : E_POINTER;
            // A book without a "parameter" chapter has no rows to search.
            if (!chapter)
                continue;
            ComPtr<IPlayListRows> rows;
            if (FAILED(hr = chapterRows(chapter.get(), &rows)) ||
                FAILED(hr = rows->get_count(&rowCount)))
                return hr;
            // Runs from the last row down because deleting a row moves the later ones up. With
            // matches at 1 and 2, this order deletes 2 and then 1; counting up, deleting 1 would
            // move the second match to 1, and the step to 2 would miss it. It also keeps the
            // rowCount read beforehand valid.
            for (LONG r = rowCount - 1; r >= 0; --r) {
                ComPtr<IPlayListRow> row;
                ComPtr<IKWBRecord> record;
                std::u16string value;
                if (FAILED(hr = rows->get_item(r, row.put())) ||
                    FAILED(hr = rowRecord(row.get(), &record)) ||
                    FAILED(hr = fieldValue(record.get(), pathPosition, &value)))
                    return hr;
                // An exact comparison, letter case included, with the unquoted name.
                if (value != fileName)
                    continue;
                VARIANT_BOOL deleted = VARIANT_FALSE;
                if (FAILED(hr = utility->deleteRow(book.get(), r, &deleted)))
                    return hr;
            }
        }
    }
    // The album's two books go last, after the rows that refer to its file are gone from the other
    // shelves.
    if (FAILED(hr = removeFromShelf(pathShelf.get(), album.get())) ||
        FAILED(hr = removeFromShelf(titleShelf.get(), titleBook.get())))
        return hr;
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

// Deletes the file of a list and takes the book off its shelf. Without varParameter the folder is
// unknown, so only the shelf entry goes and the file stays.
HRESULT kivVJPlayList::deleteBookForPlayList(IPlayListShelf *varShelf, IPlayListBook *varBook,
                                             _VJPLCreationParameter *varParameter,
                                             VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varShelf || !varBook)
        return S_OK;
    HRESULT hr = S_OK;
    if (varParameter) {
        ComPtr<IPlayListLibrary> library;
        ComPtr<IPlayListChapter> attributes;
        std::optional<std::u16string> fileName;
        // A book without an "attribute" chapter is allowed: fileName stays empty, and the book is
        // just taken off the shelf.
        if (FAILED(hr = attributeChapter(varBook, &library, &attributes)) ||
            (attributes && FAILED(hr = storedFileName(attributes.get(), &fileName))))
            return hr;
        // The file goes before the shelf entry, so that when it cannot be deleted the book stays
        // on the shelf and the call can be repeated.
        if (fileName)
            if (const std::optional<std::string> file = bookFileToDelete(
                    parameterText(varParameter, &_VJPLCreationParameter::get_PlayListPath),
                    *fileName))
                if (FAILED(hr = deleteFile(*file, Source)))
                    return hr;
    }
    if (FAILED(hr = removeFromShelf(varShelf, varBook)))
        return hr;
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

// Tells whether a node of the list has this tag. A missing library or list counts as "not there"
// and not as an error. Renaming and adding ask this before they change anything.
HRESULT kivVJPlayList::tagNameExists(IPlayListLibrary *varLibrary, IPlayListNodeList *varNodeList,
                                     BSTR strTagName, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varLibrary || !varNodeList)
        return S_OK;
    ComPtr<IPlayListNode> node;
    HRESULT hr = namedNode(varLibrary, varNodeList, kiv::com::bstrView(strTagName), &node);
    if (FAILED(hr))
        return hr;
    *lpResult = kiv::com::toVariantBool(node != nullptr);
    return S_OK;
}

// Makes the title of each my-list book its tag, with a suffix where two books of a shelf share a
// title, and fills in a missing "path" from the old tag. Books are handled in shelf order, so the
// first one with a title keeps it plain.
HRESULT kivVJPlayList::nomalizePlayList(IPlayListLibrary *varLibrary,
                                        _VJPLCreationParameters *varParameters,
                                        VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varLibrary || !varParameters)
        return S_OK;
    std::vector<ComPtr<_VJPLCreationParameter>> descriptions;
    HRESULT hr = parameterList(varParameters, &descriptions);
    TagSet types;
    if (FAILED(hr))
        return hr;
    // The type names serve as stack tags below; a type described twice is held once.
    for (const auto &description : descriptions)
        types.insert(parameterText(description.get(), &_VJPLCreationParameter::get_TypeName));

    ComPtr<IPlayListStacks> stacks;
    LONG stackCount = 0;
    if (FAILED(hr = varLibrary->get_stacks(stacks.put())) || !stacks ||
        FAILED(hr = stacks->get_count(&stackCount)))
        return hr;
    *lpResult = VARIANT_TRUE;
    for (LONG s = 0; s < stackCount; ++s) {
        ComPtr<IPlayListStack> stack;
        std::u16string type;
        if (FAILED(hr = stacks->get_item(s, stack.put())) || !stack ||
            FAILED(hr = tagName(stack.get(), &type)))
            return hr;
        ComPtr<IPlayListShelf> shelf;
        if (!types.count(type) ||
            FAILED(hr = namedShelf(varLibrary, stack.get(), u"playlist", &shelf)) || !shelf)
            return hr;
        ComPtr<IPlayListBooks> books;
        LONG bookCount = 0;
        if (FAILED(hr = shelfBooks(shelf.get(), &books)) ||
            FAILED(hr = books->get_count(&bookCount)))
            return hr;
        // Made anew for each shelf: the same title on the shelves of two types is no clash.
        TagSet taken;
        for (LONG b = 0; b < bookCount; ++b) {
            ComPtr<IPlayListBook> book;
            ComPtr<IPlayListChapter> attributes;
            std::optional<std::u16string> title;
            if (FAILED(hr = books->get_item(b, book.put())) || !book)
                return FAILED(hr) ? hr : E_POINTER;
            // A book may have no chapters; it is then passed over like one without a title.
            ComPtr<IPlayListChapters> chapters;
            if (FAILED(hr = book->get_chapters(chapters.put())))
                return hr;
            if (chapters &&
                FAILED(hr = namedChapter(varLibrary, book.get(), u"attribute", &attributes)))
                return hr;
            if (attributes && FAILED(hr = attributeText(attributes.get(), u"title", &title)))
                return hr;
            // A book without a title keeps its tag; the rest of the shelf goes on.
            if (!title)
                continue;
            // The load records the real file name in "path"; a book read
            // some other way gets its tag, the file name it was loaded under.
            // A new book that was never saved has no file to name.
            std::optional<std::u16string> path;
            std::u16string tag;
            VARIANT_BOOL updated = VARIANT_FALSE;
            if (FAILED(hr = attributeText(attributes.get(), u"path", &path)) ||
                FAILED(hr = tagName(book.get(), &tag)) || FAILED(hr = book->get_updated(&updated)))
                return hr;
            // This has to come before put_tagName below, which replaces the tag that still holds
            // the file name. The value is quoted in the same way as in saveBook, so that
            // storedFileName can read it back.
            if (!path && updated != VARIANT_TRUE &&
                FAILED(hr = setAttribute(book.get(), attributes.get(), u"path",
                                         quoteIfLeadingBlank(tag))))
                return hr;
            // Tries the title with the suffix for each number until the shelf has no such tag. If
            // two books are titled "Mix", the second finds it taken and moves on to the next
            // suffix.
            const std::u16string unique =
                firstFreeName([&](int n) { return *title + bracketSuffix(n); },
                              [&](const std::u16string &t) { return taken.count(t) != 0; });
            if (FAILED(hr = book->put_tagName(Bstr(unique))))
                return hr;
            // Only a book that had to take a suffix is marked, because its tag now differs from
            // its stored title; saveBook writes the tag as the new title.
            if (unique != *title && FAILED(hr = book->put_updated(VARIANT_TRUE)))
                return hr;
            // The final tag is recorded, suffix included, so a later book whose own title reads
            // like a suffixed one is also kept apart.
            taken.insert(unique);
        }
    }
    return S_OK;
}

} // namespace kiv::vj
