/*
 * Tests the in-place conversion of a movie between the two ActionScript machines, the tag walk
 * that finds its flag byte, and the stream that writes SWF files. Movies are put together from
 * tags, so the expected result can be worked out as the source body with at most one byte changed.
 * Conversion cases also compare the folder listing, since the work goes through a temporary file
 * that must be gone whether the conversion succeeds or fails.
 */
#include "SwfConvert.h"
#include "SwfOutStream.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kivSWF;
using namespace fixtures;

namespace {

constexpr int FileAttributes = 69;

// Tags enough to spread the body over several 1024-byte pieces.
std::string filler(int count) {
    // A tag with 700 bytes of data needs the long header of 6 bytes, so two of them already take
    // 1412 bytes and pass the first piece.
    std::string tags;
    for (int i = 0; i < count; ++i)
        tags += swfTag(12, std::string(700, char('a' + i % 26)));
    return tags;
}

std::string attributes(std::uint8_t flags) {
    return swfTag(FileAttributes, std::string(1, char(flags)) + std::string(3, '\0'));
}

std::string body(const std::string &tags) {
    return swfBody(11000, 8000, 0x1800, 3, tags + swfTag(1, "") + swfTag(0, ""));
}

// Offset of the FileAttributes flags byte in a body made by body().
std::size_t flagsAt(const std::string &b, std::size_t firstTag = 0) {
    // The first five bits give the width n of four fields, rounded up to whole bytes. Four bytes
    // of rate and frame count follow, then the two-byte tag header. With n = 0 that is 1 + 4 + 2 =
    // 7. firstTag is the size of whatever stands before the tag.
    std::size_t rect = (5 + 4 * (std::uint8_t(b[0]) >> 3) + 7) / 8;
    return rect + 4 + firstTag + 2;
}

} // namespace

// A converted movie differs from its source only in the version byte and
// the ActionScript 3 flag; compressed movies are compared inflated.
TEST(Convert, RewritesVersionAndFlagOnly) {
    const std::string plainBody = body(attributes(0x01) + filler(4));
    const std::string packedBody = body(attributes(0x09) + filler(6));
    // The three-byte tag is forced into the long form, 6 + 3 = 9 bytes, which is the distance
    // handed to flagsAt below.
    const std::string longFirst =
        body(swfTag(9, "\xFF\xFF\xFF", true) + attributes(0x00) + filler(2));
    // The two filler tags push FileAttributes out of the first 1024 bytes, where the flag is no
    // longer changed; only the version is.
    const std::string lateAttributes = body(filler(2) + attributes(0x00));
    const std::string noAttributes = body(filler(3));
    // 1 byte of rectangle, 4 of rate and count, 6 of tag header and 1013 of data fill one piece
    // with nothing after it.
    const std::string exactPieces = swfBody(0, 0, 0, 0, swfTag(12, std::string(1013, 'x')), 0);
    ASSERT_EQ(exactPieces.size(), 1024u);

    // Only bit 0x08 of the flags may change: 0x01 becomes 0x09 toward AVM2, and 0x09 becomes 0x01
    // toward AVM1. The version becomes 9 or 8, whatever it was before.
    struct Case {
        const char *name;
        bool compressed;
        std::uint8_t version;
        std::string body;
        bool toAvm2;
        std::uint8_t newVersion;
        std::size_t flagAt; // 0: no flag changes
        std::uint8_t newFlags;
    } cases[] = {
        {"FWS 8 to AVM2", false, 8, plainBody, true, 9, flagsAt(plainBody), 0x09},
        {"CWS 10 to AVM1", true, 10, packedBody, false, 8, flagsAt(packedBody), 0x01},
        {"FWS 9 to AVM1", false, 9, packedBody, false, 8, flagsAt(packedBody), 0x01},
        {"after a long tag", false, 7, longFirst, true, 9, flagsAt(longFirst, 9), 0x08},
        {"beyond the first piece", false, 8, lateAttributes, true, 9, 0, 0},
        {"version 6 without FileAttributes", false, 6, noAttributes, true, 9, 0, 0},
        {"CWS without FileAttributes", true, 5, noAttributes, true, 9, 0, 0},
        {"body of exactly one piece", false, 8, exactPieces, true, 9, 0, 0},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "movie.swf";
        const std::string original = swfMovie(c.compressed, c.version, c.body);
        writeFile(path, original);
        // The converted file takes the place of the old one and has to carry over its permissions,
        // checked below.
        chmod(path.c_str(), 0640);
        std::string message;
        ASSERT_EQ(convertMovie(path.string(), c.toAvm2, &message), ConvertOutcome::Converted)
            << message;
        const std::string converted = readFile(path);
        ASSERT_GE(converted.size(), 8u);
        EXPECT_EQ(converted.substr(0, 3), c.compressed ? "CWS" : "FWS");
        EXPECT_EQ(std::uint8_t(converted[3]), c.newVersion);
        // The length counts the 8 header bytes and the body before compression, so it is the same
        // for both signatures.
        EXPECT_EQ(le32(converted, 4), c.body.size() + 8);
        std::string want = c.body;
        if (c.flagAt)
            want[c.flagAt] = char(c.newFlags);
        EXPECT_EQ(c.compressed ? inflate(converted.substr(8)) : converted.substr(8), want);
        if (!c.compressed) {
            EXPECT_EQ(converted.substr(4, 4), original.substr(4, 4));
        }
        struct stat st;
        stat(path.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"movie.swf"});
    }
}

