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
#include "kivtest/childprocess.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kClients = 10;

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

int connectTo(int port) {
    const int fd = kiv::test::connectLoopback(port);
    const int on = 1;
    if (fd >= 0)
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
    const auto deadline = std::chrono::steady_clock::now() + kiv::test::kChildTimeout;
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
        if (::poll(fds.data(), fds.size(), kiv::test::msUntil(deadline)) <= 0)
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
        const fs::path program = kiv::test::copyPlayerApp(
            fs::path(KIV_BENCH_MODULE_DIR).parent_path(), m_registry.dir() / "app");
        if (!m_registry.ok())
            return;
        m_process = std::make_unique<kiv::test::ChildProcess>(
            program, std::vector<std::string>{},
            kiv::test::playerEnvironment(m_registry.dir() / "data", m_registry.dir() / "run"));
        // The first run prepares the data folder before the player listens.
        m_port = kiv::test::playerPorts(m_process->readLine(std::chrono::seconds(120))).vj;
    }
    ~Player() {
        if (m_process)
            m_process->terminate(SIGTERM);
    }
    // The VJ port, 0 when the player did not start.
    int port() const { return m_port; }

  private:
    kiv::bench::Registry m_registry{
        "kiv-player-take-bench",
        {"libkivmsxml.so", "libTrove2.so", "libkivFile.so", "libkivPlayList2.so", "libkivSWF.so",
         "libkivLogging.so", "libkivVJ.so", "libkivMOP.so", "libkivMOML.so", "libkivXML.so"}};
    std::unique_ptr<kiv::test::ChildProcess> m_process;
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
