// Paths arrive as UTF-8 and may carry Windows separators.
#pragma once

#include <string>
#include <string_view>

namespace kivSWF {

// The path with '\' turned into '/', as the file system wants it.
std::string fsPath(std::string_view path);
// Absolute and lexically normalised ("." and ".." folded), like the
// qualified paths of the messages.
std::string qualifiedPath(const std::string &path);
// True when the path names an existing regular file (symbolic links followed).
bool isRegularFile(const std::string &path);
// The file a Windows caller reaches by this path: the path itself when it
// names something, else the entry of its folder whose name differs only in
// letter case. Unchanged when neither exists, so that a new file takes the
// spelling it was given.
std::string existingPath(const std::string &path);

} // namespace kivSWF
