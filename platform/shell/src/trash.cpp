#include "kivshell/trash.h"

#include "kivappdirs/appdirs.h"
#include "trash_p.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::shell {

namespace {

// Far more than any trash holds under one name; a bound keeps a broken
// file system from looping for ever.
constexpr int kMaxNameAttempts = 100000;

TrashResult failed(const char *step, int error) {
    TrashResult result;
    result.error = error != 0 ? error : EIO;
    result.failedStep = step;
    return result;
}

std::string parentOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string child(const std::string &folder, std::string_view name) {
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

std::optional<std::string> realPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

bool isRealFolder(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isOwnRealFolder(const std::string &path, uid_t uid) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// mkdir with the parents, private to the user as the trash wants it.
bool makeFolders(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::string parent = parentOf(path);
    if (parent != path && !makeFolders(parent))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A folder made for the trash, or one already there that is really a folder
// (a link could send trashed files anywhere).
bool ensureRealFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    if (!isRealFolder(path)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The device a path is or would be on: that of its nearest existing folder.
std::optional<dev_t> deviceOf(std::string path) {
    for (;;) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0)
            return info.st_dev;
        const std::string parent = parentOf(path);
        if (errno != ENOENT || parent == path)
            return std::nullopt;
        path = parent;
    }
}

// Percent-encoding of the original path: every byte but unreserved URI
// characters and "/".
std::string encodePath(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                           byte == '.' || byte == '~' || byte == '/';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string infoText(const std::string &path, const LocalDateTime &when) {
    char date[64];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    return "[Trash Info]\nPath=" + encodePath(path) + "\nDeletionDate=" + date + "\n";
}

// The n-th name tried for an item: the name itself, then "name.2.ext",
// "name.3.ext", ... so that the extension stays last.
std::string candidateName(const std::string &name, int attempt) {
    if (attempt == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    const std::string number = "." + std::to_string(attempt);
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Renames without replacing anything already at `to`. File systems without
// RENAME_NOREPLACE get a plain rename: the caller has just seen `to` free.
int renameNoReplace(const std::string &from, const std::string &to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::string volumeTopFolder(const std::string &folder, dev_t device) {
    std::string top = folder;
    while (top != "/") {
        const std::string parent = parentOf(top);
        struct stat info {};
        if (stat(parent.c_str(), &info) != 0 || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

std::optional<std::string> volumeTrashFolder(const std::string &topFolder, uid_t uid) {
    const std::string uidText = std::to_string(uid);
    // The administrator's shared trash counts only when it cannot be a trap:
    // a real folder (not a link) with the sticky bit, so users cannot remove
    // each other's folders in it.
    const std::string shared = child(topFolder, ".Trash");
    struct stat info {};
    if (lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
        const std::string own = child(shared, uidText);
        if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && isOwnRealFolder(own, uid))
            return own;
    }
    const std::string own = child(topFolder, ".Trash-" + uidText);
    if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && isOwnRealFolder(own, uid))
        return own;
    return std::nullopt;
}

std::string recordedPath(const std::string &originalPath, const std::string &topFolder) {
    if (topFolder.empty())
        return originalPath;
    if (topFolder == "/")
        return originalPath.substr(1);
    if (originalPath.size() > topFolder.size() + 1 &&
        originalPath.compare(0, topFolder.size(), topFolder) == 0 &&
        originalPath[topFolder.size()] == '/')
        return originalPath.substr(topFolder.size() + 1);
    return originalPath;
}

TrashResult moveToTrash(const std::string &path, const Clock &clock) {
    std::string itemPath = path;
    while (itemPath.size() > 1 && itemPath.back() == '/')
        itemPath.pop_back();
    const std::size_t slash = itemPath.rfind('/');
    const std::string name = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name == "/")
        return failed("name the item", EINVAL);

    struct stat item {};
    if (lstat(itemPath.c_str(), &item) != 0)
        return failed("find the item", errno);
    const std::optional<std::string> parent = realPath(parentOf(itemPath));
    if (!parent)
        return failed("resolve the item's folder", errno);
    struct stat parentInfo {};
    if (stat(parent->c_str(), &parentInfo) != 0)
        return failed("resolve the item's folder", errno);
    // A mounted volume cannot be moved off its mount point.
    if (parentInfo.st_dev != item.st_dev)
        return failed("find the item's volume", EXDEV);
    const std::string originalPath = child(*parent, name);

    const std::string dataHome = kiv::appdirs::userDataFolder();
    if (dataHome.empty())
        return failed("find the home folder", ENOENT);
    const std::string homeTrash = dataHome + "/Trash";
    std::string trash;
    // The home trash records the original path whole; a volume's trash
    // records it from the volume's top folder, so that it still holds when
    // the volume is mounted elsewhere.
    std::string topFolder;
    if (deviceOf(homeTrash) == item.st_dev) {
        if (!makeFolders(homeTrash))
            return failed("make the home trash", errno);
        trash = homeTrash;
    } else {
        topFolder = volumeTopFolder(*parent, item.st_dev);
        const std::optional<std::string> volumeTrash = volumeTrashFolder(topFolder, getuid());
        if (!volumeTrash)
            return failed("make the volume's trash", errno);
        trash = *volumeTrash;
    }
    const std::string filesFolder = trash + "/files";
    const std::string infoFolder = trash + "/info";
    if (!ensureRealFolder(filesFolder) || !ensureRealFolder(infoFolder))
        return failed("make the trash folders", errno);

    const std::string info =
        infoText(recordedPath(originalPath, topFolder), localDateTime(clock.now()));
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string trashName = candidateName(name, attempt);
        const std::string infoPath = child(infoFolder, trashName + ".trashinfo");
        // The info file is the claim on the name: whoever creates it first
        // owns the name, in this process or any other.
        const int fd =
            ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failed("create the info file", errno);
        }
        const std::string trashedPath = child(filesFolder, trashName);
        struct stat taken {};
        if (lstat(trashedPath.c_str(), &taken) == 0) {
            // An item left without its info file still holds the name.
            ::close(fd);
            unlink(infoPath.c_str());
            continue;
        }
        const bool written = writeAll(fd, info);
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            const int error = written ? errno : writeError;
            unlink(infoPath.c_str());
            return failed("write the info file", error);
        }
        const int renameError = renameNoReplace(itemPath, trashedPath);
        if (renameError == EEXIST || renameError == ENOTEMPTY) {
            unlink(infoPath.c_str());
            continue;
        }
        if (renameError != 0) {
            unlink(infoPath.c_str());
            return failed("move the item into the trash", renameError);
        }
        TrashResult result;
        result.trashed = true;
        result.trashedPath = trashedPath;
        result.infoPath = infoPath;
        return result;
    }
    return failed("find a free name in the trash", EEXIST);
}

} // namespace kiv::shell
