#include "FileObject.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivSWF {

namespace {
std::string describe(int code, int systemError) {
    static const char *const what[] = {"",
                                       "cannot open the file",
                                       "no open file",
                                       "cannot seek",
                                       "cannot close the file",
                                       "cannot read",
                                       "cannot write"};
    std::string text = code >= 1 && code <= 6 ? what[code] : "file error";
    if (systemError)
        text += std::string(": ") + std::strerror(systemError);
    return text;
}
} // namespace

CFileObjectException::CFileObjectException(int code, int systemError)
    : std::runtime_error(describe(code, systemError)), m_code(code), m_systemError(systemError) {}

CFileObjectImpl::CFileObjectImpl(std::string path, int mode) : m_path(std::move(path)) {
    int flags = mode == OpenWrite ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    do {
        m_handle = ::open(m_path.c_str(), flags | O_CLOEXEC, 0666);
    } while (m_handle < 0 && errno == EINTR);
    if (m_handle < 0)
        throw CFileObjectException(CFileObjectException::OpenFailed, errno);
}

CFileObjectImpl::CFileObjectImpl(int handle) : m_handle(::fcntl(handle, F_DUPFD_CLOEXEC, 0)) {
    if (m_handle < 0)
        throw CFileObjectException(CFileObjectException::OpenFailed, errno);
}

CFileObjectImpl::~CFileObjectImpl() {
    if (m_handle >= 0)
        ::close(m_handle);
}

void CFileObjectImpl::requireOpen() const {
    if (m_handle < 0)
        throw CFileObjectException(CFileObjectException::NotOpen, 0);
}

std::int64_t CFileObjectImpl::getSize() {
    requireOpen();
    struct stat st;
    if (::fstat(m_handle, &st) != 0)
        throw CFileObjectException(CFileObjectException::SeekFailed, errno);
    return st.st_size;
}

std::int64_t CFileObjectImpl::seek(std::int64_t distance, int origin) {
    requireOpen();
    if (origin < SeekBegin || origin > SeekEnd)
        throw CFileObjectException(CFileObjectException::SeekFailed, 0);
    int whence = origin == SeekBegin ? SEEK_SET : origin == SeekCurrent ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(m_handle, distance, whence);
    if (at < 0)
        throw CFileObjectException(CFileObjectException::SeekFailed, errno);
    return at;
}

bool CFileObjectImpl::write(const void *buffer, std::size_t length) {
    requireOpen();
    auto *p = static_cast<const char *>(buffer);
    while (length > 0) {
        ssize_t n = ::write(m_handle, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CFileObjectException(CFileObjectException::WriteFailed, n < 0 ? errno : EIO);
        p += n;
        length -= std::size_t(n);
    }
    return true;
}

std::int64_t CFileObjectImpl::tell() {
    return seek(0, SeekCurrent);
}

std::int64_t CFileObjectImpl::seekToEnd() {
    return seek(0, SeekEnd);
}

std::size_t CFileObjectImpl::read(void *buffer, std::size_t length) {
    requireOpen();
    auto *p = static_cast<char *>(buffer);
    std::size_t total = 0;
    while (total < length) {
        ssize_t n = ::read(m_handle, p + total, length - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CFileObjectException(CFileObjectException::ReadFailed, errno);
        if (n == 0)
            break;
        total += std::size_t(n);
    }
    return total;
}

bool CFileObjectImpl::close() {
    requireOpen();
    int handle = m_handle;
    m_handle = -1;
    // The descriptor is gone whatever close answers; only report the error.
    if (::close(handle) != 0 && errno != EINTR)
        throw CFileObjectException(CFileObjectException::CloseFailed, errno);
    return true;
}

} // namespace kivSWF
