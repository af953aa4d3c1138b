// The listeners of the My List dialog's four lists: they keep the row lists
// and the preview in step with the selection, set the cursor of a drag,
// drive the insert mark and auto-scroll of the list a drag passes over, and
// turn drops into edits of the dialog's library copy. Every event runs
// under the dialog's command guard, so a chooser's modal loop inside a drop
// keeps the dialog alive.
#include "mylist/MyListDlg.h"

#include "app/LumoraPlayer2App.h"
#include "kivcom/com.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"

#include <algorithm>

#include <QApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::booksOf;
using kiv::playlistops::tagNameOf;
using namespace playlistui;

namespace {

// Shelf name under which the my lists are looked up. Drops from the album lists pass
// getActiveSort() in its place, so the shelf tells the dialog which side the rows come from.
constexpr const char *MyListShelf = "playlist";

// A point of the source list's viewport in the viewport of `target`.
QPoint mapPoint(const CPlayListCtrlEx *source, const CPlayListCtrlEx *target, int x, int y) {
    // Drag events report the pointer in the source list's viewport, whichever list it is over.
    // Going through global coordinates works for two widgets with no common parent chain, and the
    // result may be negative or beyond the target's size; isOver() tests for that.
    return target->viewport()->mapFromGlobal(source->viewport()->mapToGlobal(QPoint(x, y)));
}

// Tests the viewport alone, so `point` must already be in the target's viewport coordinates.
// Scroll bars and headers of a Qt item view lie outside it and do not count as over the list.
bool isOver(const CPlayListCtrlEx *target, const QPoint &point) {
    return target->viewport()->rect().contains(point);
}

// The whole widget in global coordinates, including what surrounds the viewport, so it covers more
// than isOver(). Compare it with global points only.
QRect windowRect(const QWidget *widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Texts of column 0 in row order, one per row. Entry i belongs to row i, which lets dropAlbum()
// index the result with a drop position.
QStringList itemTexts(const CPlayListCtrl *list) {
    QStringList texts;
    for (int i = 0; i < list->getItemCount(); ++i)
        texts << list->getItemText(i, 0);
    return texts;
}

} // namespace

// The base of the four listeners: the dialog, the selection event and the
// drop of rows onto the my lists.
class CNotifyListenerMyListDlg : public CNotifyListenerEx {
  public:
    // Has to be called before the listener is added to a list: run() silently drops events while
    // the dialog is null.
    void setDialog(CMyListDlg *dialog) { m_pDlg = dialog; }

    // All four lists share this handler and are told apart by pointer. A change in one of the two
    // upper lists shows the rows of the newly selected book; a change in one of the row lists only
    // refreshes the buttons and the preview.
    void on_item_changed(CListCtrlNotifier *source) override {
        run("on_item_changed()", [&] {
            auto *list = dynamic_cast<CPlayListCtrlEx *>(source);
            if (!list)
                return;
            if (list == m_pDlg->albumList()) {
                m_pDlg->showAlbumRows();
            } else if (list == m_pDlg->myListList()) {
                m_pDlg->showMyListRows();
            } else if (list == m_pDlg->albumRowList() || list == m_pDlg->myListRowList()) {
                m_pDlg->updateButtons();
                m_pDlg->updatePreview();
            }
        });
    }
    // File drops are ignored unless a listener overrides this, as the one for the my list rows
    // does.
    void on_drop_files(CListCtrlNotifier *, const std::vector<std::string> &) override {}

