// The pane layout library on a fake window system: panes, the splitter's
// idle and drag trackers, the follow tracker, sizers and the factory.
#include "panes/PainFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace panes;

namespace {

// Windows with client coordinates in their parent; a top-level window sits
// at its own screen position. A window's client area is its whole rectangle.
class FakeWindowSystem : public PainWindowSystem {
  public:
    struct Window {
        Window *parent = nullptr;
        int id = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool visible = true;
    };

    Window *make(Window *parent, int id, int x, int y, int w, int h, bool visible = true) {
        // Each window is allocated on its own, so the pointers handed out stay valid when the
        // vector grows.
        m_windows.push_back(std::make_unique<Window>(Window{parent, id, x, y, w, h, visible}));
        return m_windows.back().get();
    }
    static Window *of(PainWindow window) { return static_cast<Window *>(window); }
    // The window's rectangle in its parent's client coordinates.
    static PainRect placed(const Window *w) { return {w->x, w->y, w->x + w->w, w->y + w->h}; }

    bool isWindowVisible(PainWindow window) const override { return of(window)->visible; }
    bool showWindow(PainWindow window, int command) override {
        const bool was = of(window)->visible;
        of(window)->visible = command != SW_HIDE;
        return was;
    }
    // Null gives false, which the library code relies on when a lookup fails.
    bool getWindowRect(PainWindow window, PainRect &rect) const override {
        if (!window)
            return false;
        const PainPoint o = origin(of(window));
        rect = {o.x, o.y, o.x + of(window)->w, o.y + of(window)->h};
        return true;
    }
    bool setWindowPos(PainWindow window, int x, int y, int cx, int cy, unsigned flags) override {
        Window *w = of(window);
        // Checked on every call, so a container moved with flags 0 must add SWP_NOZORDER itself.
        EXPECT_TRUE(flags & SWP_NOZORDER);
        if (!(flags & SWP_NOMOVE)) {
            w->x = x;
            w->y = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            w->w = cx;
            w->h = cy;
        }
        if (flags & SWP_SHOWWINDOW)
            w->visible = true;
        if (flags & SWP_HIDEWINDOW)
            w->visible = false;
        return true;
    }
    // This override would hide the base class's other overloads, so the using declaration below
    // brings them back; the trackers convert whole rectangles.
    PainPoint screenToClient(PainWindow window, PainPoint p) const override {
        const PainPoint o = origin(of(window));
        return {p.x - o.x, p.y - o.y};
    }
    using PainWindowSystem::screenToClient;
    // Finds direct children only, by parent and id.
    PainWindow getDlgItem(PainWindow dialog, int id) const override {
        for (const auto &w : m_windows)
            if (w->parent == dialog && w->id == id)
                return w.get();
        return nullptr;
    }
    PainPoint getCursorPos() const override { return cursor; }
    void setCapture(PainWindow window) override { captured = window; }
    void releaseCapture() override { captured = nullptr; }
    void setCursor(PainWindow, PainCursor shape) override { lastCursor = shape; }

    PainPoint cursor;
    PainWindow captured = nullptr;
    // Starts as the shape a vertical splitter does not use, so reading SizeNS proves that the
    // cursor was set.
    PainCursor lastCursor = PainCursor::SizeWE;

  private:
    // Adds up the offsets to the top-level window: a bar at (10, 110) in a dialog at (100, 50)
    // starts at screen (110, 160).
    static PainPoint origin(const Window *w) {
        if (!w->parent)
            return {w->x, w->y};
        const PainPoint p = origin(w->parent);
        return {p.x + w->x, p.y + w->y};
    }
    std::vector<std::unique_ptr<Window>> m_windows;
};

using Window = FakeWindowSystem::Window;

// A dialog at screen (100, 50) with a pane above a 6-pixel bar and a pane
// below it: their union is client (10, 10)-(390, 266).
struct PaneSplitter : ::testing::Test {
    // Must stay first: the factory, the builder and the windows below are initialized from it in
    // order of declaration.
    FakeWindowSystem system;
    CPainFactory factory{system};
    CPainBuilder builder{system};
    Window *dialog = system.make(nullptr, 0, 100, 50, 400, 300);
    Window *top = system.make(dialog, 1, 10, 10, 380, 100);
    Window *bar = system.make(dialog, 2, 10, 110, 380, 6);
    Window *bottom = system.make(dialog, 3, 10, 116, 380, 150);
    // The fixture owns both panes and the record just points at them. A sizer made from this
    // record would delete them a second time.
    std::unique_ptr<CPainContainer> first = builder.makeWindowPane(top);
    std::unique_ptr<CPainContainer> second = builder.makeWindowPane(bottom);
    PainTrackInformation record;

