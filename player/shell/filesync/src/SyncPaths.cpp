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

bool isInsideOrSame(const std::string &path, const std::string &root) {
    if (path == root)
        return true;
    if (root == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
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

std::string realFolder(const std::string &folder) {
    std::optional<std::string> real = realPath(folder);
    struct stat info {};
    if (!real || ::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return *real;
}

SyncPath sourceBelow(const std::string &root, std::string_view value) {
    const std::string normalized = kiv::shell::normalize(value);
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

SyncPath checkSource(const std::string &realRoot, const std::string &path) {
    if (realRoot.empty())
        return refused("no synchronisation is in progress");
    std::optional<std::string> real = realPath(path);
    if (!real)
        return refused("the source cannot be resolved");
    if (*real == realRoot || !isInsideOrSame(*real, realRoot))
        return refused("the source lies outside the source folder");
    return {*real, {}};
}

SyncPath checkTarget(const std::string &realRoot, const std::string &path) {
    if (realRoot.empty())
        return refused("no synchronisation is in progress");
    const std::string normalized = kiv::shell::normalize(path);
    const std::string name(kiv::shell::fileName(normalized));
    if (name.empty() || name == "." || name == ".." || !kiv::shell::isRelative(name))
        return refused("the path names no entry");
    std::optional<std::string> parent = realPath(kiv::shell::folderOf(normalized));
    if (!parent)
        return refused("the folder of the path does not exist");
    if (!isInsideOrSame(*parent, realRoot))
        return refused("the path lies outside the destination folder");
    return {child(*parent, name), {}};
}

} // namespace filesync
