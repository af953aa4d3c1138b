// The display window and the main frame's display and capture commands,
// offscreen, with a recording browser, the fake capture backend and a
// table of monitors.
#include "AppTestSupport.h"
#include "MainFrame.h"
#include "display/DisplayDlg.h"
#include "display/MainFrameDisplay.h"
#include "frame/CommandUI.h"
#include "kivbrowser/RecordingBrowser.h"
#include "output/CaptureDeviceManager.h"
#include "output/FakeCaptureBackend.h"
#include "output/FakeScreenSource.h"
#include "output/MonitorList.h"
#include "server/PlayerDocumentInterface.h"
#include "settings/SettingsStore.h"

#include "kivtest/qtapp.h"

#include <QApplication>
#include <QCameraDevice>
#include <QCloseEvent>
#include <QMediaDevices>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>

// Qt Multimedia's sound server connection and fontconfig's cache of a font
// match keep a few blocks until exit; they are not ours to report.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its exact name, hence the C linkage; a line break separates
    // the patterns.
    return "leak:libpulse.so\nleak:libfontconfig.so";
}

namespace {

// GoogleTest runs this before the first test, so the Qt application exists before a widget is
// made.
class DisplayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { kiv::test::makeApplication("LumoraDisplay_tests"); }
};
// Registered during static initialisation, which needs no main function of its own; GoogleTest
// takes ownership of the object.
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// What the frame sent to the view-in clients.
class RecordingDocument : public CPlayerDocumentInterface {
  public:
    CMOP *getMOP(const std::string &, bool) override { return nullptr; }
    // Entry name and text are joined into one string, so a single comparison checks the target,
    // the content and, through the vector, the order of the messages.
    int sendToViewIn(std::string text, std::string entryName) override {
        sent.push_back(entryName + ": " + text);
        return 0;
    }
    std::vector<std::string> sent;
};

// The values are left, top, right and bottom edges, not sizes: Second is 3200 - 1920 = 1280 wide
// and 1024 high.
const MonitorRect Primary{0, 0, 1920, 1080};
const MonitorRect Second{1920, 0, 3200, 1024};

const char *const Permissions = "<MAIN_MENU_ACCESS_PERMISSION>True</MAIN_MENU_ACCESS_PERMISSION>"
                                "<CASTVIEW_ACCESS_PERMISSION>True</CASTVIEW_ACCESS_PERMISSION>"
                                "<CAPTURE_PREVIEW_ACCESS_PERMISSION>True"
                                "</CAPTURE_PREVIEW_ACCESS_PERMISSION>";

// Builds the application, frame and display part by hand for each test. The frame owns the display
// part and each window owns its browser, so the raw pointers kept here dangle once their owner is
// gone: use browsers[0] only while the first window lives.
class DisplayFrame : public lumoratest::AppFixture {
  protected:
    // A frame over the profile, the monitors and the capture devices given.
    void open(const std::vector<std::string> &devices,
              std::vector<MonitorInfo> monitors = {FakeScreenSource::monitor(Primary, true),
                                                   FakeScreenSource::monitor(Second, false)},
              const std::string &profile = Permissions) {
        // The settings have to be written before loadSettings reads them, and the monitor list
        // further down depends on a profile value from them.
        writeSettings(profile,
                      "<SERVER_PORT>2100</SERVER_PORT>"
                      "<CAPTURE_PREVIEW_USING_DEVICE_NUMBER>0"
                      "</CAPTURE_PREVIEW_USING_DEVICE_NUMBER>"
                      "<CAPTURE_PREVIEW_USING_DEVICE_NAME></CAPTURE_PREVIEW_USING_DEVICE_NAME>");
        ASSERT_TRUE(app->loadSettings());
        app->setContentsPath("");
        // The page manager holds the first reading of the devices.
        backend = std::make_shared<FakeCaptureBackend>(devices);
        // The fake must be in force before createPageManagers, or the devices would be read from
        // elsewhere. When a test opens twice, emplace ends the earlier scope before starting the
        // new one.
        m_scope.emplace(backend);
        app->createPageManagers();
        app->setMonitorList(
            CMonitorListFactory(app->getProfileBool("CASTVIEW_USING_PRIMARY_DISPLAY"))
                .create(FakeScreenSource(std::move(monitors))));

        frame = std::make_unique<CMainFrame>(*app);
        // The second argument hands out the fixture's document, and the third makes a browser
        // without a widget, so the window keeps its own blank page as the contents page.
        auto target = std::make_unique<CMainFrameDisplay>(
            *app, [this] { return &document; },
            [this](QWidget *) {
                auto browser = std::make_unique<kiv::browser::RecordingBrowser>();
                // Noted before the move hands the browser to the window; one entry is added for
                // each window opened.
                browsers.push_back(browser.get());
                return CDisplayDlg::Browser{std::move(browser), nullptr};
            });
        // The raw pointer has to be taken before ownership moves to the frame.
        display = target.get();
        frame->addCommandTarget(std::move(target));
        // The command target is created explicitly here and destroyed explicitly in TearDown;
        // without this call there would be no capture manager and no registered display output.
        ASSERT_TRUE(display->onCreate(*frame));
        app->setMainWindow(frame.get());
    }
    // onDestroyed needs the frame and the display part alive, so it precedes the reset. The check
    // lets a test that has dropped the frame itself, or not opened one yet, pass through.
    void TearDown() override {
        if (frame) {
            display->onDestroyed(*frame);
            frame.reset();
        }
    }

