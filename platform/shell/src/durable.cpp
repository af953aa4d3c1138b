#include "kivshell/durable.h"

#include "kivcom/flushes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::shell {

using kiv::com::fileStep;

namespace {

constexpr off_t WritebackSize = off_t(1) << 20;

} // namespace

int finishSave(int fd, const std::string &temporary, const std::string &target, FolderFlush flush) {
    struct stat existing {};
    const bool replacing = ::lstat(target.c_str(), &existing) == 0;
    if (!replacing && kiv::com::inScratchSaves()) {
        int error = ::close(fd) == 0 ? 0 : errno;
        if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
            error = errno;
        if (error != 0)
            ::unlink(temporary.c_str());
        else
            fileStep("rename (scratch)", target);
        return error;
    }
    // In a change of many files, the file replaced keeps its old bytes
    // aside and a new one is recorded, so that a kill can be undone.
    if (kiv::com::ChangeRecorder *journal = kiv::com::changeRecorder()) {
        if (replacing)
            journal->keep(target);
        else
            journal->made(target);
    }
    const bool batched = kiv::com::inFlushBatch();
    int error = 0;
    if (batched && !replacing) {
        // A large file goes to the disk while the work goes on; a small one
        // is written by the batch's flush, side by side with the others, for
        // less than a call here costs.
        struct stat written {};
        if (::fstat(fd, &written) == 0 && written.st_size >= WritebackSize)
            startWriteback(fd);
    } else if (::fsync(fd) != 0)
        error = errno;
    else
        fileStep("fsync", target);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    fileStep("rename", target);
    if (batched) {
        kiv::com::deferFlush(target);
    } else if (flush == FolderFlush::Each) {
        const std::string folder = folderForFiles(target);
        syncFolder(folder);
        fileStep("fsync folder", folder);
    }
    return 0;
}

bool flushDeferred(std::set<std::string> *flushedFolders) {
    const std::vector<std::string> files = kiv::com::takeDeferredFlushes();
    if (files.empty())
        return true;
    bool all = true;
    std::set<std::string> seen;
    std::set<std::string> folders;
    std::vector<int> open;
    std::vector<std::string> opened;
    for (const std::string &file : files) {
        if (!seen.insert(file).second)
            continue;
        folders.insert(folderForFiles(file));
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A file renamed or removed since has its flush from what did that.
            if (errno != ENOENT)
                all = false;
            continue;
        }
        open.push_back(fd);
        opened.push_back(file);
    }
    const std::vector<int> errors = syncSideBySide(open);
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (errors[i] != 0 && errors[i] != EINVAL)
            all = false;
        else
            fileStep("fsync", opened[i]);
        ::close(open[i]);
    }
    for (const std::string &folder : folders) {
        const bool synced = syncFolder(folder);
        all = synced && all;
        fileStep("fsync folder", folder);
        if (synced && flushedFolders)
            flushedFolders->insert(folder);
    }
    return all;
}

bool removeFile(const std::string &path) {
    // Set aside, the file comes back when the change is undone: what the
    // batch saved is flushed once, before the change is marked done.
    if (kiv::com::ChangeRecorder *journal = kiv::com::changeRecorder();
        journal && journal->setAside(path))
        return true;
    if (!flushDeferred()) {
        errno = EIO;
        return false;
    }
    if (::unlink(path.c_str()) != 0)
        return false;
    fileStep("unlink", path);
    return true;
}

ScratchSaves::ScratchSaves() {
    kiv::com::beginScratchSaves();
}

ScratchSaves::~ScratchSaves() {
    kiv::com::endScratchSaves();
}

FlushBatch::FlushBatch() {
    kiv::com::beginFlushBatch();
}

FlushBatch::~FlushBatch() {
    kiv::com::endFlushBatch();
    if (!kiv::com::inFlushBatch())
        flushDeferred();
}

} // namespace kiv::shell