    // Shared by both row lists: inserts the dragged rows into the my list under the pointer, or
    // into one picked in the chooser when the drop is below the last. A true result does not prove
    // an insertion, since a position of -1 and a cancelled chooser return true as well.
    bool doDragPlayListCtrl(CListCtrlNotifier *source, unsigned, int x, int y) {
        const std::string where = "CNotifyListenerMyListDlg::doDragPlayListCtrl(): ";
        if (!m_pDlg)
            return false;
        m_pDlg->writeLog(1, where + "call");
        auto *list = dynamic_cast<CPlayListCtrlEx *>(source);
        if (!list) {
            m_pDlg->writeLog(1, where + "pNotifier が無効です");
            m_pDlg->writeLog(1, where + "finish");
            return false;
        }
        // The source list decides two things that must match: the shelf the rows are read from and
        // the list whose selection goes with that shelf. Mixing the pairs would address a book on
        // the wrong shelf.
        std::string shelf;
        CPlayListCtrl *books = nullptr;
        if (list == m_pDlg->myListRowList()) {
            m_pDlg->writeLog(1, where + "マイリスト要素からドロップ");
            shelf = MyListShelf;
            books = m_pDlg->myListList();
        } else if (list == m_pDlg->albumRowList()) {
            m_pDlg->writeLog(1, where + "アルバム要素からドロップ");
            shelf = m_pDlg->getActiveSort();
            books = m_pDlg->albumList();
        } else {
            m_pDlg->writeLog(1, where + "アルバム、マイリスト以外からのドロップ");
            return false;
        }
        CPlayListCtrlEx *myLists = m_pDlg->myListList();
        // Yields a row of the my lists, their count for a drop past the last one, or -1 for no
        // valid place. With three my lists, 0 to 2 name a list directly and 3 opens the chooser.
        const int position = myLists->getDropIndex(mapPoint(list, myLists, x, y));
        m_pDlg->writeLog(1, where + "nInsertPos=" + std::to_string(position));
        if (position == -1) {
            m_pDlg->writeLog(3, where + "挿入位置が不正");
            return true;
        }
        const int count = myLists->getItemCount();
        std::string target;
        bool create = false;
        // Past the last my list there is no target to read off, so the user decides between a new
        // list and an existing one. The chooser starts with "new" and a unique title.
        if (position == count) {
            m_pDlg->writeLog(1, where + "末尾に挿入:");
            mylist::MyListChoice choice;
            choice.newName = m_pDlg->makeUniqueTitle({});
            m_pDlg->writeLog(1, where + "nItemCount=" + std::to_string(count));
            for (const QString &text : itemTexts(myLists))
                choice.names.push_back(text.toStdString());
            // front() needs a non-empty vector; without my lists there is no existing name to
            // preselect.
            if (count > 0)
                choice.chosenName = choice.names.front();
            // 1 stands for a new list. The value is only the starting choice and is read back
            // after the chooser closes.
            choice.choice = 1;
            if (!m_pDlg->prompts().choosePlayList(m_pDlg, choice)) {
                m_pDlg->writeLog(1, where + "ユーザによる追加のキャンセル");
                return true;
            }
            // The answer is taken from the same structure that was handed in, so `target` is
            // either the new title or the title of an existing list.
            create = choice.choice == 1;
            target = create ? choice.newName : choice.chosenName;
        } else {
            m_pDlg->writeLog(1, where + "指定位置に挿入");
            target = myLists->getItemText(position, 0).toStdString();
        }
        // The -1 stands where doDragPlayListRowCtrl() passes a row: a drop on a whole list has no
        // row position to give.
        const bool result = m_pDlg->insertBeforePlayList(m_pDlg->getActiveType(), target, create,
                                                         -1, shelf, books, list);
        m_pDlg->writeLog(1, where + "要素の挿入成否=" + (result ? "成功" : "失敗"));
        return result;
    }

  protected:
    // The handlers pass lambdas that capture the event's arguments by reference, so `work` must
    // not be kept or run after this call returns.
    void run(const char *where, const std::function<void()> &work) {
        if (m_pDlg)
            m_pDlg->commands().guarded(where, work);
    }
    // Following a target list during a drag: its insert mark and
    // auto-scroll, whole-item marking on the my lists.
    bool follow(CPlayListCtrlEx *source, CPlayListCtrlEx *target, int x, int y) {
        // Only the my lists are marked as whole items, because a drop there goes into a list; on
        // the row lists the mark stands between rows.
        const bool wholeItems = target == m_pDlg->myListList();
        const QPoint point = mapPoint(source, target, x, y);
        if (isOver(target, point)) {
            if (wholeItems)
                target->setDropOnItem(true);
            if (target->getDragPermission()) {
                // The zone is worked out again at each move, so scrolling stops as soon as the
                // pointer goes back from an edge to the middle of the list.
                const int zone = target->getScrollZone(point);
                if (zone == ListDragController::ZoneNone)
                    target->stopAutoScroll();
                else
                    target->startAutoScroll();
                target->drawInsertMark();
            }
            m_pDlg->setDragCursor(CMyListDlg::CursorCopy);
            return true;
        }
        // The pointer is elsewhere: undo what an earlier move may have left on this target. The
        // cursor is not touched here, because another target may be under the pointer; the caller
        // sets the "no" cursor once none of its targets matched.
        if (wholeItems)
            target->setDropOnItem(false);
        target->stopAutoScroll();
        target->eraseInsertMark();
        return false;
    }
    // Ends scrolling and removes the mark, but leaves the whole-item marking as it is; a caller
    // that wants it off has to reset it.
    static void quiet(CPlayListCtrlEx *list) {
        list->stopAutoScroll();
        list->eraseInsertMark();
    }