    // Starts from a fresh state object each time, so a handler that leaves a property alone shows
    // that property's default.
    CCommandUI state(int id) {
        CCommandUI ui(id);
        frame->updateCmdUI(ui);
        return ui;
    }
    // Computed from the current contents path at each call, so it follows a path changed in the
    // middle of a test.
    std::string contentsUrl() const { return kiv::browser::urlFromPath(app->getContentsPath()); }
    std::string captureView(int device) const {
        return "_default: <moml><setViewMode>CaptureView</setViewMode><load>" +
               std::to_string(device) + "</load></moml>";
    }
    static std::string webContents() {
        return "_default: <moml><setViewMode>WebContents</setViewMode>"
               "<load>.\\Movies\\VJMovieClip\\startup.swf</load></moml>";
    }

    std::shared_ptr<FakeCaptureBackend> backend;
    std::unique_ptr<CMainFrame> frame;
    CMainFrameDisplay *display = nullptr;
    RecordingDocument document;
    std::vector<kiv::browser::RecordingBrowser *> browsers;

  private:
    std::optional<ScopedCaptureBackend> m_scope;
};

TEST_F(DisplayFrame, ShowOAOpensTheWindowAtTheOutputAndClosesItAgain) {
    open({});
    EXPECT_TRUE(state(32771).isEnabled());
    EXPECT_FALSE(state(32771).isChecked());

    frame->sendCommand(32771);
    CDisplayDlg *window = display->getDisplayDlg();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "132");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->isVisible());
    // The second monitor is the output: left 1920, top 0, width 3200 - 1920 = 1280, height 1024.
    EXPECT_EQ(window->geometry(), QRect(1920, 0, 1280, 1024));
    ASSERT_EQ(browsers.size(), 1u);
    EXPECT_TRUE(browsers[0]->isSilent());
    // Exactly one entry: opening the window loads the contents once.
    EXPECT_EQ(browsers[0]->navigations(), std::vector<std::string>{contentsUrl()});
    EXPECT_TRUE(window->isShowingContents());
    EXPECT_TRUE(frame->isWorking("ShowOA"));
    EXPECT_TRUE(state(32771).isChecked());

    // A new contents path reaches the open window.
    app->setContentsPath(app->resolvePath("Movies/other.swf", 2));
    app->getDisplayOutput()->reloadDisplayWindow();
    EXPECT_EQ(browsers[0]->navigations().back(), contentsUrl());

    frame->sendCommand(32771);
    EXPECT_EQ(display->getDisplayDlg(), nullptr);
    EXPECT_FALSE(frame->isWorking("ShowOA"));
    EXPECT_FALSE(state(32771).isChecked());
    // Opening and closing in web contents mode does not change the display mode, so the clients
    // are told nothing.
    EXPECT_TRUE(document.sent.empty());
}

