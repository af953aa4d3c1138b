/*
 * Draws a fixed four-colour pattern instead of a movie and chooses the renderer a caller gets. The
 * pattern comes only when KIV_FLASH_RENDERER is exactly "fake"; unset or otherwise, the default
 * renderer is made. The variable is read at each call.
 */
#include "kivflash/FrameRenderer.h"

#include <cstdlib>
#include <string_view>

namespace kiv::flash {
namespace {

class TestPatternRenderer final : public FrameRenderer {
  public:
    bool renderFrame(const FrameRequest &request, FrameImage *image, std::string *error) override {
        if (request.width <= 0 || request.height <= 0) {
            *error = "frame size must be positive";
            return false;
        }
        image->width = request.width;
        image->height = request.height;
        // Widening the width first keeps the product out of int, which 40000 x 40000 x 4 would
        // overflow.
        image->rgba.resize(std::size_t(request.width) * request.height * 4);
        std::uint8_t *out = image->rgba.data();
        for (int y = 0; y < request.height; ++y) {
            for (int x = 0; x < request.width; ++x) {
                Rgba p = testPatternPixel(x, y);
                *out++ = p.r;
                *out++ = p.g;
                *out++ = p.b;
                *out++ = p.a;
            }
        }
        return true;
    }
};

} // namespace

Rgba testPatternPixel(int x, int y) {
    static constexpr Rgba palette[4] = {
        {255, 0, 0, 255}, // opaque red
        {0, 255, 0, 255}, // opaque green
        {0, 0, 0, 0},     // transparent
        {0, 0, 255, 128}, // half-transparent blue
    };
    // Each row shifts the colours by two: (3, 1) gives 5 % 4 = 1, green. Both coordinates must be
    // 0 or more, or the index could be negative.
    return palette[(x + 2 * y) % 4];
}

std::unique_ptr<FrameRenderer> createTestPatternRenderer() {
    return std::make_unique<TestPatternRenderer>();
}

std::unique_ptr<FrameRenderer> createFrameRenderer() {
    const char *choice = std::getenv("KIV_FLASH_RENDERER");
    if (choice && std::string_view(choice) == "fake")
        return createTestPatternRenderer();
    return createDefaultRenderer();
}

} // namespace kiv::flash
