// The main frame offscreen over a full start of the application object: its
// shape, bars, title and icon from the profile, the menu bar made from the
// pruned menu with its states, the My List toggle, and commands reaching
// the view's browser (a recording double) with or without a menu.
#include "LibraryTestSupport.h"
#include "MainFrame.h"

#include "app/PlayerFrameworkInterface.h"
#include "flash/SplashFrameTarget.h"
#include "flash/SplashWnd.h"
#include "frame/CommandUI.h"
#include "frame/FrameCommandTarget.h"
#include "kivbrowser/RecordingBrowser.h"
#include "kivflash/FrameRenderer.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"
#include "kivtest/widgets.h"
#include "kivui/icons.h"

#include "kivtest/qtapp.h"
#include "kivtest/qtwait.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Fontconfig's caches and the sound server connection of Qt's start keep a
// few blocks until exit; they are not ours to report.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpulse.so";
}

namespace {

namespace fs = std::filesystem;

class FrameEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { kiv::test::makeApplication("LumoraFrame_tests"); }
};
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new FrameEnvironment);

// Records the commands and creation steps it sees; owns 32934.
class RecordingTarget : public CFrameCommandTarget {
  public:
    // Whether the reset (57600) is enabled, owned here only when set.
    std::optional<bool> resetEnabled;

    explicit RecordingTarget(std::vector<std::string> &log) : m_log(log) {}
    bool onCommand(int id) override {
        m_log.push_back("command " + std::to_string(id));
        return id == 32934;
    }
    bool onUpdateCmdUI(CCommandUI &ui) override {
        if (ui.getID() == 57600 && resetEnabled) {
            ui.Enable(*resetEnabled);
            return true;
        }
        if (ui.getID() != 32934)
            return false;
        ui.SetCheck(1);
        ui.SetText("Status");
        return true;
    }
    bool onCreate(CMainFrame &) override {
        m_log.push_back("create");
        return true;
    }
    void onServicesStarted(CMainFrame &) override { m_log.push_back("services"); }
    void onDestroying(CMainFrame &) override { m_log.push_back("destroying"); }
    void onDestroyed(CMainFrame &) override { m_log.push_back("destroyed"); }

  private:
    std::vector<std::string> &m_log;
};

// A My List dialog with a menu command of its own: 32930 is its select-all.
// Its close is the frame's toggle.
class SelectAllDlg : public CMyListWindow {
  public:
    explicit SelectAllDlg(CMainFrame &frame) : CMyListWindow(&frame), m_frame(frame) {
        edit = new QLineEdit(this);
    }
    bool isModified() const override { return false; }
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const override { return nullptr; }
    bool onCmdMsg(int id) override {
        if (id != 32930)
            return false;
        ++selectAll;
        return true;
    }
    bool onUpdateCmdUI(CCommandUI &) override { return false; }
    bool isHandling() const override { return false; }
    void reject() override { m_frame.sendCommand(32773); }

    QLineEdit *edit;
    int selectAll = 0;

  private:
    CMainFrame &m_frame;
};

// What the splash target's creation step left: the splash as it was then
// (its timer may end it before the start is over on a slow machine).
struct SplashSeen {
    const QWidget *parent = nullptr;
    bool visible = false;
};
class SeenSplashTarget : public CSplashFrameTarget {
  public:
    SeenSplashTarget(QWidget &owner, const CLumoraPlayer2App &app, std::optional<SplashSeen> &seen)
        : CSplashFrameTarget(owner, app), m_seen(seen) {}
    bool onCreate(CMainFrame &frame) override {
        const bool created = CSplashFrameTarget::onCreate(frame);
        if (const CSplashWnd *splash = CSplashWnd::current())
            m_seen = SplashSeen{splash->parentWidget(), splash->isVisible()};
        return created;
    }

  private:
    std::optional<SplashSeen> &m_seen;
};

