/*
 * Runs the thumbnail export end to end in a temporary folder and checks the bytes it leaves on
 * disk. Most tests draw with the test-pattern renderer, whose picture can be computed pixel by
 * pixel; one goes through the default renderer with a movie and a JPEG picture. Expected colours
 * come from laying the same pattern over a fixed background. JPEG markers are walked by hand,
 * because a decoded picture does not show how it was coded. The refusal and failure tests put old
 * contents at the destination first and require them to survive.
 */
#include "TestMovies.h"
#include "ThumbnailExport.h"
#include "fixtures.h"
#include "kivSWF.h"

#include "kivflash/FrameRenderer.h"

#include <gtest/gtest.h>

using namespace kivSWF;
using namespace fixtures;

namespace {

constexpr std::uint32_t Background = 0x00336699; // red 0x99, green 0x66, blue 0x33

// Frame 0 and the shared background are filled in here, so cases about the frame or the colour
// spell the request out themselves. With the test-pattern renderer the movie path need not exist.
ThumbnailRequest request(const fs::path &movie, const fs::path &dest, long type, long w, long h) {
    return {movie.string(), dest.string(), type, 0, w, h, Background};
}

// The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) / 1000 =
// 76.
int luma(int r, int g, int b) {
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

// The test pattern laid over the background, as 0xRRGGBB.
std::uint32_t expectedPixel(int x, int y) {
    kiv::flash::Rgba p = kiv::flash::testPatternPixel(x, y);
    // Blends one channel by alpha, with 127 added for rounding. Blue 255 at alpha 128 over 0x33
    // gives (32640 + 6477 + 127) / 255 = 153, the 0x99 in the bitmap fixture's bottom row.
    auto over = [&](int s, int bg) { return (s * p.a + bg * (255 - p.a) + 127) / 255; };
    return std::uint32_t(over(p.r, 0x99)) << 16 | std::uint32_t(over(p.g, 0x66)) << 8 |
           std::uint32_t(over(p.b, 0x33));
}

// The markers of a JPEG file up to the start of the scan.
struct JpegLayout {
    bool baseline = false, progressive = false;
    int quantTables = 0;
    // Starts true and can only be cleared, so a file without tables also reports true; check
    // quantTables along with it.
    bool allQuantOnes = true;
};
JpegLayout jpegLayout(const std::string &jpeg) {
    JpegLayout layout;
    // Skips the two-byte start-of-image marker, which has no length field.
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && std::uint8_t(jpeg[pos]) == 0xFF) {
        std::uint8_t marker = std::uint8_t(jpeg[pos + 1]);
        // Big-endian, and it counts its own two bytes but not the marker, hence the step of 2 +
        // length to the next marker.
        std::size_t length =
            std::size_t(std::uint8_t(jpeg[pos + 2])) << 8 | std::uint8_t(jpeg[pos + 3]);
        if (marker == 0xC0)
            layout.baseline = true;
        if (marker == 0xC2)
            layout.progressive = true;
        if (marker == 0xDB) {
            // One segment may hold several tables back to back, so the loop runs to the segment's
            // end instead of reading a single table.
            for (std::size_t at = pos + 4; at < pos + 2 + length;) {
                // The high half of the byte before a table gives its precision: zero means 64
                // one-byte values, otherwise 64 two-byte values.
                bool sixteen = (std::uint8_t(jpeg[at]) >> 4) != 0;
                ++layout.quantTables;
                for (int i = 0; i < 64; ++i) {
                    int q = sixteen ? (std::uint8_t(jpeg[at + 1 + 2 * i]) << 8 |
                                       std::uint8_t(jpeg[at + 2 + 2 * i]))
                                    : std::uint8_t(jpeg[at + 1 + i]);
                    layout.allQuantOnes = layout.allQuantOnes && q == 1;
                }
                at += 1 + (sixteen ? 128 : 64);
            }
        }
        // Compressed data follows the scan header without length fields, so the walk cannot go on
        // past it.
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    return layout;
}

} // namespace

// The upper edge of each indexed range is covered from both sides: 0x1E and 0x13 are the last
// accepted, 0x1F and 0x14 the first refused.
TEST(ThumbnailExport, TranslatesColours) {
    struct Case {
        std::uint32_t ole;
        bool valid;
        std::uint32_t colorRef;
    } cases[] = {
        {0x00336699, true, 0x336699}, {0x02112233, true, 0x112233}, // plain and palette-relative
        {0x80000005, true, 0xFFFFFF}, {0x8000000F, true, 0xF0F0F0}, // window, button face
        {0x80000008, true, 0x000000}, {0x8000001E, true, 0xF0F0F0}, // window text, menu bar
        {0x8000001F, false, 0},       {0x0100000D, true, 0x0000FF}, // beyond the scheme; red
        {0x01000013, true, 0xFFFFFF}, {0x01000014, false, 0},       // last entry; beyond
        {0x03000000, false, 0},       {0xFF000000, false, 0},
    };
    for (const Case &c : cases) {
        // No valid case expects this value, so a success that forgets to store a colour fails the
        // comparison.
        std::uint32_t colorRef = 0xDEADBEEF;
        EXPECT_EQ(translateColor(c.ole, &colorRef), c.valid) << std::hex << c.ole;
        if (c.valid) {
            EXPECT_EQ(colorRef, c.colorRef) << std::hex << c.ole;
        }
    }
}

// The pattern's transparent pixels show the background, the half-transparent
// one is blended; rows are padded to four bytes and stored bottom row first.
TEST(ThumbnailExport, WritesTheBitmapByteForByte) {
    // The 78 bytes are 54 of headers plus two rows of 12: three pixels of 3 bytes make 9, padded
    // to 12.
    const unsigned char fixture[78] = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                            // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0, // info
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // bottom row: background, half-transparent blue blended, red, padding
        0x33, 0x66, 0x99, 0x99, 0x33, 0x4C, 0x00, 0x00, 0xFF, 0, 0, 0,
        // top row: red, green, background, padding
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x33, 0x66, 0x99, 0, 0, 0};
    TempFolder dir;
    auto renderer = kiv::flash::createTestPatternRenderer();
    std::string error;
    ASSERT_TRUE(exportThumbnail(*renderer,
                                request(dir / "m.swf", dir / "t.bmp", exportTypeBmp, 3, 2), &error))
        << error;
    EXPECT_EQ(readFile(dir / "t.bmp"), std::string(reinterpret_cast<const char *>(fixture), 78));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"t.bmp"});
}

