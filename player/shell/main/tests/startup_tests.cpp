// The application object's start and end, driven in the test process
// through a recording framework: no window, no event loop.
#include "AppTestSupport.h"

#include "app/MultiBootStopper.h"
#include "app/PlayerFrameworkInterface.h"

#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumoratest::AppFixture;

// Must be the name the application itself asks for, or the lock taken in the second-instance test
// would not stop its start. It also names the lock file, with ".lock" added.
constexpr const char *kInstanceName = "LUMORAPLAYER2_H__ACA9BDBE_E14F_4328_BB33_970829E7D1B6";

// The public fields work in two directions: a test sets the flags and the state before the start
// to choose the answers, and reads the messages and counters afterwards.
class RecordingFramework : public CPlayerFrameworkInterface {
  public:
    std::int32_t instanceHandle() const override { return lumoratest::applicationFolder().token; }
    void messageBox(const std::string &text) override { messages.push_back(text); }
    bool initSockets() override { return socketsWork; }
    // Gives two separate answers: the return value and the state written through the reference.
    bool runStartupInfo(int &resultState) override {
        ++startupInfoShown;
        resultState = startupInfoState;
        return startupInfoOk;
    }
    bool processShellCommand() override {
        ++shellCommands;
        return shellCommandWorks;
    }

    std::vector<std::string> messages;
    bool socketsWork = true;
    int startupInfoShown = 0;
    // The tests use 1 for a start that goes on and turns the check off at exit, and 2 for one that
    // ends.
    int startupInfoState = 0;
    bool startupInfoOk = true;
    int shellCommands = 0;
    bool shellCommandWorks = true;
};

class Startup : public AppFixture {
  protected:
    bool start(const std::vector<std::string> &args = {}) {
        return app->InitInstance(framework, args);
    }

    // Declared before the variable that takes its path, because members are built in this order. A
    // runtime folder of its own keeps a player already running on the machine from counting as the
    // first instance.
    kiv::test::TempFolder runtimeFolder;
    kiv::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", runtimeFolder.path().c_str()};
    RecordingFramework framework;
};

TEST_F(Startup, SocketsThatCannotBeUsedEndTheStartWithString104) {
    framework.socketsWork = false;
    EXPECT_FALSE(start());
    EXPECT_EQ(framework.messages, std::vector<std::string>{"Windows ｿｹｯﾄの初期化に失敗しました。"});
    EXPECT_EQ(app->getStartFailure(), "sockets");
    // ExitInstance is called after a failed start too and must cope with one that got no further
    // than the sockets.
    EXPECT_EQ(app->ExitInstance(), 0);
    // The sockets are tried before anything is created on disk.
    EXPECT_FALSE(fs::exists(dataFolder()));
}

TEST_F(Startup, ASecondInstanceShowsString218OnceAndTouchesNothing) {
    CMultiBootStopper running;
    // Takes the lock within this same process; it still counts as held by another when the
    // application asks.
    ASSERT_FALSE(running.isRunning(kInstanceName));
    EXPECT_FALSE(start());
    EXPECT_EQ(framework.messages,
              std::vector<std::string>{"既にLumoraPlayer2 は起動中もしくは起動済みです。"});
    EXPECT_EQ(app->getStartFailure(), "single instance");
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_FALSE(fs::exists(dataFolder()));
    EXPECT_EQ(framework.shellCommands, 0);
}

TEST_F(Startup, NoDataFolderObjectEndsTheStartWithItsMessage) {
    // A registry that knows no class.
    kiv::test::TempFolder empty;
    // The path names a file that was never created, so no class can be looked up.
    kiv::test::ScopedEnv registry("KIV_REGISTRY", (empty.path() / "registry.xml").c_str());
    EXPECT_FALSE(start());
    EXPECT_EQ(framework.messages,
              std::vector<std::string>{"Error: 必要なコンポーネントの初期化に失敗しました。"});
    EXPECT_EQ(app->getStartFailure(), "data-folder object");
    EXPECT_EQ(app->ExitInstance(), 0);
}

