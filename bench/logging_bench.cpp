// Caller-side cost of one log record through the logging agent (the worker
// runs each record on the null logger, so the server costs nothing), next to
// the floor of a bare mutex-protected append of a copy of the text.
#include "BenchSupport.h"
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

void reportPercentiles(benchmark::State &state, std::vector<std::int64_t> &nanoseconds) {
    std::sort(nanoseconds.begin(), nanoseconds.end());
    auto at = [&](double q) {
        return static_cast<double>(
            nanoseconds[static_cast<std::size_t>(q * (nanoseconds.size() - 1))]);
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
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
    std::vector<std::int64_t> nanoseconds;
    nanoseconds.reserve(Records);
    std::int64_t refused = 0;
    for (auto _ : state) {
        VARIANT_BOOL accepted = VARIANT_FALSE;
        auto start = Clock::now();
        agent->debug(text.get(), &accepted);
        auto end = Clock::now();
        nanoseconds.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        refused += accepted != VARIANT_TRUE;
    }
    agent.reset();
    state.counters["refused"] = static_cast<double>(refused);
    reportPercentiles(state, nanoseconds);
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

BENCHMARK_MAIN();
