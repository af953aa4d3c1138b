// The archive operations: list a folder tree, write an archive, extract one,
// recognise one.
#include "Names.h"
#include "kivarchiver/Archiver.h"

#include "kivshell/atomicfile.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KIVArchiver {

namespace {

bool isFolder(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An absolute path in "/" form without "." parts or a trailing separator, so
// that paths below a base start with the base's own text.
std::string absolutePath(const std::string &path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return kiv::shell::normalize(error ? path : absolute.string());
}

// A read-only view of a whole archive file, unmapped and closed on every way
// out.
class MappedArchive {
  public:
    enum class Status { Ok, CannotOpen, TooLarge, CannotMap };

    explicit MappedArchive(const std::string &path) {
        // Not blocking: opening a FIFO with no writer would wait for one, and
        // anything but a regular file is refused below.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) {
            m_status = Status::CannotOpen;
            return;
        }
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            m_status = Status::CannotMap;
            return;
        }
        // Checked before mapping: the format's sizes stop at 2 GiB.
        if (std::uint64_t(info.st_size) >= MaxArchiveSize) {
            m_status = Status::TooLarge;
            return;
        }
        if (info.st_size == 0) {
            m_status = Status::CannotMap;
            return;
        }
        void *view = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (view == MAP_FAILED) {
            m_status = Status::CannotMap;
            return;
        }
        ::madvise(view, std::size_t(info.st_size), MADV_SEQUENTIAL);
        m_view = static_cast<const std::uint8_t *>(view);
        m_size = std::size_t(info.st_size);
    }
    ~MappedArchive() {
        if (m_view)
            ::munmap(const_cast<std::uint8_t *>(m_view), m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MappedArchive(const MappedArchive &) = delete;
    MappedArchive &operator=(const MappedArchive &) = delete;

    Status status() const { return m_status; }
    const std::uint8_t *begin() const { return m_view; }
    const std::uint8_t *end() const { return m_view + m_size; }

  private:
    int m_fd = -1;
    const std::uint8_t *m_view = nullptr;
    std::size_t m_size = 0;
    Status m_status = Status::Ok;
};

} // namespace

CSimpleArchive::CSimpleArchive() = default;
CSimpleArchive::~CSimpleArchive() = default;

bool CSimpleArchive::addFolder(CLzhElements *elements, CLzhElement *insertBefore,
                               const std::string &basePathIn, const std::string &folderPathIn) {
    m_errors.clear();
    CLzhErrorFactory errors;
    if (!elements) {
        m_errors.add(new CLzhError(ErrorOther, folderPathIn, MessageNoList));
        return false;
    }
    if (!isFolder(basePathIn)) {
        m_errors.add(errors.createError(ErrorFolderMissing, basePathIn));
        return false;
    }
    if (!isFolder(folderPathIn)) {
        m_errors.add(errors.createError(ErrorFolderMissing, folderPathIn));
        return false;
    }
    const std::string basePath = absolutePath(basePathIn);
    const std::string folderPath = absolutePath(folderPathIn);

    // Depth-first in pre-order: a folder's entry, then its files, then its
    // subfolders, each in the sorted order of a Windows listing.
    std::vector<std::string> paths;
    if (folderPath != basePath)
        paths.push_back(folderPath);
    std::deque<std::string> walk{folderPath};
    bool first = true;
    while (!walk.empty()) {
        const std::string folder = std::move(walk.front());
        walk.pop_front();
        if (!first)
            paths.push_back(folder);
        first = false;
        std::error_code listError;
        const std::vector<std::string> names =
            kiv::shell::listFolder(folder, kiv::shell::FolderEntries::All, &listError);
        if (listError) {
            m_errors.add(errors.createError(ErrorCannotOpen, folder));
            continue;
        }
        std::vector<std::string> subfolders;
        for (const std::string &name : names) {
            const std::string path = folder == "/" ? "/" + name : folder + '/' + name;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 ||
                (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))) {
                // Links are not followed and special files are not kept.
                m_errors.add(errors.createError(ErrorCannotOpen, path));
                continue;
            }
            if (S_ISDIR(info.st_mode)) {
                // A folder whose name has no archive form, or that could not
                // be made again on extraction, takes its contents with it.
                if (!detail::toArchiveName(name) || !detail::isSafeComponent(name)) {
                    m_errors.add(new CLzhError(ErrorOther, path, MessageBadPath));
                    continue;
                }
                subfolders.push_back(path);
            } else {
                paths.push_back(path);
            }
        }
        walk.insert(walk.begin(), subfolders.begin(), subfolders.end());
    }

    for (const std::string &path : paths) {
        CLzhElementFactory factory;
        CLzhElement *element = factory.createFromFile(basePath, path);
        if (element)
            elements->insertBefore(element, insertBefore);
        else
            m_errors.takeAll(*factory.getErrors(), &path);
    }
    return true;
}

