#include "SyncPaths.h"

#include "kivshell/confine.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace filesync {

namespace {

std::optional<std::string> realPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

std::string child(const std::string &folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

SyncPath refused(std::string_view reason) {
    return {{}, std::string(reason)};
}

bool namesTheRoot(const std::string &normalized) {
    return normalized == "." || normalized.empty();
}

} // namespace

bool isInsideOrSame(const std::string &path, const std::string &root) {
    if (path == root)
        return true;
    if (root == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

std::string realFolder(const std::string &folder) {
    std::optional<std::string> real = realPath(folder);
    struct stat info {};
    if (!real || ::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return *real;
}

// A value that is one plain name below an absolute root, as the rules of
// sub-folders have: found without resolving the root again. The operator
// checks every path it touches against the real roots of the
// synchronisation, so this only saves the walk up the root for each folder.
bool isPlainName(const std::string &root, const std::string &normalized) {
    return !root.empty() && root.front() == '/' &&
           normalized.find_first_of("/:") == std::string::npos && normalized != ".." &&
           !namesTheRoot(normalized);
}

SyncPath sourceBelow(const std::string &root, std::string_view value) {
    const std::string normalized = kiv::shell::normalize(value);
    if (isPlainName(root, normalized)) {
        std::optional<std::string> found = kiv::shell::findInFolder(root, normalized);
        struct stat info {};
        if (!found)
            return {child(root, normalized), {}};
        // A link is followed only through the full check below.
        if (::lstat(found->c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
            return {*found, {}};
    }
    if (namesTheRoot(normalized)) {
        std::string real = realFolder(root);
        return real.empty() ? refused(kiv::shell::describe(kiv::shell::ConfineError::FolderMissing))
                            : SyncPath{real, {}};
    }
    kiv::shell::ConfinedPath confined = kiv::shell::confine(root, normalized);
    if (!confined)
        return refused(kiv::shell::describe(confined.error));
    return {confined.path, {}};
}

SyncPath targetBelow(const std::string &root, std::string_view value) {
    const std::string normalized = kiv::shell::normalize(value);
    if (namesTheRoot(normalized)) {
        std::string real = realFolder(root);
        return real.empty() ? refused(kiv::shell::describe(kiv::shell::ConfineError::FolderMissing))
                            : SyncPath{real, {}};
    }
    if (isPlainName(root, normalized)) {
        std::optional<std::string> found = kiv::shell::findInFolder(root, normalized);
        return {found ? *found : child(root, normalized), {}};
    }
    if (!kiv::shell::isRelative(normalized))
        return refused(kiv::shell::describe(kiv::shell::ConfineError::NotRelative));
    const std::string folder = kiv::shell::folderOf(normalized);
    const std::string name(kiv::shell::fileName(normalized));
    if (name == "..")
        return refused(kiv::shell::describe(kiv::shell::ConfineError::ParentStep));
    std::string parent;
    if (folder.empty()) {
        parent = realFolder(root);
        if (parent.empty())
            return refused(kiv::shell::describe(kiv::shell::ConfineError::FolderMissing));
    } else {
        kiv::shell::ConfinedPath confined = kiv::shell::confine(root, folder);
        if (!confined)
            return refused(kiv::shell::describe(confined.error));
        parent = confined.path;
    }
    // Windows found the entry whatever its letter case; a name the confine
    // check would refuse cannot be found here, since findInFolder takes one
    // plain name only.
    if (name.find(':') != std::string::npos)
        return refused(kiv::shell::describe(kiv::shell::ConfineError::BadName));
    if (std::optional<std::string> found = kiv::shell::findInFolder(parent, name))
        return {*found, {}};
    return {child(parent, name), {}};
}

} // namespace filesync
