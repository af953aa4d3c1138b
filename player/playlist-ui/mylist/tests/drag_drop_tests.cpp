// The listeners of the four lists driven by mouse drags on the real list
// controls: reordering rows, albums and rows dropped on my lists and into
// my-list rows, the cursors of a drag, and files from the desktop.
#include "MyListTestSupport.h"

#include "kivcom/com.h"
#include "playlistops/PlayListImporter.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using mylisttest::addMyLists;
using mylisttest::drag;
using mylisttest::fillFavourites;
using mylisttest::focus;
using mylisttest::MouseDrag;
using mylisttest::MyListFixture;
using mylisttest::select;
using mylisttest::selected;

class MyListDragDrop : public MyListFixture {
  protected:
    // The album whose rows are Intro, Loop and Rain, selected.
    void selectOpening(CMyListDlg &dlg) {
        // Two sample albums share the title Opening, so the album is found by its row count. The
        // loop relies on select() having refilled the album rows by the time the count is read,
        // and it leaves the matching album selected for the drag that follows.
        for (int album = 0; album < dlg.albumList()->getItemCount(); ++album) {
            select(dlg.albumList(), {album});
            if (dlg.albumRowList()->getItemCount() == 3)
                return;
        }
        // FAIL() returns from this helper alone. The calling test goes on, with the last album
        // tried still selected.
        FAIL() << "no album with three rows";
    }
    // Reading a my list means selecting it, so a call changes which rows the dialog shows. Later
    // steps start from that selection.
    QStringList rowsOf(CMyListDlg &dlg, int myList) {
        select(dlg.myListList(), {myList});
        return texts(dlg.myListRowList());
    }
};

TEST_F(MyListDragDrop, RowsDroppedInTheirListMoveBeforeTheRowUnderThePointer) {
    start();
    CMyListDlg &dlg = openScripted();
    fillFavourites(*app, dlg, 6);
    focus(dlg, dlg.myListRowList());
    select(dlg.myListRowList(), {1, 2});
    // Taking out r1 and r2 leaves r0, r3, r4, r5. The target was r4, so the block goes in before
    // r4 and ends at rows 2 and 3.
    drag(dlg.myListRowList(), dlg.myListRowList(), 4);
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"r0", "r3", "r1", "r2", "r4", "r5"}));
    EXPECT_EQ(selected(dlg.myListRowList()), (std::vector<int>{2, 3}));
    EXPECT_TRUE(dlg.isModified());
    // Released on a selected row, the block lands before the next unselected one.
    drag(dlg.myListRowList(), dlg.myListRowList(), 3);
    // Row 3 is r2, part of the dragged block, and the next unselected row is r4. The block already
    // stands before r4, so the order stays as it was.
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"r0", "r3", "r1", "r2", "r4", "r5"}));
    // A my list dragged below the last becomes the last.
    addMyLists(*app, dlg, "PlayList", {"B", "C"});
    select(dlg.myListList(), {0});
    // With three my lists, index 3 equals the count and stands for the empty space below the last
    // one.
    drag(dlg.myListList(), dlg.myListList(), 3);
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"B", "C", "Favourites"}));
}

TEST_F(MyListDragDrop, ScatteredRowsMovedInTheListShowWhatTheMyListHolds) {
    start();
    CMyListDlg &dlg = openScripted();
    fillFavourites(*app, dlg, 7);
    CPlayListCtrlEx *rows = dlg.myListRowList();
    const int myList = dlg.myListList()->getNextSelectedItem(-1);
    ASSERT_GE(myList, 0);
    // Takes the text of every column, so that a row whose title moved without its other cells
    // would show up in the comparison below.
    const auto cells = [&] {
        std::vector<QStringList> columns;
        for (int c = 0; c < rows->getColumnCount(); ++c)
            columns.push_back(texts(rows, c));
        return columns;
    };
    struct Case {
        std::vector<int> selection; // in the order of selecting
        int on;                     // the row released on; the count: below the last
        QStringList order;
        std::vector<int> selected;
    };
    // The cases run on one list without a refill, so each starts from the order the case before it
    // left. In the second, rows 6 and 3 hold r5 and r6. They land as r6, r5: a move keeps the row
    // order, whatever the order of selecting.
    const Case cases[] = {
        {{0, 2, 5}, 7, {"r1", "r3", "r4", "r6", "r0", "r2", "r5"}, {4, 5, 6}},
        {{6, 3}, 0, {"r6", "r5", "r1", "r3", "r4", "r0", "r2"}, {0, 1}},
        {{1, 4}, 3, {"r6", "r1", "r5", "r4", "r3", "r0", "r2"}, {2, 3}},
    };
    for (const Case &c : cases) {
        focus(dlg, rows);
        select(rows, c.selection);
        drag(rows, rows, c.on);
        EXPECT_EQ(texts(rows), c.order);
        EXPECT_EQ(selected(rows), c.selected);
        std::vector<int> inOrder;
        // Walks the control's own enumerator to check the sequence in which it hands out the
        // selected rows, here ascending. The pointer is tested first, as there may be no
        // enumerator.
        for (auto e = rows->getSelectedItems(); e && !e->isEnd(); e->next())
            inOrder.push_back(e->getItem());
        EXPECT_EQ(inOrder, c.selected) << "the moved rows are selected in their order";
        EXPECT_EQ(rows->getFocusedItem(), 0) << "the list focuses its first row as it takes "
                                                "the keyboard focus back";
        EXPECT_EQ(QApplication::focusWidget(), rows);
        EXPECT_EQ(selected(dlg.myListList()), (std::vector<int>{myList}));
        EXPECT_EQ(dlg.myListList()->getFocusedItem(), myList);
        // The cells are read once as the drag left them and again after showMyListRows() has built
        // the rows anew. Equal results mean that the control and the my list went through the same
        // move.
        const std::vector<QStringList> moved = cells();
        dlg.showMyListRows();
        EXPECT_EQ(cells(), moved) << "every cell as the my list holds it";
    }
}

