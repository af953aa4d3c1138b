// The My List dialog's edit commands: moving my-list rows and my lists,
// deleting albums, my lists and rows, adding rows from files or from other
// lists, making and renaming my lists and renaming rows. Every edit goes
// through a playlist tool made for it, marks the book and the dialog, and
// refills and selects afterwards.
#include "mylist/MyListDlg.h"

#include "mylist/MyListKeys.h"

#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListImporter.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QItemSelectionModel>
#include <QMetaObject>

#include <algorithm>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::booksOf;
using kiv::playlistops::tagNameOf;
using namespace playlistui;

namespace {

// Shelf name under which the my lists are looked up within a type; albums sit on the shelf named
// by the active sort instead, and "newrow" holds the row templates.
constexpr const char *MyListShelf = "playlist";

// Puts the name in front of a fixed question asking whether it may be deleted, so albums, my lists
// and rows are all confirmed with the same wording.
std::string confirmText(const std::string &name) {
    return name + " を削除します。\nよろしいですか？";
}

// The selected items of a list in ascending order.
std::vector<int> selectedAscending(const CPlayListCtrl *list) {
    std::vector<int> items;
    // The search starts after the given item, so -1 begins at the top and a negative result ends
    // the loop. The ascending order lets removeRows treat the rest of the vector as the rows
    // further down.
    for (int i = list->getNextSelectedItem(-1); i >= 0; i = list->getNextSelectedItem(i))
        items.push_back(i);
    return items;
}

// The selected items in the order they were selected.
std::vector<int> selectedInOrder(const CPlayListCtrl *list) {
    std::vector<int> items;
    // The enumerator may be null, in which case the result is simply empty. Rows picked as 5, 2, 7
    // come back as 5, 2, 7, and insertBeforePlayList passes them on in that order.
    if (std::unique_ptr<CItemEnumerater> selected = list->getSelectedItems()) {
        for (; !selected->isEnd(); selected->next())
            items.push_back(selected->getItem());
    }
    return items;
}

// Counts a missing shelf as empty, so a caller can test an index or an empty shelf without a null
// check of its own.
LONG booksIn(IPlayListShelf *shelf) {
    return shelf ? LONG(booksOf(shelf).size()) : 0;
}

} // namespace

void CMyListDlg::claimEditCommands() {
    using namespace mylist;
    m_commands.claim(MoveUp, [this](int) { OnMoveUp(); });
    m_commands.claim(MoveDown, [this](int) { OnMoveDown(); });
    // The three delete commands share one handler but keep their id, because OnDelete treats
    // DeleteRows differently from the other two.
    for (int id : {DeleteButton, DeleteBook, DeleteRows})
        m_commands.claim(id, [this](int command) { OnDelete(command); });
    m_commands.claim(AddRows, [this](int) { OnAddItems(); });
    m_commands.claim(AddToMyList, [this](int) { OnAddToMyList(); });
    m_commands.claim(NewMyList, [this](int) { OnNewMyList(); });
    m_commands.claim(RenameMyList, [this](int) { OnRenameMyList(); });
    m_commands.claim(RenameRow, [this](int) { OnRenameItem(); });
}

// ---- moves ----

void CMyListDlg::OnMoveUp() {
    moveSelected(true);
}

void CMyListDlg::OnMoveDown() {
    moveSelected(false);
}

// Moves one step within whichever my-list side is active: the rows of the selected my list, or the
// my lists themselves. With several rows selected just the first one moves, and it alone is
// selected again afterwards.
void CMyListDlg::moveSelected(bool up) {
    if (m_pActiveMyListSide == m_listMyListRow) {
        const int index = getSelectedData(m_listMyList);
        const int row = getFirstSelected(m_listMyListRow);
        if (index < 0 || row < 0)
            return;
        CPlayListTool tool(m_app);
        ComPtr<IPlayListBook> book =
            tool.getBookAt(m_pLibrary.get(), m_strActiveType, MyListShelf, index);
        // A move the tool turns down ends here, before the book or the dialog is marked as changed
        // and before the row list is refilled.
        if (!book || !(up ? tool.upRow(book.get(), row) : tool.downRow(book.get(), row)))
            return;
        tool.setBookUpdated(book.get());
        setModified();
        loadRowList(m_listMyListRow, m_strActiveType, MyListShelf, index);
        // The refill shows the rows in their new order, so the selection has to follow the moved
        // row: row 3 moved up is selected again at 2, moved down at 4.
        const int moved = up ? row - 1 : row + 1;
        selectItem(m_listMyListRow, moved);
        m_listMyListRow->ensureVisible(moved);
        m_listMyListRow->setFocus();
        updateButtons();
    } else if (m_pActiveMyListSide == m_listMyList) {
        const int position = getFirstSelected(m_listMyList);
        // The first my list has nowhere to go up to (-1 would put it last).
        if (up && position > 0)
            moveMyList(position, position - 1);
        else if (!up && position >= 0)
            moveMyList(position, position + 2);
    }
}

