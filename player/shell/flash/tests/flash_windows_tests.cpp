// The player's Flash windows over the real Flash control: the wizard movie
// loader, the splash window and the start-up information dialog.
#include "AppTestSupport.h"
#include "TestMovies.h"
#include "app/PlayerFrameworkInterface.h"
#include "flash/FireWallSetupDlg.h"
#include "flash/ResourceMovieLoader.h"
#include "flash/ShockwaveFlash.h"
#include "flash/SplashWnd.h"
#include "flash/StartupInfo.h"
#include "kivflash/FlashControl.h"
#include "kivflash/FlashWeb.h"

#include "kivtest/qtapp.h"
#include "kivtest/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <memory>

#include <gtest/gtest.h>

// Chromium inside this process frees some objects through a base of another
// size, and keeps others until exit; neither is ours to report.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0:new_delete_type_mismatch=0";
}

namespace {

// Widgets and the web engine need a QApplication made before anything else
// of Qt, with the engine prepared as a program prepares it.
class FlashWindowsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("KIV_FLASH_RUNTIME", KIV_TEST_BIN_DIR "/../flash-runtime");
        // The engine's threads read the environment at any time. Setting a
        // variable that already exists only swaps its value, but adding or
        // clearing one moves the whole table under a reader (a crash in
        // getenv). So every variable the fixtures set exists from here on,
        // each with the value its absence means.
        if (!qEnvironmentVariableIsSet("XDG_DATA_HOME"))
            qputenv("XDG_DATA_HOME", QDir::homePath().toLocal8Bit() + "/.local/share");
        if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
            m_runtime = std::make_unique<QTemporaryDir>();
            QFile::setPermissions(m_runtime->path(), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", m_runtime->path().toLocal8Bit());
        }
        if (!QCoreApplication::instance())
            kiv::flash::prepareWebEngine();
        kiv::test::makeApplication("LumoraPlayer2_tests");
        // The engine scans devices on threads of its own while it starts,
        // reading the environment; the fixtures set variables. Start it
        // before them.
        QWebEnginePage page(kiv::flash::flashProfile());
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
        page.load(kiv::flash::playerPageUrl());
        kiv::test::waitUntil([&] { return loaded; }, 20000);
    }

  private:
    std::unique_ptr<QTemporaryDir> m_runtime;
};
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new FlashWindowsEnvironment);

