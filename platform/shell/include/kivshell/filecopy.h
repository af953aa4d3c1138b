// Copying and moving files so that a file appears under its new name only
// complete and never in place of another one: the bytes go to a temporary
// file in the target's folder, are flushed to disk, and the temporary file is
// renamed to the target with no replacing. A copy that fails leaves no
// partial file behind; a move that fails leaves the source where it was.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kiv::shell {

struct FileTransfer {
    bool done = false;
    // On failure: the errno and the step that failed, for the log.
    int error = 0;
    const char *failedStep = "";
    explicit operator bool() const { return done; }
};

// When the folders a copy or move changed are flushed: before it answers
// (Each), or by the caller, who copies or moves a batch of files and then
// flushes each folder they changed once with syncFolder (Caller). The file's
// own bytes are flushed before it gets its name either way.
enum class FolderFlush { Each, Caller };

// Copies the regular file `source` (links followed) to `target`, which must
// not exist. Anything that is not a regular file (a folder, a FIFO, a
// device) is refused before it is opened. The target's folder is synced
// after the rename (unless the caller does that), so the copy is on disk
// when this answers.
FileTransfer copyFileDurably(const std::string &source, const std::string &target,
                             FolderFlush flush = FolderFlush::Each);

// copyFileDurably without any flush to disk: for a temporary folder whose
// files are read back and removed (an archive's contents before they are
// packed), where only the packed result needs to last.
FileTransfer copyFileUnflushed(const std::string &source, const std::string &target);

// Copies the bytes of the regular file `source` (links followed) into the
// open descriptor `to` at its position, refusing anything else as
// copyFileDurably does. Flushing and naming the result are the caller's.
FileTransfer copyFileContents(const std::string &source, int to);

// Gives `from` the name `to` unless something has that name (errno EEXIST);
// where the file system has no such rename, a hard link and an unlink. On
// failure errno tells why.
bool renameNoReplace(const std::string &from, const std::string &to);

// Moves `source` to `target`, which must not exist: a rename without
// replacing on one file system; across file systems a durable copy, then the
// source is unlinked. Only a regular file or a link is moved across file
// systems (a link is copied as the file it names). With FolderFlush::Caller
// the caller flushes the folders of source and target; the target's folder
// is still flushed before a source on another file system is unlinked.
FileTransfer moveFile(const std::string &source, const std::string &target,
                      FolderFlush flush = FolderFlush::Each);

// Many durable copies at once, each appearing under its name only complete
// and never over another file, as with copyFileDurably, but without waiting
// for the disk after each one: every copy goes to a file without a name in
// its target's folder and the disk starts writing it at once, while the next
// one is copied; the copies are then flushed, several side by side so that
// the file system commits its journal once for many, and named in the order
// they were added, and each folder that got a name is flushed once. At most
// a few dozen copies wait unnamed at a time: older ones are flushed and named
// while later ones are added (by then the disk has long written them).
//
// On the way out (abandon(), or destruction without commit()) every
// unnamed copy is dropped and every file the batch named is removed again,
// leaving the folders as they were.
class CopyBatch {
  public:
    // The path a copy takes on its `attempt`-th try (0, 1, 2, ...), in the
    // folder it was added for; empty when there is no further name. A path
    // that something has is passed over for the next.
    using Names = std::function<std::string(int attempt)>;

    // With FolderFlush::Caller, commit() leaves the flush of the folders
    // that got new names to the caller. `mostWaiting` copies at most wait
    // unnamed, each holding a descriptor.
    explicit CopyBatch(FolderFlush flush = FolderFlush::Each, std::size_t mostWaiting = 32);
    ~CopyBatch();
    CopyBatch(const CopyBatch &) = delete;
    CopyBatch &operator=(const CopyBatch &) = delete;

    // Copies the regular file `source` (links followed; anything else is
    // refused before it is opened) for the name `target`, which must not
    // exist. Copies are numbered in the order they are added, from 0, failed
    // ones included. A failure to open or copy answers at once and leaves
    // nothing; one when the copy is flushed or named shows in result().
    FileTransfer add(const std::string &source, const std::string &target);
    // The same for the first free name of `names` in `folder`.
    FileTransfer add(const std::string &source, const std::string &folder, Names names);

    // Flushes and names every copy still waiting, then flushes the folders
    // (unless the caller does). Answers whether every copy got its name;
    // those that failed left nothing behind and the others keep their names
    // (abandon() removes them when the caller wants all or nothing).
    bool commit();
    // Drops what waits and removes every file the batch named.
    void abandon();

    std::size_t size() const { return m_copies.size(); }
    // The path copy `index` was given: empty while it waits or when it failed.
    const std::string &path(std::size_t index) const;
    const FileTransfer &result(std::size_t index) const;

  private:
    struct Copy;
    FileTransfer add(const std::string &source, const std::string &folder, Names names,
                     const std::string *exact);
    void finish(Copy &copy, int flushError);
    void finishOldest(std::size_t waiting);

    std::vector<std::unique_ptr<Copy>> m_copies;
    std::size_t m_nextToName = 0;
    std::vector<std::string> m_folders;
    FolderFlush m_flush;
    std::size_t m_mostWaiting;
    bool m_committed = true;
};

// Flushes a folder's list of entries to disk; false when it cannot be.
bool syncFolder(const std::string &folder);
// Flushes the open files to disk side by side, so that the file system
// commits its journal once for all of them rather than once for each; the
// error of each (errno), 0 for one flushed.
std::vector<int> syncSideBySide(const std::vector<int> &descriptors);
// Sets the disk writing the bytes of the open file `fd` without waiting for
// them; where the file system cannot, a later flush still writes them.
void startWriteback(int fd);
// The same for the file at `path`, which is not followed through a link and
// must be a regular file (a FIFO or a device is never waited on); false when
// it is none or cannot be opened.
bool startWriteback(const std::string &path);
// Flushes the bytes of the files at `paths` (not followed through a link):
// the disk is set to write every one before they are flushed side by side.
// Only regular files are flushed (a FIFO or a device is never waited on).
// False when one is none, cannot be opened or cannot be flushed.
bool syncFiles(const std::vector<std::string> &paths);
// The folder whose entry names the file at `path` (in "/" form): "." for a
// bare name, "/" for the root; what syncFolder is given after a copy.
std::string folderForFiles(const std::string &path);

// The write call of copies, for tests that make a disk fill up or turn
// read-only in the middle of a copy: answers like ::write. An empty function
// puts the real one back. Not for use while copies run on other threads.
using CopyWriter = std::function<ssize_t(int fd, const void *bytes, std::size_t size)>;
void setCopyWriter(CopyWriter writer);

} // namespace kiv::shell