    // Borrowed, not owned. releaseNotify() takes the listeners off the lists so that no later
    // event goes through this pointer.
    CMyListDlg *m_pDlg = nullptr;
};

// Drags a whole album onto the my lists. The albums themselves cannot be reordered, so
// on_item_move() does nothing and the work is done in dropAlbum().
class CNotifyListenerAlbumList : public CNotifyListenerMyListDlg {
  public:
    void on_item_move(CListCtrlNotifier *, int, int) override {}
    void on_begin_drag(CListCtrlNotifier *) override {
        run("on_begin_drag()", [&] { m_pDlg->setDragCursor(CMyListDlg::CursorMove); });
    }
    void on_end_drag(CListCtrlNotifier *) override {
        run("on_end_drag()", [&] {
            quiet(m_pDlg->myListList());
            m_pDlg->endDragCursor();
        });
    }
    void on_drag_over(CListCtrlNotifier *source, unsigned, int x, int y) override {
        run("on_drag_over()", [&] {
            // The my lists are the only target of an album, so a miss there settles the cursor at
            // once.
            if (!follow(m_pDlg->albumList(), m_pDlg->myListList(), x, y))
                m_pDlg->setDragCursor(CMyListDlg::CursorNo);
        });
        (void)source;
    }
    void on_item_drop(CListCtrlNotifier *, unsigned, int x, int y) override {
        run("on_item_drop()", [&] { dropAlbum(x, y); });
    }

  private:
    // Copies every row of the selected album into a my list. Unlike a drop of rows, it opens the
    // chooser for each valid position; the position only decides what is preselected.
    void dropAlbum(int x, int y) {
        CPlayListCtrlEx *myLists = m_pDlg->myListList();
        const int position = myLists->getDropIndex(mapPoint(m_pDlg->albumList(), myLists, x, y));
        if (position == -1)
            return;
        // The value is used as an index into the books of the active shelf, not as a row of the
        // list; a negative one means there is nothing to copy.
        const int index = m_pDlg->getSelectedData(m_pDlg->albumList());
        ComPtr<IPlayListLibrary> library = m_pDlg->getLibrary();
        if (index < 0 || !library)
            return;
        CPlayListTool tool(m_pDlg->application());
        ComPtr<IPlayListShelf> shelf =
            tool.getShelf(library.get(), m_pDlg->getActiveType(), m_pDlg->getActiveSort());
        if (!shelf)
            return;
        const std::vector<ComPtr<IPlayListBook>> books = booksOf(shelf.get());
        // The cast is sound because negative indexes were turned away above. The bounds test
        // covers a shelf that holds fewer books than the list's data refers to.
        if (std::size_t(index) >= books.size() || !books[std::size_t(index)])
            return;
        // A plain pointer into `books`, whose reference keeps the album alive while the chooser is
        // open. `books` must therefore stay in scope until the insertion is done.
        IPlayListBook *album = books[std::size_t(index)].get();
        const int count = myLists->getItemCount();
        mylist::MyListChoice choice;
        // The chooser gets three names: a unique title built on the album's name, the album's name
        // as it is, and a unique title without any base.
        choice.newName = m_pDlg->makeUniqueTitle(tagNameOf(album));
        choice.sourceName = tagNameOf(album);
        choice.uniqueName = m_pDlg->makeUniqueTitle({});
        for (const QString &text : itemTexts(myLists))
            choice.names.push_back(text.toStdString());
        // With lists A, B and C, a drop on row 1 preselects B with choice 0. A drop below C has
        // position 3, equal to the count, and would index past the end, so A is preselected and
        // choice becomes 1, a new list.
        if (count > 0)
            choice.chosenName = choice.names[std::size_t(position == count ? 0 : position)];
        choice.choice = position == count ? 1 : 0;
        if (!m_pDlg->prompts().choosePlayList(m_pDlg, choice))
            return;
        const bool create = choice.choice == 1;
        ComPtr<_playListUtility> utility;
        if (FAILED(kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &utility)) || !utility)
            return;
        // The insertion takes explicit row numbers, so a whole album is written out as 0 to rows -
        // 1; an album of 3 rows gives 0, 1, 2.
        LONG rows = 0;
        check(utility->getRowCount(album, &rows));
        std::vector<int> all;
        for (int r = 0; r < rows; ++r)
            all.push_back(r);
        // This overload takes the book and its row numbers directly, where the row lists pass a
        // shelf and two list controls.
        m_pDlg->insertBeforePlayList(m_pDlg->getActiveType(),
                                     create ? choice.newName : choice.chosenName, create, -1, album,
                                     all);
    }
};

