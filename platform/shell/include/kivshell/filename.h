// The rule that turns a book's title into a file name, shared by the library
// that writes book files and the programs that propose names for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::shell {

// The ten characters Windows refuses in file names (backslash, slash, colon,
// comma, asterisk, question mark, double quote, less-than, greater-than,
// vertical bar) and every control character, each replaced by one blank.
// The length stays as it is.
std::u16string toFileNameText(std::u16string_view text);

// The longest file name, in bytes, that the file systems take.
inline constexpr std::size_t MaxFileNameBytes = 255;
// The longest name we make for a book file: the whole name, suffix and
// extension included. Saves write through temporary files with short names of
// their own, so a name of this length can be saved.
inline constexpr std::size_t MaxMadeFileNameBytes = MaxFileNameBytes;

// The base of a file name made from a title: toFileNameText, then without
// trailing blanks and dots (Windows drops them, and "." and ".." name no
// file), "untitled" when nothing is left, and cut so that the base followed
// by `rest` (a counter suffix and the extension) fits in
// MaxMadeFileNameBytes.
std::u16string fileNameBase(std::u16string_view title, std::u16string_view rest);

} // namespace kiv::shell
