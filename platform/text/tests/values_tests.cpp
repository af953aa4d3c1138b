// The number at the start of a text and the XML escaping of inserted texts.
#include "kivtext/text.h"
#include "kivtext/values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kiv::text;

// Ties are judged on the digits themselves: the last digit of 2.50000000000000000001 lifts it
// above the tie and 2.4999999999999999999 stays below, though as a double either would be 2.5.
TEST(NumberAtStart, ReadsLeadingNumbersWithHalvesToEven) {
    struct Case {
        // Empty for a value out of range, whereas a text without a number gives 0.
        std::u16string text;
        std::optional<std::int32_t> value;
    };
    // The limits apply after rounding: 2147483647.5 is a tie at an odd number, goes up and no
    // longer fits, while -2147483648.5 stays at the even -2147483648. That lowest value is written
    // as a difference because 2147483648 does not fit a 32-bit int literal.
    const Case cases[] = {
        {u"2.5", 2},
        {u"3.5", 4},
        {u"-2.5", -2},
        {u"-3.5", -4},
        {u" 7x", 7},
        {u"x", 0},
        {u"", 0},
        {u"-", 0},
        {u".", 0},
        {u"+4", 4},
        {u"\t\r\n 12 ", 12},
        {u"0.5", 0},
        {u"1.5", 2},
        {u".5", 0},
        {u".51", 1},
        {u"2.50000000000000000001", 3},
        {u"2.4999999999999999999", 2},
        {u"7.", 7},
        {u"1e3", 1},
        {u"00042", 42},
        {u"-0.4", 0},
        {u"- 3", 0},
        {u"2147483647", 2147483647},
        {u"2147483647.4", 2147483647},
        {u"2147483647.5", std::nullopt},
        {u"2147483648", std::nullopt},
        {u"-2147483648", -2147483647 - 1},
        {u"-2147483648.5", -2147483647 - 1},
        {u"-2147483649", std::nullopt},
        {u"99999999999", std::nullopt},
        {u"123456789012345678901234567890", std::nullopt},
        {u"\uFF11", 0}, // a full-width digit is no digit
    };
    for (const Case &c : cases) {
        EXPECT_EQ(numberAtStart(c.text), c.value) << utf16ToUtf8(c.text);
        // The UTF-8 overload has to agree with the UTF-16 one on each case.
        EXPECT_EQ(numberAtStart(utf16ToUtf8(c.text)), c.value) << utf16ToUtf8(c.text);
    }
}

TEST(EscapeXml, TextEscapesMarkupAndAttributesAlsoTheQuote) {
    EXPECT_EQ(escapeXml(u"a&b<c>d\"e'f"), u"a&amp;b&lt;c&gt;d\"e'f");
    EXPECT_EQ(escapeXml(u"a&b<c>d\"e'f", XmlPlace::Attribute), u"a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(escapeXml(std::string("x\"y"), XmlPlace::Attribute), "x&quot;y");
    EXPECT_EQ(escapeXml(std::string("R&B.swf")), "R&amp;B.swf");
    // Plain texts, line ends and other characters pass unchanged.
    EXPECT_EQ(escapeXml(u"plain \u3042\r\n\t"), u"plain \u3042\r\n\t");
    EXPECT_EQ(escapeXml(u"", XmlPlace::Attribute), u"");
    std::u16string out = u"<a>";
    // The call adds to what `out` holds, and the "<a>" already there is not escaped.
    appendEscapedXml(out, u"&&");
    EXPECT_EQ(out, u"<a>&amp;&amp;");
    std::string out8 = "v=\"";
    appendEscapedXml(out8, "<\"", XmlPlace::Attribute);
    EXPECT_EQ(out8, "v=\"&lt;&quot;");
}

TEST(IsXmlName, AcceptsNamesWithoutColons) {
    for (const std::u16string &name :
         {std::u16string(u"blink"), std::u16string(u"_a-b.c9"), std::u16string(u"\u3042\u3044"),
          std::u16string(u"a\u00B7b"), std::u16string(u"\U00010000x")})
        EXPECT_TRUE(isXmlName(name)) << utf16ToUtf8(name);
    // The refused names include a lone surrogate of either kind, built from its number, and
    // characters that may stand later in a name but not first, such as a digit or a hyphen.
    for (const std::u16string &name :
         {std::u16string(u""), std::u16string(u"9a"), std::u16string(u"-a"), std::u16string(u"a b"),
          std::u16string(u"a&b"), std::u16string(u"a:b"), std::u16string(u"<a"),
          std::u16string(u"a\""), std::u16string(1, char16_t(0xD800)),
          std::u16string(u"a") + char16_t(0xDC00)})
        EXPECT_FALSE(isXmlName(name)) << utf16ToUtf8(name);
}
