// Drawing one frame of a movie into pixels. The Flash control that did this
// has no Linux build, so every drawing goes through this interface: the
// default renderer draws what it honestly can and fails clearly on the rest,
// and a test double gives a fixed pattern.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv::flash {

struct FrameRequest {
    std::string moviePath; // UTF-8
    long frame = 0;        // 0 or more
    int width = 0;         // picture size in pixels, both above 0
    int height = 0;
    std::uint32_t background = 0; // 0x00BBGGRR, the colour the caller lays under the frame
};

// Straight (not premultiplied) RGBA, four bytes a pixel, top row first.
struct FrameImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class FrameRenderer {
  public:
    virtual ~FrameRenderer() = default;
    // Draws request.frame of the movie at request.width x request.height.
    // False, with a reason in *error, when it cannot: never a blank picture
    // in place of a frame.
    virtual bool renderFrame(const FrameRequest &request, FrameImage *image,
                             std::string *error) = 0;
};

// Decodes JPEG pictures and scales them into the frame keeping their aspect
// (the uncovered border stays transparent). SWF frames are drawn by the
// Flash runtime in the helper program kivflashframe, run with an argument
// vector and killed when it takes longer than `timeLimit`; its stage is
// transparent, so the caller's background shows where the movie draws
// nothing. Without the helper or the runtime's files an SWF frame fails with
// that reason.
inline constexpr std::chrono::milliseconds DefaultFrameTimeLimit{30000};
std::unique_ptr<FrameRenderer>
createDefaultRenderer(std::chrono::milliseconds timeLimit = DefaultFrameTimeLimit);

// The helper program: $KIV_FLASH_HELPER when set, else kivflashframe in the
// bin folder beside the module or program this code is linked into, else the
// one of the build tree.
std::string frameHelperPath();

// The test double: a fixed pattern of the requested size whatever the movie,
// with opaque, half-transparent and fully transparent pixels. The pixel at
// (x, y) is testPatternPixel(x, y).
std::unique_ptr<FrameRenderer> createTestPatternRenderer();
struct Rgba {
    std::uint8_t r, g, b, a;
};
Rgba testPatternPixel(int x, int y);

// The renderer of this process: the test double when KIV_FLASH_RENDERER is
// "fake", else the default.
std::unique_ptr<FrameRenderer> createFrameRenderer();

} // namespace kiv::flash