class FlashWindows : public lumoratest::AppFixture {
  protected:
    void SetUp() override {
        ASSERT_NE(qobject_cast<QApplication *>(QCoreApplication::instance()), nullptr)
            << "another part made a QCoreApplication first";
    }
    void TearDown() override {
        CSplashWnd::HideSplashScreen();
        CSplashWnd::EnableSplashScreen(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string movie(const char *name) {
        const std::string path = (dataFolder() / name).string();
        std::filesystem::create_directories(dataFolder());
        kiv::flash::testing::writeMovie(path, 200, 150, {{{0, 0, 100, 150}, {}}});
        return path;
    }
};

// Records the presses that reach it.
class PressTarget : public QWidget {
  public:
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

} // namespace

TEST_F(FlashWindows, LoaderLoadsOnlyAnExistingWizardMovie) {
    const std::string restore = movie("restore.swf");
    writeSettings("<ADMIN_ARCHIVE_WIZARD_MOVIE_PATH></ADMIN_ARCHIVE_WIZARD_MOVIE_PATH>"
                  "<ADMIN_RESTORE_WIZARD_MOVIE_PATH>" +
                  (dataFolder() / "gone.swf").string() +
                  "</ADMIN_RESTORE_WIZARD_MOVIE_PATH>"
                  "<ADMIN_CONVERT_ALBUM_WIZARD_MOVIE_PATH>" +
                  restore + "</ADMIN_CONVERT_ALBUM_WIZARD_MOVIE_PATH>");
    ASSERT_TRUE(app->loadSettings());
    QWidget window;
    window.resize(200, 150);
    window.show(); // a page that is not shown draws nothing
    CShockwaveFlash flash;
    QString why;
    ASSERT_TRUE(flash.Create(&window, QRect(0, 0, 200, 150), 1001, &why)) << why.toStdString();
    flash.SetMovieFolders({QString::fromStdString(dataFolder().string())});
    CResourceMovieLoader loader(*app);
    struct Case {
        int kind;
        bool loads;
    } cases[] = {{1, false}, {3, false}, {-1, false}, {0, false}, {2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(loader.load(c.kind, &flash), c.loads);
    }
    CShockwaveFlash uncreated;
    EXPECT_FALSE(loader.load(2, &uncreated));
    EXPECT_FALSE(loader.load(2, nullptr));
    EXPECT_TRUE(flash.GetControl()->waitUntilDrawn(20000));
}

// Width and height with a movie: -1 keeps the picture's size, below 16 is 16.
TEST_F(FlashWindows, SplashSizesItsMovieWindow) {
    const std::string splash = movie("splash.swf");
    struct Case {
        const char *width, *height;
        int w, h;
    } cases[] = {{"0", "-1", 16, 308}, {"-1", "-5", 508, 16}, {"300", "200", 300, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        writeSettings("<SPLASH_MOVIECLIP_PATH>" + splash + "</SPLASH_MOVIECLIP_PATH>" +
                      "<SPLASH_MOVIECLIP_BG>#000000</SPLASH_MOVIECLIP_BG>"
                      "<SPLASH_WINDOW_WIDTH>" +
                      c.width + "</SPLASH_WINDOW_WIDTH><SPLASH_WINDOW_HEIGHT>" + c.height +
                      "</SPLASH_WINDOW_HEIGHT>");
        ASSERT_TRUE(app->loadSettings());
        CSplashWnd::EnableSplashScreen(true);
        CSplashWnd::ShowSplashScreen(nullptr, *app);
        CSplashWnd *shown = CSplashWnd::current();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->hasMovie());
        EXPECT_EQ(shown->size(), QSize(c.w, c.h));
        EXPECT_EQ(shown->flash().GetWindow()->size(), QSize(c.w, c.h));
        EXPECT_EQ(shown->flash().GetWindow()->objectName(), "1037");
        CSplashWnd::HideSplashScreen();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Without a movie the picture shows; a second request while it shows, or a
// request without the splash enabled, does nothing; a press anywhere closes
// it and goes no further; otherwise it goes at its first timer tick.
TEST_F(FlashWindows, SplashShowsOnceAndHidesOnAPressOrItsTimer) {
    writeSettings("<SPLASH_MOVIECLIP_PATH>" + (dataFolder() / "none.swf").string() +
                  "</SPLASH_MOVIECLIP_PATH>");
    ASSERT_TRUE(app->loadSettings());
    PressTarget frame;
    frame.resize(600, 400);
    frame.show();

    CSplashWnd::ShowSplashScreen(&frame, *app);
    EXPECT_EQ(CSplashWnd::current(), nullptr);

    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen(&frame, *app);
    CSplashWnd *first = CSplashWnd::current();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->hasMovie());
    EXPECT_EQ(first->size(), QSize(508, 308));
    CSplashWnd::ShowSplashScreen(&frame, *app);
    EXPECT_EQ(CSplashWnd::current(), first);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &press);
    EXPECT_EQ(frame.presses, 0);
    EXPECT_EQ(CSplashWnd::current(), nullptr);
    QApplication::sendEvent(&frame, &press);
    EXPECT_EQ(frame.presses, 1);

    CSplashWnd::ShowSplashScreen(&frame, *app);
    ASSERT_NE(CSplashWnd::current(), nullptr);
    EXPECT_TRUE(kiv::test::waitUntil([] { return CSplashWnd::current() == nullptr; }, 5000));
}

// On the X platform, where windows stack: the splash stays over the main
// window while the start holds it, also when the main window's native window
// is made again after the splash (a web view turning it into a GL window
// does that), and its picture is what the screen shows there.
using SplashOnX = FlashWindows;

// A window whose native window is made again while it shows.
class RemadeWindow : public QWidget {
  public:
    void remake() {
        setVisible(false);
        destroy();
        create();
        setVisible(true);
    }
};

TEST_F(SplashOnX, StaysPaintedOverAnOwnerWhoseWindowIsMadeAgain) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    writeSettings("<SPLASH_MOVIECLIP_PATH></SPLASH_MOVIECLIP_PATH>");
    ASSERT_TRUE(app->loadSettings());
    RemadeWindow frame;
    frame.setAutoFillBackground(true);
    frame.setPalette(QPalette(Qt::white));
    frame.setGeometry(100, 100, 700, 500);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen(&frame, *app);
    CSplashWnd::HoldSplashScreen(true);
    CSplashWnd *splash = CSplashWnd::current();
    ASSERT_NE(splash, nullptr);
    const QPoint centre = splash->geometry().center() + QPoint(0, 100);
    // What the screen shows at a point of the splash below its caption.
    const auto screenAt = [&] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, centre.x(), centre.y(), 1, 1)
            .toImage()
            .pixel(0, 0);
    };
    const QRgb picture = splash->grab().toImage().pixel(splash->mapFromGlobal(centre));
    EXPECT_TRUE(kiv::test::waitUntil([&] { return screenAt() == picture; }, 5000));