// Moves a my list so that it stands before position `to`, counted as the list is before the move.
// One step down from position 2 is therefore to = 4, before the list now at 4, which lands it at
// 3.
bool CMyListDlg::moveMyList(int from, int to) {
    if (!m_pLibrary)
        return false;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), m_strActiveType, MyListShelf);
    // Putting a my list before itself or before its direct successor leaves the order as it was,
    // so neither counts as a move and the dialog stays unmodified.
    if (!shelf || to == from || to == from + 1)
        return false;
    // The tool reports where the my list ended up, and the refresh and selection below go by that
    // rather than by `to`, which for a downward move lies past the final position.
    LONG newIndex = from;
    if (!tool.moveBook(shelf.get(), from, to, newIndex) || newIndex == -1)
        return false;
    // Just the stretch between the old and the new position has shifted, so those entries are
    // updated in place instead of refilling the whole list. A move from 4 to 2 refreshes 2, 3 and
    // 4.
    std::vector<int> positions;
    for (int i = std::min<int>(from, newIndex); i <= std::max<int>(from, newIndex); ++i)
        positions.push_back(i);
    updateBookListItems(m_listMyList, m_strActiveType, MyListShelf, positions);
    selectItem(m_listMyList, int(newIndex));
    m_listMyList->ensureVisible(int(newIndex));
    m_listMyList->setFocus();
    setModified();
    updateButtons();
    return true;
}

// ---- deletes ----

void CMyListDlg::OnDelete(int id) {
    if (!m_pLibrary)
        return;
    // DeleteRows goes to the rows whatever has the focus. The other two commands delete from the
    // list that was focused last; if that is none of the three handled here, nothing happens.
    if (id == mylist::DeleteRows || m_pLastFocusList == m_listMyListRow)
        removeRows();
    else if (m_pLastFocusList == m_listAlbum)
        removeAlbum();
    else if (m_pLastFocusList == m_listMyList)
        removeMyList();
}

// Deletes the selected album after asking, then refills the album list and shows the rows of the
// album selected next. Returns false when nothing was deleted, including when the user declines.
bool CMyListDlg::removeAlbum() {
    // Albums are deleted just from the "path" and "title" sorts. The sort doubles as the shelf
    // name in the lookup below.
    if (m_strActiveSort != "path" && m_strActiveSort != "title")
        return false;
    const int index = getSelectedData(m_listAlbum);
    if (index < 0)
        return false;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book =
        tool.getBookAt(m_pLibrary.get(), m_strActiveType, m_strActiveSort, index);
    if (!book)
        return false;
    if (!prompts().confirm(this, confirmText(tagNameOf(book.get())))) {
        m_listMyList->setFocus();
        return false;
    }
    ComPtr<_kivVJFileResource> resource = m_app.getFileResource(m_strActiveType);
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_strActiveType);
    if (!parameter)
        return false;
    // The position has to be read before the refill, since it decides what is selected afterwards.
    // It is a place in the list, unlike `index`, which is the item data used to find the book.
    const int position = getFirstSelected(m_listAlbum);
    tool.removeBookForAlbum(m_pLibrary.get(), book.get(), resource.get(), parameter.get());
    loadBookList(m_listAlbum, m_strActiveType, m_strActiveSort);
    m_listMyList->setFocus();
    const int count = m_listAlbum->getItemCount();
    selectItem(m_listAlbum, position < count ? position : count - 1);
    showAlbumRows();
    setModified();
    updateButtons();
    return true;
}

