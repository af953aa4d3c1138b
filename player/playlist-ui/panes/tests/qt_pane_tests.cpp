// The pane layout library over real widgets: a splitter bar dragged between
// two widgets, a group following its hidden anchor, and the sizer's limits
// as the window's minimum size.
#include "panes/PainFactory.h"
#include "panes/QtPainWindowSystem.h"

#include "kivtest/qtapp.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace panes;

// Fontconfig keeps its caches to the end of the process.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer drops a leak only when its stack matches this pattern; leaks from any other
    // code still fail the run.
    return "leak:libfontconfig.so";
}

namespace {

struct QtPanes : ::testing::Test {
    // Runs once before the first test, because Qt needs the application object before any widget,
    // and the fixture's own dialog is one.
    static void SetUpTestSuite() { kiv::test::makeApplication("PaneLayout_tests"); }

    // The dialog owns the widget as its parent. The id survives only as the decimal object name.
    // Children are made before dialog.show() so that they appear with it.
    template <typename W> W *child(int id, QRect geometry) {
        auto *w = new W(&dialog);
        w->setObjectName(QString::number(id));
        w->setGeometry(geometry);
        return w;
    }
    PainPoint screen(QPoint client) const {
        const QPoint global = dialog.mapToGlobal(client);
        return {global.x(), global.y()};
    }

    QWidget dialog;
    // Declared before the factory and the builder, since both are constructed from it.
    QtPainWindowSystem system;
    CPainFactory factory{system};
    CPainBuilder builder{system};
};

TEST_F(QtPanes, ADraggedBarLaysOutTwoWidgets) {
    dialog.resize(400, 300);
    auto *upper = child<QListWidget>(1017, {10, 10, 380, 100});
    auto *bar = child<QFrame>(1100, {10, 110, 380, 6});
    auto *lower = child<QListWidget>(1024, {10, 116, 380, 150});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto first = builder.makeWindowPane(QtPainWindowSystem::window(upper));
    auto second = builder.makeWindowPane(QtPainWindowSystem::window(lower));
    // The record borrows the panes through get(), so `first` and `second` must outlive both
    // trackers.
    PainTrackInformation record;
    record.parent = QtPainWindowSystem::window(&dialog);
    record.bar = QtPainWindowSystem::window(bar);
    record.first = first.get();
    record.second = second.get();
    record.vertical = true;
    record.firstMinimum = 40;
    record.secondMinimum = 50;

    // Two pixels below the bar's top edge at 110; the drag keeps this offset.
    const PainPoint grab = screen({200, 112});
    system.setPointer(&grab);
    auto idle = factory.createTracker(CPainFactory::Idle, grab, &record);
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->onSetCursor(record.parent, HTCLIENT, record.bar));
    EXPECT_EQ(dialog.cursor().shape(), Qt::SizeVerCursor);
    ASSERT_TRUE(idle->onButton(true, record.bar, grab));
    idle->end();

    auto drag = factory.createTracker(CPainFactory::Drag, grab, &record);
    ASSERT_NE(drag, nullptr);
    const PainPoint moved = screen({200, 150});
    system.setPointer(&moved);
    bool changed = false;
    drag->onMouseMove(changed);
    // Pointer at 150 less the offset of 2 puts the bar's top at 148. The upper list ends there
    // (148 - 10 = 138 high); the lower one starts at 148 + 6 = 154 and keeps its bottom at 266,
    // leaving 112.
    EXPECT_EQ(bar->geometry(), QRect(10, 148, 380, 6));
    EXPECT_EQ(upper->geometry(), QRect(10, 10, 380, 138));
    EXPECT_EQ(lower->geometry(), QRect(10, 154, 380, 112));

    // Unlimited, this would put the bar at 3, above the upper list's own top, so firstMinimum has
    // to stop it.
    const PainPoint beyond = screen({200, 5});
    system.setPointer(&beyond);
    drag->onMouseMove(changed);
    EXPECT_EQ(upper->height(), 40);
    drag->end();
    // The system outlives `beyond`, a local of this test.
    system.setPointer(nullptr);
}

TEST_F(QtPanes, AGroupMovesItsMembersAndItsAnchorStaysHidden) {
    dialog.resize(400, 300);
    auto *anchor = child<QWidget>(100, {20, 20, 50, 20});
    // An explicit hide() keeps the anchor hidden when the dialog is shown.
    anchor->hide();
    auto *label = child<QLabel>(101, {25, 45, 40, 10});
    auto *edit = child<QLabel>(102, {80, 22, 60, 12});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto group = builder.makeGroup(QtPainWindowSystem::window(&dialog), 100, {101, 102});
    ASSERT_EQ(group->getMembers().size(), 2u);
    // The anchor goes from (20, 20) to (200, 100), so each member shifts by (180, 80). Its growth
    // from 50 to 60 wide does not move them, and SWP_SHOWWINDOW must not reveal it.
    EXPECT_TRUE(group->move(200, 100, 60, 20, SWP_SHOWWINDOW));
    EXPECT_EQ(anchor->geometry(), QRect(200, 100, 60, 20));
    EXPECT_TRUE(anchor->isHidden());
    EXPECT_EQ(label->pos(), QPoint(205, 125));
    EXPECT_EQ(edit->pos(), QPoint(260, 102));
    EXPECT_TRUE(label->isVisible());
}

TEST_F(QtPanes, TheSizersLimitsBecomeTheMinimumSize) {
    dialog.resize(400, 300);
    auto *wide = child<QListWidget>(1, {10, 10, 370, 100});
    auto *tall = child<QListWidget>(2, {10, 120, 200, 150});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    PainTrackInformation right;
    right.parent = QtPainWindowSystem::window(&dialog);
    right.first = builder.makeWindowPane(QtPainWindowSystem::window(wide)).release();
    right.second = builder.makeEmptyPane().release();
    right.firstMinimum = 100;
    right.flags = PainTrackInformation::MinimumInWindow;
    // The copy carries over the parent and the flag; both panes are then replaced so that the
    // records share none.
    PainTrackInformation down = right;
    down.first = builder.makeWindowPane(QtPainWindowSystem::window(tall)).release();
    down.second = builder.makeEmptyPane().release();
    down.vertical = true;
    down.firstMinimum = 80;
    auto sizer = factory.createSizer(right, down);
    ASSERT_NE(sizer, nullptr);
    QtPainWindowSystem::applyMinimumSize(*sizer, &dialog);
    // Leading edge, pane minimum and trailing margin: 400 - 380 = 20 on the right, 300 - 270 = 30
    // below, giving 130 by 230.
    EXPECT_EQ(dialog.minimumSize(), QSize(10 + 100 + 20, 120 + 80 + 30));

    dialog.resize(500, 400);
    bool changed = false;
    sizer->update(changed);
    // Each list takes the 100 extra pixels along its own record's axis only: 370 becomes 470 wide,
    // 150 becomes 250 high.
    EXPECT_EQ(wide->geometry(), QRect(10, 10, 470, 100));
    EXPECT_EQ(tall->geometry(), QRect(10, 120, 200, 250));
}

} // namespace
