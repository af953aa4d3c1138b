// The Qt list control offscreen: the selection order fed from the view, the
// list-view calls, owner drawing on a grabbed viewport, label editing, and
// drags, auto-scroll and dropped files through real events.
#include "ListTestSupport.h"

#include "playlistui/PlayListCtrlEx.h"

#include "kivtest/qtapp.h"

#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace playlistui;

// Fontconfig keeps its caches to the end of the process.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this function by its name and leaves out leaks whose call stack passes
    // through the named library.
    return "leak:libfontconfig.so";
}

namespace {

// Gives the items in the order they were selected, not by row. With nothing selected the list
// returns a null enumerator, so the loop tests the pointer first.
std::vector<int> selectedItems(const CPlayListCtrl &list) {
    std::vector<int> result;
    std::unique_ptr<CItemEnumerater> e = list.getSelectedItems();
    for (; e && !e->isEnd(); e->next())
        result.push_back(e->getItem());
    return result;
}

// Takes the channels one by one, so the result does not depend on how COLORREF packs them.
QColor qcolor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Gives each test a fresh list of 300 by 200 pixels with two columns of 150 and a recording
// listener. The application is created once for the suite, before any widget exists.
struct ListControl : ::testing::Test {
    static void SetUpTestSuite() { kiv::test::makeApplication("PlayListControls_tests"); }

    void SetUp() override {
        list = std::make_unique<CPlayListCtrlEx>();
        QFont font = list->font();
        // A font size in pixels keeps the geometry predictable; the owner drawing test counts on
        // 12 pixels giving rows of 14.
        font.setPixelSize(12);
        list->setFont(font);
        list->resize(300, 200);
        list->insertColumn(0, "title", 150);
        list->insertColumn(1, "author", 150);
        // The fixture keeps this pointer only to read the events and does not delete the listener
        // itself.
        listener = new RecordingListener(log);
        ASSERT_TRUE(list->addListener(listener));
    }
    void fill(int rows) {
        for (int r = 0; r < rows; ++r)
            list->insertItem(r, QString("Row %1").arg(r));
    }
    // Tests that send mouse events or grab pixels call this after filling the list, since row
    // rectangles are meaningful only once the view is laid out.
    void show() {
        list->show();
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    QPoint rowCenter(int row) const {
        return list->visualRect(list->model()->index(row, 0)).center();
    }
    // Sends the event straight to the viewport and returns when it has been handled, so the next
    // line can check the effect. The button is the one that changed and buttons are those held
    // afterwards; a move therefore passes no button but keeps the left one held.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget *viewport = list->viewport();
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint at = rowCenter(row);
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at, modifiers);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at, modifiers);
    }

    // Members are destroyed in reverse order, so the log is still there when the list goes.
    std::vector<std::string> log;
    RecordingListener *listener = nullptr;
    std::unique_ptr<CPlayListCtrlEx> list;
};

TEST_F(ListControl, SelectionOrderFollowsTheViewsSelection) {
    fill(10);
    show();
    click(7);
    click(2, Qt::ControlModifier);
    click(5, Qt::ControlModifier);
    EXPECT_EQ(selectedItems(*list), (std::vector<int>{7, 2, 5}));
    // The first click deselects item 2 and the second selects it again, which moves it to the end
    // of the order.
    click(2, Qt::ControlModifier);
    click(2, Qt::ControlModifier);
    EXPECT_EQ(selectedItems(*list), (std::vector<int>{7, 5, 2}));
    EXPECT_EQ(list->getSelectedCount(), 3);
    // This search goes by row, so it finds 2 although 7 was selected first.
    EXPECT_EQ(list->getNextSelectedItem(), 2);
    EXPECT_FALSE(log.empty()) << "the focused item's changes reach the listeners";

    // A row inserted at the top shifts 7, 5, 2 to 8, 6, 3. Deleting row 6 then drops that item and
    // moves 8 up to 7, while 3 stays.
    list->insertItem(0, "new");
    EXPECT_EQ(selectedItems(*list), (std::vector<int>{8, 6, 3}));
    list->deleteItem(6);
    EXPECT_EQ(selectedItems(*list), (std::vector<int>{7, 3}));

    list->selectAll();
    // One insertion and one deletion leave ten rows, and selecting all numbers them from top to
    // bottom.
    std::vector<int> all(10);
    for (int i = 0; i < 10; ++i)
        all[std::size_t(i)] = i;
    EXPECT_EQ(selectedItems(*list), all);

    list->clearSelection();
    EXPECT_EQ(list->getSelectedItems(), nullptr);
    list->deleteAllItems();
    fill(3);
    // The first selection after emptying takes number 1, so the next one to be given is 2.
    list->setItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->getSelectionManager().getNextOrder(), 2) << "emptying restarts the numbers";
}

