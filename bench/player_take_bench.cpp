// A controller's take through the running player until the last of N display
// clients holds it, against a bare relay forwarding the same bytes, both
// measured in the same run over loopback, N = 1, 10, 100, 500.
//   take/player/N - the built LumoraPlayer2, started once on ports 0 in a
//                   data folder of its own (its first run prepares it), with
//                   N VJIN clients of "_default"; a VJOUT client sends a take
//                   (a load with its frame label and a selectEffect) that
//                   turns into two display documents
//   take/relay/N  - one thread on epoll that forwards the NUL-ended bytes a
//                   sender writes to N readers, one send per reader; the
//                   sender writes the same two display documents per take
// The player is measured once its start has ended and it is idle. Each
// repetition connects its clients, runs warm-up takes it discards, then
// times every take (manual time: the send until the last reader holds both
// documents). Counters per repetition: p50 and p99 of the takes in
// microseconds, and the server's CPU per take (every thread of the player,
// the relay's one thread) in microseconds. A run where a reader got one
// document more or less than was sent, or another last one, fails.
// Goals (medians of 5 repetitions): p50 within 1.5x and p99 within 2x of the
// relay, CPU per take within 2x, and what each added client costs at 500
// clients within 1.5x of what it costs at 10.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "FanOutSupport.h"
#include "RatioReporter.h"
#include "kivtest/childprocess.h"
#include "kivtest/player.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv::bench::Readers;

constexpr int kWarmUpTakes = 30;
constexpr int kTakes = 200;
constexpr int kRepetitions = 5;
const std::vector<int> kClientCounts = {1, 10, 100, 500};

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

std::string framed(const std::vector<std::string> &documents) {
    std::string bytes;
    for (const std::string &document : documents)
        bytes += document + std::string(1, '\0');
    return bytes;
}

// The built player on ports 0: a copy of its program beside the shipped
// settings and First Run tree (whose options ask for ports 0), a data home
// and a runtime folder of its own, the modules in a registry of its own.
// One for the whole run: its first start prepares the data folder.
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
        m_port = kiv::test::playerPorts(m_process->readLine(std::chrono::seconds(120))).vj;
        if (m_port != 0)
            settle();
    }
    ~Player() {
        if (m_process)
            m_process->terminate(SIGTERM);
    }
    // The VJ port, 0 when the player did not start.
    int port() const { return m_port; }
    std::uint64_t cpuNs() const { return kiv::bench::processCpuNs(m_process->pid()); }

  private:
    // The ports open before the player's start has ended: the display's web
    // engine goes on starting in threads of its own for a while, and its
    // work would count against the first takes. Waits (at most half a
    // minute) until the player uses under 2% of a core over a fifth of a
    // second.
    void settle() const {
        constexpr auto kWindow = std::chrono::milliseconds(200);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::uint64_t before = cpuNs();
            std::this_thread::sleep_for(kWindow);
            if (cpuNs() - before < std::uint64_t(kWindow.count()) * 1000000 / 50)
                return;
        }
    }

    kiv::bench::Registry m_registry{
        "kiv-player-take-bench",
        {"libkivmsxml.so", "libTrove2.so", "libkivFile.so", "libkivPlayList2.so", "libkivSWF.so",
         "libkivLogging.so", "libkivVJ.so", "libkivMOP.so", "libkivMOML.so", "libkivXML.so"}};
    std::unique_ptr<kiv::test::ChildProcess> m_process;
    int m_port = 0;
};

Player &player() {
    static Player p;
    return p;
}

// Runs the warm-up takes, then the timed ones; `take` sends one take,
// `cpuNs` reads the server's CPU.
template <class Take, class Cpu>
void measure(benchmark::State &state, Readers &readers, std::int64_t expected, Take take,
             Cpu cpuNs) {
    const auto perTake = std::int64_t(kDisplayDocuments.size());
    for (int i = 0; i < kWarmUpTakes; ++i) {
        take();
        readers.expect(expected += perTake);
        if (!readers.wait())
            return state.SkipWithError("a reader missed a document while warming up");
    }
    std::vector<double> latencies;
    latencies.reserve(kTakes);
    const std::uint64_t cpuBefore = cpuNs();
    for (auto _ : state) {
        readers.expect(expected += perTake);
        const auto start = std::chrono::steady_clock::now();
        take();
        if (!readers.wait())
            return state.SkipWithError("a reader missed a document");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        latencies.push_back(took.count() * 1e6);
    }
    const std::uint64_t cpuAfter = cpuNs();
    if (!readers.holdExactly(expected, kDisplayDocuments.back()))
        return state.SkipWithError("a reader got other documents than were sent");
    state.counters["p50_us"] = kiv::bench::percentile(latencies, 0.5);
    state.counters["p99_us"] = kiv::bench::percentile(latencies, 0.99);
    state.counters["cpu_us"] = double(cpuAfter - cpuBefore) / 1e3 / double(latencies.size());
}

