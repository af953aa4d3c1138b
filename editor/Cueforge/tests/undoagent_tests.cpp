// Undo and redo on a real document in a fake window: the steps the editing
// operations record, applied backwards and forwards, and the modified state
// that follows the save point.
#include "TestSupport.h"

#include "CueforgeTool.h"
#include "CueforgeUndoAgent.h"
#include "UndoCommands.h"

namespace cftest {
namespace {

using namespace cueforge;

// Checks the undo agent against a document of five rows, r0 to r4, with the values 0 to 4. A step
// is a CueforgeMementos list: some tests let CueToolPlayList record it, others fill one with
// mementos by hand and pass it to addMementos. undo() and redo() run the real commands on the
// window, after which the rows, the selection, w.records and w.modified are compared. A keystroke
// changes the box and the window's list, and UpdateData(true) commits the text to the document.
class UndoAgent : public EditorTest {
  public:
    UndoAgent() {
        std::vector<Pairs> rows;
        for (int i = 0; i < 5; ++i)
            rows.push_back({{"title", "r" + std::to_string(i)}, {"value", std::to_string(i)}});
        w.document = readDocument(
            "RepeatEffect",
            bookXml({{"type", "RepeatEffect"}, {"title", "Five"}, {"organizer", "Ann"}}, rows), 1);
        w.UpdateRecordTable();
        w.setSelection(Selection{0});
    }

    PlayListDocument &document() { return *w.document; }
    std::vector<std::string> titles() {
        std::vector<std::string> list;
        for (LONG i = 0; i < document().Count(); ++i)
            list.push_back(rowValues(document(), i).at(0));
        return list;
    }
    ComPtr<IPlayListRow> row(LONG position) {
        return rowAt(document().parameters().get(), position);
    }
    // One keystroke in field box `box`: the box holds `text` afterwards.
    void keystroke(int box, const std::string &text) {
        // The box must hold the new text before changeParameter is called, as it does when a user
        // types.
        w.fields[std::size_t(box)] = text;
        CueToolPlayList().changeParameter(box, &w);
    }
    // A step that changes the title of row 0 (the editing has happened).
    void edit(const std::string &title) {
        keystroke(0, title);
        // Commits the box, so the document has the new title before a test undoes it.
        w.UpdateData(true);
    }
    void undo() { ASSERT_TRUE(CueCmdEditUndo().doExecute(&w)); }
    void redo() { ASSERT_TRUE(CueCmdEditRedo().doExecute(&w)); }
    void save() {
        // The boxes are committed first so the save point covers them. The flag is cleared last,
        // so it is false whatever the commit did to it.
        w.UpdateData(true);
        w.agent.setModifiedPoint();
        w.modified = false;
    }

