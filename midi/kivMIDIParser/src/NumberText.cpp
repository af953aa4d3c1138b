/*
 * Reads a number from the start of a text and passes it on as a double, as canonical text or as a
 * rounded LONG. numericValue does the reading and answers 0 where it finds no number.
 * canonicalNumberText and rangeEnd both start from its result, so they accept the same spellings.
 * Nothing is kept between calls.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kiv::midi {

namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool isDigit(char16_t c, int base) {
    if (base == 16)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (base == 8)
        return c >= u'0' && c <= u'7';
    return c >= u'0' && c <= u'9';
}

// Expects digits that isDigit has passed for the same base; or-ing 0x20 folds A-F onto a-f, so
// "1F" runs 0, 1, 31. The sum is a double, so long digit strings lose low digits instead of
// wrapping, and no digits give 0.
double radixValue(const std::u16string &digits, int base) {
    double value = 0;
    for (char16_t c : digits) {
        int d = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
        value = value * base + d;
    }
    return value;
}

} // namespace

double numericValue(std::u16string_view text) {
    // Blanks count nowhere, so "1 2" reads 12 and " - 5" reads -5.
    std::u16string compact;
    compact.reserve(text.size());
    for (char16_t c : text)
        if (!isBlank(c))
            compact.push_back(c);

    std::size_t i = 0;
    if (compact.size() >= 2 && compact[0] == u'&') {
        const char16_t kind = char16_t(compact[1] | 0x20);
        // Any other character after "&" leaves base 0 and the text reads as 0.
        const int base = kind == u'h' ? 16 : kind == u'o' ? 8 : 0;
        if (base) {
            std::u16string digits;
            for (i = 2; i < compact.size() && isDigit(compact[i], base); ++i)
                digits.push_back(compact[i]);
            return radixValue(digits, base);
        }
        return 0;
    }

    // The longest prefix that reads as a decimal number, handed to
    // from_chars as ASCII (it does not take a leading "+").
    std::string number;
    if (i < compact.size() && (compact[i] == u'+' || compact[i] == u'-')) {
        if (compact[i] == u'-')
            number.push_back('-');
        ++i;
    }
    // Set by a digit on either side of the point, so ".5" and "5." are numbers while "-" and "."
    // are 0.
    bool digits = false;
    for (; i < compact.size() && isDigit(compact[i], 10); ++i, digits = true)
        number.push_back(char(compact[i]));
    if (i < compact.size() && compact[i] == u'.') {
        number.push_back('.');
        for (++i; i < compact.size() && isDigit(compact[i], 10); ++i, digits = true)
            number.push_back(char(compact[i]));
    }
    if (!digits)
        return 0;
    // The exponent is collected apart and joined only once it has a digit: "2e+" stays 2, "2e+3"
    // gives 2000.
    if (i < compact.size() && (compact[i] == u'e' || compact[i] == u'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < compact.size() && (compact[j] == u'+' || compact[j] == u'-'))
            exponent.push_back(char(compact[j++]));
        bool expDigits = false;
        for (; j < compact.size() && isDigit(compact[j], 10); ++j, expDigits = true)
            exponent.push_back(char(compact[j]));
        if (expDigits)
            number += exponent;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large (or too small) for a double: the nearest it can hold.
        const bool negative = number[0] == '-';
        const bool tiny = number.find("e-") != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            value = -value;
    }
    return value;
}

std::u16string canonicalNumberText(std::u16string_view text) {
    double value = numericValue(text);
    if (value == 0)
        return u"0"; // also -0
    char buffer[64];
    // Infinity passes the first test but not the second, so it never reaches the cast. Whole
    // numbers from 1e15 up take the %G form as well, as in "1E+15".
    if (std::nearbyint(value) == value && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    else
        std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::u16string result;
    for (const char *p = buffer; *p; ++p)
        result.push_back(char16_t(*p));
    return result;
}

HRESULT rangeEnd(std::u16string_view text, LONG *result) {
    if (!result)
        return E_POINTER;
    *result = 0;
    // nearbyint rounds in the current mode, which is to nearest, halves to even.
    const double rounded = std::nearbyint(numericValue(text));
    // Tested after rounding and before the cast, which is undefined out of range: 2147483647.4
    // passes, 2147483647.5 rounds to 2147483648 and fails, as does "&HFFFFFFFF", read as
    // 4294967295.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return DISP_E_OVERFLOW;
    *result = static_cast<LONG>(rounded);
    return S_OK;
}

} // namespace kiv::midi
