/*
 * Formats a date or a number, given as text, by a Basic-style pattern. formatValue tries the text
 * as a date, then as a number, and returns it unchanged when neither fits. Dates go through
 * formatDate, which expands runs of placeholder letters; numbers go through formatNumber, which
 * rounds on decimal digits from scaledDigits and lays them out by the pattern. Both use
 * scanPattern for quoted and escaped literals. The functions keep no state between calls.
 */
#include "ValueFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace kiv::xml {

namespace {

const char *const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char *const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Widens byte by byte, which is right for ASCII only.
void appendAscii(std::u16string &out, std::string_view text) {
    out.append(text.begin(), text.end());
}

// Pads with zeros to `width` and never cuts: 7 with width 2 gives "07", 2024 with width 1 gives
// "2024".
void appendNumber(std::u16string &out, long long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
    appendAscii(out, buffer);
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(int y, int m, int d) {
    // January and February are counted with the previous year, so the year starts in March and the
    // leap day comes last. 1970-01-01 becomes year 1969: era 4, year of era 369, day 306, which
    // adds up to 719468 and so yields 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 0 for Sunday.
int weekday(int y, int m, int d) {
    long long days = daysFromCivil(y, m, d);
    // Day 0 was a Thursday, which is 4; the extra 7 in 11 keeps the sum positive for dates before
    // 1970, where the remainder can be as low as -6.
    return int(((days % 7) + 11) % 7);
}

int dayOfYear(const DateTime &t) {
    return int(daysFromCivil(t.year, t.month, t.day) - daysFromCivil(t.year, 1, 1)) + 1;
}

// Reads up to `maxDigits` digits at `pos`.
std::optional<int> readNumber(std::u16string_view s, std::size_t &pos, std::size_t maxDigits) {
    // Callers ask for at most 4 digits, so the value cannot overflow an int. Without a digit `pos`
    // stays where it was.
    std::size_t start = pos;
    int value = 0;
    while (pos < s.size() && pos - start < maxDigits && isDigit(s[pos]))
        value = value * 10 + (s[pos++] - u'0');
    if (pos == start)
        return std::nullopt;
    return value;
}

// Seconds are optional and single digits are accepted, so "9:5" is 09:05:00. `t` is written only
// when all parts are valid, but `pos` may have moved on failure.
bool readTime(std::u16string_view s, std::size_t &pos, DateTime &t) {
    auto h = readNumber(s, pos, 2);
    if (!h || pos >= s.size() || s[pos] != u':')
        return false;
    ++pos;
    auto n = readNumber(s, pos, 2);
    if (!n)
        return false;
    std::optional<int> sec = 0;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        sec = readNumber(s, pos, 2);
        if (!sec)
            return false;
    }
    if (*h > 23 || *n > 59 || *sec > 59)
        return false;
    t.hour = *h;
    t.minute = *n;
    t.second = *sec;
    return true;
}

// "yyyy/m/d", "yyyy-mm-dd" or "yyyy.mm.dd", optionally with a time; or a
// time alone.
std::optional<DateTime> parseDate(std::u16string_view s) {
    DateTime t;
    std::size_t pos = 0;
    if (readTime(s, pos, t) && pos == s.size())
        return t;
    // A failed or partial time may have moved `pos` and filled `t`, so both start afresh for the
    // date.
    pos = 0;
    t = DateTime{};
    auto y = readNumber(s, pos, 4);
    if (!y || pos >= s.size())
        return std::nullopt;
    char16_t separator = s[pos];
    if (separator != u'/' && separator != u'-' && separator != u'.')
        return std::nullopt;
    ++pos;
    auto m = readNumber(s, pos, 2);
    // Both separators must be the same: "2024-1/5" is no date. A decimal such as "1.5" also ends
    // here, for lack of a second separator, and is left for parseNumber.
    if (!m || pos >= s.size() || s[pos] != separator)
        return std::nullopt;
    ++pos;
    auto d = readNumber(s, pos, 2);
    // The month range is tested before daysInMonth uses it as an index. This also turns away days
    // like 2023/2/29.
    if (!d || *y < 100 || *m < 1 || *m > 12 || *d < 1 || *d > daysInMonth(*y, *m))
        return std::nullopt;
    t.year = *y;
    t.month = *m;
    t.day = *d;
    if (pos < s.size()) {
        if (s[pos] != u' ' && s[pos] != u'T')
            return std::nullopt;
        ++pos;
        // Once a blank or "T" follows the date, a full time must follow and end the text.
        if (!readTime(s, pos, t) || pos != s.size())
            return std::nullopt;
    }
    return t;
}

// The whole text must be an optional sign, digits and at most one point. "5." and ".5" pass;
// "1e3", "1,234" and text with blanks do not.
std::optional<double> parseNumber(std::u16string_view s) {
    std::string ascii;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        ascii += char(s[i++]);
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            digits = true;
        } else if (s[i] == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
        ascii += char(s[i]);
    }
    if (!digits)
        return std::nullopt;
    return std::strtod(ascii.c_str(), nullptr);
}

// Calls `literal` for literal characters and `token` for runs of one
// placeholder letter, honouring "quoted text" and backslash escapes.
template <class Literal, class Token>
void scanPattern(std::u16string_view pattern, std::u16string_view letters, Literal literal,
                 Token token) {
    // An unclosed quote runs to the end of the pattern, and a final backslash is dropped. Both may
    // push `i` past the end, which the loop condition allows for.
    for (std::size_t i = 0; i < pattern.size();) {
        char16_t c = pattern[i];
        if (c == u'"') {
            std::size_t end = pattern.find(u'"', i + 1);
            if (end == std::u16string_view::npos)
                end = pattern.size();
            for (std::size_t j = i + 1; j < end; ++j)
                literal(pattern[j]);
            i = end + 1;
        } else if (c == u'\\') {
            if (i + 1 < pattern.size())
                literal(pattern[i + 1]);
            i += 2;
        } else if (letters.find(c) != std::u16string_view::npos) {
            std::size_t run = 1;
            while (i + run < pattern.size() && pattern[i + run] == c)
                ++run;
            token(c, run);
            i += run;
        } else {
            literal(c);
            ++i;
        }
    }
}

// The digits of `magnitude` times 10^fractionDigits, rounded to a whole
// number with halves away from zero, as the Basic Format function does. Like
// Basic, only the first 15 significant digits of the double count; places
// beyond them are zeros, however many the pattern asks for.
std::string scaledDigits(double magnitude, int fractionDigits) {
    constexpr int kSignificant = 15;
    char buffer[32];
    // Rounding works on printed decimal digits, not on the binary value. For 2.345 and two places
    // the digits are 2345 followed by zeros; keep is 3, the next digit is 5, and the result is
    // "235".
    std::snprintf(buffer, sizeof buffer, "%.*e", kSignificant - 1, magnitude);
    std::string significant(1, buffer[0]);
    significant.append(buffer + 2, std::size_t(kSignificant - 1));
    const long long wholePlaces = std::atoll(std::strchr(buffer, 'e') + 1) + 1;
    const long long keep = wholePlaces + fractionDigits;
    // The first digit lies more than one place below the last one wanted, so nothing can round up:
    // 0.004 with one place is "0".
    if (keep < 0)
        return "0";
    std::string digits =
        significant.substr(0, std::size_t(std::min<long long>(keep, kSignificant)));
    if (keep < kSignificant && significant[std::size_t(keep)] >= '5') {
        // Carries through nines: 9.99 with one place keeps "99", which turns into "00" and gets a
        // leading 1, giving "100" for 10.0. When no digit is kept, as for 0.06 with one place, the
        // carry alone gives "1".
        std::size_t at = digits.size();
        while (at > 0 && digits[at - 1] == '9')
            digits[--at] = '0';
        if (at == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[at - 1];
    }
    if (keep > kSignificant)
        digits.append(std::size_t(keep - kSignificant), '0');
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    return digits.empty() ? "0" : digits;
}

std::u16string formatNumber(double value, std::u16string_view pattern) {
    // The number section runs from the first to the last digit placeholder.
    if (!std::isfinite(value))
        return {};
    // The empty result tells formatValue to fall back to the unformatted text.
    std::size_t first = pattern.find_first_of(u"0#");
    if (first == std::u16string_view::npos)
        return {};
    std::size_t last = pattern.find_last_of(u"0#");
    // In a pattern like ".00" the point stands before the first placeholder and must join the
    // section, or it would be taken for a literal.
    if (first > 0 && pattern[first - 1] == u'.')
        --first;
    std::u16string_view prefix = pattern.substr(0, first);
    std::u16string_view section = pattern.substr(first, last - first + 1);
    std::u16string_view suffix = pattern.substr(last + 1);
    // 0.256 with "0%" is scaled to 25.6 and prints as 26%; the sign itself comes out with the
    // literals.
    if (prefix.find(u'%') != std::u16string_view::npos ||
        suffix.find(u'%') != std::u16string_view::npos)
        value *= 100;

    std::size_t point = section.find(u'.');
    std::u16string_view whole = section.substr(0, point);
    std::u16string_view fraction =
        point == std::u16string_view::npos ? std::u16string_view() : section.substr(point + 1);
    int minWhole = 0, maxFraction = 0, minFraction = 0;
    for (char16_t c : whole)
        minWhole += c == u'0';
    for (char16_t c : fraction) {
        maxFraction += c == u'0' || c == u'#';
        minFraction += c == u'0';
    }
    const bool grouping = whole.find(u',') != std::u16string_view::npos;

    std::string all = scaledDigits(std::fabs(value), maxFraction);
    // Pads so that at least one whole digit remains after the split: 0.05 with two places arrives
    // as "5", becomes "005" and splits into "0" and "05".
    while (int(all.size()) <= maxFraction)
        all.insert(all.begin(), '0');
    std::string wholeDigits = all.substr(0, all.size() - std::size_t(maxFraction));
    std::string fractionDigits = all.substr(all.size() - std::size_t(maxFraction));
    // Trailing zeros stay only as far as the pattern has 0 placeholders: 1.5 with "0.0##" gives
    // "1.5".
    while (int(fractionDigits.size()) > minFraction && fractionDigits.back() == '0')
        fractionDigits.pop_back();
    const bool zero = all.find_first_not_of('0') == std::string::npos;
    // A lone zero is dropped and comes back only if the pattern demands it, so 0.05 prints as
    // "0.05" with "0.00" but as ".05" with "#.##".
    if (wholeDigits == "0")
        wholeDigits.clear();
    while (int(wholeDigits.size()) < minWhole)
        wholeDigits.insert(wholeDigits.begin(), '0');
    // Works from the right so that earlier inserts do not shift the later positions: 1234567
    // becomes 1234,567 and then 1,234,567.
    if (grouping)
        for (int at = int(wholeDigits.size()) - 3; at > 0; at -= 3)
            wholeDigits.insert(std::size_t(at), 1, ',');

    std::u16string out;
    // A negative value that rounds to zero gets no sign, so -0.001 with "0.00" is "0.00". The sign
    // goes before the prefix: -5 with "$0" is "-$5".
    if (value < 0 && !zero)
        out += u'-';
    scanPattern(
        prefix, u"", [&](char16_t c) { out += c; }, [](char16_t, std::size_t) {});
    appendAscii(out, wholeDigits);
    // The point follows the pattern, not the digits, so 3 with "0.#" prints as "3.".
    if (point != std::u16string_view::npos)
        out += u'.';
    appendAscii(out, fractionDigits);
    scanPattern(
        suffix, u"", [&](char16_t c) { out += c; }, [](char16_t, std::size_t) {});
    return out;
}

} // namespace

// Uses local time and leaves the time of day at zero, so an empty pattern shows the date alone.
DateTime today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0};
}