// Drags album rows to two targets: between the rows of the selected my list, or onto a my list as
// a whole. Its own list is not a target.
class CNotifyListenerAlbumRowList : public CNotifyListenerMyListDlg {
  public:
    void on_item_move(CListCtrlNotifier *, int, int) override {}
    void on_begin_drag(CListCtrlNotifier *) override {
        run("on_begin_drag()", [&] {
            m_pDlg->writeLog(1, "CNotifyListenerAlbumRowList::on_begin_drag(): call");
            // The drag starts over its own list, which takes no drop, so the cursor says "no"
            // until follow() finds a target.
            m_pDlg->setDragCursor(CMyListDlg::CursorNo);
            m_pDlg->writeLog(1, "CNotifyListenerAlbumRowList::on_begin_drag(): finish");
        });
    }
    void on_end_drag(CListCtrlNotifier *) override {
        run("on_end_drag()", [&] {
            // Either target may still hold a mark or be scrolling when the drag ends, so both are
            // cleared whatever the pointer is over.
            quiet(m_pDlg->myListRowList());
            quiet(m_pDlg->myListList());
            m_pDlg->myListList()->setDropOnItem(false);
            m_pDlg->endDragCursor();
        });
    }
    void on_drag_over(CListCtrlNotifier *, unsigned, int x, int y) override {
        run("on_drag_over()", [&] {
            // Both calls are made before the results are combined. Joined directly with ||, the
            // second would be skipped while the pointer is over the rows, and the my lists would
            // keep the mark and scrolling from before.
            const bool overRows = follow(m_pDlg->albumRowList(), m_pDlg->myListRowList(), x, y);
            const bool overLists = follow(m_pDlg->albumRowList(), m_pDlg->myListList(), x, y);
            if (!overRows && !overLists)
                m_pDlg->setDragCursor(CMyListDlg::CursorNo);
        });
    }
    void on_item_drop(CListCtrlNotifier *source, unsigned keys, int x, int y) override {
        run("on_item_drop()", [&] {
            const std::string where = "CNotifyListenerAlbumRowList::on_item_drop(): ";
            m_pDlg->writeLog(1, where + "call");
            // The targets are tested by their whole window area, hence the global point. The
            // original x and y are passed on, since the drop methods map from the source viewport
            // themselves.
            const QPoint global = m_pDlg->albumRowList()->viewport()->mapToGlobal(QPoint(x, y));
            if (m_pDlg->myListList()->getDragPermission() &&
                windowRect(m_pDlg->myListList()).contains(global)) {
                m_pDlg->writeLog(1, where + "m_pDlg->m_listMyList.getDragPermission() = true");
                doDragPlayListCtrl(source, keys, x, y);
            } else if (m_pDlg->myListRowList()->getDragPermission() &&
                       windowRect(m_pDlg->myListRowList()).contains(global)) {
                m_pDlg->writeLog(1, where + "m_pDlg->m_listMyListRow.getDragPermission() = true");
                doDragPlayListRowCtrl(x, y);
            }
            m_pDlg->writeLog(1, where + "finish");
        });
    }

