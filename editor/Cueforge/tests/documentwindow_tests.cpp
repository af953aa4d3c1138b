// The document window: its model over plain controls, and the window itself
// offscreen where the controls' own behaviour matters (typing, clicks in the
// list, menu items).
#include "FakeDocumentView.h"
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "CueforgeUndoAgent.h"
#include "DocumentWindowModel.h"
#include "frmCueforge.h"

#include "kivshell/clock.h"
#include "kivui/testing.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace cftest {
namespace {

using namespace cueforge;

// Title and value vary while name and count are fixed, so rows built here always agree in the name
// and count boxes. The fields stand in box order: title is box 0, name 1, value 2 and count 3,
// which the tests index directly.
Pairs effect(const std::string &title, const std::string &value) {
    return {{"title", title}, {"name", "pulse"}, {"value", value}, {"count", "4"}};
}

// Fixture for the model tests. It pins the play list's clock, so that default titles and time
// stamps come out as known text.
class DocumentWindow : public EditorTest {
  protected:
    // The clock member is already built when this body runs, so the pointer handed over is valid.
    DocumentWindow() { PlayList::setClock(&clock); }
    // The clock setting is static and outlives the test. It is withdrawn here because this body
    // runs before the clock member is destroyed; otherwise later tests would read a dead object.
    ~DocumentWindow() override { PlayList::setClock(nullptr); }

    // A repeat-effect book file with these rows.
    std::string bookFile(const std::vector<Pairs> &rows, const std::string &name = "beats.re") {
        // The name is fixed by default, so two calls in one test rewrite the same file in the
        // temporary folder.
        const fs::path path = temp() / name;
        kiv::test::writeFile(path, bookXml({{"type", "RepeatEffect"}, {"title", "Beats"}}, rows));
        return path.string();
    }
    // The titles differ and the values agree. One selection over both rows therefore covers both
    // cases: box 0 has no common text, box 2 has one.
    std::string twoRows() { return bookFile({effect("one", "1"), effect("two", "1")}); }

    // This time appears as "2010/5/2 09:05:07": month and day carry no leading zero, hours and
    // seconds do.
    kiv::shell::FixedClock clock{kiv::shell::fromLocalDateTime({2010, 5, 2, 9, 5, 7})};
};

TEST_F(DocumentWindow, SeveralRowsWithDifferentValuesShowABlankAndKeepTheirValuesUntilTyping) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    w.model.setSelection(Selection{0, 1});
    // UpdateData(false) fills the boxes from the selected rows; UpdateData(true) goes the other
    // way and writes the boxes into the rows.
    w.model.UpdateData(false);
    EXPECT_EQ(w.view.fields[0].text, " "); // "one" and "two"
    EXPECT_EQ(w.view.fields[2].text, "1"); // the same value in both rows
    // The blank was put there by the program, so it must not count as typing. The commit below
    // depends on this mark.
    EXPECT_FALSE(w.model.isFieldEdited(0));

    // A commit with no box marked as edited. If it wrote every box regardless, both titles would
    // turn into the blank.
    w.model.UpdateData(true);
    PlayListDocument &document = *w.model.getDocument();
    EXPECT_EQ(rowValues(document, 0).at(0), "one");
    EXPECT_EQ(rowValues(document, 1).at(0), "two");

    // The typed character goes behind the blank already in the box, so the text becomes " x" and
    // not "x".
    w.view.type(0, "x");
    EXPECT_TRUE(w.model.isFieldEdited(0));
    // The list follows the first field at once, before any commit.
    EXPECT_EQ(w.view.records, (std::vector<std::string>{" x", " x"}));
    w.model.UpdateData(true);
    EXPECT_EQ(rowValues(document, 0).at(0), " x");
    EXPECT_EQ(rowValues(document, 1).at(0), " x");
    // Box 2 was never typed into, so the commit leaves its field alone.
    EXPECT_EQ(rowValues(document, 1).at(2), "1");
    // The commit also clears the mark, so the next one does not write the same text again.
    EXPECT_FALSE(w.model.isFieldEdited(0));
}

TEST_F(DocumentWindow, OneSelectedRowFillsEachBoxWithoutEditedMarks) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    // Opening a file selects its first row without any call to setSelection, and the boxes are
    // filled from that row.
    EXPECT_EQ(*w.model.getSelection(), Selection{0});
    EXPECT_EQ(w.view.fields[0].text, "one");
    EXPECT_EQ(w.view.fields[1].text, "pulse");
    EXPECT_EQ(w.view.fields[3].text, "4");
    for (int box = 0; box < w.model.fieldBoxCount(); ++box)
        EXPECT_FALSE(w.model.isFieldEdited(box)) << box;
    // Filling recorded nothing.
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 0);
    // Filling the boxes passes through the same controls as typing, so the document must still
    // count as unmodified afterwards.
    EXPECT_FALSE(w.model.IsModified());
}

