// Display MOML fanned out to the display clients of an entry, against a bare
// relay writing the same bytes, measured in the same run over loopback.
//   fanOut/N - one VJOUT selectEffect run by the entry's MOP engine: the
//              select-effect translator's MOML goes through the standard
//              sender to sendToOnAir, which sends it to the N VJIN clients of
//              "_default" and merges it into the entry's state; an iteration
//              ends when every client has read the document
//   relay/N  - the same bytes written with one plain send per reader to N
//              accepted loopback connections, read by as many clients
// Each repetition runs warm-up rounds it discards first; medians of 5.
// Goal: fanOut within 2x of relay at every N (the engine's own work, the
// same at every N, weighs most at 1 client).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "VJLibrarySetUp.h"
#include "server/MOP.h"
#include "server/PlayerContextInterface.h"
#include "server/PlayerDocumentInterface.h"
#include "server/ServiceComponentFactories.h"
#include "server/ServiceComponents.h"
#include "server/StandardSender.h"
#include "server/VJResource.h"
#include "server/VJSegment.h"
#include "server/VJServer.h"

#include "kivshell/path.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUpRounds = 20;
// Both the registered benchmarks and the labels built in main come from this list, so a count
// added here is measured and compared without further edits.
const std::vector<int> kClientCounts = {1, 10, 100, 500};

using kiv::com::Bstr;
using kiv::com::ComPtr;

// The two parameters become two targets: effect number 3 for targets 0 and 12 should come out as
// the two elements of kSelectEffectMOML.
const std::string kSelectEffect = R"(<mop><selectEffect effectNumber="3"><parameters>)"
                                  "<parameter>0</parameter><parameter>12</parameter>"
                                  "</parameters></selectEffect></mop>";
// This has to match the translator's output byte for byte, the space before each closing bracket
// included, because its length decides when a round is over. It is 98 bytes, 99 with the
// terminating NUL, so a round to 10 clients waits for 990 bytes. Longer output from the engine
// would end rounds early, and shorter output would make them time out.
const std::string kSelectEffectMOML = R"(<moml><selectEffect target="0" >3</selectEffect>)"
                                      R"(<selectEffect target="12" >3</selectEffect></moml>)";

