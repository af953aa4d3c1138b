/*
 * Edits play lists held as COM objects: it finds stacks, shelves, books, chapters and fields,
 * moves, copies and deletes rows and books, and also builds progress displays and deletes
 * temporary folders. Arguments come in as IUnknown and pass through ask; a missing interface or a
 * refused index usually answers false or null, while failed COM calls go through check. Row work
 * shares one helper object held in m_utility and made on first use. Where a file resource object
 * is given, its reference counts are kept in step with the edit: a copied row is counted after it
 * is in place, while a deleted row or book is released before it goes. The shell supplies the play
 * list manager and the log, so it has to outlive the tool.
 */
#include "PlayListToolImpl.h"

#include "playlistops/PlayListProgressDlg.h"
#include "playlistops/PlayListShellInterface.h"

#include "ComQuery.h"
#include "ToolSupport.h"
#include "kivcom/com.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::ask;
using kiv::playlistops::namedItem;
using kiv::playlistops::OperationLog;
using kiv::playlistops::rowCountOf;
using kiv::playlistops::tagNameOf;

namespace fs = std::filesystem;

// The array slots are filled in the order of the names in getParameters, which finds a type's
// columns by position alone. Reordering one without the other would hand a type the columns of
// another.
CPlayListToolImpl::CPlayListToolImpl(CPlayListShellInterface &shell)
    : CPlayListTool(NoImplementation{}), m_shell(shell) {
    m_parameters[0] = {
        {{"title", "title", 150}, {"author", "author", 100}, {"filename", "filename", 100}}};
    m_parameters[1] = {{{"title", "title", 200},
                        {"author", "author", 100},
                        {"movieWidth", "width", 60},
                        {"movieHeight", "height", 60},
                        {"resizeWidth", "resizeW", 60},
                        {"resizeHeight", "resizeY", 60}}};
    m_parameters[2] = {{{"title", "title", 200}, {"author", "author", 100}}};
    m_parameters[3] = {{{"title", "title", 150}, {"path", "path", 100}, {"author", "author", 100}}};
}

CPlayListToolImpl::~CPlayListToolImpl() = default;

// Gives null when the helper cannot be made, and the callers turn that into a false or null
// answer. rowHelper shares the same pointer but throws instead, so choose between the two by how a
// missing helper should show.
_playListUtility *CPlayListToolImpl::utility() {
    // The result code is dropped on purpose of the null answer; as long as m_utility stays empty,
    // the next call tries the creation again.
    if (!m_utility)
        kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &m_utility);
    return m_utility.get();
}

// The row helper keeps no state of its own, so one serves every edit of the
// tool; a tool lives for one command.
_playListUtility *CPlayListToolImpl::rowHelper() {
    if (!m_utility) {
        const HRESULT hr = kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &m_utility);
        // E_NOINTERFACE is let through here so that it ends in the E_POINTER below, the same error
        // as a creation that succeeds but leaves the pointer empty.
        if (hr != E_NOINTERFACE)
            check(hr);
        if (!m_utility)
            throw ComError(E_POINTER);
    }
    return m_utility.get();
}

// ---- lookups ----

ComPtr<IPlayListShelf> CPlayListToolImpl::getShelf(IUnknown *library, std::string_view stack,
                                                   std::string_view shelf) {
    // Goes down from the library to the named stack and from there to the named shelf. An object
    // that is no library gives null, but a stack that cannot be had throws E_POINTER, so getBook
    // and getBookAt can throw for a wrong stack name and return null for a wrong shelf name.
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary)
        return nullptr;
    ComPtr<IPlayListStacks> stacks;
    check(playListLibrary->get_stacks(stacks.put()));
    auto stackNode =
        ask<IPlayListStack>(namedItem(playListLibrary.get(), stacks.get(), stack).get());
    if (!stackNode)
        throw ComError(E_POINTER);
    ComPtr<IPlayListShelves> shelves;
    check(stackNode->get_shelves(shelves.put()));
    return ask<IPlayListShelf>(namedItem(playListLibrary.get(), shelves.get(), shelf).get());
}

