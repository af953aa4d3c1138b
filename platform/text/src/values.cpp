/*
 * Reads a rounded 32-bit integer from the start of a text, escapes text for XML and checks XML
 * names. The first two handle UTF-16 and UTF-8 through the same templates, which works because the
 * characters they look for are ASCII and no part of a longer character equals one of them. The
 * public overloads pick the character type; escapeXml starts from an empty string where
 * appendEscapedXml adds to the caller's.
 */
#include "kivtext/values.h"

#include "kivtext/text.h"

namespace kiv::text {

namespace {

bool isBlank(char32_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Skips blanks, then takes an optional sign, digits and a fraction, and ignores what follows.
// Without a digit the result is 0; an empty optional means only that the rounded value does not
// fit.
template <class Char> std::optional<std::int32_t> numberOf(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(char32_t(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-')))
        negative = text[i++] == Char('-');
    // The whole part, kept exactly while it can still fit; anything beyond
    // 2^31 is out of range whatever the fraction says.
    constexpr std::uint64_t Limit = std::uint64_t(1) << 32;
    std::uint64_t whole = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= Char('0') && text[i] <= Char('9')) {
        digits = true;
        whole = whole * 10 + std::uint64_t(text[i++] - Char('0'));
        // Held at 2^32 + 1, so that no number of digits can overflow 64 bits and the value remains
        // out of range.
        if (whole > Limit)
            whole = Limit + 1;
    }
    // The fraction decides only whether to round up: its first digit against
    // 5, and for exactly 5 whether any later digit is not 0.
    int first = -1;
    bool moreAfterFirst = false;
    if (i < text.size() && text[i] == Char('.')) {
        ++i;
        while (i < text.size() && text[i] >= Char('0') && text[i] <= Char('9')) {
            digits = true;
            const int digit = int(text[i++] - Char('0'));
            if (first < 0)
                first = digit;
            else if (digit != 0)
                moreAfterFirst = true;
        }
    }
    if (!digits)
        return 0;
    // Rounding works on the magnitude and the sign comes afterwards, so -2.5 gives -2 and -3.5
    // gives -4.
    bool up = false;
    if (first > 5 || (first == 5 && moreAfterFirst))
        up = true;
    else if (first == 5)
        up = (whole % 2) == 1; // a half: to the even neighbour
    if (up)
        ++whole;
    if (negative) {
        // The limit is one higher than on the positive side, as -2147483648 fits. Negating in 64
        // bits avoids the overflow that 32 bits would have there.
        if (whole > std::uint64_t(1) << 31)
            return std::nullopt;
        return std::int32_t(-std::int64_t(whole));
    }
    if (whole > std::uint64_t(INT32_MAX))
        return std::nullopt;
    return std::int32_t(whole);
}

// Returns null for a character that can stay as it is. The apostrophe is never replaced, so an
// escaped attribute value has to stand in double quotes.
template <class Char> const Char *reference(Char c, XmlPlace place);

template <> const char16_t *reference(char16_t c, XmlPlace place) {
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return place == XmlPlace::Attribute ? u"&quot;" : nullptr;
    default:
        return nullptr;
    }
}

template <> const char *reference(char c, XmlPlace place) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return place == XmlPlace::Attribute ? "&quot;" : nullptr;
    default:
        return nullptr;
    }
}

// `done` is the end of what has been copied, so stretches without markup go over whole: "a&b" goes
// as "a", the reference, then "b". `text` must not view `out`, whose buffer can move as it grows.
template <class Char>
void appendEscaped(std::basic_string<Char> &out, std::basic_string_view<Char> text,
                   XmlPlace place) {
    std::size_t done = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const Char *ref = reference(text[at], place);
        if (!ref)
            continue;
        out.append(text, done, at - done);
        out += ref;
        done = at + 1;
    }
    out.append(text, done);
}

// The colon is in none of these ranges, so a prefixed name such as "a:b" is refused.
bool isNameStart(char32_t c) {
    return (c >= U'A' && c <= U'Z') || c == U'_' || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
    return isNameStart(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

std::optional<std::int32_t> numberAtStart(std::u16string_view text) {
    return numberOf(text);
}

std::optional<std::int32_t> numberAtStart(std::string_view utf8) {
    return numberOf(utf8);
}

std::u16string escapeXml(std::u16string_view text, XmlPlace place) {
    std::u16string out;
    out.reserve(text.size());
    appendEscaped(out, text, place);
    return out;
}

std::string escapeXml(std::string_view utf8, XmlPlace place) {
    std::string out;
    out.reserve(utf8.size());
    appendEscaped(out, utf8, place);
    return out;
}

void appendEscapedXml(std::u16string &out, std::u16string_view text, XmlPlace place) {
    appendEscaped(out, text, place);
}

void appendEscapedXml(std::string &out, std::string_view utf8, XmlPlace place) {
    appendEscaped(out, utf8, place);
}

// Surrogate pairs are joined first because the ranges go by code point; a lone surrogate makes the
// name invalid.
bool isXmlName(std::u16string_view text) {
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        // After a pair at the start `i` is already 1, which makes no difference: above U+FFFF both
        // checks accept the same range.
        if (i == 0 ? !isNameStart(c) : !isNameChar(c))
            return false;
    }
    return true;
}

} // namespace kiv::text