// Asks about the selected rows one by one, collects the accepted ones and removes them in a single
// call at the end. Nothing is removed while questions are still open, so the row numbers stay
// valid throughout the loop.
bool CMyListDlg::removeRows() {
    const int index = getSelectedData(m_listMyList);
    if (index < 0)
        return false;
    ComPtr<_kivVJFileResource> resource = m_app.getFileResource(m_strActiveType);
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book =
        tool.getBookAt(m_pLibrary.get(), m_strActiveType, MyListShelf, index);
    if (!book || m_listMyListRow->getSelectedCount() == 0)
        return false;
    const std::vector<int> rows = selectedAscending(m_listMyListRow);
    // A single row leaves nothing further to ask about, so the prompt starts with "all" set. The
    // prompt may change the flag, and its value carries over to the next question.
    bool all = rows.size() == 1;
    std::vector<int> taken;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string text = m_listMyListRow->getItemText(rows[i], 0).toStdString();
        const mylist::RemoveAnswer answer = prompts().confirmRemove(this, confirmText(text), all);
        // Cancelling ends the questions, but rows already accepted stay in `taken` and are still
        // removed below.
        if (answer == mylist::RemoveCancel)
            break;
        // A plain no skips this row and goes on to the next; a no for all ends the questions and
        // keeps the remaining rows.
        if (answer == mylist::RemoveNo) {
            if (all)
                break;
            continue;
        }
        // A yes for all takes this row and the ones after it without asking again. With rows 1, 4,
        // 6, 9 selected, a no for 1 and a yes for all at 4 gives 4, 6 and 9.
        if (all) {
            taken.insert(taken.end(), rows.begin() + std::ptrdiff_t(i), rows.end());
            break;
        }
        taken.push_back(rows[i]);
    }
    bool removed = false;
    if (!taken.empty()) {
        // Taken before the removal, because the position to select next is worked out from the old
        // row numbers.
        const int highest = *std::max_element(taken.begin(), taken.end());
        const int count = int(taken.size());
        if (tool.removeRows(m_pLibrary.get(), book.get(), taken, resource.get())) {
            removed = true;
            setModified();
            loadRowList(m_listMyListRow, m_strActiveType, MyListShelf, index);
            // This is where the row that followed the highest removed one ends up. Removing 2, 4
            // and 5 gives 5 - 3 + 1 = 3, the new place of old row 6. If no row followed, the last
            // remaining one is selected.
            const int next = highest - count + 1;
            const int items = m_listMyListRow->getItemCount();
            selectItem(m_listMyListRow, next < items ? next : items - 1);
        }
    }
    m_listMyListRow->setFocus();
    updateButtons();
    return removed;
}

// Deletes the selected my list after asking. The shelf, file resource and creation parameter are
// fetched after the confirmation, and if one is missing the my list stays and false is returned.
bool CMyListDlg::removeMyList() {
    const int index = getSelectedData(m_listMyList);
    if (index < 0)
        return false;
    ComPtr<_kivVJFileResource> resource = m_app.getFileResource(m_strActiveType);
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book =
        tool.getBookAt(m_pLibrary.get(), m_strActiveType, MyListShelf, index);
    if (!book)
        return false;
    if (!prompts().confirm(this, confirmText(tagNameOf(book.get())))) {
        m_listMyList->setFocus();
        return false;
    }
    ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), m_strActiveType, MyListShelf);
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_strActiveType);
    if (!shelf || !resource || !parameter)
        return false;
    // Remembered across the refill so the selection stays in place. With four my lists and the
    // last one, position 3, deleted, the count is 3 and the selection falls back to position 2.
    const int position = getFirstSelected(m_listMyList);
    tool.removeBookForPlayList(m_pLibrary.get(), shelf.get(), book.get(), resource.get(),
                               parameter.get());
    loadBookList(m_listMyList, m_strActiveType, MyListShelf);
    m_listMyList->setFocus();
    const int count = m_listMyList->getItemCount();
    selectItem(m_listMyList, position < count ? position : count - 1);
    // Runs after the new selection is made, so that the row list shows the my list now selected
    // instead of the deleted one.
    showMyListRows();
    setModified();
    updateButtons();
    return true;
}

