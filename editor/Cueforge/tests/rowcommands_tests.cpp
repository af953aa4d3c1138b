// The row commands on a real document in a fake window: the rows and the
// selection they leave, the one undo step each records, and when their
// items are enabled.
#include "TestSupport.h"

#include "CommandRegistry.h"

namespace cftest {
namespace {

using namespace cueforge;

// Runs the row commands by name through Commands::execute and Commands::updateUI, against a
// FakeWindow whose document holds rows titled r0, r1 and so on. Each test calls load first, then
// sets the selection, because a command works on both. Afterwards titles() gives the rows left in
// the document, while w.selection and w.records show what the window made of the change. Undo runs
// as a command too, and an undo count of 0 after a single undo shows that the whole command was
// recorded as one step.
class RowCommands : public EditorTest {
  protected:
    void load(int rows) {
        std::vector<Pairs> list;
        for (int i = 0; i < rows; ++i)
            list.push_back({{"title", "r" + std::to_string(i)}});
        w.document = readDocument("RepeatEffect", bookXml({{"type", "RepeatEffect"}}, list), 1);
        w.UpdateRecordTable();
    }
    std::vector<std::string> titles() {
        std::vector<std::string> list;
        // Reads the document and not w.records, so a test can check the rows and the window's list
        // separately.
        for (LONG i = 0; i < w.document->Count(); ++i)
            list.push_back(rowValues(*w.document, i).at(0));
        return list;
    }
    bool run(const char *command) { return Commands::execute(command, &w); }
    bool enabled(const char *command) {
        FakeMenuItem item;
        Commands::updateUI(command, &w, &item);
        return item.isEnabled;
    }
    using Titles = std::vector<std::string>;

