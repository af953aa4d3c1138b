// Names between the disk (UTF-8, "/") and the archive (code page 932, "\").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KIVArchiver::detail {

// The code page 932 form of a disk name; none when the name is not valid
// UTF-8, holds a character that code page 932 lacks or whose code page 932
// form reads back as another character, or holds "\" (which is a separator
// inside an archive).
std::optional<std::string> toArchiveName(std::string_view utf8);

// The UTF-8 form of an archive name; none when the bytes are not code page
// 932 text that converts back to the same bytes.
std::optional<std::string> fromArchiveName(std::string_view cp932);

// The folder components of a 0x02 body ("\" separators, with or without a
// trailing one), split on whole characters. Empty components are kept (a
// trailing separator gives none).
std::vector<std::string_view> splitFolder(std::string_view folder);

// Whether one component (UTF-8) of a path read from an archive may be made
// on disk: not empty, ".", "..", a device name (any case or extension), nor
// holding a separator, a NUL or a drive.
bool isSafeComponent(std::string_view utf8Component);

} // namespace KIVArchiver::detail
