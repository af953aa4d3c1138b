// The headless core of the playlist list controls: selection order and
// enumeration, listeners, colour sets and checker patterns, row plans, and the
// drag behaviour over a fake list.
#include "ListTestSupport.h"

#include "playlistui/ControlColorManager.h"
#include "playlistui/ItemSelectedManager.h"
#include "playlistui/ListDragController.h"
#include "playlistui/ListRowPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace playlistui;

namespace {

// An empty selection gives a null enumerator, which ends the loop before it starts and yields an
// empty vector.
std::vector<int> items(const CItemSelectedManager &manager) {
    std::vector<int> result;
    std::unique_ptr<CItemEnumerater> e = manager.enumerate();
    for (; e && !e->isEnd(); e->next())
        result.push_back(e->getItem());
    return result;
}

// Builds the change record a list view would send: item, what changed, new state, old state.
// Selecting passes the selected bit as new and 0 as old, deselecting the reverse.
void setSelected(CItemSelectedManager &manager, int item, bool selected) {
    manager.onItemChanged({item, LVIF_STATE, selected ? unsigned(LVIS_SELECTED) : 0u,
                           selected ? 0u : unsigned(LVIS_SELECTED)});
}

// The manager ignores items it has no entry for, so the entries must exist before anything is
// selected. Inserting at the current count appends.
CItemSelectedManager listOf(int count) {
    CItemSelectedManager manager;
    for (int i = 0; i < count; ++i)
        manager.insertItem(i);
    return manager;
}

TEST(ItemSelectedManager, EnumeratesInTheOrderOfSelection) {
    CItemSelectedManager manager = listOf(10);
    EXPECT_EQ(manager.enumerate(), nullptr);
    for (int item : {7, 2, 5})
        setSelected(manager, item, true);
    EXPECT_EQ(items(manager), (std::vector<int>{7, 2, 5}));
    // Deselecting gives up the item's number and selecting it again takes a new one, so 2 moves
    // behind 5.
    setSelected(manager, 2, false);
    setSelected(manager, 2, true);
    EXPECT_EQ(items(manager), (std::vector<int>{7, 5, 2}));

    // Only state changes count, and a repeated selection keeps its number.
    manager.onItemChanged({3, LVIF_TEXT, LVIS_SELECTED, 0});
    // Old and new state are both selected here, so nothing changed and 7 stays first.
    manager.onItemChanged({7, LVIF_STATE, LVIS_SELECTED, LVIS_SELECTED});
    EXPECT_EQ(items(manager), (std::vector<int>{7, 5, 2}));

    manager.selectAllInOrder(10);
    EXPECT_EQ(items(manager), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The ten items take the numbers 1 to 10, which leaves 11 as the next.
    EXPECT_EQ(manager.getNextOrder(), 11);
}

TEST(ItemSelectedManager, FollowsInsertsAndDeletesAndRestartsWhenEmptied) {
    CItemSelectedManager manager = listOf(6);
    for (int item : {4, 1})
        setSelected(manager, item, true);
    // The entry inserted at 0 shifts the selected 4 and 1 to 5 and 2. Deleting the unselected
    // entry 3 then moves 5 back to 4 and leaves 2 alone.
    manager.insertItem(0);
    EXPECT_EQ(items(manager), (std::vector<int>{5, 2}));
    manager.deleteItem(3);
    EXPECT_EQ(items(manager), (std::vector<int>{4, 2}));
    // An index equal to the count is allowed and appends: six entries, one more, one less and one
    // more make seven.
    manager.insertItem(manager.getEntryCount());
    EXPECT_EQ(manager.getEntryCount(), 7);

    manager.deleteAllItems();
    EXPECT_EQ(manager.enumerate(), nullptr);
    for (int i = 0; i < 3; ++i)
        manager.insertItem(i);
    setSelected(manager, 1, true);
    EXPECT_EQ(manager.getNextOrder(), 2) << "numbering restarts at 1";
}

TEST(ItemSelectedManager, ReorderedEntriesKeepTheirNumbers) {
    CItemSelectedManager manager = listOf(5);
    for (int item : {3, 0})
        setSelected(manager, item, true);
    // Position i receives the entry that was at order[i]: old entry 3 comes to 0 and old entry 0
    // to 2. Entry 3 was selected first, so the enumeration gives 0 and then 2.
    manager.reorderItems({3, 4, 0, 1, 2});
    EXPECT_EQ(items(manager), (std::vector<int>{0, 2}));
    // Orders of the wrong size, with a repeated or an unknown entry change nothing.
    for (const std::vector<int> &bad :
         {std::vector<int>{0, 1, 2, 3}, std::vector<int>{0, 0, 1, 2, 3}, std::vector<int>{0, 1, 2, 3, 5}})
        manager.reorderItems(bad);
    EXPECT_EQ(items(manager), (std::vector<int>{0, 2}));
}

TEST(ItemSelectedManager, IndexesOutsideTheEntriesChangeNothing) {
    CItemSelectedManager manager = listOf(3);
    setSelected(manager, 1, true);
    // With three entries, 3 would still append; 5 would leave a gap and is ignored.
    manager.insertItem(5);
    manager.insertItem(-1);
    manager.deleteItem(3);
    manager.deleteItem(-2);
    setSelected(manager, 3, true);
    EXPECT_EQ(manager.getEntryCount(), 3);
    EXPECT_EQ(items(manager), (std::vector<int>{1}));
    // Selecting the missing item 3 used up no number: item 1 holds 1 and the next is still 2.
    EXPECT_EQ(manager.getNextOrder(), 2);

    CItemSelectedManager empty;
    empty.deleteItem(0);
    EXPECT_EQ(empty.getEntryCount(), 0);
}

TEST(ItemSelectedManager, ClearingEveryItemAtOnceForgetsTheOldNumbers) {
    CItemSelectedManager manager = listOf(10);
    for (int item : {3, 5, 8})
        setSelected(manager, item, true);
    // Item -1 stands for all items at once, as in the list-view messages. A selection made
    // afterwards must not bring 3, 5 or 8 back.
    setSelected(manager, -1, false);
    EXPECT_EQ(manager.enumerate(), nullptr);
    setSelected(manager, 2, true);
    EXPECT_EQ(items(manager), (std::vector<int>{2}));
}

TEST(ItemSelectedManager, MovesOfABlockIntoItselfAreRefused) {
    // The selection is listed in the order of selecting, followed by drop positions expected to be
    // refused and to be allowed.
    struct Case {
        std::vector<int> selection;
        std::vector<int> refused;
        std::vector<int> permitted;
    };
    // An unbroken run of several rows refuses drops on its rows except the last: 3, 4, 5 refuses 3
    // and 4 but allows 5. The run 9, 8, 7 shows that the order of selecting does not matter.
    // Separate rows and a single row refuse none of the positions tried, and an empty selection
    // refuses all of them.
    const Case cases[] = {
        {{3, 4, 5}, {3, 4}, {0, 2, 5, 6}},
        {{9, 8, 7}, {7, 8}, {6, 9, 10}},
        {{2, 5}, {}, {0, 2, 3, 4, 5, 6}},
        {{4}, {}, {0, 4, 5}},
        {{3, 4, 6}, {}, {3, 4, 5}}, // the run breaks at 6
        {{}, {0, 1, 5}, {}},
    };
    for (const Case &c : cases) {
        CItemSelectedManager manager = listOf(12);
        for (int item : c.selection)
            setSelected(manager, item, true);
        for (int p : c.refused)
            EXPECT_FALSE(manager.isMovePermitted(p))
                << "drop " << p << " on run of " << c.selection.size();
        for (int p : c.permitted)
            EXPECT_TRUE(manager.isMovePermitted(p))
                << "drop " << p << " on run of " << c.selection.size();
    }
}

TEST(ItemEnumerater, WalksToTheEnd) {
    CItemEnumeraterImpl e({4, 1});
    EXPECT_FALSE(e.isEnd());
    EXPECT_EQ(e.getItem(), 4);
    e.next();
    EXPECT_EQ(e.getItem(), 1);
    e.next();
    EXPECT_TRUE(e.isEnd());
    // A step past the end leaves the enumerator at the end.
    e.next();
    EXPECT_TRUE(e.isEnd());
}

TEST(ListCtrlNotifier, OwnsItsListenersAndRefusesNullAndDuplicates) {
    std::vector<std::string> log;
    bool firstDeleted = false;
    bool secondDeleted = false;
    {
        CListCtrlNotifierImpl notifier;
        // Listeners are created on the heap because the notifier deletes them, either on removal
        // or in its own destructor. The inner block ends the notifier's life so that the second
        // case can be checked.
        auto *first = new RecordingListener(log, &firstDeleted);
        auto *second = new RecordingListener(log, &secondDeleted);
        EXPECT_FALSE(notifier.addListener(nullptr));
        EXPECT_TRUE(notifier.addListener(first));
        EXPECT_FALSE(notifier.addListener(first));
        EXPECT_TRUE(notifier.addListener(second));
        EXPECT_EQ(notifier.getListenerCount(), 2);
        notifier.notifyItemChanged(&notifier);
        // One notification reaches both listeners, and each writes one line to the shared log.
        EXPECT_EQ(log.size(), 2u);

        EXPECT_FALSE(notifier.removeListener(nullptr));
        EXPECT_TRUE(notifier.removeListener(first));
        EXPECT_TRUE(firstDeleted);
        EXPECT_EQ(notifier.getListenerCount(), 1);
        // This listener was never added and lives on the stack, so the refused removal must not
        // delete it either.
        RecordingListener stranger(log);
        EXPECT_FALSE(notifier.removeListener(&stranger));
        EXPECT_FALSE(secondDeleted);
    }
    EXPECT_TRUE(secondDeleted);
}

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The fallback colours for a manager with no sets of its own; the tests expect its focus patterns
// to be black and white.
ControlColorSet systemSet() {
    return makeDefaultColorSet({kWhite, kBlack, RGB(0, 0, 128), kWhite});
}

// The red channel names the set and the other two name the field, so a wrong colour tells where it
// came from: RGB(2, 7, 7) is highlightFocusFirst of set 2.
ControlColorSet customSet(int seed) {
    ControlColorSet set;
    set.background = RGB(seed, 1, 1);
    set.text = RGB(seed, 2, 2);
    set.focusFirst = RGB(seed, 3, 3);
    set.focusSecond = RGB(seed, 4, 4);
    set.highlightBackground = RGB(seed, 5, 5);
    set.highlightText = RGB(seed, 6, 6);
    set.highlightFocusFirst = RGB(seed, 7, 7);
    set.highlightFocusSecond = RGB(seed, 8, 8);
    set.limitBorder = RGB(seed, 9, 9);
    return set;
}

TEST(CheckerPattern, IsAPackedTwoByTwoBitmap) {
    // The six channel values all differ, so a swapped channel or pixel shows in the comparison.
    const CheckerPattern bytes = makeCheckerPattern(RGB(0x11, 0x22, 0x33), RGB(0xAA, 0xBB, 0xCC));
    const std::vector<std::uint8_t> expected = {
        0x28, 0, 0,    0,    2,    0, 0,    0,    2,    0, 0,    0,    1,    0,
        0x20, 0, 0,    0,    0,    0, 0,    0,    0,    0, 0,    0,    0,    0,
        0,    0, 0,    0,    0,    0, 0,    0,    0,    0, 0,    0,    0xcc, 0xbb,
        0xaa, 0, 0x33, 0x22, 0x11, 0, 0x33, 0x22, 0x11, 0, 0xcc, 0xbb, 0xaa, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(checkerPixel(bytes, 0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(checkerPixel(bytes, 1, 0), RGB(0xAA, 0xBB, 0xCC));
    // Coordinates beyond the two by two pixels repeat the pattern: 3 and 5 have an even sum, like
    // 0 and 0, and give the first colour.
    EXPECT_EQ(checkerPixel(bytes, 3, 5), RGB(0x11, 0x22, 0x33));
}

TEST(ControlColorManager, AddedSetsTakeTheRowsInTurn) {
    CControlColorManager colors(systemSet());
    // As long as no set has been added, every row gets the system colours.
    EXPECT_EQ(colors.getColorSet(3), systemSet());
    const FocusPatternPair &defaults = colors.getFocusPatterns(0);
    ASSERT_TRUE(defaults.normal && defaults.selected);
    EXPECT_EQ(*defaults.normal, makeCheckerPattern(kBlack, kWhite));
    EXPECT_EQ(*defaults.selected, makeCheckerPattern(kBlack, kWhite));
    colors.rebuildDefaultPatterns();
    EXPECT_EQ(*colors.getFocusPatterns(0).normal, makeCheckerPattern(kBlack, kWhite));

    colors.addColorSet(customSet(1));
    colors.addColorSet(customSet(2));
    for (int row : {0, 2, 4})
        EXPECT_EQ(colors.getColorSet(row), customSet(1)) << row;
    for (int row : {1, 3, 5})
        EXPECT_EQ(colors.getColorSet(row), customSet(2)) << row;
    // With two sets row 3 takes the second, since 3 modulo 2 is 1. The normal pattern comes from
    // its focus pair and the selected one from its highlight focus pair.
    const FocusPatternPair &second = colors.getFocusPatterns(3);
    EXPECT_EQ(*second.normal, makeCheckerPattern(RGB(2, 3, 3), RGB(2, 4, 4)));
    EXPECT_EQ(*second.selected, makeCheckerPattern(RGB(2, 7, 7), RGB(2, 8, 8)));
}

TEST(ListRowPainter, RowHeightAndIndentFollowTheFont) {
    // A negative font height counts by its size. The row height of 14 equals 12 plus twice the
    // border of 1, and the indent is half the font height, rounded down: 6 for 12 and 7 for 15.
    const ListRowMetrics metrics = computeRowMetrics(-12, 1);
    EXPECT_EQ(metrics.rowHeight, 14);
    EXPECT_EQ(metrics.textIndent, 6);
    EXPECT_EQ(computeRowMetrics(15, 1).textIndent, 7);
}

struct Plan {
    std::vector<RowPaintOp> ops;
    // The pointers lead into ops, so the Plan has to stay alive and unchanged while they are used;
    // the tests keep it in a named variable.
    std::vector<const RowPaintOp *> of(RowPaintOp::Kind kind) const {
        std::vector<const RowPaintOp *> found;
        for (const RowPaintOp &op : ops)
            if (op.kind == kind)
                found.push_back(&op);
        return found;
    }
};

// Plans one row with fixed settings and no window or font, so each rectangle in the tests can be
// worked out by hand.
Plan plan(CControlColorManager &colors, RowPaintInput row, int guide = 0) {
    RowPaintSettings settings;
    settings.limitGuideCount = guide;
    settings.textIndent = 6;
    settings.cyBorder = 1;
    // Every character counts as 7 pixels wide, which makes "Row 0" 35 pixels.
    settings.textWidth = [](const std::string &text) { return int(text.size()) * 7; };
    Plan result;
    planRow(row, settings, colors, result.ops);
    return result;
}

// Rows are 14 pixels high and stacked from y 0, so item 1 covers 14 to 28. Two columns of 150 fill
// the width of 300, and the second cell has no text.
RowPaintInput row(int item, bool selected = false, bool focused = false, bool fullRow = false) {
    RowPaintInput input;
    input.item = item;
    input.rowRect = {0, item * 14, 300, item * 14 + 14};
    input.columnWidths = {150, 150};
    input.texts = {"Row " + std::to_string(item), ""};
    input.selected = selected;
    input.focused = focused;
    input.fullRow = fullRow;
    return input;
}

TEST(ListRowPainter, TheLimitGuideMarksTheBottomOfTheLastRowThatFits) {
    CControlColorManager colors(systemSet());
    colors.addColorSet(customSet(1));
    colors.addColorSet(customSet(2));
    for (int item = 0; item < 7; ++item) {
        const Plan p = plan(colors, row(item), 5);
        const auto solid = p.of(RowPaintOp::SolidStrip);
        const auto hatch = p.of(RowPaintOp::HatchStrip);
        // A guide of 5 belongs to the fifth row, item 4; no other row may carry strips.
        if (item != 4) {
            EXPECT_TRUE(solid.empty() && hatch.empty()) << item;
            continue;
        }
        // Each of the two columns gets its own solid and its own hatched strip.
        ASSERT_EQ(solid.size(), 2u);
        ASSERT_EQ(hatch.size(), 2u);
        // Row 4 ends at y 70. The solid strip takes 68 to 70 and the hatched one lies directly
        // above it, from 66 to 68.
        const int bottom = 5 * 14;
        EXPECT_EQ(solid[0]->rect, (ListRect{0, bottom - 2, 150, bottom}));
        EXPECT_EQ(hatch[1]->rect, (ListRect{150, bottom - 4, 300, bottom - 2}));
        EXPECT_EQ(solid[1]->color, RGB(1, 9, 9)) << "row 4 takes the first set";
        EXPECT_EQ(hatch[0]->color, RGB(1, 9, 9));
        EXPECT_EQ(hatch[0]->backColor, RGB(1, 1, 1)) << "the gaps show the cell's fill";
    }
    // A guide count of 0 turns the marking off.
    const Plan none = plan(colors, row(0), 0);
    EXPECT_TRUE(none.of(RowPaintOp::SolidStrip).empty());
}

TEST(ListRowPainter, ColumnsStopAtTheRowsRightEdge) {
    CControlColorManager colors(systemSet());
    RowPaintInput input = row(0);
    // The row ends in the middle of column 1, which is cut to 150 to 200. Column 2 would begin at
    // 300, beyond the edge, and gets no operations.
    input.rowRect.right = 200;
    input.columnWidths = {150, 150, 80};
    input.texts = {"a", "b", "c"};
    const Plan cut = plan(colors, input);
    const auto fills = cut.of(RowPaintOp::Fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1]->rect, (ListRect{150, 0, 200, 14}));

    // Without columns there is no cell to paint, so even the background fill is missing.
    input.columnWidths.clear();
    EXPECT_TRUE(plan(colors, input).ops.empty());
}

TEST(ListRowPainter, PlainSelectionHighlightsColumnZerosTextOnly) {
    CControlColorManager colors(systemSet());
    colors.addColorSet(customSet(1));
    const Plan p = plan(colors, row(0, true, true));
    // The operations are painted in this sequence, so their order matters: the highlight has to
    // cover the fill and lie under the text.
    ASSERT_EQ(p.ops.size(), 6u);
    // Cell 0: fill, label highlight, text, focus frame; cell 1: fill, text.
    EXPECT_EQ(p.ops[0].kind, RowPaintOp::Fill);
    EXPECT_EQ(p.ops[0].color, RGB(1, 1, 1));
    EXPECT_EQ(p.ops[1].kind, RowPaintOp::Fill);
    // "Row 0" is 35 pixels wide: from indent 6 to 35 + 12.
    EXPECT_EQ(p.ops[1].rect, (ListRect{6, 0, 47, 14}));
    EXPECT_EQ(p.ops[1].color, RGB(1, 5, 5));
    EXPECT_EQ(p.ops[2].kind, RowPaintOp::Text);
    EXPECT_EQ(p.ops[2].color, RGB(1, 6, 6));
    // The text starts at the indent and stays one border pixel away from the top, the bottom and
    // the right edge of the cell.
    EXPECT_EQ(p.ops[2].rect, (ListRect{6, 1, 149, 13}));
    EXPECT_EQ(p.ops[3].kind, RowPaintOp::Frame);
    EXPECT_EQ(p.ops[3].rect, p.ops[1].rect);
    EXPECT_EQ(*p.ops[3].pattern, makeCheckerPattern(RGB(1, 7, 7), RGB(1, 8, 8)));
    // Cell 1 keeps the normal background although the row is selected.
    EXPECT_EQ(p.ops[4].color, RGB(1, 1, 1));
    EXPECT_EQ(p.ops[5].color, RGB(1, 2, 2)) << "other columns keep the normal text colour";

    RowPaintInput narrow = row(0, true);
    // The highlight would reach to x 47, but the column ends at 20.
    narrow.columnWidths = {20, 150};

    const Plan narrowPlan = plan(colors, narrow);
    EXPECT_EQ(narrowPlan.ops[1].rect.right, 20) << "the highlight stays in column 0";
    // Focus without selection draws the frame with the normal focus colours instead of the
    // highlight ones.
    const Plan unselected = plan(colors, row(0, false, true));
    EXPECT_EQ(*unselected.of(RowPaintOp::Frame)[0]->pattern,
              makeCheckerPattern(RGB(1, 3, 3), RGB(1, 4, 4)));
}

TEST(ListRowPainter, FullRowSelectionFillsEveryCellAndFramesTheRow) {
    CControlColorManager colors(systemSet());
    colors.addColorSet(customSet(1));
    colors.addColorSet(customSet(2));
    const Plan p = plan(colors, row(1, true, true, true));
    const auto fills = p.of(RowPaintOp::Fill);
    // Both cells are filled with the highlight colour directly, so no separate fill for the label
    // follows. Row 1 takes the second set, hence red 2.
    ASSERT_EQ(fills.size(), 2u);
    for (const RowPaintOp *fill : fills)
        EXPECT_EQ(fill->color, RGB(2, 5, 5));
    for (const RowPaintOp *text : p.of(RowPaintOp::Text))
        EXPECT_EQ(text->color, RGB(2, 6, 6));
    const auto frames = p.of(RowPaintOp::Frame);
    ASSERT_EQ(frames.size(), 1u);
    // The frame comes last, because a later fill or text would paint over it.
    EXPECT_EQ(p.ops.back().kind, RowPaintOp::Frame);
    // One frame spans both columns, starting at x 4 rather than at the row's left edge.
    EXPECT_EQ(frames[0]->rect, (ListRect{4, 14, 300, 28}));
}

// A report-mode list of 20-pixel rows under a 20-pixel header, scrolled by
// whole rows.
class FakeList : public ListControlPort {
  public:
    int count = 0;
    int top = 0;
    int clientHeight = 100;
    bool header = true;
    // The insert mark and the scroll ticks ask for the pointer through getCursorPos, while
    // onMouseMove is given a point. Tests that need both to agree set this field first.
    ListPoint cursor;
    bool timer = false;
    bool captured = false;
    // Rectangles are only recorded. Inverting the same one twice restores the screen, so a mark
    // that was taken back appears here as a repeated entry.
    std::vector<ListRect> inverted;
    std::vector<int> redrawn;

    static constexpr int rowHeight = 20;
    static constexpr int width = 200;

    // Looks at the client area first, then the header, and calls the rest above or below. With top
    // 5, a point at y 25 falls on row 6, as 25 / 20 is 1.
    int hitTest(ListPoint p, unsigned &flags) const override {
        flags = 0;
        if (getClientRect().contains(p)) {
            const int item = top + p.y / rowHeight;
            if (item < count) {
                flags = LVHT_ONITEMLABEL;
                return item;
            }
            flags = LVHT_NOWHERE;
            return -1;
        }
        // The header has negative y values, so it must be tested before the rule that calls such
        // points above the list.
        if (header && getHeaderRect().contains(p)) {
            flags = LVHT_NOWHERE;
            return -1;
        }
        flags = p.y < 0 ? LVHT_ABOVE : LVHT_BELOW;
        return -1;
    }
    int getTopIndex() const override { return top; }
    // Counts whole rows only: a height of 90 gives 4, although half of a fifth row shows.
    int getCountPerPage() const override { return clientHeight / rowHeight; }
    int getItemCount() const override { return count; }
    bool getItemRect(int item, ListRect &rect) const override {
        if (item < 0 || item >= count)
            return false;
        // Rows scrolled out above the top get a negative y and still succeed; only items that do
        // not exist fail.
        const int y = (item - top) * rowHeight;
        rect = {0, y, width, y + rowHeight};
        return true;
    }
    ListRect getClientRect() const override { return {0, 0, width, clientHeight}; }
    bool isHeaderVisible() const override { return header; }
    ListRect getHeaderRect() const override { return {0, -20, width, 0}; }
    bool isInWindow(ListPoint p) const override {
        // The window reaches two pixels beyond the header and the client area on the outer sides,
        // like a border.
        return ListRect{-2, -22, width + 2, clientHeight + 2}.contains(p);
    }
    ListPoint getCursorPos() const override { return cursor; }
    void startTimer(int intervalMs) override {
        // Checks the interval on every start, in whichever test the timer is used.
        EXPECT_EQ(intervalMs, 200);
        timer = true;
    }
    void stopTimer() override { timer = false; }
    void setCapture(bool on) override { captured = on; }
    void takeFocus() override {}
    void invertRect(const ListRect &rect) override { inverted.push_back(rect); }
    // Both ends of the range are included.
    void redrawItems(int first, int last) override {
        for (int i = first; i <= last; ++i)
            redrawn.push_back(i);
    }
    void scrollBy(int dy) override {
        // Turns pixels into whole rows and stops at the last full page: 30 rows with 5 to a page
        // scroll no further than 25.
        top = std::clamp(top + dy / rowHeight, 0, std::max(0, count - getCountPerPage()));
    }
};

struct ListDrag : ::testing::Test {
    FakeList list;
    CListCtrlNotifierImpl notifier;
    CItemSelectedManager selection;
    // The controller is built from the members above it, so it has to stay declared after them.
    ListDragController drag{list, &notifier, notifier, selection};
    // Declared after the notifier and thus destroyed before it, while the notifier still holds the
    // listener. The listener's destructor must therefore not write to the log.
    std::vector<std::string> log;
    RecordingListener *listener = new RecordingListener(log);

    // The list's count and the selection's entries have to agree. Filling a second time without
    // emptying the selection first would add to the old entries.
    void fill(int count) {
        list.count = count;
        for (int i = 0; i < count; ++i)
            selection.insertItem(i);
    }
    void SetUp() override { ASSERT_TRUE(notifier.addListener(listener)); }
};

TEST_F(ListDrag, ScrollZonesFollowThePointer) {
    fill(30);
    list.top = 5;
    // Whole rows begin at y 0, 20, 40 and 60; the fifth begins at 80 and shows 10 of its 20
    // pixels. The expected zones are 1 for scrolling up, 2 for scrolling down and 3 for no
    // scrolling.
    list.clientHeight = 90; // four whole rows, the fifth shows half
    EXPECT_EQ(drag.getScrollZone({10, 5}), 1) << "top row";
    EXPECT_EQ(drag.getScrollZone({10, 25}), 3);
    EXPECT_EQ(drag.getScrollZone({10, 65}), 2)
        << "a half-shown next row: the last full row scrolls";
    EXPECT_EQ(drag.getScrollZone({10, 85}), 2);
    // Now 14 of the fifth row's 20 pixels show, so that row takes over as the lower zone and the
    // fourth scrolls nothing.
    list.clientHeight = 94; // the fifth row shows 70 %
    EXPECT_EQ(drag.getScrollZone({10, 65}), 3);
    EXPECT_EQ(drag.getScrollZone({10, 85}), 2);
    EXPECT_EQ(drag.getScrollZone({10, -10}), 1) << "header";
    EXPECT_EQ(drag.getScrollZone({10, 200}), 3) << "outside";
    // Without a header the same point above the list counts as outside.
    list.header = false;
    EXPECT_EQ(drag.getScrollZone({10, -10}), 3);

    // The two rows end at y 40, so y 50 meets no item and gives zone 0.
    list.count = 7; // rows 5 and 6 only: the empty area below them
    EXPECT_EQ(drag.getScrollZone({10, 50}), 0);

    // Near the end the row below the page does not exist: the threshold
    // stays, and nothing past the items is read.
    list.count = 9;
    // Rows 5 to 8 fill the page exactly, and y 65 is on row 8.
    list.clientHeight = 80;
    EXPECT_EQ(drag.getScrollZone({10, 65}), 3) << "row 8 is the last row and scrolls nothing";
}

TEST_F(ListDrag, DropIndexAndInsertMark) {
    EXPECT_EQ(drag.getDropIndex({10, 10}), 0) << "an empty list appends";
    list.cursor = {10, 50};
    drag.drawInsertMark();
    EXPECT_TRUE(list.inverted.empty()) << "an empty list shows no mark";
    EXPECT_EQ(drag.getInsertMarkItem(), -1);

    fill(3);
    EXPECT_EQ(drag.getDropIndex({10, 25}), 1);
    // Three rows end at y 60. A drop below them gives the item count, which means behind the last
    // item.
    EXPECT_EQ(drag.getDropIndex({10, 80}), 3) << "empty area";
    EXPECT_EQ(drag.getDropIndex({10, -10}), 3) << "header";
    EXPECT_EQ(drag.getDropIndex({10, 300}), -1) << "outside";

    list.cursor = {10, 25};
    drag.drawInsertMark();
    EXPECT_EQ(drag.getInsertMarkItem(), 1);
    // The mark is a bar three pixels high at the top of item 1, which begins at y 20.
    EXPECT_EQ(list.inverted, (std::vector<ListRect>{{0, 20, 200, 23}}));
    drag.drawInsertMark();
    EXPECT_EQ(list.inverted.size(), 1u) << "the same place draws nothing again";

    list.cursor = {10, 80};
    drag.drawInsertMark();
    EXPECT_EQ(drag.getInsertMarkItem(), 3);
    EXPECT_EQ(list.inverted,
              (std::vector<ListRect>{{0, 20, 200, 23}, {0, 20, 200, 23}, {0, 57, 200, 60}}))
        << "the old mark is taken back, the new one is a bar at the last item's bottom";

    // The mark and the drop index differ over the header: the mark goes to the top item, while a
    // drop there gave 3, the end of the list.
    list.cursor = {10, -10};
    drag.drawInsertMark();
    EXPECT_EQ(drag.getInsertMarkItem(), 0) << "over the header the mark stands at the top item";

    drag.eraseInsertMark();
    EXPECT_EQ(drag.getInsertMarkItem(), -1);
    // Erasing asks for the marked item to be redrawn rather than inverting the bar once more.
    EXPECT_EQ(list.redrawn.back(), 0);

    drag.setDropOnItem(true);
    list.cursor = {10, 45};
    drag.drawInsertMark();
    EXPECT_EQ(list.inverted.back(), (ListRect{0, 40, 200, 60})) << "drop on item: the whole item";
    list.cursor = {10, 300};
    drag.drawInsertMark();
    EXPECT_EQ(drag.getInsertMarkItem(), 2) << "outside the list the mark stays";
    list.cursor = {10, 80};
    // The mark now stands at 3, behind the last item. No row 3 exists, so the redraw has to fall
    // on row 2.
    drag.drawInsertMark();
    drag.eraseInsertMark();
    EXPECT_EQ(list.redrawn.back(), 2) << "a mark past the last item redraws the last item";
}

TEST_F(ListDrag, DragsReportTheirEndsToTheListeners) {
    fill(8);
    // A refused drag must not report a beginning either.
    EXPECT_FALSE(drag.beginDrag(1)) << "no drag permission";
    EXPECT_TRUE(log.empty());
    drag.setDragPermission(true);
    drag.setDropPermission(true);

    struct Case {
        const char *name;
        std::vector<int> selection;
        ListPoint release;
        std::vector<std::string> events;
    };
    // The release at y 85 is on row 4, as 85 / 20 is 4. For the block 3, 4, 5 that position is
    // refused and no move follows. The eight rows end at y 160, so y 190 gives position 8, and y
    // 400 is outside the window and becomes a drop with its coordinates.
    const Case cases[] = {
        {"permitted move", {1}, {10, 85}, {"begin", "end", "move 1 4"}},
        {"refused move", {3, 4, 5}, {10, 85}, {"begin", "end"}},
        {"nothing selected", {}, {10, 85}, {"begin", "end"}},
        {"below the items", {1}, {10, 190}, {"begin", "end", "move 1 8"}},
        {"outside", {1}, {10, 400}, {"begin", "end", "drop 10,400"}},
    };
    for (const Case &c : cases) {
        log.clear();
        // Each case needs fresh entries, since fill() inserts into what is there.
        selection.deleteAllItems();
        fill(8);
        // The client area must reach past y 190 for the release below the items to count as inside
        // the list.
        list.clientHeight = 200;
        for (int item : c.selection)
            setSelected(selection, item, true);
        // The drag starts on row 4 for the block and on row 1 otherwise, also where nothing is
        // selected.
        ASSERT_TRUE(drag.beginDrag(c.selection.empty() ? 1 : c.selection[0] == 3 ? 4 : 1));
        EXPECT_TRUE(list.captured);
        drag.onMouseMove(0, {10, 50});
        EXPECT_TRUE(drag.isDragging());
        drag.onLeftButtonUp(0, c.release);
        EXPECT_FALSE(drag.isDragging());
        EXPECT_FALSE(list.captured) << c.name;
        EXPECT_FALSE(list.timer) << c.name;
        EXPECT_EQ(drag.getInsertMarkItem(), -1) << c.name;
        EXPECT_EQ(listener->withoutMoves(), c.events) << c.name;
    }

    log.clear();
    drag.setDropPermission(false);
    ASSERT_TRUE(drag.beginDrag(2));
    // The pointer is on the top row, where a drag with drop permission would start the timer.
    drag.onMouseMove(0, {10, 5});
    EXPECT_FALSE(list.timer) << "without drop permission no auto-scroll";
    drag.onLeftButtonUp(0, {10, 30});
    // Without drop permission a release inside the list is reported as a drop with coordinates
    // instead of a move.
    EXPECT_EQ(listener->withoutMoves(), (std::vector<std::string>{"begin", "end", "drop 10,30"}));
}

TEST_F(ListDrag, EscapeAndTheRightButtonEndTheDragWithoutADrop) {
    fill(30);
    list.top = 5;
    drag.setDragPermission(true);
    drag.setDropPermission(true);
    // The second round shows that a cancelled drag leaves nothing behind that would keep the next
    // from starting.
    for (int round = 0; round < 2; ++round) {
        log.clear();
        ASSERT_TRUE(drag.beginDrag(6));
        list.cursor = {10, 5};
        drag.onMouseMove(0, list.cursor);
        EXPECT_TRUE(list.timer);
        EXPECT_TRUE(drag.isAutoScrolling());
        drag.cancelDrag();
        EXPECT_FALSE(list.timer);
        EXPECT_FALSE(list.captured);
        // The whole log is compared here, pointer moves included, so an unexpected drop or move
        // would show.
        EXPECT_EQ(log, (std::vector<std::string>{"begin", "over 10,5", "end"}));
        drag.onLeftButtonUp(0, {10, 5});
        EXPECT_EQ(log.size(), 3u) << "a release after the end reports nothing";
    }
}

TEST_F(ListDrag, AutoScrollTicksScrollOneRowInTheirZone) {
    fill(30);
    list.top = 5;
    drag.setDragPermission(true);
    drag.setDropPermission(true);
    ASSERT_TRUE(drag.beginDrag(6));
    list.cursor = {10, 5};
    drag.onMouseMove(0, list.cursor);
    // The fake timer only sets a flag, so the test makes the ticks itself. Each scrolls one row
    // up, from 5 to 3.
    drag.onAutoScrollTick();
    drag.onAutoScrollTick();
    EXPECT_EQ(list.top, 3);
    // At y 95 the pointer is on the last of the five rows, the zone for scrolling down, and one
    // tick takes the top from 3 to 4.
    list.cursor = {10, 95};
    drag.onMouseMove(0, list.cursor);
    drag.onAutoScrollTick();
    EXPECT_EQ(list.top, 4);
    EXPECT_EQ(list.redrawn.back(), 3 + 5 - 1) << "the row that became the last is redrawn";
    list.cursor = {10, 45};
    drag.onMouseMove(0, list.cursor);
    EXPECT_FALSE(drag.isAutoScrolling()) << "the middle rows stop the timer";
    // A tick that comes after the timer was stopped must not scroll.
    drag.onAutoScrollTick();
    EXPECT_EQ(list.top, 4);
    list.cursor = {10, 5};
    drag.onMouseMove(0, list.cursor);
    // The pointer leaves without a mouse move, so the timer still runs and the tick itself has to
    // read the new position. The move that follows stops the timer.
    list.cursor = {10, 400};
    drag.onAutoScrollTick();
    EXPECT_EQ(list.top, 4) << "a tick outside the scroll zones scrolls nothing";
    drag.onMouseMove(0, list.cursor);
    EXPECT_FALSE(drag.isAutoScrolling()) << "outside the list the timer stops";
    drag.endDrag();
}

} // namespace
