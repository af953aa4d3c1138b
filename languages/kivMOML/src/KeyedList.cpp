#include "KeyedList.h"

namespace kiv::moml {

namespace {
// Simple lower-case mapping of the letters that have case in the scripts
// MOML names are written in: Latin, Greek, Cyrillic and full-width Latin.
char16_t lower(char16_t c) {
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return char16_t(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 80);
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x178 && c != 0x17F) {
        // Latin Extended-A pairs: even upper, odd lower, except the block
        // 0x139-0x148 and 0x179-0x17E where odd is upper.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool isUpper = oddUpper ? (c & 1) : !(c & 1);
        return isUpper ? char16_t(c + 1) : c;
    }
    if (c >= 0xFF21 && c <= 0xFF3A)
        return char16_t(c + 32);
    return c;
}
} // namespace

std::u16string foldKey(std::u16string_view key) {
    std::u16string folded(key);
    for (char16_t &c : folded)
        c = lower(c);
    return folded;
}

} // namespace kiv::moml
