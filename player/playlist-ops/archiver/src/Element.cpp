// One entry: built from a file and written into an archive, or read from a
// mapped archive and extracted.
#include "Names.h"
#include "kivarchiver/Archiver.h"

#include "kivtext/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KIVArchiver {

using detail::fromArchiveName;
using detail::isSafeComponent;
using detail::splitFolder;
using detail::toArchiveName;

namespace {

// Larger than the 2048 bytes of old; the bytes written are the same.
constexpr std::size_t CopyPiece = 256 * 1024;
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t FileTimeEpoch = 116444736000000000LL;

// Whole 100-ns units only; a remainder below 100 ns is dropped. 1.5 seconds after 1970-01-01 gives
// 116444736000000000 + 15000000 = 116444736015000000. The sum is signed until the end, so a time
// before 1970, with its negative tv_sec, still comes out right.
std::uint64_t toFileTime(const struct statx_timestamp &t) {
    return std::uint64_t(std::int64_t(t.tv_sec) * 10000000LL + FileTimeEpoch + t.tv_nsec / 100);
}

struct timespec fromFileTime(std::uint64_t fileTime) {
    struct timespec ts {};
    if (fileTime == 0) {
        // Zero means "not known", as SetFileTime reads it: leave the time.
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const std::int64_t t = std::int64_t(fileTime) - FileTimeEpoch;
    std::int64_t seconds = t / 10000000LL;
    std::int64_t rest = t % 10000000LL;
    // Division truncates toward zero, so a time before 1970 can leave a negative rest, which
    // tv_nsec may not hold. Half a second before 1970 is t = -5000000: seconds 0 and rest -5000000
    // become seconds -1 and rest 5000000, or 500000000 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --seconds;
    }
    ts.tv_sec = time_t(seconds);
    ts.tv_nsec = long(rest * 100);
    return ts;
}

// Owns one file descriptor and closes it when it goes out of scope, which is what lets the
// functions below return early at any step. -1 stands for "none". Copying is disabled because two
// owners would close the same number twice.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Closes the descriptor held so far before taking the new one, so `fd` must not be the one
    // already held.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor to the caller, who must close it from then on.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

  private:
    int m_fd;
};

