// Thumbnails of movies: SWF frames drawn by the Flash runtime through the
// frame helper, against a JPEG of the same size decoded and scaled by the
// same renderer. A helper started for one frame (the cold start every frame
// used to pay) is the floor the batch is held to: a thumbnail after the
// first, drawn by the helper that stays up, should cost at most a tenth of
// it; whole batches of 1, 10 and 100 movies show the start and the rest.
// Each measure runs once untimed first, for what the system caches, and the
// ratio is taken between medians of the repetitions.
#include "HelperRenderer.h"
#include "RatioReporter.h"
#include "TestMovies.h"
#include "kivflash/FrameRenderer.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int W = 320, H = 240;
constexpr int Movies = 100;

fs::path moviePath(int index) {
    return "movie-" + std::to_string(index) + ".swf";
}

fs::path benchFolder() {
    static const fs::path folder = [] {
        fs::path dir =
            fs::temp_directory_path() / ("kiv-flash-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Movies that differ, so that no frame is the one before again.
        for (int i = 0; i < Movies; ++i)
            kiv::flash::testing::writeMovie((dir / moviePath(i)).string(), W, H,
                                            {{{0, 0, W / 2 + i, H}, {}}});
        // A 320x240 picture of two colours, at quality 90.
        std::FILE *file = std::fopen((dir / "picture.jpg").c_str(), "wb");
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = W;
        info.image_height = H;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<unsigned char> row(W * 3);
        for (int x = 0; x < W; ++x) {
            row[x * 3] = x < W / 2 ? 255 : 40;
            row[x * 3 + 1] = 40;
            row[x * 3 + 2] = x < W / 2 ? 40 : 255;
        }
        while (info.next_scanline < info.image_height) {
            JSAMPROW line = row.data();
            jpeg_write_scanlines(&info, &line, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return dir;
    }();
    return folder;
}

bool drawFrame(kiv::flash::FrameRenderer &renderer, const fs::path &file, benchmark::State &state) {
    kiv::flash::FrameImage image;
    std::string error;
    if (!renderer.renderFrame({(benchFolder() / file).string(), 0, W, H, 0xFFFFFF}, &image,
                              &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    benchmark::DoNotOptimize(image.rgba.data());
    return true;
}

// One helper started for one frame and ended: what every thumbnail cost
// before the batch helper.
void BM_ColdHelperFrame(benchmark::State &state) {
    const std::string helper = kiv::flash::frameHelperPath();
    const std::string path = (benchFolder() / moviePath(0)).string();
    const auto coldFrame = [&] {
        kiv::flash::FrameImage image;
        std::string error;
        if (!kiv::flash::renderWithHelper(helper, {path, 0, W, H, 0xFFFFFF},
                                          kiv::flash::DefaultFrameTimeLimit, &image, &error)) {
            state.SkipWithError(error.c_str());
            return false;
        }
        benchmark::DoNotOptimize(image.rgba.data());
        return true;
    };
    // The first start of all reads the web engine and the runtime from disk.
    static bool warm = false;
    if (!warm && !coldFrame())
        return;
    warm = true;
    for (auto _ : state)
        if (!coldFrame())
            break;
}

// A thumbnail after the first: the helper is up, each frame is of another
// movie.
void BM_ThumbnailAfterTheFirst(benchmark::State &state) {
    auto renderer = kiv::flash::createDefaultRenderer();
    kiv::flash::stopBatchHelper();
    // The first thumbnail starts the helper; the next few warm the page.
    constexpr int Untimed = 3;
    for (int i = 0; i < Untimed; ++i)
        if (!drawFrame(*renderer, moviePath(i), state))
            return;
    int next = Untimed;
    for (auto _ : state) {
        if (!drawFrame(*renderer, moviePath(next), state))
            break;
        next = next % (Movies - 1) + 1;
    }
}

// The thumbnails of N movies from no helper at all, as a library pass draws
// them.
void BM_ThumbnailsOfMovies(benchmark::State &state) {
    auto renderer = kiv::flash::createDefaultRenderer();
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        kiv::flash::stopBatchHelper();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i)
            if (!drawFrame(*renderer, moviePath(i), state))
                return;
    }
    state.SetItemsProcessed(std::int64_t(count) * state.iterations());
}

void BM_JpegDecodedAndScaled(benchmark::State &state) {
    auto renderer = kiv::flash::createDefaultRenderer();
    for (auto _ : state)
        if (!drawFrame(*renderer, "picture.jpg", state))
            break;
}

} // namespace

BENCHMARK(BM_ColdHelperFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_ThumbnailAfterTheFirst)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(7);
BENCHMARK(BM_ThumbnailsOfMovies)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_JpegDecodedAndScaled)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    kiv::bench::RatioReporter reporter(
        {{"thumbnail after the first / cold helper frame (warm medians)",
          "BM_ThumbnailAfterTheFirst", "BM_ColdHelperFrame", 0.1}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