    // Inserts the dragged album rows at a row position of the my list now shown. The list must
    // exist already, so `create` is false and the chooser is not involved.
    void doDragPlayListRowCtrl(int x, int y) {
        const std::string where = "CNotifyListenerAlbumRowList::doDragPlayListRowCtrl(): ";
        m_pDlg->writeLog(1, where + "call");
        CPlayListCtrlEx *rows = m_pDlg->myListRowList();
        const int position = rows->getDropIndex(mapPoint(m_pDlg->albumRowList(), rows, x, y));
        if (position == -1) {
            m_pDlg->writeLog(1, where + "nInertPos が不正");
            m_pDlg->writeLog(1, where + "finish");
            return;
        }
        // The rows list shows the rows of the selected my list, so without a selection there is no
        // book to insert into.
        const int book = m_pDlg->getFirstSelected(m_pDlg->myListList());
        if (book == -1) {
            m_pDlg->writeLog(1, where + "nBookIndex が不正");
            m_pDlg->writeLog(1, where + "finish");
            return;
        }
        const bool result = m_pDlg->insertBeforePlayList(
            m_pDlg->getActiveType(), m_pDlg->myListList()->getItemText(book, 0).toStdString(),
            false, position, m_pDlg->getActiveSort(), m_pDlg->albumList(), m_pDlg->albumRowList());
        m_pDlg->writeLog(1, where + "要素の挿入=" + (result ? "true" : "false"));
        m_pDlg->writeLog(1, where + "finish");
    }
};

// Drags within the my lists only, which changes their order. The move arrives through
// on_item_move(), so on_item_drop() has nothing to do.
class CNotifyListenerMyList : public CNotifyListenerMyListDlg {
  public:
    void on_item_move(CListCtrlNotifier *, int dragged, int dropIndex) override {
        run("on_item_move()", [&] { m_pDlg->moveMyList(dragged, dropIndex); });
    }
    void on_begin_drag(CListCtrlNotifier *) override {
        run("on_begin_drag()", [&] { m_pDlg->setDragCursor(CMyListDlg::CursorMove); });
    }
    void on_end_drag(CListCtrlNotifier *) override {
        run("on_end_drag()", [&] { m_pDlg->endDragCursor(); });
    }
    void on_drag_over(CListCtrlNotifier *, unsigned, int x, int y) override {
        run("on_drag_over()", [&] {
            // No mapping is needed: source and target are the same list, so x and y are already in
            // its viewport.
            const bool inside = isOver(m_pDlg->myListList(), QPoint(x, y));
            m_pDlg->setDragCursor(inside ? CMyListDlg::CursorMove : CMyListDlg::CursorNo);
        });
    }
    void on_item_drop(CListCtrlNotifier *, unsigned, int, int) override {}
};

// Rows of a my list can be moved inside it through on_item_move() or copied onto another my list
// through on_item_drop(). It is also the listener that takes files dropped from outside.
class CNotifyListenerMyListRowList : public CNotifyListenerMyListDlg {
  public:
    void on_item_move(CListCtrlNotifier *, int, int dropIndex) override {
        run("on_item_move()", [&] { moveRows(dropIndex); });
    }
    void on_begin_drag(CListCtrlNotifier *) override {
        run("on_begin_drag()", [&] { m_pDlg->setDragCursor(CMyListDlg::CursorMove); });
    }
    void on_end_drag(CListCtrlNotifier *) override {
        run("on_end_drag()", [&] { m_pDlg->endDragCursor(); });
    }
    void on_drag_over(CListCtrlNotifier *, unsigned, int x, int y) override {
        run("on_drag_over()", [&] {
            CPlayListCtrlEx *own = m_pDlg->myListRowList();
            const bool inside = isOver(own, QPoint(x, y));
            if (inside) {
                m_pDlg->setDragCursor(CMyListDlg::CursorMove);
            } else {
                // Once the pointer has left the rows, their own mark and scrolling have to go;
                // follow() below looks after the my lists only.
                quiet(own);
            }
            // follow() stands first so that it runs at every move and clears the my lists when the
            // pointer is not over them. Testing `inside` first would skip that cleanup when the
            // drag returns to the rows.
            if (!follow(own, m_pDlg->myListList(), x, y) && !inside)
                m_pDlg->setDragCursor(CMyListDlg::CursorNo);
        });
    }
    void on_item_drop(CListCtrlNotifier *source, unsigned keys, int x, int y) override {
        run("on_item_drop()", [&] {
            if (m_pDlg->myListList()->getDragPermission())
                doDragPlayListCtrl(source, keys, x, y);
        });
    }
    void on_drop_files(CListCtrlNotifier *, const std::vector<std::string> &files) override {
        run("on_drop_files()", [&] {
            m_pDlg->writeLog(2, "CNotifyListenerMyListRowList::on_drop_files(): call");
            // The import takes MIME data, so the paths are wrapped as local file URLs, read as
            // UTF-8. The object lives on the stack and is valid only during the call.
            QMimeData drop;
            QList<QUrl> urls;
            for (const std::string &file : files)
                urls << QUrl::fromLocalFile(QString::fromStdString(file));
            drop.setUrls(urls);
            m_pDlg->importPlayList(&drop);
            m_pDlg->writeLog(2, "CNotifyListenerMyListRowList::on_drop_files(): finish");
        });
    }

