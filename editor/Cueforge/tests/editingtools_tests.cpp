// The editing tools inside a document window over plain controls and a real
// document: what typing records, what a click in the row list commits and
// tells, and what a selection the window applies itself leaves behind.
#include "FakeDocumentView.h"
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "CueforgeUndoAgent.h"
#include "frmCueforge.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <numeric>

namespace cftest {
namespace {

using namespace cueforge;

// Field boxes of the repeat-effect type.
constexpr int TitleBox = 0;
// Serves both as the index of the box in the view and as the position of the field in a row's
// values.
constexpr int ValueBox = 2;

// Fixture that adds a recording sub window to the main window, so tests can count what a change of
// selection tells the others.
class EditingTools : public EditorTest {
  protected:
    // Registered in the constructor, so it is in place before a test opens its first window.
    EditingTools() { mainWindow.subWindows.push_back(&subWindow); }

    // A repeat-effect book of `count` rows titled "t<i>" with the value "v<i>".
    std::string book(int count) {
        std::vector<Pairs> rows;
        // With a count of 2 the rows are t0/v0 and t1/v1. Name and count are the same in every
        // row, which gives the tests a box with a common value beside boxes without one.
        for (int i = 0; i < count; ++i)
            rows.push_back({{"title", "t" + std::to_string(i)},
                            {"name", "pulse"},
                            {"value", "v" + std::to_string(i)},
                            {"count", "1"}});
        const fs::path path = temp() / "rows.re";
        kiv::test::writeFile(path, bookXml({{"type", "RepeatEffect"}, {"title", "Rows"}}, rows));
        return path.string();
    }
    // A window showing a book of `count` rows, with nothing told yet.
    void open(ModelWindow &w, int count) {
        ASSERT_TRUE(w.model.openMRU(book(count)));
        // Notices sent while the file was opening are dropped, so later counts start from zero.
        subWindow.notices.clear();
    }
    int rowNotices() const {
        // Other kinds of notice are recorded in the same list; only those marked "row" are
        // counted.
        return int(std::count_if(subWindow.notices.begin(), subWindow.notices.end(),
                                 [](const auto &notice) { return notice.first == "row"; }));
    }
    // Reads the document and not the box. The two differ while typed text is waiting for a commit.
    static std::string value(ModelWindow &w, LONG row) {
        return rowValues(*w.model.getDocument(), row).at(ValueBox);
    }
    static std::string title(ModelWindow &w, LONG row) {
        return rowValues(*w.model.getDocument(), row).at(TitleBox);
    }
    // Goes through the command, as the menu does. The boxes are up to date afterwards without a
    // call to UpdateData.
    static void undo(ModelWindow &w) { ASSERT_TRUE(Commands::execute("CueCmdEditUndo", &w.model)); }
    // The state of the whole list after a plain click: only(1, 4) gives false, true, false, false.
    static std::vector<bool> only(int row, int count) {
        std::vector<bool> rows(std::size_t(count), false);
        rows[std::size_t(row)] = true;
        return rows;
    }

    RecordingSubWindow subWindow;
};

TEST_F(EditingTools, EachKeystrokeIsAStepThatUndoesOneCharacter) {
    ModelWindow w;
    open(w, 2);
    ASSERT_EQ(w.view.fields[ValueBox].text, "v0");
    w.model.fieldGotFocus(ValueBox);
    // The box goes from "v0" to "v0a" to "v0ab", one step for each key.
    w.view.type(ValueBox, "ab");
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 2);
    EXPECT_TRUE(w.model.IsModified());
    EXPECT_EQ(value(w, 0), "v0") << "nothing is written before a commit";

    undo(w);
    EXPECT_EQ(w.view.fields[ValueBox].text, "v0a");
    // The row now holds "v0a" although the test never committed. The command deals with the
    // pending text itself, so box and row agree after an undo.
    EXPECT_EQ(value(w, 0), "v0a");
    undo(w);
    EXPECT_EQ(w.view.fields[ValueBox].text, "v0");
    EXPECT_EQ(value(w, 0), "v0");
    EXPECT_EQ(value(w, 1), "v1");
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 0);
    // Undoing the last step brings the document back to its unmodified state, not just to its old
    // text.
    EXPECT_FALSE(w.model.IsModified());
}

TEST_F(EditingTools, TypingIntoRowsWithDifferentValuesWritesBothAndUndoesEachToItsOwn) {
    ModelWindow w;
    open(w, 5);
    // The click hands over the state of every row; rows 0 and 3 end up selected.
    w.view.click({true, false, false, true, false});
    ASSERT_EQ(*w.model.getSelection(), (Selection{0, 3}));
    // The box cannot show two values: it shows a blank, and the rows keep
    // theirs until the user types.
    EXPECT_EQ(w.view.fields[ValueBox].text, " ");
    EXPECT_EQ(w.view.fields[1].text, "pulse") << "a value the rows share is shown";
    // A commit before any typing must not write the blank into the two rows.
    w.model.UpdateData(true);
    EXPECT_EQ(value(w, 0), "v0");
    EXPECT_EQ(value(w, 3), "v3");

    w.model.fieldGotFocus(ValueBox);
    w.view.type(ValueBox, "x");
    EXPECT_EQ(value(w, 0), "v0") << "before the commit";
    w.model.UpdateData(true);
    EXPECT_EQ(value(w, 0), " x");
    EXPECT_EQ(value(w, 3), " x");
    EXPECT_EQ(value(w, 1), "v1");
    // One key is one step even though it changed two rows.
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 1);

    undo(w);
    // The step has to keep an old value for each row, as there was no common one to go back to.
    // The box therefore shows the blank again.
    EXPECT_EQ(value(w, 0), "v0");
    EXPECT_EQ(value(w, 3), "v3");
    EXPECT_EQ(w.view.fields[ValueBox].text, " ");
    EXPECT_FALSE(w.model.IsModified());
}

