// The options and session commands over a full start: the frame with the
// browser double, a document and the real listeners on loopback.
#include "LibraryTestSupport.h"
#include "MainFrame.h"

#include "app/CommandMethodManager.h"
#include "app/CommandStateManager.h"
#include "app/PlayerFrameworkInterface.h"
#include "dialogs/DialogCommandTarget.h"
#include "doc/ConfirmInterface.h"
#include "doc/LumoraPlayer2Doc.h"
#include "doc/StateManagerInterfaces.h"
#include "frame/MyListWindow.h"
#include "kivbrowser/RecordingBrowser.h"
#include "kivtest/files.h"
#include "server/VJServer.h"
#include "settings/SettingsStore.h"

#include "kivtest/qtapp.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Listening on port 0 makes the system choose a free port. The probe closes when the function
// returns, so the caller can then listen on that number itself.
int freePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::AnyIPv4, 0));
    return probe.serverPort();
}

// Answers yes to every question and counts them, so a test can show that a command ran without
// asking the user.
class CountingConfirm : public CConfirmInterface {
  public:
    bool confirm(const std::string &) override {
        ++asked;
        return true;
    }
    int asked = 0;
};

// The document's session commands reach the frame's command states as in
// the program.
class FrameCommandStates : public CCommandStateInterface {
  public:
    explicit FrameCommandStates(CLumoraPlayer2App &app) : m_app(app) {}
    // Both calls go to the same transfer function; its second argument gives the direction, false
    // to load and true to save.
    void loadCommandState(int index) override {
        m_app.getCommandStateManager()->transfer(index, false);
    }
    void saveCommandState(int index) override {
        m_app.getCommandStateManager()->transfer(index, true);
    }

  private:
    CLumoraPlayer2App &m_app;
};

// The My List dialog as far as the command states need it: it opens and
// closes.
class EmptyMyList : public CMyListWindow {
  public:
    explicit EmptyMyList(QWidget *owner) : CMyListWindow(owner) {}
    bool isModified() const override { return false; }
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const override { return {}; }
    bool onCmdMsg(int) override { return false; }
    bool onUpdateCmdUI(CCommandUI &) override { return false; }
    bool isHandling() const override { return false; }
};

// Plays the part of the program's framework during InitInstance. The start-up steps that would
// need a user simply report success, and processShellCommand builds a real frame and document
// around a recording browser.
class OptionFramework : public CPlayerFrameworkInterface {
  public:
    explicit OptionFramework(CLumoraPlayer2App &app) : commandStates(app), m_app(app) {}
    std::int32_t instanceHandle() const override { return lumoratest::applicationFolder().token; }
    void messageBox(const std::string &) override {}
    bool initSockets() override { return true; }
    bool runStartupInfo(int &) override { return true; }
    // The browser, the My List factory and the command target are given to the frame before
    // OnCreate, and the document is attached afterwards. A failure of OnCreate ends the start
    // before a document exists.
    bool processShellCommand() override {
        frame = std::make_unique<CMainFrame>(m_app);
        auto recording = std::make_unique<kiv::browser::RecordingBrowser>();
        // The raw pointer is taken before ownership moves to the frame; it may be used only while
        // the frame lives.
        browser = recording.get();
        frame->setBrowser(std::move(recording), nullptr);
        frame->setMyListFactory([](CMainFrame &owner) { return new EmptyMyList(&owner); });
        // The first lambda looks the document up at each command, which is why the target can be
        // added before the document is created. The last one forwards to runDialog, so each test
        // decides how its dialog is driven.
        frame->addCommandTarget(std::make_unique<CDialogCommandTarget>(
            m_app, [this] { return document.get(); },
            [this](const std::string &text) { messages.push_back(text); },
            [this](QDialog &dialog) { return runDialog(dialog); }));
        if (frame->OnCreate() != 0)
            return false;
        // Starts from the services the application provides and replaces two of them, the
        // questions to the user and the command states, with this class's own members.
        CLumoraPlayer2Doc::Services services = CLumoraPlayer2Doc::servicesOf(m_app);
        services.ui = &confirm;
        services.commandStates = &commandStates;
        document = std::make_unique<CLumoraPlayer2Doc>(m_app, services);
        frame->setDocument(document.get());
        return document->OnNewDocument();
    }

    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CLumoraPlayer2Doc> document;
    kiv::browser::RecordingBrowser *browser = nullptr;
    CountingConfirm confirm;
    FrameCommandStates commandStates;
    std::vector<std::string> messages;
    // Empty until a test sets it, and calling an empty std::function throws, so it must be set
    // before a command that opens a dialog.
    std::function<int(QDialog &)> runDialog;

  private:
    CLumoraPlayer2App &m_app;
};

