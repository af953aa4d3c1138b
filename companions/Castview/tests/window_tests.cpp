// The on-air window's windows driven through the main window's commands,
// with recording web views and a capture double.
#include "CastviewApp.h"
#include "CastviewCommands.h"
#include "CastviewMainWnd.h"
#include "ControlWindows.h"
#include "OutputDlg.h"
#include "kivui/icons.h"

#include "kivbrowser/RecordingBrowser.h"
#include "kivtest/widgets.h"
#include "output/CaptureDeviceManager.h"
#include "output/FakeCaptureBackend.h"
#include "output/FakeScreenSource.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace castview;

// Every browser made, for the test to look at.
struct Browsers {
    // Not owned: each browser belongs to the CastviewWebView it was handed out in, so a pointer is
    // good only until that view is destroyed.
    std::vector<kiv::browser::RecordingBrowser *> made;

    // The factory keeps a pointer to this object, which must therefore outlive the main window. A
    // plain QWidget takes the place of the browser's view.
    CastviewWebViewFactory factory() {
        return [this](QWidget *parent) {
            auto browser = std::make_unique<kiv::browser::RecordingBrowser>();
            made.push_back(browser.get());
            return CastviewWebView{std::move(browser), new QWidget(parent)};
        };
    }
};

// Given as left, top, right and bottom; the second display is 3840 - 1920 = 1920 wide.
FakeScreenSource twoScreens() {
    return FakeScreenSource({FakeScreenSource::monitor({0, 0, 1920, 1080}, true),
                             FakeScreenSource::monitor({1920, 0, 3840, 1080}, false)});
}

// Each test calls start() itself, because the command line and the capture devices differ from
// case to case.
class CastviewWindows : public ::testing::Test {
  protected:
    void start(std::vector<std::string> arguments, std::vector<std::string> devices) {
        backend = std::make_shared<FakeCaptureBackend>(devices);
        // Set before the main window is made, so that the window already meets the fake devices
        // while it is created.
        scoped = std::make_unique<ScopedCaptureBackend>(backend);
        ASSERT_TRUE(app.initInstance(arguments, twoScreens()));
        main = std::make_unique<CCastviewMainWnd>(app, browsers.factory(), CastviewMovieFactory());
        ASSERT_TRUE(main->create());
    }

    // The window goes first, while the fake backend is still in place for whatever its capture
    // objects do as they end.
    void TearDown() override {
        main.reset();
        scoped.reset();
    }

    CCastviewApp app{"/app", "/data"};
    Browsers browsers;
    std::shared_ptr<FakeCaptureBackend> backend;
    std::unique_ptr<ScopedCaptureBackend> scoped;
    std::unique_ptr<CCastviewMainWnd> main;
};

TEST_F(CastviewWindows, StartInDisplayModeOpensTheOutputOnTheSecondDisplay) {
    start({"-mode", "display", "page.html"}, {});
    // The output window may come only after create() has returned, so the event loop has to run
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->outputWindow() != nullptr; }, 5000));
    EXPECT_EQ(main->controlWindow(), nullptr);
    // QRect takes a width and a height, not a right and a bottom edge, hence 1920 twice.
    EXPECT_EQ(main->outputWindow()->geometry(), QRect(1920, 0, 1920, 1080));
    ASSERT_EQ(browsers.made.size(), 1u);
    // Exactly one navigation, with the relative name joined to the data folder.
    EXPECT_EQ(browsers.made[0]->navigations(),
              std::vector<std::string>{kiv::browser::urlFromPath("/data/page.html")});
    EXPECT_TRUE(browsers.made[0]->isSilent());
}

TEST_F(CastviewWindows, OutputToggleStopsThePreviewAndReopensOnTheSameRectangle) {
    start({"-mode", "display", "-c", "0"}, {"Cam A", "Cam B"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->outputWindow() != nullptr; }, 5000));
    // This pointer is used again after the output window has closed, so closing must stop the
    // preview without destroying it.
    CCapturePreviewInterface *preview = main->captureManager()->getPreview(false);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isRunning());
    const QRect where = main->outputWindow()->geometry();

    main->onCommand(ID_DISPLAY_TOGGLE);
    EXPECT_EQ(main->outputWindow(), nullptr);
    EXPECT_FALSE(preview->isRunning());
    main->onCommand(ID_DISPLAY_TOGGLE);
    ASSERT_NE(main->outputWindow(), nullptr);
    EXPECT_EQ(main->outputWindow()->geometry(), where);
    // The preview is asked for anew, so the test doesn't rely on getting the same object after
    // reopening.
    EXPECT_TRUE(main->captureManager()->getPreview(false)->isRunning());
}

// With two devices only 0 and 1 exist. Index 3 still puts the program in capture view, but on
// device 0.
TEST_F(CastviewWindows, CaptureIndexBeyondTheDevicesStaysOnDeviceZero) {
    start({"-mode", "display", "-c", "3"}, {"Cam A", "Cam B"});
    EXPECT_EQ(app.viewMode(), CCastviewApp::CaptureView);
    EXPECT_EQ(main->captureManager()->getSelectedDevice(), 0);
}

