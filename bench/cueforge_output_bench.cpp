// The editor's log: 100,000 outputString calls against 10,000 in the same
// run, each run on a new log holding the lines a busy take session writes.
// The log is cut at 16384 characters, so every line costs the same however
// many came before it; the ratio is printed at the end (goal: at most 12,
// that is linear in the number of lines).
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "OutputLog.h"
#include "OutputText.h"
#include "RatioReporter.h"

namespace {

using cueforge::OutputText;

// The log as the output window keeps it, without the window.
class TextLog : public cueforge::IOutputLog {
  public:
    void outputString(const std::string &text) override { m_text.outputString(text); }
    void clearOutput() override { m_text.clear(); }
    qsizetype size() const { return m_text.text().size(); }

  private:
    OutputText m_text;
};

// A take's lines: short state lines, the texts sent and a reply.
const std::array<std::string, 5> kLines = {
    "サーバへの接続開始 ホスト:localhost ポート:2000",
    "送信データ:<mop><connection><name>VJOUT</name><entry>_default</entry><encoding>ShiftJIS"
    "</encoding></connection></mop>",
    "受信データ:<mop><result>OK</result></mop>",
    "送信データ:<mop><send><load>clips/night/a.swf</load><gotoAndPlay>start</gotoAndPlay></send>"
    "<load><targets><t>1</t></targets><parameters><parameter>0</parameter></parameters></load>"
    "<setEffect><targets><t>1</t></targets><parameters><parameter>0</parameter></parameters>"
    "</setEffect></mop>",
    "MOMLの送信を完了しました。"};

void writeLines(benchmark::State &state, int lines) {
    for (auto _ : state) {
        TextLog log;
        cueforge::Output::setLog(&log);
        for (int i = 0; i < lines; ++i)
            cueforge::Output::outputString(kLines[std::size_t(i) % kLines.size()]);
        cueforge::Output::setLog(nullptr);
        if (log.size() > 2 * OutputText::Limit)
            state.SkipWithError("the log grew past its bound");
        benchmark::DoNotOptimize(log.size());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * lines);
}

void BM_OutputString10k(benchmark::State &state) {
    writeLines(state, 10'000);
}
BENCHMARK(BM_OutputString10k)->Unit(benchmark::kMillisecond);

void BM_OutputString100k(benchmark::State &state) {
    writeLines(state, 100'000);
}
BENCHMARK(BM_OutputString100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (!kiv::bench::initializeWarm(argc, argv))
        return 1;
    kiv::bench::RatioReporter reporter(
        {{"100,000 outputString / 10,000", "BM_OutputString100k", "BM_OutputString10k", 12}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