// Alt+F4 or the window manager's close leaves the window to the main frame,
// which closes it through "ShowOA".
TEST_F(DisplayFrame, TheWindowSystemsCloseGoesThroughShowOA) {
    open({});
    frame->sendCommand(32771);
    // A QPointer, because the window is deleted during the test and the pointer must turn null
    // rather than dangle.
    QPointer<CDisplayDlg> window = display->getDisplayDlg();
    ASSERT_NE(window, nullptr);
    QCloseEvent close;
    // Qt marks an event as spontaneous when it comes from the window system; one built by hand is
    // not, and closeEvent would accept it.
    QSpontaneKeyEvent::setSpontaneous(&close);
    // Delivered through notify because sendEvent would clear the spontaneous mark again.
    QApplication::instance()->notify(window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(window->isVisible()) << "the close itself is refused";
    // closeEvent only posts the command, so the window outlives the handler and goes when the
    // event loop runs it.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(display->getDisplayDlg(), nullptr);
    EXPECT_FALSE(frame->isWorking("ShowOA"));
    EXPECT_TRUE(document.sent.empty());
}

// The program's own close (the application ending) goes through, and the
// next "ShowOA" replaces the closed window without switching off first.
TEST_F(DisplayFrame, AWindowClosedByTheProgramIsReplacedOnTheNextShowOA) {
    open({});
    frame->sendCommand(32771);
    QPointer<CDisplayDlg> window = display->getDisplayDlg();
    ASSERT_NE(window, nullptr);
    // This close is not spontaneous and is accepted, which hides the window without deleting it.
    // The pointer stays set while the menu check, which asks for visibility, goes off.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(state(32771).isChecked());
    frame->sendCommand(32771);
    // The hidden window is deleted and a new one made by the same command, so one press is enough.
    EXPECT_TRUE(window.isNull());
    ASSERT_NE(display->getDisplayDlg(), nullptr);
    EXPECT_TRUE(display->getDisplayDlg()->isVisible());
    EXPECT_TRUE(frame->isWorking("ShowOA"));
}

// Without a device the capture view is empty but nothing fails, and back in
// web contents the page shows as it was, not loaded again.
TEST_F(DisplayFrame, CaptureViewWithoutADeviceAndBackWithoutReloading) {
    open({});
    frame->sendCommand(32771);
    CDisplayDlg *window = display->getDisplayDlg();
    ASSERT_NE(window, nullptr);
    // The disabled state concerns the menu only: onCommand does not ask canShowCapture, so the
    // command sent next still switches the mode.
    EXPECT_FALSE(state(32877).isEnabled());

    frame->sendCommand(32877);
    EXPECT_EQ(app->getDisplayMode(), 1);
    EXPECT_EQ(window->getDisplayMode(), 1);
    EXPECT_FALSE(window->isShowingContents());
    EXPECT_TRUE(frame->isWorking("ShowCapture"));
    // No preview came into being for the missing device; the window logged that and switched to
    // its black page all the same.
    EXPECT_EQ(display->getCaptureDevicePreview(false), nullptr);

    frame->sendCommand(32877);
    EXPECT_EQ(app->getDisplayMode(), 0);
    EXPECT_TRUE(window->isShowingContents());
    EXPECT_FALSE(frame->isWorking("ShowCapture"));
    // Still the one load from opening, since leaving capture view only swaps the visible page.
    EXPECT_EQ(browsers[0]->navigations().size(), 1u);
    // The selected index 0 is sent even though no device stands behind it.
    EXPECT_EQ(document.sent, (std::vector<std::string>{captureView(0), webContents()}));
}

TEST_F(DisplayFrame, ChoosingADeviceWhileCaptureIsOnRebuildsThePreview) {
    open({"Cam A", "Cam B", "Cam C"});
    frame->sendCommand(32771);
    CDisplayDlg *window = display->getDisplayDlg();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(state(32877).isEnabled());

    frame->sendCommand(32877);
    CCapturePreviewInterface *preview = display->getCaptureDevicePreview(false);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isRunning());
    EXPECT_EQ(backend->record->owner, window->getPreviewOwner());
    EXPECT_EQ(backend->record->width, window->width());
    // The window hands over its full height and the preview passes on one less, so 1024 arrives as
    // 1023.
    EXPECT_EQ(backend->record->height, window->height() - 1);
    EXPECT_TRUE(state(32877).isChecked());

    // Id 32880 is 32880 - 32878 = 2, the third device.
    frame->sendCommand(32880);
    EXPECT_EQ(display->getSelectedCaptureDevice(), 2);
    // Each device is opened once: the first by entering capture view, the other by the choice. A
    // second "Cam A" would mean the old device was started again on the way.
    EXPECT_EQ(backend->record->opened, (std::vector<std::string>{"Cam A", "Cam C"}));
    // Fetched anew, because the choice rebuilt the preview and the earlier pointer must not be
    // used any more.
    preview = display->getCaptureDevicePreview(false);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isRunning());
    EXPECT_EQ(app->getDisplayMode(), 1);
    EXPECT_FALSE(window->isShowingContents());
    EXPECT_TRUE(frame->isWorking("ShowCapture"));
    // The choice toggles capture off and on around the change of device, which accounts for the
    // last two messages; the final one already carries the new index.
    EXPECT_EQ(document.sent,
              (std::vector<std::string>{captureView(0), webContents(), captureView(2)}));

    const CCommandUI chosen = state(32880);
    EXPECT_TRUE(chosen.isChecked());
    EXPECT_EQ(chosen.getText(), "Cam C (&3)");
    const CCommandUI first = state(32878);
    EXPECT_FALSE(first.isChecked());
    EXPECT_EQ(first.getText(), "Cam A (&1)");

    // The choice is kept for the next start when the frame goes.
    display->onDestroyed(*frame);
    // Read from the option store after onDestroyed, which is the step that saves the choice.
    std::string number, name;
    app->getOptionStore()->getString("CAPTURE_PREVIEW_USING_DEVICE_NUMBER", number);
    app->getOptionStore()->getString("CAPTURE_PREVIEW_USING_DEVICE_NAME", name);
    EXPECT_EQ(number, "2");
    EXPECT_EQ(name, "Cam C");
    // Dropping the frame here keeps TearDown from calling onDestroyed a second time; display must
    // not be used after this.
    frame.reset();
}

