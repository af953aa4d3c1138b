// SWF frames drawn by the real Flash runtime through the frame helper,
// offscreen.
#include "TestMovies.h"
#include "kivflash/FrameRenderer.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kiv::flash;
using namespace kiv::flash::testing;
using kiv::test::ScopedEnv;
using kiv::test::TempFolder;

namespace {

constexpr int W = 64, H = 48;

// Counts, over the left and the right half (a margin kept from the seam),
// how many pixels are red and how many clear.
struct Halves {
    int leftRed = 0, leftClear = 0, rightRed = 0, rightClear = 0, each = 0;
};
Halves halves(const FrameImage &image) {
    Halves h;
    for (int y = 2; y < image.height - 2; ++y) {
        for (int x = 2; x < image.width / 2 - 2; ++x) {
            const Pixel left = pixelAt(image.rgba, image.width, x, y);
            const Pixel right = pixelAt(image.rgba, image.width, x + image.width / 2, y);
            h.leftRed += isRed(left);
            h.leftClear += isClear(left);
            h.rightRed += isRed(right);
            h.rightClear += isClear(right);
            ++h.each;
        }
    }
    return h;
}

const Box LeftHalf{0, 0, 100, 150}, RightHalf{100, 0, 100, 150};

// ActionJump back onto itself.
std::string foreverLoop() {
    return std::string{char(0x99), 2, 0, char(-5), char(-1)};
}

} // namespace

// The stage is transparent (the caller lays its background under it): the
// red rectangle is opaque red, the rest of the stage clear. A slow movie
// shows its first frame only after a frame's time: its picture is taken
// then, not before.
TEST(SwfFrameRenderer, DrawsTheFrameTheMovieShows) {
    struct Case {
        const char *name;
        std::vector<MovieFrame> frames;
        bool compress;
        long frame;
        bool redOnLeft;
        int framesPerSecond = 24;
        bool actionScript3 = false;
    } cases[] = {
        {"one frame", {{LeftHalf, {}}}, false, 0, true},
        {"compressed", {{LeftHalf, {}}}, true, 0, true},
        {"two frames, first", {{LeftHalf, {}}, {RightHalf, {}}}, false, 0, true},
        {"two frames, second", {{LeftHalf, {}}, {RightHalf, {}}}, false, 1, false},
        {"two a second", {{LeftHalf, {}}}, false, 0, true, 2},
        {"two a second, second", {{LeftHalf, {}}, {RightHalf, {}}}, false, 1, false, 2},
        {"ActionScript 3", {{LeftHalf, {}}}, false, 0, true, 24, true},
        {"ActionScript 3, two a second", {{LeftHalf, {}}}, false, 0, true, 2, true},
    };
    TempFolder dir;
    auto renderer = createDefaultRenderer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path movie = dir / "movie.swf";
        writeMovie(movie.string(), 200, 150, c.frames, c.compress, c.actionScript3,
                   c.framesPerSecond);
        FrameImage image;
        std::string error;
        ASSERT_TRUE(
            renderer->renderFrame({movie.string(), c.frame, W, H, 0xFFFFFF}, &image, &error))
            << error;
        ASSERT_EQ(image.width, W);
        ASSERT_EQ(image.height, H);
        const Halves h = halves(image);
        EXPECT_EQ(c.redOnLeft ? h.leftRed : h.rightRed, h.each);
        EXPECT_EQ(c.redOnLeft ? h.rightClear : h.leftClear, h.each);
    }
}

