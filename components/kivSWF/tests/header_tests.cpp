/*
 * Checks how the start of a movie becomes a MovieInfo: from bytes in memory through
 * parseSwfHeader, from a file through readSwfHeader, and through loadMovieInfo, which also takes
 * JPEG pictures. Fixtures build movies from chosen twip sizes, rates and frame counts, and the
 * tests expect those numbers back, with sizes in pixels, or false. Two helpers make zlib streams
 * that cannot be inflated to their end.
 */
#include "MovieInfo.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kivSWF;
using namespace fixtures;

namespace {

bool parse(const std::string &bytes, MovieInfo *info) {
    return parseSwfHeader(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), info);
}

// A zlib stream that needs a preset dictionary.
std::string deflateWithDictionary(const std::string &bytes) {
    z_stream s{};
    deflateInit(&s, Z_DEFAULT_COMPRESSION);
    const char dictionary[] = "some dictionary";
    // The dictionary must be set after deflateInit and before the first deflate call. zlib then
    // flags it in the stream's header, and inflate stops with Z_NEED_DICT before giving any
    // output.
    deflateSetDictionary(&s, reinterpret_cast<const Bytef *>(dictionary), sizeof dictionary);
    std::string out(deflateBound(&s, uLong(bytes.size())), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    ::deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// `bytes` deflated up to a byte boundary, followed by a block of the
// reserved type: the stream is damaged right after them.
std::string deflateThenBreak(const std::string &bytes) {
    z_stream s{};
    deflateInit(&s, Z_DEFAULT_COMPRESSION);
    // deflateBound covers a stream finished in one call; the 16 extra bytes leave room for the
    // empty block a sync flush appends.
    std::string out(deflateBound(&s, uLong(bytes.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    ::deflate(&s, Z_SYNC_FLUSH);
    out.resize(s.total_out);
    deflateEnd(&s);
    // The sync flush ended on a byte boundary, so the first 0xFF is read as a new block header:
    // its lowest bit marks the last block and the next two give type 3. inflate can still deliver
    // everything before it, then reports Z_DATA_ERROR.
    return out + "\xFF\xFF\xFF\xFF";
}

} // namespace

TEST(SwfHeader, ReadsPlainAndCompressedHeaders) {
    const std::string tags = swfTag(69, std::string(4, '\0')) + swfTag(1, "") + swfTag(0, "");
    // Twips are divided by 20 and rounded up: 11000 gives 550, 11001 gives 551, and a single twip
    // gives 1. 0x3FFFFFFF, the largest value of a signed 31-bit field, is 1073741823, and a
    // twentieth of it, 53687091.15, gives 53687092. Rates stay in 1/256 frame: 0x1800 is 6144, or
    // 24 fps.
    struct Case {
        const char *name;
        std::string bytes;
        MovieInfo want;
    } cases[] = {
        {"FWS 550x400 at 24 fps",
         swfMovie(false, 8, swfBody(11000, 8000, 0x1800, 10, tags)),
         {false, 8, 0, 550, 400, 6144, 10}},
        {"CWS through zlib",
         swfMovie(true, 10, swfBody(6400, 4800, 0x0C00, 300, tags)),
         {true, 10, 0, 320, 240, 3072, 300}},
        {"a twip more is a pixel more",
         swfMovie(false, 6, swfBody(11001, 1, 0x0100, 1, tags)),
         {false, 6, 0, 551, 1, 256, 1}},
        {"empty rectangle", swfMovie(false, 4, swfBody(0, 0, 0, 0, "")), {false, 4, 0, 0, 0, 0, 0}},
        {"widest rectangle",
         swfMovie(false, 9, swfBody(0x3FFFFFFF, 20, 0x1E00, 2, tags, 31)),
         {false, 9, 0, 53687092, 1, 0x1E00, 2}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds 0 for the length; the expected value is what the movie itself declares
        // in bytes 4 to 7.
        c.want.fileLength = std::int32_t(le32(c.bytes, 4));
        MovieInfo info;
        ASSERT_TRUE(parse(c.bytes, &info));
        EXPECT_EQ(info.compressed, c.want.compressed);
        EXPECT_EQ(info.version, c.want.version);
        EXPECT_EQ(info.fileLength, c.want.fileLength);
        EXPECT_EQ(info.width, c.want.width);
        EXPECT_EQ(info.height, c.want.height);
        EXPECT_EQ(info.frameRate, c.want.frameRate);
        EXPECT_EQ(info.frameCount, c.want.frameCount);
    }
}

// A header that is short, foreign or damaged gives false, never values read
// from beyond what the file holds.
TEST(SwfHeader, RefusesShortForeignAndDamagedHeaders) {
    const std::string body = swfBody(11000, 8000, 0x1800, 10, swfTag(1, ""));
    const std::string plain = swfMovie(false, 8, body);
    const std::string packed = swfMovie(true, 8, body);
    // The first 8 bytes of a compressed movie are stored as they are. 78 9C is a valid zlib
    // header, so the error lies in the first deflate block and not in the header check.
    std::string badStream = packed.substr(0, 8) + "\x78\x9C\xFF\xFF\xFF\xFF\xFF\xFF";
    std::string needsDictionary = packed.substr(0, 8) + deflateWithDictionary(body);
    // The plain movie ends with a 2-byte empty tag, so taking 3 bytes off the end also cuts the
    // frame count in half. The packed movie cut at 10 keeps only the 2-byte zlib header after its
    // fixed 8 bytes, so nothing can be inflated.
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"7 bytes", plain.substr(0, 7)},
        {"header only", plain.substr(0, 8)},
        {"ends inside the rectangle", plain.substr(0, 10)},
        {"ends inside the frame count", plain.substr(0, plain.size() - 3)},
        {"GWS", "G" + plain.substr(1)},
        {"ZWS (LZMA)", "Z" + plain.substr(1)},
        {"FWX", plain.substr(0, 2) + "X" + plain.substr(3)},
        {"zlib data error", badStream},
        {"zlib needs a dictionary", needsDictionary},
        {"compressed, cut inside the rectangle", packed.substr(0, 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MovieInfo info;
        EXPECT_FALSE(parse(c.bytes, &info));
    }
    // The body up to the frame count is all a header needs.
    MovieInfo info;
    EXPECT_TRUE(parse(plain.substr(0, plain.size() - 2), &info));
}

// Only the first 32 KiB are read: a compressed movie whose stream goes on far
// beyond them still gives its header, and a body cut off there is not damage.
TEST(SwfHeader, ReadsLargeMoviesFromTheirFirstBlock) {
    TempFolder dir;
    std::string frames;
    // The fixed seed gives the same movie on each run, and the unsigned product wraps modulo 2^32.
    // Take the top byte: the low bits of such a generator repeat after short periods and would
    // compress well.
    std::uint32_t noise = 12345; // hardly compressible content
    for (int i = 0; i < 4000; ++i) {
        std::string action(30, '\0');
        for (char &c : action)
            c = char((noise = noise * 1103515245 + 12345) >> 24);
        frames += swfTag(12, action);
    }
    const std::string body = swfBody(20000, 10000, 0x1900, 4000, frames);
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "CWS" : "FWS");
        std::string movie = swfMovie(compressed, 9, body);
        // 4000 payloads of 30 bytes make 120000 bytes. If they compressed well, the CWS file could
        // fit into the block read and the test would no longer cover a cut stream.
        ASSERT_GT(movie.size(), SwfHeaderReadSize * 2);
        writeFile(dir / "big.swf", movie);
        MovieInfo info;
        ASSERT_TRUE(readSwfHeader((dir / "big.swf").string(), &info));
        EXPECT_EQ(info.width, 1000);
        EXPECT_EQ(info.height, 500);
        EXPECT_EQ(info.frameRate, 0x1900);
        EXPECT_EQ(info.frameCount, 4000);
        // The declared length counts the 8 fixed bytes plus the body before compression, so both
        // forms expect the same number.
        EXPECT_EQ(info.fileLength, std::int32_t(body.size() + 8));
    }
    MovieInfo info;
    EXPECT_FALSE(readSwfHeader((dir / "missing.swf").string(), &info));
}

// Only the start of a compressed body is inflated, as far as the header
// needs: damage in the stream after it, within the block read or not, does
// not keep the header from being read, while damage inside it still does.
TEST(SwfHeader, InflatesTheBodyOnlyAsFarAsTheHeader) {
    const std::string body =
        swfBody(11000, 8000, 0x1800, 10, swfTag(12, std::string(2000, '\x07')) + swfTag(1, ""));
    // The length field is left at zero, so the cases that succeed also require that a mismatch
    // with the body is accepted.
    const std::string head = "CWS\x08" + std::string(4, '\0');
    struct Case {
        const char *name;
        // With 15-bit fields, the fewest that hold 11000 and a sign, the rectangle takes 5 + 4 *
        // 15 = 65 bits, so 9 bytes. Rate and frame count add 2 each, and the header ends after 13:
        // 64 intact bytes suffice, 12 do not.
        std::size_t intact; // bytes of the body before the damage
        bool read;
    } cases[] = {
        {"damaged 1 KB into the body", 1024, true},
        {"damaged 64 bytes into the body", 64, true},
        {"damaged inside the frame count", 12, false},
        {"damaged at once", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MovieInfo info;
        const bool read = parse(head + deflateThenBreak(body.substr(0, c.intact)), &info);
        EXPECT_EQ(read, c.read);
        if (read) {
            EXPECT_EQ(info.width, 550);
            EXPECT_EQ(info.height, 400);
            EXPECT_EQ(info.frameRate, 0x1800);
            EXPECT_EQ(info.frameCount, 10);
        }
    }
}

// Just .swf and .SWF at the very end of the path count. Mixed case, a trailing blank, a further
// extension or a match in a folder's name gives false.
TEST(SwfHeader, ExtensionChoosesTheReading) {
    struct Case {
        const char *path;
        bool swf;
    } cases[] = {
        {"movie.swf", true},         {"movie.SWF", true},     {"movie.Swf", false},
        {"movie.sWF", false},        {"movie.jpg", false},    {"movie", false},
        {"/a.swf/movie", false},     {"dir/x.y/m.swf", true}, {"movie.SWF.jpg", false},
        {"/tmp/ムービー.swf", true}, {"movie.swf ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasSwfExtension(c.path), c.swf) << c.path;
}

TEST(MovieInfo, LoadsMoviesAndJpegPictures) {
    TempFolder dir;
    const std::string movie = swfMovie(false, 8, swfBody(11000, 8000, 0x1800, 10, swfTag(1, "")));
    writeFile(dir / "movie.swf", movie);
    writeFile(dir / "MOVIE.SWF", movie);
    writeFile(dir / "movie.Swf", movie); // taken for a picture
    writeJpeg(dir / "picture.jpg", 640, 480, [](int x, int y) { return (x * y) & 0xFFFFFF; });
    writeJpeg(dir / "picture", 3, 7, [](int, int) { return 0x102030; });
    writeFile(dir / "garbage.jpg", "this is not a picture at all");
    writeFile(dir / "cut.jpg", readFile(dir / "picture.jpg").substr(0, 30));
    writeFile(dir / "empty.jpg", "");
    // A folder may carry the movie extension too. On Linux it can be opened for reading, and it is
    // the read that fails.
    fs::create_directory(dir / "folder.swf");

    // A picture reports version, length and rate as 0 and counts as one frame. The movie is
    // uncompressed, so its declared length equals its file size.
    struct Case {
        const char *name;
        bool loads;
        MovieInfo want;
    } cases[] = {
        {"movie.swf", true, {false, 8, std::int32_t(movie.size()), 550, 400, 6144, 10}},
        {"MOVIE.SWF", true, {false, 8, std::int32_t(movie.size()), 550, 400, 6144, 10}},
        {"movie.Swf", false, {}},
        {"picture.jpg", true, {false, 0, 0, 640, 480, 0, 1}},
        {"picture", true, {false, 0, 0, 3, 7, 0, 1}},
        {"garbage.jpg", false, {}},
        {"cut.jpg", false, {}},
        {"empty.jpg", false, {}},
        {"missing.swf", false, {}},
        {"folder.swf", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MovieInfo info;
        ASSERT_EQ(loadMovieInfo((dir / c.name).string(), &info), c.loads);
        if (!c.loads)
            continue;
        EXPECT_EQ(info.version, c.want.version);
        EXPECT_EQ(info.fileLength, c.want.fileLength);
        EXPECT_EQ(info.width, c.want.width);
        EXPECT_EQ(info.height, c.want.height);
        EXPECT_EQ(info.frameRate, c.want.frameRate);
        EXPECT_EQ(info.frameCount, c.want.frameCount);
    }
    MovieInfo info;
    EXPECT_FALSE(loadMovieInfo("", &info));
}
