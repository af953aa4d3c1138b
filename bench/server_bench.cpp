// The command server on loopback: documents per second through the
// connection handshake, the framing per client and the MOP parse, against a
// bare NUL-framed echo server in the same process.
//
// Each iteration connects N clients (1, 10, 100) five at a time (the listen
// backlog of both servers), each waits for the answer to its first document
// (the connection, answered with "<resultConnection/>" by the command
// server, echoed by the echo server), then every client sends 200 small
// documents and reads one answer per document: all at once (Batch, the way
// the MIDI client sends), or one at a time, each after the answer to the
// one before (RoundTrip, the way a controller waits for its reply). Items
// per second are documents per second, the first documents included. The
// servers run on a thread of their own with a Qt event loop; the clients
// are plain blocking sockets polled from the benchmark thread.
#include <benchmark/benchmark.h>

#include "server/VJComponent.h"
#include "server/VJComponentFactory.h"
#include "server/VJResource.h"
#include "server/VJSegment.h"
#include "server/VJServer.h"
#include "server/VJSockClient.h"

#include "BenchSupport.h"
#include "kivcom/com.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDocumentsPerClient = 200;
constexpr int kBacklog = 5;

// Answers the connection as a client that asked for the result, and every
// request with a short MOML text.
class AnswerComponent : public CVJComponent {
  public:
    using CVJComponent::CVJComponent;
    int onConnect(CMOPSockClient *client) override {
        CVJComponent::onConnect(client);
        if (auto *vj = dynamic_cast<CVJSockClient *>(client); vj && vj->getNotifyResult())
            client->sendText("<moml><resultConnection/></moml>");
        return 0;
    }
    int onRequest(CMOPSockClient *client, CMOPParser *) override {
        client->sendText("<moml><result/></moml>");
        return 0;
    }
};

class AnswerFactory : public CVJComponentFactory {
  public:
    explicit AnswerFactory(CVJServer *server)
        : CVJComponentFactory(CVJResource::KindVJOUT, server) {}
    std::unique_ptr<CVJComponent> create(const std::string &, CVJServer *server,
                                         std::unique_ptr<CVJComponentConnection> c) override {
        return std::make_unique<AnswerComponent>(server, std::move(c));
    }
};