// Starts the whole application on ports chosen for each test and drives it through command ids, as
// the menus would.
class OptionCommand : public lumoratest::LibraryFixture {
  protected:
    void start() {
        prepare(false, "<PAGES_PATH>Pages</PAGES_PATH><MAIN_WINDOW_QUERY_RESET>True"
                       "</MAIN_WINDOW_QUERY_RESET><REPOSITORY_SERVICE_NAME>REPOSITORY"
                       "</REPOSITORY_SERVICE_NAME><PLAYLIST_ACCESS_PERMISSION>True"
                       "</PLAYLIST_ACCESS_PERMISSION>"
                       "<COMMAND_STATE_RECENT_COMMAND_STATE_PATH>States/Recent.xml"
                       "</COMMAND_STATE_RECENT_COMMAND_STATE_PATH>"
                       "<COMMAND_STATE_USER_COMMAND_STATE_PATH>States/User1.xml"
                       "</COMMAND_STATE_USER_COMMAND_STATE_PATH>"
                       "<COMMAND_STATE_USER_COMMAND_STATE_PATH2>States/User2.xml"
                       "</COMMAND_STATE_USER_COMMAND_STATE_PATH2>");
        // Chosen anew for each test, so the listeners do not depend on a fixed port being free on
        // the machine.
        serverPort = freePort();
        repositoryPort = freePort();
        // Must be written before InitInstance, so that the listeners start on the two ports chosen
        // above.
        writeData("Settings/Server/Option.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>" +
                      std::to_string(serverPort) + "</SERVER_PORT><REPOSITORY_SERVER_PORT>" +
                      std::to_string(repositoryPort) +
                      "</REPOSITORY_SERVER_PORT><STARTUP_INFO_CHECK>True</STARTUP_INFO_CHECK>"
                      "</Option>\n");
        writeData("buildInfo.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BuildInfo/>\n");
        ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();
        ASSERT_NE(app->getVJServer(), nullptr);
    }
    // The document goes before the frame, and both go before the application exits, since they
    // were built with a reference to it. The explicit resets also end the document before the
    // confirm and commandStates members whose addresses it was given. The frame is checked because
    // a start that failed early leaves none.
    void TearDown() override {
        if (framework.frame)
            framework.frame->OnDestroy();
        framework.document.reset();
        framework.frame.reset();
        app->ExitInstance();
    }
    // The options command with the dialog's fields set as given, then OK.
    void chooseOptions(const std::string &server, const std::string &repository) {
        // The lambda refers to this function's parameters, which works because sendCommand runs
        // the dialog before it returns. A test that opens another dialog afterwards has to set
        // runDialog again.
        framework.runDialog = [&](QDialog &dialog) {
            dialog.show();
            dialog.findChild<QLineEdit *>("1053")->setText(QString::fromStdString(server));
            dialog.findChild<QLineEdit *>("1054")->setText(QString::fromStdString(repository));
            dialog.findChild<QPushButton *>("1")->click();
            // The click has already run accept, so the result is final without exec; a refused
            // port would leave it at Rejected and nothing would be stored.
            return dialog.result();
        };
        framework.frame->sendCommand(32903);
    }
    std::string option(const char *key) const {
        std::string value = "(none)";
        app->getOptionStore()->getString(key, value);
        return value;
    }
    // Blocks for up to five seconds without needing an event loop. The system completes the
    // connection for a listening socket by itself, so this shows that the port is open, not that
    // requests are answered.
    static bool connects(int port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket.waitForConnected(5000);
    }

    // The application object comes from the base fixture, which is constructed before this member,
    // so the reference is valid here.
    OptionFramework framework{*app};
    int serverPort = 0;
    int repositoryPort = 0;
};

// Changes the server port and keeps the repository port, then checks the whole chain: stored
// value, new listener, browser navigation and an undisturbed user.
TEST_F(OptionCommand, ANewServerPortRestartsTheListenersThere) {
    start();
    // Counted after the start, which may already have navigated, so that a larger number later
    // must come from the restart.
    const std::size_t navigationsBefore = framework.browser->navigations().size();
    const int newPort = freePort();
    chooseOptions(std::to_string(newPort), std::to_string(repositoryPort));

    EXPECT_EQ(option("SERVER_PORT"), std::to_string(newPort));
    ASSERT_NE(app->getVJServer(), nullptr);
    EXPECT_TRUE(connects(newPort));
    EXPECT_GT(framework.browser->navigations().size(), navigationsBefore);
    // The new document finds no segments left and asks nothing.
    EXPECT_TRUE(framework.document->hasSegments());
    EXPECT_EQ(framework.confirm.asked, 0);
    // Neither listener failed, so reportListener had nothing to say.
    EXPECT_TRUE(framework.messages.empty());
}

TEST_F(OptionCommand, ANewRepositoryPortGoesToTheRepositoryManager) {
    start();
    const int newPort = freePort();
    // The server port is typed in unchanged, so the restart and the new listener come from the
    // repository port alone.
    chooseOptions(std::to_string(serverPort), std::to_string(newPort));
    EXPECT_EQ(option("REPOSITORY_SERVER_PORT"), std::to_string(newPort));
    EXPECT_TRUE(connects(newPort));
}