    void SetUp() override {
        record.parent = dialog;
        record.bar = bar;
        record.first = first.get();
        record.second = second.get();
        record.vertical = true;
        // With these minimums the bar's top can go from client y 10 + 40 = 50 to 266 - 50 - 6 =
        // 210.
        record.firstMinimum = 40;
        record.secondMinimum = 50;
    }
    // Moves the pointer to a client y of the dialog and takes a drag step.
    void dragTo(CPainTracker &tracker, int clientY, int clientX = 200) {
        // Adds the dialog's origin to get screen coordinates. The default x of 200 lies within the
        // panes' width, so by default y alone decides whether the bar snaps.
        system.cursor = {100 + clientX, 50 + clientY};
        bool changed = false;
        tracker.onMouseMove(changed);
        EXPECT_TRUE(changed);
    }
};

TEST_F(PaneSplitter, ADragFollowsThePointerAndSnapsToTheNearerLimit) {
    system.cursor = {300, 162}; // two pixels into the bar
    auto idle = factory.createTracker(CPainFactory::Idle, system.cursor, &record);
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->onSetCursor(dialog, HTCLIENT, bar));
    EXPECT_EQ(system.lastCursor, PainCursor::SizeNS);
    // The pointer is still over the bar; the hit test alone makes this fail.
    EXPECT_FALSE(idle->onSetCursor(dialog, 2, bar));
    EXPECT_TRUE(idle->onButton(true, bar, system.cursor)) << "a press on the bar starts a drag";
    // Screen y 100 is above the bar, which starts at 160.
    EXPECT_FALSE(idle->onButton(true, bar, {300, 100}));
    idle->end();

    auto drag = factory.createTracker(CPainFactory::Drag, system.cursor, &record);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(system.captured, dialog);

    // 150 less the grab offset of 2 puts the bar at 148, and the panes end and start at its edges,
    // 148 and 154.
    dragTo(*drag, 150);
    EXPECT_EQ(bar->y, 148);
    EXPECT_EQ(FakeWindowSystem::placed(top), (PainRect{10, 10, 390, 148}));
    EXPECT_EQ(FakeWindowSystem::placed(bottom), (PainRect{10, 154, 390, 266}));

    // 20 is above the limit area of 50 to 216 and nearer its top, so the bar goes to 50 with no
    // grab offset.
    dragTo(*drag, 20);
    EXPECT_EQ(bar->y, 50) << "above the limits: the first pane keeps its minimum";
    EXPECT_EQ(top->h, 40);
    // Past the lower end the bar goes to 216 less its own height of 6.
    dragTo(*drag, 290);
    EXPECT_EQ(bar->y, 210) << "below: the second pane keeps its minimum";
    EXPECT_EQ(bottom->h, 50);
    dragTo(*drag, 120);
    EXPECT_EQ(bar->y, 118) << "back inside, the bar keeps the offset it was grabbed at";
    // x 395 is right of the panes, which end at 390. The pointer is then outside the limits, and y
    // 120 is above their middle at 133, so the top end wins.
    dragTo(*drag, 120, 395);
    EXPECT_EQ(bar->y, 50) << "beside the panes the bar snaps too";

    // During a drag the button logic is the reverse of the idle tracker's: the release is what
    // counts.
    EXPECT_FALSE(drag->onButton(true, bar, system.cursor));
    EXPECT_TRUE(drag->onButton(false, bar, system.cursor));
    drag->end();
    EXPECT_EQ(system.captured, nullptr);
}

TEST_F(PaneSplitter, APaneLeftWithoutRoomIsHiddenAndShownWhenItGrows) {
    // Without a minimum the limit area starts at the top of the panes, so the bar can take all the
    // room of the first one.
    record.firstMinimum = 0;
    system.cursor = {300, 162};
    auto drag = factory.createTracker(CPainFactory::Drag, system.cursor, &record);
    ASSERT_NE(drag, nullptr);
    // 12 - 2 = 10 is the top of the first pane, which leaves it no height.
    dragTo(*drag, 12);
    EXPECT_EQ(bar->y, 10);
    EXPECT_FALSE(top->visible);
    // The bar goes to 98, and 98 - 10 gives the pane a height of 88.
    dragTo(*drag, 100);
    EXPECT_TRUE(top->visible);
    EXPECT_EQ(top->h, 88);
}