TEST_F(DocumentWindow, ATypeWithThreeAliasesShowsThreeBoxes) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    // The change is made on a copy, so that the template object the document was using keeps its
    // own aliases.
    auto type = std::make_shared<PlayListTemplate>(*w.model.getDocument()->getTemplate());
    type->aliases = {};
    type->names = {};
    for (const char *alias : {"title", "name", "value"}) {
        // Aliases and names are parallel lists: the entry at one position gives the field and the
        // label of the same box. Position 2 pairs "value" with "label value".
        type->aliases.Add(alias);
        type->names.Add(std::string("label ") + alias);
    }
    w.model.getDocument()->setTemplate(type);
    // Setting the template does not stand alone here: initializeFields lays the boxes out again
    // from it before they are checked.
    w.model.initializeFields();

    EXPECT_EQ(w.model.fieldBoxCount(), 3);
    // The loop runs over all the boxes the view has, not only those in use, so the ones from box 3
    // on are checked to be hidden along with their labels.
    for (int box = 0; box < FakeDocumentView::Fields; ++box) {
        EXPECT_EQ(w.view.fields[std::size_t(box)].visible, box < 3) << box;
        EXPECT_EQ(w.view.labels[std::size_t(box)].visible, box < 3) << box;
    }
    EXPECT_EQ(w.view.labels[2].caption, "label value");
    // The first nine of the shipped type before.
    ModelWindow shipped;
    // A window opened afterwards still has nine boxes, so the three-alias copy stayed with its own
    // document.
    EXPECT_EQ(shipped.model.fieldBoxCount(), 9);
}

TEST_F(DocumentWindow, ANewDocumentWithoutAttributesShowsDefaultsAndTheFirstSaveWritesThem) {
    // The type tells the document's kind, so a new-file template has it; the
    // test takes it out of the loaded document afterwards.
    kiv::test::writeFile(cueforgeSettings() / "RepeatEffect_new.xml",
                         bookXml({{"type", "RepeatEffect"}}, {}));
    // The template file has to be written before this line, because the window loads its new
    // document while it is being built.
    ModelWindow w;
    ASSERT_TRUE(w.model.getDocument());
    EXPECT_EQ(w.view.caption, "(無題)");
    EXPECT_EQ(w.view.attributes[0], "RepeatEffect");
    // With no title attribute the box shows a default made of the pinned time and a suffix meaning
    // "created".
    EXPECT_EQ(w.view.attributes[1], "2010/5/2 09:05:07 作成");
    EXPECT_EQ(w.view.attributes[2], "Unknown");
    EXPECT_EQ(w.view.attributes[3], "Unknown");
    // No rows: nothing to edit.
    EXPECT_FALSE(w.model.getSelection());
    EXPECT_FALSE(w.view.listEnabled);
    EXPECT_FALSE(w.view.fields[0].enabled);
    // The dashes are the placeholder of a box that has no row to show. The box is disabled as
    // well, so they cannot be edited into a value.
    EXPECT_EQ(w.view.fields[0].text, "---");

    PlayListDocument &document = *w.model.getDocument();
    ComPtr<_playListUtility> remover;
    ASSERT_EQ(CoCreateInstance(CLSID_playListUtility, nullptr, CLSCTX_INPROC_SERVER,
                               _playListUtility::iid, remover.putVoid()),
              S_OK);
    // It starts as false, so the check after the call proves that the utility really reported the
    // removal.
    VARIANT_BOOL removed = VARIANT_FALSE;
    remover->deleteAttributeField(document.attributes().get(), bstr("type"), &removed);
    ASSERT_TRUE(isTrue(removed));
    // The boxes keep their old text until they are filled again; only then does the type box fall
    // back to "Unknown" too.
    w.model.UpdateData(false);
    EXPECT_EQ(w.view.attributes, (std::array<std::string, 4>{"Unknown", "2010/5/2 09:05:07 作成",
                                                             "Unknown", "Unknown"}));

    // Showing a default does not create the attribute. It is still missing here, and the
    // UpdateData(true) that follows is what adds it.
    EXPECT_FALSE(document.getAttributeField("title"));
    w.model.UpdateData(true);
    EXPECT_EQ(fieldValue(document.getAttributeField("title").get()), "2010/5/2 09:05:07 作成");
    EXPECT_EQ(fieldValue(document.getAttributeField("organizer").get()), "Unknown");
    EXPECT_EQ(fieldValue(document.getAttributeField("organizerUrl").get()), "Unknown");
    // The type is the exception: its box shows "Unknown" as well, but that text is not written
    // into the document.
    EXPECT_FALSE(document.getAttributeField("type"));
}

