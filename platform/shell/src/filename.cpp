/*
 * Makes the base of a file name from free text such as a title: characters a name refuses become
 * spaces, blanks and dots at the end go, and what is left is cut so that base and rest together
 * stay within MaxMadeFileNameBytes of UTF-8.
 */
#include "kivshell/filename.h"

#include "kivtext/text.h"

namespace kiv::shell {

namespace {

std::size_t utf8Size(std::u16string_view text) {
    return kiv::text::utf16ToUtf8(text).size();
}

void dropTrailingBlanksAndDots(std::u16string &base) {
    while (!base.empty() && (base.back() == u' ' || base.back() == u'.'))
        base.pop_back();
}

// `base` cut at a character boundary so that base + rest fits in
// MaxMadeFileNameBytes.
std::u16string fitFileName(std::u16string_view base, std::u16string_view rest) {
    const std::size_t restSize = utf8Size(rest);
    // A rest that fills the limit alone gives a budget of 0 and so an empty base; the test keeps
    // the unsigned subtraction from wrapping.
    const std::size_t budget =
        restSize < MaxMadeFileNameBytes ? MaxMadeFileNameBytes - restSize : 0;
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < base.size()) {
        // A surrogate pair is measured and kept as a whole, since a cut between its halves would
        // leave half a character.
        const bool pair = end + 1 < base.size() && base[end] >= 0xD800 && base[end] <= 0xDBFF &&
                          base[end + 1] >= 0xDC00 && base[end + 1] <= 0xDFFF;
        const std::size_t units = pair ? 2 : 1;
        const std::size_t bytes = utf8Size(base.substr(end, units));
        if (used + bytes > budget)
            break;
        used += bytes;
        end += units;
    }
    return std::u16string(base.substr(0, end));
}

} // namespace

std::u16string toFileNameText(std::u16string_view text) {
    static constexpr std::u16string_view refused = u"\\/:,*?\"<>|";
    std::u16string name(text);
    for (char16_t &c : name) {
        if (c < 0x20 || c == 0x7F || refused.find(c) != std::u16string_view::npos)
            c = u' ';
    }
    return name;
}

std::u16string fileNameBase(std::u16string_view title, std::u16string_view rest) {
    std::u16string base = toFileNameText(title);
    dropTrailingBlanksAndDots(base);
    // A title such as "?.." becomes " .." and then nothing.
    if (base.empty())
        base = u"untitled";
    base = fitFileName(base, rest);
    // A cut can leave a blank or a dot at the end again.
    dropTrailingBlanksAndDots(base);
    return base;
}

} // namespace kiv::shell
