/*
 * Rewrites, qualifies and looks up paths; when qualifying fails or a lookup finds nothing, the
 * path comes back unchanged.
 */
#include "Paths.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace kivSWF {

std::string fsPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string qualifiedPath(const std::string &path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    return absolute.lexically_normal().string();
}

bool isRegularFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string existingPath(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still counts as existing. An exact
    // match wins without searching the folder.
    if (path.empty() || ::lstat(path.c_str(), &st) == 0)
        return path;
    std::string folder = kiv::shell::folderOf(path);
    // A bare file name has no folder part and is searched for in ".".
    std::optional<std::string> found =
        kiv::shell::findInFolder(folder.empty() ? "." : folder, kiv::shell::fileName(path));
    return found ? *found : path;
}

} // namespace kivSWF
