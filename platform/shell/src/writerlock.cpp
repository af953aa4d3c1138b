#include "kivshell/writerlock.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::shell {

namespace {

std::string lockPath(const std::string &dataFolder) {
    std::string path = dataFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + WriterLockFileName;
}

int openLockFile(const std::string &path, int flags) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool lockWithoutWaiting(int fd, int operation) {
    int result;
    do
        result = ::flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// The file holds "program\npid\n".
WriterLockHolder readHolder(int fd) {
    std::string text;
    char buffer[256];
    off_t offset = 0;
    ssize_t n;
    while (text.size() < 4096 && (n = ::pread(fd, buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, std::size_t(n));
        offset += n;
    }
    WriterLockHolder holder;
    const std::size_t nameEnd = text.find('\n');
    if (nameEnd == std::string::npos)
        return holder;
    const std::size_t pidEnd = text.find('\n', nameEnd + 1);
    if (pidEnd == std::string::npos)
        return holder;
    pid_t pid = 0;
    const char *first = text.data() + nameEnd + 1;
    const char *last = text.data() + pidEnd;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc() || end != last || pid <= 0)
        return holder;
    holder.program = text.substr(0, nameEnd);
    holder.pid = pid;
    return holder;
}

bool processRuns(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool isNamedFile(int fd, const std::string &path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

WriterLock::WriterLock(std::string dataFolder, std::string program)
    : m_folder(std::move(dataFolder)), m_path(lockPath(m_folder)),
      m_program(program.empty() ? std::string(program_invocation_short_name) : std::move(program)) {
}

WriterLock::~WriterLock() {
    release();
}

WriterLock::State WriterLock::take() {
    if (m_state == State::Taken)
        return m_state;
    m_holder = {};
    m_error = 0;
    if (holdsWriterLock(m_folder))
        return m_state = State::Taken;
    bool writable;
    int fd;
    do {
        writable = true;
        fd = openLockFile(m_path, O_RDWR | O_CREAT);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            // A folder that takes no new file still takes a lock on the one
            // there.
            writable = false;
            fd = openLockFile(m_path, O_RDONLY);
        }
        if (fd < 0) {
            m_error = errno;
            return m_state = State::Unavailable;
        }
        if (!lockWithoutWaiting(fd, LOCK_EX)) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                m_holder = readHolder(fd);
                // The file may still name the last holder, which was killed,
                // when the new one has not written itself in yet.
                if (m_holder.pid != 0 && !processRuns(m_holder.pid))
                    m_holder = {};
            }
            ::close(fd);
            m_error = error == EWOULDBLOCK ? 0 : error;
            return m_state = error == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
        }
        // A holder removes the file as it lets go: when that happened between
        // the open and the lock, this lock guards nothing and the file there
        // now is the one to lock.
        if (!isNamedFile(fd, m_path)) {
            ::close(fd);
            fd = -1;
        }
    } while (fd < 0);
    if (writable) {
        const std::string text = m_program + '\n' + std::to_string(::getpid()) + '\n';
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0)
            (void)::ftruncate(fd, 0);
    }
    m_fd = fd;
    return m_state = State::Taken;
}

void WriterLock::release() {
    if (m_fd >= 0) {
        // The file goes while the lock still guards it, so that a data folder
        // keeps no trace of a run. Where it cannot go, the next holder should
        // at least not be named after this one.
        if (::unlink(m_path.c_str()) != 0)
            (void)::ftruncate(m_fd, 0);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_state == State::Taken)
        m_state = State::NotTaken;
}

std::string WriterLock::writerLockRefusal(const WriterLockHolder &holder) {
    if (holder.pid == 0)
        return "Another program is using this data folder; try again when it has ended";
    std::string line =
        holder.program + " (pid " + std::to_string(holder.pid) + ") is using this data folder; ";
    if (holder.program == "LumoraPlayer2")
        return line + "close it or make the change in its My List window";
    return line + "try again when it has ended";
}

bool holdsWriterLock(const std::string &dataFolder) {
    const int fd = openLockFile(lockPath(dataFolder), O_RDONLY);
    if (fd < 0)
        return false;
    bool holds = false;
    // The file names this process only while it holds the lock, or when an
    // earlier process of the same id was killed holding it: the lock tells.
    if (readHolder(fd).pid == ::getpid()) {
        if (lockWithoutWaiting(fd, LOCK_SH))
            ::flock(fd, LOCK_UN);
        else
            holds = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return holds;
}

} // namespace kiv::shell
