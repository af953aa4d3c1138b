// The command server on loopback: documents per second through the
// connection handshake, the framing per client and the MOP parse, against
// two servers in the same process that frame at NUL and write every
// document back: one parses each document with bare libxml2 first (the
// floor: the command server's rate all at once must be at least half of
// it), the other parses nothing (for reference).
//
// Each iteration connects N clients (1, 10, 100) five at a time, each waits
// for the answer to its first document (the connection, answered with
// "<moml><resultConnection/></moml>" by the command server, echoed by the
// others), then every client sends 200 small documents and reads one answer
// per document: all at once (Batch, the way the MIDI client sends), or one
// at a time, each after the answer to the one before (RoundTrip, the way a
// controller waits for its reply). Every answer is checked against the one
// expected. Items per second are documents per second, the first documents
// included. The servers run on a thread of their own with a Qt event loop;
// the clients are plain blocking sockets polled from the benchmark thread.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include "server/VJComponent.h"
#include "server/VJComponentFactory.h"
#include "server/VJResource.h"
#include "server/VJSegment.h"
#include "server/VJServer.h"
#include "server/VJSockClient.h"

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "kivcom/com.h"

#include <libxml/parser.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDocumentsPerClient = 200;
constexpr int kConnectTogether = 5;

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

// Splits at NUL and writes every document back with its NUL; with `parse`,
// each document is first parsed with bare libxml2 (and the tree freed).
class EchoServer {
  public:
    explicit EchoServer(bool parse) {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, parse] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [socket, pending, parse] {
                    pending->append(socket->readAll());
                    qsizetype start = 0;
                    for (qsizetype nul; (nul = pending->indexOf('\0', start)) >= 0;
                         start = nul + 1) {
                        if (parse)
                            xmlFreeDoc(xmlReadMemory(
                                pending->constData() + start, int(nul - start), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
                        socket->write(pending->constData() + start, nul + 1 - start);
                    }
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

// The three servers on one thread with its own event loop.
class ServerThread {
  public:
    ServerThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_echo = std::make_unique<EchoServer>(false);
                m_parsingEcho = std::make_unique<EchoServer>(true);
                m_command = std::make_unique<CommandServer>();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_command.reset();
                m_parsingEcho.reset();
                m_echo.reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 echoPort() const { return m_echo->port(); }
    quint16 parsingEchoPort() const { return m_parsingEcho->port(); }
    quint16 commandPort() const { return m_command->port(); }

  private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<EchoServer> m_echo;
    std::unique_ptr<EchoServer> m_parsingEcho;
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

enum class Answers { Command, Echo };

// The clients of one iteration: their connections, the bytes of an answer
// not yet complete, and how many answers each has had. Every answer is
// checked against the one expected in its place.
class Clients {
  public:
    explicit Clients(Answers answers) : m_answers(answers) {}
    ~Clients() {
        for (int fd : m_fds)
            ::close(fd);
    }
    void add(int fd) {
        m_fds.push_back(fd);
        m_pending.emplace_back();
        m_answered.push_back(0);
    }
    std::size_t size() const { return m_fds.size(); }
    int fd(std::size_t i) const { return m_fds[i]; }
    int answered(std::size_t i) const { return m_answered[i]; }
    bool wrong() const { return m_wrong; }

    // Reads what client i has; false when the connection failed.
    bool read(std::size_t i) {
        char buffer[65536];
        const ssize_t n = ::recv(m_fds[i], buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        std::string &pending = m_pending[i];
        pending.append(buffer, std::size_t(n));
        std::size_t start = 0;
        for (std::size_t nul; (nul = pending.find('\0', start)) != std::string::npos;
             start = nul + 1) {
            check(std::string_view(pending).substr(start, nul - start), m_answered[i]++);
        }
        pending.erase(0, start);
        return true;
    }

  private:
    void check(std::string_view answer, int index) {
        std::string expected;
        if (m_answers == Answers::Command)
            expected = index == 0 ? "<moml><resultConnection/></moml>" : "<moml><result/></moml>";
        else
            expected = index == 0 ? firstDocument() : request(index - 1);
        if (m_answers == Answers::Echo)
            expected.pop_back(); // the NUL
        m_wrong = m_wrong || answer != expected;
    }

    Answers m_answers;
    std::vector<int> m_fds;
    std::vector<std::string> m_pending;
    std::vector<int> m_answered;
    bool m_wrong = false;
};

// Reads until clients [first, last) have `total` answers each; false on a
// failed read or a time-out.
bool awaitAnswers(Clients &clients, std::size_t first, std::size_t last, int total) {
    std::vector<pollfd> polled(last - first);
    for (;;) {
        std::size_t waiting = 0;
        for (std::size_t i = first; i < last; ++i) {
            const bool more = clients.answered(i) < total;
            polled[i - first] = {more ? clients.fd(i) : -1, POLLIN, 0};
            waiting += more;
        }
        if (waiting == 0)
            return true;
        if (::poll(polled.data(), polled.size(), 10000) <= 0)
            return false;
        for (std::size_t i = first; i < last; ++i)
            if ((polled[i - first].revents & (POLLIN | POLLHUP | POLLERR)) && !clients.read(i))
                return false;
    }
}

// Every client sends its next request when the answer to the last arrived.
bool roundTrips(Clients &clients) {
    const int total = kDocumentsPerClient + 1;
    std::vector<pollfd> polled(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i)
        sendAll(clients.fd(i), request(0));
    for (;;) {
        std::size_t waiting = 0;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const bool more = clients.answered(i) < total;
            polled[i] = {more ? clients.fd(i) : -1, POLLIN, 0};
            waiting += more;
        }
        if (waiting == 0)
            return true;
        if (::poll(polled.data(), polled.size(), 10000) <= 0)
            return false;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int before = clients.answered(i);
            if (!clients.read(i))
                return false;
            // One request is out at a time, so at most one answer came.
            if (clients.answered(i) > before && clients.answered(i) < total)
                sendAll(clients.fd(i), request(clients.answered(i) - 1));
        }
    }
}

enum class Pattern { Batch, RoundTrip };

void runClients(benchmark::State &state, quint16 port, Answers answers, Pattern pattern) {
    const auto count = std::size_t(state.range(0));
    for (auto _ : state) {
        Clients clients(answers);
        bool answered = true;
        for (std::size_t first = 0; answered && first < count; first += kConnectTogether) {
            const std::size_t last = std::min(count, first + kConnectTogether);
            for (std::size_t i = first; i < last; ++i) {
                clients.add(connectTo(port));
                sendAll(clients.fd(i), firstDocument());
            }
            answered = awaitAnswers(clients, first, last, 1);
        }
        if (answered && pattern == Pattern::Batch) {
            for (std::size_t i = 0; i < clients.size(); ++i)
                sendAll(clients.fd(i), requests());
            answered = awaitAnswers(clients, 0, clients.size(), kDocumentsPerClient + 1);
        } else if (answered) {
            answered = roundTrips(clients);
        }
        if (!answered) {
            state.SkipWithError("answers missing");
            break;
        }
        if (clients.wrong()) {
            state.SkipWithError("an answer was not the one expected");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(count) * (kDocumentsPerClient + 1));
}

void BM_CommandServerBatch(benchmark::State &state) {
    runClients(state, servers().commandPort(), Answers::Command, Pattern::Batch);
    state.SetLabel("goal: at least half of BM_ParsingEchoServerBatch");
}
void BM_ParsingEchoServerBatch(benchmark::State &state) {
    runClients(state, servers().parsingEchoPort(), Answers::Echo, Pattern::Batch);
    state.SetLabel("floor: frames, parses with libxml2, echoes");
}
void BM_EchoServerBatch(benchmark::State &state) {
    runClients(state, servers().echoPort(), Answers::Echo, Pattern::Batch);
    state.SetLabel("reference: frames and echoes, parses nothing");
}
void BM_CommandServerRoundTrip(benchmark::State &state) {
    runClients(state, servers().commandPort(), Answers::Command, Pattern::RoundTrip);
}
void BM_ParsingEchoServerRoundTrip(benchmark::State &state) {
    runClients(state, servers().parsingEchoPort(), Answers::Echo, Pattern::RoundTrip);
}
void BM_EchoServerRoundTrip(benchmark::State &state) {
    runClients(state, servers().echoPort(), Answers::Echo, Pattern::RoundTrip);
}
BENCHMARK(BM_CommandServerBatch)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsingEchoServerBatch)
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
BENCHMARK(BM_ParsingEchoServerRoundTrip)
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

// Prints, per client count, the command server's rate all at once as a
// share of its floor's.
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!kiv::bench::initializeWarm(argc, argv))
        return 1;
    kiv::bench::Registry registry("kiv-server-bench", {"libkivmsxml.so", "libkivMOP.so"});
    ServerThread serverThread;
    g_servers = &serverThread;
    // At least half the floor's rate: at most twice its time.
    kiv::bench::RatioReporter reporter(
        {{"command server / parsing echo server, 1 client all at once", "BM_CommandServerBatch/1",
          "BM_ParsingEchoServerBatch/1", 2},
         {"command server / parsing echo server, 10 clients all at once",
          "BM_CommandServerBatch/10", "BM_ParsingEchoServerBatch/10", 2},
         {"command server / parsing echo server, 100 clients all at once",
          "BM_CommandServerBatch/100", "BM_ParsingEchoServerBatch/100", 2}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