// The program's framework with the recording browser in place of the web view.
class FrameFramework : public CPlayerFrameworkInterface {
  public:
    explicit FrameFramework(CLumoraPlayer2App &app) : m_app(app) {}
    std::int32_t instanceHandle() const override { return lumoratest::applicationFolder().token; }
    void messageBox(const std::string &) override {}
    bool initSockets() override { return true; }
    bool runStartupInfo(int &) override { return true; }
    bool processShellCommand() override {
        frame = std::make_unique<CMainFrame>(m_app);
        auto recording = std::make_unique<kiv::browser::RecordingBrowser>();
        browser = recording.get();
        frame->setBrowser(std::move(recording), nullptr);
        auto recordingTarget = std::make_unique<RecordingTarget>(log);
        target = recordingTarget.get();
        frame->addCommandTarget(std::move(recordingTarget));
        if (splash)
            frame->addCommandTarget(std::make_unique<SeenSplashTarget>(*frame, m_app, splashSeen));
        frame->setMyListFactory([](CMainFrame &owner) { return new SelectAllDlg(owner); });
        if (frame->OnCreate() != 0)
            return false;
        frame->InitialUpdateFrame();
        frame->show();
        return true;
    }

    std::unique_ptr<CMainFrame> frame;
    RecordingTarget *target = nullptr;
    kiv::browser::RecordingBrowser *browser = nullptr;
    std::vector<std::string> log;
    bool splash = false;
    // The splash as the creation left it, when there was one.
    std::optional<SplashSeen> splashSeen;

  private:
    CLumoraPlayer2App &m_app;
};

class Frame : public lumoratest::LibraryFixture {
  protected:
    void start(const std::string &profile, const std::vector<std::string> &args = {}) {
        prepare(false, "<PAGES_PATH>Pages</PAGES_PATH>" + profile);
        writeData("Settings/Server/Option.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>0</SERVER_PORT>"
                  "<REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT></Option>\n");
        writeData("buildInfo.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BuildInfo/>\n");
        ASSERT_TRUE(app->InitInstance(framework, args)) << app->getStartFailure();
    }
    void TearDown() override {
        if (framework.frame)
            framework.frame->OnDestroy();
        framework.frame.reset();
        CSplashWnd::EnableSplashScreen(false);
        app->ExitInstance();
    }
    CMainFrame &frame() const { return *framework.frame; }
    QMenuBar *menuBar() const { return frame().findChild<QMenuBar *>(); }
    QAction *action(int id) const { return frame().findChild<QAction *>(QString::number(id)); }
    QMenu *topMenu(const QString &title) const {
        for (QAction *entry : menuBar()->actions()) {
            if (entry->text() == title)
                return entry->menu();
        }
        return nullptr;
    }
    QStringList titles(const QMenu *menu) const {
        QStringList result;
        for (const QAction *entry : menu->actions())
            result << (entry->isSeparator() ? "-" : entry->text());
        return result;
    }
    static std::string allow(std::initializer_list<const char *> parts) {
        std::string profile;
        for (const char *part : parts)
            profile += std::string("<") + part + "_ACCESS_PERMISSION>True</" + part +
                       "_ACCESS_PERMISSION>";
        return profile;
    }
    std::string fileUrl(const std::string &relative) const {
        return QUrl::fromLocalFile(QString::fromStdString((dataFolder() / relative).string()))
            .toString()
            .toStdString();
    }

    kiv::test::TempFolder runtimeFolder;
    kiv::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", runtimeFolder.path().c_str()};
    FrameFramework framework{*app};
};