// With capture off a device choice only tells the view-in clients; the
// device command runs also beyond the devices there are.
TEST_F(DisplayFrame, ChoosingADeviceWithCaptureOffSendsTheViewMode) {
    open({});
    // Id 32879 selects index 1 with an empty device list, so the selection is not limited to the
    // devices present.
    frame->sendCommand(32879);
    EXPECT_EQ(display->getSelectedCaptureDevice(), 1);
    EXPECT_EQ(document.sent, std::vector<std::string>{webContents()});
    // Sets the mode behind the frame's back: no preview runs, so the next choice sends just one
    // message. Id 32887 is the last of the range and gives index 9.
    app->setDisplayMode(1);
    frame->sendCommand(32887);
    EXPECT_EQ(document.sent.back(), captureView(9));
}

TEST_F(DisplayFrame, ShowOAInCaptureViewGoesBackToWebContents) {
    open({"Cam A"});
    // With no window open the command changes the mode and tells the clients, but starts no
    // preview.
    frame->sendCommand(32877);
    ASSERT_EQ(app->getDisplayMode(), 1);
    // The new window begins in mode 0, and OnShowOA then toggles the application back to 0 to
    // match, which sends the second message.
    frame->sendCommand(32771);
    ASSERT_NE(display->getDisplayDlg(), nullptr);
    EXPECT_EQ(app->getDisplayMode(), 0);
    EXPECT_TRUE(display->getDisplayDlg()->isShowingContents());
    EXPECT_EQ(document.sent, (std::vector<std::string>{captureView(0), webContents()}));
}

// Closing the window in capture view stops the picture, so that the next
// window shows it again.
TEST_F(DisplayFrame, ClosingTheWindowInCaptureViewStopsThePreview) {
    open({"Cam A"});
    frame->sendCommand(32771);
    frame->sendCommand(32877);
    ASSERT_TRUE(display->getCaptureDevicePreview(false)->isRunning());
    // The window's destructor stops the picture, while the application's display mode stays at 1.
    frame->sendCommand(32771);
    EXPECT_FALSE(display->getCaptureDevicePreview(false)->isRunning());

    // Brings the mode from 1 back to 0 without a window; the next command opens a window in web
    // contents and the last one starts the picture in it.
    frame->sendCommand(32877);
    frame->sendCommand(32771);
    frame->sendCommand(32877);
    EXPECT_TRUE(display->getCaptureDevicePreview(false)->isRunning());
    // The owner must be the page of the second window, as the first one is gone.
    EXPECT_EQ(backend->record->owner, display->getDisplayDlg()->getPreviewOwner());
}