TEST_F(PaneSplitter, TheStoredPositionIsHeldToTheLimits) {
    struct Case {
        int position;
        int barTop;
    };
    // Positions count from the top of the panes at client y 10. 500 is held to the lower limit, -5
    // and 10 give 5 and 20 and are raised to 50, and 100 lands on 110 within the limits.
    for (const Case c : {Case{500, 210}, Case{-5, 50}, Case{10, 50}, Case{100, 110}}) {
        // Puts the bar back so that a held case cannot pass on the position left by the one
        // before. The panes' outer edges stay the same through the passes, so the limits do too.
        bar->y = 110;
        record.position = c.position;
        record.flags = PainTrackInformation::PlaceAtPosition;
        auto idle = factory.createTracker(CPainFactory::IdleAtPosition, {}, &record);
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(bar->y, c.barTop) << c.position;
        EXPECT_EQ(top->y + top->h, c.barTop) << "the panes are laid out around it";
        EXPECT_EQ(bottom->y, c.barTop + 6);
    }

    // The record still carries PlaceAtPosition from the loop. The factory clears it in its copy
    // for this kind, so the bar stays and the panes are laid out around it: 130 - 10 = 120.
    bar->y = 130;
    record.position = 500;
    auto plain = factory.createTracker(CPainFactory::Idle, {}, &record);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(bar->y, 130) << "kind 0 does not place the bar";
    EXPECT_EQ(top->h, 120);
    EXPECT_EQ(record.flags, PainTrackInformation::PlaceAtPosition) << "the caller's record stays";
}

TEST_F(PaneSplitter, TheFactoryRefusesWhatCannotStart) {
    EXPECT_EQ(factory.createTracker(5, {}, &record), nullptr);
    EXPECT_EQ(factory.createTracker(-1, {}, &record), nullptr);
    EXPECT_NE(factory.createTracker(CPainFactory::Null, {}, nullptr), nullptr);
    // An idle tracker starts without a record, whereas the drag tracker below needs a complete
    // one.
    EXPECT_NE(factory.createTracker(CPainFactory::Idle, {}, nullptr), nullptr);
    EXPECT_EQ(factory.createTracker(CPainFactory::Drag, {}, nullptr), nullptr);
    PainTrackInformation noBar = record;
    noBar.bar = nullptr;
    EXPECT_EQ(factory.createTracker(CPainFactory::Drag, {}, &noBar), nullptr);
    PainTrackInformation noSecond = record;
    noSecond.second = nullptr;
    EXPECT_EQ(factory.createTracker(CPainFactory::Follow, {}, &noSecond), nullptr);
    // The refusal matters for ownership too: the fixture's panes stay with the fixture.
    EXPECT_EQ(factory.createSizer(record, noSecond), nullptr);
    // Starts as true because a window sizer would overwrite the value; the null sizer must not
    // touch it.
    bool changed = true;
    factory.createNullSizer()->update(changed);
    EXPECT_TRUE(changed) << "the null sizer leaves changed as it was";
}