TEST_F(EditingTools, TypingIntoTheTitleMovesTheListEntriesOfTheSelectedRowsAtOnce) {
    ModelWindow w;
    open(w, 3);
    w.view.click({true, false, true});
    w.view.type(TitleBox, "y");
    // Row 1 is not selected and keeps its entry. The other two show the blank that stood for t0
    // and t2, followed by the typed character.
    EXPECT_EQ(w.view.records, (std::vector<std::string>{" y", "t1", " y"}));
    // Only the list has moved on; the row itself waits for the commit.
    EXPECT_EQ(title(w, 0), "t0");
}

TEST_F(EditingTools, AClickCommitsPendingTextOnlyWhenItChangesTheSelection) {
    ModelWindow w;
    open(w, 4);
    w.view.click(only(1, 4));
    // Opening the file had selected row 0, so this click is a real change and is told once.
    ASSERT_EQ(rowNotices(), 1);
    subWindow.notices.clear();
    w.view.type(ValueBox, "z");
    ASSERT_TRUE(w.model.isFieldEdited(ValueBox));

    // The row that is already selected: nothing is committed or told.
    w.view.click(only(1, 4));
    EXPECT_EQ(rowNotices(), 0);
    EXPECT_EQ(value(w, 1), "v1");
    EXPECT_TRUE(w.model.isFieldEdited(ValueBox));
    EXPECT_EQ(w.view.fields[ValueBox].text, "v1z");
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 1);

    // Another row: the pending text goes into the row selected before, then
    // the boxes show the clicked one.
    w.view.click(only(2, 4));
    EXPECT_EQ(rowNotices(), 1);
    EXPECT_EQ(value(w, 1), "v1z");
    EXPECT_EQ(value(w, 2), "v2");
    EXPECT_EQ(w.view.fields[ValueBox].text, "v2");
    EXPECT_FALSE(w.model.isFieldEdited(ValueBox));
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 1) << "the click itself is no step";
}

TEST_F(EditingTools, SelectAllOnAHundredRowsTellsOnceAndRecordsNothing) {
    ModelWindow w;
    open(w, 100);
    ASSERT_TRUE(Commands::execute("CueCmdEditSelectAll", &w.model));
    // The expected selection is the row numbers 0 to 99 in ascending order.
    Selection all(100);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(*w.model.getSelection(), all);
    EXPECT_EQ(w.view.selected, std::vector<bool>(100, true));
    // One notice for the whole change, not one for each of the hundred rows.
    EXPECT_EQ(rowNotices(), 1);
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 0);
    EXPECT_FALSE(w.model.IsModified());
    // The titles t0 to t99 differ, so the box shows the blank; the shared name below is still
    // shown.
    EXPECT_EQ(w.view.fields[TitleBox].text, " ");
    EXPECT_EQ(w.view.fields[1].text, "pulse");
    // With every row selected the command has nothing left to do, and its menu item is off.
    EXPECT_FALSE(w.view.items["miEditSelectAll"].isEnabled);
}

// The same cases where the list's own signals matter: the real window.
TEST_F(EditingTools, TheWindowsListTellsOnceForSelectAllAndNothingForAClickOnTheSelectedRow) {
    frmCueforge frm;
    frm.model().load();
    ASSERT_TRUE(frm.model().openMRU(book(100)));
    frm.show();
    auto *list = frm.findChild<QListWidget *>(QStringLiteral("listRecord"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->item(0)->isSelected());
    // Cleared after the window is shown, so nothing from opening or showing is counted.
    subWindow.notices.clear();

    auto *box = frm.findChild<QLineEdit *>(QStringLiteral("editInformation(2)"));
    ASSERT_TRUE(box);
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("q"));
    // A plain click on the row that is already selected. The "q" typed just before must stay
    // pending.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(rowNotices(), 0);
    EXPECT_EQ(rowValues(*frm.model().getDocument(), 0).at(ValueBox), "v0");
    EXPECT_TRUE(frm.model().isFieldEdited(ValueBox));
    // The count is remembered, so the check below shows that selecting all adds no step to the one
    // from typing.
    const LONG steps = frm.model().undoAgent()->getUndoCount();

    ASSERT_TRUE(Commands::execute("CueCmdEditSelectAll", &frm.model()));
    // The list has signals of its own and could report the selection the window applies to it.
    // Still only one notice may go out.
    EXPECT_EQ(rowNotices(), 1);
    EXPECT_EQ(frm.model().undoAgent()->getUndoCount(), steps);
    // The widget and the model each hold a selection, and both must have all hundred rows.
    EXPECT_EQ(list->selectedItems().size(), 100);
    EXPECT_EQ(frm.model().getSelection()->size(), 100u);
    EXPECT_EQ(rowValues(*frm.model().getDocument(), 0).at(ValueBox), "v0q")
        << "the pending text went into the row selected before";
}

} // namespace
} // namespace cftest