// An empty book name answers null before the stack is looked up, so it does not raise the error
// getShelf has for an unknown stack.
ComPtr<IPlayListBook> CPlayListToolImpl::getBook(IUnknown *library, std::string_view stack,
                                                 std::string_view shelf,
                                                 std::string_view bookName) {
    if (bookName.empty())
        return nullptr;
    ComPtr<IPlayListShelf> found = getShelf(library, stack, shelf);
    if (!found)
        return nullptr;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    ComPtr<IPlayListBooks> books;
    check(found->get_books(books.put()));
    return ask<IPlayListBook>(namedItem(playListLibrary.get(), books.get(), bookName).get());
}

ComPtr<IPlayListBook> CPlayListToolImpl::getBookAt(IUnknown *library, std::string_view stack,
                                                   std::string_view shelf, LONG index) {
    ComPtr<IPlayListShelf> found = getShelf(library, stack, shelf);
    if (!found)
        return nullptr;
    ComPtr<IPlayListBooks> books;
    check(found->get_books(books.put()));
    // Without a book collection the count stays 0, so the range check refuses every index and the
    // null collection is never used below.
    LONG count = 0;
    if (books)
        check(books->get_count(&count));
    if (index < 0 || index >= count)
        return nullptr;
    ComPtr<IPlayListBook> book;
    check(books->get_item(index, book.put()));
    return book;
}

ComPtr<IKWBField> CPlayListToolImpl::getAttributeField(IUnknown *chapter, std::string_view key) {
    auto attributes = ask<IPlayListChapter>(chapter);
    // The call to utility() also fills m_utility, which is used directly further down; dropping it
    // from the condition would leave that pointer null on the first call.
    if (!attributes || !utility())
        return nullptr;
    ComPtr<IKWBField> field;
    check(m_utility->getAttributeField(attributes.get(), Bstr::fromUtf8(key), field.put()));
    return field;
}

// Needs the book as well as its chapter, since the helper takes both to make a field. As in
// getAttributeField, a missing argument or helper gives null and a failed call goes through check.
ComPtr<IKWBField> CPlayListToolImpl::createAttributeField(IUnknown *book, IUnknown *chapter,
                                                          std::string_view key) {
    auto target = ask<IPlayListBook>(book);
    auto attributes = ask<IPlayListChapter>(chapter);
    if (!target || !attributes || !utility())
        return nullptr;
    ComPtr<IKWBField> field;
    check(m_utility->createAttributeField(target.get(), attributes.get(), Bstr::fromUtf8(key),
                                          field.put()));
    return field;
}

ComPtr<IPlayListChapter> CPlayListToolImpl::getChapter(IUnknown *library, IUnknown *book,
                                                       int kind) {
    // A kind other than the two known ones leaves the name null, and the test below then answers
    // null before the chapters are read.
    const char *name = kind == ParameterChapter   ? "parameter"
                       : kind == AttributeChapter ? "attribute"
                                                  : nullptr;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListBook = ask<IPlayListBook>(book);
    if (!name || !playListLibrary || !playListBook)
        return nullptr;
    ComPtr<IPlayListChapters> chapters;
    check(playListBook->get_chapters(chapters.put()));
    return ask<IPlayListChapter>(namedItem(playListLibrary.get(), chapters.get(), name).get());
}

// insertBefore and removeRows call this once, after their last row, rather than for each row.
bool CPlayListToolImpl::setBookUpdated(IUnknown *book) {
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook)
        return false;
    check(playListBook->put_updated(VARIANT_TRUE));
    return true;
}

// The match is exact and case-sensitive, and an unknown name gives null. "RepeatEffect" is at
// position 2 and so yields the title and author columns. The pointer leads into the tool's own
// array and is valid only while the tool lives.
const CPlayListParameters *CPlayListToolImpl::getParameters(std::string_view typeName) {
    static constexpr std::array<std::string_view, 4> names = {"PlayList", "LinkMovie",
                                                              "RepeatEffect", "OnAirContents"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == typeName)
            return &m_parameters[i];
    return nullptr;
}

// ---- row moves ----

