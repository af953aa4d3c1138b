#include "kivcom/flushes.h"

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

} // namespace

void beginFlushBatch() {
    std::lock_guard guard(batch().lock);
    ++batch().depth;
}

void endFlushBatch() {
    std::lock_guard guard(batch().lock);
    if (batch().depth > 0)
        --batch().depth;
}

bool inFlushBatch() {
    std::lock_guard guard(batch().lock);
    return batch().depth > 0;
}

void beginScratchSaves() {
    std::lock_guard guard(batch().lock);
    ++batch().scratch;
}

void endScratchSaves() {
    std::lock_guard guard(batch().lock);
    if (batch().scratch > 0)
        --batch().scratch;
}

bool inScratchSaves() {
    std::lock_guard guard(batch().lock);
    return batch().scratch > 0;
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
        std::lock_guard guard(batch().lock);
        steps = batch().steps;
    }
    if (steps)
        steps(step, path);
}

} // namespace kiv::com
