#include "kivshell/atomicfile.h"

#include "kivshell/path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::shell {

namespace {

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

std::string folderForFiles(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The rename is only durable once the folder's entry list is on disk too.
// Some file systems cannot sync a folder; the file itself is already safe.
void syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    ::close(fd);
}

} // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path)) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::open() {
    if (m_fd >= 0 || m_error != 0)
        return false;
    if (m_path.empty() || m_path.back() == '/')
        return fail(EINVAL);
    std::string pattern = folderForFiles(m_path);
    if (pattern.back() != '/')
        pattern += '/';
    // A short fixed name, so that a target whose name is near the length
    // limit still gets a temporary file.
    pattern += ".kivsave-XXXXXX";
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

bool AtomicFile::commit() {
    if (m_fd < 0 || m_error != 0)
        return fail(m_error != 0 ? m_error : EBADF);
    struct stat existing {};
    const mode_t mode =
        stat(m_path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~currentUmask();
    if (fchmod(m_fd, mode) != 0 || fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        return fail(errno);
    m_temporaryPath.clear();
    syncFolder(folderForFiles(m_path));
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

} // namespace kiv::shell
