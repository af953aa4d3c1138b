// What the file layer shares across modules: every module links its own copy
// of that layer, but this runtime once, so what must be one per process
// lives here. A batch of saves leaves the flush to disk of the new files it
// names to one pass (kivshell/durable.h does the flushing), and a test can
// watch the steps of the file layer in the order they are taken.
#pragma once

#include "kivcom/types.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::com {

// Opens a batch, or one more level of an open one; each begin has its end.
KIVCOM_API void beginFlushBatch();
KIVCOM_API void endFlushBatch();
KIVCOM_API bool inFlushBatch();
// Saves into a temporary folder whose files are read back and removed (an
// archive's contents before they are packed): while any is open, a new file
// is named without any flush.
KIVCOM_API void beginScratchSaves();
KIVCOM_API void endScratchSaves();
KIVCOM_API bool inScratchSaves();
// Records a file whose bytes and folder entry the batch is to flush.
KIVCOM_API void deferFlush(const std::string &file);
// Takes the files recorded so far, in the order they were recorded.
KIVCOM_API std::vector<std::string> takeDeferredFlushes();

// The change journal this process has open (kivshell/journal.h), told by
// the file layer of each file it names anew, replaces or deletes, so that a
// change of many files can be undone or finished whole after a kill.
class ChangeRecorder {
  public:
    virtual ~ChangeRecorder() = default;
    // `path` is about to be named where nothing was (or was just made).
    virtual void made(const std::string &path) = 0;
    // `path` is about to be replaced: its present file is kept aside.
    virtual void keep(const std::string &path) = 0;
    // Instead of deleting `path`: moves it aside, to be deleted once the
    // change is done. False (errno set) when it was not moved.
    virtual bool setAside(const std::string &path) = 0;
    // How many changes are recorded; undoTo(n) undoes those after the n-th,
    // latest first, for a part of the change that failed.
    virtual std::size_t mark() = 0;
    virtual void undoTo(std::size_t mark) = 0;
};
KIVCOM_API ChangeRecorder *changeRecorder();
KIVCOM_API void setChangeRecorder(ChangeRecorder *recorder);

// The steps of the file layer ("fsync", "rename", "fsync folder", "unlink",
// ...) with the path each is taken on, for tests; an empty function stops
// the watch. Not for use while files are saved on other threads.
using FileSteps = std::function<void(std::string_view step, const std::string &path)>;
KIVCOM_API void setFileSteps(FileSteps steps);
KIVCOM_API void fileStep(std::string_view step, const std::string &path);

} // namespace kiv::com