// Writes at an explicit offset and leaves the file position alone, so CLzhElement::write can place
// the data before the header in front of it. A short write continues with the remaining bytes and
// an interrupted one is repeated. On false, some of the bytes may already be in the file.
bool writeAll(int fd, const std::uint8_t *data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

// The same loop at the current file position, for extraction, which fills a new file from its
// start to its end.
bool writeAll(int fd, const std::uint8_t *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A name for the file being written beside its target; it starts with "."
// and a fixed prefix so that leftovers of a crash are recognisable.
std::string temporaryName() {
    // Seeded once per thread, so no lock is needed. The name is not guaranteed to be unused;
    // extractAt relies on O_EXCL and a retry for that.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".kivarc-";
    for (int i = 0; i < 12; ++i)
        name += digits[random() % 36];
    return name;
}

// For display paths and messages only. Names made on disk go through fromArchiveName instead,
// which can report that a name has no valid form.
std::string displayComponent(std::string_view cp932) {
    return kiv::text::cp932ToUtf8(cp932);
}

// The folder components of an entry as UTF-8 names that may be made on
// disk; none when any component may not.
std::optional<std::vector<std::string>> safeFolderParts(std::string_view folder) {
    std::vector<std::string> parts;
    for (std::string_view part : splitFolder(folder)) {
        std::optional<std::string> name = fromArchiveName(part);
        // One bad component refuses the whole entry. Leaving just that component out would put the
        // entry into a different folder from the one it names.
        if (!name || !isSafeComponent(*name))
            return std::nullopt;
        parts.push_back(std::move(*name));
    }
    return parts;
}

// Opens (making when `create`) each folder below `root` without following
// links; a link anywhere along the way, planted or not, is refused.
int openFolderPath(int root, const std::vector<std::string> &parts, bool create) {
    // Works on a duplicate so that closing `current` while walking down never closes the caller's
    // `root`. With no parts the duplicate itself is returned, and the caller closes the result in
    // either case.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        return -1;
    for (const std::string &part : parts) {
        // An existing name is no failure here; the openat that follows decides whether it is a
        // real folder.
        if (create && ::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        // O_NOFOLLOW guards only the last component of a path, so each folder is opened by itself,
        // relative to the one before. Opening the joined path in one call would follow links in
        // the middle of it.
        const int next =
            ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        current.reset(next);
    }
    return current.release();
}

} // namespace

// ---------------------------------------------------------------- element

CLzhElement::CLzhElement() = default;
CLzhElement::~CLzhElement() = default;

// In this and the accessors after it, dynamic_cast turns both a missing part and a part of another
// type into null, so callers have just one case to test.
CBaseHeader *CLzhElement::base() const {
    return dynamic_cast<CBaseHeader *>(m_mappers.get(PartBase));
}
CFileNameHeader *CLzhElement::fileNameHeader() const {
    return dynamic_cast<CFileNameHeader *>(m_mappers.get(PartFileName));
}
CFolderNameHeader *CLzhElement::folderNameHeader() const {
    return dynamic_cast<CFolderNameHeader *>(m_mappers.get(PartFolderName));
}
CFileAttributsHeader *CLzhElement::attributesHeader() const {
    return dynamic_cast<CFileAttributsHeader *>(m_mappers.get(PartAttributes));
}
CFileTimeHeader *CLzhElement::timesHeader() const {
    return dynamic_cast<CFileTimeHeader *>(m_mappers.get(PartTimes));
}
CGenericHeader *CLzhElement::crcHeader() const {
    return dynamic_cast<CGenericHeader *>(m_mappers.get(PartCrc));
}
CHeaderTerminate *CLzhElement::terminator() const {
    return dynamic_cast<CHeaderTerminate *>(m_mappers.get(PartTerminator));
}
CDataStream *CLzhElement::data() const {
    return dynamic_cast<CDataStream *>(m_mappers.get(PartData));
}

// An absent name header and an empty one give the same result here; extractAt tells them apart by
// asking for the header itself.
std::string CLzhElement::getArchiveName() const {
    const CFileNameHeader *name = fileNameHeader();
    return name ? name->getName() : std::string();
}

std::string CLzhElement::getArchiveFolder() const {
    const CFolderNameHeader *folder = folderNameHeader();
    return folder ? folder->getName() : std::string();
}

// Both conditions count: a "-lhd-" entry that carries a name is not a folder here, and extractAt
// refuses it.
bool CLzhElement::isFolder() const {
    const CBaseHeader *header = base();
    return header && header->getMethod() == "-lhd-" && getArchiveName().empty();
}

std::string CLzhElement::getDisplayPath() const {
    std::string path;
    // Kept in a local because the loop takes string views of its parts; the text has to outlive
    // the loop.
    const std::string archiveFolder = getArchiveFolder();
    for (std::string_view part : splitFolder(archiveFolder)) {
        path += displayComponent(part);
        path += '/';
    }
    // Folder "a\b\" with name "c.txt" gives "a/b/c.txt"; the folder entry "a\b\" gives "a/b/",
    // since it has no name to append.
    if (!isFolder())
        path += displayComponent(getArchiveName());
    return path;
}

std::int64_t CLzhElement::getTotalSize() const {
    const CBaseHeader *header = base();
    const CDataStream *stream = data();
    // An entry read from an archive may carry headers of other tools that
    // are not kept as parts; its header size counts them.
    if (m_rawHeader && header)
        return std::int64_t(header->getHeaderSize()) + (stream ? stream->getDataSize() : 0);
    // For an entry built from a file, the data part is among the parts and its getSize() is the
    // data size, so the sum covers header and data alike.
    std::int64_t total = 0;
    for (const auto &[index, part] : m_mappers.parts())
        total += part->getSize();
    return total;
}

// False for an entry that was not read from an archive, true for one that has no CRC header and so
// nothing to compare.
bool CLzhElement::checkHeaderCrc() const {
    if (!m_rawHeader)
        return false;
    const CGenericHeader *crc = crcHeader();
    if (!crc)
        return true;
    const CCrc16 crc16;
    const std::size_t size = base()->getHeaderSize();
    // The stored CRC was computed while its own two bytes were zero, so two zeros are fed in their
    // place: the bytes before the field, the zeros, then the bytes after it. createFromArchive
    // accepts a CRC header only when it lies wholly inside the header, so the last length cannot
    // go below zero.
    const std::uint8_t zero[2] = {0, 0};
    std::uint16_t value = crc16.update(0, m_rawHeader, std::int64_t(m_crcOffset));
    value = crc16.update(value, zero, 2);
    value =
        crc16.update(value, m_rawHeader + m_crcOffset + 2, std::int64_t(size - m_crcOffset - 2));
    return value == crc->getCrc();
}

// True also when there is nothing to check: a folder, or an entry built from a file, whose data
// part has a source path but no bytes in memory.
bool CLzhElement::checkDataCrc() const {
    const CDataStream *stream = data();
    if (!stream || !stream->getData() || isFolder())
        return true;
    return CCrc16().compute(stream->getData(), stream->getDataSize()) == base()->getBlock().dataCrc;
}

// The caller owns the returned error. The wording depends on what failed: a folder, a file
// directly in the destination, or a file in a subfolder. The target is the entry's folder when it
// has one, otherwise the file name.
CLzhError *CLzhElement::createExtractError(const std::string &destFolder) const {
    if (!fileNameHeader())
        return new CLzhError(ErrorCannotExtract, std::string());
    CLzhErrorFactory factory;
    std::string folder;
    const std::string archiveFolder = getArchiveFolder();
    for (std::string_view part : splitFolder(archiveFolder)) {
        folder += displayComponent(part);
        folder += '/';
    }
    const std::string name = displayComponent(getArchiveName());
    if (isFolder() || name.empty())
        return factory.createFormattedError(ErrorCannotExtract, folder,
                                            "フォルダ%s 内にフォルダ%s が作成できません。",
                                            destFolder.c_str(), folder.c_str());
    if (folder.empty())
        return factory.createFormattedError(ErrorCannotExtract, name,
                                            "フォルダ%s 内にファイル%s が作成できません。",
                                            destFolder.c_str(), name.c_str());
    return factory.createFormattedError(
        ErrorCannotExtract, folder, "フォルダ%s 内にサブフォルダ%s にファイル%s を作成できません。",
        destFolder.c_str(), folder.c_str(), name.c_str());
}

// Leaves room for the header, copies the data behind it, and then fills in the header, because
// sizes and CRC are known only after the copy. With offset 1000, a 100-byte header and 50 data
// bytes, the data goes to 1100, the header to 1000, and offset becomes 1150. On failure `offset`
// does not move, so the next entry starts at the same place.
bool CLzhElement::write(int fd, std::int64_t &offset, bool *writeFailed) {
    if (writeFailed)
        *writeFailed = false;
    CBaseHeader *header = base();
    CGenericHeader *crc = crcHeader();
    if (!header || !crc)
        return false;
    const std::size_t headerSize = header->getHeaderSize();
    CDataStream *stream = data();
    std::uint32_t copied = 0;
    std::uint16_t dataCrc = 0;
    if (stream && !stream->getSourcePath().empty()) {
        // The path is opened anew here, possibly long after createFromFile looked at it;
        // O_NOFOLLOW refuses it if it has become a link since.
        Fd source(::open(stream->getSourcePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            return false;
        ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        const CCrc16 crc16;
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[CopyPiece]);
        // The size recorded when the entry was made bounds the copy, so the
        // entry stays below the size limit; the header records what was read.
        const std::uint64_t limit = std::uint64_t(stream->getDataSize());
        // A file that has grown is cut at the recorded size, and one that has shrunk ends the loop
        // early through n == 0. createFromFile keeps the limit below 2 GiB, so the 32-bit `copied`
        // cannot overflow.
        while (copied < limit) {
            const std::size_t want =
                std::size_t(std::min<std::uint64_t>(CopyPiece, limit - copied));
            const ssize_t n = ::read(source.get(), buffer.get(), want);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                break;
            dataCrc = crc16.update(dataCrc, buffer.get(), n);
            if (!writeAll(fd, buffer.get(), std::size_t(n),
                          offset + std::int64_t(headerSize) + copied)) {
                if (writeFailed)
                    *writeFailed = true;
                return false;
            }
            copied += std::uint32_t(n);
        }
        // Keeps getTotalSize() in step with the bytes really written.
        stream->setDataSize(copied);
    }
    // Stored data is not compressed, so both sizes are the same. A folder entry has no source path
    // and gets zero for the sizes and the CRC.
    BaseBlock block = header->getBlock();
    block.storedSize = copied;
    block.fileSize = copied;
    block.dataCrc = dataCrc;
    header->setBlock(block);

    std::vector<std::uint8_t> bytes(headerSize, 0);
    std::size_t at = 0;
    std::size_t crcAt = 0;
    // The field must be zero while the CRC is computed, as checkHeaderCrc assumes; only afterwards
    // is the real value written over it. Without this, writing the same element a second time
    // would include the old CRC.
    crc->setCrc(0);
    // Index order is the order in the archive: the base header first and the terminator last.
    // PartData lies beyond the loop's end because its bytes are already written.
    for (int index = PartBase; index <= PartTerminator; ++index) {
        const auto *part = dynamic_cast<const CLzhHeader *>(m_mappers.get(index));
        if (!part)
            continue;
        // Keeps the parts inside the buffer if one has grown since the header size was set, for
        // example through a longer name.
        if (at + std::size_t(part->getSize()) > headerSize)
            return false;
        if (index == PartCrc)
            crcAt = at;
        part->write(bytes.data() + at);
        at += std::size_t(part->getSize());
    }
    // Covers the whole header, including a padding byte after the terminator.
    crc->setCrc(CCrc16().compute(bytes.data(), std::int64_t(bytes.size())));
    crc->write(bytes.data() + crcAt);
    if (!writeAll(fd, bytes.data(), bytes.size(), offset)) {
        if (writeFailed)
            *writeFailed = true;
        return false;
    }
    offset += std::int64_t(headerSize) + copied;
    return true;
}

// The destination itself may be a link, as O_NOFOLLOW is not given here; the folders below it may
// not be, as openFolderPath refuses them.
bool CLzhElement::extract(const std::string &destFolder, bool verify) {
    Fd dest(::open(destFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dest.get() < 0)
        return false;
    return extractAt(dest.get(), destFolder, verify) &&
           (!isFolder() || restoreFolderTimes(dest.get()));
}

namespace {

// Sets the times an entry carries: its 0x41 times, else its time stamp.
bool setTimes(int fd, const CLzhElement &element) {
    // futimens takes the access time first and the modification time second. The creation time in
    // the 0x41 header is not applied. The element must have its base header, which both callers
    // establish first.
    struct timespec times[2];
    if (const CFileTimeHeader *header = element.timesHeader()) {
        times[0] = fromFileTime(header->getLastAccessTime());
        times[1] = fromFileTime(header->getLastWriteTime());
    } else {
        // The base header has a single time stamp, used as the modification time in Unix seconds;
        // the access time is left as it is.
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(element.base()->getBlock().timeStamp);
        times[1].tv_nsec = 0;
    }
    return ::futimens(fd, times) == 0;
}

} // namespace

// Checks method, folder and name before anything is made on disk, then opens the folder, fills a
// temporary file and renames it over the target. All of it works relative to open descriptors, so
// a folder renamed during the run does not redirect the file elsewhere.
bool CLzhElement::extractAt(int destFd, const std::string &destFolder, bool verify) {
    const CBaseHeader *header = base();
    const CDataStream *stream = data();
    if (destFd < 0 || !header || !fileNameHeader() || !stream)
        return false;
    const std::string method = header->getMethod();
    const std::string archiveName = getArchiveName();
    const bool folderEntry = archiveName.empty();
    // An empty name is a folder only with the folder method; a named folder
    // entry is something else (other tools store symbolic links so).
    if (folderEntry != (method == "-lhd-"))
        return false;
    std::optional<std::vector<std::string>> parts = safeFolderParts(getArchiveFolder());
    if (!parts)
        return false;
    if (folderEntry) {
        // Without components the entry would mean the destination folder itself, whose times are
        // not the archive's to set.
        if (parts->empty())
            return false;
        // Files placed in this folder later change its modification time again, which is why
        // restoreFolderTimes exists as a separate step for the end of a run.
        Fd folder(openFolderPath(destFd, *parts, true));
        return folder.get() >= 0 && setTimes(folder.get(), *this);
    }
    std::optional<std::string> name = fromArchiveName(archiveName);
    if (!name || !isSafeComponent(*name))
        return false;
    Fd folder(openFolderPath(destFd, *parts, true));
    if (folder.get() < 0)
        return false;
    // Only a regular file is ever replaced; a link, folder or device at the
    // target stays as it is.
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW examines a link itself rather than what it points to, so a link to a
    // regular file is refused too. When nothing exists under the name, fstatat fails and
    // extraction goes on.
    if (::fstatat(folder.get(), name->c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(existing.st_mode))
        return false;

    // The data goes into a file beside the target that replaces it only once
    // it is complete and its CRC matched, so a bad entry never costs the file
    // that was there.
    std::string temporary;
    Fd out;
    // O_EXCL makes the open fail when the name is taken, and only that failure leads to another
    // random name, at most 16 times. Other errors, such as a full disk, would repeat with every
    // name.
    for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
        temporary = temporaryName();
        out.reset(::openat(folder.get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.get() < 0 && errno != EEXIST)
            return false;
    }
    if (out.get() < 0)
        return false;
    // Closes and removes the temporary file. It returns false so that each failing step can end
    // with `return fail()`; it must not be used once `out` has been released.
    const auto fail = [&] {
        out.reset();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    };
    const CCrc16 crc16;
    std::uint16_t crc = 0;
    const std::uint8_t *bytes = stream->getData();
    const std::uint64_t size = std::uint64_t(stream->getDataSize());
    if (size > 0 && !bytes)
        return fail();
    // The CRC is taken over the same pieces that are written, so the data is passed over once. An
    // empty file skips the loop and keeps CRC 0, which is also the CRC of no data.
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(CopyPiece, size - done));
        if (verify)
            crc = crc16.update(crc, bytes + done, std::int64_t(piece));
        if (!writeAll(out.get(), bytes + done, piece))
            return fail();
        done += piece;
    }
    // The comparison needs all the data, so it comes after the last write but before the rename.
    // With `verify` off, a mismatch goes unnoticed.
    if (verify && crc != header->getBlock().dataCrc)
        return fail();
    // Has to follow the last write, since writing would set the modification time to now.
    if (!setTimes(out.get(), *this))
        return fail();
    if (const CFileAttributsHeader *attributes = attributesHeader();
        attributes && (attributes->getAttributes() & AttributeReadOnly)) {
        // Clears the three write bits and keeps the rest: 0644 & 07555 is 0444. Done through the
        // open descriptor before the rename, so the file never appears under its final name with
        // write permission.
        struct stat info {};
        if (::fstat(out.get(), &info) != 0 || ::fchmod(out.get(), info.st_mode & 07555) != 0)
            return fail();
    }
    // Some file systems report a failed write only at close, so the result counts. release() comes
    // first so that `out` does not close the same number again in its destructor.
    if (::close(out.release()) != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    // Both names are in the same folder, so the rename replaces the old file in one step: a reader
    // sees the old file or the complete new one, and a failed rename leaves the old one in place.
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name->c_str()) != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

// Entries that are not folders count as done, so this can be called for every entry of a run. The
// path is walked without creating anything: a folder that has disappeared gives false instead of
// being made again.
bool CLzhElement::restoreFolderTimes(int destFd) const {
    if (!isFolder())
        return true;
    std::optional<std::vector<std::string>> parts = safeFolderParts(getArchiveFolder());
    if (!parts || parts->empty())
        return false;
    Fd folder(openFolderPath(destFd, *parts, false));
    return folder.get() >= 0 && setTimes(folder.get(), *this);
}

// ---------------------------------------------------------------- factory

CLzhElementFactory::CLzhElementFactory() = default;
CLzhElementFactory::~CLzhElementFactory() = default;

// The caller owns the result. Its raw header points into the mapping, so the mapping must outlive
// the element. Errors of the previous call are cleared first, so they have to be taken before the
// next call.
CLzhElement *CLzhElementFactory::createFromArchive(const std::uint8_t *position,
                                                   const std::uint8_t *end) {
    m_errors.clear();
    CLzhErrorFactory errors;
    const auto refuse = [&](int code) -> CLzhElement * {
        m_errors.add(errors.createError(code, std::string()));
        return nullptr;
    };
    // A zero byte marks the end of an archive and reaching `end` means the same; both return null
    // with no error, which tells a normal end from damage.
    if (!position || !end || position >= end || *position == 0)
        return nullptr;
    // All bounds in 64-bit unsigned arithmetic: nothing here may wrap.
    const std::uint64_t available = std::uint64_t(end - position);
    if (available < CBaseHeader::Size)
        return refuse(ErrorBadSize);
    auto element = std::make_unique<CLzhElement>();
    auto *header = new CBaseHeader;
    // The element owns each part from set() on, so every later refusal frees them along with the
    // element. The plain pointer stays usable until another part takes that index.
    element->m_mappers.set(PartBase, header);
    header->parse(position, std::size_t(available));
    const std::string method = header->getMethod();
    if ((method != "-lh0-" && method != "-lhd-") || header->getBlock().level != 2)
        return refuse(ErrorUnsupportedMethod);
    const std::uint64_t headerSize = header->getHeaderSize();
    // The smallest valid header is 26 bytes: the 24-byte base and the two-byte zero size that ends
    // the chain.
    if (headerSize < CBaseHeader::Size + 2 || headerSize > available)
        return refuse(ErrorBadSize);

    // The chain of extended headers must end exactly at the header size (or
    // one byte before it, with a padding byte of zero).
    std::uint64_t at = CBaseHeader::Size;
    // Reads two bytes, low byte first: 05 00 is 5. The caller must have checked that both lie
    // inside the header.
    const auto get16 = [&](std::uint64_t offset) {
        return std::uint64_t(position[offset] | (position[offset + 1] << 8));
    };
    // Each extended header starts with a two-byte size that counts itself, then a type byte, then
    // the body; size 0 ends the chain. With a five-letter name and a CRC header, `at` goes from 24
    // to 32 to 37, and 37 + 2 gives a header size of 39.
    for (;;) {
        if (at + 2 > headerSize)
            return refuse(ErrorBadSize);
        const std::uint64_t size = get16(at);
        if (size == 0)
            break;
        // Three bytes are the least a header needs for its size and type, and this minimum also
        // keeps the loop moving forward.
        if (size < 3 || at + size > headerSize)
            return refuse(ErrorBadSize);
        const std::uint8_t *part = position + at;
        const std::uint8_t type = part[2];
        switch (type) {
        case 0x00: {
            if (size < 5)
                return refuse(ErrorBadSize);
            auto *crc = new CGenericHeader;
            crc->parse(part, std::size_t(size));
            // When a type occurs twice, the later header replaces the earlier one; the offset is
            // set along with it, so checkHeaderCrc blanks the field that belongs to the CRC it
            // compares.
            element->m_mappers.set(PartCrc, crc);
            element->m_crcOffset = std::size_t(at + 3);
            break;
        }
        case 0x01: {
            auto *name = new CFileNameHeader;
            name->parse(part, std::size_t(size));
            element->m_mappers.set(PartFileName, name);
            break;
        }
        case 0x02: {
            auto *folder = new CFolderNameHeader;
            folder->parse(part, std::size_t(size));
            element->m_mappers.set(PartFolderName, folder);
            break;
        }
        case 0x40: {
            if (size < 5)
                return refuse(ErrorBadSize);
            auto *attributes = new CFileAttributsHeader;
            attributes->parse(part, std::size_t(size));
            element->m_mappers.set(PartAttributes, attributes);
            break;
        }
        case 0x41: {
            // Three bytes of size and type plus three 8-byte times.
            if (size < 27)
                return refuse(ErrorBadSize);
            auto *times = new CFileTimeHeader;
            times->parse(part, std::size_t(size));
            element->m_mappers.set(PartTimes, times);
            break;
        }
        default:
            // Headers of other tools (Unix modes, owners, times, ...).
            break;
        }
        at += size;
    }
    auto *terminator = new CHeaderTerminate;
    element->m_mappers.set(PartTerminator, terminator);
    // With the chain ending at 37, the header size may be 39, or 40 when the byte at 39 is zero.
    // Anything else means that size and chain disagree.
    if (at + 2 != headerSize) {
        if (at + 3 != headerSize || position[at + 2] != 0)
            return refuse(ErrorBadSize);
        terminator->setPadding(true);
    }
    const std::uint64_t storedSize = header->getBlock().storedSize;
    // The data must lie wholly inside the mapping; an archive cut off within its last entry ends
    // here.
    if (storedSize >= MaxArchiveSize || headerSize + storedSize > available)
        return refuse(ErrorBadSize);
    auto *stream = new CDataStream;
    stream->parse(position + headerSize, std::size_t(storedSize));
    element->m_mappers.set(PartData, stream);
    // Set last: a raw header is what makes getTotalSize() and checkHeaderCrc() treat the element
    // as one read from an archive.
    element->m_rawHeader = position;
    return element.release();
}

// Builds the headers from the file's metadata alone; the data is read later by write(), from the
// path kept here. `path` must start with `basePath` as text, since neither is resolved. The caller
// owns the result.
CLzhElement *CLzhElementFactory::createFromFile(const std::string &basePath,
                                                const std::string &path) {
    m_errors.clear();
    CLzhErrorFactory errors;
    struct stat baseInfo {};
    // stat follows links, so the base folder may be reached through one; `path` itself is examined
    // without following.
    if (::stat(basePath.c_str(), &baseInfo) != 0 || !S_ISDIR(baseInfo.st_mode)) {
        m_errors.add(errors.createError(ErrorFolderMissing, basePath));
        return nullptr;
    }
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME,
                &info) != 0) {
        m_errors.add(
            errors.createError(errno == ENOENT ? ErrorFileMissing : ErrorCannotOpen, path));
        return nullptr;
    }
    const bool folder = S_ISDIR(info.stx_mode);
    // Links are not followed and special files have no bytes to keep; a file
    // of 2 GiB or more does not fit the format.
    if ((!folder && !S_ISREG(info.stx_mode)) || info.stx_size >= MaxArchiveSize) {
        m_errors.add(errors.createError(ErrorCannotOpen, path));
        return nullptr;
    }

    // The path relative to the base, one code page 932 component at a time.
    std::string base = basePath;
    // "/a/b//" becomes "/a/b", while "/" stays whole. The prefix then ends in exactly one slash,
    // so that "/a/bc" does not pass for something inside "/a/b".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string prefix = base == "/" ? base : base + '/';
    std::vector<std::string> parts;
    bool formed = path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
    if (formed) {
        std::string_view rest = std::string_view(path).substr(prefix.size());
        while (!rest.empty() && rest.back() == '/')
            rest.remove_suffix(1);
        std::size_t start = 0;
        // For "x/y.txt" the parts are "x" at 0 and "y.txt" at 2; `start` then becomes 8, past the
        // length of 7, and the loop ends. The first component that cannot be converted or is not
        // allowed stops it early.
        while (formed && start <= rest.size()) {
            std::size_t slash = rest.find('/', start);
            if (slash == std::string_view::npos)
                slash = rest.size();
            const std::string_view part = rest.substr(start, slash - start);
            std::optional<std::string> name = toArchiveName(part);
            // Held to the rules of extraction, so that every entry written
            // can be extracted again.
            formed = name && isSafeComponent(part);
            if (formed)
                parts.push_back(std::move(*name));
            start = slash + 1;
        }
    }
    if (!formed || parts.empty()) {
        m_errors.add(new CLzhError(ErrorOther, path, MessageBadPath));
        return nullptr;
    }
    {
        // Opens and closes the source just to learn now whether it can be read, before an archive
        // is begun with it.
        Fd probe(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
        if (probe.get() < 0) {
            m_errors.add(errors.createError(ErrorCannotOpen, path));
            return nullptr;
        }
    }
    // A file's last component becomes its name; a folder keeps all components in the folder part
    // and an empty name, which is what isFolder() looks for. Under base "/b", "/b/x/y.txt" gives
    // "x\" and "y.txt", and the folder "/b/x" gives "x\" and "".
    std::string name;
    if (!folder) {
        name = std::move(parts.back());
        parts.pop_back();
    }
    std::string folderName;
    for (const std::string &part : parts) {
        folderName += part;
        folderName += '\\';
    }

    auto element = std::make_unique<CLzhElement>();
    CLzhMappers &mappers = element->m_mappers;
    auto *header = new CBaseHeader;
    mappers.set(PartBase, header);
    // Added for folders too, with an empty name, because extractAt refuses an entry that lacks
    // this header.
    auto *fileName = new CFileNameHeader;
    fileName->setName(name);
    mappers.set(PartFileName, fileName);
    if (!folderName.empty()) {
        auto *folderHeader = new CFolderNameHeader;
        folderHeader->setName(folderName);
        mappers.set(PartFolderName, folderHeader);
    }
    std::uint16_t attributes = folder ? AttributeDirectory : AttributeArchive;
    if (!(info.stx_mode & S_IWUSR))
        attributes |= AttributeReadOnly;
    // A plain writable file gets no attribute header, as AttributeArchive is the default. A
    // read-only file stores 0x21, a writable folder 0x10.
    if (attributes != AttributeArchive) {
        auto *attributeHeader = new CFileAttributsHeader;
        attributeHeader->setAttributes(attributes);
        mappers.set(PartAttributes, attributeHeader);
    }
    auto *times = new CFileTimeHeader;
    // Not every file system records a creation time; the mask bit tells whether the value was
    // filled in. The modification time takes its place otherwise.
    const bool hasBirth = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0;
    times->setCreationTime(toFileTime(hasBirth ? info.stx_btime : info.stx_mtime));
    times->setLastWriteTime(toFileTime(info.stx_mtime));
    times->setLastAccessTime(toFileTime(info.stx_atime));
    mappers.set(PartTimes, times);
    // Holds CRC 0 for now; write() computes the value once the rest of the header is final.
    mappers.set(PartCrc, new CGenericHeader);
    auto *terminator = new CHeaderTerminate;
    mappers.set(PartTerminator, terminator);

    // The data part is not in the list yet, so this sums header parts only; adding it earlier
    // would count the file's bytes as header.
    std::int64_t headerSize = 0;
    for (const auto &[index, part] : mappers.parts())
        headerSize += part->getSize();
    // An entry starts with the low byte of its header size, and createFromArchive takes a zero
    // there for the end of the archive. A padding byte avoids that: 256 (00 01) becomes 257 (01
    // 01).
    if ((headerSize & 0xFF) == 0) {
        terminator->setPadding(true);
        ++headerSize;
    }
    // The header size is a 16-bit field; a very deep or long path can exceed it.
    if (headerSize > 0xFFFF) {
        m_errors.add(new CLzhError(ErrorOther, path, MessageBadPath));
        return nullptr;
    }
    // Provisional: write() uses it as the upper limit and then records the number of bytes it
    // really copied.
    const std::uint32_t size = folder ? 0 : std::uint32_t(info.stx_size);
    auto *stream = new CDataStream;
    stream->setDataSize(size);
    if (!folder)
        stream->setSourcePath(path);
    mappers.set(PartData, stream);

    header->setHeaderSize(std::uint16_t(headerSize));
    header->setMethod(folder ? "-lhd-" : "-lh0-");
    BaseBlock block;
    block.storedSize = size;
    block.fileSize = size;
    block.timeStamp = std::uint32_t(info.stx_mtime.tv_sec);
    header->setBlock(block);
    return element.release();
}

} // namespace KIVArchiver