// ---- adding rows ----

void CMyListDlg::OnAddItems() {
    importPlayList(nullptr);
}

// Adds rows to the selected my list, either from a drop or, with a null `drop` as OnAddItems
// passes, without one. The importer builds on the first book of the "newrow" shelf as row
// template. The return value is true on failure too; the reason appears in the log alone.
bool CMyListDlg::importPlayList(const QMimeData *drop) {
    constexpr const char *where = "CMyListDlg::importPlayList(): ";
    // Common exit for success and failure: it logs the reason if there is one, refreshes the
    // buttons and closes the log pair opened by "call".
    const auto finish = [&](const char *why) {
        if (why)
            log(2, std::string(where) + why);
        updateButtons();
        log(2, std::string(where) + "finish");
        return true;
    };
    log(2, std::string(where) + "call");
    const int index = getSelectedData(m_listMyList);
    if (index < 0 || !m_pLibrary)
        return finish("カレントのマイリスト項目が見つからない");
    CPlayListTool tool(m_app);
    ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), m_strActiveType, MyListShelf);
    // Also covers a missing shelf, which booksIn counts as 0, so that even index 0 is refused.
    if (index >= booksIn(shelf.get()))
        return finish("指定したインデックスにブックが無い");
    ComPtr<IPlayListBook> target =
        tool.getBookAt(m_pLibrary.get(), m_strActiveType, MyListShelf, index);
    ComPtr<IPlayListShelf> templates = tool.getShelf(m_pLibrary.get(), m_strActiveType, "newrow");
    if (booksIn(templates.get()) == 0)
        return finish("行テンプレート用Bookの取得に失敗");
    ComPtr<IPlayListBook> rowTemplate =
        tool.getBookAt(m_pLibrary.get(), m_strActiveType, "newrow", 0);
    if (!rowTemplate || !target)
        return finish("行テンプレート用Itemの取得に失敗");
    // Stays null when the application has no maps, and is handed to the importer as it is.
    ComPtr<_VJPLNamedParameterMap> map;
    if (ComPtr<_VJPLNamedParameterMaps> maps = m_app.getNamedParameterMaps())
        check(maps->getNamedItem(Bstr::fromUtf8(m_strActiveType), map.put()));
    if (!m_pImporter || !m_pImporter->importPlayList(m_pLibrary.get(), target.get(),
                                                     rowTemplate.get(), map.get(), drop))
        return finish("インポートに失敗");
    tool.setBookUpdated(target.get());
    setModified();
    // The my list is found again by its name, since the refill rebuilds the entries. The selection
    // must be back before showMyListRows fills the row list.
    loadBookList(m_listMyList, m_strActiveType, MyListShelf);
    selectItemByText(m_listMyList, QString::fromStdString(tagNameOf(target.get())));
    showMyListRows();
    return finish(nullptr);
}

// Copies the selected rows of the active row list into a my list the user chooses or names. The
// active row list decides the source: album rows come from the shelf of the active sort, my-list
// rows from the my-list shelf.
void CMyListDlg::OnAddToMyList() {
    CPlayListCtrl *bookList = nullptr;
    std::string shelf;
    if (m_pActiveRowList == m_listAlbumRow) {
        bookList = m_listAlbum;
        shelf = m_strActiveSort;
    } else if (m_pActiveRowList == m_listMyListRow) {
        bookList = m_listMyList;
        shelf = MyListShelf;
    } else {
        return;
    }
    mylist::MyListChoice choice;
    for (int i = 0; i < m_listMyList->getItemCount(); ++i)
        choice.names.push_back(m_listMyList->getItemText(i, 0).toStdString());
    if (!choice.names.empty())
        choice.chosenName = choice.names.front();
    // Choice 1 stands for a new my list and 0 for an existing one. Without any my list there is
    // nothing to pick, so the prompt starts on "new".
    choice.choice = choice.names.empty() ? 1 : 0;
    choice.newName = makeUniqueTitle({});
    if (!prompts().choosePlayList(this, choice))
        return;
    const bool create = choice.choice == 1;
    insertBeforePlayList(m_strActiveType, create ? choice.newName : choice.chosenName, create, -1,
                         shelf, bookList, m_pActiveRowList);
}