// Splits at NUL and writes every document back with its NUL.
class EchoServer {
  public:
    EchoServer() {
        m_server.setListenBacklogSize(kBacklog);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [socket, pending] {
                    pending->append(socket->readAll());
                    qsizetype start = 0;
                    for (qsizetype nul; (nul = pending->indexOf('\0', start)) >= 0; start = nul + 1)
                        socket->write(pending->constData() + start, nul + 1 - start);
                    pending->remove(0, start);
                });
                QObject::connect(socket, &QAbstractSocket::disconnected, socket,
                                 &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

  private:
    QTcpServer m_server;
};

class CommandServer {
  public:
    CommandServer() {
        m_server.addSegment(std::make_unique<CVJSegment>(
            &m_server, std::make_unique<AnswerFactory>(&m_server), "VJOUT"));
        m_server.listen(0, QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

  private:
    CVJResource m_resource;
    CVJServer m_server{&m_resource};
};

// Both servers on one thread with its own event loop.
class ServerThread {
  public:
    ServerThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_echo = std::make_unique<EchoServer>();
                m_command = std::make_unique<CommandServer>();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_command.reset();
                m_echo.reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 echoPort() const { return m_echo->port(); }
    quint16 commandPort() const { return m_command->port(); }

  private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<EchoServer> m_echo;
    std::unique_ptr<CommandServer> m_command;
};

ServerThread *g_servers = nullptr;

ServerThread &servers() {
    return *g_servers;
}

int connectTo(quint16 port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string &bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

// Reads until every client has `expected` more NULs; false on a failed read.
bool awaitAnswers(const std::vector<int> &fds, std::size_t first, std::size_t last, int expected) {
    std::vector<int> missing(last - first, expected);
    std::size_t open = last - first;
    std::vector<pollfd> polled(last - first);
    char buffer[65536];
    while (open > 0) {
        for (std::size_t i = first; i < last; ++i)
            polled[i - first] = {missing[i - first] > 0 ? fds[i] : -1, POLLIN, 0};
        if (::poll(polled.data(), polled.size(), 10000) <= 0)
            return false;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::recv(polled[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            for (ssize_t b = 0; b < n; ++b)
                missing[i] -= buffer[b] == '\0';
            if (missing[i] <= 0)
                --open;
        }
    }
    return true;
}

const std::string &firstDocument() {
    static const std::string document =
        "<mop><connection><name>VJOUT</name><entry>_default</entry><encoding>ShiftJIS</encoding>"
        "<notify><state>false</state><result>true</result></notify></connection></mop>" +
        std::string(1, '\0');
    return document;
}

std::string request(int n) {
    return "<mop><send>cue " + std::to_string(n) + "</send></mop>" + std::string(1, '\0');
}

const std::string &requests() {
    static const std::string stream = [] {
        std::string s;
        for (int n = 0; n < kDocumentsPerClient; ++n)
            s += request(n);
        return s;
    }();
    return stream;
}

// Every client sends its next request when the answer to the last arrived.
bool roundTrips(const std::vector<int> &fds) {
    static const std::string one = request(0);
    std::vector<int> left(fds.size(), kDocumentsPerClient);
    std::vector<pollfd> polled(fds.size());
    for (int fd : fds)
        sendAll(fd, one);
    std::size_t open = fds.size();
    char buffer[4096];
    while (open > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i)
            polled[i] = {left[i] > 0 ? fds[i] : -1, POLLIN, 0};
        if (::poll(polled.data(), polled.size(), 10000) <= 0)
            return false;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::recv(polled[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            for (ssize_t b = 0; b < n; ++b) {
                if (buffer[b] != '\0')
                    continue;
                if (--left[i] > 0)
                    sendAll(fds[i], one);
                else
                    --open;
            }
        }
    }
    return true;
}

enum class Pattern { Batch, RoundTrip };

void runClients(benchmark::State &state, quint16 port, Pattern pattern) {
    const auto clients = std::size_t(state.range(0));
    for (auto _ : state) {
        std::vector<int> fds;
        for (std::size_t first = 0; first < clients; first += kBacklog) {
            const std::size_t last = std::min(clients, first + kBacklog);
            for (std::size_t i = first; i < last; ++i) {
                fds.push_back(connectTo(port));
                sendAll(fds.back(), firstDocument());
            }
            if (!awaitAnswers(fds, first, last, 1)) {
                state.SkipWithError("no answer to the first document");
                break;
            }
        }
        bool answered;
        if (pattern == Pattern::Batch) {
            for (int fd : fds)
                sendAll(fd, requests());
            answered = awaitAnswers(fds, 0, fds.size(), kDocumentsPerClient);
        } else {
            answered = roundTrips(fds);
        }
        if (!answered)
            state.SkipWithError("answers missing");
        for (int fd : fds)
            ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(clients) * (kDocumentsPerClient + 1));
}

void BM_CommandServerBatch(benchmark::State &state) {
    runClients(state, servers().commandPort(), Pattern::Batch);
}
void BM_EchoServerBatch(benchmark::State &state) {
    runClients(state, servers().echoPort(), Pattern::Batch);
}
void BM_CommandServerRoundTrip(benchmark::State &state) {
    runClients(state, servers().commandPort(), Pattern::RoundTrip);
}
void BM_EchoServerRoundTrip(benchmark::State &state) {
    runClients(state, servers().echoPort(), Pattern::RoundTrip);
}
BENCHMARK(BM_CommandServerBatch)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoServerBatch)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandServerRoundTrip)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoServerRoundTrip)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- what one document may cost -------------------------------------------

// Documents near the receive cap built to be slow to read, each as the
// server takes it: framed, then parsed into a MOP parser, or refused before
// the parse when past the cost limits (kind 0, one element with 90,000
// attributes, took 18 s before there were limits; kinds 2 and 4 hold
// hundreds of thousands of elements). Every one must cost at most a few
// tens of milliseconds, since the server reads all its clients on one
// thread; kinds 1 and 3 are the worst the limits let through.
enum class Costly {
    AttributesOfOneElement,
    AttributesAtTheBounds,
    ManyElements,
    ElementsAtTheBound,
    ManyMethods,
    DeepNesting,
    NamespaceDeclarations,
    CharacterReferences,
    LongText
};

std::string costlyDocument(Costly kind) {
    const std::size_t size = CMOPSockClient::kReceiveLimit - 4096;
    std::string d = "<mop><send>";
    switch (kind) {
    case Costly::AttributesOfOneElement:
        d = "<mop a0=\"\"";
        for (int i = 1; d.size() < size; ++i)
            d += " a" + std::to_string(i) + "=\"\"";
        return d + "/>";
    case Costly::AttributesAtTheBounds:
        // Elements of as many attributes as one may carry, as many as the
        // document may hold.
        for (std::size_t markup = 2 + CMOPSockClient::kAttributeLimit + 1;
             markup <= CMOPSockClient::kMarkupLimit;
             markup += CMOPSockClient::kAttributeLimit + 1) {
            d += "<e";
            for (std::size_t i = 0; i < CMOPSockClient::kAttributeLimit; ++i)
                d += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
            d += "/>";
        }
        return d + "</send></mop>";
    case Costly::ManyElements:
        while (d.size() < size)
            d += "<a/>";
        return d + "</send></mop>";
    case Costly::ElementsAtTheBound:
        for (std::size_t markup = 2; markup < CMOPSockClient::kMarkupLimit; ++markup)
            d += "<a/>";
        return d + "</send></mop>";
    case Costly::ManyMethods:
        d = "<mop>";
        while (d.size() < size)
            d += "<send/>";
        return d + "</mop>";
    case Costly::DeepNesting: {
        std::string close;
        while (d.size() < size / 2) {
            d += "<a>";
            close += "</a>";
        }
        return d + close + "</send></mop>";
    }
    case Costly::NamespaceDeclarations:
        d = "<mop";
        for (int i = 0; d.size() < size; ++i)
            d += " xmlns:n" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
        return d + "/>";
    case Costly::CharacterReferences:
        while (d.size() < size)
            d += "&#x65E5;";
        return d + "</send></mop>";
    case Costly::LongText:
        d += std::string(size, 'x');
        return d + "</send></mop>";
    }
    return d;
}

void BM_CostlyDocument(benchmark::State &state) {
    const std::string document = costlyDocument(Costly(state.range(0)));
    CVJResource resource;
    CVJServer server(&resource);
    CVJSockClient client(server.getAssignComponent());
    for (auto _ : state) {
        kiv::server::DocumentFramer framer;
        framer.append(document);
        const auto framed = framer.next();
        // The server's own test before it parses.
        if (framed && framer.mostAttributes() <= CMOPSockClient::kAttributeLimit &&
            framer.markupCount() <= CMOPSockClient::kMarkupLimit)
            benchmark::DoNotOptimize(client.createDocument(*framed));
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(document.size()));
}
BENCHMARK(BM_CostlyDocument)
    ->ArgName("kind")
    ->DenseRange(0, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kiv::bench::Registry registry("kiv-server-bench", {"libkivmsxml.so", "libkivMOP.so"});
    ServerThread serverThread;
    g_servers = &serverThread;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
