// A console reporter that prints, after the runs, how a measured benchmark
// compares with its baseline, one line each, with the goal the ratio is held
// to:
//   ratio <label>: <measured / baseline> (goal <= <goal>)
// scripts/bench counts these lines. A run's value is the median of its
// repetitions when it has them (else their mean, else the run's own time);
// a ratio may compare a counter of the two runs instead of their times, and
// either side may be a sum of runs named with "+" between them.
// Runs are named by their function name, followed by "/<args>" when they
// take arguments. runWarm (below) runs a program's cases warm with it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Ratio {
        const char *label;
        const char *measured;
        const char *baseline;
        double goal;
        // A counter of both runs to compare; none compares their times.
        const char *counter = nullptr;
    };

    explicit RatioReporter(std::vector<Ratio> ratios) : m_ratios(std::move(ratios)) {}

    // Ratios worked out from several runs after them all (e.g. how a cost
    // grows with the number of clients); called from Finalize.
    void setDerived(std::function<void(RatioReporter &)> derived) {
        m_derived = std::move(derived);
    }

    // A run's time (no counter) or counter, from its best-ranked result.
    std::optional<double> value(const std::string &run, const char *counter = nullptr) const {
        auto it = m_values.find(run);
        if (it == m_values.end())
            return std::nullopt;
        auto found = it->second.values.find(counter ? counter : "");
        if (found == it->second.values.end())
            return std::nullopt;
        return found->second;
    }

    static void print(const std::string &label, double ratio, double goal) {
        std::printf("ratio %s: %.3f (goal <= %g)\n", label.c_str(), ratio, goal);
    }

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            int rank = 0;
            if (run.run_type == Run::RT_Iteration)
                rank = 1;
            else if (run.aggregate_name == "mean")
                rank = 2;
            else if (run.aggregate_name == "median")
                rank = 3;
            if (rank == 0)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            Values &values = m_values[name];
            if (rank < values.rank)
                continue;
            values.rank = rank;
            values.values[""] = run.GetAdjustedRealTime();
            for (const auto &[counter, measured] : run.counters)
                values.values[counter] = measured.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : m_ratios) {
            const std::optional<double> a = sumOf(ratio.measured, ratio.counter);
            const std::optional<double> b = sumOf(ratio.baseline, ratio.counter);
            if (a && b && *b > 0)
                print(ratio.label, *a / *b, ratio.goal);
        }
        if (m_derived)
            m_derived(*this);
        std::fflush(stdout);
    }

  private:
    // The value of a run, or the sum of those named with "+" between them;
    // none when one of them did not run.
    std::optional<double> sumOf(const std::string &runs, const char *counter) const {
        double sum = 0;
        std::size_t at = 0;
        for (;;) {
            const std::size_t plus = runs.find('+', at);
            const std::optional<double> one = value(runs.substr(at, plus - at), counter);
            if (!one)
                return std::nullopt;
            sum += *one;
            if (plus == std::string::npos)
                return sum;
            at = plus + 1;
        }
    }

    struct Values {
        int rank = 0;
        std::map<std::string, double> values;
    };

    std::vector<Ratio> m_ratios;
    std::map<std::string, Values> m_values;
    std::function<void(RatioReporter &)> m_derived;
};

// Initialises Google Benchmark for warm runs: unless a case or the command
// line says otherwise, each case first runs a warm-up that is not reported
// (at least one iteration), then 5 repetitions, of which the aggregates are
// reported (RatioReporter takes their medians). False, after saying so, on
// an argument the library does not know.
inline bool initializeWarm(int argc, char **argv) {
    static std::string defaults[] = {"--benchmark_min_warmup_time=0.1", "--benchmark_repetitions=5",
                                     "--benchmark_report_aggregates_only=true"};
    static std::vector<char *> args;
    args.assign({argv[0]});
    for (std::string &flag : defaults)
        args.push_back(flag.data());
    // What the command line says comes after the defaults and wins.
    args.insert(args.end(), argv + 1, argv + argc);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// A whole benchmark program's main: the cases run warm (initializeWarm) and
// the ratios are printed from their medians.
inline int runWarm(int argc, char **argv, std::vector<RatioReporter::Ratio> ratios,
                   std::function<void(RatioReporter &)> derived = {}) {
    if (!initializeWarm(argc, argv))
        return 1;
    RatioReporter reporter(std::move(ratios));
    if (derived)
        reporter.setDerived(std::move(derived));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace kiv::bench