    frame.remake();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_TRUE(kiv::test::waitUntil([&] { return screenAt() == picture; }, 5000))
        << "the screen shows " << std::hex << screenAt();
}

namespace {

struct DialogRun {
    int answer = -1;
    int state = -1;
    QStringList messages;
};

// Runs the dialog; `act` presses its controls once its modal loop runs.
DialogRun runDialog(const CLumoraPlayer2App &app, const std::function<void(QDialog &)> &act) {
    DialogRun run;
    CFireWallSetupDlg dialog(app, nullptr,
                             [&](QWidget *, const QString &text) { run.messages << text; });
    QTimer::singleShot(0, &dialog, [&] {
        if (dialog.isVisible())
            act(dialog);
    });
    run.answer = dialog.exec();
    run.state = dialog.getResultState();
    return run;
}

void click(QDialog &dialog, const char *id) {
    if (auto *button = dialog.findChild<QAbstractButton *>(id))
        button->click();
}

} // namespace

TEST_F(FlashWindows, StartupDialogChecksTheRuntimesVersion) {
    struct Case {
        const char *required;
        int answer, state;
    } cases[] = {
        {"", QDialog::Accepted, 0},
        {"0", QDialog::Accepted, 0},
        {"32", QDialog::Accepted, 0},
        {"33", QDialog::Rejected, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.required);
        writeSettings(std::string("<STARTUP_INFO_FLASH_VERSION>") + c.required +
                      "</STARTUP_INFO_FLASH_VERSION><STARTUP_INFO_PATH>Pages/none.html"
                      "</STARTUP_INFO_PATH>");
        ASSERT_TRUE(app->loadSettings());
        const DialogRun run = runDialog(*app, [](QDialog &d) { click(d, "1"); });
        EXPECT_EQ(run.answer, c.answer);
        EXPECT_EQ(run.state, c.state);
        EXPECT_EQ(run.messages.size(), c.state == 2 ? 1 : 0);
        if (c.state == 2) {
            EXPECT_TRUE(run.messages[0].startsWith("フラッシュのバージョンが古いため"));
        }
    }
    ASSERT_EQ(kiv::flash::EmulatedMajorVersion, 32);
}

