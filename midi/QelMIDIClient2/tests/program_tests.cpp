// The built program as a new user meets it: the player started on ephemeral
// ports over a fresh data folder, a project written into that folder, and
// QelMIDIClient2 -r -o <port> offscreen, its MIDI input fed through a FIFO.
// A note mapped to a send reaches the player's displays.
#include "TestSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace midiclienttest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto Timeout = std::chrono::seconds(30);

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A program started with extra environment, its standard output readable
// line by line; killed at the end when it is still running.
class Process {
  public:
    Process(const fs::path &program, const std::vector<std::string> &arguments,
            const std::vector<std::string> &environment) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const std::string &setting : environment) {
            const std::string key = setting.substr(0, setting.find('=') + 1);
            std::erase_if(env, [&](const std::string &s) { return s.starts_with(key); });
            env.push_back(setting);
        }
        std::vector<char *> envp;
        for (std::string &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~Process() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    bool started() const { return m_pid > 0; }

    // The next line of standard output; "" on a time-out or the end.
    std::string readLine() {
        const auto deadline = Clock::now() + Timeout;
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                return {};
            char buffer[1024];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            m_buffer.append(buffer, std::size_t(n));
        }
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A display of the player: a VJIN client of "_default" collecting the
// NUL-ended documents it is sent.
class Display {
  public:
    explicit Display(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const std::string hello = "<mop><connection><name>VJIN</name><entry>_default</entry>"
                                  "<encoding>ShiftJIS</encoding></connection></mop>";
        if (m_connected)
            ::send(m_fd, hello.c_str(), hello.size() + 1, MSG_NOSIGNAL);
    }
    ~Display() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // Waits up to `ms` for more bytes; false when none came.
    bool readFor(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char buffer[8192];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        received.append(buffer, std::size_t(n));
        return true;
    }

    std::string received;

  private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace

TEST(MIDIClientProgram, ANoteDrivesThePlayerThroughTheClient) {
    kiv::test::TempFolder root;
    const fs::path installed = installedAppFolder();
    const fs::path playerApp = root.path() / "player";
    fs::create_directories(playerApp / "bin");
    fs::copy_file(installed / "bin" / "LumoraPlayer2", playerApp / "bin" / "LumoraPlayer2");
    fs::permissions(playerApp / "bin" / "LumoraPlayer2", fs::perms::owner_exec,
                    fs::perm_options::add);
    for (const char *folder : {"Settings", "First Run"})
        fs::copy(installed / folder, playerApp / folder, fs::copy_options::recursive);
    kiv::test::writeFile(playerApp / "First Run" / "Settings" / "Server" / "Option.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>\n"
                         "  <SERVER_PORT>0</SERVER_PORT>\n"
                         "  <REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT>\n"
                         "  <STARTUP_INFO_CHECK>False</STARTUP_INFO_CHECK>\n</Option>\n");
    const fs::path runtime = root.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::vector<std::string> environment{
        "XDG_DATA_HOME=" + (root.path() / "home").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
        "QT_QPA_PLATFORM=offscreen", "KIV_FLASH_RENDERER=fake"};

    Process player(playerApp / "bin" / "LumoraPlayer2", {}, environment);
    ASSERT_TRUE(player.started());
    std::smatch match;
    const std::string listening = player.readLine();
    ASSERT_TRUE(std::regex_match(listening, match,
                                 std::regex(R"(LumoraPlayer2 listening: VJ port (\d+),.*)")))
        << listening;
    const int port = std::stoi(match[1]);

    Display display(port);
    ASSERT_TRUE(display.connected());
    ASSERT_TRUE(display.readFor(30000));

    // The player's first run gave the data folder the client's settings.
    const fs::path data = root.path() / "home" / "KIV" / "Lumora";
    ASSERT_TRUE(fs::exists(data / "Settings" / "MIDIClient" / "Option.xml"));
    kiv::test::writeFile(
        data / "MidiClientData" / "demo" / "effectors" / "demo.xml",
        effectorFile(effector("note", "60",
                              {{"0", "<mop><send><load>midi-off.swf</load></send></mop>"},
                               {"127", "<mop><send><load>midi-on.swf</load></send></mop>"}})));
    const fs::path feed = root.path() / "feed";
    ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
    // Read-write, so that this end never waits for the client's.
    const int feedFd = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feedFd, 0);

    std::vector<std::string> clientEnvironment = environment;
    clientEnvironment.push_back("KIV_MIDI_BACKEND=fake");
    clientEnvironment.push_back("KIV_MIDI_FEED=" + feed.string());
    Process client(installed / "bin" / "QelMIDIClient2", {"-r", "-o", std::to_string(port)},
                   clientEnvironment);
    ASSERT_TRUE(client.started());

    // Until the client is connected its flushes are dropped, so the note
    // goes on and off, each followed by a clock, until a display hears it.
    const std::string bar = "0x90 60 100\n0xF8\n0x80 60 0\n0xF8\n";
    const auto deadline = Clock::now() + Timeout;
    while (display.received.find("midi-on.swf") == std::string::npos && Clock::now() < deadline) {
        ASSERT_EQ(::write(feedFd, bar.data(), bar.size()), ssize_t(bar.size()));
        display.readFor(200);
    }
    ::close(feedFd);
    EXPECT_NE(display.received.find("<load>midi-on.swf</load>"), std::string::npos)
        << display.received;
}

} // namespace midiclienttest
