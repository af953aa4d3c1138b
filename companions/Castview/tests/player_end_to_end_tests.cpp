// Castview beside the real player, both started as their users start them:
// the player on a copy of its application folder with ports 0, Castview as
// its view-in client over loopback. The player names its contents only by
// their place in its data folder (an address has no such place and is never
// sent), so the contents pages are files there. A page loaded from a file
// cannot reach the network, so what Castview's web view loads is seen as the
// opening of those files.
#include "TestMovies.h"
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/loopback.h"
#include "kivtest/openwatch.h"
#include "kivtest/player.h"
#include "kivtest/scopedenv.h"
#include "kivui/RegisteredMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kiv::test::ChildProcess;
using kiv::test::kChildTimeout;
using Client = kiv::test::DocumentClient;

std::string controllerConnection() {
    return "<mop><connection><name>VJOUT</name><entry>_default</entry>"
           "<encoding>ShiftJIS</encoding></connection></mop>";
}

const char *const Page = "<!doctype html><html><body style=\"background:black\"></body></html>";

class CastviewWithThePlayer : public ::testing::Test {
  protected:
    void SetUp() override {
        m_app = m_root.path() / "app";
        kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), m_app);
        // The first run seeds the data folder from these.
        const fs::path firstRun = m_app / "First Run";
        kiv::test::writeFile(firstRun / "Movies" / "castview" / "first.html", Page);
        kiv::test::writeFile(firstRun / "OnAirContents" / "Show.fc",
                             kiv::test::onAirBook("show/second.html"));
        kiv::test::writeFile(firstRun / "OnAirContents" / "show" / "second.html", Page);
    }

    // The player's start-up contents, below its data folder.
    void setStartupContents(const std::string &path) const {
        kiv::test::addToFirstRunProfile(m_app, "<CASTVIEW_STARTUP_PATH>" + path +
                                                   "</CASTVIEW_STARTUP_PATH>");
    }

    fs::path dataFolder() const { return m_root.path() / "data" / "KIV" / "Lumora"; }
    fs::path castviewRuntime() const { return m_root.path() / "castview-run"; }

    std::unique_ptr<ChildProcess> startPlayer() {
        return std::make_unique<ChildProcess>(
            m_app / "bin" / "LumoraPlayer2", std::vector<std::string>{},
            kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "player-run"));
    }

    // Castview on the player's data home, with a runtime folder of its own.
    std::unique_ptr<ChildProcess> startCastview(int port) {
        std::vector<std::string> environment =
            kiv::test::playerEnvironment(m_root.path() / "data", castviewRuntime());
        environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        return std::make_unique<ChildProcess>(
            fs::path(KIV_TEST_BIN_DIR) / "Castview",
            std::vector<std::string>{"-p", "-r", "-a", "127.0.0.1", "-o", std::to_string(port),
                                     "-s", "VIEWIN", "-e", "_default"},
            environment);
    }

    // Castview showing the player's start-up `contents`, which play a movie
    // that talks to the player.
    void expectTheMovieMovesTheOutputOn(const std::string &contents);

    kiv::test::TempFolder m_root;
    fs::path m_app;
};

TEST_F(CastviewWithThePlayer, FollowsTheContentsReconnectsAfterAResetAndEndsOnTheCloseMessage) {
    setStartupContents("Movies\\castview\\first.html");
    auto player = startPlayer();
    ASSERT_TRUE(player->started());
    const int port = kiv::test::playerPorts(player->readLine()).vj;
    ASSERT_GT(port, 0);
    // The data folder is seeded by now; from here on only a web view opens
    // the pages.
    kiv::test::OpenWatch pages;
    ASSERT_TRUE(pages.watch(dataFolder() / "Movies" / "castview"));
    ASSERT_TRUE(pages.watch(dataFolder() / "OnAirContents" / "show"));

    // On connecting, the player names its start-up contents.
    auto castview = startCastview(port);
    ASSERT_TRUE(castview->started());
    ASSERT_TRUE(pages.waitOpened("first.html", 1)) << "the start-up contents";

    // An on-air load by a controller moves the view to the row's page.
    {
        Client controller(port);
        ASSERT_TRUE(controller.send(controllerConnection()));
        ASSERT_NE(controller.next(), "");
        ASSERT_TRUE(controller.send(kiv::test::onAirLoad("Show.fc")));
        ASSERT_TRUE(pages.waitOpened("second.html", 1)) << "the on-air contents";

        // A reset drops every client; Castview comes back by itself after its
        // wait of two to three seconds and is told the contents again.
        ASSERT_TRUE(controller.send("<mop><command>ResetServer</command></mop>"));
        ASSERT_TRUE(controller.waitClosed());
    }
    const int before = pages.opened("second.html");
    const auto dropped = Clock::now();
    ASSERT_TRUE(pages.waitOpened("second.html", before + 1)) << "the contents after reconnecting";
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped);
    // The lower bound leaves room for the test seeing the drop after Castview
    // did; the upper one for the page load after the reconnect.
    EXPECT_GE(waited.count(), 1500);
    EXPECT_LE(waited.count(), 3000 + 5000);

    {
        kiv::test::ScopedEnv runtime("XDG_RUNTIME_DIR", castviewRuntime().c_str());
        ASSERT_TRUE(
            kiv::ui::sendRegisteredMessage(castview->pid(), "kiv.Lumora.TerminateCastview"));
    }
    EXPECT_EQ(castview->waitExit(), 0);

    Client controller(port);
    ASSERT_TRUE(controller.send(controllerConnection()));
    ASSERT_NE(controller.next(), "");
    ASSERT_TRUE(controller.send("<mop><command>ServerExit</command></mop>"));
    EXPECT_EQ(player->waitExit(), 0);
}

