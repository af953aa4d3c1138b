// Movies the Flash tests draw, written through the project's SWF output
// stream: a white stage with one red rectangle a frame, and optional
// ActionScript 1 actions in each frame.
#pragma once

#include "../src/ActionBytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::flash::testing {

struct Box {
    int x, y, width, height; // stage pixels
};

struct MovieFrame {
    Box red;
    std::string actions; // byte code run in the frame, without the end mark
};

// A movie of stageWidth x stageHeight pixels at 24 frames a second unless
// told; its file attributes mark it as an ActionScript 3 movie when asked.
void writeMovie(const std::string &path, int stageWidth, int stageHeight,
                const std::vector<MovieFrame> &frames, bool compress = false,
                bool actionScript3 = false, int framesPerSecond = 24);

// Straight RGBA, four bytes a pixel.
struct Pixel {
    int r, g, b, a;
};
Pixel pixelAt(const std::vector<std::uint8_t> &rgba, int width, int x, int y);
bool isRed(const Pixel &p);
bool isClear(const Pixel &p);

} // namespace kiv::flash::testing
