#include "kivshell/confine.h"

#include "folder_p.h"
#include "kivshell/path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::shell {

namespace {

std::optional<std::string> realPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

// The real path of an existing folder, or nothing when `folder` names no
// folder. The folder is opened (links followed) and its path read back from
// the descriptor: three calls, where realpath reads each part of the path as
// a link and a stat is needed besides. A name that cannot be read back as a
// plain path (no /proc, a folder removed meanwhile, one beyond the process's
// root) is resolved part by part as before.
std::optional<std::string> realFolder(const std::string &folder) {
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    const ssize_t length = readlink(link, resolved, sizeof resolved);
    close(fd);
    constexpr std::string_view Removed = " (deleted)";
    if (length > 0 && std::size_t(length) < sizeof resolved && resolved[0] == '/') {
        const std::string_view name(resolved, std::size_t(length));
        if (!name.ends_with(Removed))
            return std::string(name);
    }
    const std::optional<std::string> root = realPath(folder);
    struct stat info {};
    if (!root || stat(root->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return root;
}

bool isStrictlyInside(const std::string &path, const std::string &folder) {
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool isInsideOrSame(const std::string &path, const std::string &folder) {
    return path == folder || isStrictlyInside(path, folder);
}

std::string child(const std::string &folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

ConfinedPath failure(ConfineError error) {
    return {{}, error};
}

} // namespace

std::string_view describe(ConfineError error) {
    switch (error) {
    case ConfineError::None:
        return "inside the folder";
    case ConfineError::Empty:
        return "no file below the folder is named";
    case ConfineError::NotRelative:
        return "the path is not relative";
    case ConfineError::BadName:
        return "a part of the path is not a file name";
    case ConfineError::ParentStep:
        return "the path climbs to a parent folder";
    case ConfineError::FolderMissing:
        return "the folder does not exist";
    case ConfineError::Escapes:
        return "a symbolic link leads out of the folder or to nothing";
    case ConfineError::Unreadable:
        return "a part of the path cannot be examined";
    }
    return "unknown";
}

ConfinedPath confine(const std::string &folder, std::string_view relative, NameMatch match) {
    if (!isRelative(relative))
        return failure(ConfineError::NotRelative);

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part == "..")
            return failure(ConfineError::ParentStep);
        if (part.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
            return failure(ConfineError::BadName);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty())
        return failure(ConfineError::Empty);

    const std::optional<std::string> root = realFolder(folder);
    if (!root)
        return failure(ConfineError::FolderMissing);

    std::string current = *root;
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
        std::string candidate = child(current, parts[i]);
        struct stat info {};
        if (lstat(candidate.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return failure(ConfineError::Unreadable);
            std::optional<std::string> actual;
            if (match == NameMatch::IgnoreCase)
                actual = findNameInFolder(current, parts[i]);
            if (!actual)
                break;
            candidate = child(current, *actual);
            if (lstat(candidate.c_str(), &info) != 0)
                return failure(ConfineError::Unreadable);
        }
        if (S_ISLNK(info.st_mode)) {
            // A link that resolves to nothing would let a later write create
            // its target wherever it points: refuse it like a link out.
            const std::optional<std::string> target = realPath(candidate);
            if (!target) {
                if (errno == ENOENT)
                    return failure(ConfineError::Escapes);
                return failure(ConfineError::Unreadable);
            }
            if (!isInsideOrSame(*target, *root))
                return failure(ConfineError::Escapes);
            candidate = *target;
        }
        current = std::move(candidate);
    }
    // Parts that do not exist yet are taken as written.
    for (; i < parts.size(); ++i)
        current = child(current, parts[i]);

    if (!isStrictlyInside(current, *root))
        return failure(ConfineError::Escapes);
    return {std::move(current), ConfineError::None};
}

} // namespace kiv::shell