TEST(ThumbnailExport, WritesBaselineQualityHundredJpeg) {
    TempFolder dir;
    auto renderer = kiv::flash::createTestPatternRenderer();
    std::string error;
    ASSERT_TRUE(exportThumbnail(
        *renderer, request(dir / "m.swf", dir / "t.jpg", exportTypeJpeg, 40, 30), &error))
        << error;
    const std::string jpeg = readFile(dir / "t.jpg");
    JpegLayout layout = jpegLayout(jpeg);
    EXPECT_TRUE(layout.baseline);
    EXPECT_FALSE(layout.progressive);
    EXPECT_EQ(layout.quantTables, 2);
    // libjpeg scales its tables to all ones at quality 100, so this is how the quality shows in
    // the file. The table count above rules out passing with no table at all.
    EXPECT_TRUE(layout.allQuantOnes);

    Rgb decoded = decodeJpeg(jpeg);
    ASSERT_EQ(decoded.width, 40);
    ASSERT_EQ(decoded.height, 30);
    // Brightness is kept per pixel (colour is shared between neighbours), and
    // the top row comes first.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            std::uint32_t want = expectedPixel(x, y);
            const std::uint8_t *got = &decoded.pixels[(std::size_t(y) * 40 + x) * 3];
            ASSERT_NEAR(luma(got[0], got[1], got[2]),
                        luma(int(want >> 16), int(want >> 8 & 0xFF), int(want & 0xFF)), 8)
                << x << "," << y;
        }
    }
}

