/*
 * Checks the pixels and the error reasons that the frame renderers give for JPEG pictures, for a
 * fixed test pattern, and for the renderer picked through an environment variable. The tests put
 * small files into a temporary folder, ask a renderer for a frame by path, frame number and size,
 * and then look at the RGBA bytes or the error text. Pictures are made with a red and a blue half,
 * so that a misplaced or mirrored result shows. No movie is really played here: the one SWF
 * written is little more than a header.
 */
#include "kivflash/FrameRenderer.h"
#include "kivtest/files.h"
#include "kivtest/images.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace kiv::flash;
using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

namespace {

// Colours of a picture whose left half is red and right half blue.
kiv::test::PixelColour redAndBlueHalves(int width) {
    // `width` is captured by value because the returned function outlives this call. Colours are
    // 0xRRGGBB.
    return [width](int x, int) { return x < width / 2 ? 0xFF0000u : 0x0000FFu; };
}

// Rows follow each other without padding, four bytes a pixel: in an image 5 wide, x 1 and y 2
// start at byte (2 * 5 + 1) * 4 = 44. The point must lie inside the image, as nothing is checked
// here.
const std::uint8_t *pixel(const FrameImage &image, int x, int y) {
    return image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
}

} // namespace

// The picture is fitted keeping its aspect and centred; the border it leaves
// is transparent so that the caller's background shows there.
TEST(DefaultRenderer, FitsJpegIntoFrameWithTransparentBorder) {
    struct Case {
        int pictureW, pictureH, frameW, frameH;
        // The smaller of the two scales decides. For 64x32 in 40x40 they are 0.625 and 1.25, so
        // the picture becomes 40x20 and the 20 rows left over are shared as 10 above and 10 below.
        int x, y, w, h; // where the picture lands
    } cases[] = {
        {64, 32, 40, 40, 0, 10, 40, 20},  // shrunk, bands above and below
        {8, 8, 32, 16, 8, 0, 16, 16},     // enlarged, bands left and right
        {800, 400, 50, 25, 0, 0, 50, 25}, // shrunk through libjpeg's 1/8 scaling
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pictureW) + "x" + std::to_string(c.pictureH));
        fs::path jpeg = dir / "picture.jpg";
        kiv::test::writeJpeg(jpeg, c.pictureW, c.pictureH, redAndBlueHalves(c.pictureW), 95);
        auto renderer = createDefaultRenderer();
        FrameImage image;
        std::string error;
        ASSERT_TRUE(
            renderer->renderFrame({jpeg.string(), 0, c.frameW, c.frameH, 0xFFFFFF}, &image, &error))
            << error;
        ASSERT_EQ(image.width, c.frameW);
        ASSERT_EQ(image.height, c.frameH);
        ASSERT_EQ(image.rgba.size(), std::size_t(c.frameW) * c.frameH * 4);
        for (int y = 0; y < c.frameH; ++y) {
            for (int x = 0; x < c.frameW; ++x) {
                // Each pixel's alpha is compared, so a picture placed one row or column off fails
                // at its exact position.
                bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                ASSERT_EQ(pixel(image, x, y)[3], inside ? 255 : 0) << x << "," << y;
            }
        }
        // Away from the seam, the halves keep their colours.
        const std::uint8_t *left = pixel(image, c.x + c.w / 8, c.y + c.h / 2);
        const std::uint8_t *right = pixel(image, c.x + c.w - 1 - c.w / 8, c.y + c.h / 2);
        // JPEG is lossy, so the colours are only near to pure red and blue.
        EXPECT_NEAR(left[0], 255, 12);
        EXPECT_NEAR(left[2], 0, 12);
        EXPECT_NEAR(right[0], 0, 12);
        EXPECT_NEAR(right[2], 255, 12);
    }
}

// Only what can really be drawn is drawn: a file of another kind, a broken
// picture or a missing file give a reason, not a picture.
TEST(DefaultRenderer, FailsClearlyOnWhatItCannotDraw) {
    TempFolder dir;
    fs::path good = dir / "good.jpg";
    kiv::test::writeJpeg(good, 16, 16, redAndBlueHalves(16), 95);
    // The first 20 bytes still begin like a JPEG, so the cut file is taken for a picture and fails
    // later, in decoding, with a reason other than the text file's.
    const std::string jpegBytes = readFile(good);
    struct Case {
        const char *name;
        std::string bytes;
        const char *reasonPart;
    } cases[] = {
        {"text.jpg", "not a picture at all", "neither"},
        {"cut.jpg", jpegBytes.substr(0, 20), "cannot be decoded"},
    };
    // One renderer serves all cases, so a failure must not keep it from answering the next
    // request.
    auto renderer = createDefaultRenderer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, c.bytes);
        FrameImage image;
        std::string error;
        EXPECT_FALSE(renderer->renderFrame({(dir / c.name).string(), 0, 8, 8, 0}, &image, &error));
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    }
    std::string error;
    FrameImage image;
    EXPECT_FALSE(
        renderer->renderFrame({(dir / "missing.jpg").string(), 0, 8, 8, 0}, &image, &error));
    EXPECT_FALSE(error.empty());
}

TEST(TestPatternRenderer, GivesTheFixedPatternWithTransparentPixels) {
    auto renderer = createTestPatternRenderer();
    FrameImage image;
    std::string error;
    // The path names no file: the pattern depends on the position of the pixel alone.
    ASSERT_TRUE(renderer->renderFrame({"/no/such/movie.swf", 3, 5, 3, 0}, &image, &error));
    ASSERT_EQ(image.width, 5);
    ASSERT_EQ(image.height, 3);
    int alphas[3] = {}; // opaque, partial, transparent
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            Rgba want = testPatternPixel(x, y);
            const std::uint8_t *p = pixel(image, x, y);
            EXPECT_EQ(p[0], want.r);
            EXPECT_EQ(p[1], want.g);
            EXPECT_EQ(p[2], want.b);
            EXPECT_EQ(p[3], want.a);
            // Index 0 counts alpha 255, index 2 alpha 0, index 1 everything between.
            ++alphas[want.a == 255 ? 0 : want.a == 0 ? 2 : 1];
        }
    }
    // Even these 15 pixels must hold all three kinds of alpha, or code tested with the pattern
    // might never meet a transparent or half-transparent pixel.
    EXPECT_GT(alphas[0], 0);
    EXPECT_GT(alphas[1], 0);
    EXPECT_GT(alphas[2], 0);
}

TEST(FrameRenderer, EnvironmentChoosesTheTestDouble) {
    TempFolder dir;
    fs::path swf = dir / "movie.swf";
    // An uncompressed SWF header: signature, version 8 and the file length 0x20 in little-endian
    // order, which matches the 8 + 24 bytes written. The explicit 8 is needed because the literal
    // contains zeros.
    writeFile(swf, std::string("FWS\x08\x20\0\0\0", 8) + std::string(24, '\0'));
    FrameImage image;
    std::string error;
    setenv("KIV_FLASH_RENDERER", "fake", 1);
    EXPECT_TRUE(createFrameRenderer()->renderFrame({swf.string(), 0, 4, 4, 0}, &image, &error));
    unsetenv("KIV_FLASH_RENDERER");
    // With the helper's path leading nowhere the real renderer has to fail on the very file the
    // fake one accepted, so the two results tell which renderer was made.
    kiv::test::ScopedEnv noHelper("KIV_FLASH_HELPER", (dir / "no-helper").c_str());
    EXPECT_FALSE(createFrameRenderer()->renderFrame({swf.string(), 0, 4, 4, 0}, &image, &error));
}
