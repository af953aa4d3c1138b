// The progress window of long playlist operations, offscreen, over an owner
// window, made the way the operations make it: through the playlist tool.
#include "AppTestSupport.h"

#include "playlistops/PlayListProgressDlg.h"
#include "playlistops/PlayListTool.h"

#include "kivtest/qtapp.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Font lookups of the offscreen platform keep their caches to the end.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this function by its C name and ignores leaks with a frame in the named
    // library; other leaks are still reported.
    return "leak:libfontconfig.so";
}

namespace {

class ProgressEnvironment : public ::testing::Environment {
  public:
    // Runs once before the first test, because a QWidget needs an existing QApplication.
    void SetUp() override { kiv::test::makeApplication("LumoraPlayListProgress_tests"); }
};
// The variable only serves to make the call during static initialization, before the tests start;
// googletest owns and deletes the environment.
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new ProgressEnvironment);

class ProgressWindow : public lumoratest::AppFixture {
  protected:
    void SetUp() override {
        owner = std::make_unique<QWidget>();
        owner->setWindowTitle("owner");
        owner->resize(400, 300);
        // Shown, so that it has a native window that create() can set as the transient parent.
        owner->show();
        tool = std::make_unique<CPlayListTool>(*app);
        tool->setParentWnd(owner.get());
    }

    // The dialog a sink of many steps is.
    CPlayListProgressDlg *dialogOf(const std::unique_ptr<CProgressUI> &sink) {
        // Null for the silent sink, so the tests assert the result before using it.
        return dynamic_cast<CPlayListProgressDlg *>(sink.get());
    }
    template <class T> T *control(CPlayListProgressDlg *dialog, const char *id) {
        return dialog->findChild<T *>(id);
    }

    // Declared before the tool and so destroyed after it: the tool goes while its parent window
    // still exists.
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<CPlayListTool> tool;
};

TEST_F(ProgressWindow, FourStepsOrFewerShowNothing) {
    // Four is the largest count without a window; the next test starts at five.
    for (int steps : {-1, 0, 4}) {
        std::unique_ptr<CProgressUI> sink = tool->createProgressUI(steps, true);
        EXPECT_TRUE(dynamic_cast<CNullProgressDlg *>(sink.get())) << steps;
        EXPECT_TRUE(owner->isEnabled());
    }
}

TEST_F(ProgressWindow, FiveStepsShowTheWindowOverADisabledOwner) {
    {
        std::unique_ptr<CProgressUI> sink = tool->createProgressUI(5, true);
        CPlayListProgressDlg *dialog = dialogOf(sink);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->objectName(), "114");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("マイリスト編成"));
        ASSERT_TRUE(control<QLabel>(dialog, "1005"));
        ASSERT_TRUE(control<QLabel>(dialog, "1004"));
        ASSERT_TRUE(control<QProgressBar>(dialog, "1003"));
        ASSERT_TRUE(control<QPushButton>(dialog, "2"));
        // The constructor's text, with its spaces, stays until the first move of the bar;
        // percentText writes "0%" without them.
        EXPECT_EQ(control<QLabel>(dialog, "1004")->text(), " 0 %");
        EXPECT_EQ(control<QPushButton>(dialog, "2")->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
        EXPECT_TRUE(control<QPushButton>(dialog, "2")->isEnabled());
        EXPECT_EQ(control<QProgressBar>(dialog, "1003")->minimum(), 0);
        EXPECT_EQ(control<QProgressBar>(dialog, "1003")->maximum(), 100);
        EXPECT_FALSE(owner->isEnabled());
        EXPECT_TRUE(app->isOperationRunning());

        sink->setText("ファイルをコピーしています");
        EXPECT_EQ(control<QLabel>(dialog, "1005")->text(),
                  QString::fromUtf8("ファイルをコピーしています"));
    }
    // The scope's end deleted the sink: its destructor enabled the owner, and its CProgressUI base
    // ended the operation.
    EXPECT_TRUE(owner->isEnabled());
    EXPECT_FALSE(app->isOperationRunning());

    // An owner that was disabled already stays so.
    owner->setEnabled(false);
    { std::unique_ptr<CProgressUI> sink = tool->createProgressUI(5, true); }
    // create() found the window disabled and left m_ownerDisabled false, so restoreOwner() had
    // nothing to undo.
    EXPECT_FALSE(owner->isEnabled());
}