// Resizing the window keeps the page filling it; the capture picture keeps
// its size until it is started again.
TEST_F(DisplayFrame, ThePictureTakesTheWindowsSizeWhenItStarts) {
    open({"Cam A"});
    frame->sendCommand(32771);
    CDisplayDlg *window = display->getDisplayDlg();
    ASSERT_NE(window, nullptr);
    frame->sendCommand(32877);
    ASSERT_EQ(backend->record->width, 1280);

    window->resize(640, 360);
    // Lets the layout pass the new size on to the pages before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->getPreviewOwner()->size(), QSize(640, 360));
    // The picture is sized in updateDisplayMode when capture view begins, not on a resize of the
    // window.
    EXPECT_EQ(backend->record->width, 1280);

    // Off and on again is what makes the picture take the new size: 640 wide, and 360 - 1 = 359
    // high.
    frame->sendCommand(32877);
    EXPECT_TRUE(window->isShowingContents());
    frame->sendCommand(32877);
    EXPECT_EQ(backend->record->width, 640);
    EXPECT_EQ(backend->record->height, 359);
}

// One row of the menu test: the set-up, and whether the two commands should be enabled under it.
struct MenuCase {
    const char *what;
    std::vector<MonitorInfo> monitors;
    std::string profile;
    std::vector<std::string> devices;
    bool showOA;
    bool showCapture;
};

TEST_F(DisplayFrame, MenuStatesFollowTheMonitorsTheProfileAndTheDevices) {
    const auto primary = FakeScreenSource::monitor(Primary, true);
    const auto second = FakeScreenSource::monitor(Second, false);
    // The rows vary one condition at a time. A single primary monitor disables both commands
    // unless the profile allows it as the output, and a missing permission disables the display
    // window but not capture.
    const std::vector<MenuCase> cases = {
        {"two monitors, devices", {primary, second}, Permissions, {"Cam A"}, true, true},
        {"one monitor", {primary}, Permissions, {"Cam A"}, false, false},
        {"one monitor with the setting",
         {primary},
         std::string(Permissions) +
             "<CASTVIEW_USING_PRIMARY_DISPLAY>True</CASTVIEW_USING_PRIMARY_DISPLAY>",
         {"Cam A"},
         true,
         true},
        {"no device", {primary, second}, Permissions, {}, true, false},
        {"display window not permitted", {primary, second}, "", {"Cam A"}, false, true},
    };
    for (const MenuCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The old frame refers to the old application, so it has to go before the application is
        // replaced. In the first round there is no frame yet and nothing happens.
        TearDown();
        // A new application for each row keeps the profile and monitors of the row before from
        // leaking in.
        app = std::make_unique<CLumoraPlayer2App>();
        ASSERT_TRUE(app->createDataFolderObject(lumoratest::applicationFolder().token));
        open(c.devices, c.monitors, c.profile);
        EXPECT_EQ(state(32771).isEnabled(), c.showOA);
        EXPECT_EQ(state(32877).isEnabled(), c.showCapture);
        // Device items are disabled only when there is no device list at all; an empty list, as in
        // the "no device" row, leaves them enabled.
        EXPECT_EQ(state(32878).isEnabled(), true);
    }
}

// A real camera, when the machine has one: its preview runs in a window.
TEST(QtCapture, ARealCameraShowsInAWindow) {
    // Skipped rather than failed, so the test also passes on machines without a camera.
    if (QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "Qt Multimedia lists no camera on this machine";
    auto list = getCaptureDeviceList();
    ASSERT_GT(list->getCount(), 0);
    QWidget owner;
    owner.resize(320, 240);
    owner.show();
    auto preview = CCapturePreviewFactory().createPreview(0);
    ASSERT_NE(preview, nullptr);
    // A camera may be listed and still fail to start, for instance when it is in use. The checks
    // after this do not stop the test, so they cover both outcomes.
    const int started = preview->start(&owner);
    EXPECT_EQ(started, 0) << preview->getFailureReason();
    EXPECT_EQ(preview->isRunning(), started == 0);
    // Stopping a running preview returns 0, and stopping one that never started returns 1.
    EXPECT_EQ(preview->stop(), started == 0 ? 0 : 1);
}

} // namespace