TEST_F(CastviewWindows, DeviceChoiceSwitchesARunningPreviewAndOnlyTheIndexOtherwise) {
    start({"-mode", "display", "page.html"}, {"Cam A", "Cam B", "Cam C"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->outputWindow() != nullptr; }, 5000));
    main->onCommand(ID_DEVICE_FIRST + 1);
    EXPECT_EQ(main->captureManager()->getSelectedDevice(), 1);
    // In web view the choice is only remembered; the device is opened when the capture view is
    // entered.
    EXPECT_TRUE(backend->record->opened.empty());

    main->onCommand(ID_VIEW_CAPTURE);
    EXPECT_EQ(backend->record->opened, std::vector<std::string>{"Cam B"});
    main->onCommand(ID_DEVICE_FIRST + 2);
    // The record lists the opened devices in order, so the second name shows that a running
    // preview switched at once.
    EXPECT_EQ(backend->record->opened, (std::vector<std::string>{"Cam B", "Cam C"}));
    EXPECT_TRUE(main->captureManager()->getPreview(false)->isRunning());
    EXPECT_EQ(app.viewMode(), CCastviewApp::CaptureView);

    // Three devices end at index 2; 7 is out of range and must leave the choice as it was.
    main->onCommand(ID_DEVICE_FIRST + 7); // no such device
    EXPECT_EQ(main->captureManager()->getSelectedDevice(), 2);
}

TEST_F(CastviewWindows, BlackoutHidesOnlyTheWebView) {
    start({"-mode", "display", "page.html"}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->outputWindow() != nullptr; }, 5000));
    main->onCommand(ID_BLACKOUT);
    EXPECT_TRUE(main->outputWindow()->isBlackedOut());
    EXPECT_TRUE(main->commandContext().blackedOut);
    // Still the one navigation from the start: blacking out must not load the page again.
    EXPECT_EQ(browsers.made[0]->navigations().size(), 1u);
    main->onCommand(ID_BLACKOUT);
    EXPECT_FALSE(main->outputWindow()->isBlackedOut());
}

TEST_F(CastviewWindows, UpdateReloadsTheContentPath) {
    start({"-mode", "display", "page.html"}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->outputWindow() != nullptr; }, 5000));
    app.setContentPath("next.html");
    main->onCommand(ID_CONTENTS_UPDATE);
    // Only the last navigation counts, as the first one is page.html from the start.
    EXPECT_EQ(browsers.made[0]->navigations().back(), kiv::browser::urlFromPath("/data/next.html"));
}

TEST_F(CastviewWindows, WindowModeOpensTheCaptionedControlWindowThatIgnoresClose) {
    start({"-w", "ui.html", "page.html"}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->controlWindow() != nullptr; }, 5000));
    QWidget *control = main->controlWindow();
    EXPECT_EQ(control->windowTitle(), QString::fromUtf8("制御ウィンドウ - Lumora"));
    // The control window is a page and a movie bar, without texts of its own
    // to clip; its picture is still what a person sees.
    kiv::test::expectNoClippedText(control);
    // QIcon has no comparison of its own, so both icons are drawn at 32 pixels and their images
    // compared.
    EXPECT_EQ(control->windowIcon().pixmap(32).toImage(),
              kiv::ui::programIcon(kiv::ui::ProgramIcon::Castview).pixmap(32).toImage());
    // close() returns false when the window ignores its close event.
    EXPECT_FALSE(control->close());
    EXPECT_TRUE(control->isVisible());
}

TEST_F(CastviewWindows, TerminateMessageAndExitCommandCloseTheProgram) {
    start({"page.html"}, {});
    QSignalSpy closed(main.get(), &CCastviewMainWnd::closed);
    // An unknown message is sent first. The count of one below shows that the two messages
    // together closed the program just once.
    main->onRegisteredMessage("kiv.Lumora.Other");
    main->onRegisteredMessage("kiv.Lumora.TerminateCastview");
    // wait() sees only signals sent while it runs, so the closing must happen in the event loop
    // and not inside onRegisteredMessage().
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(main->outputWindow(), nullptr);
}

TEST(CastviewControlBar, OnlyTheExactCloseCallClosesTheProgram) {
    QWidget parent;
    // The empty factory leaves the bar without a movie; the calls are handed to it directly.
    // "OnClose" differs from the right name only in its first letter, and text that isn't XML is
    // ignored.
    CControlBarDlg bar({}, "bar.swf", &parent);
    QSignalSpy close(&bar, &CControlBarDlg::closeRequested);
    bar.onFlashCall("<invoke name=\"OnClose\" returntype=\"xml\"><arguments/></invoke>");
    bar.onFlashCall("not xml");
    EXPECT_EQ(close.size(), 0);
    bar.onFlashCall("<invoke name=\"onClose\" returntype=\"xml\"><arguments/></invoke>");
    EXPECT_EQ(close.size(), 1);
}

TEST(CastviewControlBar, TheMovieGetsThePathAndItsCallsReachTheBar) {
    // loaded and call are declared before the bar because the factory fills them while the bar is
    // being constructed.
    QWidget parent;
    std::string loaded;
    std::function<void(const QString &)> call;
    CControlBarDlg bar(
        [&](QWidget *owner, const std::string &path, std::function<void(const QString &)> onCall) {
            loaded = path;
            call = std::move(onCall);
            return new QWidget(owner);
        },
        "/app/Resources/Castview/controlBar.swf", &parent);
    QSignalSpy close(&bar, &CControlBarDlg::closeRequested);
    EXPECT_EQ(loaded, "/app/Resources/Castview/controlBar.swf");
    // Without a return type or arguments the call still counts: its name is enough.
    call("<invoke name=\"onClose\"/>");
    EXPECT_EQ(close.size(), 1);
}

} // namespace