TEST(ThumbnailExport, RefusesBeforeDrawing) {
    TempFolder dir;
    writeFile(dir / "t.bmp", "old");
    const fs::path movie = dir / "m.swf";
    const fs::path dest = dir / "t.bmp";
    // The frame and colour cases list the fields in full because request() fixes both. Every case
    // must leave an error text as well as return false.
    struct Case {
        const char *name;
        ThumbnailRequest request;
    } cases[] = {
        {"SWF kind", request(movie, dest, exportTypeSwf, 3, 2)},
        {"SWF2 kind", request(movie, dest, exportTypeSwf2, 3, 2)},
        {"unknown kind", request(movie, dest, 7, 3, 2)},
        {"nothing loaded", request("", dest, exportTypeBmp, 3, 2)},
        {"no destination", request(movie, "", exportTypeBmp, 3, 2)},
        {"width 0", request(movie, dest, exportTypeBmp, 0, 2)},
        {"height -1", request(movie, dest, exportTypeJpeg, 3, -1)},
        {"too wide", request(movie, dest, exportTypeBmp, MaxThumbnailSide + 1, 2)},
        {"frame -1", {movie.string(), dest.string(), exportTypeBmp, -1, 3, 2, Background}},
        {"invalid colour", {movie.string(), dest.string(), exportTypeBmp, 0, 3, 2, 0x8000001F}},
    };
    auto renderer = kiv::flash::createTestPatternRenderer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(exportThumbnail(*renderer, c.request, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(readFile(dest), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"t.bmp"});
    // The same renderer and paths with valid values succeed, which shows that the refusals above
    // came from the changed fields and not from the setup.
    std::string error;
    EXPECT_TRUE(exportThumbnail(
        *renderer, {movie.string(), dest.string(), exportTypeBmp, 0, 3, 2, Background}, &error));
}

// The default renderer draws an SWF frame through the Flash runtime, the
// background under its transparent stage, and a JPEG itself. A movie it
// cannot draw is a failure, and no blank picture takes the thumbnail's place.
TEST(ThumbnailExport, DefaultRendererDrawsMovieFramesAndPictures) {
    TempFolder dir;
    kiv::flash::testing::writeMovie((dir / "red.swf").string(), 200, 150, {{{0, 0, 100, 150}, {}}});
    auto renderer = kiv::flash::createDefaultRenderer();
    std::string error;
    // 200x150 and 64x48 are both 4:3, so the movie fills the thumbnail and the right edge of the
    // red rectangle, at 100 of 200, falls at x = 32.
    ThumbnailRequest white = request(dir / "red.swf", dir / "red.bmp", exportTypeBmp, 64, 48);
    white.background = 0xFFFFFF;
    ASSERT_TRUE(exportThumbnail(*renderer, white, &error)) << error;
    white.destPath = (dir / "red.jpg").string();
    white.exportType = exportTypeJpeg;
    ASSERT_TRUE(exportThumbnail(*renderer, white, &error)) << error;
    const std::string redBmp = readFile(dir / "red.bmp");
    const Rgb jpeg = decodeJpeg(readFile(dir / "red.jpg"));
    // A row of 64 * 3 = 192 bytes is already a multiple of four, so no padding enters the size or
    // the offsets below.
    ASSERT_EQ(redBmp.size(), 54u + 64 * 3 * 48);
    ASSERT_EQ(jpeg.width, 64);
    // The samples keep a few pixels away from the picture's edges and from the colour change at
    // 32, where scaling and JPEG coding mix neighbours.
    for (int y : {4, 24, 43}) {
        for (int x : {4, 20, 28, 36, 44, 60}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const int green = x < 32 ? 0 : 255;
            const std::uint8_t *b = reinterpret_cast<const std::uint8_t *>(redBmp.data()) + 54 +
                                    ((47 - y) * 64 + x) * 3; // bottom-up, blue-green-red
            EXPECT_NEAR(b[2], 255, 8);
            EXPECT_NEAR(b[1], green, 8);
            EXPECT_NEAR(b[0], green, 8);
            const std::uint8_t *j = jpeg.pixels.data() + (y * 64 + x) * 3;
            EXPECT_NEAR(j[0], 255, 24);
            EXPECT_NEAR(j[1], green, 24);
            EXPECT_NEAR(j[2], green, 24);
        }
    }

    const std::string whole = readFile(dir / "red.swf");
    // Without its last 30 bytes the movie is shorter than its header declares, so the renderer has
    // to fail rather than draw what is left.
    writeFile(dir / "m.swf", whole.substr(0, whole.size() - 30));
    writeJpeg(dir / "p.jpg", 64, 48, [](int, int) { return 0x2080C0; });
    writeFile(dir / "t.jpg", "old");
    EXPECT_FALSE(exportThumbnail(
        *renderer, request(dir / "m.swf", dir / "t.jpg", exportTypeJpeg, 32, 24), &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    EXPECT_EQ(readFile(dir / "t.jpg"), "old");

    // Same aspect: the picture fills the frame.
    ASSERT_TRUE(exportThumbnail(
        *renderer, request(dir / "p.jpg", dir / "t.bmp", exportTypeBmp, 32, 24), &error))
        << error;
    std::string bmp = readFile(dir / "t.bmp");
    ASSERT_EQ(bmp.size(), 54u + 32 * 3 * 24);
    // Rows of 32 * 3 = 96 bytes need no padding, so steps of three stay on pixel boundaries. The
    // colour 0x2080C0 is stored as blue, green, red.
    for (std::size_t at = 54; at < bmp.size(); at += 3) {
        EXPECT_NEAR(std::uint8_t(bmp[at]), 0xC0, 6);
        EXPECT_NEAR(std::uint8_t(bmp[at + 1]), 0x80, 6);
        EXPECT_NEAR(std::uint8_t(bmp[at + 2]), 0x20, 6);
    }
    // Another aspect: the border the picture leaves shows the background.
    ASSERT_TRUE(exportThumbnail(
        *renderer, request(dir / "p.jpg", dir / "t.bmp", exportTypeBmp, 32, 48), &error));
    // Fitted to a width of 32, the 4:3 picture is 24 rows high, so 24 of the 48 rows are left to
    // the background.
    bmp = readFile(dir / "t.bmp");
    EXPECT_EQ(std::uint8_t(bmp[54]), 0x33); // bottom-left corner
    EXPECT_EQ(std::uint8_t(bmp[55]), 0x66);
    EXPECT_EQ(std::uint8_t(bmp[56]), 0x99);
}

// A destination that cannot be written, or a write that fails part way
// (libjpeg's included), is a failure: no file, and the old one untouched.
TEST(ThumbnailExport, FailedWritesLeaveNothingBehind) {
    TempFolder dir;
    auto renderer = kiv::flash::createTestPatternRenderer();
    std::string error;
    EXPECT_FALSE(exportThumbnail(
        *renderer, request(dir / "m.swf", dir / "no/folder/t.bmp", exportTypeBmp, 3, 2), &error));
    EXPECT_FALSE(exportThumbnail(
        *renderer, request(dir / "m.swf", dir / "no/folder/t.jpg", exportTypeJpeg, 3, 2), &error));

    writeFile(dir / "t.bmp", "old bitmap");
    writeFile(dir / "t.jpg", "old picture");
    for (long type : {long(exportTypeBmp), long(exportTypeJpeg)}) {
        SCOPED_TRACE(type);
        const fs::path dest = dir / (type == exportTypeBmp ? "t.bmp" : "t.jpg");
        bool exported;
        {
            // The limit lives only for this block. A 200x200 bitmap needs 54 + 600 * 200 = 120054
            // bytes, so writing stops far short of the end.
            FileSizeLimit limit(4096);
            exported =
                exportThumbnail(*renderer, request(dir / "m.swf", dest, type, 200, 200), &error);
        }
        EXPECT_FALSE(exported);
        // libjpeg's fatal error comes back to us instead of ending the process.
        EXPECT_NE(error.find(type == exportTypeBmp ? "cannot write the bitmap"
                                                   : "JPEG compression failed"),
                  std::string::npos)
            << error;
    }
    EXPECT_EQ(readFile(dir / "t.bmp"), "old bitmap");
    EXPECT_EQ(readFile(dir / "t.jpg"), "old picture");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.bmp", "t.jpg"}));
}