TEST_F(MyListDragDrop, AnAlbumDroppedOnAMyListAsksAndAppendsItsRows) {
    start();
    CMyListDlg &dlg = openScripted();
    addMyLists(*app, dlg, "PlayList", {"Opening", "C"});
    selectOpening(dlg);
    // On the third my list: the chooser proposes it.
    prompts->answers = {"ok"};
    // The my lists are now Favourites, Opening and C, so index 2 is C. The album's own title is
    // taken, which is why the chooser offers Opening(1) as the new name while choice 0 stands for
    // the existing my list.
    drag(dlg.albumList(), dlg.myListList(), 2);
    EXPECT_EQ(prompts->asked,
              std::vector<std::string>{"chooser: new=Opening(1) chosen=C choice=0"});
    // Reading the rows selects the third my list. C was empty before the drop, so it holds the
    // album's three rows and nothing else.
    EXPECT_EQ(rowsOf(dlg, 2), (QStringList{"Intro", "Loop", "Rain"}));
    // Below the last: a new my list named after the album, made unique.
    selectOpening(dlg);
    prompts->asked.clear();
    prompts->answers = {"ok"};
    // Index 3 is one past the last my list. With no my list under the pointer, the chooser presets
    // choice 1, the new one, and names Favourites as the existing alternative.
    drag(dlg.albumList(), dlg.myListList(), 3);
    EXPECT_EQ(prompts->asked,
              std::vector<std::string>{"chooser: new=Opening(1) chosen=Favourites choice=1"});
    EXPECT_EQ(texts(dlg.myListList()), (QStringList{"Favourites", "Opening", "C", "Opening(1)"}));
    EXPECT_EQ(rowsOf(dlg, 3), (QStringList{"Intro", "Loop", "Rain"}));
    // Cancel changes nothing.
    selectOpening(dlg);
    prompts->answers = {"cancel"};
    drag(dlg.albumList(), dlg.myListList(), 0);
    // Rain and Intro are what the sample library's Favourites holds from the start.
    EXPECT_EQ(rowsOf(dlg, 0), (QStringList{"Rain", "Intro"}));
}