TEST(Convert, LeavesMoviesOnTheTargetSideAlone) {
    TempFolder dir;
    struct Case {
        std::uint8_t version;
        // The version alone decides: 9 and above is the AVM2 side, 8 and below the AVM1 side. The
        // flag 0x08 is set in all four movies and makes no difference.
        bool toAvm2;
    } cases[] = {{9, true}, {10, true}, {8, false}, {1, false}};
    for (const Case &c : cases) {
        const std::string movie = swfMovie(false, c.version, body(attributes(0x08)));
        writeFile(dir / "m.swf", movie);
        std::string message;
        EXPECT_EQ(convertMovie((dir / "m.swf").string(), c.toAvm2, &message),
                  ConvertOutcome::AlreadyOnTarget);
        EXPECT_EQ(readFile(dir / "m.swf"), movie);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"m.swf"});
    }
}

// Every error names its cause and leaves the movie as it was, with no
// temporary file behind.
TEST(Convert, ErrorsLeaveTheMovieUntouched) {
    TempFolder dir;
    // Forty filler tags make about 28000 bytes, so the limit of 9000 in the last case stops the
    // output well after it has begun.
    const std::string movie = swfMovie(false, 8, body(attributes(0) + filler(40)));
    const std::string packed = swfMovie(true, 8, body(attributes(0) + filler(40)));
    fs::create_directory(dir / "folder.swf");
    struct Case {
        const char *name;
        std::string bytes; // written to m.swf unless empty
        std::string path;
        // Only the start of the message is compared. The missing file's path is expected without
        // its "sub/.." detour.
        std::string messageStart;
        rlim_t sizeLimit = 0;
    } cases[] = {
        {"empty path", "", "", "変換ファイルが未指定です。"},
        {"missing file", "", (dir / "sub/../missing.swf").string(),
         "元Swfファイル" + (dir / "missing.swf").string() + " が見つかりません。"},
        {"a folder", "", (dir / "folder.swf").string(), "元Swfファイル"},
        {"GWS", "G" + movie.substr(1), (dir / "m.swf").string(), "元Swfファイル"},
        {"ZWS (LZMA)", "Z" + movie.substr(1), (dir / "m.swf").string(), "元Swfファイル"},
        {"7 bytes", movie.substr(0, 7), (dir / "m.swf").string(), "元Swfファイル"},
        {"compressed, cut short", packed.substr(0, packed.size() / 2), (dir / "m.swf").string(),
         "inflate - zlib: 不明なエラー"},
        {"compressed, damaged", packed.substr(0, 8) + "garbage!garbage!", (dir / "m.swf").string(),
         "inflate - zlib: incorrect header check"},
        {"write fails part way", movie, (dir / "m.swf").string(), "CSwfOutStream::", 9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty())
            writeFile(dir / "m.swf", c.bytes);
        std::string message;
        ConvertOutcome outcome;
        if (c.sizeLimit) {
            // The limit is tied to this block, so it covers the conversion and not the file work
            // of the checks.
            FileSizeLimit limit(c.sizeLimit);
            outcome = convertMovie(c.path, true, &message);
        } else {
            outcome = convertMovie(c.path, true, &message);
        }
        EXPECT_EQ(outcome, ConvertOutcome::Failed);
        // Searching backwards from position 0 can match only there, which makes this a test for a
        // prefix.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
        if (!c.bytes.empty()) {
            EXPECT_EQ(readFile(dir / "m.swf"), c.bytes);
        }
        for (const std::string &name : dir.entries())
            EXPECT_TRUE(name == "folder.swf" || name == "m.swf") << name;
    }
}