TEST_F(DocumentWindow, UpAndDownMoveBetweenTheVisibleBoxesOnly) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    // Boxes count from 0, so with nine in use the last one is box 8. Down must stop there even if
    // the view has more boxes.
    const int last = w.model.fieldBoxCount() - 1;
    struct Case {
        int box;
        DocumentWindowModel::FieldKey key;
        std::vector<int> moves;
        bool taken;
    };
    // At either end the key is taken but moves nothing: Up in box 0 and Down in the last box. In
    // between it moves by one, as Up in box 3 goes to box 2. Another key is reported as not taken.
    const Case cases[] = {
        {0, DocumentWindowModel::FieldKey::Up, {}, true},
        {0, DocumentWindowModel::FieldKey::Down, {1}, true},
        {3, DocumentWindowModel::FieldKey::Up, {2}, true},
        {last, DocumentWindowModel::FieldKey::Down, {}, true},
        {2, DocumentWindowModel::FieldKey::Other, {}, false},
    };
    for (const Case &c : cases) {
        // The view gathers the moves of every call, so the list is emptied to compare each case by
        // itself.
        w.view.focusMoves.clear();
        EXPECT_EQ(w.model.fieldKeyDown(c.box, c.key), c.taken) << c.box;
        EXPECT_EQ(w.view.focusMoves, c.moves) << c.box;
    }
}

TEST_F(DocumentWindow, TimeStampAndUserNameReplaceTheFocusedBoxAsUndoableTyping) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    // The plain controls have no focus of their own. The test sets which box has it and then sends
    // the event that a real box would raise.
    w.view.focusedBox = 1;
    w.model.fieldGotFocus(1);
    EXPECT_TRUE(w.view.items["mTimeStamp"].isEnabled);
    w.model.insertTimeStamp();
    // The old text "pulse" is replaced as a whole; the stamp is not added to it.
    EXPECT_EQ(w.view.fields[1].text, "2010/5/2 09:05:07");
    EXPECT_TRUE(w.model.IsModified());
    // The replacement counts as one step, however many characters it brings in.
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 1);

    {
        // The name comes from the USER variable. The inner block limits the override to this one
        // insertion.
        kiv::test::ScopedEnv user("USER", "nobody-in-particular");
        w.model.insertUserName();
    }
    EXPECT_EQ(w.view.fields[1].text, "nobody-in-particular");

    // Leaving the box turns both items off; they then do nothing.
    w.model.fieldLostFocus(1);
    EXPECT_FALSE(w.view.items["mTimeStamp"].isEnabled);
    EXPECT_FALSE(w.view.items["mUserName"].isEnabled);
    w.model.insertTimeStamp();
    EXPECT_EQ(w.view.fields[1].text, "nobody-in-particular");

    // The boxes are committed before the undo. The agent is called directly here, so the test also
    // refills the boxes itself afterwards.
    w.model.UpdateData(true);
    w.model.undoAgent()->undo(&w.model);
    w.model.UpdateData(false);
    // Two replacements were recorded, the stamp and then the name. One undo takes back only the
    // name, so the stamp returns and not "pulse".
    EXPECT_EQ(w.view.fields[1].text, "2010/5/2 09:05:07");
}