    FakeWindow w;
};

TEST_F(UndoAgent, AFreshDocumentHasNothingToUndoAndOneEditUndoneIsUnmodified) {
    FakeMenuItem undoItem, redoItem;
    CueCmdEditUndo().doUpdateUI(&w, undoItem);
    CueCmdEditRedo().doUpdateUI(&w, redoItem);
    EXPECT_FALSE(undoItem.isEnabled);
    EXPECT_FALSE(redoItem.isEnabled);

    edit("changed");
    EXPECT_TRUE(w.modified);
    CueCmdEditUndo().doUpdateUI(&w, undoItem);
    EXPECT_TRUE(undoItem.isEnabled);
    undo();
    // No save was made, and being back at the untouched document counts as unmodified.
    EXPECT_FALSE(w.modified);
    EXPECT_EQ(titles().at(0), "r0");
    EXPECT_EQ(w.records.at(0), "r0");
    CueCmdEditRedo().doUpdateUI(&w, redoItem);
    EXPECT_TRUE(redoItem.isEnabled);
    // Without a window the commands do nothing.
    EXPECT_FALSE(CueCmdEditUndo().doExecute(nullptr));
    CueCmdEditUndo().doUpdateUI(nullptr, undoItem);
    EXPECT_FALSE(undoItem.isEnabled);
}

TEST_F(UndoAgent, TheSavePointDecidesTheModifiedState) {
    struct Case {
        const char *name;
        std::function<void(UndoAgent &)> run;
        // Entry i is the state expected after action i of then, so both lists have the same
        // length.
        std::vector<bool> modifiedAfterEach; // after each undo or redo of `then`
        std::vector<char> then;              // 'u' undo, 'r' redo
    };
    const Case cases[] = {
        {"save with two steps, undo, redo",
         [](UndoAgent &t) {
             // Saved with two steps: the undo leaves one, which is modified, and the redo returns
             // to the saved two.
             t.edit("a");
             t.edit("b");
             t.save();
         },
         {true, false},
         {'u', 'r'}},
        {"save, undo, new edit: modified until the next save",
         [](UndoAgent &t) {
             // After the new edit there is one step to undo, as there was at the save, but it
             // holds b and not a. A save point of 1 would wrongly match, so it becomes -1 and no
             // count can reach it.
             t.edit("a");
             t.save();
             t.undo();
             t.edit("b");
             EXPECT_EQ(t.w.agent.savePoint(), -1);
         },
         {true, true, true},
         {'u', 'r', 'u'}},
        {"undo, save with a redo step pending, new edit undone: still modified",
         [](UndoAgent &t) {
             // The save is made with no step to undo and one to redo. When the new edit is undone
             // the count is zero again, yet the document is expected to stay modified.
             t.edit("a");
             t.undo();
             t.save();
             t.edit("b");
         },
         {true},
         {'u'}},
        {"before any save, undo to the empty list, new edit undone: unmodified",
         [](UndoAgent &t) {
             t.edit("a");
             t.undo();
             t.edit("b");
         },
         {false},
         {'u'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new agent and a cleared flag. The titles left by earlier cases
        // remain, which does no harm because only the modified state is compared.
        w.agent = CueforgeUndoAgent();
        w.modified = false;
        c.run(*this);
        for (std::size_t i = 0; i < c.then.size(); ++i) {
            c.then[i] == 'u' ? undo() : redo();
            EXPECT_EQ(w.modified, c.modifiedAfterEach[i]) << i;
        }
    }
}

TEST_F(UndoAgent, UndoingADeletionBringsBackTheVeryRows) {
    // Holding the two rows keeps them alive, so equal pointers after the undo mean the same
    // objects and not new rows at a reused address.
    const ComPtr<IPlayListRow> one = row(1), three = row(3);
    // The row command deletes from the last selected row down, recording
    // each deletion in front of the ones before.
    auto step = std::make_shared<CueforgeMementos>();
    // Row 3 goes first because deleting row 1 before it would move it to position 2.
    for (LONG position : {3, 1}) {
        auto memento = std::make_shared<CueMementoRowDelete>();
        // The state is taken while the row is still in the document; after deleteRow this position
        // belongs to another row or to none.
        memento->setState(&w, position);
        document().deleteRow(position);
        step->Add(memento);
    }
    w.agent.addMementos(step);
    w.UpdateRecordTable();
    ASSERT_EQ(titles(), (std::vector<std::string>{"r0", "r2", "r4"}));

    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    // Index 2 is the value column, so the row is back with its other fields and not only with its
    // title.
    EXPECT_EQ(rowValues(document(), 3).at(2), "3");
    EXPECT_EQ(row(1).get(), one.get());
    EXPECT_EQ(row(3).get(), three.get());
    EXPECT_EQ(w.records, titles());
    // The newest memento is undone first, so row 1 returns before row 3, and the selection ends on
    // the last row restored.
    EXPECT_EQ(*w.selection, Selection{3});

    redo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r2", "r4"}));
    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
}

TEST_F(UndoAgent, UndoingAPasteTakesExactlyThePastedRows) {
    auto step = std::make_shared<CueforgeMementos>();
    // Each row is inserted at position 2 and pushes the earlier ones down, so going from p2 to p0
    // leaves them in the order p0, p1, p2.
    for (const char *pasted : {"p2", "p1", "p0"}) {
        ASSERT_TRUE(document().insertBeforeRow(2));
        // Field 1 of the record is the title, which rowValues gives at index 0.
        setFieldValue(fieldAt(recordOf(row(2).get()).get(), 1).get(), pasted);
        auto memento = std::make_shared<CueMementoRowAdd>();
        // Here the state is taken after the insertion, when the new row already stands at position
        // 2.
        memento->setState(&w, 2);
        step->Add(memento);
    }
    w.agent.addMementos(step);
    ASSERT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "p0", "p1", "p2", "r2", "r3", "r4"}));

    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(*w.selection, Selection{2});
    redo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "p0", "p1", "p2", "r2", "r3", "r4"}));
}