TEST_F(ProgressWindow, CancelIsReadOnceAndTheWindowStays) {
    std::unique_ptr<CProgressUI> sink = tool->createProgressUI(8, true);
    CPlayListProgressDlg *dialog = dialogOf(sink);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(sink->isCancelled());

    // click() runs the connected handler at once, so the request is set before the next line;
    // reading it clears it.
    control<QPushButton>(dialog, "2")->click();
    EXPECT_TRUE(sink->isCancelled());
    EXPECT_FALSE(sink->isCancelled());

    // Escape arrives through reject(), Return and Enter through the default button. Each round
    // starts with no request pending, because the isCancelled() before it took the last one.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(dialog, key);
        EXPECT_TRUE(sink->isCancelled()) << key;
        EXPECT_TRUE(dialog->isVisible()) << key;
    }
    dialog->close();
    EXPECT_TRUE(sink->isCancelled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(sink->isCancelled());
}

TEST_F(ProgressWindow, WithoutCancelTheButtonIsGreyAndNothingCancels) {
    std::unique_ptr<CProgressUI> sink = tool->createProgressUI(5, false);
    CPlayListProgressDlg *dialog = dialogOf(sink);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(control<QPushButton>(dialog, "2")->isEnabled());
    // A disabled button ignores click(), while Escape and close() still reach requestCancel(),
    // which drops them.
    control<QPushButton>(dialog, "2")->click();
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_FALSE(sink->isCancelled());
}

TEST_F(ProgressWindow, ThePercentFollowsTheBarAndStartsOverPastTheEnd) {
    std::unique_ptr<CProgressUI> sink = tool->createProgressUI(5, true);
    CPlayListProgressDlg *dialog = dialogOf(sink);
    ASSERT_TRUE(dialog);
    QLabel *percent = control<QLabel>(dialog, "1004");
    QProgressBar *bar = control<QProgressBar>(dialog, "1003");
    sink->setRange(0, 4);
    sink->setStep(1);
    // The fifth step asks for position 5 of 4: 125 percent, shown as "25%", while the bar wraps to
    // 1.
    const char *const expected[] = {"25%", "50%", "75%", "100%", "25%"};
    for (int step = 0; step < 5; ++step) {
        sink->stepIt();
        EXPECT_EQ(percent->text().toStdString(), expected[step]) << step;
    }
    EXPECT_EQ(bar->maximum(), 4);
    // Answers the wrapped position 1 left by the loop, not 5.
    EXPECT_EQ(sink->setPos(2), 1);
    EXPECT_EQ(percent->text(), "50%");
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(sink->offsetPos(1), 2);
    EXPECT_EQ(percent->text(), "75%");
    // With both ends equal the bar does not wrap and the percent text is fixed at "0%".
    sink->setRange(3, 3);
    sink->setPos(3);
    EXPECT_EQ(percent->text(), "0%");
}

TEST_F(ProgressWindow, AnOwnerThatIsGoneGivesTheSilentSink) {
    owner.reset();
    std::unique_ptr<CProgressUI> sink = tool->createProgressUI(10, true);
    // Ten steps would call for a window, but without an owner there is none to show it over. The
    // silent sink still counts as a running operation.
    EXPECT_TRUE(dynamic_cast<CNullProgressDlg *>(sink.get()));
    EXPECT_TRUE(app->isOperationRunning());
}

TEST_F(ProgressWindow, EventsHandledMidwaySeeTheOperationRunning) {
    std::unique_ptr<CProgressUI> sink = tool->createProgressUI(6, true);
    ASSERT_TRUE(dialogOf(sink));
    // A command handled while the bar moves: it sees the operation and, as a
    // careless one could, destroys the owner window.
    bool seenRunning = false;
    bool handled = false;
    // A zero timer fires only when events are handled. setRange() and setStep() handle none, so
    // the first chance is inside stepIt(), in the middle of the work.
    QTimer::singleShot(0, [&] {
        seenRunning = app->isOperationRunning();
        owner.reset();
        handled = true;
    });
    sink->setRange(0, 6);
    sink->setStep(1);
    for (int step = 0; step < 6 && !handled; ++step)
        sink->stepIt();
    EXPECT_TRUE(kiv::test::waitUntil([&] { return handled; }));
    EXPECT_TRUE(seenRunning);
    // The sink lives on after its owner and goes without touching it.
    sink->stepIt();
    EXPECT_FALSE(sink->isCancelled());
    // The window's pointer to the owner is null by now, so the destructor skips enabling it and
    // still ends the operation.
    sink.reset();
    EXPECT_FALSE(app->isOperationRunning());
}

} // namespace