bool CPlayListToolImpl::askRow(IUnknown *book, LONG index,
                               HRESULT (_playListUtility::*call)(IPlayListBook *, LONG,
                                                                 VARIANT_BOOL *)) {
    // The four row methods below differ only in the helper method they pass as `call`. The index
    // is handed on unchecked, and an object that is no book answers false without the helper being
    // made.
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook)
        return false;
    VARIANT_BOOL answer = VARIANT_FALSE;
    check((rowHelper()->*call)(playListBook.get(), index, &answer));
    // VARIANT_TRUE is -1, not 1, so the answer is compared with the constant instead of being
    // converted to bool.
    return answer == VARIANT_TRUE;
}

bool CPlayListToolImpl::upRow(IUnknown *book, LONG index) {
    return askRow(book, index, &_playListUtility::upRow);
}

bool CPlayListToolImpl::isUpRow(IUnknown *book, LONG index) {
    return askRow(book, index, &_playListUtility::isUpRow);
}

bool CPlayListToolImpl::downRow(IUnknown *book, LONG index) {
    return askRow(book, index, &_playListUtility::downRow);
}

bool CPlayListToolImpl::isDownRow(IUnknown *book, LONG index) {
    return askRow(book, index, &_playListUtility::isDownRow);
}

// ---- book edits ----

bool CPlayListToolImpl::moveBookInShelf(IUnknown *shelf, LONG from, LONG to, LONG &newIndex) {
    // The book would stay where it is.
    if (to == from + 1)
        return false;
    auto playListShelf = ask<IPlayListShelf>(shelf);
    if (!playListShelf)
        return false;
    ComPtr<IPlayListBooks> books;
    check(playListShelf->get_books(books.put()));
    if (!books)
        return false;
    // The refusals come before the first change to the shelf, and newIndex is written only on the
    // two paths that return true.
    LONG count = 0;
    check(books->get_count(&count));
    if (from < 0 || from >= count)
        return false;
    // Inserting a book before itself, or before no book, would take it out
    // of the shelf while the node list still answered success.
    if (to == from || to < -1)
        return false;
    ComPtr<IPlayListBook> book;
    check(books->get_item(from, book.put()));
    // `to` names the book to insert before, counted while the moved book is still in its place.
    // -1, or an index at or past the count, means the end of the shelf and takes the path below.
    if (to != -1 && to < count) {
        ComPtr<IPlayListBook> reference;
        // The reference book is fetched before the removal, because taking the book out shifts the
        // indexes behind it.
        check(books->get_item(to, reference.put()));
        ComPtr<IPlayListBook> removed, inserted;
        check(books->remove(book.get(), removed.put()));
        check(books->insertBefore(book.get(), reference.get(), inserted.put()));
        // Moving from 1 to before 4 gives 3, since the removal pulls the reference book from 4
        // down to 3. Moving from 4 to before 1 gives 1, as nothing ahead of the reference has
        // gone.
        newIndex = to < from ? to : to - 1;
        return true;
    }
    ComPtr<IPlayListBook> removed, added;
    check(books->remove(book.get(), removed.put()));
    check(books->add(book.get(), added.put()));
    // The count is read again after the append, and the book is the last one: in a shelf of five
    // its new index is 4. The last book sent to -1 is taken out and added again, and counts as
    // moved.
    LONG after = 0;
    check(books->get_count(&after));
    newIndex = after - 1;
    return true;
}