bool CSimpleArchive::create(const std::string &archivePath, CLzhElements *elements,
                            CProgressListener *listener) {
    m_errors.clear();
    if (!elements)
        return false;
    std::int64_t total = 0;
    std::set<std::string> names;
    for (int i = 0; i < elements->count(); ++i) {
        const CLzhElement *element = elements->get(i);
        total += element->getTotalSize();
        // Extraction would write the second entry of a name over the first.
        if (!names.insert(element->getArchiveFolder() + element->getArchiveName()).second) {
            const CDataStream *stream = element->data();
            m_errors.add(new CLzhError(ErrorOther,
                                       stream && !stream->getSourcePath().empty()
                                           ? stream->getSourcePath()
                                           : element->getDisplayPath(),
                                       MessageBadPath));
            return false;
        }
    }
    // Entries are copied no larger than they were listed, so the total with
    // the end byte is the most the file can hold; the reader refuses a file
    // of the size limit or more.
    if (total + 1 >= std::int64_t(MaxArchiveSize)) {
        m_errors.add(CLzhErrorFactory().createError(ErrorBadSize, archivePath));
        return false;
    }

    // The new archive replaces an older one only once it is complete.
    kiv::shell::AtomicFile file(archivePath);
    if (!file.open()) {
        m_errors.add(CLzhErrorFactory().createError(ErrorCannotOpen, archivePath));
        return false;
    }
    if (listener)
        listener->begin(total);
    const int fd = file.handle();
    std::int64_t offset = 0;
    std::int64_t sinceReport = 0;
    bool keepGoing = true;
    bool failed = false;
    for (int i = 0; i < elements->count() && keepGoing; ++i) {
        CLzhElement *element = elements->get(i);
        bool writeFailed = false;
        if (!element->write(fd, offset, &writeFailed)) {
            if (writeFailed) {
                failed = true;
                break;
            }
            const CDataStream *stream = element->data();
            m_errors.add(CLzhErrorFactory().createError(
                ErrorCannotOpen, stream ? stream->getSourcePath() : std::string()));
        } else if (listener) {
            listener->entryDone(*element);
        }
        sinceReport += element->getTotalSize();
        // Named entries report their own path; a folder's bytes go with the
        // next report.
        if (listener && !element->getArchiveName().empty()) {
            listener->progress(keepGoing, element->getDisplayPath(), sinceReport);
            sinceReport = 0;
        }
    }
    const std::uint8_t endByte = 0;
    bool written = false;
    if (!failed && keepGoing) {
        written = ::pwrite(fd, &endByte, 1, offset) == 1 && ::ftruncate(fd, offset + 1) == 0;
        if (!written)
            file.setFailed(errno);
        written = written && file.commit();
    }
    if (!written) {
        file.discard();
        if (keepGoing)
            m_errors.add(CLzhErrorFactory().createError(ErrorCannotOpen, archivePath));
    }
    if (listener)
        listener->end();
    return written;
}

