// Pictures the tests make for themselves, encoded by libjpeg rather than by
// the code under test. Link the static library kivtesting_images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kiv::test {

// The colour of the pixel at (x, y) as 0xRRGGBB.
using PixelColour = std::function<std::uint32_t(int x, int y)>;

// The bytes of an RGB JPEG picture of width x height pixels.
std::string jpegPicture(int width, int height, const PixelColour &pixel, int quality = 90);

// jpegPicture written to `path`; the test fails when it cannot be written.
void writeJpeg(const std::filesystem::path &path, int width, int height, const PixelColour &pixel,
               int quality = 90);

} // namespace kiv::test