// Whatever goes wrong, the answer is a reason, and it comes within the time
// limit: a movie whose first frame never ends (a script jumping to itself)
// is given up.
TEST(SwfFrameRenderer, FailsWithAReasonWithinTheTimeLimit) {
    TempFolder dir;
    const fs::path whole = dir / "whole.swf";
    writeMovie(whole.string(), 200, 150, {{LeftHalf, {}}, {RightHalf, {}}});
    const std::string bytes = kiv::test::readFile(whole);
    kiv::test::writeFile(dir / "cut.swf", bytes.substr(0, bytes.size() - 20));
    writeMovie((dir / "as3.swf").string(), 200, 150, {{LeftHalf, {}}, {RightHalf, {}}}, false,
               true);
    writeMovie((dir / "never.swf").string(), 200, 150, {{LeftHalf, foreverLoop()}});
    // The runtime tells an ActionScript 3 movie only once it has read it,
    // which on a busy machine can take longer than the short limit.
    using std::chrono::milliseconds;
    struct Case {
        const char *file;
        long frame;
        const char *reasonPart;
        milliseconds limit;
    } cases[] = {
        {"missing.swf", 0, "cannot open", milliseconds(3000)},
        {"cut.swf", 0, "cut short", milliseconds(3000)},
        {"as3.swf", 1, "ActionScript 3", milliseconds(30000)},
        {"never.swf", 0, "did not draw frame 0 within 3000 ms", milliseconds(3000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        auto renderer = createDefaultRenderer(c.limit);
        FrameImage image;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(
            renderer->renderFrame({(dir / c.file).string(), c.frame, W, H, 0}, &image, &error));
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.limit + std::chrono::seconds(2));
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_TRUE(image.rgba.empty());
    }
}

// Without the runtime's files or the helper, an SWF frame fails saying so.
TEST(SwfFrameRenderer, SaysWhatIsMissing) {
    TempFolder dir;
    const fs::path movie = dir / "movie.swf";
    writeMovie(movie.string(), 200, 150, {{LeftHalf, {}}});
    struct Case {
        const char *variable;
        const char *reasonPart;
    } cases[] = {
        {"KIV_FLASH_RUNTIME", "The Flash runtime is missing"},
        {"KIV_FLASH_HELPER", "Flash frame helper"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        ScopedEnv missing(c.variable, (dir / "nothing-here").c_str());
        FrameImage image;
        std::string error;
        EXPECT_FALSE(
            createDefaultRenderer()->renderFrame({movie.string(), 0, W, H, 0}, &image, &error));
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    }
}

// Frames one after another are drawn by one helper, started once; a helper
// that is gone (killed, or ended after a while without a request) is
// started again for the next frame, and the frames come out the same.
TEST(SwfFrameRenderer, OneHelperDrawsFrameAfterFrameAndAGoneOneIsStartedAgain) {
    TempFolder dir;
    const fs::path starts = dir / "starts";
    const fs::path wrapper = dir / "helper.sh";
    // Writes its process id, then becomes the helper.
    kiv::test::writeFile(wrapper, "#!/bin/sh\necho $$ >> '" + starts.string() + "'\nexec '" +
                                      frameHelperPath() + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    ScopedEnv helper("KIV_FLASH_HELPER", wrapper.c_str());
    const fs::path movie = dir / "movie.swf";
    writeMovie(movie.string(), 200, 150, {{LeftHalf, {}}, {RightHalf, {}}});

    auto draw = [&](long frame) {
        FrameImage image;
        std::string error;
        EXPECT_TRUE(
            createDefaultRenderer()->renderFrame({movie.string(), frame, W, H, 0}, &image, &error))
            << error;
        const Halves h = halves(image);
        EXPECT_EQ(frame == 0 ? h.leftRed : h.rightRed, h.each) << frame;
    };
    auto started = [&] {
        std::vector<std::string> pids;
        std::istringstream lines(kiv::test::readFile(starts));
        for (std::string pid; std::getline(lines, pid);)
            pids.push_back(pid);
        return pids;
    };
    for (long frame : {0, 1, 0, 1})
        draw(frame);
    ASSERT_EQ(started().size(), 1u);

    ASSERT_EQ(::kill(std::stoi(started()[0]), SIGKILL), 0);
    draw(1);
    EXPECT_EQ(started().size(), 2u);
}
