#include "kivshell/atomicfile.h"

#include "files_p.h"
#include "kivshell/durable.h"
#include "kivshell/filecopy.h"
#include "kivshell/path.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kiv::shell {

namespace {

constexpr std::string_view AtomicPrefix = ".kivsave-";
constexpr std::string_view DocumentPrefix = ".kivtmp";
// mkstemp's part of a name.
constexpr std::size_t UniqueLength = 6;
// How deep removeSaveLeftovers goes: each level holds a descriptor open.
constexpr int LeftoverDepth = 32;

std::string withSlash(std::string folder) {
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isUniqueChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A process number of digits only, without a leading zero, that fits pid_t.
bool readProcess(std::string_view digits, pid_t &process) {
    if (digits.empty() || digits.size() > 9 || digits[0] == '0')
        return false;
    long value = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    process = pid_t(value);
    return true;
}

// A count as the DOM save writes it: decimal digits of an unsigned number.
bool isCount(std::string_view digits) {
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1))
        return false;
    for (char c : digits)
        if (!isDigit(c))
            return false;
    return true;
}

bool isUnique(std::string_view text) {
    if (text.size() != UniqueLength)
        return false;
    for (char c : text)
        if (!isUniqueChar(c))
            return false;
    return true;
}

// Whether the process still runs; one that cannot be asked (another user's)
// counts as running.
bool isRunning(pid_t process) {
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

void removeLeftoversAt(int folder, const std::string &path, int depth,
                       std::vector<std::string> &removed) {
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The listing tells the kind of most entries without following
        // links; only a name of ours, or an entry of unknown kind, is looked
        // at further, so that a large media folder is walked quickly.
        if (entry->d_type == DT_DIR) {
            folders.emplace_back(name);
            continue;
        }
        pid_t process = 0;
        const bool ours = isSaveTemporaryName(name, &process);
        if (entry->d_type != DT_UNKNOWN && (!ours || entry->d_type != DT_REG))
            continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            folders.emplace_back(name);
            continue;
        }
        if (!ours || !S_ISREG(info.st_mode))
            continue;
        if (process != 0 && isRunning(process))
            continue;
        if (::unlinkat(folder, entry->d_name, 0) == 0)
            removed.push_back(path + std::string(name));
    }
    if (depth < LeftoverDepth) {
        for (const std::string &name : folders) {
            // Opened by name below the open folder, never through a link: a
            // folder swapped for a link meanwhile is not entered.
            const int below =
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (below >= 0)
                removeLeftoversAt(below, path + name + "/", depth + 1, removed);
        }
    }
    ::closedir(listing);
}

} // namespace

// The process's umask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

namespace {} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    if (m_fd >= 0 || m_error != 0)
        return false;
    if (m_path.empty() || m_path.back() == '/')
        return fail(EINVAL);
    // A short name of its own, so that a target whose name is near the
    // length limit still gets a temporary file.
    std::string pattern = atomicSaveTemplate(folderForFiles(m_path));
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    m_fd = fd;
    m_temporaryPath = std::move(pattern);
    return true;
}

bool AtomicFile::write(std::string_view bytes) {
    if (m_fd < 0 || m_error != 0)
        return fail(m_error != 0 ? m_error : EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void AtomicFile::setFailed(int error) {
    fail(error != 0 ? error : EIO);
}

bool AtomicFile::commit(FolderFlush flush) {
    if (m_fd < 0 || m_error != 0)
        return fail(m_error != 0 ? m_error : EBADF);
    struct stat existing {};
    const mode_t mode =
        stat(m_path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~currentUmask();
    if (fchmod(m_fd, mode) != 0)
        return fail(errno);
    const int fd = std::exchange(m_fd, -1);
    const std::string temporary = std::exchange(m_temporaryPath, {});
    if (const int error = finishSave(fd, temporary, m_path, flush); error != 0)
        return fail(error);
    return true;
}

void AtomicFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporaryPath.empty()) {
        unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

bool AtomicFile::fail(int error) {
    if (m_error == 0)
        m_error = error;
    discard();
    return false;
}

bool saveFileAtomically(const std::string &path, std::string_view contents, int *error) {
    AtomicFile file(path);
    const bool saved = file.open() && file.write(contents) && file.commit();
    if (error)
        *error = file.error();
    return saved;
}

std::string saveTargetOf(const std::string &path, int *error) {
    auto refuse = [error](int why) {
        if (error)
            *error = why;
        return std::string();
    };
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return refuse(errno);
    std::string target(resolved);
    std::free(resolved);
    if (::stat(target.c_str(), &info) != 0)
        return refuse(errno);
    if (!S_ISREG(info.st_mode))
        return refuse(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return target;
}

std::string atomicSaveTemplate(std::string folder) {
    return withSlash(std::move(folder)) + std::string(AtomicPrefix) + std::to_string(::getpid()) +
           "-XXXXXX";
}

std::string documentSaveTemporaryPath(std::string folder, unsigned count) {
    return withSlash(std::move(folder)) + std::string(DocumentPrefix) + std::to_string(::getpid()) +
           "." + std::to_string(count);
}

bool isSaveTemporaryName(std::string_view name, pid_t *process) {
    pid_t owner = 0;
    bool matches = false;
    if (name.starts_with(AtomicPrefix)) {
        name.remove_prefix(AtomicPrefix.size());
        const std::size_t dash = name.find('-');
        matches = dash == std::string_view::npos
                      ? isUnique(name)
                      : readProcess(name.substr(0, dash), owner) && isUnique(name.substr(dash + 1));
    } else if (name.starts_with(DocumentPrefix)) {
        name.remove_prefix(DocumentPrefix.size());
        const std::size_t dot = name.find('.');
        matches = dot != std::string_view::npos && readProcess(name.substr(0, dot), owner) &&
                  isCount(name.substr(dot + 1));
    }
    if (matches && process)
        *process = owner;
    return matches;
}

std::vector<std::string> removeSaveLeftovers(const std::string &folder) {
    std::vector<std::string> removed;
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened >= 0)
        removeLeftoversAt(opened, withSlash(folder), 0, removed);
    return removed;
}

} // namespace kiv::shell