  private:
    // Moves the selected rows in front of `dropIndex`, in the library first and then in the list,
    // and restores selection, focus and scroll position around the moved block.
    void moveRows(int dropIndex) {
        CPlayListCtrlEx *rows = m_pDlg->myListRowList();
        const int count = rows->getItemCount();
        // Must be in ascending order, because isSelected() searches it by halves.
        const std::vector<int> selection = rows->getSelectedItemIndexes();
        const auto isSelected = [&](int row) {
            return std::binary_search(selection.begin(), selection.end(), row);
        };
        // Past the rows (or before none): the end.
        int position = dropIndex >= 0 && dropIndex < count ? dropIndex : count;
        // A selected row moves away itself and cannot serve as the place to insert before, so the
        // position goes on to the next unselected row or the end. With rows 0 to 5, of which 1, 2
        // and 4 are selected, a drop on 1 gives position 3.
        while (position < count && isSelected(position))
            ++position;
        ComPtr<_VJPLRowMoveParameter> parameter;
        if (FAILED(kiv::com::createInstance(kivVJ::ProgIdVJPLRowMoveParameter, &parameter)) ||
            !parameter)
            return;
        // Becomes the row where the moved block starts: each selected row above the position
        // leaves a gap that shifts the block up by one. In the example 1 and 2 lie above 3, so
        // `first` is 1 and the new order is 0, 1, 2, 4, 3, 5.
        int first = position;
        for (int j : selection) {
            LONG added = 0;
            check(parameter->add(j, &added));
            if (j < position)
                --first;
        }
        const int book = m_pDlg->getFirstSelected(m_pDlg->myListList());
        ComPtr<IPlayListLibrary> library = m_pDlg->getLibrary();
        if (book == -1 || !library)
            return;
        CPlayListTool tool(m_pDlg->application());
        // The row of the selected my list serves as the book's index on the shelf, so the list and
        // the shelf must be in the same order.
        ComPtr<IPlayListBook> target =
            tool.getBookAt(library.get(), m_pDlg->getActiveType(), MyListShelf, book);
        ComPtr<_playListUtility> utility;
        if (!target || FAILED(kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &utility)) ||
            !utility)
            return;
        // Success of the call and success of the move are separate answers. If nothing moved, the
        // book is not marked as updated, the dialog not as modified, and the list stays as it was.
        VARIANT_BOOL moved = VARIANT_FALSE;
        check(utility->moveRow(target.get(), parameter.get(), position, &moved));
        if (moved == VARIANT_FALSE)
            return;
        tool.setBookUpdated(target.get());
        m_pDlg->setModified();
        // The rows list takes the same move instead of reading every row of
        // the book again; one that no longer matches the book is refilled.
        LONG bookRows = -1;
        // Starts at -1, which no item count can equal, so a row count that is not filled in leads
        // to a refill.
        tool.getRowCount(target.get(), bookRows);
        // The order matters: moveItems() changes the list and is tried only when list and book
        // have the same number of rows. If it reports failure, the refill replaces whatever the
        // list shows.
        const bool inStep = bookRows == count && rows->moveItems(selection, position);
        if (!inStep)
            m_pDlg->showMyListRows();
        // Nothing is focused and the moved rows become the selection in
        // their order.
        rows->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        // Clearing the selection of a Qt view leaves its current index alone, which is why that
        // was reset separately just before.
        rows->clearSelection();
        // A move leaves the my lists as they are: the one dropped on stays
        // selected, is focused and takes the keyboard focus on the way to
        // its rows, as after any drop on a my list.
        CPlayListCtrlEx *myLists = m_pDlg->myListList();
        myLists->setFocus();
        if (!myLists->getItemState(book, LVIS_FOCUSED))
            myLists->setItemState(book, LVIS_FOCUSED, LVIS_FOCUSED);
        myLists->ensureVisible(book);
        LONG moves = 0;
        check(parameter->get_count(&moves));
        rows->setFocus();
        // The list shows the moved block as a refilled list scrolled to it.
        rows->scrollToTop();
        // Brings the last row of the block into view. With `first` 1 and three moves that is row
        // 3, while addSelection() gets 1 and 4, the row after the block, as its end.
        rows->ensureVisible(first + int(moves) - 1);
        CMyListDlg::addSelection(rows, first, first + int(moves));
        m_pDlg->updateButtons();
        m_pDlg->updatePreview();
    }
};