// Everything the rename needs is gathered first: the four interfaces, the manager, a factory and
// an analyzer built from the creation parameter. A missing piece therefore answers false before
// the manager has been asked to rename.
bool CPlayListToolImpl::renameMyList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                                     std::string_view newTagName, IUnknown *parameter) {
    if (newTagName.empty())
        return false;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListShelf = ask<IPlayListShelf>(shelf);
    auto playListBook = ask<IPlayListBook>(book);
    auto creation = ask<_VJPLCreationParameter>(parameter);
    if (!playListLibrary || !playListShelf || !playListBook || !creation)
        return false;
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager)
        return false;
    ComPtr<_kivVJFactory> factory;
    // E_NOINTERFACE is treated as having no factory and answers false; other failures go through
    // check.
    const HRESULT hr = kiv::com::createInstance(kivVJ::ProgIdkivVJFactory, &factory);
    if (hr != E_NOINTERFACE)
        check(hr);
    if (!factory)
        return false;
    ComPtr<_VJPLPlayListAnalyzer> analyzer;
    check(factory->createPlayListAnalyzer(Bstr::fromUtf8(m_shell.getBaseFolder(2)), creation.get(),
                                          VARIANT_TRUE, analyzer.put()));
    if (!analyzer)
        return false;
    VARIANT_BOOL renamed = VARIANT_FALSE;
    check(manager->renameBookForPlayList(playListLibrary.get(), playListShelf.get(),
                                         playListBook.get(), Bstr::fromUtf8(newTagName),
                                         analyzer.get(), &renamed));
    // The call can succeed and still refuse the name, so the returned flag decides, not the result
    // code.
    return renamed == VARIANT_TRUE;
}

// Null means that an argument, the tag name or the manager was missing. When the manager itself
// fails, the error goes through check instead.
ComPtr<IPlayListBook> CPlayListToolImpl::addBookForPlayList(IUnknown *library, IUnknown *shelf,
                                                            std::string_view tagName,
                                                            IUnknown *parameter) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListShelf = ask<IPlayListShelf>(shelf);
    if (!playListLibrary || !playListShelf || tagName.empty())
        return nullptr;
    auto creation = ask<_VJPLCreationParameter>(parameter);
    if (!creation)
        return nullptr;
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager)
        return nullptr;
    ComPtr<IPlayListBook> book;
    check(manager->addBookForPlayList(playListLibrary.get(), playListShelf.get(),
                                      Bstr::fromUtf8(tagName), creation.get(), book.put()));
    return book;
}

namespace {

// A book that stays after all keeps its resource files counted: a file whose
// count fell to 0 would be swept to the trash at exit while the book uses it.
void countAgain(_kivVJFileResource *resource, IPlayListLibrary *library, IPlayListBook *book) {
    // Counting is optional: without a file resource object, neither this nor removeCounted touches
    // the counts.
    if (!resource)
        return;
    VARIANT_BOOL counted = VARIANT_FALSE;
    check(resource->refBook(VARIANT_TRUE, library, book, &counted));
}

// Lowers the counts of the book's files, runs `remove` (the deletion of the
// book and its file) and counts them again when the book stays, refused or
// thrown: true when it went.
bool removeCounted(_kivVJFileResource *resource, IPlayListLibrary *library, IPlayListBook *book,
                   const std::function<HRESULT(VARIANT_BOOL *)> &remove) {
    if (resource) {
        VARIANT_BOOL released = VARIANT_FALSE;
        // This stands outside the try block, so a failed release is passed on without counting
        // again and the deletion is not attempted.
        check(resource->refBook(VARIANT_FALSE, library, book, &released));
    }
    VARIANT_BOOL deleted = VARIANT_FALSE;
    try {
        check(remove(&deleted));
    } catch (...) {
        // If counting again throws as well, that new exception replaces the one from the deletion.
        countAgain(resource, library, book);
        throw;
    }
    // Covers a deletion that was refused without an error; the catch block has already dealt with
    // one that threw.
    if (deleted != VARIANT_TRUE)
        countAgain(resource, library, book);
    return deleted == VARIANT_TRUE;
}

} // namespace

// Every lookup that can refuse comes before removeCounted, so an early false leaves the reference
// counts and the book as they were. Each refusal writes its own log line, and the elapsed time is
// logged only when the deletion call came back without throwing.
bool CPlayListToolImpl::removeBookForAlbum(IUnknown *library, IUnknown *book,
                                           IUnknown *fileResource, IUnknown *parameter) {
    OperationLog log(m_shell, "removeBookForAlbum");
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary) {
        log.line("ライブラリのインスタンス取得に失敗しました。");
        return false;
    }
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook) {
        log.line("削除先ブックのインスタンス取得に失敗しました。");
        return false;
    }
    log.line("削除Book名=" + tagNameOf(playListBook.get()));
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager) {
        log.line("プレイリストツールのインスタンス取得に失敗しました");
        return false;
    }
    // A null file resource is not refused, unlike a null creation parameter; the deletion then
    // runs without counting.
    auto resource = ask<_kivVJFileResource>(fileResource);
    auto creation = ask<_VJPLCreationParameter>(parameter);
    if (!creation) {
        log.line("生成パラメータの取得に失敗しました");
        return false;
    }
    // The lambda holds references to local variables, which works because removeCounted runs it
    // before returning and does not keep it.
    const bool deleted = removeCounted(
        resource.get(), playListLibrary.get(), playListBook.get(), [&](VARIANT_BOOL *done) {
            return manager->deleteBookForAlbum(playListLibrary.get(), playListBook.get(),
                                               creation.get(), done);
        });
    log.elapsed();
    return deleted;
}

