// The remove confirmation and the my-list chooser offscreen, driven through
// their controls as the operator drives them, and the file-path walkers the
// importers take their files through.
#include "playlistui/RemoveConfirmDlg.h"
#include "playlistui/SelectPlayListDlg.h"

#include "playlistops/FilePathEnumerator.h"

#include "kivtest/qtapp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

// Fontconfig keeps its caches to the end of the process.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its name, hence the C linkage, and leaves out leaks whose
    // stack passes through the library named here.
    return "leak:libfontconfig.so";
}

namespace {

// Looks a control up by the object name the dialog's constructor gave it. EXPECT_NE records a
// missing one with its id but does not stop the test, so the null pointer still goes back to the
// caller.
template <class T> T *control(QWidget &dialog, const char *id) {
    T *found = dialog.findChild<T *>(id);
    EXPECT_NE(found, nullptr) << id;
    return found;
}

// Clicks a check or radio box on its indicator, which a layout may leave far
// from the middle of a stretched box.
void clickBox(QAbstractButton *box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Opens the dialog, lets `act` work on it and answers its result; -1 when
// it is still open.
int run(QDialog &dialog, const std::function<void()> &act) {
    // No result code of the two dialogs is negative, so -1 can only mean that finished() was not
    // emitted.
    int result = -1;
    const QMetaObject::Connection connection =
        QObject::connect(&dialog, &QDialog::finished, &dialog, [&result](int r) { result = r; });
    // open() returns at once, which lets act() work on the visible dialog from here; exec() would
    // block in its own event loop. The processEvents() calls before and after deliver what is
    // still queued.
    dialog.open();
    QCoreApplication::processEvents();
    act();
    QCoreApplication::processEvents();
    // The lambda holds a reference to the local result, and the tests run the same dialog several
    // times, so the connection must not outlive this call.
    QObject::disconnect(connection);
    return result;
}

class PlayListDialogs : public ::testing::Test {
  protected:
    // Qt widgets can only be constructed once an application object exists, so this comes before
    // the suite's first test.
    static void SetUpTestSuite() { kiv::test::makeApplication("LumoraPlayListDialogs_tests"); }
};

// One dialog object goes through all the runs, so the test also shows that initDialog() sets the
// box anew and that a closed dialog can be opened again.
TEST_F(PlayListDialogs, RemoveConfirmAnswersAndKeepsTheAllBox) {
    CRemoveConfirmDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "削除");

    // One row: no box, and the answer counts for all.
    dialog.m_strMessage = "r0 を削除しますか?";
    dialog.m_bAll = 1;
    EXPECT_EQ(run(dialog,
                  [&] {
                      EXPECT_FALSE(control<QCheckBox>(dialog, "1033")->isVisible());
                      EXPECT_EQ(control<QLabel>(dialog, "1016")->text(), "r0 を削除しますか?");
                      QTest::mouseClick(control<QPushButton>(dialog, "6"), Qt::LeftButton);
                  }),
              CRemoveConfirmDlg::IDYES);
    EXPECT_EQ(dialog.m_bAll, 1);

    // Enter cancels, even with the focus on "はい(&Y)"; m_bAll stays.
    dialog.m_bAll = 0;
    EXPECT_EQ(run(dialog,
                  [&] {
                      EXPECT_TRUE(control<QCheckBox>(dialog, "1033")->isVisible());
                      // The box is checked and the dialog then cancelled: m_bAll staying 0 shows
                      // that reject() does not read the box.
                      control<QCheckBox>(dialog, "1033")->setChecked(true);
                      QTest::keyClick(&dialog, Qt::Key_Return);
                  }),
              CRemoveConfirmDlg::IDCANCEL);
    EXPECT_EQ(dialog.m_bAll, 0);
    EXPECT_EQ(run(dialog,
                  [&] {
                      // The yes button has auto-default off, so it leaves Return to the dialog,
                      // which clicks its default button, Cancel.
                      control<QPushButton>(dialog, "6")->setFocus();
                      QTest::keyClick(control<QPushButton>(dialog, "6"), Qt::Key_Return);
                  }),
              CRemoveConfirmDlg::IDCANCEL);
    EXPECT_EQ(run(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }),
              CRemoveConfirmDlg::IDCANCEL);

    // "全て(&A)", then "はい(&Y)": all of them; "いいえ(&N)" reads the box too.
    EXPECT_EQ(run(dialog,
                  [&] {
                      // m_bAll is still 0 here, so initDialog() has unchecked the box again, and a
                      // single click checks it.
                      clickBox(control<QCheckBox>(dialog, "1033"));
                      QTest::mouseClick(control<QPushButton>(dialog, "6"), Qt::LeftButton);
                  }),
              CRemoveConfirmDlg::IDYES);
    EXPECT_EQ(dialog.m_bAll, 1);
    // Left at 1, the next run would hide the box and "いいえ(&N)" would read 1 back.
    dialog.m_bAll = 0;
    EXPECT_EQ(
        run(dialog, [&] { QTest::mouseClick(control<QPushButton>(dialog, "7"), Qt::LeftButton); }),
        CRemoveConfirmDlg::IDNO);
    EXPECT_EQ(dialog.m_bAll, 0);
}