TEST_F(DocumentWindow, AnUnreadableNewFileTemplateLeavesAnEmptyWindowThatStillWorks) {
    // The template must be gone before the window is built, since that is when it is read.
    fs::remove(cueforgeSettings() / "RepeatEffect_new.xml");
    ModelWindow w;
    EXPECT_FALSE(w.model.getDocument());
    EXPECT_FALSE(w.model.undoAgent());
    ASSERT_EQ(notifier.texts.size(), 1u);
    // Only the fixed part of the message, meaning "cannot be found", is compared; the text is
    // printed if the check fails.
    EXPECT_NE(notifier.texts[0].find("は見つかりません。"), std::string::npos) << notifier.texts[0];
    EXPECT_EQ(w.view.caption, "(無題)");
    for (const auto &box : w.view.fields)
        EXPECT_FALSE(box.visible);
    EXPECT_FALSE(w.view.listEnabled);
    for (const char *item : {"miEditUndo", "miEditRedo", "miFileSave"})
        EXPECT_FALSE(w.view.items[item].isEnabled) << item;

    // Every operation copes with the missing document.
    w.model.UpdateData(true);
    w.model.UpdateData(false);
    w.model.UpdateRecordTable();
    w.model.setSelection(Selection{0});
    EXPECT_FALSE(w.model.IsActiveRow());
    // With no document the commands report false instead of doing something.
    EXPECT_FALSE(Commands::execute("CueCmdEditUndo", &w.model));
    EXPECT_FALSE(Commands::execute("CueCmdFileSave", &w.model));
    EXPECT_FALSE(Commands::execute("CueCmdFileRenameSave", &w.model));
    // There is nothing to save, so the window may close.
    EXPECT_TRUE(w.model.queryUnload());

    // A file still loads into it.
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    // The boxes were all hidden until now, so loading a file also has to lay them out from the
    // file's type.
    EXPECT_EQ(w.model.fieldBoxCount(), 9);
    EXPECT_TRUE(w.view.fields[0].visible);
}

TEST_F(DocumentWindow, IsActiveRowNeedsAFocusedRowAndRows) {
    ModelWindow w;
    EXPECT_FALSE(w.model.IsActiveRow()); // the new document has no rows
    ASSERT_TRUE(w.model.openMRU(twoRows()));
    // Row 0 is selected by opening the file, yet no row is active: a selection alone is not
    // enough.
    EXPECT_FALSE(w.model.IsActiveRow());
    // The focused row is 1 while the selected one is still 0. The answer follows the focus in the
    // list.
    w.view.focusedRow = 1;
    EXPECT_TRUE(w.model.IsActiveRow());
}

TEST_F(DocumentWindow, SwitchingTabsShowsOnePanelAndRefreshesTheMenus) {
    ModelWindow w;
    EXPECT_TRUE(w.view.parameterPanels);
    // The model is told only that a tab was clicked and asks the view which one, so the tab has to
    // be set first.
    w.view.tab = 2;
    w.model.tabClicked();
    EXPECT_FALSE(w.view.parameterPanels);
}

// ---- the window offscreen --------------------------------------------------------------

class DocumentWindowWidgets : public DocumentWindow {
  protected:
    // Finds a control by its object name. It returns a value, so it can only use EXPECT, which
    // lets the test run on; the result may be null, and some callers check it again before use.
    template <class W> W *child(frmCueforge &frm, const char *name) {
        W *widget = frm.findChild<W *>(QString::fromUtf8(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
};

TEST_F(DocumentWindowWidgets, TypingWritesIntoEverySelectedRow) {
    frmCueforge frm;
    // The real window does not start its model when it is constructed. load() has to come before a
    // file is opened.
    frm.model().load();
    ASSERT_TRUE(frm.model().openMRU(twoRows()));
    frm.show();
    frm.model().setSelection(Selection{0, 1});
    frm.model().UpdateData(false);
    QLineEdit *box = child<QLineEdit>(frm, "editInformation(0)");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral(" "));

    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("ab"));
    // Two keys give two steps although two rows are selected: steps count keystrokes, not rows.
    EXPECT_EQ(frm.model().undoAgent()->getUndoCount(), 2);
    EXPECT_TRUE(frm.model().IsModified());
    frm.model().UpdateData(true);
    EXPECT_EQ(rowValues(*frm.model().getDocument(), 0).at(0), " ab");
    EXPECT_EQ(rowValues(*frm.model().getDocument(), 1).at(0), " ab");
    EXPECT_EQ(child<QListWidget>(frm, "listRecord")->item(1)->text(), QStringLiteral(" ab"));
}

TEST_F(DocumentWindowWidgets, CtrlClickingTheOnlySelectedRowAwayDisablesTheList) {
    frmCueforge frm;
    frm.model().load();
    ASSERT_TRUE(frm.model().openMRU(twoRows()));
    frm.show();
    QListWidget *list = child<QListWidget>(frm, "listRecord");
    ASSERT_TRUE(list);
    // The click below toggles row 0, so it only empties the selection if this row is selected
    // beforehand.
    ASSERT_TRUE(list->item(0)->isSelected());
    EXPECT_EQ(child<QLineEdit>(frm, "editInformation(0)")->text(), QStringLiteral("one"));

    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the list widget around it. Ctrl makes it take the row out of the selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(0)).center());
    // Both forms of "nothing selected" are accepted, a missing selection and an empty one.
    EXPECT_FALSE(frm.model().getSelection() && !frm.model().getSelection()->empty());
    EXPECT_FALSE(list->isEnabled());
    for (int box = 0; box < 9; ++box) {
        QLineEdit *edit =
            child<QLineEdit>(frm, ("editInformation(" + std::to_string(box) + ")").c_str());
        EXPECT_FALSE(edit->isEnabled()) << box;
        EXPECT_EQ(edit->text(), QStringLiteral("---")) << box;
    }
    // Box 9 lies beyond the nine in use. The control exists but stays hidden, whereas boxes 0 to 8
    // are shown disabled.
    EXPECT_FALSE(child<QLineEdit>(frm, "editInformation(9)")->isVisible());
    // Taking the selection away changed no row.
    EXPECT_EQ(rowValues(*frm.model().getDocument(), 0).at(0), "one");
    EXPECT_EQ(frm.model().undoAgent()->getUndoCount(), 0);
}

