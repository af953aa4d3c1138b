// Saves that are on disk before they are told done, and deletions that come
// only after what the same work saved is on disk.
//
// A save writes a temporary file beside its target and renames it into
// place. Alone, it flushes the file, renames it and flushes the folder. A
// command that saves many books opens a FlushBatch: a save that replaces a
// file is still flushed before its rename (the older bytes are never traded
// for newer ones that are not on disk yet), but a new file is named at once
// (set writing first when it is large), and the batch flushes all of them
// side by side, then each of their folders once, at its end, or before
// anything is deleted (removeFile), whichever comes first: the file system
// then commits its journal once for many files instead of twice for each.
// The batch is one per process, whichever module saves.
#pragma once

#include "kivshell/filecopy.h"

#include <set>
#include <string>

namespace kiv::shell {

// Ends a save: the temporary file `temporary`, written through the open `fd`
// (closed here), takes the name `target` as above; FolderFlush::Caller
// leaves the flush of the folder to the caller outside a batch. 0, or the
// errno of the step that failed: the temporary file is then removed and the
// target is as it was.
int finishSave(int fd, const std::string &temporary, const std::string &target,
               FolderFlush flush = FolderFlush::Each);

// Flushes what the open batch left to its end: the files side by side (one
// since removed or renamed is passed over), then their folders, which are
// added to `folders` when given. False when one could not be flushed.
bool flushDeferred(std::set<std::string> *folders = nullptr);

// Deletes the file at `path` (not followed through a link) once everything
// the batch saved is on disk. False, with errno set, when it could not be
// deleted or what the batch saved could not be flushed (the file then stays).
bool removeFile(const std::string &path);

// A batch as above for as long as it lives; the outermost one flushes at its
// end what is still left, so that nothing it saved stays unflushed.
class FlushBatch {
  public:
    FlushBatch();
    ~FlushBatch();
    FlushBatch(const FlushBatch &) = delete;
    FlushBatch &operator=(const FlushBatch &) = delete;
    // Flushes now what the batch saved so far; false when a file could not
    // be flushed.
    bool commit() { return flushDeferred(); }
};

// Saves into a temporary folder that is read back and removed, for as long
// as it lives: new files are named without any flush (their step is
// "rename (scratch)").
class ScratchSaves {
  public:
    ScratchSaves();
    ~ScratchSaves();
    ScratchSaves(const ScratchSaves &) = delete;
    ScratchSaves &operator=(const ScratchSaves &) = delete;
};

} // namespace kiv::shell
