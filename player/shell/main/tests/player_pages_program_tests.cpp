// The built player's view as a new user meets it: the player started on a
// copy of the application folder, its pages served by a loopback HTTP
// server of the test, and page commands sent by a controller over TCP. What
// the view loads is what the server is asked for.
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(30);

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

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
        return m_changed.wait_for(lock, kTimeout, [&] { return countLocked(path) >= count; });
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
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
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

// A blocking loopback client that collects NUL-ended documents.
class Client {
  public:
    explicit Client(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ~Client() { ::close(m_fd); }
    void send(const std::string &document) {
        const std::string bytes = document + std::string(1, '\0');
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // The next document; "" on a time-out or a close.
    std::string next() {
        const auto deadline = Clock::now() + kTimeout;
        for (;;) {
            if (auto nul = m_received.find('\0'); nul != std::string::npos) {
                std::string document = m_received.substr(0, nul);
                m_received.erase(0, nul + 1);
                return document;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                return {};
            char buffer[8192];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            m_received.append(buffer, std::size_t(n));
        }
    }

  private:
    int m_fd = -1;
    std::string m_received;
};

// The player process with its standard output read for the listening line.
class Player {
  public:
    Player(const fs::path &program, const std::vector<std::string> &settings) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const std::string &setting : settings) {
            const std::string key = setting.substr(0, setting.find('=') + 1);
            std::erase_if(env, [&](const std::string &s) { return s.starts_with(key); });
            env.push_back(setting);
        }
        std::vector<char *> envp;
        for (std::string &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char *argv[] = {path.data(), nullptr};
        if (::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~Player() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
    }
    // The VJ port of the listening line; 0 when it did not come.
    int waitListening() {
        const auto deadline = Clock::now() + kTimeout;
        std::string text;
        static const std::regex pattern(R"(LumoraPlayer2 listening: VJ port (\d+),)");
        std::smatch match;
        while (!std::regex_search(text, match, pattern)) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                return 0;
            char buffer[1024];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            text.append(buffer, std::size_t(n));
        }
        return std::stoi(match[1]);
    }
    // SIGTERM, then the exit status; -1 when it did not end in time.
    int stop() {
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + kTimeout;
        char buffer[1024];
        for (;;) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                return -1;
            if (::read(m_out, buffer, sizeof buffer) <= 0)
                break;
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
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
        const fs::path installed = fs::path(KIV_TEST_BIN_DIR).parent_path();
        m_app = m_root.path() / "app";
        fs::create_directories(m_app / "bin");
        fs::copy_file(installed / "bin" / "LumoraPlayer2", m_app / "bin" / "LumoraPlayer2");
        fs::permissions(m_app / "bin" / "LumoraPlayer2", fs::perms::owner_exec,
                        fs::perm_options::add);
        for (const char *folder : {"Settings", "First Run"})
            fs::copy(installed / folder, m_app / folder, fs::copy_options::recursive);
        firstRun("Settings/Server/Option.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>"
                 "<SERVER_PORT>0</SERVER_PORT><REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT>"
                 "<STARTUP_INFO_CHECK>False</STARTUP_INFO_CHECK></Option>\n");
        fs::create_directories(m_root.path() / "data");
        fs::create_directories(m_root.path() / "run");
        fs::permissions(m_root.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    void firstRun(const std::string &relative, const std::string &text) const {
        kiv::test::writeFile(m_app / "First Run" / relative, text);
    }
    fs::path profilePath() const {
        return m_app / "First Run" / "Settings" / "Profiles" / "Default.xml";
    }
    void addToProfile(const std::string &elements) const {
        std::string text = kiv::test::readFile(profilePath());
        text.replace(text.rfind("</Profile>"), 10, elements + "</Profile>");
        kiv::test::writeFile(profilePath(), text);
    }
    void pageState(int slot, const std::string &inner) const {
        firstRun("Settings/PageState/PageState" + std::to_string(slot) + ".xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PageStateInformation>" + inner +
                     "</PageStateInformation>\n");
    }

    std::unique_ptr<Player> start() {
        return std::make_unique<Player>(
            m_app / "bin" / "LumoraPlayer2",
            std::vector<std::string>{"XDG_DATA_HOME=" + (m_root.path() / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (m_root.path() / "run").string(),
                                     "QT_QPA_PLATFORM=offscreen", "KIV_FLASH_RENDERER=fake"});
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
    const int port = player->waitListening();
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
    EXPECT_EQ(player->stop(), 0);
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
    const int port = player->waitListening();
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
    EXPECT_EQ(player->stop(), 0);
}

// The display output as a new user meets it on a machine without a camera:
// the capture commands reach the view-in displays, and the player's own
// display window loads the contents page, once.
TEST_F(PlayerPages, CaptureCommandsAndTheDisplayWindowWithoutACamera) {
    addToProfile("<CASTVIEW_STARTUP_PATH>" + pages.url("/contents.html") +
                 "</CASTVIEW_STARTUP_PATH>"
                 "<CASTVIEW_USING_PRIMARY_DISPLAY>True</CASTVIEW_USING_PRIMARY_DISPLAY>");
    auto player = start();
    const int port = player->waitListening();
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
    EXPECT_EQ(player->stop(), 0);
}

} // namespace
