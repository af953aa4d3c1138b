/*
 * Converts text between UTF-8, UTF-16 and code page 932, steps through CP932 text by character and
 * compares ASCII without case. UTF-16 is the hub: utf8ToCp932 and cp932ToUtf8 chain two
 * conversions through it unless the text is pure ASCII, which is copied. UTF-8 is decoded and
 * encoded by hand, while CP932 goes through iconv descriptors kept per thread. Both CP932 loops
 * let iconv run until it stops, deal with the character it refused and resume after it. Malformed
 * UTF-8 turns into U+FFFD without an error; isValidUtf8 is the check for callers who need to know.
 */
#include "kivtext/text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace kiv::text {

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;
// What MultiByteToWideChar yields for a code page 932 byte or pair it cannot map.
constexpr char16_t Cp932Unmapped = 0x30FB;

// Naming the byte order keeps iconv from writing or expecting a byte order mark, and matching the
// machine's order lets char16_t arrays be handed over as they lie in memory.
constexpr const char *Utf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The cast matters where char is signed: 0x95 would be -107 there and pass as less than 0x80.
bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// 0x7F is left out and nothing below 0x40 can trail, so a quote or a digit after a lead byte is a
// character of its own. Backslash (0x5C) and the letters do fall inside the range.
bool isCp932TrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Decodes one UTF-8 sequence at `pos`. On a bad sequence returns U+FFFD and
// advances over its maximal valid prefix only (at least one byte), so a valid
// character that follows is never swallowed.
char32_t decodeUtf8(std::string_view s, std::size_t &pos, bool &valid) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    // The flag is separate from the result because a well-formed EF BF BD also decodes to U+FFFD.
    valid = true;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra;
    // Bounds for the next continuation byte. Only the first one after the lead can be narrower;
    // the loop widens them again. E6 BC A2 builds up 6, then 0x1BC, then 0x6F22.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        valid = false;
        ++pos;
        return ReplacementChar;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
            valid = false;
            // `i` is at the byte that did not fit, which is left for the next call. E6 BC 3C stops
            // at 3C after one U+FFFD; E0 80 stops at 80, which is then bad by itself.
            pos = i;
            return ReplacementChar;
        }
        cp = (cp << 6) | (byte(i) & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    pos = i;
    return cp;
}

// Expects a value up to U+10FFFF. U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, make D83D
// and its lower ten, 0x200, make DE00.
void appendUtf16(std::u16string &out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// iconv_open is slow, so each thread keeps its descriptors for its lifetime.
// Plain "SHIFT_JIS" is not an option: it maps 0x5C to the yen sign and lacks
// the NEC and IBM extensions that stored data uses.
class Converter {
  public:
    // When this throws, the destructor does not run, so the invalid descriptor never reaches
    // iconv_close.
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // The call with null buffers puts the descriptor back into its initial state, so whatever an
    // earlier conversion left behind, perhaps after an error, cannot affect the next one.
    iconv_t handle() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

  private:
    iconv_t cd_;
};

// An iconv descriptor must not be used by two threads at once, which thread_local rules out. It is
// opened at the thread's first non-ASCII conversion; if that throws, the next call tries again.
iconv_t toCp932() {
    thread_local Converter converter("CP932", Utf16Native);
    return converter.handle();
}

iconv_t fromCp932() {
    thread_local Converter converter(Utf16Native, "CP932");
    return converter.handle();
}

// Single bytes the Windows code page maps although iconv's CP932 does not:
// 0x80 to U+0080 and 0xA0, 0xFD, 0xFE, 0xFF to the private-use U+F8F0..U+F8F3.
constexpr std::pair<unsigned char, char16_t> WindowsOnlyBytes[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// For a character reference, U+20AC becomes "&#8364;", the decimal form. It is plain ASCII, so it
// fits into the CP932 output.
void appendFallback(std::string &out, char32_t cp, Cp932Fallback fallback) {
    if (fallback == Cp932Fallback::DefaultChar) {
        out.push_back('?');
        return;
    }
    // A lone surrogate has no character to refer to, and "&#55357;" would make
    // the XML ill-formed; refer to the replacement character instead.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = ReplacementChar;
    out += "&#";
    out += std::to_string(static_cast<std::uint32_t>(cp));
    out.push_back(';');
}

} // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    bool valid;
    while (pos < utf8.size()) {
        const unsigned char b = static_cast<unsigned char>(utf8[pos]);
        if (b < 0x80) {
            out.push_back(b);
            ++pos;
            continue;
        }
        appendUtf16(out, decodeUtf8(utf8, pos, valid));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        // A run of ASCII, most of any markup, goes over in one step.
        std::size_t run = i;
        while (run < utf16.size() && utf16[run] < 0x80)
            ++run;
        if (run > i) {
            const std::size_t at = out.size();
            out.resize(at + (run - i));
            for (std::size_t k = i; k < run; ++k)
                out[at + (k - i)] = static_cast<char>(utf16[k]);
            i = run - 1;
            continue;
        }
        char32_t c = utf16[i];
        if (isHighSurrogate(c) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            c = ReplacementChar;
        }
        appendUtf8(out, c);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    bool valid = true;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        decodeUtf8(bytes, pos, valid);
        // Tested after each call, since decodeUtf8 sets the flag anew and a later good sequence
        // would hide a bad one.
        if (!valid)
            return false;
    }
    return true;
}

