/*
 * Converts FLV files built in memory and compares the resulting SWF with a movie put together
 * independently, field by field. convert() runs the whole converter through files in a temporary
 * folder, scan() runs only the first reading pass, and the resize table is checked by calling
 * computePlacement() directly. Expected holds what a test wants in the movie, and expectedMovie()
 * turns it into bytes, so a mismatch in any tag, length or bit width fails the comparison. The
 * error tests keep an old file at the destination and require that it stays as it was, with
 * nothing added beside it.
 */
#include "FileObject.h"
#include "FlvScanner.h"
#include "FlvToSwfConverter.h"
#include "fixtures.h"
#include "kivSWF.h"

#include <gtest/gtest.h>

using namespace kivSWF;
using namespace fixtures;

namespace {

constexpr std::uint8_t Audio = 8, Video = 9, Script = 18;

// The fixtures' function of this name is private to its own source file, so the width is worked
// out again here.
int bitsFor(std::int64_t v) {
    int n = 0;
    for (std::uint64_t m = v < 0 ? std::uint64_t(-v) : std::uint64_t(v); m; m >>= 1)
        ++n;
    return n ? n + 1 : 0;
}

std::string u16(std::uint16_t v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// Packs an SWF matrix without rotation and pads it to a whole byte. The caller states the field
// widths, so a test checks these as well as the values. With neither scale nor offset, 1 + 1 + 5
// zero bits make a single zero byte.
std::string matrix(bool hasScale, int scaleBits, std::int32_t sx, std::int32_t sy,
                   int translateBits, std::int32_t tx, std::int32_t ty) {
    BitPacker p;
    p.bits(hasScale, 1);
    if (hasScale) {
        p.bits(std::uint64_t(scaleBits), 5);
        p.sbits(sx, scaleBits);
        p.sbits(sy, scaleBits);
    }
    p.bits(0, 1);
    p.bits(std::uint64_t(translateBits), 5);
    p.sbits(tx, translateBits);
    p.sbits(ty, translateBits);
    return p.take();
}
const std::string Identity = matrix(false, 0, 0, 0, 0, 0, 0);

// The defaults match standardMetadata(): 320x240 in codec 2 at 15 frames per second. A test sets
// only what differs.
struct Expected {
    int version = 8;
    int stageWidth = 320, stageHeight = 240;
    std::uint16_t rate88 = 15 * 256;
    std::uint16_t videoWidth = 320, videoHeight = 240;
    std::uint8_t codec = 2;
    std::string matrix = Identity;
    std::vector<std::string> frames; // what each VideoFrame carries after its two ids
};

// The movie the builder must write, put together field by field.
std::string expectedMovie(const Expected &e) {
    BitPacker p;
    p.raw("FWS");
    p.byte(std::uint8_t(e.version));
    // Holds the place of the file length, which is filled in at the end once the size is known.
    p.u32(0);
    // Sizes are stored in twips, 20 to a pixel: 320 gives 6400, which needs 14 bits. The rectangle
    // then takes 5 + 4 * 14 = 61 bits, padded to 8 bytes.
    const std::int64_t tw = std::int64_t(e.stageWidth) * 20, th = std::int64_t(e.stageHeight) * 20;
    const int nbits = std::max(bitsFor(tw), bitsFor(th));
    p.bits(std::uint64_t(nbits), 5);
    p.sbits(0, nbits);
    p.sbits(tw, nbits);
    p.sbits(0, nbits);
    p.sbits(th, nbits);
    p.u16(e.rate88);
    const auto n = std::uint16_t(e.frames.size());
    p.u16(n);
    p.raw(swfTag(69, std::string(4, '\0')));
    p.raw(swfTag(9, "\xFF\xFF\xFF"));
    p.raw(swfTag(60,
                 u16(1) + u16(n) + u16(e.videoWidth) + u16(e.videoHeight) + std::string(1, '\0') +
                     std::string(1, char(e.codec)),
                 true));
    // Frame 0 places the video together with its matrix. Later frames name only the depth and the
    // frame number, so the first placement stays in force.
    for (std::uint16_t i = 0; i < n; ++i) {
        p.raw(i == 0 ? swfTag(26, "\x06" + u16(1) + u16(1) + e.matrix)
                     : swfTag(26, "\x11" + u16(1) + u16(i)));
        p.raw(swfTag(61, u16(1) + u16(i) + e.frames[i], true));
        p.raw(swfTag(1, ""));
    }
    p.raw(swfTag(0, ""));
    std::string movie = p.take();
    const auto size = std::uint32_t(movie.size());
    // Little-endian, into the four bytes after the signature and the version.
    for (int i = 0; i < 4; ++i)
        movie[4 + i] = char(size >> (8 * i));
    return movie;
}

std::string standardMetadata(double frameRate = 15) {
    std::string props = amfName("duration") + amfNumber(10) + amfName("width") + amfNumber(320) +
                        amfName("height") + amfNumber(240) + amfName("framerate") +
                        amfNumber(frameRate) + amfName("videocodecid") + amfNumber(2);
    return amfMetadata(props, 5);
}

// Repeatable bytes that differ between neighbouring packets, 40 to 339 long: payload(10) has 40 +
// 370 % 300 = 110 bytes.
std::string payload(int i) {
    std::string bytes(40 + (i * 37) % 300, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = char(i * 7 + k);
    return bytes;
}

struct Conversion {
    bool ok;
    int error;
    std::string movie;
};

// Removes any earlier output first, so an empty movie in the result means that this conversion
// left none. The method comes before the size here but after it in the converter's own call.
Conversion convert(const TempFolder &dir, const std::string &flv, int version = 8, long method = 4,
                   long width = 0, long height = 0, long rate = 0) {
    writeFile(dir / "in.flv", flv);
    std::error_code ec;
    fs::remove(dir / "out.swf", ec);
    CFlvToSwfConverter converter;
    bool ok = converter.convert((dir / "in.flv").string(), (dir / "out.swf").string(), version,
                                width, height, method, rate);
    return {ok, converter.errorCode(),
            fs::exists(dir / "out.swf") ? readFile(dir / "out.swf") : ""};
}

FlvInfo scan(const TempFolder &dir, const std::string &flv) {
    writeFile(dir / "scan.flv", flv);
    CFileObjectImpl file((dir / "scan.flv").string(), OpenRead);
    FlvInfo info;
    scanFlv(file, &info);
    return info;
}

} // namespace

// The importer's case: a 320x240 video of 100 tags with metadata, audio in
// between, exported at the video's own size and rate.
TEST(FlvToSwf, BuildsTheExpectedMovieByteForByte) {
    std::vector<FlvTag> tags{{Script, standardMetadata()}};
    Expected e;
    for (int i = 0; i < 100; ++i) {
        std::string packet = h263Packet(5, 0, 0, payload(i));
        tags.push_back({Video, packet});
        // Audio packets are not added to the expected frames, so one that slips into the movie
        // breaks the comparison.
        if (i % 10 == 0)
            tags.push_back({Audio, "\x2F" + payload(i)});
        // A movie frame carries the packet without its first byte, which holds the frame type and
        // the codec.
        e.frames.push_back(packet.substr(1));
    }
    TempFolder dir;
    Conversion c = convert(dir, flvFile(tags));
    ASSERT_TRUE(c.ok) << c.error;
    const std::string want = expectedMovie(e);
    ASSERT_EQ(c.movie.size(), want.size());
    EXPECT_EQ(c.movie, want);
    // What a reader sees first.
    EXPECT_EQ(c.movie.substr(0, 4), "FWS\x08");
    // Offset 16 is the 8 header bytes plus the rectangle. The rate 15.0 is 0x0F00 and the 100
    // frames are 0x0064, both low byte first.
    EXPECT_EQ(c.movie.substr(16, 4),
              std::string("\x00\x0F\x64\x00", 4)); // after the 8-byte rectangle
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.flv", "out.swf"}));

    e.version = 9;
    c = convert(dir, flvFile(tags), 9);
    EXPECT_EQ(c.movie, expectedMovie(e));
}

TEST(FlvToSwf, FrameRateFromMetadataOrCaller) {
    std::vector<FlvTag> packets{{Video, h263Packet(5, 0, 0, "x")}};
    // A caller's rate of 0 leaves the choice to the metadata and, without any, to the default of
    // 12. The rate is stored as 8.8 fixed point and its fraction is dropped: 29.97 becomes 29 *
    // 256 = 7424.
    struct Case {
        const char *name;
        std::string metadata;
        long rate;
        std::uint16_t rate88;
    } cases[] = {
        {"29.97 from metadata", standardMetadata(29.97), 0, 29 * 256},
        {"caller's 30 wins", standardMetadata(29.97), 30, 30 * 256},
        {"no metadata: 12", "", 0, 12 * 256},
        {"highest that fits", "", 255, 255 * 256},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FlvTag> tags = packets;
        if (!c.metadata.empty())
            tags.insert(tags.begin(), {Script, c.metadata});
        Conversion r = convert(dir, flvFile(tags), 8, 4, 0, 0, c.rate);
        ASSERT_TRUE(r.ok);
        Expected e;
        e.rate88 = c.rate88;
        e.frames = {h263Packet(5, 0, 0, "x").substr(1)};
        EXPECT_EQ(r.movie, expectedMovie(e));
    }
}

TEST(FlvToSwf, SizeFromTheFirstH263Packet) {
    struct Case {
        int pictureSize, width, height;
        std::uint16_t wantW, wantH;
    } cases[] = {
        {0, 200, 100, 200, 100}, {1, 1000, 700, 1000, 700}, {2, 0, 0, 352, 288},
        {3, 0, 0, 176, 144},     {4, 0, 0, 128, 96},        {5, 0, 0, 320, 240},
        {6, 0, 0, 160, 120},     {7, 0, 0, 0, 0},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pictureSize);
        // The second packet claims 9x9 and must not replace the size from the first, even for code
        // 7, where the first gives none.
        FlvInfo info = scan(dir, flvFile({{Video, h263Packet(c.pictureSize, c.width, c.height, "")},
                                          {Video, h263Packet(1, 9, 9, "")}}));
        EXPECT_EQ(info.width, c.wantW);
        EXPECT_EQ(info.height, c.wantH);
        EXPECT_EQ(info.codecId, 2);
        EXPECT_EQ(info.videoTags.size(), 2u);
        EXPECT_EQ(info.frameRate, 12.0);
    }
}

// Only an H.263 packet is read as an H.263 header: a VP6 first packet
// leaves the size unknown.
TEST(FlvToSwf, OtherCodecsAreNotReadAsH263) {
    std::string vp6 = h263Packet(5, 0, 0, "payload");
    // The remaining bytes still form a 320x240 H.263 header, so the zero sizes below show that the
    // codec was looked at first.
    vp6[0] = 0x14; // key frame, codec 4
    TempFolder dir;
    FlvInfo info = scan(dir, flvFile({{Video, vp6}}));
    EXPECT_EQ(info.codecId, 4);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}

TEST(FlvToSwf, MetadataValuesOfEveryTypeAreSteppedOver) {
    const std::string object = "\x03" + amfName("width") + amfNumber(1) + amfName("deep") + "\x03" +
                               amfName("height") + amfNumber(2) + std::string("\0\0\x09", 3) +
                               std::string("\0\0\x09", 3);
    const std::string ecma = std::string("\x08\0\0\0\x01", 5) + amfName("height") + amfNumber(3) +
                             std::string("\0\0\x09", 3);
    const std::string strict =
        std::string("\x0A\0\0\0\x03", 5) + amfNumber(4) + amfString("s") + "\x05";
    const std::string longString = std::string("\x0C\0\0\0\x03", 5) + "abc";
    const std::string date = "\x0B" + std::string(8, '\x41') + std::string(2, '\0');
    struct Case {
        const char *name;
        std::string value;
    } cases[] = {
        {"string", amfString("Lavf")},
        {"boolean", "\x01\x01"},
        {"object", object},
        {"null", "\x05"},
        {"undefined", "\x06"},
        {"ECMA array", ecma},
        {"strict array", strict},
        {"date", date},
        {"long string", longString},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The value under test comes first, so stepping over it by one byte too many or too few
        // loses the three properties that follow.
        std::string props = amfName("encoder") + c.value + amfName("width") + amfNumber(640) +
                            amfName("height") + amfNumber(360) + amfName("framerate") +
                            amfNumber(25);
        FlvInfo info = scan(dir, flvFile({{Script, amfMetadata(props, 4)}}));
        EXPECT_EQ(info.width, 640);
        EXPECT_EQ(info.height, 360);
        EXPECT_EQ(info.frameRate, 25.0);
    }
}

TEST(FlvToSwf, ScriptDataReadingStopsAtWhatDoesNotFit) {
    const std::string size = amfName("width") + amfNumber(640) + amfName("height") + amfNumber(360);
    std::string deep; // strict arrays nested 50 deep, each holding the next
    for (int i = 0; i < 50; ++i)
        deep += std::string("\x0A\0\0\0\x01", 5);
    // The width tells how far reading got, with 0 where it stopped before a usable width. An empty
    // name closes the array whatever byte follows. If that byte is the object end, 9, the tag is
    // finished and a later width of 1 is ignored; otherwise the next array is read and its 200
    // replaces 100, provided a property came before the empty name.
    struct Case {
        const char *name;
        std::string data;
        std::uint16_t width;
    } cases[] = {
        {"well-formed", amfMetadata(size, 2), 640},
        {"value of an unknown type", amfMetadata(amfName("x") + "\x0D" + size, 3), 0},
        {"strict array longer than the tag",
         amfMetadata(amfName("x") + std::string("\x0A\x7F\xFF\xFF\xFF", 5) + size, 3), 0},
        {"name longer than the tag",
         amfString("onMetaData") + std::string("\x08\0\0\0\x01\x7F\xFF", 7), 0},
        {"number cut short",
         amfString("m") + std::string("\x08\0\0\0\x01", 5) + amfName("width") +
             std::string("\0\x40\x84", 3),
         0},
        {"empty name then another value",
         amfString("m") + std::string("\x08\0\0\0\x02", 5) + amfName("width") + amfNumber(100) +
             std::string("\0\0\x07", 3) + "\x08" + std::string("\0\0\0\x01", 4) + amfName("width") +
             amfNumber(200) + std::string("\0\0\x09", 3),
         200},
        {"empty name before any property",
         amfString("m") + std::string("\x08\0\0\0\x00\0\0\x07", 8) + "\x08" +
             std::string("\0\0\0\x01", 4) + size,
         0},
        {"object end ends the tag",
         amfMetadata(size, 2) + "\x08" + std::string("\0\0\0\x01", 4) + amfName("width") +
             amfNumber(1) + std::string("\0\0\x09", 3),
         640},
        {"deep nesting", amfMetadata(amfName("x") + deep + size, 3), 0},
        // At the top level only strings and ECMA arrays are read; any other
        // value ends the tag, even one that could be stepped over.
        {"top-level number first", amfNumber(1) + "\x08" + std::string("\0\0\0\x02", 4) + size, 0},
        {"top-level null first", "\x05\x08" + std::string("\0\0\0\x02", 4) + size, 0},
        {"top-level object instead of the array",
         amfString("onMetaData") + "\x03" + size + std::string("\0\0\x09", 3) + "\x08" +
             std::string("\0\0\0\x02", 4) + size,
         0},
        {"width out of range", amfMetadata(amfName("width") + amfNumber(1e300), 1), 0},
        {"width wraps", amfMetadata(amfName("width") + amfNumber(65536 + 12.5), 1), 12},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlvInfo info = scan(dir, flvFile({{Script, c.data}}));
        // Widths end up in 16 bits without their fraction: 65548.5 gives 65548 - 65536 = 12, while
        // 1e300 gives 0.
        EXPECT_EQ(info.width, c.width);
    }
}

// Video tags without picture data make no frame, in either pass; a tag cut
// off by the end of the file is not taken.
TEST(FlvToSwf, EmptyAndCutTagsMakeNoFrame) {
    std::string vp6 = std::string("\x14\x00", 2) + payload(1);
    std::string h263 = h263Packet(5, 0, 0, payload(2));
    // The empty tag and the lone 0x14 make no frame, but the lone 0x12 makes an empty one.
    // Together with the VP6 packet, the H.263 packet and the one whole tag appended below, that
    // gives the four frames expected.
    std::vector<FlvTag> tags{
        {Script, amfMetadata(amfName("width") + amfNumber(320) + amfName("height") +
                                 amfNumber(240) + amfName("videocodecid") + amfNumber(4),
                             3)},
        {Video, ""},
        {Video, "\x14"},
        {Video, vp6},
        {Video, "\x12"},
        {Video, h263}};
    std::string flv = flvFile(tags);
    std::string cut = flvFile({{Video, h263}, {Video, h263}});
    // Takes away the 4-byte trailing size and the last 6 data bytes, so the last tag's stated
    // length reaches past the end of the file.
    cut.resize(cut.size() - 10);
    flv += cut.substr(13); // a last tag whose data runs past the end

    TempFolder dir;
    Conversion c = convert(dir, flv);
    ASSERT_TRUE(c.ok) << c.error;
    Expected e;
    e.codec = 4;
    e.rate88 = 12 * 256;
    // The VP6 frame loses its first two bytes and gains a zero byte at the end, while H.263 frames
    // lose only the first byte.
    e.frames = {payload(1) + std::string(1, '\0'), "", h263.substr(1), h263.substr(1)};
    EXPECT_EQ(c.movie, expectedMovie(e));
}

TEST(FlvToSwf, AudioOnlyGivesAnEmptyMovie) {
    TempFolder dir;
    Conversion c = convert(dir, flvFile({{Script, standardMetadata()}, {Audio, "\x2F\x01\x02"}}));
    ASSERT_TRUE(c.ok);
    // With no frames the defaults still apply: the stage, rate and video stream definition come
    // from the metadata, and the frame count is 0.
    Expected e;
    EXPECT_EQ(c.movie, expectedMovie(e));
    EXPECT_EQ(c.movie.substr(c.movie.size() - 2), std::string(2, '\0'));
}

TEST(FlvToSwf, ResizeTable) {
    // Inscribed takes the larger of the two ratios and circumscribed the smaller; unknown methods
    // act as inscribed. For 320x320 on 640x480 the ratios are 2.0 and 1.5, so inscribed gives a
    // height of 640 and an offset of (480 - 640) / 2 = -80. Offsets drop their fraction towards
    // zero: 320x180 scaled by 480 / 180 is 853.33 wide, and (640 - 853.33) / 2 = -106.67 becomes
    // -106.
    struct Case {
        long method;
        double sw, sh, vw, vh;
        Placement want;
    } cases[] = {
        {resizeMethodInscribedSimilar, 640, 480, 320, 320, {2.0, 2.0, 0, -80}},
        {resizeMethodCircumscribedSimilar, 640, 480, 320, 320, {1.5, 1.5, 80, 0}},
        {resizeMethodFitScreen, 640, 480, 320, 320, {2.0, 1.5, 0, 0}},
        {7, 640, 480, 320, 320, {2.0, 2.0, 0, -80}},
        {-1, 640, 480, 320, 320, {2.0, 2.0, 0, -80}},
        {resizeMethodNoResize, 640, 480, 320, 320, {1.0, 1.0, 0, 0}},
        {resizeMethodFitMovie, 320, 320, 320, 320, {1.0, 1.0, 0, 0}},
        {resizeMethodInscribedSimilar, 640, 480, 320, 180, {480.0 / 180, 480.0 / 180, -106, 0}},
        {resizeMethodCircumscribedSimilar, 640, 480, 320, 180, {2.0, 2.0, 0, 60}},
        {resizeMethodCircumscribedSimilar, 100, 100, 33, 33, {100.0 / 33, 100.0 / 33, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        Placement at;
        ASSERT_TRUE(computePlacement(c.method, c.sw, c.sh, c.vw, c.vh, &at));
        EXPECT_DOUBLE_EQ(at.scaleX, c.want.scaleX);
        EXPECT_DOUBLE_EQ(at.scaleY, c.want.scaleY);
        EXPECT_EQ(at.offsetX, c.want.offsetX);
        EXPECT_EQ(at.offsetY, c.want.offsetY);
    }
    Placement at;
    // Each of these methods, the unknown 9 included, needs a ratio to the video size, so a zero
    // side is refused. The two methods checked next scale nothing and accept it.
    for (long method : {1L, 2L, 3L, 9L}) {
        EXPECT_FALSE(computePlacement(method, 640, 480, 0, 240, &at));
        EXPECT_FALSE(computePlacement(method, 640, 480, 320, 0, &at));
    }
    EXPECT_TRUE(computePlacement(resizeMethodNoResize, 640, 480, 0, 0, &at));
    EXPECT_TRUE(computePlacement(resizeMethodFitMovie, 0, 0, 0, 0, &at));
    EXPECT_FALSE(computePlacement(resizeMethodFitScreen, 3e9, 480, 1, 1, &at));
}

TEST(FlvToSwf, PlacementGoesIntoTheFirstMatrix) {
    std::string metadata = amfMetadata(amfName("width") + amfNumber(320) + amfName("height") +
                                           amfNumber(320) + amfName("videocodecid") + amfNumber(2),
                                       3);
    std::string packet = h263Packet(1, 320, 320, payload(3));
    // Offsets follow the resize table above but in twips: -80 pixels * 20 = -1600. When both
    // offsets are zero their field width is zero too, as in the fit-screen case.
    struct Case {
        long method;
        std::string matrix;
    } cases[] = {
        // scale 2.0 = 131072 (19 bits), offsets 0 and -1600 twips (12 bits)
        {resizeMethodInscribedSimilar, matrix(true, 19, 131072, 131072, 12, 0, -1600)},
        // scale 1.5 = 98304 (18 bits), offsets 1600 twips and 0
        {resizeMethodCircumscribedSimilar, matrix(true, 18, 98304, 98304, 12, 1600, 0)},
        {resizeMethodFitScreen, matrix(true, 19, 131072, 98304, 0, 0, 0)},
        {resizeMethodNoResize, Identity},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        Conversion r =
            convert(dir, flvFile({{Script, metadata}, {Video, packet}}), 8, c.method, 640, 480);
        ASSERT_TRUE(r.ok) << r.error;
        Expected e;
        e.stageWidth = 640;
        e.stageHeight = 480;
        e.videoHeight = 320;
        e.rate88 = 12 * 256;
        e.matrix = c.matrix;
        e.frames = {packet.substr(1)};
        EXPECT_EQ(r.movie, expectedMovie(e));
    }
}

TEST(FlvToSwf, RefusesWhatItCannotBuild) {
    std::string vp6 = std::string("\x14\x00", 2) + payload(1);
    std::string h263 = flvFile({{Video, h263Packet(5, 0, 0, "x")}});
    std::string sizeless = flvFile({{Video, vp6}});
    // The range cases sit just past different limits. 60000000 pixels are 1.2e9 twips, which need
    // 32 bits, while the 5-bit width field stops at 31. 20000000 pixels still fit in 30 bits, but
    // 20000000 / 320 = 62500 is more than a signed 16.16 scale can hold. A rate of 256 leaves no
    // room in the upper byte of 8.8.
    struct Case {
        const char *name;
        std::string flv;
        int version;
        long method, width, height, rate;
        int error;
    } cases[] = {
        {"unknown video size, inscribed", sizeless, 8, 1, 640, 480, 0,
         CFlvToSwfConverter::ErrorNoVideoSize},
        {"unknown video size, circumscribed", sizeless, 8, 2, 640, 480, 0,
         CFlvToSwfConverter::ErrorNoVideoSize},
        {"unknown video size, fit screen", sizeless, 8, 3, 640, 480, 0,
         CFlvToSwfConverter::ErrorNoVideoSize},
        {"variant 7", h263, 7, 4, 0, 0, 0, CFlvToSwfConverter::ErrorUnsupportedVariant},
        {"stage too wide for SWF", h263, 8, 0, 60000000, 480, 0,
         CFlvToSwfConverter::ErrorOutOfRange},
        {"negative frame rate", h263, 8, 4, 0, 0, -1, CFlvToSwfConverter::ErrorOutOfRange},
        {"frame rate 256", h263, 8, 4, 0, 0, 256, CFlvToSwfConverter::ErrorOutOfRange},
        {"scale beyond 16.16", h263, 8, 3, 20000000, 480, 0, CFlvToSwfConverter::ErrorOutOfRange},
    };
    TempFolder dir;
    writeFile(dir / "out.swf", "old");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in.flv", c.flv);
        CFlvToSwfConverter converter;
        EXPECT_FALSE(converter.convert((dir / "in.flv").string(), (dir / "out.swf").string(),
                                       c.version, c.width, c.height, c.method, c.rate));
        EXPECT_EQ(converter.errorCode(), c.error);
        EXPECT_EQ(readFile(dir / "out.swf"), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.flv", "out.swf"}));
    }
    // Without a size the movie itself can still be made at its own (empty) size.
    Conversion empty = convert(dir, sizeless, 8, resizeMethodFitMovie);
    EXPECT_TRUE(empty.ok);
}

TEST(FlvToSwf, CountsAtMost65535Frames) {
    TempFolder dir;
    // A lone codec byte still makes an empty frame, so the file stays small while the count
    // reaches its 16-bit limit.
    std::vector<FlvTag> tags(65535, FlvTag{Video, "\x12"});
    Conversion c = convert(dir, flvFile(tags));
    ASSERT_TRUE(c.ok);
    // The 8 header bytes, 1 for the rectangle and 2 for the rate put the frame count at offset 11.
    EXPECT_EQ(le16(c.movie, 11), 65535); // after the 1-byte empty rectangle
    // One more frame would wrap the 16-bit count to 0, so the conversion must be refused.
    tags.push_back({Video, "\x12"});
    c = convert(dir, flvFile(tags));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, CFlvToSwfConverter::ErrorTooManyFrames);
    EXPECT_EQ(c.movie, "");
}

TEST(FlvToSwf, FileErrorsLeaveNoPartialMovie) {
    TempFolder dir;
    std::vector<FlvTag> tags{{Script, standardMetadata()}};
    // Together the packets hold well over 20000 bytes, the size limit of the last case, so that
    // write has to fail midway.
    for (int i = 0; i < 200; ++i)
        tags.push_back({Video, h263Packet(5, 0, 0, payload(i))});
    writeFile(dir / "in.flv", flvFile(tags));
    writeFile(dir / "out.swf", "old");
    fs::create_directory(dir / "folder.flv");
    struct Case {
        const char *name;
        std::string source, dest;
        int error;
        rlim_t sizeLimit;
    } cases[] = {
        {"missing source", (dir / "none.flv").string(), (dir / "out.swf").string(),
         CFlvToSwfConverter::ErrorSourceMissing, 0},
        {"source is a folder", (dir / "folder.flv").string(), (dir / "out.swf").string(),
         CFlvToSwfConverter::ErrorSourceMissing, 0},
        {"destination folder missing", (dir / "in.flv").string(), (dir / "no/out.swf").string(),
         CFlvToSwfConverter::ErrorDestination, 0},
        {"write fails part way", (dir / "in.flv").string(), (dir / "out.swf").string(),
         CFlvToSwfConverter::ErrorFile, 20000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CFlvToSwfConverter converter;
        bool ok;
        {
            // Set only for a case that names a limit, with 0 meaning none, and gone at the end of
            // the block, before the checks run.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.sizeLimit)
                limit = std::make_unique<FileSizeLimit>(c.sizeLimit);
            ok = converter.convert(c.source, c.dest, 8, 0, 0, resizeMethodFitMovie, 0);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(converter.errorCode(), c.error);
        EXPECT_FALSE(converter.errorMessage().empty());
        // This holds even when writing had already begun, so a movie that fails part way must
        // never replace the old file.
        EXPECT_EQ(readFile(dir / "out.swf"), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder.flv", "in.flv", "out.swf"}));
    }
    CFlvToSwfConverter converter;
    converter.convert((dir / "none.flv").string(), (dir / "out.swf").string(), 8, 0, 0, 4, 0);
    // Compared as a whole with the Japanese text for a source file that was not found, so
    // rewording the message means changing this line too.
    EXPECT_EQ(converter.errorMessage(), "ソースファイルが見つかりません");
}