// Resolves the source from the dialog's lists: the selected book of `sourceBooks` on
// `sourceShelf`, and the selected rows of `sourceRows`. The overload taking a book then does the
// insertion.
bool CMyListDlg::insertBeforePlayList(const std::string &type, const std::string &target,
                                      bool create, int position, const std::string &sourceShelf,
                                      CPlayListCtrl *sourceBooks, CPlayListCtrl *sourceRows) {
    constexpr const char *where = "CMyListDlg::insertBeforePlayList(): ";
    log(1, std::string(where) + "call");
    const int index = getSelectedData(sourceBooks);
    if (index < 0 || !m_pLibrary) {
        log(1, std::string(where) + "コピー元Bookのインデックスが不正");
        log(1, std::string(where) + "finish");
        return false;
    }
    // Selection order is kept, not list order, so the rows are handed over in the order the user
    // picked them.
    const std::vector<int> rows = selectedInOrder(sourceRows);
    for (int row : rows)
        log(1, std::string(where) + "追加インデックスnIndex=" + std::to_string(row));
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> source = tool.getBookAt(m_pLibrary.get(), type, sourceShelf, index);
    if (!source) {
        log(1, std::string(where) + "コピー元Bookの取得に失敗s");
        log(1, std::string(where) + "finish");
        return false;
    }
    const bool result = insertBeforePlayList(type, target, create, position, source.get(), rows);
    log(1, std::string(where) + "finish");
    return result;
}

// Inserts the given rows of `source` before `position` in the my list called `target`, and leaves
// the inserted range selected. OnAddToMyList passes -1 when it has no particular position. A
// failed step is logged and returns false.
bool CMyListDlg::insertBeforePlayList(const std::string &type, const std::string &target,
                                      bool create, int position, IPlayListBook *source,
                                      const std::vector<int> &rows) {
    constexpr const char *where = "CMyListDlg::insertBeforePlayList(): ";
    const auto fail = [&](const char *why) {
        log(1, std::string(where) + why);
        log(1, std::string(where) + "finish");
        return false;
    };
    log(1, std::string(where) + "call");
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(type);
    if (!parameter || !m_pLibrary)
        return fail("pApp->getCreationParameter() 呼び出し失敗");
    CPlayListTool tool(m_app);
    // The name is looked up even when a new my list is wanted, so an existing one of that name
    // receives the rows and no second one is made.
    ComPtr<IPlayListBook> book = tool.getBook(m_pLibrary.get(), type, MyListShelf, target);
    if (!book && create) {
        ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), type, MyListShelf);
        book = tool.addBookForPlayList(m_pLibrary.get(), shelf.get(), target, parameter.get());
    }
    if (!book)
        return fail("tool.addBookForPlayList() 呼び出し失敗");
    // The range the new rows will occupy is worked out before the insertion, while the row numbers
    // still match the books. `end` is one past the last new row: three rows starting at 5 give 5
    // and 8, and row 7 is scrolled into view below.
    LONG first = -1, end = -1;
    if (!tool.calculateInsertPos(book.get(), position, source, rows, first, end))
        return fail("tool.calculateInsertPos() 呼び出し失敗");
    ComPtr<_kivVJFileResource> resource = m_app.getFileResource(type);
    if (!tool.insertBefore(m_pLibrary.get(), book.get(), position, source, rows, resource.get()))
        return fail("tool.insertBefore() 呼び出し失敗");
    setModified();
    const bool result = loadBookList(m_listMyList, type, MyListShelf);
    selectItemByText(m_listMyList, QString::fromStdString(tagNameOf(book.get())));
    showMyListRows();
    m_listMyListRow->setFocus();
    m_listMyListRow->ensureVisible(int(end) - 1);
    addSelection(m_listMyListRow, int(first), int(end));
    updateButtons();
    log(1, std::string(where) + "finish");
    return result;
}

// ---- new my lists and names ----