TEST_F(ListControl, ListViewCallsAndStyles) {
    list->modifyStyle(0, CPlayListCtrl::LVS_SORTASCENDING | CPlayListCtrl::LVS_SINGLESEL |
                             CPlayListCtrl::LVS_NOCOLUMNHEADER);
    // The requested row does not decide the place in a sorted list: "c" asked for 0 and lands at
    // 1, "A" asked for 2 and lands at 0. It still has to lie within the list, so 9 is refused with
    // three items present.
    EXPECT_EQ(list->insertItem(0, "b"), 0);
    EXPECT_EQ(list->insertItem(0, "c"), 1) << "a sorted list puts the item in its place";
    EXPECT_EQ(list->insertItem(2, "A"), 0);
    EXPECT_EQ(list->insertItem(9, "x"), -1);
    EXPECT_EQ(list->getItemText(2, 0), "c");
    EXPECT_TRUE(list->setItemText(2, 1, "author"));
    EXPECT_FALSE(list->setItemText(2, 2, "no column"));
    EXPECT_EQ(list->getItemText(2, 1), "author");
    EXPECT_TRUE(list->setItemData(1, 42));
    EXPECT_EQ(list->getItemData(1), 42u);
    EXPECT_TRUE(list->header()->isHidden());
    EXPECT_EQ(list->getColumnWidth(1), 150);

    list->setItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // In a single-selection list the second call leaves one item selected, not two.
    list->setItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->getSelectedCount(), 1) << "single selection";
    // The mask names only the focus, so the item's selection bit is left alone and reads back as
    // clear.
    list->setItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(list->getItemState(1, LVIS_FOCUSED | LVIS_SELECTED), unsigned(LVIS_FOCUSED))
        << "focus without selection";
    // Item 3 is one past the last of the three.
    EXPECT_FALSE(list->deleteItem(3));
    EXPECT_EQ(list->getItemCount(), 3);
}

