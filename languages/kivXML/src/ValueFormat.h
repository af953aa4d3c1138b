// Formatting of "format" markers: a date or a number written with a pattern
// of placeholders, in the manner of the Basic Format function.
#pragma once

#include <string>
#include <string_view>

namespace kiv::xml {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// Today's date in local time, at 00:00:00.
DateTime today();

// Formats `value` with the lower-case `pattern`:
// - a date ("2024/3/5", "2024-03-05", optionally followed by " 10:20" or
//   " 10:20:30") with the placeholders yyyy yy y (day of the year) q mmmm
//   mmm mm m dddd ddd dd d w (weekday, Sunday 1) ww (week of the year, weeks
//   starting on Sunday, week 1 holding 1 January) hh h nn n ss s, where mm
//   and m after an hour placeholder mean minutes;
// - a number with 0 (digit), # (digit if significant), . (decimal point),
//   , (grouping, between digit placeholders) and % (times 100);
// - any other text as it stands.
// Other pattern characters are literal; "quoted text" and \x are literal
// too. An empty pattern gives the value unchanged.
std::u16string formatValue(std::u16string_view value, std::u16string_view pattern);
std::u16string formatDate(const DateTime &date, std::u16string_view pattern);

} // namespace kiv::xml