TEST_F(Frame, OpensAtTwoThirdsOfTheScreenCentredWithBarsAndTitle) {
    start(allow({"MAIN_MENU", "MAIN_TOOLBAR", "STATUSBAR"}) +
          "<MAIN_WINDOW_TITLE>Lumora テスト</MAIN_WINDOW_TITLE>");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect shape = frame().geometry();
    EXPECT_EQ(shape.width(), screen.width() * 2 / 3);
    EXPECT_EQ(shape.height(), screen.height() * 2 / 3);
    EXPECT_EQ(shape.x(), (screen.width() - shape.width()) / 2);
    EXPECT_EQ(shape.y(), (screen.height() - shape.height()) / 2);
    EXPECT_EQ(frame().windowTitle(), "Lumora テスト");
    EXPECT_EQ(frame().findChild<QFrame *>("clientEdge"), nullptr);

    auto *toolBar = frame().findChild<QToolBar *>("59392");
    ASSERT_NE(toolBar, nullptr);
    QStringList buttons;
    for (QAction *button : toolBar->actions())
        buttons << (button->isSeparator() ? "-" : button->objectName());
    EXPECT_EQ(buttons, (QStringList{"57665", "-", "57600", "-", "32829", "32830", "-", "32817"}));
    auto *statusBar = frame().findChild<QStatusBar *>("59393");
    ASSERT_NE(statusBar, nullptr);
    EXPECT_TRUE(statusBar->isVisible());
    kiv::test::expectNoClippedText(&frame());

    // The view menu's bar switches follow the bars.
    QMenu *view = topMenu("表示(&V)");
    ASSERT_NE(view, nullptr);
    emit view->aboutToShow();
    EXPECT_TRUE(action(59393)->isChecked());
    frame().sendCommand(59393);
    EXPECT_FALSE(statusBar->isVisible());
    emit view->aboutToShow();
    EXPECT_FALSE(action(59393)->isChecked());
    // The targets were offered the bar switch before the frame took it.
    EXPECT_EQ(framework.log, (std::vector<std::string>{"create", "services", "command 59393"}));
}

// A command's state changes after the window was made, with no command run
// since: its tool-bar button follows once the event loop is idle, and its
// menu item is the same action, so both show one state.
TEST_F(Frame, AButtonAndItsMenuItemShowOneStateThatFollowsTheCommand) {
    start(allow({"MAIN_MENU", "MAIN_TOOLBAR"}));
    auto *toolBar = frame().findChild<QToolBar *>("59392");
    ASSERT_NE(toolBar, nullptr);
    const QList<QAction *> resets = frame().findChildren<QAction *>("57600");
    ASSERT_EQ(resets.size(), 1) << "one action for the button and the item";
    QAction *reset = resets.front();
    QWidget *button = toolBar->widgetForAction(reset);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(reset->associatedObjects().size() >= 2) << "on the bar and in a menu";

    for (bool enabled : {true, false, true}) {
        framework.target->resetEnabled = enabled;
        EXPECT_TRUE(kiv::test::waitUntil([&] { return button->isEnabled() == enabled; }))
            << enabled;
        for (QObject *owner : reset->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(owner))
                emit menu->aboutToShow();
        }
        EXPECT_EQ(reset->isEnabled(), enabled);
        EXPECT_EQ(button->isEnabled(), enabled);
    }
}

TEST_F(Frame, WithoutPermissionsThereAreNoBarsAndNoMenuButCommandsStillRun) {
    start("<BLANK_PATH>http://127.0.0.1:9/blank.html</BLANK_PATH>");
    EXPECT_EQ(menuBar(), nullptr);
    EXPECT_EQ(frame().findChild<QToolBar *>(), nullptr);
    EXPECT_EQ(frame().findChild<QStatusBar *>(), nullptr);
    EXPECT_EQ(frame().windowTitle(), "");

    frame().postCommand(32816);
    QTRY_COMPARE_WITH_TIMEOUT(framework.browser->currentUrl(),
                              std::string("http://127.0.0.1:9/blank.html"), 5000);
    EXPECT_EQ(framework.browser->navigations(),
              (std::vector<std::string>{fileUrl("Pages/Movies/index.html"),
                                        "http://127.0.0.1:9/blank.html"}));
    EXPECT_EQ(framework.browser->calls().front(), "silent true");
}

