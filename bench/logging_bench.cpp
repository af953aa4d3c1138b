// Caller-side cost of one log record through the logging agent (the worker
// runs each record on the null logger, so the server costs nothing), next to
// the floor of a bare mutex-protected append of a copy of the text. Calls
// the agent accepted and calls it refused (queue full) are reported apart.
// Warm: medians of 5 repetitions after a warm-up; the ratio compares the
// median call the agent accepted with the median bare append (p50 and p99).
#include "BenchSupport.h"
#include "RatioReporter.h"
#include "kivLogging.h"

#include "kivcom/com.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kiv::com::Bstr;

constexpr std::int64_t Records = 1'000'000;
const char16_t LogLine[] =
    u"CPlayListManager::loadBook call book=\"album/Summer Set.xml\" rows=128";

// Percentiles of one kind of call, under names starting with `prefix`; none
// when no call was of that kind.
void reportPercentiles(benchmark::State &state, std::vector<std::int64_t> &nanoseconds,
                       const std::string &prefix = "") {
    if (nanoseconds.empty())
        return;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    auto at = [&](double q) {
        return static_cast<double>(
            nanoseconds[static_cast<std::size_t>(q * (nanoseconds.size() - 1))]);
    };
    state.counters[prefix + "p50_ns"] = at(0.50);
    state.counters[prefix + "p99_ns"] = at(0.99);
}

// The agent comes from a registry of its own holding kivLogging alone: with
// no logging server registered, its worker runs every record on the null
// logger.
void BM_AgentRecord(benchmark::State &state) {
    static kiv::bench::Registry registry("kivLogging-bench", {"libkivLogging.so"});
    if (!registry.ok()) {
        state.SkipWithError("kivLogging could not be registered");
        return;
    }
    kiv::com::ComPtr<IKivLogger> agent;
    if (FAILED(kiv::com::createInstance(kivLogging::ProgIdKivLoggerAgent, &agent))) {
        state.SkipWithError("the agent could not be created");
        return;
    }
    Bstr text(LogLine);
    // A refused call (the agent's queue full) returns at once: mixed in, it
    // would make the accepted calls look cheaper than they are.
    std::vector<std::int64_t> accepted, refused;
    accepted.reserve(Records);
    for (auto _ : state) {
        VARIANT_BOOL taken = VARIANT_FALSE;
        auto start = Clock::now();
        agent->debug(text.get(), &taken);
        auto end = Clock::now();
        (taken == VARIANT_TRUE ? accepted : refused)
            .push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    agent.reset();
    state.counters["accepted"] = static_cast<double>(accepted.size());
    state.counters["refused"] = static_cast<double>(refused.size());
    reportPercentiles(state, accepted, "accepted_");
    reportPercentiles(state, refused, "refused_");
}
BENCHMARK(BM_AgentRecord)->Iterations(Records)->Unit(benchmark::kNanosecond);

void BM_MutexVectorPush(benchmark::State &state) {
    std::mutex mutex;
    std::vector<std::u16string> queue;
    std::vector<std::int64_t> nanoseconds;
    nanoseconds.reserve(Records);
    for (auto _ : state) {
        auto start = Clock::now();
        {
            std::lock_guard lock(mutex);
            queue.emplace_back(LogLine);
        }
        auto end = Clock::now();
        nanoseconds.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    benchmark::DoNotOptimize(queue.data());
    reportPercentiles(state, nanoseconds);
}
BENCHMARK(BM_MutexVectorPush)->Iterations(Records)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(argc, argv, {}, [](kiv::bench::RatioReporter &reporter) {
        for (const char *percentile : {"p50", "p99"}) {
            const auto agent = reporter.value(
                "BM_AgentRecord", (std::string("accepted_") + percentile + "_ns").c_str());
            const auto floor =
                reporter.value("BM_MutexVectorPush", (std::string(percentile) + "_ns").c_str());
            if (agent && floor && *floor > 0)
                kiv::bench::RatioReporter::print(
                    std::string("accepted agent call / bare append, ") + percentile,
                    *agent / *floor, 4);
        }
    });
}
