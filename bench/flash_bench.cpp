// Thumbnails of movies: an SWF frame drawn by the Flash runtime through the
// frame helper (a helper started for every frame, as the renderer does),
// against a JPEG of the same size decoded and scaled by the same renderer.
#include "TestMovies.h"
#include "kivflash/FrameRenderer.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int W = 320, H = 240;

fs::path benchFolder() {
    static const fs::path folder = [] {
        fs::path dir =
            fs::temp_directory_path() / ("kiv-flash-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        kiv::flash::testing::writeMovie((dir / "movie.swf").string(), W, H,
                                        {{{0, 0, W / 2, H}, {}}});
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

void draw(benchmark::State &state, const char *file) {
    auto renderer = kiv::flash::createDefaultRenderer();
    const std::string path = (benchFolder() / file).string();
    for (auto _ : state) {
        kiv::flash::FrameImage image;
        std::string error;
        if (!renderer->renderFrame({path, 0, W, H, 0xFFFFFF}, &image, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(image.rgba.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SwfFrameThroughTheRuntime(benchmark::State &state) {
    draw(state, "movie.swf");
}
void BM_JpegDecodedAndScaled(benchmark::State &state) {
    draw(state, "picture.jpg");
}

} // namespace

BENCHMARK(BM_SwfFrameThroughTheRuntime)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_JpegDecodedAndScaled)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
