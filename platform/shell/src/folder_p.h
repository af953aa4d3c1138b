// Shared between the folder lookup and the confinement check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::shell {

// The sort and comparison key of a file name: its UTF-16 units upper-cased.
std::u16string fileNameKey(std::string_view name);
// The name as it stands in `folder` for `name` looked up exactly, then
// without case; no answer for an empty name, ".", ".." or a name with a
// separator.
std::optional<std::string> findNameInFolder(const std::string &folder, std::string_view name);

} // namespace kiv::shell
