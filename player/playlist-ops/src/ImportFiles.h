// Placing imported files: every file an import makes gets a name of its own
// in its folder and is complete on disk before it carries that name. A name
// that is taken is never replaced, since a row may name the file there: the
// new file takes "base(1).ext", "base(2).ext" and so on.
#pragma once

#include "kivshell/filecopy.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::playlistops {

// "base.ext" for n = 0, else "base(n).ext".
std::string numberedName(std::string_view base, int n, std::string_view extension);

// Whether anything (a file, a folder, a link, even a dangling one) has the path.
bool pathTaken(const std::string &path);

// Fills a temporary file in `folder` through `write` (given its path; it
// answers false on failure), flushes it to disk and gives it the first free
// name of numberedName(base, n, extension). Answers the path it took; none
// when writing, flushing or naming failed, and then no file is left behind.
// The new name is on disk once kiv::shell::syncFolder(folder) has run: an import that
// places many files flushes the folder once, before it names them in rows.
// With `onlyNumber` at 0 or above only that one name is tried.
std::optional<std::string> placeNewFile(const std::string &folder, std::string_view base,
                                        std::string_view extension,
                                        const std::function<bool(const std::string &)> &write,
                                        int onlyNumber = -1);

// The names placeNewFile tries in `folder`, for a kiv::shell::CopyBatch.
kiv::shell::CopyBatch::Names numberedPaths(const std::string &folder, std::string_view base,
                                           std::string_view extension);

// placeNewFile with a byte copy of `source`, which must be a regular file.
std::optional<std::string> copyToNewFile(const std::string &source, const std::string &folder,
                                         std::string_view base, std::string_view extension,
                                         int onlyNumber = -1);

} // namespace kiv::playlistops