TEST(PaneSplitContainer, LessRoomThanTheHeadGivesTheHeadAllOfIt) {
    FakeWindowSystem system;
    CPainBuilder builder(system);
    Window *dialog = system.make(nullptr, 0, 0, 0, 400, 300);
    // The controls leave 10 pixels between head and body (40 to 50) and between body and tail (150
    // to 160), which the split measures when it is built.
    Window *head = system.make(dialog, 1, 10, 10, 380, 30);
    Window *body = system.make(dialog, 2, 10, 50, 380, 100);
    Window *tail = system.make(dialog, 3, 10, 160, 380, 20);
    std::vector<CPainBuilder::Entry> entries;
    entries.push_back({builder.makeWindowPane(head), CPainBuilder::Head});
    entries.push_back({builder.makeWindowPane(body), CPainBuilder::Body});
    entries.push_back({builder.makeWindowPane(tail), CPainBuilder::Tail});
    // Role 7 matches no part, so this pane is dropped and the split is still made from the other
    // three.
    entries.push_back({builder.makeEmptyPane(), 7});
    auto split = builder.makeContainer(CPainBuilder::SplitKind, true, dialog, std::move(entries));
    ASSERT_NE(split, nullptr);
    auto *parts = dynamic_cast<CPainContainerSplit *>(split.get());
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->getGapAfterHead(), 10);
    EXPECT_EQ(parts->getGapBeforeTail(), 10);

    // A height of 25 is less than the head's 30, so the head takes all of it and the other parts
    // are hidden.
    split->move(20, 5, 300, 25, SWP_SHOWWINDOW);
    EXPECT_EQ(FakeWindowSystem::placed(head), (PainRect{20, 5, 320, 30}));
    EXPECT_FALSE(body->visible);
    EXPECT_FALSE(tail->visible);

    // The head returns to 30, not to the 25 it was squeezed to. The tail keeps its 20 at the end,
    // and the body gets the rest after both gaps: 200 - 30 - 20 - 10 - 10 = 130.
    split->move(20, 5, 300, 200, SWP_SHOWWINDOW);
    EXPECT_EQ(FakeWindowSystem::placed(head), (PainRect{20, 5, 320, 35}));
    EXPECT_EQ(FakeWindowSystem::placed(body), (PainRect{20, 45, 320, 175}));
    EXPECT_EQ(FakeWindowSystem::placed(tail), (PainRect{20, 185, 320, 205}));
    EXPECT_TRUE(body->visible && tail->visible);

    // Without a move the split stays where its head is.
    split->move(0, 0, 300, 100, SWP_NOMOVE);
    // The head still starts at 5 despite the zero origin passed in. The split then ends at 105,
    // and a tail of 20 starts at 85.
    EXPECT_EQ(head->y, 5);
    EXPECT_EQ(tail->y, 85);

    // 2 is neither the list kind nor the split kind.
    EXPECT_EQ(builder.makeContainer(2, true, dialog, {}), nullptr);
}

TEST(PaneListContainer, ChildrenShareTheExtentAlongTheAxis) {
    FakeWindowSystem system;
    CPainBuilder builder(system);
    Window *dialog = system.make(nullptr, 0, 30, 40, 400, 300);
    Window *a = system.make(dialog, 11, 10, 10, 100, 50);
    Window *b = system.make(dialog, 12, 150, 30, 80, 20);
    // No window has id 99, so it is skipped and the list holds two panes.
    auto list = builder.makeIdList(dialog, true, {11, 12, 99});
    ASSERT_EQ(list->getCount(), 2);
    // A vertical list gives its children the same top and height, while each keeps its own left
    // and width. The zero x and width are ignored.
    list->move(0, 100, 0, 60, 0);
    EXPECT_EQ(FakeWindowSystem::placed(a), (PainRect{10, 100, 110, 160}));
    EXPECT_EQ(FakeWindowSystem::placed(b), (PainRect{150, 100, 230, 160}));
    PainRect all;
    list->getRect(all);
    // The union is in screen coordinates: client (10, 100)-(230, 160) shifted by the dialog's
    // origin (30, 40).
    EXPECT_EQ(all, (PainRect{40, 140, 260, 200}));
}

TEST(PaneGroupContainer, MembersFollowTheAnchorWhichStaysHidden) {
    FakeWindowSystem system;
    CPainBuilder builder(system);
    Window *dialog = system.make(nullptr, 0, 0, 0, 400, 300);
    // Hidden from the start: the anchor gives the group its position and is not shown itself.
    Window *anchor = system.make(dialog, 100, 20, 20, 50, 20, false);
    Window *label = system.make(dialog, 101, 25, 45, 40, 10);
    Window *edit = system.make(dialog, 102, 80, 22, 60, 12);
    auto group = builder.makeGroup(dialog, 100, {101, 102, 999});
    ASSERT_EQ(group->getMembers().size(), 2u);
    // The anchor takes the new position and size. The members keep their sizes and their offsets
    // of (5, 25) and (60, 2), which puts them at (205, 125) and (260, 102).
    group->move(200, 100, 60, 20, SWP_SHOWWINDOW);
    EXPECT_EQ(FakeWindowSystem::placed(anchor), (PainRect{200, 100, 260, 120}));
    EXPECT_FALSE(anchor->visible);
    EXPECT_EQ(FakeWindowSystem::placed(label), (PainRect{205, 125, 245, 135}));
    EXPECT_EQ(FakeWindowSystem::placed(edit), (PainRect{260, 102, 320, 114}));
    // True although the anchor is hidden, so the answer has to come from the members.
    EXPECT_TRUE(group->isVisible());
    group->show(SW_HIDE);
    EXPECT_FALSE(label->visible || edit->visible);
    group->show(SW_SHOW);
    EXPECT_FALSE(anchor->visible);
}