TEST_F(FlashWindows, StartupDialogKeepsTheBoxAndTheButton) {
    writeSettings("<STARTUP_INFO_PATH>Pages/none.html</STARTUP_INFO_PATH>");
    ASSERT_TRUE(app->loadSettings());
    struct Case {
        const char *name;
        int ticks;
        const char *button;
        int answer, state;
    } cases[] = {
        {"ticked, start", 1, "1", QDialog::Accepted, 1},
        {"ticked, quit", 1, "2", QDialog::Rejected, 1},
        {"ticked and cleared, start", 2, "1", QDialog::Accepted, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DialogRun run = runDialog(*app, [&](QDialog &d) {
            kiv::test::expectNoClippedText(&d);
            for (int i = 0; i < c.ticks; ++i)
                d.findChild<QCheckBox *>("1060")->click();
            click(d, c.button);
        });
        EXPECT_EQ(run.answer, c.answer);
        EXPECT_EQ(run.state, c.state);
    }
}

// Without the runtime the dialog cannot be made: the user is told what is
// missing, and the start ends.
TEST_F(FlashWindows, StartupDialogFailsWithoutTheRuntime) {
    writeSettings("");
    ASSERT_TRUE(app->loadSettings());
    kiv::test::ScopedEnv missing("KIV_FLASH_RUNTIME", (dataFolder() / "none").c_str());
    const DialogRun run = runDialog(*app, [](QDialog &d) { click(d, "1"); });
    EXPECT_EQ(run.answer, QDialog::Rejected);
    ASSERT_EQ(run.messages.size(), 1);
    EXPECT_TRUE(run.messages[0].contains("The Flash runtime is missing"));
}

namespace {

// The window framework of the application object's start as the player
// program has it for the start-up information; the rest does nothing.
class StartupInfoFramework : public CPlayerFrameworkInterface {
  public:
    StartupInfoFramework(const CLumoraPlayer2App &app, bool headless)
        : m_app(app), m_headless(headless) {}
    std::int32_t instanceHandle() const override { return lumoratest::applicationFolder().token; }
    void messageBox(const std::string &text) override { messages << QString::fromStdString(text); }
    bool initSockets() override { return true; }
    bool runStartupInfo(int &resultState) override {
        return runStartupInfoDialog(
            m_app, resultState, [this](QWidget *, const QString &text) { messages << text; },
            m_headless);
    }
    bool processShellCommand() override { return true; }
    QStringList messages;

  private:
    const CLumoraPlayer2App &m_app;
    bool m_headless;
};

} // namespace

// The start asks the dialog when the options say so; the box ticked and
// "開始(&S)" pressed start the player and keep the dialog away next time.
// A player without a display takes "開始(&S)" by itself.
TEST_F(FlashWindows, TheStartShowsTheDialogAndKeepsItsAnswer) {
    struct Case {
        const char *name;
        const char *required;
        int ticks;
        const char *button; // none: nobody answers
        bool starts;
        const char *check; // STARTUP_INFO_CHECK in Option.xml after the end
        int messages;
    } cases[] = {
        {"ticked, start", "32", 1, "1", true, "False", 0},
        {"not ticked, start", "", 0, "1", true, "True", 0},
        {"ticked, quit", "", 1, "2", false, "False", 0},
        {"runtime too old", "33", 1, "1", false, "True", 1},
        {"without a display", "0", 0, nullptr, true, "True", 0},
    };
    kiv::test::TempFolder runtimeFolder;
    kiv::test::ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeFolder.path().c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(std::string("<STARTUP_INFO_FLASH_VERSION>") + c.required +
                          "</STARTUP_INFO_FLASH_VERSION><STARTUP_INFO_PATH>Pages/none.html"
                          "</STARTUP_INFO_PATH>",
                      "<SERVER_PORT>0</SERVER_PORT><STARTUP_INFO_CHECK>True</STARTUP_INFO_CHECK>");
        bool shown = false;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (shown || !c.button || !dialog || dialog->objectName() != "163")
                return;
            shown = true;
            for (int i = 0; i < c.ticks; ++i)
                dialog->findChild<QCheckBox *>("1060")->click();
            click(*dialog, c.button);
        });
        press.start(10);
        CLumoraPlayer2App player;
        StartupInfoFramework framework(player, !c.button);
        EXPECT_EQ(player.InitInstance(framework, {}), c.starts);
        press.stop();
        EXPECT_EQ(shown, c.button && c.messages == 0);
        EXPECT_EQ(player.getStartFailure(), c.starts ? "" : "start-up information");
        EXPECT_EQ(framework.messages.size(), c.messages);
        EXPECT_EQ(player.ExitInstance(), 0);
        EXPECT_NE(
            kiv::test::readFile(dataFolder() / "Settings" / "Server" / "Option.xml")
                .find(std::string("<STARTUP_INFO_CHECK>") + c.check + "</STARTUP_INFO_CHECK>"),
            std::string::npos);
    }
}
