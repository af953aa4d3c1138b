// Text for standard output and error.
#pragma once

#include <string>
#include <string_view>

namespace kiv::text {

// From UTF-8 into the character set of the environment's locale (LC_ALL,
// LC_CTYPE, LANG): code page 932 for a Shift-JIS locale, UTF-8 for every
// other. Files keep their own encodings.
std::string toConsoleText(std::string_view utf8);

} // namespace kiv::text