TEST_F(ListControl, MovedItemsTakeTheirCellsSelectionAndFocus) {
    fill(6);
    // Every row gets its own text and number, so a cell or number left behind by a move shows up.
    for (int r = 0; r < 6; ++r) {
        list->setItemText(r, 1, QString("a%1").arg(r));
        list->setItemData(r, quintptr(100 + r));
    }
    // Row 4 is selected before row 1 so that selection order and row order differ.
    list->setItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    list->setItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_TRUE(list->moveItems({1, 4}, 0));
    const auto column = [&](int c) {
        QStringList texts;
        for (int r = 0; r < list->getItemCount(); ++r)
            texts << list->getItemText(r, c);
        return texts;
    };
    // Rows 1 and 4 go to the front in their own order and the others close up behind them. The
    // number 104 of old row 4 is therefore found at row 1.
    EXPECT_EQ(column(0), (QStringList{"Row 1", "Row 4", "Row 0", "Row 2", "Row 3", "Row 5"}));
    EXPECT_EQ(column(1), (QStringList{"a1", "a4", "a0", "a2", "a3", "a5"}));
    EXPECT_EQ(list->getItemData(1), 104u);
    EXPECT_EQ(list->getSelectedItemIndexes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(selectedItems(*list), (std::vector<int>{1, 0})) << "the order of selection stays";
    EXPECT_EQ(list->getFocusedItem(), 0);

    // Before an item past the end: to the end; a row between the moved ones stays put.
    ASSERT_TRUE(list->moveItems({0, 2, 4}, 9));
    // The moved rows are "Row 1", "Row 0" and "Row 3". "Row 4", "Row 2" and "Row 5" close up in
    // front of them, which puts the selected "Row 4" at 0 and "Row 1" at 3.
    EXPECT_EQ(column(0), (QStringList{"Row 4", "Row 2", "Row 5", "Row 1", "Row 0", "Row 3"}));
    EXPECT_EQ(list->getSelectedItemIndexes(), (std::vector<int>{0, 3}));
    EXPECT_EQ(list->getSelectedCount(), 2);
    list->setItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    // The search starts after the given row and -1 starts it at the top. With rows 0, 3 and 4
    // selected it walks through them and ends with -1.
    for (auto [after, next] : {std::pair{-1, 0}, {0, 3}, {3, 4}, {4, -1}})
        EXPECT_EQ(list->getNextSelectedItem(after), next) << after;
    list->setItemState(4, 0, LVIS_SELECTED);
    // The focus went along with "Row 1", from row 0 to row 3.
    EXPECT_EQ(list->getFocusedItem(), 3);

    // Items out of order, repeated or outside the list move nothing.
    for (const std::vector<int> &bad :
         {std::vector<int>{2, 1}, std::vector<int>{1, 1}, std::vector<int>{5, 6}, std::vector<int>{-1}})
        EXPECT_FALSE(list->moveItems(bad, 0));
    EXPECT_EQ(column(0), (QStringList{"Row 4", "Row 2", "Row 5", "Row 1", "Row 0", "Row 3"}));
}

TEST_F(ListControl, ColumnsComeAndGoAroundTheCells) {
    fill(2);
    list->setItemText(1, 1, "author");
    // The new column pushes "author" from column 1 to 2; deleting column 0 later brings it back to
    // 1. After that two columns are left, so column 2 no longer exists.
    EXPECT_EQ(list->insertColumn(1, "middle", 40), 1);
    EXPECT_EQ(list->getItemText(1, 0), "Row 1");
    EXPECT_EQ(list->getItemText(1, 1), "");
    EXPECT_EQ(list->getItemText(1, 2), "author");
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "middle");
    EXPECT_TRUE(list->deleteColumn(0));
    EXPECT_EQ(list->getItemText(1, 1), "author");
    EXPECT_FALSE(list->deleteColumn(2));
    EXPECT_EQ(list->getColumnCount(), 2);

    // A list without columns takes one for its first item's label.
    CPlayListCtrl bare;
    EXPECT_EQ(bare.insertItem(0, "label"), 0);
    EXPECT_EQ(bare.getColumnCount(), 1);
    EXPECT_EQ(bare.getItemText(0, 0), "label");

    // Sorting a filled list puts its items in order, equal ones as they were.
    CPlayListCtrl sorted;
    sorted.insertColumn(0, "name", 100);
    // The numbers record the order of insertion: b is 1, the first a is 2, c is 3 and the second a
    // is 4. They are what tells the two equal texts apart after sorting.
    int number = 0;
    for (const char *text : {"b", "a", "c", "a"})
        sorted.setItemData(sorted.insertItem(sorted.getItemCount(), text), quintptr(++number));
    // Setting the style sorts the items already there, without a separate call.
    sorted.modifyStyle(0, CPlayListCtrl::LVS_SORTASCENDING);
    QStringList texts;
    for (int r = 0; r < sorted.getItemCount(); ++r)
        texts << sorted.getItemText(r, 0);
    EXPECT_EQ(texts, (QStringList{"a", "a", "b", "c"}));
    // The numbers 2 and 4 at the top show that the equal texts kept their order.
    EXPECT_EQ(sorted.getItemData(0), 2u);
    EXPECT_EQ(sorted.getItemData(1), 4u);
}

