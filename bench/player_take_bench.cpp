// Takes through the running player against a bare NUL-framed relay, both
// measured in the same run over loopback with one sending client and ten
// reading clients.
//   playerTake - the built LumoraPlayer2, started on ports 0 in a data folder
//                of its own (its first run prepares it), with ten VJIN
//                clients of "_default"; a VJOUT client sends a take (a load
//                with its frame label and a selectEffect) and an iteration
//                ends when every display client has read both documents the
//                take turns into
//   relay      - a relay thread that reads NUL-ended documents from one
//                client and writes each to ten reading clients; the sender
//                sends the same two display documents per iteration
// Every client counts every document it reads; a run where a client got one
// more or one less than was sent fails.
// Goal: playerTake reaches at least a tenth of relay's rate.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

constexpr int kClients = 10;
constexpr auto kTimeout = std::chrono::seconds(30);

const std::string kTake = "<mop><send><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></send>"
                          R"(<selectEffect effectNumber="3"><parameters><parameter>0</parameter>)"
                          "</parameters></selectEffect></mop>";
// What a display client reads for one take.
const std::vector<std::string> kDisplayDocuments = {
    "<moml><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></moml>",
    R"(<moml><selectEffect target="0" >3</selectEffect></moml>)"};

std::string connection(const std::string &service) {
    return "<mop><connection><name>" + service +
           "</name><entry>_default</entry><encoding>ShiftJIS</encoding></connection></mop>";
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool sendAll(int fd, const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

std::string framed(const std::vector<std::string> &documents) {
    std::string bytes;
    for (const std::string &document : documents)
        bytes += document + std::string(1, '\0');
    return bytes;
}

// A loopback client that counts the NUL-ended documents it reads and keeps
// the last one.
class Client {
  public:
    explicit Client(int port) : m_fd(connectTo(port)) {}
    ~Client() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(const std::string &document) { return sendAll(m_fd, document + '\0'); }
    // Reads what is there; false when the peer closed.
    bool read() {
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\0') {
                ++m_documents;
                m_last.swap(m_partial);
                m_partial.clear();
            } else {
                m_partial.push_back(buffer[i]);
            }
        }
        return true;
    }
    std::int64_t documents() const { return m_documents; }
    const std::string &last() const { return m_last; }

  private:
    int m_fd;
    std::int64_t m_documents = 0;
    std::string m_partial;
    std::string m_last;
};

// Reads every client until each reader holds `count` documents; false on a
// time-out or a close. The sender is read too, so its answers never fill a
// buffer.
bool waitDocuments(std::vector<std::unique_ptr<Client>> &readers, Client &sender,
                   std::int64_t count) {
    const auto deadline = Clock::now() + kTimeout;
    for (;;) {
        bool done = true;
        for (auto &reader : readers)
            done = done && reader->documents() >= count;
        if (done)
            return true;
        std::vector<pollfd> fds;
        for (auto &reader : readers)
            fds.push_back({reader->fd(), POLLIN, 0});
        fds.push_back({sender.fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), remainingMs(deadline)) <= 0)
            return false;
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (fds[i].revents && !readers[i]->read())
                return false;
        if (fds.back().revents && !sender.read())
            return false;
    }
}

// Exactly `count` documents each, the last one as expected.
bool nothingLost(const std::vector<std::unique_ptr<Client>> &readers, std::int64_t count,
                 const std::string &last) {
    for (const auto &reader : readers)
        if (reader->documents() != count || reader->last() != last)
            return false;
    return true;
}

// The built player on ports 0: a copy of its program beside the shipped
// settings and First Run tree (whose options ask for ports 0), a data home
// and a runtime folder of its own, the modules in a registry of its own.
class Player {
  public:
    Player() {
        const fs::path installed = fs::path(KIV_BENCH_MODULE_DIR).parent_path();
        const fs::path app = m_registry.dir() / "app";
        fs::create_directories(app / "bin");
        fs::copy_file(installed / "bin" / "LumoraPlayer2", app / "bin" / "LumoraPlayer2");
        for (const char *folder : {"Settings", "First Run"})
            fs::copy(installed / folder, app / folder, fs::copy_options::recursive);
        kiv::bench::writeFile(app / "First Run" / "Settings" / "Server" / "Option.xml",
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>\n"
                              "  <SERVER_PORT>0</SERVER_PORT>\n"
                              "  <REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT>\n"
                              "  <STARTUP_INFO_CHECK>False</STARTUP_INFO_CHECK>\n</Option>\n");
        const fs::path runtime = m_registry.dir() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(m_registry.dir() / "data");
        if (!m_registry.ok())
            return;
        spawn(app / "bin" / "LumoraPlayer2",
              {"XDG_DATA_HOME=" + (m_registry.dir() / "data").string(),
               "XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=offscreen",
               // The first run's thumbnails come from the renderer's test
               // double: no Flash runtime starts beside the player.
               "KIV_FLASH_RENDERER=fake"});
        readPort();
    }
    ~Player() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    // The VJ port, 0 when the player did not start.
    int port() const { return m_port; }

  private:
    void spawn(const fs::path &program, const std::vector<std::string> &settings) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    // The listening line gives the port.
    void readPort() {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        std::string line;
        while (m_pid > 0 && line.find('\n') == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                return;
            char buffer[256];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return;
            line.append(buffer, std::size_t(n));
        }
        static const std::regex pattern(R"(LumoraPlayer2 listening: VJ port (\d+), )");
        std::smatch match;
        if (std::regex_search(line, match, pattern))
            m_port = std::stoi(match[1]);
    }

