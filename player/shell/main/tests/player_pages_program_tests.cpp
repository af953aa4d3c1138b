// The built player's view as a new user meets it: the player started on a
// copy of the application folder, its pages served by a loopback HTTP
// server of the test, and page commands sent by a controller over TCP. What
// the view loads is what the server is asked for.
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/loopback.h"
#include "kivtest/openwatch.h"
#include "kivtest/player.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kiv::test::ChildProcess;
using kiv::test::kChildTimeout;
using kiv::test::msUntil;
using Client = kiv::test::DocumentClient;

int listenLoopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

// Serves every path with a small page and records the paths asked for.
class PageServer {
  public:
    PageServer() : m_fd(listenLoopback()), m_thread([this] { run(); }) {}
    ~PageServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(portOf(m_fd)) + path;
    }
    // Waits until the path was asked for `count` times in all.
    bool waitFor(const std::string &path, int count = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kChildTimeout, [&] { return countLocked(path) >= count; });
    }
    int count(const std::string &path) {
        std::lock_guard lock(m_mutex);
        return countLocked(path);
    }

  private:
    int countLocked(const std::string &path) const {
        return int(std::count(m_paths.begin(), m_paths.end(), path));
    }
    void run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                serve(client);
        }
    }
    void serve(int client) {
        std::string request;
        char buffer[4096];
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, msUntil(deadline)) <= 0)
                break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, std::size_t(n));
        }
        const std::size_t start = request.find(' ');
        const std::size_t end = request.find(' ', start + 1);
        if (start != std::string::npos && end != std::string::npos) {
            const std::string path = request.substr(start + 1, end - start - 1);
            const std::string body = "<!doctype html><title>" + path + "</title>";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                      "Cache-Control: no-store\r\nConnection: close\r\n"
                                      "Content-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            {
                std::lock_guard lock(m_mutex);
                m_paths.push_back(path);
            }
            m_changed.notify_all();
        }
        ::close(client);
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_paths;
    std::thread m_thread;
};

std::string connection() {
    return "<mop><connection><name>VJOUT</name><entry>_default</entry>"
           "<encoding>ShiftJIS</encoding></connection></mop>";
}

std::string command(const std::string &name) {
    return "<mop><command>" + name + "</command></mop>";
}

class PlayerPages : public ::testing::Test {
  protected:
    void SetUp() override {
        m_app = m_root.path() / "app";
        kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), m_app);
    }

    void firstRun(const std::string &relative, const std::string &text) const {
        kiv::test::writeFile(m_app / "First Run" / relative, text);
    }
    fs::path profilePath() const {
        return m_app / "First Run" / "Settings" / "Profiles" / "Default.xml";
    }
    void addToProfile(const std::string &elements) const {
        kiv::test::addToFirstRunProfile(m_app, elements);
    }
    // The player's own display window, on the primary display, starts on the
    // served contents page.
    void showContentsPageOnPrimaryDisplay() const {
        addToProfile("<CASTVIEW_STARTUP_PATH>" + pages.url("/contents.html") +
                     "</CASTVIEW_STARTUP_PATH>"
                     "<CASTVIEW_USING_PRIMARY_DISPLAY>True</CASTVIEW_USING_PRIMARY_DISPLAY>");
    }
    void pageState(int slot, const std::string &inner) const {
        firstRun("Settings/PageState/PageState" + std::to_string(slot) + ".xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PageStateInformation>" + inner +
                     "</PageStateInformation>\n");
    }

    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(
            m_app / "bin" / "LumoraPlayer2", std::vector<std::string>{},
            kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "run"));
    }
    // The VJ port of the listening line; 0 when it did not come.
    static int waitListening(ChildProcess &player) {
        return kiv::test::playerPorts(player.readLine()).vj;
    }

    kiv::test::TempFolder m_root;
    fs::path m_app;
    PageServer pages;
};