TEST_F(PlayListDialogs, SelectPlayListWithoutMyListsOffersOnlyANewOne) {
    std::vector<QString> errors;
    // The error is collected in a vector, because the default message box is modal and would hold
    // the test until someone closed it.
    CSelectPlayListDlg dialog(nullptr,
                              [&](QWidget *, const QString &text) { errors.push_back(text); });
    EXPECT_EQ(dialog.windowTitle(), "マイリストの選択");
    // Choice 0 is set on purpose: with no my lists, initDialog() must turn it into 1, which the
    // checked "1034" shows.
    dialog.m_nChoice = 0;
    dialog.m_strNewPlayListName = "";
    const int result = run(dialog, [&] {
        EXPECT_TRUE(control<QRadioButton>(dialog, "1034")->isChecked());
        EXPECT_FALSE(control<QRadioButton>(dialog, "1019")->isEnabled());
        EXPECT_FALSE(control<QRadioButton>(dialog, "1034")->isEnabled());
        EXPECT_FALSE(control<QListWidget>(dialog, "1028")->isEnabled());
        EXPECT_TRUE(control<QComboBox>(dialog, "1031")->isEnabled());
        // Only the unique-name proposal without a source name.
        EXPECT_EQ(control<QComboBox>(dialog, "1031")->count(), 1);
        EXPECT_EQ(control<QComboBox>(dialog, "1031")->itemText(0), "[重複しない名称取得]");
        // A new my list needs a name: the dialog stays.
        QTest::mouseClick(control<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(errors, std::vector<QString>{"プレイリスト名を入力してください。"});
    // run() has returned with the dialog still open, so it is closed directly and the code is
    // taken from result().
    dialog.reject();
    EXPECT_EQ(dialog.result(), CSelectPlayListDlg::IDCANCEL);
}

TEST_F(PlayListDialogs, SelectPlayListTakesAProposalAndItsEdits) {
    CSelectPlayListDlg dialog;
    dialog.m_arrayPlayListName = {"Evening", "Morning"};
    dialog.m_strPlayListName = "Evening";
    dialog.m_nChoice = 1;
    dialog.m_strUniqueName = "New(1)";
    dialog.m_strSourceName = "Lobby(1)";
    dialog.m_strNewPlayListName = "New(1)";
    // The controls are made in the constructor and refilled by initDialog(), so a pointer taken
    // before the run stays valid during it.
    QComboBox *combo = control<QComboBox>(dialog, "1031");
    const int result = run(dialog, [&] {
        // A failing ASSERT_EQ returns from the lambda only; run() then goes on and reports its
        // result.
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(1), "[コピー元から名称取得]");
        EXPECT_EQ(combo->currentText(), "New(1)");
        EXPECT_FALSE(control<QListWidget>(dialog, "1028")->isEnabled());
        // setCurrentIndex() does not emit activated(), so the signal is sent by hand. The item's
        // text is in the edit field first, and processEvents() then delivers the queued call that
        // replaces it with the name.
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(combo->currentText(), "Lobby(1)");
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(combo->currentText(), "New(1)");
        // The current index is still 0 here; comboActivated() goes by the signal's argument, so
        // the field gets "Lobby(1)" all the same.
        emit combo->activated(1);
        QCoreApplication::processEvents();
        // With the whole text selected, the first key typed replaces the proposal instead of
        // adding to it.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), "Lobby edited");
        QTest::mouseClick(control<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(result, CSelectPlayListDlg::IDOK);
    EXPECT_EQ(dialog.m_nChoice, 1);
    EXPECT_EQ(dialog.m_strNewPlayListName, "Lobby edited");
}

TEST_F(PlayListDialogs, SelectPlayListChoosesAnExistingMyList) {
    CSelectPlayListDlg dialog;
    // "AB" before "A": a drop onto "A" must preselect "A".
    dialog.m_arrayPlayListName = {"AB", "A", "Morning"};
    // Lower case on purpose: "a" equals "A" at row 1 without regard to case, and is also a prefix
    // of "AB" at row 0, which must not win.
    dialog.m_strPlayListName = "a";
    dialog.m_nChoice = 0;
    QListWidget *list = control<QListWidget>(dialog, "1028");
    int result = run(dialog, [&] {
        EXPECT_TRUE(list->isEnabled());
        EXPECT_FALSE(control<QComboBox>(dialog, "1031")->isEnabled());
        EXPECT_EQ(list->currentRow(), 1);
        // The radio buttons switch the controls.
        clickBox(control<QRadioButton>(dialog, "1034"));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_TRUE(control<QComboBox>(dialog, "1031")->isEnabled());
        clickBox(control<QRadioButton>(dialog, "1019"));
        EXPECT_TRUE(list->isEnabled());
        QTest::mouseClick(control<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(result, CSelectPlayListDlg::IDOK);
    EXPECT_EQ(dialog.m_nChoice, 0);
    // The answer is the row's own text, "A", and no longer the "a" the caller put in.
    EXPECT_EQ(dialog.m_strPlayListName, "A");

    // OK with no item selected still closes; the chosen name is then empty.
    dialog.m_strPlayListName = "";
    // m_nChoice is still 0 from the first run. The empty name makes findChosenItem() answer -1, so
    // initDialog() clears the selection, and choice 0 needs no name to be accepted.
    result = run(dialog, [&] {
        EXPECT_TRUE(list->selectedItems().isEmpty());
        QTest::mouseClick(control<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(result, CSelectPlayListDlg::IDOK);
    EXPECT_EQ(dialog.m_strPlayListName, "");
}

// A plain TEST without the fixture, because these functions work on strings and need no widgets.
TEST(SelectPlayListModel, AnExactNameComesBeforeAPrefix) {
    const std::vector<std::string> names = {"AB", "A", "Abend", "Morning"};
    // "ab" equals "AB" at 0 before the prefix pass could look at "Abend"; "Abe" equals nothing and
    // begins only "Abend", at 2; "m" is found as a prefix of "Morning", at 3.
    const struct {
        const char *chosen;
        int item;
    } cases[] = {{"A", 1}, {"a", 1}, {"ab", 0}, {"Abe", 2}, {"m", 3}, {"x", -1}, {"", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(SelectPlayList::findChosenItem(names, c.chosen), c.item) << c.chosen;
    EXPECT_TRUE(SelectPlayList::acceptable(0, ""));
    EXPECT_FALSE(SelectPlayList::acceptable(1, ""));
    EXPECT_TRUE(SelectPlayList::acceptable(1, "x"));
}

TEST_F(PlayListDialogs, FilePathWalkersGoOverTheirNamesAndCloneFromTheStart) {
    CFilePathDialogEnumerator dialog;
    dialog.initialize({"/a/one.swf", "/a/two.swf", "/b/three.swf"});
    ASSERT_EQ(dialog.getCurrentPath(), "/a/one.swf");
    dialog.next();
    // Cloned while the walker stands on its second name: the clone must begin at the first, and
    // the original must keep its place.
    std::unique_ptr<CFilePathEnumerator> again = dialog.clone();
    EXPECT_EQ(again->getCurrentPath(), "/a/one.swf");
    EXPECT_EQ(dialog.getCurrentPath(), "/a/two.swf");
    // Two steps lead from the second of three names past the last; the third step below must leave
    // the walker at its end.
    dialog.next();
    dialog.next();
    EXPECT_TRUE(dialog.isEnd());
    dialog.next();
    EXPECT_TRUE(dialog.isEnd());
    EXPECT_EQ(dialog.getCurrentPath(), "");

    CFilePathFileDropEnumerator none;
    // Null mime data counts as a successful start with nothing to walk over.
    EXPECT_TRUE(none.initialize(nullptr));
    EXPECT_TRUE(none.isEnd());

    QMimeData mime;
    // The middle URL is not a local file, and the walk below is expected to pass over it, giving
    // two paths from three URLs.
    mime.setUrls({QUrl::fromLocalFile("/x/1.swf"), QUrl("https://example.invalid/2.swf"),
                  QUrl::fromLocalFile("/x/3.swf")});
    CFilePathFileDropEnumerator drop;
    drop.initialize(&mime);
    // Moved on before cloning, since a clone that copied the position would start at "/x/3.swf".
    drop.next();
    std::unique_ptr<CFilePathEnumerator> fromStart = drop.clone();
    EXPECT_EQ(fromStart->getCurrentPath(), "/x/1.swf");
    std::vector<std::string> walked;
    for (; !fromStart->isEnd(); fromStart->next())
        walked.push_back(fromStart->getCurrentPath());
    EXPECT_EQ(walked, (std::vector<std::string>{"/x/1.swf", "/x/3.swf"}));
    // Stepping past the end still ends.
    drop.next();
    // The walker stood on the second of two paths, so the step before this one reached the end and
    // this one goes beyond it.
    drop.next();
    EXPECT_TRUE(drop.isEnd());
    EXPECT_EQ(drop.getCurrentPath(), "");
}

} // namespace