void CMyListDlg::OnNewMyList() {
    if (!m_pLibrary)
        return;
    // The new my list takes the place of the selected one, or goes to the end when nothing is
    // selected.
    const int selected = getFirstSelected(m_listMyList);
    const int insertAt = selected >= 0 ? selected : m_listMyList->getItemCount();
    const std::string name = makeUniqueTitle({});
    // Without PLAYLIST_NEW_TITLE there is no name to give: a my list needs one.
    if (name.empty()) {
        log(3, "CMyListDlg::OnNewMyList(): PLAYLIST_NEW_TITLE gives no name for a new my list");
        return;
    }
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_strActiveType);
    if (!parameter)
        return;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), m_strActiveType, MyListShelf);
    ComPtr<_kivVJPlayList> vj = m_app.getVJPlayList();
    if (!shelf || !vj)
        return;
    ComPtr<IPlayListBook> book;
    check(vj->addBookForPlayList(m_pLibrary.get(), shelf.get(), Bstr::fromUtf8(name),
                                 parameter.get(), book.put()));
    // No book (a name the shelf refuses): nothing was added, so nothing moves.
    if (!book) {
        log(3, "CMyListDlg::OnNewMyList(): the my list \"" + name + "\" could not be made");
        return;
    }
    // The new book is taken to be the last on the shelf and is moved if it belongs elsewhere. With
    // five my lists and position 2 selected, the count is 6 and the book goes from 5 to 2; with
    // none selected, insertAt is 5 and it stays put.
    const LONG count = booksIn(shelf.get());
    if (count != insertAt + 1) {
        LONG newIndex = count - 1;
        tool.moveBook(shelf.get(), count - 1, insertAt, newIndex);
    }
    loadBookList(m_listMyList, m_strActiveType, MyListShelf);
    selectItemByText(m_listMyList, QString::fromStdString(name));
    loadRowList(m_listMyListRow, m_strActiveType, MyListShelf, getSelectedData(m_listMyList));
    tool.setBookUpdated(book.get());
    setModified();
    // Queued, so the label editor opens from the event loop after this command has returned. The
    // rename command works on the selected my list, which is the new one.
    QMetaObject::invokeMethod(
        this, [this] { onCommand(mylist::RenameMyList); }, Qt::QueuedConnection);
}

void CMyListDlg::OnRenameMyList() {
    const int item = getFirstSelected(m_listMyList);
    if (item >= 0)
        m_listMyList->editLabel(item);
}

void CMyListDlg::OnRenameItem() {
    const int item = getFirstSelected(m_listMyListRow);
    if (item >= 0)
        m_listMyListRow->editLabel(item);
}

// Takes the name typed into a my list's label. A cancelled or empty edit changes nothing, and a
// name already in the list is refused with a message and a new edit.
void CMyListDlg::OnEndLabelEditMyList(int item, const QString &text, bool accepted) {
    if (!accepted || text.isEmpty() || !m_pLibrary)
        return;
    // Names are compared without regard to case, so "Best" blocks "best". The editor is reopened
    // through the event loop, because this handler is still finishing the previous edit.
    for (int i = 0; i < m_listMyList->getItemCount(); ++i) {
        if (m_listMyList->getItemText(i, 0).compare(text, Qt::CaseInsensitive) == 0) {
            prompts().message(this, "既に同名の項目が存在しています。別名を指定してください。");
            m_listMyList->setFocus();
            QMetaObject::invokeMethod(
                this, [this] { onCommand(mylist::RenameMyList); }, Qt::QueuedConnection);
            return;
        }
    }
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_strActiveType);
    if (!parameter || item < 0 || item >= m_listMyList->getItemCount())
        return;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListShelf> shelf = tool.getShelf(m_pLibrary.get(), m_strActiveType, MyListShelf);
    // `item` is a place in the list; the item data behind it is the index the book is looked up
    // by.
    ComPtr<IPlayListBook> book = tool.getBookAt(m_pLibrary.get(), m_strActiveType, MyListShelf,
                                                LONG(m_listMyList->getItemData(item)));
    if (!shelf || !book)
        return;
    const std::string name = text.toStdString();
    tool.renameBookForPlayList(m_pLibrary.get(), shelf.get(), book.get(), name, parameter.get());
    setActivePlayList(m_strActiveType, name);
    // The refill comes after the rename so that the list holds the new text, by which the entry is
    // then selected.
    loadBookList(m_listMyList, m_strActiveType, MyListShelf);
    selectItemByText(m_listMyList, text);
    tool.setBookUpdated(book.get());
    setModified();
    updateButtons();
}

