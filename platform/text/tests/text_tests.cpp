/*
 * Checks the conversions between CP932, UTF-16 and UTF-8, the stepping through CP932 text, the
 * encoding names and the ASCII case functions. The larger tests run through tables of named cases
 * and attach the name to a failure. CP932 and UTF-8 bytes beyond ASCII are written as escapes, so
 * the expected values do not depend on how the source file is encoded. The tests share just one
 * constant table, so their order does not matter.
 */
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace kiv::text;

namespace {

struct RoundTrip {
    const char *name;
    std::u16string utf16;
    std::string cp932;
};

// The characters where CP932 differs from JIS Shift_JIS, plus the trail byte
// that collides with '\\'.
const std::vector<RoundTrip> roundTrips = {
    {"backslash", u"\\", "\x5C"},
    {"tilde", u"~", "\x7E"},
    {"halfwidth katakana a", u"\uFF71", "\xB1"},
    {"halfwidth katakana run", u"\uFF76\uFF85", "\xB6\xC5"},
    {"circled one (NEC row 13)", u"\u2460", "\x87\x40"},
    {"kanji", u"\u6F22", "\x8A\xBF"},
    {"kanji with 0x5C trail", u"\u8868", "\x95\x5C"},
    {"fullwidth tilde", u"\uFF5E", "\x81\x60"},
    {"IBM extension kanji", u"\u9AD9", "\xFB\xFC"},
    {"single bytes only Windows maps", u"a\u0080z\uF8F0\uF8F1A\uF8F2\uF8F3",
     "a\x80z\xA0\xFD"
     "A\xFE\xFF"},
    {"mixed", u"C:\\\u8868\\a\u2460.txt", "C:\\\x95\x5C\\a\x87\x40.txt"},
    {"empty", u"", ""},
};

TEST(Cp932, RoundTripsCharactersThatDifferFromShiftJis) {
    for (const auto &c : roundTrips) {
        SCOPED_TRACE(c.name);
        // Starts as true, so that the false below proves the call wrote it.
        bool usedDefault = true;
        EXPECT_EQ(utf16ToCp932(c.utf16, Cp932Fallback::DefaultChar, &usedDefault), c.cp932);
        EXPECT_FALSE(usedDefault);
        EXPECT_EQ(cp932ToUtf16(c.cp932), c.utf16);
        // utf16ToUtf8 builds the expected text here; the Utf8 tests pin that function to literal
        // bytes.
        EXPECT_EQ(cp932ToUtf8(c.cp932), utf16ToUtf8(c.utf16));
        EXPECT_EQ(utf8ToCp932(utf16ToUtf8(c.utf16)), c.cp932);
    }
}

// Each input is converted once per fallback. The emoji's two units give one reference, 128512 or
// 0x1F600. Lone surrogates become 65533, which is U+FFFD, since XML does not allow a reference to
// a surrogate.
TEST(Cp932, CharactersItLacksUseTheFallback) {
    struct Case {
        const char *name;
        std::u16string in;
        std::string defaultChar;
        std::string reference;
    };
    const std::vector<Case> cases = {
        {"emoji as surrogate pair", u"a\U0001F600b", "a?b", "a&#128512;b"},
        {"euro sign", u"\u20AC", "?", "&#8364;"},
        {"two in a row", u"\u20AC\u20AC\u6F22", "??\x8A\xBF", "&#8364;&#8364;\x8A\xBF"},
        {"lone high surrogate inside", u"x\xD83Dy", "x?y", "x&#65533;y"},
        {"lone high surrogate at the end", u"\u6F22\xD83D", "\x8A\xBF?", "\x8A\xBF&#65533;"},
        {"lone low surrogate", u"\xDE00", "?", "&#65533;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool usedDefault = false;
        EXPECT_EQ(utf16ToCp932(c.in, Cp932Fallback::DefaultChar, &usedDefault), c.defaultChar);
        EXPECT_TRUE(usedDefault);
        // Cleared between the calls, or the first result would satisfy the second check.
        usedDefault = false;
        EXPECT_EQ(utf16ToCp932(c.in, Cp932Fallback::CharacterReference, &usedDefault), c.reference);
        EXPECT_TRUE(usedDefault);
    }
}

// Plain ASCII takes an early return in both functions, which has to reset the flag as well; the
// euro sign then goes the whole way and sets it.
TEST(Cp932, UsedDefaultIsResetOnEveryCall) {
    bool usedDefault = true;
    EXPECT_EQ(utf16ToCp932(u"plain", Cp932Fallback::DefaultChar, &usedDefault), "plain");
    EXPECT_FALSE(usedDefault);
    usedDefault = true;
    EXPECT_EQ(utf8ToCp932("plain", Cp932Fallback::DefaultChar, &usedDefault), "plain");
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(utf8ToCp932("\xE2\x82\xAC", Cp932Fallback::CharacterReference, &usedDefault),
              "&#8364;");
    EXPECT_TRUE(usedDefault);
}

// The 6000 input units give a work buffer of 12016 bytes, while the result has 22000. It still
// works because iconv stops at each emoji and the pieces are collected in a string that grows.
TEST(Cp932, LongTextWithManyFallbacksKeepsEverything) {
    std::u16string in;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        in += u"\u6F22\U0001F600";
        expected += "\x8A\xBF&#128512;";
    }
    EXPECT_EQ(utf16ToCp932(in, Cp932Fallback::CharacterReference), expected);
}

// An undefined pair gives one U+30FB, but 0x22 cannot trail, so there the lead byte alone is
// replaced and the quote stays. An incomplete pair at the end leaves no character at all.
TEST(Cp932, DecodesUnmappedBytesAsMiddleDot) {
    struct Case {
        const char *name;
        std::string in;
        std::u16string out;
    };
    const std::vector<Case> cases = {
        {"unmapped pair", "a\x85\x40z", u"a\u30FBz"},
        {"lead byte before a byte that cannot trail", "\x81\x22x", u"\u30FB\"x"},
        {"lone trailing lead byte is dropped", "ab\x8A", u"ab"},
        {"lone trailing lead byte after kanji", "\x8A\xBF\x95", u"\u6F22"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp932ToUtf16(c.in), c.out);
    }
}

// Uses the per-thread descriptors in parallel. The emoji makes iconv stop with an error in each
// round, so the following round also shows that the descriptor still works.
TEST(Cp932, ConvertsOnManyThreads) {
    std::vector<std::thread> threads;
    // Sized in advance and made of int, so that each thread writes an element of its own;
    // vector<bool> packs its elements, which would make that a data race.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ok, t] {
            for (int i = 0; i < 200; ++i) {
                if (cp932ToUtf16(utf16ToCp932(u"\u8868\u2460\U0001F600")) != u"\u8868\u2460?")
                    return;
            }
            ok[t] = 1;
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(ok[t], 1) << "thread " << t;
}

TEST(Utf8, DecodesValidText) {
    EXPECT_EQ(utf8ToUtf16("abc"), u"abc");
    EXPECT_EQ(utf8ToUtf16("\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"), u"\u00E9\u6F22\U0001F600");
    EXPECT_EQ(utf8ToUtf16("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
    EXPECT_EQ(utf16ToUtf8(u"\u00E9\u6F22\U0001F600"), "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
    // Runs of ASCII on both sides of other characters, up to the last unit below 0x80.
    EXPECT_EQ(utf16ToUtf8(u"<a x=\"1\">\u00E9\u6F22</a>\x7F\x80z"),
              "<a x=\"1\">\xC3\xA9\xE6\xBC\xA2</a>\x7F\xC2\x80z");
    // The length is given because a plain literal would end at the NUL.
    EXPECT_EQ(utf16ToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
}

// The number of U+FFFD shows how far decoding skips. F4 90 80 80 fails at 90, and the three bytes
// left are each bad on their own, so four come out; F0 9F 98 is a valid beginning and counts as
// one.
TEST(Utf8, ReplacesInvalidSequences) {
    struct Case {
        const char *name;
        std::string in;
        std::u16string out;
    };
    const std::vector<Case> cases = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong two byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead 0xFF", "\xFF", u"\uFFFD"},
        {"truncated at end", "a\xE6\xBC", u"a\uFFFD"},
        {"truncated before ASCII keeps the ASCII", "\xE6\xBC<", u"\uFFFD<"},
        {"truncated four byte", "\xF0\x9F\x98z", u"\uFFFDz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToUtf16(c.in), c.out);
        EXPECT_FALSE(isValidUtf8(c.in));
    }
}

TEST(Utf8, ValidatesText) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("plain ascii"));
    EXPECT_TRUE(isValidUtf8("\xE6\xBC\xA2\xF0\x9F\x98\x80\xEF\xBB\xBF"));
    EXPECT_FALSE(isValidUtf8("\x8A\xBF")); // CP932 bytes are not UTF-8
}

TEST(Utf16, SurrogatePairsAndLoneSurrogates) {
    EXPECT_EQ(utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    EXPECT_EQ(utf16ToUtf8(u"a\xD83D"
                          u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(u"\xD83D"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

// The bytes are 95 5C, 5C, 61, 95 5C, so the only real backslash is at 2. From 3 on there is just
// the trail byte at 5, which must not be found.
TEST(Cp932Navigation, FindSkipsTrailBytes) {
    // "表\a表" in CP932: both kanji end in 0x5C.
    const std::string text = "\x95\x5C\\a\x95\x5C";
    EXPECT_EQ(cp932Find(text, '\\'), 2u);
    EXPECT_EQ(cp932Find(text, '\\', 3), std::string_view::npos);
    EXPECT_EQ(cp932FindLast(text, '\\'), 2u);
    EXPECT_EQ(cp932Find(text, 'a'), 3u);
    EXPECT_EQ(cp932Find("\x95\x5C", '\\'), std::string_view::npos);
    EXPECT_EQ(cp932FindLast("\x95\x5C", '\\'), std::string_view::npos);
    EXPECT_EQ(cp932FindLast("a\\b\\", '\\'), 3u);
}

TEST(Cp932Navigation, NextPrevAndLength) {
    // a 表 ｱ 漢 b
    const std::string text = "a\x95\x5C\xB1\x8A\xBF"
                             "b";
    const std::vector<std::size_t> starts = {0, 1, 3, 4, 6};
    // Each start is checked from both sides: by the step forward from it and by the step back from
    // the next one, with the text's size standing in after the last.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : text.size();
        EXPECT_EQ(cp932Next(text, starts[i]), next) << i;
        EXPECT_EQ(cp932CharLength(text, starts[i]), next - starts[i]) << i;
        EXPECT_EQ(cp932Prev(text, next), starts[i]) << i;
    }
    EXPECT_EQ(cp932Next(text, text.size()), text.size());
    EXPECT_EQ(cp932Prev(text, 0), 0u);
    EXPECT_EQ(cp932CharLength(text, text.size()), 1u);
    EXPECT_EQ(cp932CharLength("\x8A", 0), 1u);   // lead byte at the end
    EXPECT_EQ(cp932CharLength("\x81\"", 0), 1u); // '"' cannot be a trail byte
    // Both edges of the two lead ranges, then the values just outside them.
    EXPECT_TRUE(isCp932LeadByte(0x81));
    EXPECT_TRUE(isCp932LeadByte(0x9F));
    EXPECT_TRUE(isCp932LeadByte(0xE0));
    EXPECT_TRUE(isCp932LeadByte(0xFC));
    EXPECT_FALSE(isCp932LeadByte(0x80));
    EXPECT_FALSE(isCp932LeadByte(0xA0));
    EXPECT_FALSE(isCp932LeadByte(0xB1));
    EXPECT_FALSE(isCp932LeadByte(0xDF));
    EXPECT_FALSE(isCp932LeadByte(0xFD));
    EXPECT_FALSE(isCp932LeadByte('\\'));
}

// "Shift_JIS " and "CP9320" show that neither a trailing space nor a longer name with a known
// beginning is accepted.
TEST(EncodingNames, RecognisesCp932Aliases) {
    const std::vector<std::pair<const char *, bool>> cases = {
        {"Shift_JIS", true}, {"SHIFT_JIS", true},   {"shift_jis", true},   {"SJIS", true},
        {"MS_Kanji", true},  {"x-sjis", true},      {"Windows-31J", true}, {"CP932", true},
        {"cp932", true},     {"UTF-8", false},      {"EUC-JP", false},     {"ISO-2022-JP", false},
        {"", false},         {"Shift_JIS ", false}, {"CP9320", false},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(isCp932EncodingName(name), expected) << name;
}

TEST(AsciiCase, FoldsOnlyAscii) {
    // C3 89 is a capital E with acute in UTF-8 and has to stay as it is, as does the full-width A
    // below.
    EXPECT_EQ(asciiLower("ABC-xyz_\xC3\x89"), "abc-xyz_\xC3\x89");
    EXPECT_EQ(asciiLower(u"ABC\u00C9\uFF21"), u"abc\u00C9\uFF21");
    EXPECT_TRUE(equalsIgnoreAsciiCase("Book.XML", "book.xml"));
    EXPECT_FALSE(equalsIgnoreAsciiCase("Book.XML", "book.xm"));
    // The two differ by 0x20, just as a capital and its small letter do.
    EXPECT_FALSE(equalsIgnoreAsciiCase("[", "{")); // only letters fold
    EXPECT_TRUE(equalsIgnoreAsciiCase(u"Book.XML", u"BOOK.xml"));
    EXPECT_FALSE(equalsIgnoreAsciiCase(u"\u00C9", u"\u00E9"));
}

} // namespace