// A movie that, once its XMLSocket is connected to the player at `port`,
// introduces itself as a controller and, after the player's greeting, sends
// the on-air load of `book`.
void writeControllerMovie(const fs::path &path, int port, const std::string &book) {
    using namespace kiv::flash::actions;
    constexpr std::uint8_t NewObject = 0x40, SetMember = 0x4F;
    auto send = [](const std::string &text) {
        kiv::flash::Actions a;
        a.pushString(text).pushInt(1).pushString("s").op(GetVariable);
        a.pushString("send").op(CallMethod).op(Pop);
        return a;
    };
    kiv::flash::Actions a;
    a.pushString("s").pushInt(0).pushString("XMLSocket").op(NewObject).op(SetVariable);
    a.pushString("s").op(GetVariable).pushString("onConnect");
    a.function("ok", send(controllerConnection())).op(SetMember);
    a.pushString("s").op(GetVariable).pushString("onData");
    a.function("text", send(kiv::test::onAirLoad(book))).op(SetMember);
    a.pushInt(port).pushString("127.0.0.1").pushInt(2).pushString("s");
    a.op(GetVariable).pushString("connect").op(CallMethod).op(Pop);
    fs::create_directories(path.parent_path());
    kiv::flash::testing::writeMovie(path.string(), 200, 150, {{{0, 0, 100, 150}, a.code()}});
}

// The movie, "remote.swf" beside the contents, reaches the player as movies
// always have, over an XMLSocket to the player's port, here to move the
// output on to a page.
void CastviewWithThePlayer::expectTheMovieMovesTheOutputOn(const std::string &contents) {
    setStartupContents("Movies\\castview\\" + contents);
    auto player = startPlayer();
    ASSERT_TRUE(player->started());
    const int port = kiv::test::playerPorts(player->readLine()).vj;
    ASSERT_GT(port, 0);
    const fs::path folder = dataFolder() / "Movies" / "castview";
    writeControllerMovie(folder / "remote.swf", port, "Show.fc");
    kiv::test::writeFile(folder / "remote.html", R"(<!doctype html>
<body style="margin:0;background:black"><embed src="remote.swf" width="200" height="150"></body>)");
    kiv::test::OpenWatch pages;
    ASSERT_TRUE(pages.watch(dataFolder() / "OnAirContents" / "show"));

    auto castview = startCastview(port);
    ASSERT_TRUE(castview->started());
    EXPECT_TRUE(pages.waitOpened("second.html", 1)) << "the page the movie asked for";

    {
        kiv::test::ScopedEnv runtime("XDG_RUNTIME_DIR", castviewRuntime().c_str());
        ASSERT_TRUE(
            kiv::ui::sendRegisteredMessage(castview->pid(), "kiv.Lumora.TerminateCastview"));
    }
    EXPECT_EQ(castview->waitExit(), 0);
    EXPECT_EQ(player->terminate(SIGTERM), 0);
}

// The contents may be a movie: Castview plays it in the runtime's own page.
TEST_F(CastviewWithThePlayer, AContentsMovieTalksToThePlayerThroughTheRuntime) {
    expectTheMovieMovesTheOutputOn("remote.swf");
}

// Or a page embedding a movie beside it, which the page plays.
TEST_F(CastviewWithThePlayer, AMovieTheContentsPageEmbedsTalksToThePlayer) {
    expectTheMovieMovesTheOutputOn("remote.html");
}

// A loopback listener on a free port standing where the player would be:
// what its first connection sends.
class Listener {
  public:
    Listener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~Listener() {
        for (int fd : {m_client, m_fd})
            if (fd >= 0)
                ::close(fd);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    int port() const { return m_port; }
    // Waits for a client and for `text` among what it sent.
    bool waitFor(const std::string &text, std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = Clock::now() + timeout;
        while (m_received.find(text) == std::string::npos) {
            const int fd = m_client >= 0 ? m_client : m_fd;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kiv::test::msUntil(deadline)) <= 0)
                return false;
            if (m_client < 0) {
                m_client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_client, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_received.append(buffer, std::size_t(n));
        }
        return true;
    }
    const std::string &received() const { return m_received; }

  private:
    int m_fd;
    int m_client = -1;
    int m_port = 0;
    std::string m_received;
};

// Started before the player ever ran, on a machine with no data folder:
// Castview makes it from the first-run tree, as the player would, and waits
// for the player as a reconnecting view-in client.
TEST_F(CastviewWithThePlayer, OnAFreshMachineItMakesTheDataFolderAndConnects) {
    Listener player;
    ASSERT_GT(player.port(), 0);
    ASSERT_FALSE(fs::exists(dataFolder()));
    auto castview = startCastview(player.port());
    ASSERT_TRUE(castview->started());
    EXPECT_TRUE(player.waitFor("</connection>")) << player.received();
    EXPECT_TRUE(fs::exists(dataFolder() / "buildInfo.xml"));
    EXPECT_TRUE(fs::exists(dataFolder() / "Settings" / "Profiles" / "Default.xml"));
    {
        kiv::test::ScopedEnv runtime("XDG_RUNTIME_DIR", castviewRuntime().c_str());
        ASSERT_TRUE(
            kiv::ui::sendRegisteredMessage(castview->pid(), "kiv.Lumora.TerminateCastview"));
    }
    EXPECT_EQ(castview->waitExit(), 0);
}

} // namespace
