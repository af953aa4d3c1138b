// The log lines of the MIDI programs' list boxes: at most 511 bytes of the
// code page each, as the lists always held them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::midi {

inline constexpr std::size_t LogLineLimit = 511;

// The text cut to at most `limit` bytes of code page 932, at the end of the
// last whole character that fits; the text itself when it is shorter.
std::string cutToCp932Bytes(std::string_view utf8, std::size_t limit = LogLineLimit);

} // namespace kiv::midi
