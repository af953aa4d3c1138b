/*
 * Keeps process-wide state for saving files behind one mutex: two nesting counters, a queue of
 * file names, a recorder pointer and a step callback. The counters do not act on the queue:
 * deferFlush adds names at any depth, and they stay until takeDeferredFlushes empties it, so
 * checking the level and draining the queue are up to the caller.
 */
#include "kivcom/flushes.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace kiv::com {

namespace {

struct Batch {
    std::mutex lock;
    int depth = 0;
    int scratch = 0;
    std::vector<std::string> files;
    FileSteps steps;
    ChangeRecorder *recorder = nullptr;
};

Batch &batch() {
    static Batch shared;
    return shared;
}

// A level of a batch or of scratch saves opened or closed.
void changeLevel(int Batch::*levels, int by) {
    std::lock_guard guard(batch().lock);
    Batch &shared = batch();
    // An end without a begin stays at 0 instead of going to -1, which would make the next begin
    // count for nothing.
    shared.*levels = std::max(0, shared.*levels + by);
}

bool isOpen(int Batch::*levels) {
    std::lock_guard guard(batch().lock);
    return batch().*levels > 0;
}

} // namespace

void beginFlushBatch() {
    changeLevel(&Batch::depth, 1);
}

void endFlushBatch() {
    changeLevel(&Batch::depth, -1);
}

bool inFlushBatch() {
    return isOpen(&Batch::depth);
}

void beginScratchSaves() {
    changeLevel(&Batch::scratch, 1);
}

void endScratchSaves() {
    changeLevel(&Batch::scratch, -1);
}

bool inScratchSaves() {
    return isOpen(&Batch::scratch);
}

void deferFlush(const std::string &file) {
    std::lock_guard guard(batch().lock);
    batch().files.push_back(file);
}

std::vector<std::string> takeDeferredFlushes() {
    std::lock_guard guard(batch().lock);
    return std::exchange(batch().files, {});
}

ChangeRecorder *changeRecorder() {
    std::lock_guard guard(batch().lock);
    return batch().recorder;
}

void setChangeRecorder(ChangeRecorder *recorder) {
    std::lock_guard guard(batch().lock);
    batch().recorder = recorder;
}

void setFileSteps(FileSteps steps) {
    std::lock_guard guard(batch().lock);
    batch().steps = std::move(steps);
}

void fileStep(std::string_view step, const std::string &path) {
    FileSteps steps;
    {
        // The callback is copied under the lock and called after it is released: the mutex is not
        // recursive, so a callback that used these functions would deadlock.
        std::lock_guard guard(batch().lock);
        steps = batch().steps;
    }
    if (steps)
        steps(step, path);
}

} // namespace kiv::com