TEST_F(UndoAgent, EachKeystrokeOnTwoRowsIsAStepBackToEachRowsOwnValue) {
    w.setSelection(Selection{1, 3});
    w.fields[0] = " "; // the rows differ
    // Holds the text the box had before the next keystroke; here it is the blank shown for
    // differing rows, not a value of either row.
    w.old = " ";
    keystroke(0, " a");
    keystroke(0, " ab");
    keystroke(0, " abc");
    EXPECT_EQ(w.records.at(1), " abc");
    EXPECT_EQ(w.records.at(3), " abc");
    w.UpdateData(true);
    ASSERT_EQ(titles(), (std::vector<std::string>{"r0", " abc", "r2", " abc", "r4"}));
    // Three keystrokes make three steps, and the commit adds none of its own.
    EXPECT_EQ(w.agent.getUndoCount(), 3);

    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", " ab", "r2", " ab", "r4"}));
    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", " a", "r2", " a", "r4"}));
    // The first keystroke gave both rows the same text, so its step must remember r1 and r3
    // separately to bring each one back.
    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(w.records, titles());
    EXPECT_FALSE(w.modified);
    redo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", " a", "r2", " a", "r4"}));
}

TEST_F(UndoAgent, AnAttributeChangeUndoneLeavesTheOtherAttributes) {
    w.old = "Ann"; // the organizer box got the focus
    w.attributes[2] = "Bob";
    CueToolPlayList().changeAttribute(2, &w);
    // The old value moves on to Bob, so a further change would be recorded from there and not from
    // Ann.
    EXPECT_EQ(w.old, "Bob");
    // Puts the new value into the document directly, so that the undo has a change to take back.
    setFieldValue(document().getAttributeField("organizer").get(), "Bob");

    undo();
    EXPECT_EQ(fieldValue(document().getAttributeField("organizer").get()), "Ann");
    EXPECT_EQ(fieldValue(document().getAttributeField("title").get()), "Five");
    redo();
    EXPECT_EQ(fieldValue(document().getAttributeField("organizer").get()), "Bob");
}

TEST_F(UndoAgent, MovesGoBackAndAStepWithNothingToApplyIsDropped) {
    auto moved = std::make_shared<CueforgeMementos>();
    auto up = std::make_shared<CueMementoRowUp>();
    // Takes the position before the move, 2, and is called before upRow. The undo moves the row
    // back there and selects it.
    up->setState(&w, 2); // row 2 went up to 1
    document().upRow(2);
    moved->Add(up);
    w.agent.addMementos(moved);
    undo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r1", "r2", "r3", "r4"}));
    EXPECT_EQ(*w.selection, Selection{2});
    redo();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r2", "r1", "r3", "r4"}));

    auto outOfRange = std::make_shared<CueforgeMementos>();
    auto down = std::make_shared<CueMementoRowDown>();
    down->setState(&w, -1); // holds 0: nothing above it
    outOfRange->Add(down);
    w.agent.addMementos(outOfRange);
    EXPECT_EQ(w.agent.getRedoCount(), 0);
    const LONG undoSteps = w.agent.getUndoCount();
    undo();
    // The step leaves the undo list but does not join the redo list, and the rows stay as they
    // were.
    EXPECT_EQ(w.agent.getUndoCount(), undoSteps - 1);
    EXPECT_EQ(w.agent.getRedoCount(), 0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"r0", "r2", "r1", "r3", "r4"}));
}

TEST_F(UndoAgent, StepsListTheirMementosNewestFirst) {
    CueforgeMementos step;
    auto first = std::make_shared<CueMementoRowAdd>();
    auto second = std::make_shared<CueMementoRowAdd>();
    EXPECT_FALSE(step.Add(nullptr));
    step.Add(first);
    step.Add(second);
    // The same memento may stand in a step twice; the step then has three entries, with this one
    // at index 0.
    step.Add(first);
    ASSERT_EQ(step.Count(), 3);
    EXPECT_EQ(step.Item(0), first);
    EXPECT_EQ(step.Item(1), second);
    // Removes the newest entry only; the other entry for the same memento stays at the end.
    step.Remove(0);
    EXPECT_EQ(step.Item(0), second);
    // A null step is ignored and leaves no empty step to undo.
    w.agent.addMementos(nullptr);
    EXPECT_EQ(w.agent.getUndoCount(), 0);
}

} // namespace
} // namespace cftest
