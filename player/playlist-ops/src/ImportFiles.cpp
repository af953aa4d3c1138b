#include "ImportFiles.h"

#include "kivshell/atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::playlistops {

namespace {

// Names tried before a folder counts as full.
constexpr int MostNumbers = 100000;

bool syncPath(const std::string &path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// Gives `temporary` the name `target` unless something has that name.
// ENOENT-free errors other than a taken name are reported as they are.
int renameNoReplace(const std::string &temporary, const std::string &target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the exclusive rename: a hard link is just as
    // exclusive.
    if (::link(temporary.c_str(), target.c_str()) != 0)
        return errno;
    ::unlink(temporary.c_str());
    return 0;
}

bool copyBytes(int in, int out) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, std::size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// Copies into an open descriptor; the source must be a regular file.
bool copyInto(const std::string &source, int out) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    struct stat info {};
    const bool regular = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode);
    const bool copied = regular && ::fcntl(in, F_SETFL, 0) == 0 && copyBytes(in, out);
    ::close(in);
    return copied;
}

} // namespace

std::string numberedName(std::string_view base, int n, std::string_view extension) {
    std::string name(base);
    if (n > 0)
        name += "(" + std::to_string(n) + ")";
    name += extension;
    return name;
}

bool pathTaken(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::optional<std::string> placeNewFile(const std::string &folder, std::string_view base,
                                        std::string_view extension,
                                        const std::function<bool(const std::string &)> &write,
                                        int onlyNumber) {
    std::string temporary = kiv::shell::atomicSaveTemplate(folder);
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return std::nullopt;
    // mkstemp makes the file private; a placed file gets what the umask
    // allows, as any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    const auto drop = [&temporary] {
        ::unlink(temporary.c_str());
        return std::nullopt;
    };
    if (!write(temporary) || !syncPath(temporary, O_RDONLY))
        return drop();
    const int first = onlyNumber >= 0 ? onlyNumber : 0;
    const int last = onlyNumber >= 0 ? onlyNumber + 1 : MostNumbers;
    for (int n = first; n < last; ++n) {
        const std::string target = folder + "/" + numberedName(base, n, extension);
        if (pathTaken(target))
            continue;
        const int error = renameNoReplace(temporary, target);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return drop();
        return target;
    }
    return drop();
}

bool syncFolder(const std::string &folder) {
    return syncPath(folder, O_RDONLY | O_DIRECTORY);
}

std::optional<std::string> copyToNewFile(const std::string &source, const std::string &folder,
                                         std::string_view base, std::string_view extension,
                                         int onlyNumber) {
    const auto copy = [&source](const std::string &temporary) {
        const int out = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out < 0)
            return false;
        const bool copied = copyInto(source, out);
        return ::close(out) == 0 && copied;
    };
    return placeNewFile(folder, base, extension, copy, onlyNumber);
}

bool copyFileExclusive(const std::string &source, const std::string &target) {
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
        return false;
    const bool copied = copyInto(source, out) && ::fsync(out) == 0;
    if (::close(out) != 0 || !copied) {
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

} // namespace kiv::playlistops