TEST_F(Frame, TheMenuBarShowsThePrunedMenuWithItsStates) {
    start(allow({"MAIN_MENU", "PLAYLIST", "CUSTOM"}) +
          "<CUSTOM_PATH>c1.html</CUSTOM_PATH><CUSTOM_CAPTION>Clips</CUSTOM_CAPTION>");
    ASSERT_NE(menuBar(), nullptr);
    QStringList tops;
    for (QAction *entry : menuBar()->actions())
        tops << entry->text();
    EXPECT_EQ(tops, (QStringList{"ファイル(&F)", "セッション(&S)", "ページ(&P)", "送出状態(&M)",
                                 "表示(&V)", "ヘルプ(&H)"}));
    QMenu *pages = topMenu("ページ(&P)");
    EXPECT_EQ(titles(pages), (QStringList{"スタートアップ(&S)", "ブランク(&B)", "カスタム (&1)",
                                          "-", "後ろへ(&G)", "前へ(&F)"}));
    emit pages->aboutToShow();
    EXPECT_TRUE(action(32815)->isEnabled());
    EXPECT_FALSE(action(32816)->isEnabled()) << "no BLANK_PATH";
    EXPECT_EQ(action(32821)->text(), "Clips");
    EXPECT_TRUE(action(32821)->isEnabled());

    QMenu *view = topMenu("表示(&V)");
    EXPECT_EQ(titles(view), (QStringList{"再度読み込み", "マイリスト編成(&P)", "キャプチャ映像(&C)",
                                         "-", "ステータス情報表示(&I)", "オプション(&O)"}));
    emit view->aboutToShow();
    // No owner: disabled. A target's state reaches the item.
    EXPECT_FALSE(action(32903)->isEnabled());
    EXPECT_TRUE(action(32934)->isEnabled());
    EXPECT_TRUE(action(32934)->isChecked());
    EXPECT_EQ(action(32934)->text(), "Status");
    action(32934)->trigger();
    EXPECT_EQ(framework.log.back(), "command 32934");

    // A session load reaches the document's route (no document: nobody owns it).
    CCommandUI sessionLoad(32905);
    EXPECT_FALSE(frame().updateCmdUI(sessionLoad));
    EXPECT_FALSE(sessionLoad.isEnabled());
}

TEST_F(Frame, MyListTogglesWithItsWorkingFlag) {
    start(allow({"MAIN_MENU", "PLAYLIST"}));
    EXPECT_EQ(frame().getMyListDlg(), nullptr);
    frame().sendCommand(32773);
    CMyListWindow *dialog = frame().getMyListDlg();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "135");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(frame().isWorking("ShowPlayList"));
    CCommandUI state(32773);
    frame().updateCmdUI(state);
    EXPECT_TRUE(state.isEnabled());
    EXPECT_TRUE(state.isChecked());

    // The dialog's own close is the toggle.
    QPointer<CMyListWindow> closing(dialog);
    dialog->reject();
    EXPECT_EQ(frame().getMyListDlg(), nullptr);
    EXPECT_FALSE(frame().isWorking("ShowPlayList"));
    QTRY_VERIFY_WITH_TIMEOUT(closing.isNull(), 5000);

    frame().sendCommand(32773);
    EXPECT_TRUE(frame().isWorking("ShowPlayList"));
    frame().sendCommand(32773);
    EXPECT_FALSE(frame().isWorking("ShowPlayList"));
}

TEST_F(Frame, WhileMyListHasTheFocusItTakesItsOwnCommandsFirst) {
    start(allow({"MAIN_MENU", "PLAYLIST"}));
    frame().sendCommand(32773);
    auto *dialog = static_cast<SelectAllDlg *>(frame().getMyListDlg());
    ASSERT_NE(dialog, nullptr);
    frame().sendCommand(32930);
    EXPECT_EQ(dialog->selectAll, 0) << "no focus: the frame's routing";
    QApplication::setActiveWindow(dialog);
    dialog->edit->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), dialog->edit, 5000);
    frame().sendCommand(32930);
    EXPECT_EQ(dialog->selectAll, 1);
    // Commands the dialog does not take go on along the routing.
    frame().sendCommand(32934);
    EXPECT_EQ(framework.log.back(), "command 32934");
}

TEST_F(Frame, MyListIsDisabledWithoutItsPermission) {
    start(allow({"MAIN_MENU"}));
    EXPECT_EQ(action(32773), nullptr) << "the UI manager pruned it";
    CCommandUI state(32773);
    frame().updateCmdUI(state);
    EXPECT_FALSE(state.isEnabled());
}

TEST_F(Frame, TheIconComesFromThePagesFolder) {
    const QString png = QString::fromStdString((dataFolder() / "Pages" / "icon.png").string());
    fs::create_directories(dataFolder() / "Pages");
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(png));
    start("<MAIN_WINDOW_ICON_PATH>icon.png</MAIN_WINDOW_ICON_PATH>");
    EXPECT_EQ(frame().windowIcon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
}

