// A console reporter that prints, after the runs, how long each measured
// benchmark took over its baseline: a run's own time, or the mean of its
// repetitions, with the goal the ratio is held to.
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

    explicit RatioReporter(std::vector<Ratio> ratios) : m_ratios(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : m_ratios) {
            auto a = m_times.find(ratio.measured);
            auto b = m_times.find(ratio.baseline);
            if (a != m_times.end() && b != m_times.end() && b->second > 0)
                std::printf("%s: %.3f (goal <= %g)\n", ratio.label, a->second / b->second,
                            ratio.goal);
        }
    }

  private:
    std::vector<Ratio> m_ratios;
    std::map<std::string, double> m_times;
};

} // namespace kiv::bench
