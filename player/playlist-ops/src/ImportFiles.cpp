/*
 * Builds each new file under a temporary name and renames it to a numbered one once its content is
 * flushed. placeNewFile runs the caller's writer on the temporary, syncs it and tries names in
 * turn; copyToNewFile hands it a writer that copies a source file. numberedPaths offers the same
 * sequence of names as a function.
 */
#include "ImportFiles.h"

#include "kivshell/atomicfile.h"
#include "kivshell/filecopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::playlistops {

namespace {

// Names tried before a folder counts as full.
constexpr int MostNumbers = 100000;

// Flushes a file given by its path.
bool syncFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL means the file does not support fsync, which counts as success here.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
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
    // An error other than ENOENT, such as a folder that may not be searched, also counts as taken,
    // so a doubtful name is passed over.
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
    // Flushing before the rename keeps a crash from leaving the final name on a half-written file.
    if (!write(temporary) || !syncFile(temporary))
        return drop();
    const int first = onlyNumber >= 0 ? onlyNumber : 0;
    // onlyNumber 3 gives first 3 and last 4, a single try; the default -1 tries 0 to 99999.
    const int last = onlyNumber >= 0 ? onlyNumber + 1 : MostNumbers;
    for (int n = first; n < last; ++n) {
        const std::string target = folder + "/" + numberedName(base, n, extension);
        // Saves a useless rename, but another process can still take the name after it; the rename
        // then fails with EEXIST and the loop moves to the next number.
        if (pathTaken(target))
            continue;
        if (kiv::shell::renameNoReplace(temporary, target))
            return target;
        if (errno != EEXIST)
            return drop();
    }
    return drop();
}

kiv::shell::CopyBatch::Names numberedPaths(const std::string &folder, std::string_view base,
                                           std::string_view extension) {
    // The lambda owns copies of the strings, since it can outlive the views passed in.
    return [folder, base = std::string(base), extension = std::string(extension)](int n) {
        return n < MostNumbers ? folder + "/" + numberedName(base, n, extension) : std::string();
    };
}

std::optional<std::string> copyToNewFile(const std::string &source, const std::string &folder,
                                         std::string_view base, std::string_view extension,
                                         int onlyNumber) {
    const auto copy = [&source](const std::string &temporary) {
        const int out = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out < 0)
            return false;
        const bool copied = bool(kiv::shell::copyFileContents(source, out));
        // close() stands first so that the descriptor is released even when the copy failed; its
        // own error fails the write too.
        return ::close(out) == 0 && copied;
    };
    return placeNewFile(folder, base, extension, copy, onlyNumber);
}

} // namespace kiv::playlistops