TEST_F(Frame, AnIconFileThatIsNoIconLeavesTheDefault) {
    writeData("Pages/bad.ico", "not an icon");
    start("<MAIN_WINDOW_ICON_PATH>bad.ico</MAIN_WINDOW_ICON_PATH>");
    // The player's own icon, not the toolkit's.
    EXPECT_EQ(frame().windowIcon().pixmap(32).toImage(),
              kiv::ui::programIcon(kiv::ui::ProgramIcon::Player).pixmap(32).toImage());
    const auto &lines = lumoratest::recordingLog().lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find("is no icon") != std::string::npos;
    }));
}

TEST_F(Frame, TheClientEdgeIsSunkenWhenTheProfileAsks) {
    start("<MAIN_WINDOW_CLIENT_EDGE>True</MAIN_WINDOW_CLIENT_EDGE>");
    auto *edge = frame().findChild<QFrame *>("clientEdge");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(frame().centralWidget(), edge);
    EXPECT_EQ(edge->frameShadow(), QFrame::Sunken);
}

TEST_F(Frame, DestructionRunsTheTargetsAroundTheWindow) {
    start("");
    frame().OnDestroy();
    EXPECT_EQ(framework.log,
              (std::vector<std::string>{"create", "services", "destroying", "destroyed"}));
}

// The splash shows over the frame from its creation and goes by its timer,
// unless the command line says the player runs for another program.
struct SplashCase {
    std::vector<std::string> args;
    bool shown;
};
class FrameSplash : public Frame, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(FrameSplash, TheCreationShowsItUnlessStartedForAnotherProgram) {
    framework.splash = true;
    start("", GetParam().args);
    if (!GetParam().shown) {
        EXPECT_FALSE(framework.splashSeen);
        EXPECT_EQ(CSplashWnd::current(), nullptr);
        return;
    }
    ASSERT_TRUE(framework.splashSeen);
    EXPECT_EQ(framework.splashSeen->parent, &frame());
    EXPECT_TRUE(framework.splashSeen->visible);
    QTRY_VERIFY_WITH_TIMEOUT(CSplashWnd::current() == nullptr, 5000);
}

// The frame helper with its first start held back until the test lets it go,
// so that a first start stays in its thumbnail drawing meanwhile.
class HeldFrameHelper {
  public:
    HeldFrameHelper() {
        EXPECT_EQ(::mkfifo(m_gate.c_str(), 0600), 0);
        const fs::path helper = m_folder.path() / "helper.sh";
        kiv::test::writeFile(helper, "#!/bin/sh\nif [ ! -e '" + m_waiting.string() +
                                         "' ]; then\n  : > '" + m_waiting.string() +
                                         "'\n  read go < '" + m_gate.string() + "'\nfi\nexec '" +
                                         kiv::flash::frameHelperPath() + "' \"$@\"\n");
        fs::permissions(helper, fs::perms::owner_all);
        m_helper.emplace("KIV_FLASH_HELPER", helper.c_str());
    }
    // Whether the helper has started and waits.
    bool waiting() const { return fs::exists(m_waiting); }
    void release() const {
        const int fd = ::open(m_gate.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "go\n", 3), 3);
        ::close(fd);
    }

  private:
    kiv::test::TempFolder m_folder;
    fs::path m_gate = m_folder.path() / "gate";
    fs::path m_waiting = m_folder.path() / "waiting";
    kiv::test::ScopedEnv m_renderer{"KIV_FLASH_RENDERER", "default"};
    std::optional<kiv::test::ScopedEnv> m_helper;
};

// Whether a picture shows more than one colour.
bool showsSomething(const QImage &picture) {
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    return colours.size() > 1;
}