// The port passes the dialog's check, as it is a valid number, and fails only when the server
// tries to listen. The choice stays stored although no server runs.
TEST_F(OptionCommand, APortInUseIsNamedAndTheValueStays) {
    start();
    // Holds its port on all IPv4 interfaces until the test ends, which makes both the server's
    // start and the later probe for the reason fail.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    const int busy = taken.serverPort();
    chooseOptions(std::to_string(busy), std::to_string(repositoryPort));

    EXPECT_EQ(option("SERVER_PORT"), std::to_string(busy));
    EXPECT_EQ(app->getVJServer(), nullptr);
    // Exactly one message, because the repository server's own port is still free and that
    // listener comes up again.
    ASSERT_EQ(framework.messages.size(), 1u);
    // Looks for the port number alone, since the rest of the text includes the system's own
    // wording of the error.
    EXPECT_NE(framework.messages[0].find(std::to_string(busy)), std::string::npos)
        << framework.messages[0];
}

TEST_F(OptionCommand, OnlyTheStartUpFlagRestartsNothing) {
    start();
    // Kept to compare addresses: the same pointer afterwards means that the server was not
    // replaced.
    const CVJServer *before = app->getVJServer();
    // Leaves both port fields as loaded, so store sees a difference in the flag alone and returns
    // false.
    framework.runDialog = [](QDialog &dialog) {
        dialog.show();
        dialog.findChild<QCheckBox *>("1084")->setChecked(false);
        dialog.findChild<QPushButton *>("1")->click();
        return dialog.result();
    };
    framework.frame->sendCommand(32903);
    EXPECT_EQ(option("STARTUP_INFO_CHECK"), "False");
    EXPECT_EQ(app->getVJServer(), before);
}

// Follows one command state through loading, saving and loading again, with My List as the visible
// effect. The steps build on each other: the save writes out the state that the first load
// switched on.
TEST_F(OptionCommand, SessionCommandsRestoreAndSaveTheCommandStates) {
    writeData("States/User1.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COMMAND_STATES><COMMAND_STATE>"
              "<COMMAND_STATE_NAME>ShowPlayList</COMMAND_STATE_NAME><COMMAND_STATE_WORKING>True"
              "</COMMAND_STATE_WORKING></COMMAND_STATE></COMMAND_STATES>\n");
    writeData("States/User2.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COMMAND_STATES/>\n");
    start();
    CMainFrame &frame = *framework.frame;
    // Asks through a new command method manager each time, so the answer is the current state and
    // not one kept from an earlier call.
    auto checked = [&] {
        std::string caption;
        bool enabled = false;
        bool on = false;
        CCommandMethodManager(*app, &frame).getCommandState("ShowPlayList", caption, enabled, on);
        return on;
    };
    EXPECT_FALSE(checked());

    // User session 1 loads command-state file 2: My List opens.
    frame.sendCommand(32905);
    // Polls instead of checking once, so the test also passes when the window opens after
    // sendCommand has returned.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return frame.isWorking("ShowPlayList"); }));
    EXPECT_TRUE(checked());

    // Saving user session 1 writes file 2 back, once there is an engine.
    ASSERT_NE(framework.document->getMOP("_default", true), nullptr);
    // The file that named ShowPlayList is replaced by an empty one, so finding the name again
    // below proves that the save wrote it.
    fs::remove(dataFolder() / "States" / "User1.xml");
    writeData("States/User1.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COMMAND_STATES/>\n");
    frame.sendCommand(32918);
    EXPECT_NE(kiv::test::readFile(dataFolder() / "States" / "User1.xml").find("ShowPlayList"),
              std::string::npos);

    // The recent session names a missing file: My List closes again.
    frame.sendCommand(32917);
    // My List was open until here, so its closing shows that loading also switches states off, not
    // just on.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return !frame.isWorking("ShowPlayList"); }));
    EXPECT_FALSE(checked());
}

// Checks the frame of the text but not the target names, which depend on the engine; the exact
// layout is covered by the tests of formatStatusText.
TEST_F(OptionCommand, StatusInformationMakesTheDefaultEngineAndListsItsTargets) {
    start();
    // With false the call only looks the engine up, so null here and a pointer after the command
    // show that the command created it.
    ASSERT_EQ(framework.document->getMOP("_default", false), nullptr);
    QString shown;
    // The constructor has already filled the text, so it is read without showing the dialog. The
    // return value does not matter, as the status command ignores it.
    framework.runDialog = [&](QDialog &dialog) {
        shown = dialog.findChild<QPlainTextEdit *>("1059")->toPlainText();
        return int(QDialog::Rejected);
    };
    framework.frame->sendCommand(32934);
    EXPECT_NE(framework.document->getMOP("_default", false), nullptr);
    EXPECT_TRUE(shown.startsWith("PlayList(0):")) << shown.toStdString();
    // The break is looked for as a single line feed, because the dialog has replaced the CR LF
    // pairs by then.
    EXPECT_TRUE(shown.contains("\nPlayList(1):")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("OnAirContents:")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("\n")) << shown.toStdString();
}

} // namespace