TEST_F(PlayerPages, PageCommandsFromAControllerChangeWhatTheViewLoads) {
    addToProfile("<STARTUP_PATH>" + pages.url("/start.html") +
                 "</STARTUP_PATH>"
                 "<BLANK_PATH>" +
                 pages.url("/blank.html") +
                 "</BLANK_PATH>"
                 "<PAGES_CUSTOMPAGE_AUTO_SHORTCUT>True</PAGES_CUSTOMPAGE_AUTO_SHORTCUT>"
                 "<CUSTOM_PATH7>" +
                 pages.url("/custom7.html") +
                 "</CUSTOM_PATH7>"
                 "<CUSTOM_CAPTION7>Seven</CUSTOM_CAPTION7>");
    pageState(1, "<PAGE_PATH>" + pages.url("/saved.html") + "</PAGE_PATH>");
    auto player = start();
    const int port = waitListening(*player);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(pages.waitFor("/start.html")) << "the start-up page";

    Client controller(port);
    controller.send(connection());
    ASSERT_NE(controller.next(), "");
    controller.send(command("BlankPage"));
    EXPECT_TRUE(pages.waitFor("/blank.html"));
    controller.send(command("CustomPage7"));
    EXPECT_TRUE(pages.waitFor("/custom7.html"));
    controller.send(command("RefreshPage"));
    EXPECT_TRUE(pages.waitFor("/custom7.html", 2)) << "a reload asks again";
    controller.send(command("LoadUserSession1"));
    EXPECT_TRUE(pages.waitFor("/saved.html")) << "page state 0";

    controller.send(R"(<mop><getCommandState tagID="s"><parameters>)"
                    R"(<parameter>StatupPage</parameter><parameter>CustomPage7</parameter>)"
                    R"(</parameters></getCommandState></mop>)");
    EXPECT_EQ(controller.next(),
              R"(<moml><list tagID="s"><items><item>StatupPage</item><item></item>)"
              R"(<item>true</item><item>false</item></items><items><item>CustomPage7</item>)"
              R"(<item>Seven</item><item>true</item><item>false</item></items></list></moml>)");
    EXPECT_EQ(player->terminate(SIGTERM), 0);
}

TEST_F(PlayerPages, BadSettingsAreRefusedAndThePlayerKeepsServing) {
    // Every permission key gone, an icon that is no icon, a page state
    // without a record, pages without paths.
    std::string profile = kiv::test::readFile(profilePath());
    profile = std::regex_replace(profile,
                                 std::regex("  <[A-Z0-9_]*ACCESS_PERMISSION>[^<]*</"
                                            "[A-Z0-9_]*ACCESS_PERMISSION>\n"),
                                 "");
    ASSERT_EQ(profile.find("PERMISSION"), std::string::npos);
    kiv::test::writeFile(profilePath(), profile);
    firstRun("bad.ico", "this is no icon");
    addToProfile("<MAIN_WINDOW_ICON_PATH>bad.ico</MAIN_WINDOW_ICON_PATH>"
                 "<CUSTOM_PATH7>" +
                 pages.url("/custom7.html") +
                 "</CUSTOM_PATH7>"
                 "<CUSTOM_CAPTION7>Seven</CUSTOM_CAPTION7>"
                 "<STARTUP_PATH>" +
                 pages.url("/start.html") + "</STARTUP_PATH>");
    pageState(2, "");
    auto player = start();
    const int port = waitListening(*player);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(pages.waitFor("/start.html"));

    Client controller(port);
    controller.send(connection());
    ASSERT_NE(controller.next(), "");
    for (const char *name : {"AboutPage", "BlankPage", "LoadUserSession2", "LoadUserSession12"})
        controller.send(command(name));
    // A named command runs whatever the permission says.
    controller.send(command("CustomPage7"));
    EXPECT_TRUE(pages.waitFor("/custom7.html"));
    controller.send(R"(<mop><getCommandState tagID="s"><parameters>)"
                    R"(<parameter>CustomPage7</parameter></parameters></getCommandState></mop>)");
    EXPECT_EQ(controller.next(),
              R"(<moml><list tagID="s"><items><item>CustomPage7</item><item>Seven</item>)"
              R"(<item>false</item><item>false</item></items></list></moml>)");
    EXPECT_EQ(player->terminate(SIGTERM), 0);
}