// The walk never reads or writes outside the piece, whatever the tags claim.
TEST(Convert, TagWalkStaysInsideThePiece) {
    // An empty body is 5 bytes, so in the last case the tag header stands at 5 and 6 and the flags
    // at 7. The bytes 44 11 read as 0x1144, tag 69 with length 4. A length of 0xFFFFFFFF must not
    // wrap the position around, and a rectangle of 31-bit fields needs 17 bytes where the piece
    // has 10.
    struct Case {
        const char *name;
        std::string chunk;
        bool patched;
        std::size_t flagAt;
    } cases[] = {
        {"empty", "", false, 0},
        {"rectangle only", std::string("\x50\0\0", 3), false, 0},
        {"half a tag header", swfBody(0, 0, 0, 0, "", 0) + "\x44", false, 0},
        {"long length cut", swfBody(0, 0, 0, 0, "", 0) + std::string("\x7F\x11\x04\0", 4), false,
         0},
        {"FileAttributes without a body", swfBody(0, 0, 0, 0, "", 0) + "\x40\x11", false, 0},
        {"FileAttributes, flag outside", swfBody(0, 0, 0, 0, "", 0) + "\x44\x11", false, 0},
        {"huge tag before it",
         swfBody(0, 0, 0, 0, "", 0) + std::string("\x3F\x03\xFF\xFF\xFF\xFF", 6) + attributes(0),
         false, 0},
        {"rectangle claims 31 bits", std::string("\xF8\0\0\0", 4) + attributes(0), false, 0},
        {"found", swfBody(0, 0, 0, 0, "", 0) + attributes(0x40), true, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string chunk = c.chunk;
        EXPECT_EQ(
            patchFileAttributes(reinterpret_cast<std::uint8_t *>(chunk.data()), chunk.size(), true),
            c.patched);
        std::string want = c.chunk;
        // The other bits stay: 0x40 becomes 0x48.
        if (c.patched)
            want[c.flagAt] = char(want[c.flagAt] | 0x08);
        EXPECT_EQ(chunk, want);
    }
}

TEST(SwfOutStream, WritesHeaderBodyAndLength) {
    TempFolder dir;
    std::string payload;
    // A period of 251 does not divide 1000, so the five blocks written below differ, and a lost or
    // swapped one is noticed.
    for (int i = 0; i < 5000; ++i)
        payload += char(i % 251);
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "CWS" : "FWS");
        const fs::path path = dir / "out.swf";
        {
            CSwfOutStream out;
            // Writing needs initialize() first, and a second initialize() on an open stream throws
            // without disturbing the output that follows.
            EXPECT_THROW(out.write("x", 1), CStreamException);
            ASSERT_TRUE(out.initialize(path.string(), 7, compress));
            EXPECT_TRUE(out.isInitialized());
            EXPECT_THROW(out.initialize(path.string(), 7, compress), CStreamException);
            for (std::size_t at = 0; at < payload.size(); at += 1000)
                out.write(payload.data() + at, std::min<std::size_t>(1000, payload.size() - at));
            EXPECT_TRUE(out.terminate());
            // Calling terminate() again is allowed and still reports success.
            EXPECT_TRUE(out.terminate());
        }
        std::string file = readFile(path);
        EXPECT_EQ(file.substr(0, 4), std::string(compress ? "CWS" : "FWS") + "\x07");
        EXPECT_EQ(le32(file, 4), payload.size() + 8);
        EXPECT_EQ(compress ? inflate(file.substr(8)) : file.substr(8), payload);
    }
    // A file that cannot be opened is reported by an exception with this exact text, not by a
    // false return.
    CSwfOutStream out;
    try {
        out.initialize((dir / "no/folder/out.swf").string(), 8, false);
        ADD_FAILURE();
    } catch (const CStreamException &e) {
        EXPECT_STREQ(e.what(), "ファイルのオープンに失敗しました。");
    }
}
