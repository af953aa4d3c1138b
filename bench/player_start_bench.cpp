// The player's first start against its second. A first start builds the
// data folder from the First Run tree and draws the thumbnails of the sample
// movies; a second start finds them drawn. The floor of a first start is a
// second start plus that batch of thumbnails drawn by the frame helper from
// cold; the goal holds the first start within twice that floor. The real
// Flash runtime draws (no test double).
#include "BenchSupport.h"
#include "HelperRenderer.h"
#include "RatioReporter.h"
#include "kivflash/FrameRenderer.h"
#include "kivtest/childprocess.h"
#include "kivtest/player.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path &installed() {
    static const fs::path folder = fs::path(KIV_BENCH_MODULE_DIR).parent_path();
    return folder;
}

kiv::bench::Registry &registry() {
    static kiv::bench::Registry r{"kiv-player-start-bench",
                                  {"libkivmsxml.so", "libTrove2.so", "libkivFile.so",
                                   "libkivPlayList2.so", "libkivSWF.so", "libkivLogging.so",
                                   "libkivVJ.so", "libkivMOP.so", "libkivMOML.so", "libkivXML.so"}};
    return r;
}

const fs::path &program() {
    static const fs::path path = kiv::test::copyPlayerApp(installed(), registry().dir() / "app");
    return path;
}

// Starts the player on `home` and waits for its listening line; whether it
// came. The player is ended after, outside the time measured.
bool startOnce(benchmark::State &state, const fs::path &home, bool timed) {
    std::vector<std::string> environment =
        kiv::test::playerEnvironment(home, registry().dir() / "run");
    // The real renderer, not the test double the environment names.
    environment.push_back("KIV_FLASH_RENDERER=default");
    auto player = std::make_unique<kiv::test::ChildProcess>(program(), std::vector<std::string>{},
                                                            environment);
    const bool listening =
        kiv::test::playerPorts(player->readLine(std::chrono::seconds(300))).vj > 0;
    if (timed)
        state.PauseTiming();
    player->terminate(SIGTERM, std::chrono::seconds(60));
    if (timed)
        state.ResumeTiming();
    if (!listening)
        state.SkipWithError("the player did not start");
    return listening;
}

void BM_FirstStart(benchmark::State &state) {
    if (!registry().ok())
        return state.SkipWithError("modules not registered");
    program();
    // A data home never used before, across repetitions too.
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path home = registry().dir() / ("first-" + std::to_string(run++));
        state.ResumeTiming();
        if (!startOnce(state, home, true))
            break;
    }
}

void BM_SecondStart(benchmark::State &state) {
    if (!registry().ok())
        return state.SkipWithError("modules not registered");
    const fs::path home = registry().dir() / "second";
    if (!startOnce(state, home, false))
        return;
    for (auto _ : state)
        if (!startOnce(state, home, true))
            break;
}

// The sample movies a first start draws, from a helper not yet started.
void BM_SampleThumbnails(benchmark::State &state) {
    std::vector<std::string> movies;
    for (const char *folder : {"Movies/clips", "LinkMovies/shapes", "OnAirContents/lobby"})
        for (const auto &entry : fs::directory_iterator(installed() / "First Run" / folder))
            if (entry.path().extension() == ".swf" || entry.path().extension() == ".jpg")
                movies.push_back(entry.path().string());
    auto renderer = kiv::flash::createDefaultRenderer();
    for (auto _ : state) {
        state.PauseTiming();
        kiv::flash::stopBatchHelper();
        state.ResumeTiming();
        for (const std::string &movie : movies) {
            kiv::flash::FrameImage image;
            std::string error;
            if (!renderer->renderFrame({movie, 0, 96, 72, 0}, &image, &error))
                return state.SkipWithError(error.c_str());
        }
    }
    state.counters["movies"] = double(movies.size());
}

} // namespace

BENCHMARK(BM_FirstStart)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_SecondStart)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_SampleThumbnails)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    kiv::bench::RatioReporter reporter(
        {{"first start / (second start + sample thumbnails)", "BM_FirstStart",
          "BM_SecondStart+BM_SampleThumbnails", 2.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