TEST(PaneNoMoveTopContainer, TakesOnlyLeftAndWidth) {
    FakeWindowSystem system;
    CPainBuilder builder(system);
    // An origin away from zero would expose a mix-up of screen and client coordinates in the kept
    // top.
    Window *dialog = system.make(nullptr, 0, 70, 80, 400, 300);
    Window *inner = system.make(dialog, 1, 10, 40, 100, 30);
    auto pane = builder.makeNoMoveTop(dialog, builder.makeWindowPane(inner));
    // The left edge 5 and width 300 are taken; the top 200 and height 80 are dropped, so the
    // window stays at 40 to 70.
    pane->move(5, 200, 300, 80, 0);
    EXPECT_EQ(FakeWindowSystem::placed(inner), (PainRect{5, 40, 305, 70}));
}

// A pane attached to the right edge and one attached to the bottom edge.
struct PaneSizer : ::testing::Test {
    FakeWindowSystem system;
    CPainFactory factory{system};
    CPainBuilder builder{system};
    Window *dialog = system.make(nullptr, 0, 100, 50, 400, 300);
    Window *wide = system.make(dialog, 1, 10, 10, 370, 100);  // right margin 20
    Window *tall = system.make(dialog, 2, 10, 120, 200, 150); // bottom margin 30

    // The panes are released because the sizer deletes them. The second panes are empty but not
    // null: createSizer refuses null, and an empty rectangle makes the first pane the attached
    // one.
    std::unique_ptr<CPainSizer> make(int flags) {
        PainTrackInformation right;
        right.parent = dialog;
        right.first = builder.makeWindowPane(wide).release();
        right.second = builder.makeEmptyPane().release();
        right.firstMinimum = 100;
        right.flags = flags;
        PainTrackInformation down;
        down.parent = dialog;
        down.first = builder.makeWindowPane(tall).release();
        down.second = builder.makeEmptyPane().release();
        down.vertical = true;
        down.firstMinimum = 80;
        down.flags = flags;
        return factory.createSizer(right, down);
    }
};

TEST_F(PaneSizer, AttachedPanesFollowTheWindowsEdges) {
    auto sizer = make(PainTrackInformation::MinimumInWindow);
    ASSERT_NE(sizer, nullptr);
    // The window grows by 100 to the right and 60 downwards. The wide pane's right edge moves from
    // 380 to 480 and the tall pane's bottom from 270 to 330, while their other edges stay.
    dialog->w = 500;
    dialog->h = 360;
    bool changed = false;
    sizer->update(changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(FakeWindowSystem::placed(wide), (PainRect{10, 10, 480, 110}));
    EXPECT_EQ(FakeWindowSystem::placed(tall), (PainRect{10, 120, 210, 330}));
}

TEST_F(PaneSizer, LimitSizingPushesOnlyTheRightAndBottomEdges) {
    auto sizer = make(PainTrackInformation::MinimumInWindow);
    ASSERT_NE(sizer, nullptr);
    // Screen: the wide pane's left is 110, the tall pane's top 170.
    PainRect small{120, 60, 125, 65};
    sizer->limitSizing(0, small);
    EXPECT_EQ(small, (PainRect{120, 60, 110 + 100 + 20, 170 + 80 + 30}));
    // Already beyond both limits, so nothing is pulled inwards.
    PainRect large{0, 0, 900, 900};
    sizer->limitSizing(0, large);
    EXPECT_EQ(large, (PainRect{0, 0, 900, 900}));

    // With flags 0 the minimums of 100 and 80 are ignored. This sizer has panes of its own on the
    // same windows, so both sizers can be destroyed independently.
    auto withoutMinimum = make(0);
    PainRect none{100, 60, 105, 65};
    withoutMinimum->limitSizing(0, none);
    EXPECT_EQ(none, (PainRect{100, 60, 110 + 20, 170 + 30})) << "the margins alone";
}

} // namespace