// Gives each list its own listener. The pairs kept in m_listeners are what releaseNotify() later
// takes apart.
void CMyListDlg::initializeNotify() {
    log(1, "CMyListDlg::initializeNotify(): call");
    const auto add = [this](CPlayListCtrlEx *list, CNotifyListenerMyListDlg *listener) {
        // The dialog is set before the listener is added, so that an event arriving straight after
        // that already finds it.
        listener->setDialog(this);
        if (list->addListener(listener))
            m_listeners.emplace_back(list, listener);
    };
    add(m_listAlbumRow, new CNotifyListenerAlbumRowList);
    add(m_listMyListRow, new CNotifyListenerMyListRowList);
    add(m_listAlbum, new CNotifyListenerAlbumList);
    add(m_listMyList, new CNotifyListenerMyList);
    // Only this list is opened for files here, matching the one listener that overrides
    // on_drop_files().
    m_listMyListRow->dragAcceptFiles(true);
    log(1, "CMyListDlg::initializeNotify(): finish");
}

void CMyListDlg::releaseNotify() {
    // The lists outlive this part of the dialog: their last events must not
    // reach it.
    for (auto [list, listener] : m_listeners)
        list->removeListener(listener);
    // Cleared only after the loop, which needs the pairs to take each listener off its list.
    m_listeners.clear();
    // A label edit still open ends while the lists go.
    for (CPlayListCtrlEx *list : {m_listAlbum, m_listMyList, m_listAlbumRow, m_listMyListRow})
        if (list)
            disconnect(list, nullptr, this, nullptr);
    // A drag may still be under way; without this its cursor would stay on the whole application.
    // With no drag cursor set the call does nothing.
    endDragCursor();
}

// Qt keeps override cursors on a stack, and this pushes one entry per drag and then only changes
// it. m_dragCursor at 0 means nothing is pushed, so no DragCursor value may be 0. Any value other
// than copy or move shows the forbidden cursor.
void CMyListDlg::setDragCursor(DragCursor cursor) {
    const Qt::CursorShape shape = cursor == CursorCopy   ? Qt::DragCopyCursor
                                  : cursor == CursorMove ? Qt::DragMoveCursor
                                                         : Qt::ForbiddenCursor;
    // Pushing at every drag-over would pile up entries, of which endDragCursor() removes just one,
    // and the application would be left with a drag cursor.
    if (m_dragCursor == 0)
        QApplication::setOverrideCursor(QCursor(shape));
    else
        QApplication::changeOverrideCursor(QCursor(shape));
    m_dragCursor = cursor;
}

// May be called more than once for a drag, by on_end_drag() and by releaseNotify(). The check
// keeps a second call from removing an override cursor that something else has set.
void CMyListDlg::endDragCursor() {
    if (m_dragCursor == 0)
        return;
    QApplication::restoreOverrideCursor();
    // Back to 0, so that the next drag pushes a new entry instead of changing one that is gone.
    m_dragCursor = 0;
}
