/*
 * Replaces a file by way of a temporary one in the same folder. create() makes the empty file, the
 * caller fills it through path(), and commit() flushes and renames it. A non-empty m_path means a
 * temporary file still has to be removed, which the destructor does if commit() was not reached.
 */
#include "TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivSWF {

namespace {

// The process's umask, read without changing it (umask() would, for every
// thread at once).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

} // namespace

TempFile::~TempFile() {
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

bool TempFile::create(const std::string &target, const char *prefix) {
    std::string_view view(target);
    std::size_t slash = view.rfind('/');
    // Keeping to the target's folder keeps the rename within one file system. "a.swf" gives ".",
    // and "/a.swf" gives "/", to which no second slash is added.
    std::string folder = slash == std::string_view::npos ? std::string(".")
                         : slash == 0                    ? std::string("/")
                                                         : std::string(view.substr(0, slash));
    std::string name = folder + (folder.back() == '/' ? "" : "/") + prefix + "XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // mkostemp creates the file for its owner only, so the mode is set explicitly. For a new
    // target with umask 022 it is 0666 & ~022 = 0644.
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~currentUmask();
    if (::fchmod(fd, mode) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = error;
        return false;
    }
    ::close(fd);
    m_target = target;
    m_path = std::move(name);
    return true;
}

bool TempFile::commit() {
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // Flushing before the rename keeps a crash from leaving the target's name on incomplete
    // content.
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    // Saved at once, because close and unlink may overwrite errno.
    int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(m_path.c_str(), m_target.c_str()) == 0) {
        m_path.clear();
        return true;
    }
    if (ok)
        error = errno;
    ::unlink(m_path.c_str());
    m_path.clear();
    errno = error;
    return false;
}

} // namespace kivSWF