// The display output as a new user meets it on a machine without a camera:
// the capture commands reach the view-in displays, and the player's own
// display window loads the contents page, once.
TEST_F(PlayerPages, CaptureCommandsAndTheDisplayWindowWithoutACamera) {
    showContentsPageOnPrimaryDisplay();
    auto player = start();
    const int port = waitListening(*player);
    ASSERT_GT(port, 0);
    Client viewer(port);
    viewer.send("<mop><connection><name>VIEWIN</name><entry>_default</entry>"
                "<encoding>ShiftJIS</encoding></connection></mop>");
    Client controller(port);
    controller.send(connection());
    ASSERT_NE(controller.next(), "");

    // Each command goes with a state query, whose answer tells that the
    // request was read; the command runs right after it.
    auto run = [&](const std::string &name) {
        controller.send("<mop><command>" + name + R"(</command><getCommandState tagID="s">)" +
                        "<parameters><parameter>" + name +
                        "</parameter></parameters></getCommandState></mop>");
        return !controller.next().empty();
    };
    const std::string captureView = "<moml><setViewMode>CaptureView</setViewMode><load>";
    ASSERT_TRUE(run("ShowCapture"));
    EXPECT_EQ(viewer.next(), captureView + "0</load></moml>");
    ASSERT_TRUE(run("UsingCaptureDevice3"));
    EXPECT_EQ(viewer.next(), captureView + "2</load></moml>");

    // The window leaves capture view and shows the page; capture on and off
    // again shows it as it was.
    ASSERT_TRUE(run("ShowOA"));
    ASSERT_TRUE(pages.waitFor("/contents.html"));
    ASSERT_TRUE(run("ShowCapture"));
    EXPECT_EQ(viewer.next(), captureView + "2</load></moml>");
    ASSERT_TRUE(run("ShowCapture"));
    ASSERT_TRUE(run("ShowCapture"));
    EXPECT_EQ(viewer.next(), captureView + "2</load></moml>");
    EXPECT_EQ(pages.count("/contents.html"), 1) << "capture on and off loaded the page again";

    // The player ends with its display window open.
    EXPECT_EQ(player->terminate(SIGTERM), 0);
}

// A controller's on-air load of a row whose file is stored the Windows way,
// "lobby\index.html" below the on-air contents: the player's display window
// loads the page itself. The page names a picture after its own title, so the
// picture is read only once the page's title has arrived in the web view.
TEST_F(PlayerPages, TheDisplayWindowShowsTheOnAirContentsRowAControllerLoads) {
    firstRun("OnAirContents/Lobby.fc", kiv::test::onAirBook("lobby\\index.html"));
    firstRun("OnAirContents/lobby/index.html",
             "<!doctype html><html><head><title>Welcome</title></head><body>"
             "<script>document.write('<img src=\"' + document.title + '.png\">')</script>"
             "</body></html>");
    firstRun("OnAirContents/lobby/Welcome.png", "not read as a picture, only opened");
    showContentsPageOnPrimaryDisplay();
    auto player = start();
    const int port = waitListening(*player);
    ASSERT_GT(port, 0);
    kiv::test::OpenWatch opened;
    ASSERT_TRUE(
        opened.watch(m_root.path() / "data" / "KIV" / "Lumora" / "OnAirContents" / "lobby"));

    Client controller(port);
    controller.send(connection());
    ASSERT_NE(controller.next(), "");
    controller.send(R"(<mop><command>ShowOA</command><getCommandState tagID="s"><parameters>)"
                    R"(<parameter>ShowOA</parameter></parameters></getCommandState></mop>)");
    ASSERT_NE(controller.next(), "");
    ASSERT_TRUE(pages.waitFor("/contents.html")) << "the display window's start-up contents";

    controller.send(kiv::test::onAirLoad("Lobby.fc"));
    ASSERT_TRUE(opened.waitOpened("index.html", 1)) << "the page of the row";
    EXPECT_TRUE(opened.waitOpened("Welcome.png", 1)) << "the page's title";
    EXPECT_EQ(player->terminate(SIGTERM), 0);
}

} // namespace
