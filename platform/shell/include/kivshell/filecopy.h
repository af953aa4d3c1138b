// Copying and moving files so that a file appears under its new name only
// complete and never in place of another one: the bytes go to a temporary
// file in the target's folder, are flushed to disk, and the temporary file is
// renamed to the target with no replacing. A copy that fails leaves no
// partial file behind; a move that fails leaves the source where it was.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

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

// Flushes a folder's list of entries to disk; false when it cannot be.
bool syncFolder(const std::string &folder);
// The folder whose entry names the file at `path` (in "/" form): "." for a
// bare name, "/" for the root; what syncFolder is given after a copy.
std::string folderForFiles(const std::string &path);

// The write call of copies, for tests that make a disk fill up or turn
// read-only in the middle of a copy: answers like ::write. An empty function
// puts the real one back. Not for use while copies run on other threads.
using CopyWriter = std::function<ssize_t(int fd, const void *bytes, std::size_t size)>;
void setCopyWriter(CopyWriter writer);

} // namespace kiv::shell