    FakeWindow w;
};

TEST_F(RowCommands, DeleteThreeOfFiveAndUndo) {
    load(5);
    // Positions 0, 2 and 4 go, which leaves r1 and r3. The first deleted position, 0, still exists
    // and so becomes the selection.
    w.setSelection(Selection{0, 2, 4});
    ASSERT_TRUE(run("CueCmdRowDelete"));
    EXPECT_EQ(titles(), (Titles{"r1", "r3"}));
    EXPECT_EQ(*w.selection, Selection{0});
    EXPECT_TRUE(w.modified);
    EXPECT_EQ(w.records.size(), 2u);

    ASSERT_TRUE(run("CueCmdEditUndo"));
    EXPECT_EQ(w.agent.getUndoCount(), 0) << "one step";
    EXPECT_EQ(titles(), (Titles{"r0", "r1", "r2", "r3", "r4"}));
    // Only the last of the three restored rows is selected after the undo, not the set 0, 2, 4
    // that was selected before the deletion.
    EXPECT_EQ(*w.selection, Selection{4});
    ASSERT_TRUE(run("CueCmdEditRedo"));
    EXPECT_EQ(titles(), (Titles{"r1", "r3"}));
}

TEST_F(RowCommands, DeleteSelectsTheFirstDeletedPositionOrTheLastRow) {
    struct Case {
        int rows;
        Selection selected;
        Titles left;
        // nullopt means the window holds no selection at all, which is not the same as holding an
        // empty Selection.
        std::optional<Selection> selection;
    } cases[] = {
        {3, {1, 2}, {"r0"}, Selection{0}},
        {3, {1}, {"r0", "r2"}, Selection{1}},
        {2, {0, 1}, {}, std::nullopt},
    };
    // Deleting 1 and 2 of three rows leaves no position 1, so the last row, 0, is selected.
    // Deleting only 1 moves r2 up into position 1, which stays selected. Deleting both of two rows
    // leaves nothing to select.
    for (const Case &c : cases) {
        load(c.rows);
        w.setSelection(c.selected);
        ASSERT_TRUE(run("CueCmdRowDelete"));
        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(w.selection, c.selection);
    }
    // Nothing left: only adding rows applies.
    EXPECT_TRUE(enabled("CueCmdRowAdd"));
    // Insert-before needs no row to stand in front of: without a selection it appends.
    EXPECT_TRUE(enabled("CueCmdRowInsertBefore"));
    EXPECT_FALSE(enabled("CueCmdRowDelete"));
    EXPECT_FALSE(enabled("CueCmdRowUp"));
    EXPECT_FALSE(enabled("CueCmdRowDown"));
}

TEST_F(RowCommands, DeleteWithoutSelectionDoesNothing) {
    load(2);
    // The selection exists but is empty, and the command has to refuse before it commits the boxes
    // or records a step.
    w.setSelection(Selection{});
    EXPECT_FALSE(run("CueCmdRowDelete"));
    EXPECT_EQ(w.updateDataSaves, 0) << "not even the boxes are committed";
    EXPECT_EQ(w.agent.getUndoCount(), 0);
}

TEST_F(RowCommands, InsertBeforeTheFirstSelectedRow) {
    load(6);
    // Only the lowest selected position counts: the empty row takes position 3, r3 moves to 4, and
    // the new row alone is selected.
    w.setSelection(Selection{3, 5});
    ASSERT_TRUE(run("CueCmdRowInsertBefore"));
    EXPECT_EQ(titles(), (Titles{"r0", "r1", "r2", "", "r3", "r4", "r5"}));
    EXPECT_EQ(*w.selection, Selection{3});
    ASSERT_TRUE(run("CueCmdEditUndo"));
    EXPECT_EQ(w.agent.getUndoCount(), 0) << "one step";
    EXPECT_EQ(titles(), (Titles{"r0", "r1", "r2", "r3", "r4", "r5"}));
    // The undo selects the row that is back at the insert position; row 5 of the earlier selection
    // is not selected again.
    EXPECT_EQ(*w.selection, Selection{3});
}

TEST_F(RowCommands, InsertWithoutSelectionAndAddAppend) {
    // With no rows and no selection both commands must act alike: one row at position 0, and after
    // the undo no selection again.
    for (const char *command : {"CueCmdRowInsertBefore", "CueCmdRowAdd"}) {
        load(0);
        w.setSelection(std::nullopt);
        ASSERT_TRUE(run(command));
        EXPECT_EQ(w.document->Count(), 1);
        EXPECT_EQ(*w.selection, Selection{0});
        ASSERT_TRUE(run("CueCmdEditUndo"));
        EXPECT_EQ(w.agent.getUndoCount(), 0) << "one step";
        EXPECT_EQ(w.document->Count(), 0);
        EXPECT_FALSE(w.selection) << command;
    }
}

TEST_F(RowCommands, UpAndDownWithUndo) {
    load(5);
    w.setSelection(Selection{4});
    EXPECT_FALSE(enabled("CueCmdRowDown"));
    ASSERT_TRUE(run("CueCmdRowUp"));
    EXPECT_EQ(titles(), (Titles{"r0", "r1", "r2", "r4", "r3"}));
    EXPECT_EQ(*w.selection, Selection{3});
    ASSERT_TRUE(run("CueCmdEditUndo"));
    EXPECT_EQ(w.agent.getUndoCount(), 0) << "one step";
    EXPECT_EQ(titles(), (Titles{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(*w.selection, Selection{4});
    ASSERT_TRUE(run("CueCmdEditRedo"));
    EXPECT_EQ(*w.selection, Selection{3});

    // At the top the command must refuse when run as well, since execute can be called without
    // asking updateUI first.
    w.setSelection(Selection{0});
    EXPECT_FALSE(enabled("CueCmdRowUp"));
    EXPECT_FALSE(run("CueCmdRowUp"));
    ASSERT_TRUE(run("CueCmdRowDown"));
    EXPECT_EQ(titles().front(), "r1");
    // Moving takes exactly one selected row, so both items are off although rows 1 and 2 each have
    // neighbours on both sides.
    w.setSelection(Selection{1, 2});
    EXPECT_FALSE(enabled("CueCmdRowUp"));
    EXPECT_FALSE(enabled("CueCmdRowDown"));
}

TEST_F(RowCommands, AttributePageAndNoWindow) {
    load(2);
    w.setSelection(Selection{0});
    // The document and the selection stay usable, so the page alone is what turns the items off.
    w.rowsPage = false;
    EXPECT_FALSE(enabled("CueCmdRowAdd"));
    EXPECT_FALSE(enabled("CueCmdRowInsertBefore"));
    EXPECT_FALSE(enabled("CueCmdRowDelete"));
    for (const char *command : {"CueCmdRowAdd", "CueCmdRowInsertBefore", "CueCmdRowDelete",
                                "CueCmdRowUp", "CueCmdRowDown"})
        EXPECT_FALSE(Commands::execute(command, nullptr)) << command;
}

} // namespace
} // namespace cftest