// Holds what the process needs once: the module registry, COM and the Qt application. The registry
// is the first member, so it is set up before CoInitialize runs and taken down after
// CoUninitialize.
class Workspace {
    kiv::bench::Registry m_registry{"kiv-fanout-bench",
                                    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so",
                                     "libkivSWF.so", "libkivLogging.so", "libkivMOP.so",
                                     "libkivMOML.so", "libkivVJ.so"}};

  public:
    Workspace() {
        CoInitialize(nullptr);
        // QCoreApplication keeps references to argc and argv, so they are static and outlive the
        // constructor.
        static int argc = 1;
        static char name[] = "fanout_bench";
        static char *argv[] = {name, nullptr};
        m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ~Workspace() {
        // Reset by hand because members are destroyed after the destructor's body, which would
        // leave the application alive past CoUninitialize.
        m_app.reset();
        CoUninitialize();
    }
    bool ok() const { return m_registry.ok(); }

  private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Built on first use and shared by all runs, since a process can have just one QCoreApplication.
Workspace &workspace() {
    static Workspace w;
    return w;
}

// Pumps the event loop until `done`; false after ten seconds.
template <class Done> bool pumpUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events, and one met during the last pass still counts as success.
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

// The player around the engine: the sample data's library, an empty profile.
class BenchContext : public CPlayerContextInterface {
  public:
    BenchContext()
        : m_data((std::filesystem::path(KIV_SOURCE_DIR) / "app" / "SampleData").string()),
          m_library(
              m_data,
              (std::filesystem::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList").string(),
              [](std::string_view) { return std::string(); }) {}

    std::string getProfileString(std::string_view) const override { return {}; }
    std::string resolvePath(std::string_view path, int) const override {
        return kiv::shell::combine(m_data, path);
    }
    ComPtr<IPlayListLibrary> getLibrary() const override { return m_library.library; }
    ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        return m_library.namedParameterMaps;
    }
    ComPtr<_VJPLCreationParameter> getCreationParameter(std::string_view type) const override {
        return m_library.creationParameter(type);
    }
    std::string getDefaultContentsPath() const override { return {}; }
    std::string getPagesFolder() const override { return {}; }
    ComPtr<IUnknown> getSessionSlot(int) const override { return nullptr; }
    bool writeLog(int, std::string_view) override { return true; }
    void setContentsPath(std::string_view) override {}
    int getDisplayMode() const override { return 0; }
    std::string buildViewModeMOML() const override { return {}; }
    void reloadDisplayWindow() override {}
    void postCommand(std::string_view) override {}
    bool getCommandState(std::string_view, std::string &, bool &, bool &) override { return false; }

  private:
    // Must stay declared before m_library, whose constructor reads it.
    std::string m_data;
    kiv::server::VJLibrarySetUp m_library;
};

// The document as far as the fan-out goes: engines by entry and display
// MOML to the entry's on-air component, as the player's document does it.
class BenchDocument : public CPlayerDocumentInterface {
  public:
    BenchDocument(CPlayerContextInterface &context, CVJServer &server)
        : m_context(context), m_server(server) {}
    // With create false this is a plain lookup that gives null for an entry without an engine.
    // With create true a missing engine is built around this document and its context, and is kept
    // until the document is destroyed.
    CMOP *getMOP(const std::string &entry, bool create) override {
        auto it = m_engines.find(entry);
        if (it != m_engines.end())
            return it->second.get();
        if (!create)
            return nullptr;
        return m_engines.emplace(entry, std::make_unique<CMOP>(m_context, *this))
            .first->second.get();
    }
    // View messages are dropped but reported as sent.
    int sendToViewIn(std::string, std::string) override { return 1; }
    int sendToOnAir(std::string text, std::string entry) override {
        // The cast gives null when the entry has no VJIN component yet or one of another type; the
        // text is then dropped and the result is still 1.
        if (auto *onAir = dynamic_cast<COnAirComponent *>(
                m_server.getResource()->find(CVJResource::KindVJIN, entry)))
            onAir->send(text, true);
        return 1;
    }
    ComPtr<IPlayListLibrary> getLibrary() const override { return m_context.getLibrary(); }

  private:
    CPlayerContextInterface &m_context;
    CVJServer &m_server;
    std::map<std::string, std::unique_ptr<CMOP>> m_engines;
};

// Loopback readers counting the bytes they got.
class Readers {
  public:
    void add(quint16 port) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        // The lambda adds to one total shared by all the sockets and captures this, so a Readers
        // object must stay where it was built while its sockets live.
        QObject::connect(raw, &QIODevice::readyRead,
                         [this, raw] { m_received += raw->readAll().size(); });
        // Connecting is asynchronous: the attempts of all readers are under way together and
        // complete while waitConnected pumps events.
        raw->connectToHost(QHostAddress::LocalHost, port);
        m_sockets.push_back(std::move(socket));
    }
    bool waitConnected() {
        return pumpUntil([this] {
            for (auto &socket : m_sockets)
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return false;
            return true;
        });
    }
    void sendAll(const std::string &text) {
        for (auto &socket : m_sockets)
            socket->write(text.data(), qint64(text.size() + 1));
    }
    // The count runs from the first byte ever received, not from the last call, so callers pass a
    // growing target.
    bool waitReceived(std::int64_t bytes) {
        return pumpUntil([this, bytes] { return m_received >= bytes; });
    }
    std::int64_t received() const { return m_received; }
    QTcpSocket &first() { return *m_sockets.front(); }
    std::size_t size() const { return m_sockets.size(); }

  private:
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    std::int64_t m_received = 0;
};

// First called after workspace() in fanOut, so at exit this object, with the COM pointers it
// holds, is destroyed before COM is shut down.
BenchContext &context() {
    static BenchContext c;
    return c;
}

void fanOut(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    const int clients = int(state.range(0));
    CVJResource resource;
    auto server = std::make_unique<CVJServer>(&resource);
    BenchDocument document(context(), *server);
    server->addSegment(std::make_unique<CVJSegment>(
        server.get(), std::make_unique<CPlayerComponentFactory>(0, server.get(), document),
        "VJIN"));
    // Port 0 lets the system pick a free port, which the readers then take from serverPort().
    if (!server->listen(0, QHostAddress::LocalHost))
        return state.SkipWithError("no listener");

    Readers readers;
    for (int i = 0; i < clients; ++i)
        readers.add(server->serverPort());
    if (!readers.waitConnected())
        return state.SkipWithError("readers did not connect");
    const std::string handshake = "<mop><connection><name>VJIN</name><entry>_default</entry>"
                                  "<encoding>ShiftJIS</encoding></connection></mop>";
    readers.sendAll(handshake);
    // A connected socket does not mean that the server has read its handshake, so this waits until
    // the component exists and lists all the clients. A reader attached later would miss the first
    // documents.
    if (!pumpUntil([&] {
            CVJComponent *component = resource.find(CVJResource::KindVJIN, "_default");
            return component && component->getClients().size() == std::size_t(clients);
        }))
        return state.SkipWithError("readers were not attached");

    // Looked up without creating: the entry's engine must exist by the time the readers are
    // attached.
    CMOP *engine = document.getMOP("_default", false);
    auto *onAir = dynamic_cast<COnAirComponent *>(resource.find(CVJResource::KindVJIN, "_default"));
    CVJComponentConnection connection(&resource, "_default");
    // The command is loaded once and reused by all rounds, which keeps this step out of the
    // timing.
    ComPtr<_MOPParser> parsed = kiv::bench::create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    parsed->loadXML(Bstr::fromUtf8(kSelectEffect), &loaded);
    // Every greeting is in before the clock starts.
    const std::int64_t greetings =
        std::int64_t(clients) * std::int64_t(onAir->getMOML().size() + 14);
    // Greeting bytes that came in later would count towards a round's target and end it before its
    // documents had arrived.
    if (!readers.waitReceived(greetings))
        return state.SkipWithError("greetings missing");

    const std::int64_t perRound =
        std::int64_t(clients) * std::int64_t(kSelectEffectMOML.size() + 1);
    std::int64_t target = readers.received();
    // One round runs the command, raises the target by one document per client and waits for the
    // total to reach it. No round starts before the last one is fully read. With 10 clients the 20
    // warm-up rounds move the target by 19,800 bytes.
    auto round = [&] {
        CStandardSender sender(&document, nullptr);
        engine->analyzeMOP(&connection, parsed.get(), &sender);
        target += perRound;
        return readers.waitReceived(target);
    };
    for (int i = 0; i < kWarmUpRounds; ++i)
        if (!round())
            return state.SkipWithError("a client missed the document while warming up");
    for (auto _ : state)
        if (!round())
            return state.SkipWithError("a client missed the document");
    // An item is one document fanned out, not one delivery, while the bytes cover all clients: at
    // 500 clients one item stands for 49,500 bytes.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * perRound);
    // The rounds check byte counts alone; this confirms that the engine's output was also merged
    // into the entry's state.
    if (onAir->getMOML().find(R"(<selectEffect target="12" >3</selectEffect>)") ==
        std::string::npos)
        state.SkipWithError("the state did not take the document");
}

