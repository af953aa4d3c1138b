// A console reporter that prints, after the runs, how long each measured
// benchmark took over its baseline: a run's own time, or the mean (or the
// median) of its repetitions, with the goal the ratio is held to.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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
    };

    // Which aggregate of repeated runs a ratio is taken from.
    enum class Statistic { Mean, Median };

    explicit RatioReporter(std::vector<Ratio> ratios, Statistic statistic = Statistic::Mean)
        : m_ratios(std::move(ratios)),
          m_aggregate(statistic == Statistic::Median ? "median" : "mean") {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == m_aggregate)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : m_ratios) {
            const double a = timeOf(ratio.measured);
            const double b = timeOf(ratio.baseline);
            if (a > 0 && b > 0)
                std::printf("%s: %.3f (goal <= %g)\n", ratio.label, a / b, ratio.goal);
        }
    }

  private:
    // The time of a benchmark, or the sum of those named with "+" between
    // them; 0 when one of them did not run.
    double timeOf(const std::string &names) const {
        double sum = 0;
        std::size_t at = 0;
        for (;;) {
            const std::size_t plus = names.find('+', at);
            auto found = m_times.find(names.substr(at, plus - at));
            if (found == m_times.end())
                return 0;
            sum += found->second;
            if (plus == std::string::npos)
                return sum;
            at = plus + 1;
        }
    }

    std::vector<Ratio> m_ratios;
    std::string m_aggregate;
    std::map<std::string, double> m_times;
};

} // namespace kiv::bench