bool CSimpleArchive::isArchive(const std::string &path) {
    m_errors.clear();
    MappedArchive archive(path);
    if (archive.status() != MappedArchive::Status::Ok)
        return false;
    const std::size_t size = std::size_t(archive.end() - archive.begin());
    return size >= 7 && memmem(archive.begin() + 2, size - 2, "-lh0-", 5) != nullptr;
}

bool CSimpleArchive::extract(const std::string &archivePath, const std::string &destFolder,
                             CLzhElementFilter *filter, CProgressListener *listener) {
    m_errors.clear();
    CLzhErrorFactory errors;
    CNullElementFilter acceptAll;
    if (!filter)
        filter = &acceptAll;
    MappedArchive archive(archivePath);
    switch (archive.status()) {
    case MappedArchive::Status::Ok:
        break;
    case MappedArchive::Status::CannotOpen:
        m_errors.add(errors.createError(ErrorCannotOpen, archivePath));
        return false;
    case MappedArchive::Status::TooLarge:
        m_errors.add(errors.createError(ErrorBadSize, archivePath));
        return false;
    case MappedArchive::Status::CannotMap:
        m_errors.add(new CLzhError(ErrorOther, archivePath, MessageNoMapping));
        return false;
    }
    const std::uint8_t *position = findFirstEntry(archive.begin(), archive.end());
    if (!position) {
        m_errors.add(new CLzhError(ErrorOther, archivePath, MessageNoMapping));
        return false;
    }

    CLzhElements accepted;
    // Every file's path, accepted or not: a path the archive holds twice
    // refuses the whole archive, whatever part of it the filter takes.
    std::set<std::string> files;
    bool duplicated = false;
    while (position < archive.end() && *position != 0) {
        CLzhElementFactory factory;
        CLzhElement *element = factory.createFromArchive(position, archive.end());
        if (!element) {
            m_errors.takeAll(*factory.getErrors(), &archivePath);
            break;
        }
        position += element->base()->getHeaderSize() + element->data()->getDataSize();
        if (!element->isFolder() && !files.insert(element->getDisplayPath()).second) {
            m_errors.add(
                new CLzhError(ErrorOther, element->getDisplayPath(), MessageDuplicateEntry));
            duplicated = true;
        }
        if (filter->accept(element))
            accepted.add(element);
        else
            delete element;
    }
    // An archive ends with its end byte; without it the file was cut short,
    // even when the cut fell between two entries.
    if (position >= archive.end())
        m_errors.add(errors.createError(ErrorBadSize, archivePath));
    if (duplicated)
        return false;

    std::int64_t total = 0;
    for (int i = 0; i < accepted.count(); ++i)
        total += accepted.get(i)->getTotalSize();
    if (listener)
        listener->begin(total);
    const int destFd = ::open(destFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<const CLzhElement *> folders;
    std::int64_t sinceReport = 0;
    bool keepGoing = true;
    for (int i = 0; i < accepted.count() && keepGoing; ++i) {
        CLzhElement *element = accepted.get(i);
        // A damaged header is passed over, but callers must be able to tell
        // that the extraction is not complete.
        if (!element->checkHeaderCrc()) {
            m_errors.add(element->createExtractError(destFolder));
            continue;
        }
        if (!element->extractAt(destFd, destFolder, true)) {
            m_errors.add(element->createExtractError(destFolder));
        } else {
            if (element->isFolder())
                folders.push_back(element);
            if (listener)
                listener->entryDone(*element);
        }
        sinceReport += element->getTotalSize();
        // Named entries report their own path; a folder's bytes go with the
        // next report.
        if (listener && !element->getArchiveName().empty()) {
            listener->progress(keepGoing, element->getDisplayPath(), sinceReport);
            sinceReport = 0;
        }
    }
    // Files made in a folder change its times; set them again at the end,
    // deepest folders first.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        (*folder)->restoreFolderTimes(destFd);
    if (destFd >= 0)
        ::close(destFd);
    accepted.clear();
    if (listener)
        listener->end();
    return true;
}

} // namespace KIVArchiver