// `usedDefault` may be null; otherwise it is written on the ASCII shortcut too, and becomes true
// for either kind of fallback.
std::string utf16ToCp932(std::u16string_view utf16, Cp932Fallback fallback, bool *usedDefault) {
    if (usedDefault)
        *usedDefault = false;
    if (isAscii(utf16))
        return std::string(utf16.begin(), utf16.end());

    iconv_t cd = toCp932();
    std::string out;
    // Two bytes per code unit covers every mapped character; only fallbacks grow it.
    std::string buffer(utf16.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(utf16.data()));
    std::size_t inLeft = utf16.size() * sizeof(char16_t);
    while (inLeft > 0) {
        char *outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // What was converted before an error counts as well: iconv has moved `in`, `inLeft` and
        // `outPtr` up to the character it refused.
        out.append(buffer.data(), outPtr);
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ (unmapped or lone surrogate) or EINVAL (high surrogate at the
        // end): replace one character and carry on after it.
        const auto *unit = reinterpret_cast<const char16_t *>(in);
        const std::size_t unitsLeft = inLeft / sizeof(char16_t);
        char32_t cp = unit[0];
        std::size_t consumed = 1;
        if (isHighSurrogate(cp) && unitsLeft > 1 && isLowSurrogate(unit[1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit[1] - 0xDC00);
            consumed = 2;
        }
        // These characters have an exact byte, so they are no fallback and leave `usedDefault`
        // alone: U+F8F0 goes out as 0xA0.
        const auto *single = std::find_if(std::begin(WindowsOnlyBytes), std::end(WindowsOnlyBytes),
                                          [cp](const auto &m) { return m.second == cp; });
        if (single != std::end(WindowsOnlyBytes)) {
            out.push_back(static_cast<char>(single->first));
        } else {
            appendFallback(out, cp, fallback);
            if (usedDefault)
                *usedDefault = true;
        }
        in += consumed * sizeof(char16_t);
        inLeft -= consumed * sizeof(char16_t);
    }
    return out;
}

std::u16string cp932ToUtf16(std::string_view cp932) {
    if (isAscii(cp932))
        return std::u16string(cp932.begin(), cp932.end());

    iconv_t cd = fromCp932();
    std::u16string out;
    // Every CP932 byte yields at most one UTF-16 code unit.
    std::u16string buffer(cp932.size() + 1, u'\0');
    char *in = const_cast<char *>(cp932.data());
    std::size_t inLeft = cp932.size();
    while (inLeft > 0) {
        char *outPtr = reinterpret_cast<char *>(buffer.data());
        std::size_t outLeft = buffer.size() * sizeof(char16_t);
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), reinterpret_cast<char16_t *>(outPtr));
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (errno == EINVAL) // a lead byte with nothing after it
            break;
        const auto lead = static_cast<unsigned char>(in[0]);
        // A pair counts as one unmapped character; a lead byte followed by a
        // byte that cannot trail stands alone, so the next character survives.
        const std::size_t skip = isCp932LeadByte(lead) && inLeft > 1 &&
                                         isCp932TrailByte(static_cast<unsigned char>(in[1]))
                                     ? 2
                                     : 1;
        const auto *single = std::find_if(std::begin(WindowsOnlyBytes), std::end(WindowsOnlyBytes),
                                          [lead](const auto &m) { return m.first == lead; });
        // No byte in the table is a lead byte, so a match means that one byte is skipped. 85 40
        // gives a single U+30FB; 81 22 gives U+30FB and leaves the quote for the next pass.
        out.push_back(single != std::end(WindowsOnlyBytes) ? single->second : Cp932Unmapped);
        in += skip;
        inLeft -= skip;
    }
    return out;
}