// Uses the same Readers and event pump as fanOut, so the reading side costs alike and the ratio
// reflects the sending side. It needs the workspace for the Qt application.
void relay(benchmark::State &state) {
    if (!workspace().ok())
        return state.SkipWithError("modules not registered");
    const int clients = int(state.range(0));
    QTcpServer server;
    // The server owns these sockets and deletes them with itself.
    std::vector<QTcpSocket *> accepted;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            accepted.push_back(socket);
    });
    // Up to 500 connections arrive before the event loop accepts the first, so both limits are
    // raised well above that. The backlog takes effect only if set before listen().
    server.setListenBacklogSize(4096);
    server.setMaxPendingConnections(4096);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return state.SkipWithError("no listener");
    Readers readers;
    for (int i = 0; i < clients; ++i)
        readers.add(server.serverPort());
    if (!readers.waitConnected() ||
        !pumpUntil([&] { return accepted.size() == std::size_t(clients); }))
        return state.SkipWithError("readers did not connect");

    std::string message = kSelectEffectMOML;
    // The NUL brings the message to the same 99 bytes that fanOut delivers to a client.
    message.push_back('\0');
    const std::int64_t perRound = std::int64_t(clients) * std::int64_t(message.size());
    // Writing to the descriptors directly bypasses Qt's write buffers.
    std::vector<int> fds;
    for (QTcpSocket *socket : accepted)
        fds.push_back(int(socket->socketDescriptor()));
    // Starts at zero because nothing is sent to these readers before the first round.
    std::int64_t target = 0;
    auto round = [&] {
        for (int fd : fds)
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        target += perRound;
        return readers.waitReceived(target);
    };
    for (int i = 0; i < kWarmUpRounds; ++i)
        if (!round())
            return state.SkipWithError("a client missed the document while warming up");
    for (auto _ : state)
        if (!round())
            return state.SkipWithError("a client missed the document");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * perRound);
}

void clientCounts(benchmark::internal::Benchmark *b) {
    for (int clients : kClientCounts)
        b->Arg(clients);
    b->Repetitions(5)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(fanOut)->Apply(clientCounts);
BENCHMARK(relay)->Apply(clientCounts);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::vector<std::string> labels;
    // Required, not a mere saving: the ratios keep c_str() pointers into these strings, and a
    // reallocation would leave them dangling. Three labels for each of four counts make 12, so a
    // further label per count needs a larger factor.
    labels.reserve(kClientCounts.size() * 3);
    std::vector<kiv::bench::RatioReporter::Ratio> ratios;
    for (int clients : kClientCounts) {
        const std::string n = std::to_string(clients);
        labels.push_back("fanOut/" + n);
        labels.push_back("relay/" + n);
        labels.push_back("fan-out / relay at " + n);
        // Points at the first of the three labels just added. For 10 clients the size is 6, so
        // at[0] is "fanOut/10", at[1] "relay/10" and at[2] the title. The first two must equal the
        // names the library gives the benchmarks, function name and argument.
        const std::string *at = &labels[labels.size() - 3];
        ratios.push_back({at[2].c_str(), at[0].c_str(), at[1].c_str(), 2});
    }
    kiv::bench::RatioReporter reporter(ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