// Stores the edited label in two places: as the row's tag name and, where a field position is
// known, in the row's database record. The book, the row and the type's columns must all be found
// before anything is written.
void CMyListDlg::OnEndLabelEditMyListRow(int item, const QString &text, bool accepted) {
    if (!accepted || text.isEmpty() || !m_pLibrary)
        return;
    const int index = getSelectedData(m_listMyList);
    // The row the user edited, which need not be the first of the selection.
    const int row = item;
    if (index < 0 || row < 0)
        return;
    CPlayListTool tool(m_app);
    ComPtr<IPlayListBook> book =
        tool.getBookAt(m_pLibrary.get(), m_strActiveType, MyListShelf, index);
    if (!book)
        return;
    LONG count = 0;
    ComPtr<IPlayListRows> rows = parameterRows(tool, book.get(), count);
    if (row >= count)
        return;
    const CPlayListParameters *columns = tool.getParameters(m_strActiveType);
    if (!columns || columns->empty())
        return;
    // The label belongs to the first column, whose field name the type's map translates into a
    // position in the record. Without a map it stays -1 and just the tag name is changed.
    LONG position = -1;
    if (ComPtr<_VJPLNamedParameterMaps> maps = m_app.getNamedParameterMaps()) {
        ComPtr<_VJPLNamedParameterMap> map;
        check(maps->getNamedItem(Bstr::fromUtf8(m_strActiveType), map.put()));
        if (map)
            check(map->getNamedItem(Bstr::fromUtf8(columns->front().getFieldName()), &position));
    }
    ComPtr<IPlayListRow> target;
    check(rows->get_item(row, target.put()));
    if (!target)
        return;
    const Bstr value = Bstr::fromUtf8(text.toStdString());
    if (ComPtr<IPlayListNode> node = target.as<IPlayListNode>())
        check(node->put_tagName(value));
    ComPtr<IDispatch> recordObject;
    check(target->get_record(recordObject.put()));
    // The record is optional as well: a row whose record does not offer IKWBRecord keeps its new
    // tag name and skips the field.
    if (ComPtr<IKWBRecord> record = recordObject.as<IKWBRecord>(); record && position >= 0) {
        ComPtr<IKWBFields> fields;
        check(record->get_fields(fields.put()));
        ComPtr<IKWBField> field;
        if (fields)
            check(fields->get_item(position, field.put()));
        if (field)
            check(field->put_value(value));
    }
    loadRowList(m_listMyListRow, m_strActiveType, MyListShelf, index);
    selectItemByText(m_listMyListRow, text);
    tool.setBookUpdated(book.get());
    setModified();
    updateButtons();
}

// Adds the rows from `first` up to but not including `end` to what is already selected; 3 and 6
// select 3, 4 and 5. Both ends are clipped to the list, and an empty range does nothing.
void CMyListDlg::addSelection(CPlayListCtrl *list, int first, int end) {
    first = std::max(first, 0);
    end = std::min(end, list->getItemCount());
    if (first >= end)
        return;
    // One range: selecting item by item costs the selection model a merge
    // per item.
    const QItemSelection range(list->model()->index(first, 0),
                               list->model()->index(end - 1, list->model()->columnCount() - 1));
    list->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Finds a name no my list in the dialog has, ignoring case. With "New" and "new(1)" present, the
// stem "New" gives "New(2)". An empty base takes the stem from the PLAYLIST_NEW_TITLE setting, and
// if that is empty too the result can be empty, which OnNewMyList checks for.
std::string CMyListDlg::makeUniqueTitle(const std::string &base) const {
    const std::string stem =
        base.empty() ? m_app.getProfileString(mylist::keyText(mylist::PLAYLIST_NEW_TITLE)) : base;
    std::string candidate;
    for (int i = 0; i < 1000; ++i) {
        candidate = i == 0 ? stem : stem + "(" + std::to_string(i) + ")";
        const QString text = QString::fromStdString(candidate);
        bool found = false;
        for (int item = 0; item < m_listMyList->getItemCount() && !found; ++item)
            found = m_listMyList->getItemText(item, 0).compare(text, Qt::CaseInsensitive) == 0;
        if (!found)
            return candidate;
    }
    return candidate;
}