// A first start draws the thumbnails of the sample movies. Meanwhile the
// splash paints: while the frame helper is held back (only its first start
// waits, for the test to let it go), the splash already shows its picture.
TEST_F(Frame, TheSplashPaintsWhileTheThumbnailsAreDrawn) {
    HeldFrameHelper helper;
    QImage picture;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        CSplashWnd *splash = CSplashWnd::current();
        if (!splash || !helper.waiting())
            return;
        probe.stop();
        picture = splash->grab().toImage();
        helper.release();
    });
    probe.start();
    framework.splash = true;
    start("");
    ASSERT_FALSE(picture.isNull()) << "no event was handled while the thumbnails were drawn";
    EXPECT_TRUE(showsSomething(picture)) << "the splash was blank";
    // The helper drew the thumbnails once let go.
    EXPECT_TRUE(helper.waiting());
}

// The main window shows while the library is built, its commands disabled:
// buttons, menus, accelerators and commands sent to it reach no one until
// the library is ready, and then they enable.
TEST_F(Frame, TheWindowShowsWhileTheThumbnailsAreDrawnWithItsCommandsRefused) {
    HeldFrameHelper helper;
    QImage picture;
    QStringList enabledWhileHeld;
    std::vector<std::string> logWhileHeld;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!framework.frame || !framework.target || !helper.waiting())
            return;
        probe.stop();
        // Let go however the checks end, or the start would wait for ever.
        struct ReleaseAtEnd {
            const HeldFrameHelper &helper;
            ~ReleaseAtEnd() { helper.release(); }
        } releaseAtEnd{helper};
        CMainFrame &window = frame();
        EXPECT_TRUE(window.isVisible());
        picture = window.grab().toImage();
        // The target would enable the reset: it is not asked yet.
        framework.target->resetEnabled = true;
        for (QMenu *menu : window.findChildren<QMenu *>())
            emit menu->aboutToShow();
        QCoreApplication::processEvents();
        QList<QAction *> commands = window.findChildren<QAction *>();
        commands.removeIf([](const QAction *entry) { return entry->data().toInt() == 0; });
        ASSERT_FALSE(commands.isEmpty());
        for (QAction *command : commands) {
            if (command->isEnabled())
                enabledWhileHeld << command->objectName();
        }
        if (auto *toolBar = window.findChild<QToolBar *>("59392")) {
            for (QAction *button : toolBar->actions()) {
                if (QWidget *widget = toolBar->widgetForAction(button))
                    QTest::mouseClick(widget, Qt::LeftButton);
            }
        }
        for (QAction *command : commands)
            command->trigger();
        for (QShortcut *shortcut : window.findChildren<QShortcut *>())
            emit shortcut->activated();
        for (int id : {57600, 32934, 32773, 59393}) {
            window.sendCommand(id);
            window.postCommand(id);
        }
        QCoreApplication::processEvents();
        logWhileHeld = framework.log;
    });
    probe.start();
    start(allow({"MAIN_MENU", "MAIN_TOOLBAR", "STATUSBAR"}));
    ASSERT_FALSE(picture.isNull()) << "the window was not there while the thumbnails were drawn";
    EXPECT_TRUE(showsSomething(picture)) << "the window was blank";
    EXPECT_TRUE(enabledWhileHeld.isEmpty()) << enabledWhileHeld.join(' ').toStdString();
    EXPECT_EQ(logWhileHeld, (std::vector<std::string>{"create"}));
    EXPECT_TRUE(frame().findChild<QStatusBar *>("59393")->isVisible());
    EXPECT_EQ(frame().getMyListDlg(), nullptr);

    // Ready: the commands take their states and run.
    EXPECT_TRUE(action(57600)->isEnabled());
    auto *toolBar = frame().findChild<QToolBar *>("59392");
    ASSERT_NE(toolBar, nullptr);
    QTest::mouseClick(toolBar->widgetForAction(action(57600)), Qt::LeftButton);
    frame().sendCommand(32934);
    EXPECT_EQ(framework.log,
              (std::vector<std::string>{"create", "services", "command 57600", "command 32934"}));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, FrameSplash,
                         ::testing::Values(SplashCase{{}, true}, SplashCase{{"-Embedding"}, false},
                                           SplashCase{{"/Automation"}, false},
                                           SplashCase{{"--verbose", "-Embedding"}, false},
                                           SplashCase{{"Embedding"}, true}));

} // namespace