std::string utf8ToCp932(std::string_view utf8, Cp932Fallback fallback, bool *usedDefault) {
    if (isAscii(utf8)) {
        if (usedDefault)
            *usedDefault = false;
        return std::string(utf8);
    }
    return utf16ToCp932(utf8ToUtf16(utf8), fallback, usedDefault);
}

std::string cp932ToUtf8(std::string_view cp932) {
    if (isAscii(cp932))
        return std::string(cp932);
    return utf16ToUtf8(cp932ToUtf16(cp932));
}

// The gap between the ranges holds the single-byte halfwidth katakana, such as 0xB1.
bool isCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The result is never 0, not even at the end of the text, so a loop that adds it always advances.
// `pos` has to be the start of a character.
std::size_t cp932CharLength(std::string_view text, std::size_t pos) {
    if (pos + 1 < text.size() && isCp932LeadByte(static_cast<unsigned char>(text[pos])) &&
        isCp932TrailByte(static_cast<unsigned char>(text[pos + 1])))
        return 2;
    return 1;
}

std::size_t cp932Next(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return text.size();
    return pos + cp932CharLength(text, pos);
}

// Returns the start of the last character that begins before `pos`, and 0 for `pos` 0. If `pos` is
// inside a pair, that is the pair's own start. The cost grows with `pos`, so stepping backwards
// through a long text is quadratic.
std::size_t cp932Prev(std::string_view text, std::size_t pos) {
    // Trail bytes overlap with lead bytes and ASCII, so the boundary before
    // `pos` is only known by walking from the start.
    pos = std::min(pos, text.size());
    std::size_t prev = 0;
    for (std::size_t i = 0; i < pos; i = cp932Next(text, i))
        prev = i;
    return prev;
}

// `from` has to be the start of a character. In 95 5C the second byte equals a backslash: a search
// from 0 steps over it, but one from 1 would report it.
std::size_t cp932Find(std::string_view text, char ch, std::size_t from) {
    for (std::size_t i = from; i < text.size(); i = cp932Next(text, i)) {
        if (text[i] == ch)
            return i;
    }
    return std::string_view::npos;
}

std::size_t cp932FindLast(std::string_view text, char ch) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); i = cp932Next(text, i)) {
        if (text[i] == ch)
            found = i;
    }
    return found;
}

// Bytes from 0x80 up stay, so UTF-8 keeps its other characters. In CP932 a trail byte can equal a
// capital letter, and 83 41 would turn into 83 61.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::u16string asciiLower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t &c : out) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

namespace {
template <typename Char> Char lowerAscii(Char c) {
    return c >= Char('A') && c <= Char('Z') ? Char(c - Char('A') + Char('a')) : c;
}

// Sizes are compared first because std::equal takes its length from `a` alone and would read past
// a shorter `b`.
template <typename View> bool equalsFolded(View a, View b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto x, auto y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}
} // namespace

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return equalsFolded(a, b);
}

bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    return equalsFolded(a, b);
}

bool isCp932EncodingName(std::string_view name) {
    static constexpr std::string_view names[] = {"shift_jis",  "sjis",        "ms_kanji",
                                                 "x-sjis",     "windows-31j", "cp932",
                                                 "csshiftjis", "cswindows31j"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view n) { return equalsIgnoreAsciiCase(name, n); });
}

} // namespace kiv::text