// Follows the same steps as removeBookForAlbum but needs the shelf too. The manager's call here
// takes the shelf where the album call takes the library, while the library still serves the
// reference counts.
bool CPlayListToolImpl::removeBookForPlayList(IUnknown *library, IUnknown *shelf, IUnknown *book,
                                              IUnknown *fileResource, IUnknown *parameter) {
    OperationLog log(m_shell, "removeBookForPlayList");
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary) {
        log.line("ライブラリのインスタンス取得に失敗しました");
        return false;
    }
    auto playListShelf = ask<IPlayListShelf>(shelf);
    if (!playListShelf) {
        log.line("シェルフのインスタンス取得に失敗しました");
        return false;
    }
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook) {
        log.line("削除ブックのインスタンス取得に失敗しました");
        return false;
    }
    log.line("削除Book名=" + tagNameOf(playListBook.get()));
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager) {
        log.line("プレイリストツールのインスタンス取得に失敗しました");
        return false;
    }
    auto resource = ask<_kivVJFileResource>(fileResource);
    auto creation = ask<_VJPLCreationParameter>(parameter);
    if (!creation) {
        log.line("クリエーションパラメータのインスタンス取得に失敗しました");
        return false;
    }
    const bool deleted = removeCounted(
        resource.get(), playListLibrary.get(), playListBook.get(), [&](VARIANT_BOOL *done) {
            return manager->deleteBookForPlayList(playListShelf.get(), playListBook.get(),
                                                  creation.get(), done);
        });
    log.elapsed();
    return deleted;
}

// ---- row copies and deletions ----

bool CPlayListToolImpl::calculateInsertPos(IUnknown *destination, LONG insertIndex,
                                           IUnknown *source, const std::vector<int> &rows,
                                           LONG &first, LONG &end) {
    auto destinationBook = ask<IPlayListBook>(destination);
    auto sourceBook = ask<IPlayListBook>(source);
    if (!destinationBook || !sourceBook)
        return false;
    _playListUtility *helper = rowHelper();
    // Both results are set to -1 first, so a row count that throws leaves no stale range with the
    // caller.
    first = end = -1;
    const LONG count = rowCountOf(helper, destinationBook.get());
    // An index outside the destination means its end: with 10 rows, both -1 and 12 become 10,
    // while 4 stays 4.
    first = insertIndex > count || insertIndex < 0 ? count : insertIndex;
    // Until the source rows have been checked the range is empty, so a false answer for a bad row
    // still leaves first at the insert position and end equal to it.
    end = first;
    const LONG sourceCount = rowCountOf(helper, sourceBook.get());
    for (int row : rows)
        if (row < 0 || row >= sourceCount)
            return false;
    // The end is exclusive: three rows inserted at 4 give first 4 and end 7.
    end = first + LONG(rows.size());
    return true;
}