TEST_F(ListControl, LabelEditingReportsItsEndAndWritesNothing) {
    fill(3);
    show();
    std::vector<std::tuple<int, QString, bool>> ends;
    // Collects each end of an edit, accepted or not, so both cases can be compared as whole
    // tuples.
    QObject::connect(list.get(), &CPlayListCtrl::labelEditEnded,
                     [&](int item, const QString &text, bool accepted) {
                         ends.emplace_back(item, text, accepted);
                     });
    EXPECT_FALSE(list->editLabel(1)) << "without LVS_EDITLABELS";
    list->modifyStyle(0, CPlayListCtrl::LVS_EDITLABELS);
    ASSERT_TRUE(list->editLabel(1));
    auto *editor = list->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText("renamed");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return ends.size() == 1; }));
    EXPECT_EQ(ends[0], std::make_tuple(1, QString("renamed"), true));
    // Accepting an edit only reports the new text through the signal; the cell keeps the old one
    // unless the receiver writes it.
    EXPECT_EQ(list->getItemText(1, 0), "Row 1");

    ASSERT_TRUE(list->editLabel(2));
    editor = nullptr;
    // The first editor may still be a child of the viewport, so the new one is picked by the label
    // it opened with.
    for (QLineEdit *open : list->viewport()->findChildren<QLineEdit *>())
        if (open->text() == "Row 2")
            editor = open;
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return ends.size() == 2; }));
    // A cancelled edit reports its item with an empty text and false.
    EXPECT_EQ(ends[1], std::make_tuple(2, QString(), false));
}

TEST_F(ListControl, OwnerDrawnRowsTakeTheColourSetsInTurn) {
    ControlColorSet first = list->getDefaultColorSet();
    first.background = RGB(0x10, 0x20, 0x30);
    first.limitBorder = RGB(0xF0, 0x00, 0x00);
    ControlColorSet second = list->getDefaultColorSet();
    second.background = RGB(0x40, 0x50, 0x60);
    list->addColorSet(first);
    list->addColorSet(second);
    // The list's own background equals the second set's, and that is the colour expected below the
    // last row.
    list->setBkColor(second.background);
    list->modifyStyle(0, CPlayListCtrl::LVS_OWNERDRAWFIXED);
    // A guide of 3 belongs to the third row, which is row 2.
    list->setLimitGuide(3);
    fill(5);
    show();
    EXPECT_EQ(list->getRowHeight(), 14);
    EXPECT_EQ(list->getTextIndent(), 6);
    EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).height(), 14);

    const QImage image = list->viewport()->grab().toImage();
    // At x 290 the probe lies in column 1, whose cells have no text here, so it meets only fills
    // and the guide. The heights 2, 16 and 30 are each two pixels into rows 0, 1 and 2, which take
    // the first, second and first set.
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    EXPECT_EQ(at(290, 2), qcolor(first.background));
    EXPECT_EQ(at(290, 16), qcolor(second.background));
    EXPECT_EQ(at(290, 30), qcolor(first.background));
    // Row 2 covers y 28 to 41, and the solid part of its guide takes the lowest two lines, 41 and
    // 40.
    EXPECT_EQ(at(290, 3 * 14 - 1), qcolor(first.limitBorder)) << "row 2 carries the guide";
    EXPECT_EQ(at(290, 3 * 14 - 2), qcolor(first.limitBorder));
    // The five rows end at y 70, so y 80 is in the empty area.
    EXPECT_EQ(at(290, 5 * 14 + 10), qcolor(second.background)) << "below the rows";

    // A change of the view's colours keeps the sets.
    QPalette colours = list->palette();
    // The palette change must not replace a colour set that was added explicitly.
    colours.setColor(QPalette::Text, Qt::red);
    list->setPalette(colours);
    EXPECT_EQ(list->getColorManager().getColorSet(0), first);
}