std::u16string formatDate(const DateTime &t, std::u16string_view pattern) {
    if (pattern.empty())
        return formatDate(t,
                          t.hour || t.minute || t.second ? u"yyyy/mm/dd hh:nn:ss" : u"yyyy/mm/dd");
    std::u16string out;
    // Tells minutes from months for "m": true only when the previous placeholder was an hour.
    // Literals between them do not reset it, so "hh:mm" prints minutes and "yyyy/mm/dd" the month.
    bool afterHour = false;
    scanPattern(
        pattern, u"ymdhnswq", [&](char16_t c) { out += c; },
        [&](char16_t letter, std::size_t run) {
            const bool hourToken = letter == u'h';
            switch (letter) {
            // A single "y" is the day of the year, not a short year.
            case u'y':
                if (run >= 3)
                    appendNumber(out, t.year, 4);
                else if (run == 2)
                    appendNumber(out, t.year % 100, 2);
                else
                    appendNumber(out, dayOfYear(t), 1);
                break;
            case u'q':
                appendNumber(out, (t.month - 1) / 3 + 1, 1);
                break;
            case u'm':
                if (afterHour && run <= 2)
                    appendNumber(out, t.minute, int(run));
                else if (run >= 4)
                    appendAscii(out, kMonthNames[t.month - 1]);
                else if (run == 3)
                    appendAscii(out, std::string_view(kMonthNames[t.month - 1], 3));
                else
                    appendNumber(out, t.month, int(run));
                break;
            case u'd':
                if (run >= 4)
                    appendAscii(out, kDayNames[weekday(t.year, t.month, t.day)]);
                else if (run == 3)
                    appendAscii(out,
                                std::string_view(kDayNames[weekday(t.year, t.month, t.day)], 3));
                else
                    appendNumber(out, t.day, int(run));
                break;
            case u'w':
                // Weeks start on Sunday and week 1 holds January 1. In 2024, which began on a
                // Monday, January 7 gives (6 + 1) / 7 + 1 = 2. A single "w" is the weekday, with 1
                // for Sunday.
                if (run >= 2)
                    appendNumber(out, (dayOfYear(t) - 1 + weekday(t.year, 1, 1)) / 7 + 1, 1);
                else
                    appendNumber(out, weekday(t.year, t.month, t.day) + 1, 1);
                break;
            case u'h':
                appendNumber(out, t.hour, run >= 2 ? 2 : 1);
                break;
            case u'n':
                appendNumber(out, t.minute, run >= 2 ? 2 : 1);
                break;
            case u's':
                appendNumber(out, t.second, run >= 2 ? 2 : 1);
                break;
            }
            // Updated after the switch, because the "m" case needs the state left by the
            // placeholder before it.
            afterHour = hourToken;
        });
    return out;
}

std::u16string formatValue(std::u16string_view value, std::u16string_view pattern) {
    // The date test comes first and also accepts a time alone. It runs even for an empty pattern,
    // so dates get the default layout while other text stays as it is.
    if (auto date = parseDate(value))
        return formatDate(*date, pattern);
    if (pattern.empty())
        return std::u16string(value);
    if (auto number = parseNumber(value)) {
        std::u16string formatted = formatNumber(*number, pattern);
        return formatted.empty() ? std::u16string(value) : formatted;
    }
    return std::u16string(value);
}

} // namespace kiv::xml