TEST_F(Startup, EmbeddingAndAutomationFlagsStartWithoutSplash) {
    struct Case {
        std::vector<std::string> args;
        bool splash;
    };
    // The flag counts after "-" or "/" and at any position, as {"x", "/Embedding"} shows. It needs
    // its exact case and its sign: "-embedding" and "Embedding" keep the splash.
    for (const Case &c : {Case{{}, true}, Case{{"-Embedding"}, false}, Case{{"/Automation"}, false},
                          Case{{"Embedding"}, true}, Case{{"-embedding"}, true},
                          Case{{"x", "/Embedding"}, false}}) {
        CLumoraPlayer2App local;
        RecordingFramework failing;
        // Ends each start early. The splash choice can still be read afterwards, so no services
        // need to run for it.
        failing.socketsWork = false;
        local.InitInstance(failing, c.args);
        EXPECT_EQ(local.getShowSplash(), c.splash) << (c.args.empty() ? "" : c.args.back());
        local.ExitInstance();
    }
}

TEST_F(Startup, AStartWhoseShellCommandFailsEndsAndShutsDownClean) {
    writeSettings("");
    framework.shellCommandWorks = false;
    EXPECT_FALSE(start());
    EXPECT_EQ(framework.shellCommands, 1);
    EXPECT_EQ(app->getStartFailure(), "document and main frame");
    EXPECT_TRUE(framework.messages.empty());
    EXPECT_EQ(app->ExitInstance(), 0);
}

TEST_F(Startup, TheStartUpInformationDecidesWhenTheOptionsAskForIt) {
    writeSettings("", "<SERVER_PORT>0</SERVER_PORT><STARTUP_INFO_CHECK>True</STARTUP_INFO_CHECK>");
    // startupInfoOk stays true, so it is the state of 2 alone that ends this start.
    framework.startupInfoState = 2;
    EXPECT_FALSE(start());
    EXPECT_EQ(framework.startupInfoShown, 1);
    EXPECT_EQ(app->getStartFailure(), "start-up information");
    app->ExitInstance();
}

TEST_F(Startup, ANonOwnerLeavesOptionXmlAsItWas) {
    writeSettings("", "<SERVER_PORT>0</SERVER_PORT><STARTUP_INFO_CHECK>True</STARTUP_INFO_CHECK>");
    const fs::path option = dataFolder() / "Settings" / "Server" / "Option.xml";
    const std::string before = kiv::test::readFile(option);
    // Asked not to show it again: the owner would write "False" at exit.
    framework.startupInfoState = 1;
    // Replaces the fixture's runtime folder with none at all: the start goes on, but without
    // owning the lock, and only an owner saves the options.
    kiv::test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    ASSERT_TRUE(start());
    EXPECT_FALSE(app->getMultiBootStopper().isOwner());
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_EQ(kiv::test::readFile(option), before);
}

TEST_F(Startup, TheOwnerWritesOptionXmlAtExit) {
    writeSettings("", "<SERVER_PORT>0</SERVER_PORT><STARTUP_INFO_CHECK>True</STARTUP_INFO_CHECK>");
    const fs::path option = dataFolder() / "Settings" / "Server" / "Option.xml";
    // The same state as in the test before; the difference lies in the lock, which this
    // application can take.
    framework.startupInfoState = 1;
    ASSERT_TRUE(start());
    EXPECT_TRUE(app->getMultiBootStopper().isOwner());
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_NE(kiv::test::readFile(option).find("False"), std::string::npos);
}

TEST(MultiBootStopper, TheFirstTakesTheLockAndASecondSeesItUntilTheFirstEnds) {
    kiv::test::TempFolder runtime;
    kiv::test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    {
        // Lives in a block of its own so that its destructor gives the lock back before "after"
        // asks for it.
        CMultiBootStopper first;
        EXPECT_FALSE(first.isRunning(kInstanceName));
        EXPECT_TRUE(first.isOwner());
        const fs::path lock = runtime.path() / (std::string(kInstanceName) + ".lock");
        // The mask leaves only the permission bits, which must be exactly 0600: read and write for
        // the owner, nothing for others.
        EXPECT_EQ(fs::status(lock).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        CMultiBootStopper second;
        EXPECT_TRUE(second.isRunning(kInstanceName));
        EXPECT_FALSE(second.isOwner());
    }
    CMultiBootStopper after;
    EXPECT_FALSE(after.isRunning(kInstanceName));
    EXPECT_TRUE(after.isOwner());
}

TEST(MultiBootStopper, WithoutARuntimeFolderTheStartGoesOnAsNoOwner) {
    kiv::test::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    CMultiBootStopper guard;
    // With no folder for a lock, "not running" does not mean "owner". Callers have to ask
    // isOwner() separately before they rely on being the only one.
    EXPECT_FALSE(guard.isRunning(kInstanceName));
    EXPECT_FALSE(guard.isOwner());
}

} // namespace
