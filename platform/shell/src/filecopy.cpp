#include "kivshell/filecopy.h"

#include "files_p.h"
#include "kivshell/atomicfile.h"
#include "kivshell/journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kiv::shell {

namespace {

CopyWriter &copyWriter() {
    static CopyWriter writer;
    return writer;
}

FileTransfer failed(int error, const char *step) {
    return {false, error != 0 ? error : EIO, step};
}

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and tells whether the close went through.
    bool close() {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int m_fd;
};

bool writeAll(int fd, const char *bytes, std::size_t size) {
    const CopyWriter &writer = copyWriter();
    while (size > 0) {
        const ssize_t n = writer ? writer(fd, bytes, size) : ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// The bytes of `from` to `to`, in the kernel when it can do it and nobody
// watches the writes.
bool copyBytes(int from, int to, off_t size) {
    if (!copyWriter()) {
        off_t copied = 0;
        while (copied < size) {
            const ssize_t n =
                ::copy_file_range(from, nullptr, to, nullptr, std::size_t(size - copied), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A file system or kernel that cannot: copy by reading.
                if (copied == 0 &&
                    (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                    break;
                return false;
            }
            if (n == 0)
                break;
            copied += n;
        }
        if (copied >= size)
            return true;
        if (copied > 0 && ::lseek(from, copied, SEEK_SET) < 0)
            return false;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(to, buffer.data(), std::size_t(n)))
            return false;
    }
}

bool isMissing(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// An unnamed file in the folder that becomes the target by linkat, which
// never replaces; none on file systems without unnamed files.
int openUnnamed(const std::string &folder) {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

bool linkUnnamed(int fd, const std::string &target) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

bool renameNoReplace(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the exclusive rename: a hard link is just as
    // exclusive.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

void setCopyWriter(CopyWriter writer) {
    copyWriter() = std::move(writer);
}

bool syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder; the files are safe already.
    ::fsync(fd);
    ::close(fd);
    return true;
}

namespace {

// Opens the regular file `source` (links followed) for reading; anything
// else is refused before it is opened.
FileTransfer openSource(const std::string &source, Descriptor &from, off_t &size) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        return failed(errno, "stat source");
    if (!S_ISREG(info.st_mode))
        return failed(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "source is no regular file");
    // Non-blocking, so that a file swapped for a FIFO meanwhile cannot hang
    // the open; the descriptor must then be the file that was examined.
    from.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (from.get() < 0)
        return failed(errno, "open source");
    struct stat opened {};
    if (::fstat(from.get(), &opened) != 0)
        return failed(errno, "stat source");
    if (!S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        return failed(EINVAL, "source is no regular file");
    size = opened.st_size;
    return {true, 0, ""};
}

} // namespace

FileTransfer copyFileContents(const std::string &source, int to) {
    Descriptor from;
    off_t size = 0;
    if (FileTransfer opened = openSource(source, from, size); !opened)
        return opened;
    if (!copyBytes(from.get(), to, size))
        return failed(errno, "copy");
    return {true, 0, ""};
}

namespace {

// A copy of the opened source `from` of `size` bytes in a new file of
// `folder` that has no name yet: an unnamed file where the file system has
// them, else a temporary name (`temporary`), which the caller removes when
// the copy is not named.
FileTransfer stageCopy(const Descriptor &from, off_t size, const std::string &folder,
                       Descriptor &to, std::string &temporary) {
    temporary.clear();
    to.reset(openUnnamed(folder));
    if (to.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return failed(errno, "create target");
        temporary = atomicSaveTemplate(folder);
        to.reset(::mkostemp(temporary.data(), O_CLOEXEC));
        if (to.get() < 0) {
            temporary.clear();
            return failed(errno, "create target");
        }
        ::fchmod(to.get(), 0666 & ~currentUmask());
    }
    if (!copyBytes(from.get(), to.get(), size)) {
        const int error = errno;
        to.reset();
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        temporary.clear();
        return failed(error, "copy");
    }
    return {true, 0, ""};
}

// Gives a staged copy the name `target` without replacing anything; the
// descriptor is closed on success.
bool nameStagedCopy(Descriptor &to, const std::string &temporary, const std::string &target,
                    const char *&step) {
    if (temporary.empty()) {
        step = "name target";
        if (!linkUnnamed(to.get(), target))
            return false;
        step = "close target";
        if (!to.close()) {
            const int error = errno;
            ::unlink(target.c_str());
            errno = error;
            return false;
        }
        return true;
    }
    step = "close target";
    if (!to.close())
        return false;
    step = "name target";
    return renameNoReplace(temporary, target);
}

// nameStagedCopy, recorded in the open change journal: a copy is new where
// it lands, so a change undone takes it away.
bool nameStaged(Descriptor &to, const std::string &temporary, const std::string &target,
                const char *&step) {
    const bool named = nameStagedCopy(to, temporary, target, step);
    if (named)
        recordMade(target);
    return named;
}

// A copy that appears under its name only complete and never over another
// file; flushed to disk before it is named when `durable`.
FileTransfer copyFileNamed(const std::string &source, const std::string &target, bool durable,
                           FolderFlush flush) {
    Descriptor from;
    off_t size = 0;
    if (FileTransfer opened = openSource(source, from, size); !opened)
        return opened;
    if (!isMissing(target))
        return failed(EEXIST, "target exists");

    const std::string folder = folderForFiles(target);
    Descriptor to;
    std::string temporary;
    if (FileTransfer staged = stageCopy(from, size, folder, to, temporary); !staged)
        return staged;
    auto fail = [&](const char *step) {
        const int error = errno;
        to.reset();
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return failed(error, step);
    };
    if (durable && ::fsync(to.get()) != 0)
        return fail("flush");
    const char *step = "";
    if (!nameStaged(to, temporary, target, step))
        return fail(step);
    if (durable && flush == FolderFlush::Each)
        syncFolder(folder);
    return {true, 0, ""};
}

} // namespace

FileTransfer copyFileDurably(const std::string &source, const std::string &target,
                             FolderFlush flush) {
    return copyFileNamed(source, target, true, flush);
}

FileTransfer copyFileUnflushed(const std::string &source, const std::string &target) {
    return copyFileNamed(source, target, false, FolderFlush::Caller);
}

// ---- CopyBatch ----

namespace {

// Flushes of a batch that run side by side at most.
constexpr std::size_t FlushThreads = 8;

} // namespace

struct CopyBatch::Copy {
    std::string folder;
    Names names;
    Descriptor file;
    std::string temporary; // where the file system has no unnamed files
    bool waiting = false;
    std::string path;
    FileTransfer result;
};

CopyBatch::CopyBatch(FolderFlush flush, std::size_t mostWaiting)
    : m_flush(flush), m_mostWaiting(mostWaiting) {}

CopyBatch::~CopyBatch() {
    if (!m_committed)
        abandon();
}

FileTransfer CopyBatch::add(const std::string &source, const std::string &target) {
    return add(
        source, folderForFiles(target),
        [target](int attempt) { return attempt == 0 ? target : std::string(); }, &target);
}

FileTransfer CopyBatch::add(const std::string &source, const std::string &folder, Names names) {
    return add(source, folder, std::move(names), nullptr);
}

FileTransfer CopyBatch::add(const std::string &source, const std::string &folder, Names names,
                            const std::string *exact) {
    m_committed = false;
    Copy &copy = *m_copies.emplace_back(std::make_unique<Copy>());
    copy.folder = folder;
    copy.names = std::move(names);
    Descriptor from;
    off_t size = 0;
    copy.result = openSource(source, from, size);
    // A target named exactly is refused before anything is written.
    if (copy.result && exact && !isMissing(*exact))
        copy.result = failed(EEXIST, "target exists");
    if (copy.result)
        copy.result = stageCopy(from, size, folder, copy.file, copy.temporary);
    if (!copy.result)
        return copy.result;
    // The disk starts on this copy while the next one is made.
    startWriteback(copy.file.get());
    copy.waiting = true;
    finishOldest(m_mostWaiting);
    return copy.result;
}

void CopyBatch::finishOldest(std::size_t waiting) {
    std::vector<Copy *> due;
    for (std::size_t i = m_nextToName; i < m_copies.size(); ++i)
        if (m_copies[i]->waiting)
            due.push_back(m_copies[i].get());
    if (due.size() <= waiting)
        return;
    // Down to half the window at once, so that the flushes go together.
    due.resize(due.size() - waiting / 2);
    std::vector<int> descriptors;
    descriptors.reserve(due.size());
    for (const Copy *copy : due)
        descriptors.push_back(copy->file.get());
    const std::vector<int> errors = syncSideBySide(descriptors);
    for (std::size_t i = 0; i < due.size(); ++i)
        finish(*due[i], errors[i]);
    m_nextToName =
        std::size_t(std::find_if(m_copies.begin() + std::ptrdiff_t(m_nextToName), m_copies.end(),
                                 [](const auto &copy) { return copy->waiting; }) -
                    m_copies.begin());
}

void CopyBatch::finish(Copy &copy, int flushError) {
    copy.waiting = false;
    auto fail = [&copy](int error, const char *step) {
        copy.file.reset();
        if (!copy.temporary.empty())
            ::unlink(copy.temporary.c_str());
        copy.result = failed(error, step);
    };
    if (flushError != 0)
        return fail(flushError, "flush");
    for (int attempt = 0;; ++attempt) {
        const std::string target = copy.names(attempt);
        if (target.empty())
            return fail(EEXIST, "target exists");
        if (!isMissing(target))
            continue;
        const char *step = "";
        if (nameStaged(copy.file, copy.temporary, target, step)) {
            copy.path = target;
            break;
        }
        if (errno == EEXIST)
            continue;
        return fail(errno, step);
    }
    if (std::find(m_folders.begin(), m_folders.end(), copy.folder) == m_folders.end())
        m_folders.push_back(copy.folder);
}

bool CopyBatch::commit() {
    finishOldest(0);
    if (m_flush == FolderFlush::Each)
        for (const std::string &folder : m_folders)
            syncFolder(folder);
    m_committed = true;
    return std::all_of(m_copies.begin(), m_copies.end(),
                       [](const std::unique_ptr<Copy> &copy) { return bool(copy->result); });
}

void CopyBatch::abandon() {
    bool removed = false;
    for (auto it = m_copies.rbegin(); it != m_copies.rend(); ++it) {
        Copy &copy = **it;
        copy.file.reset();
        if (copy.waiting && !copy.temporary.empty())
            ::unlink(copy.temporary.c_str());
        copy.waiting = false;
        if (!copy.path.empty()) {
            removed = ::unlink(copy.path.c_str()) == 0 || removed;
            copy.path.clear();
        }
        if (copy.result)
            copy.result = failed(ECANCELED, "abandoned");
    }
    m_nextToName = m_copies.size();
    if (removed)
        for (const std::string &folder : m_folders)
            syncFolder(folder);
    m_committed = true;
}

const std::string &CopyBatch::path(std::size_t index) const {
    return m_copies.at(index)->path;
}

const FileTransfer &CopyBatch::result(std::size_t index) const {
    return m_copies.at(index)->result;
}

FileTransfer moveFile(const std::string &source, const std::string &target, FolderFlush flush) {
    if (renameNoReplace(source, target)) {
        if (flush == FolderFlush::Each) {
            syncFolder(folderForFiles(target));
            syncFolder(folderForFiles(source));
        }
        return {true, 0, ""};
    }
    if (errno != EXDEV)
        return failed(errno, "rename");
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
        return failed(errno, "stat source");
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return failed(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "source is no regular file");
    // The copy's name is on disk before the source goes, whoever flushes.
    FileTransfer copied = copyFileDurably(source, target, FolderFlush::Each);
    if (!copied)
        return copied;
    if (::unlink(source.c_str()) != 0) {
        // The source stays: so must nothing else.
        const int error = errno;
        ::unlink(target.c_str());
        syncFolder(folderForFiles(target));
        return failed(error, "remove source");
    }
    if (flush == FolderFlush::Each)
        syncFolder(folderForFiles(source));
    return {true, 0, ""};
}

std::vector<int> syncSideBySide(const std::vector<int> &descriptors) {
    std::vector<int> errors(descriptors.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto flush = [&] {
        for (std::size_t i; (i = next++) < descriptors.size();)
            errors[i] = ::fsync(descriptors[i]) == 0 ? 0 : errno;
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t n = 1; n < std::min(descriptors.size(), FlushThreads); ++n)
            helpers.emplace_back(flush);
    } catch (const std::system_error &) {
        // No more threads: fewer flush side by side.
    }
    flush();
    for (std::thread &helper : helpers)
        helper.join();
    return errors;
}

void startWriteback(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

namespace {

// A descriptor of the regular file at `path` (not followed through a link),
// or -1. Opened without blocking, so that a FIFO put in a file's place cannot
// hang the open.
int openRegularFile(const std::string &path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return fd.release();
}

} // namespace

bool startWriteback(const std::string &path) {
    const Descriptor fd(openRegularFile(path));
    if (fd.get() < 0)
        return false;
    startWriteback(fd.get());
    return true;
}

bool syncFiles(const std::vector<std::string> &paths) {
    // A few hundred descriptors at a time at most.
    constexpr std::size_t MostOpen = 256;
    bool all = true;
    for (std::size_t first = 0; first < paths.size(); first += MostOpen) {
        const std::size_t last = std::min(paths.size(), first + MostOpen);
        std::vector<int> open;
        for (std::size_t i = first; i < last; ++i) {
            // Only a regular file is flushed.
            const int fd = openRegularFile(paths[i]);
            if (fd < 0) {
                all = false;
                continue;
            }
            startWriteback(fd);
            open.push_back(fd);
        }
        for (int error : syncSideBySide(open))
            if (error != 0 && error != EINVAL)
                all = false;
        for (int fd : open)
            ::close(fd);
    }
    return all;
}

std::string folderForFiles(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace kiv::shell