void playerTake(benchmark::State &state) {
    const int clients = int(state.range(0));
    if (player().port() == 0)
        return state.SkipWithError("the player did not start");
    Readers readers;
    for (int i = 0; i < clients; ++i) {
        const int fd = kiv::bench::connectNoDelay(player().port());
        if (!readers.add(fd) || !kiv::bench::sendDocument(fd, connection("VJIN")))
            return state.SkipWithError("a display client did not connect");
    }
    const int controller = kiv::bench::connectNoDelay(player().port());
    if (!readers.add(controller, false) ||
        !kiv::bench::sendDocument(controller, connection("VJOUT")))
        return state.SkipWithError("the controller did not connect");
    // Every greeting is in before the first take.
    readers.expect(1);
    if (!readers.wait())
        return state.SkipWithError("greetings missing");
    measure(
        state, readers, 1, [&] { kiv::bench::sendDocument(controller, kTake); },
        [] { return player().cpuNs(); });
}

void relayTake(benchmark::State &state) {
    const int clients = int(state.range(0));
    kiv::bench::Relay relay;
    if (!relay.ok())
        return state.SkipWithError("no relay");
    Readers readers;
    for (int i = 0; i < clients; ++i)
        if (!readers.add(kiv::bench::connectNoDelay(relay.fanPort())))
            return state.SkipWithError("a reader did not connect");
    const int sender = kiv::bench::connectNoDelay(relay.sourcePort());
    if (!readers.add(sender, false))
        return state.SkipWithError("the sender did not connect");
    // In place of the player's greeting, one document reaches every reader
    // before the first take.
    readers.expect(1);
    if (!kiv::bench::sendDocument(sender, "<moml/>") || !readers.wait())
        return state.SkipWithError("readers were not attached");
    const std::string take = framed(kDisplayDocuments);
    measure(
        state, readers, 1, [&] { kiv::bench::sendAll(sender, take.data(), take.size()); },
        [&] { return relay.cpuNs(); });
}

void clientCounts(benchmark::internal::Benchmark *b) {
    for (int clients : kClientCounts)
        b->Arg(clients);
    b->Iterations(kTakes)
        ->Repetitions(kRepetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(playerTake)->Name("take/player")->Apply(clientCounts);
BENCHMARK(relayTake)->Name("take/relay")->Apply(clientCounts);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::vector<std::string> labels;
    std::vector<kiv::bench::RatioReporter::Ratio> ratios;
    labels.reserve(kClientCounts.size() * 6);
    for (int clients : kClientCounts) {
        const std::string n = std::to_string(clients);
        labels.push_back("take/player/" + n);
        labels.push_back("take/relay/" + n);
        labels.push_back("take p50 player/relay at " + n);
        labels.push_back("take p99 player/relay at " + n);
        labels.push_back("take CPU per take player/relay at " + n);
        const std::string *at = &labels[labels.size() - 5];
        ratios.push_back({at[2].c_str(), at[0].c_str(), at[1].c_str(), 1.5, "p50_us"});
        ratios.push_back({at[3].c_str(), at[0].c_str(), at[1].c_str(), 2, "p99_us"});
        ratios.push_back({at[4].c_str(), at[0].c_str(), at[1].c_str(), 2, "cpu_us"});
    }
    kiv::bench::RatioReporter reporter(ratios);
    // What each client past the first adds to a take's p50, at 500 clients
    // against at 10: flat in the number of clients.
    reporter.setDerived([](kiv::bench::RatioReporter &r) {
        for (const char *side : {"player", "relay"}) {
            const std::string run = std::string("take/") + side + "/";
            const auto one = r.value(run + "1", "p50_us");
            const auto ten = r.value(run + "10", "p50_us");
            const auto many = r.value(run + "500", "p50_us");
            if (!one || !ten || !many || *ten <= *one)
                continue;
            const double atTen = (*ten - *one) / 9;
            const double atMany = (*many - *one) / 499;
            std::printf("take %s: each added client %.2f us at 10, %.2f us at 500\n", side, atTen,
                        atMany);
            if (std::string(side) == "player")
                kiv::bench::RatioReporter::print("take per added client player at 500 / at 10",
                                                 atMany / atTen, 1.5);
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
