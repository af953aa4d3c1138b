// What tells one state of a file from another without reading it: which file
// it is (device and inode), its size and its times of modification and
// change. A file replaced within one tick of the clock by one of the same
// size may get the freed inode back and look unchanged; a cache that must see
// every replacement keeps the file it read open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace kiv::shell {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1; // -1: no file was looked at
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp &other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

inline FileStamp stampOf(const struct stat &info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

} // namespace kiv::shell
