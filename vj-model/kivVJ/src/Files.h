// Paths as the library's callers write them ("\" or "/", names without
// regard to case) meeting the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::vj {

// UTF-8 with "/" separators, for the file system.
std::string fsPath(std::u16string_view path);

// The path of an existing regular file (links followed) or folder named by
// `path`: the exact name when it exists, else an entry of its folder whose
// name is the same without case. Nothing when there is none.
std::optional<std::string> existingFile(std::u16string_view path);
std::optional<std::string> existingFolder(std::u16string_view path);

// The text to hand to a loader: `path` itself when it names a file as
// written, else the case-insensitive match, else `path` unchanged (the load
// then fails as it would have).
std::u16string loadablePath(std::u16string_view path);

} // namespace kiv::vj