TEST_F(DocumentWindowWidgets, ChoosingASendTargetLeavesOneCheckMark) {
    frmCueforge frm;
    frm.model().load();
    auto target = [&](int n) {
        return child<QAction>(frm, ("miSendTarget" + std::to_string(n)).c_str());
    };
    // Target 0 is checked from the start, so the choice below has an old mark to take away.
    EXPECT_TRUE(target(0)->isChecked());
    // The "&" makes the digit the entry's keyboard mnemonic.
    EXPECT_EQ(target(3)->text(), QStringLiteral("ﾀｰｹﾞｯﾄ &3"));
    target(3)->trigger();
    EXPECT_EQ(frm.model().sendTarget(), 3);
    // All ten entries are checked, since setting the new mark alone would leave target 0 checked
    // too.
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(target(n)->isChecked(), n == 3) << n;
}

// Brings the paste item up to date by recording which window asked.
class RecordingPaste : public CueforgeCommand {
  public:
    // Static because the factory makes a new command object each time; a list inside the object
    // would be lost with it. It is shared, so the test clears it before use.
    static inline std::vector<ICueforgeWindow *> refreshed;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &) override {
        refreshed.push_back(frm);
        return true;
    }
};

TEST_F(DocumentWindowWidgets, ANewClipboardTextRefreshesThePasteItemOfEveryWindow) {
    // The registry outlives this test, so the factory that was there is kept and put back at the
    // end.
    Commands::Factory previous =
        Commands::setFactory("CueCmdEditPaste", [] { return std::make_unique<RecordingPaste>(); });
    {
        frmCueforge first, second;
        first.model().load();
        second.model().load();
        ASSERT_TRUE(first.findChild<QWidget *>(QStringLiteral("ClipBoardSeeker")));
        // Loading may already have refreshed the items. Only what follows the clipboard change is
        // to count.
        RecordingPaste::refreshed.clear();
        QApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        auto refreshedBy = [](ICueforgeWindow *frm) {
            // At least once is enough, as a window may be refreshed more than once for one change.
            return std::count(RecordingPaste::refreshed.begin(), RecordingPaste::refreshed.end(),
                              frm) > 0;
        };
        // The refresh need not have happened when setText returns, so the test waits until both
        // windows have asked.
        EXPECT_TRUE(kiv::test::waitUntil(
            [&] { return refreshedBy(&first.model()) && refreshedBy(&second.model()); }));
    }
    Commands::setFactory("CueCmdEditPaste", previous);
}

TEST_F(DocumentWindowWidgets, ControlsCarryTheirNames) {
    frmCueforge frm;
    frm.model().load();
    // The index is part of the object name. Box 10 is found even though the shipped type uses only
    // nine boxes.
    for (const char *name :
         {"TabStrip1", "listRecord", "editInformation(10)", "labelInformation(0)",
          "editAttribute(3)", "miEditUndo", "miEditRedo", "mTimeStamp"})
        EXPECT_TRUE(frm.findChild<QObject *>(QString::fromUtf8(name))) << name;
    EXPECT_EQ(child<QAction>(frm, "miEditUndo")->text(), QStringLiteral("やり直し(&U)"));
    EXPECT_EQ(child<QAction>(frm, "miEditUndo")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(child<QAction>(frm, "miEditRedo")->text(), QStringLiteral("元に戻す(&R)"));
    EXPECT_EQ(child<QAction>(frm, "miEditRedo")->shortcut(),
              QKeySequence(QStringLiteral("Ctrl+Y")));
    EXPECT_TRUE(child<QLineEdit>(frm, "editAttribute(0)")->isReadOnly());
    EXPECT_EQ(child<QLabel>(frm, "labelInformation(1)")->text(), QStringLiteral("エフェクト名"));
}

} // namespace
} // namespace cftest