    kiv::bench::Registry m_registry{
        "kiv-player-take-bench",
        {"libkivmsxml.so", "libTrove2.so", "libkivFile.so", "libkivPlayList2.so", "libkivSWF.so",
         "libkivLogging.so", "libkivVJ.so", "libkivMOP.so", "libkivMOML.so", "libkivXML.so"}};
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
};

// A relay thread: NUL-ended documents read from the source connection are
// written to every reader connection.
class Relay {
  public:
    Relay() {
        m_source = listenLoopback(m_sourcePort);
        m_fan = listenLoopback(m_fanPort);
        if (m_fan >= 0)
            ::fcntl(m_fan, F_SETFL, ::fcntl(m_fan, F_GETFL) | O_NONBLOCK);
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~Relay() {
        if (m_thread.joinable()) {
            const char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
        for (int fd : {m_source, m_fan, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    int sourcePort() const { return m_sourcePort; }
    int fanPort() const { return m_fanPort; }

  private:
    static int listenLoopback(int &port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            ::close(fd);
            return -1;
        }
        port = ntohs(address.sin_port);
        return fd;
    }

    void acceptReaders(std::vector<int> &readers) {
        for (int fd; (fd = ::accept4(m_fan, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            readers.push_back(fd);
        }
    }

    void run() {
        int source = -1;
        std::vector<int> readers;
        std::string buffer;
        for (;;) {
            std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_fan, POLLIN, 0}};
            fds.push_back({source >= 0 ? source : m_source, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents)
                break;
            if (fds[1].revents)
                acceptReaders(readers);
            if (!fds[2].revents)
                continue;
            if (source < 0) {
                source = ::accept4(m_source, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            // A reader whose connect returned before the sender's is taken
            // in before the sender's first document goes out.
            acceptReaders(readers);
            char chunk[16384];
            const ssize_t n = ::recv(source, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, std::size_t(n));
            std::size_t start = 0;
            for (std::size_t nul; (nul = buffer.find('\0', start)) != std::string::npos;
                 start = nul + 1) {
                const std::string document = buffer.substr(start, nul - start + 1);
                for (int reader : readers)
                    sendAll(reader, document);
            }
            buffer.erase(0, start);
        }
        for (int fd : readers)
            ::close(fd);
        if (source >= 0)
            ::close(source);
    }

    int m_source = -1;
    int m_fan = -1;
    int m_sourcePort = 0;
    int m_fanPort = 0;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

void playerTake(benchmark::State &state) {
    Player player;
    if (player.port() == 0)
        return state.SkipWithError("the player did not start");
    std::vector<std::unique_ptr<Client>> displays;
    for (int i = 0; i < kClients; ++i) {
        displays.push_back(std::make_unique<Client>(player.port()));
        if (!displays.back()->connected() || !displays.back()->send(connection("VJIN")))
            return state.SkipWithError("a display client did not connect");
    }
    Client controller(player.port());
    if (!controller.connected() || !controller.send(connection("VJOUT")))
        return state.SkipWithError("the controller did not connect");
    // Every greeting is in before the clock starts.
    std::int64_t expected = 1;
    if (!waitDocuments(displays, controller, expected))
        return state.SkipWithError("greetings missing");

    for (auto _ : state) {
        controller.send(kTake);
        expected += std::int64_t(kDisplayDocuments.size());
        if (!waitDocuments(displays, controller, expected))
            return state.SkipWithError("a display client missed a document");
    }
    if (!nothingLost(displays, expected, kDisplayDocuments.back()))
        return state.SkipWithError("a display client got other documents than were sent");
    state.SetItemsProcessed(state.iterations());
    state.counters["documents"] = double(expected - 1) * kClients;
}

void relay(benchmark::State &state) {
    Relay relay;
    if (relay.sourcePort() == 0 || relay.fanPort() == 0)
        return state.SkipWithError("no listener");
    std::vector<std::unique_ptr<Client>> readers;
    for (int i = 0; i < kClients; ++i) {
        readers.push_back(std::make_unique<Client>(relay.fanPort()));
        if (!readers.back()->connected())
            return state.SkipWithError("a reader did not connect");
    }
    Client sender(relay.sourcePort());
    if (!sender.connected())
        return state.SkipWithError("the sender did not connect");
    // In place of the player's greeting, one document reaches every reader
    // before the clock starts.
    std::int64_t expected = 1;
    if (!sender.send("<moml/>") || !waitDocuments(readers, sender, expected))
        return state.SkipWithError("readers were not attached");

    const std::string take = framed(kDisplayDocuments);
    for (auto _ : state) {
        sendAll(sender.fd(), take);
        expected += std::int64_t(kDisplayDocuments.size());
        if (!waitDocuments(readers, sender, expected))
            return state.SkipWithError("a reader missed a document");
    }
    if (!nothingLost(readers, expected, kDisplayDocuments.back()))
        return state.SkipWithError("a reader got other documents than were sent");
    state.SetItemsProcessed(state.iterations());
    state.counters["documents"] = double(expected - 1) * kClients;
}

BENCHMARK(playerTake)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(relay)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