TEST_F(MyListDragDrop, RowsDroppedOnListsAndRowsCopyWithoutAsking) {
    start();
    CMyListDlg &dlg = openScripted();
    addMyLists(*app, dlg, "PlayList", {"B"});
    // Album rows into the my-list rows: before the row under the pointer.
    select(dlg.myListList(), {0});
    selectOpening(dlg);
    focus(dlg, dlg.albumRowList());
    select(dlg.albumRowList(), {1});
    // Favourites starts as Rain, Intro. Loop is dropped on row 1, which is Intro, and so goes
    // between them; the copy then becomes the selection.
    drag(dlg.albumRowList(), dlg.myListRowList(), 1);
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"Rain", "Loop", "Intro"}));
    EXPECT_EQ(selected(dlg.myListRowList()), std::vector<int>{1});
    // Below the last row: appended.
    select(dlg.albumRowList(), {0});
    drag(dlg.albumRowList(), dlg.myListRowList(), 3);
    EXPECT_EQ(texts(dlg.myListRowList()), (QStringList{"Rain", "Loop", "Intro", "Intro"}));
    // Album rows on a my list: appended in selection order.
    select(dlg.albumRowList(), {2, 0});
    // Row 2 is selected before row 0 and the copies arrive as Rain, Intro. Unlike a move inside
    // one list, a copy follows the order of selecting.
    drag(dlg.albumRowList(), dlg.myListList(), 1);
    EXPECT_EQ(rowsOf(dlg, 1), (QStringList{"Rain", "Intro"}));
    // My-list rows on another my list: copied to its end, the source keeps them.
    select(dlg.myListList(), {0});
    focus(dlg, dlg.myListRowList());
    select(dlg.myListRowList(), {1});
    drag(dlg.myListRowList(), dlg.myListList(), 1);
    // The order of these two checks doesn't matter, since each selects the my list it reads. Loop
    // must appear in both, as a move would have taken it from Favourites.
    EXPECT_EQ(rowsOf(dlg, 1), (QStringList{"Rain", "Intro", "Loop"}));
    EXPECT_EQ(rowsOf(dlg, 0), (QStringList{"Rain", "Loop", "Intro", "Intro"}));
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(MyListDragDrop, TheCursorsTellWhereADropGoes) {
    start();
    CMyListDlg &dlg = openScripted();
    selectOpening(dlg);
    select(dlg.albumRowList(), {0});
    {
        // The drag lives as long as this object, so the cursor can be read between moves. Until
        // the pointer is over a list that takes the rows, the cursor is the refusing one.
        MouseDrag rows(dlg.albumRowList());
        EXPECT_EQ(dlg.dragCursor(), CMyListDlg::CursorNo);
        rows.moveOver(dlg.myListRowList(), 0);
        EXPECT_EQ(dlg.dragCursor(), CMyListDlg::CursorCopy);
        // The dialog's own cursor state and the cursor Qt shows are checked separately, because
        // one could change without the other.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::DragCopyCursor);
        rows.moveOver(dlg.myListList(), 0);
        EXPECT_EQ(dlg.dragCursor(), CMyListDlg::CursorCopy);
        rows.moveOver(dlg.albumList(), 0);
        EXPECT_EQ(dlg.dragCursor(), CMyListDlg::CursorNo);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
        // Released over the albums, which refuse rows, so the drag ends without a drop. The state
        // returns to 0 and the override cursor is taken off the stack.
        rows.release();
    }
    EXPECT_EQ(dlg.dragCursor(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        // A my list over its own list is a move, unlike the copy cursor that album rows get there.
        // Ending over the album rows leaves the order alone, which the final checks confirm.
        MouseDrag lists(dlg.myListList());
        lists.moveOver(dlg.myListList(), 0);
        EXPECT_EQ(dlg.dragCursor(), CMyListDlg::CursorMove);
        lists.moveOver(dlg.albumRowList(), 0);
        EXPECT_EQ(dlg.dragCursor(), CMyListDlg::CursorNo);
        lists.release();
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_FALSE(dlg.isModified());
}

// An importer that notes the files it is given.
class RecordingImporter : public CPlayListImporter {
  public:
    explicit RecordingImporter(std::vector<std::string> &files) : m_files(files) {}
    bool isEnabled() override { return true; }
    // Without drop data there are no URLs and nothing is noted. Returning true reports the import
    // as done, though no row is added.
    bool importPlayList(IPlayListLibrary *, IPlayListBook *, IPlayListBook *,
                        _VJPLNamedParameterMap *, const QMimeData *drop) override {
        for (const QUrl &url : drop ? drop->urls() : QList<QUrl>{})
            m_files.push_back(url.toLocalFile().toStdString());
        return true;
    }
    // Notes nothing, so files that came in by this route would leave the test's list empty.
    bool importFiles(IPlayListLibrary *, IPlayListBook *, IPlayListBook *, _VJPLNamedParameterMap *,
                     CFilePathEnumerator &) override {
        return true;
    }

  private:
    // Refers to the test's vector, because the dialog owns the importer and the test has no access
    // to it afterwards.
    std::vector<std::string> &m_files;
};

// Plays a desktop drop with two events sent to the viewport, the widget that receives drops in an
// item view. sendEvent() returns after delivery, so the mime data on the stack outlives both
// events.
void dropFiles(CPlayListCtrl *list, const QStringList &files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    // Qt delivers a drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
}

TEST_F(MyListDragDrop, FilesFromTheDesktopReachTheImporterOnlyOnTheMyListRows) {
    start({.options = {{"PLAYLIST_ACTIVE_TYPE", "LinkMovie"}}});
    CMyListDlg &dlg = openScripted();
    std::vector<std::string> files;
    dlg.setImporterMaker(
        [&files](const std::string &) { return std::make_unique<RecordingImporter>(files); });
    // The same file goes to two lists that must ignore it before the my-list rows get theirs. One
    // vector serves all three drops, so a stray import would show here.
    dropFiles(dlg.myListList(), {"/tmp/one.swf"});
    dropFiles(dlg.albumRowList(), {"/tmp/one.swf"});
    EXPECT_TRUE(files.empty());
    dropFiles(dlg.myListRowList(), {"/tmp/b.swf", "/tmp/a.swf"});
    // b comes before a, which shows that the files keep the order of the drop and aren't sorted.
    EXPECT_EQ(files, (std::vector<std::string>{"/tmp/b.swf", "/tmp/a.swf"}));
    EXPECT_TRUE(dlg.isModified());
}

} // namespace
