/*
 * Turns a caller's path into one the file system has, trying the exact text first and searching
 * the folder only when that misses. Lookups convert through fsPath and check the kind with stat,
 * so a file never answers for a folder or the reverse.
 */
#include "Files.h"

#include "Common.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <sys/stat.h>

namespace kiv::vj {

std::string fsPath(std::u16string_view path) {
    return kiv::shell::toSlashes(toUtf8(path));
}

namespace {

enum class Kind { File, Folder };

bool isKind(const std::string &path, Kind kind) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return kind == Kind::File ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
}

std::optional<std::string> existing(std::u16string_view text, Kind kind) {
    std::string path = fsPath(text);
    if (path.empty())
        return std::nullopt;
    if (isKind(path, kind))
        return path;
    const std::string_view name = kiv::shell::fileName(path);
    // These name no entry that a search of the folder could match by case.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    // Only the last element is searched for; the folder part is used as written, with the current
    // directory standing in for an empty one.
    std::string folder = kiv::shell::folderOf(path);
    if (folder.empty())
        folder.assign(1, '.');
    std::optional<std::string> found = kiv::shell::findInFolder(folder, name);
    if (found && isKind(*found, kind))
        return found;
    return std::nullopt;
}

} // namespace

std::optional<std::string> existingFile(std::u16string_view path) {
    return existing(path, Kind::File);
}

std::optional<std::string> existingFolder(std::u16string_view path) {
    return existing(path, Kind::Folder);
}

std::u16string loadablePath(std::u16string_view path) {
    if (isKind(fsPath(path), Kind::File))
        return std::u16string(path);
    std::optional<std::string> found = existingFile(path);
    return found ? toUtf16(*found) : std::u16string(path);
}

} // namespace kiv::vj