bool CPlayListToolImpl::insertBefore(IUnknown *library, IUnknown *destination, LONG reference,
                                     IUnknown *source, const std::vector<int> &rows,
                                     IUnknown *fileResource) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto destinationBook = ask<IPlayListBook>(destination);
    auto sourceBook = ask<IPlayListBook>(source);
    if (!playListLibrary || !destinationBook || !sourceBook)
        return false;
    _playListUtility *helper = rowHelper();
    // May be null, in which case the rows are copied without counting their files.
    auto resource = ask<_kivVJFileResource>(fileResource);

    // Every row is checked before the first is copied, so that a bad index
    // leaves the destination as it was.
    const LONG sourceCount = rowCountOf(helper, sourceBook.get());
    for (int row : rows)
        if (row < 0 || row >= sourceCount)
            return false;
    // A reference outside -2..rows appends, and the row counted must then be
    // the one appended, not a row past the end.
    LONG next = reference;
    if (next < -2 || next > rowCountOf(helper, destinationBook.get()))
        next = -1;

    for (int row : rows) {
        VARIANT_BOOL inserted = VARIANT_FALSE;
        check(
            helper->insertBeforeRow(destinationBook.get(), row, sourceBook.get(), next, &inserted));
        LONG counted = 0;
        // An append has no index of its own, so the new count tells where the row went: 11 rows
        // afterwards means row 10. Both -1 and -2 take this path, and from then on `next` is -1.
        if (next == -1 || next == -2) {
            counted = rowCountOf(helper, destinationBook.get());
            next = -1;
        } else {
            // Stepping the position keeps the copies in the order of `rows`. With reference 3 and
            // two rows, the first lands at 3 and moves `next` to 4, and the second lands at 4;
            // `counted` is one past each, hence the 1 taken off below.
            next = next + 1;
            counted = next;
        }
        if (resource) {
            VARIANT_BOOL referenced = VARIANT_FALSE;
            check(resource->refRow(VARIANT_TRUE, playListLibrary.get(), destinationBook.get(),
                                   counted - 1, &referenced));
        }
    }
    // Reached for an empty row list as well, which marks the book and answers true; removeRows
    // refuses an empty list.
    setBookUpdated(destinationBook.get());
    return true;
}

bool CPlayListToolImpl::removeRows(IUnknown *library, IUnknown *book, std::vector<int> &rows,
                                   IUnknown *fileResource) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListLibrary || !playListBook || rows.empty())
        return false;
    _playListUtility *helper = rowHelper();
    // The indexes are checked against the count before the sort, so a refused call leaves the
    // caller's vector as it was. After a success the vector is sorted downwards and holds no
    // duplicates.
    const LONG count = rowCountOf(helper, playListBook.get());
    for (int row : rows)
        if (row < 0 || row >= count)
            return false;
    // Deleting from the highest index down keeps the lower ones valid; an
    // index named twice would delete a row too many and release one twice.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // The files of all the rows are released before the first row is deleted, because refRow finds
    // a row by its index and needs it still there.
    if (auto resource = ask<_kivVJFileResource>(fileResource)) {
        for (int row : rows) {
            VARIANT_BOOL released = VARIANT_FALSE;
            check(resource->refRow(VARIANT_FALSE, playListLibrary.get(), playListBook.get(), row,
                                   &released));
        }
    }
    // A request for 2, 5, 2 has become 5, 2 by now: row 5 goes first, and row 2 has not shifted
    // when its turn comes.
    for (int row : rows) {
        VARIANT_BOOL deleted = VARIANT_FALSE;
        check(helper->deleteRow(playListBook.get(), row, &deleted));
    }
    setBookUpdated(playListBook.get());
    return true;
}

// ---- restore ----

bool CPlayListToolImpl::getRowCount(IUnknown *book, LONG &count) {
    // Uses utility(), so a missing helper answers false here and leaves `count` untouched, where
    // the row edits would throw.
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook || !utility())
        return false;
    check(m_utility->getRowCount(playListBook.get(), &count));
    return true;
}

// ---- progress and temporary folders ----

std::string CPlayListToolImpl::copyFailure() const {
    return m_copyFailure;
}

// The owner is held in a QPointer, which turns null when the widget is destroyed, so
// createProgressUI does not use a window that has gone.
bool CPlayListToolImpl::setParentWnd(QWidget *owner) {
    m_owner = owner;
    return true;
}

void CPlayListToolImpl::setProgressFactory(ProgressFactory factory) {
    m_progressFactory = std::move(factory);
}

void CPlayListToolImpl::setWorkRunner(WorkRunner runner) {
    m_workRunner = std::move(runner);
}

