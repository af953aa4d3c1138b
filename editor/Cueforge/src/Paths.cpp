/*
 * Turns a stored path into one the file system can open, walking its parts and correcting the
 * letter case of those not found as written.
 */
#include "Paths.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <filesystem>
#include <system_error>

namespace cueforge {

namespace {

// With the error_code overload, a path that cannot be examined counts as absent instead of
// throwing.
bool exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

std::string joined(const std::string &folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    if (folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

} // namespace

std::string fileEdge(std::string_view storedPath) {
    if (storedPath.empty())
        return {};
    const std::string path = kiv::shell::normalize(storedPath);
    if (exists(path))
        return path;

    std::string resolved = path.starts_with('/') ? "/" : "";
    std::size_t start = resolved.size();
    bool found = true;
    // For "a/b", size 3, start goes 0, 2, 4 and the loop ends; empty parts are skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        std::string next = joined(resolved, part);
        // Once a part is missing, nothing below it can exist, so the remaining parts are appended
        // as written without further lookups.
        if (found && !exists(next)) {
            const std::string folder = resolved.empty() ? "." : resolved;
            if (auto entry = kiv::shell::findInFolder(folder, part))
                next = joined(resolved, kiv::shell::fileName(*entry));
            else
                found = false;
        }
        resolved = std::move(next);
    }
    return resolved;
}

} // namespace cueforge
