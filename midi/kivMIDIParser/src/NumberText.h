// Numbers read from the texts of definition files and entry names.
#pragma once

#include "kivcom/types.h"

#include <string>
#include <string_view>

namespace kiv::midi {

// The leading number of a text: blanks, tabs and line feeds anywhere in it
// are ignored; an optional sign, digits with an optional "." fraction and
// an optional exponent, or "&H" (hexadecimal) / "&O" (octal) digits. A text
// without a leading number is 0.
double numericValue(std::u16string_view text);

// The numeric value written in decimal without blanks: whole numbers as
// plain digits ("007" gives "7", "" and "C4" give "0"), others with up to 15
// significant digits.
std::u16string canonicalNumberText(std::u16string_view text);

// The numeric value rounded to the nearest whole number, halves to the even
// neighbour; DISP_E_OVERFLOW outside the signed 32-bit range.
HRESULT rangeEnd(std::u16string_view text, LONG *result);

} // namespace kiv::midi