// Tries three sinks in turn: the factory's, a dialog, then one of type CNullProgressDlg. The
// result is never null, so callers need no test before using it.
std::unique_ptr<CProgressUI> CPlayListToolImpl::createProgressUI(int steps, bool cancelEnabled) {
    std::unique_ptr<CProgressUI> sink;
    // A factory may return null to decline, and the choice then falls to the two sinks below.
    if (m_progressFactory)
        sink = m_progressFactory(steps, cancelEnabled);
    // A dialog needs an owner window and more than four steps: 4 steps get none, 5 do.
    if (!sink && steps > 4 && m_owner) {
        auto dialog = std::make_unique<CPlayListProgressDlg>();
        dialog->setCancelEnabled(cancelEnabled);
        dialog->create(m_owner);
        sink = std::move(dialog);
    }
    if (!sink)
        sink = std::make_unique<CNullProgressDlg>();
    // Done for whichever sink was chosen, so the shell is passed to it even when no dialog is
    // shown.
    sink->holdOperation(m_shell);
    return sink;
}

// Deletes a folder tree in three stages: it proves the folder is one of the tool's own, lists the
// whole tree, then removes files before folders. Errors on single entries are passed over, and the
// answer depends on whether the folder is still there at the end.
bool CPlayListToolImpl::removeFolder(std::string_view path) {
    OperationLog log(m_shell, "removeFolder");
    if (path.empty()) {
        log.line("フォルダ名が空白です");
        return false;
    }
    const fs::path folder(path);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // found here and is refused by the canonical path check.
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        log.line("削除対象フォルダ" + std::string(path) + " が見つかりません");
        return false;
    }
    // Only a tree the tool made may go: a "Qel" folder directly in the
    // temporary folder, both compared by their real paths so that neither a
    // link nor ".." leads elsewhere.
    std::error_code realError, tempError;
    const fs::path real = fs::canonical(folder, realError);
    const fs::path temporary = fs::canonical(getTemporaryFolder(), tempError);
    // With /tmp as the temporary folder, /tmp/Qel1 passes, while /tmp/a/Qel1 fails on its parent
    // and /tmp/other on its name. From here on the work is done on the real path, not on the one
    // given.
    if (realError || tempError || !fs::is_directory(fs::symlink_status(real, ec)) ||
        real.parent_path() != temporary || !real.filename().string().starts_with("Qel")) {
        log.line("削除対象フォルダ" + std::string(path) + " はテンポラリではありません。", 4);
        return false;
    }

    // Breadth first; links are collected as files and never entered.
    std::vector<fs::path> folders{real};
    std::vector<fs::path> files;
    // The loop goes by index because folders found on the way are appended to the same vector,
    // which may move its storage and would invalidate iterators.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // The error code keeps the iterator from throwing. A folder that cannot be read ends only
        // its own listing, and the loop goes on with the next one.
        for (fs::directory_iterator it(folders[i], ec), last; !ec && it != last; it.increment(ec)) {
            const fs::file_status status = it->symlink_status(ec);
            if (fs::is_directory(status))
                folders.push_back(it->path());
            else
                files.push_back(it->path());
        }
        ec.clear();
    }
    // Files go before folders because fs::remove deletes a folder only when it is empty.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        fs::remove(*it, ec);
    // Parents were listed before their children, so going backwards empties each folder before its
    // own turn: Qel1, a, b, a/c is removed as a/c, b, a, Qel1.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        fs::remove(*it, ec);

    // Catches the errors ignored above, since one entry that could not be deleted keeps its parent
    // folders in place up to the root.
    if (fs::exists(fs::symlink_status(real, ec))) {
        log.line("削除対象フォルダ" + std::string(path) + " を削除できませんでした", 3);
        return false;
    }
    log.elapsed();
    return true;
}

// TMPDIR counts only when it is set, not empty and names a directory; otherwise the platform's
// P_tmpdir is used. The variable is read anew on each call, and removeFolder accepts only folders
// directly below the result, so one made under a different TMPDIR is refused.
std::string CPlayListTool::getTemporaryFolder() {
    std::error_code ec;
    if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp && fs::is_directory(tmp, ec))
        return tmp;
    return P_tmpdir;
}