TEST_F(ListControl, AMouseDragMovesTheDraggedItem) {
    fill(8);
    list->setDragPermission(true);
    list->setDropPermission(true);
    show();
    const QPoint from = rowCenter(1);
    const QPoint to = rowCenter(4);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    // A move of 4 pixels from the press is too short to begin a drag; one of 12 is enough.
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(0, 4));
    EXPECT_FALSE(list->isDragging()) << "not yet the drag distance";
    // Drops the events of the press, such as the change of focus, so that the log starts with the
    // drag.
    log.clear();
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(0, 12));
    EXPECT_TRUE(list->isDragging());
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    EXPECT_EQ(list->getInsertMarkItem(), 4);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    EXPECT_FALSE(list->isDragging());
    // The end is reported before the move, so a listener handling the move finds the drag
    // finished.
    EXPECT_EQ(listener->withoutMoves(), (std::vector<std::string>{"begin", "end", "move 1 4"}));
    EXPECT_EQ(list->getSelectedCount(), 1);
    EXPECT_EQ(list->getNextSelectedItem(), 1) << "the release selects nothing";

    // Esc ends a drag with no drop; the timer stops with it.
    log.clear();
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    // Row 0 is the top row and a scroll zone, so moving there starts the timer that Esc has to
    // stop.
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, rowCenter(0));
    EXPECT_TRUE(list->isAutoScrolling());
    QTest::keyClick(list.get(), Qt::Key_Escape);
    EXPECT_FALSE(list->isDragging());
    EXPECT_FALSE(list->isAutoScrolling());
    // The release that follows Esc must add neither a move nor a drop.
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    EXPECT_EQ(listener->withoutMoves(), (std::vector<std::string>{"begin", "end"}));
}

TEST_F(ListControl, AutoScrollTicksScrollARowEach) {
    fill(30);
    list->setDragPermission(true);
    list->setDropPermission(true);
    show();
    // The scroll bar counts in rows here, so the value 5 makes row 5 the top one.
    list->verticalScrollBar()->setValue(5);
    ASSERT_EQ(list->getTopIndex(), 5);
    const QPoint start = rowCenter(6);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, rowCenter(5));
    ASSERT_TRUE(list->isAutoScrolling());
    // The ticks are called directly, which keeps the test from depending on the timer: two of them
    // take the top from 5 to 3.
    list->autoScrollTick();
    list->autoScrollTick();
    EXPECT_EQ(list->getTopIndex(), 3);
    // The left button is still held when the right one is released; its own release follows at the
    // end, after the drag is over.
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, rowCenter(3));
    EXPECT_FALSE(list->isDragging()) << "the right button cancels";
    EXPECT_FALSE(list->isAutoScrolling());
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, rowCenter(3));
}

TEST_F(ListControl, DroppedFilesReachTheListenersAsLocalPaths) {
    fill(2);
    show();
    log.clear();
    const auto drop = [&](const QList<QUrl> &urls) {
        // The mime data lives on the stack, which works because both events are delivered before
        // the lambda returns.
        QMimeData data;
        data.setUrls(urls);
        // Qt delivers a drop only to the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(20, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent event(QPointF(20, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    };
    drop({QUrl::fromLocalFile("/tmp/a.mp4"), QUrl("https://example.org/b.mp4"),
          QUrl::fromLocalFile("/tmp/c d.swf")});
    EXPECT_TRUE(listener->withoutMoves().empty())
        << "a list that does not accept files ignores them";
    list->dragAcceptFiles(true);
    drop({QUrl::fromLocalFile("/tmp/a.mp4"), QUrl("https://example.org/b.mp4"),
          QUrl::fromLocalFile("/tmp/c d.swf")});
    // A drop with no local file among its addresses reports nothing, so the log holds only the
    // line of the drop before it. In that one the web address was left out and the path with a
    // space kept as it is.
    drop({QUrl("https://example.org/b.mp4")});
    EXPECT_EQ(log, (std::vector<std::string>{"files /tmp/a.mp4 /tmp/c d.swf"}));
}

} // namespace
