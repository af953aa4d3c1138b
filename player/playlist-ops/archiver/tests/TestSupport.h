// Shared set-up of the archiver tests.
#pragma once

#include "ArchiveBytes.h"
#include "kivarchiver/Archiver.h"
#include "kivtest/files.h"

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

namespace archivetest {

namespace fs = std::filesystem;

// Entries with the method, the display path and the byte count.
struct Listed {
    std::string method;
    std::string path;
    std::uint32_t size = 0;
    bool headerCrc = false;
    bool dataCrc = false;
    bool operator==(const Listed &) const = default;
};

// Refuses every element, so that an extract() run given this filter lists the archive and writes
// nothing. What a test needs is copied out while accept() runs, so no element pointer is kept.
class ListingFilter : public KIVArchiver::CLzhElementFilter {
  public:
    bool accept(KIVArchiver::CLzhElement *element) override {
        listed.push_back({element->base()->getMethod(), element->getDisplayPath(),
                          element->base()->getBlock().storedSize, element->checkHeaderCrc(),
                          element->checkDataCrc()});
        return false;
    }
    std::vector<Listed> listed;
};

struct ErrorInfo {
    int code;
    std::string target;
    std::string message;
    bool operator==(const ErrorInfo &) const = default;
};

// Copies the errors out, so that they can be compared after the archive object is gone or used
// again. The tests expect a new list per operation, so call this before the next one.
inline std::vector<ErrorInfo> errorsOf(KIVArchiver::CErrorSupport &support) {
    std::vector<ErrorInfo> out;
    KIVArchiver::CLzhErrors *errors = support.getErrors();
    for (int i = 0; i < errors->count(); ++i)
        out.push_back(
            {errors->get(i)->getCode(), errors->get(i)->getTarget(), errors->get(i)->getMessage()});
    return out;
}

inline std::vector<int> codesOf(KIVArchiver::CErrorSupport &support) {
    std::vector<int> codes;
    for (const ErrorInfo &e : errorsOf(support))
        codes.push_back(e.code);
    return codes;
}

// The access time is put 100 seconds before the modification time, so that mixing up the two
// shows. A link is changed itself, not its target.
inline void setMtime(const fs::path &path, time_t seconds) {
    struct timespec times[2] = {{seconds - 100, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline time_t mtimeOf(const fs::path &path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mtim.tv_sec;
}

// Reads the mode bits and not what this process may do, so that 0444 gives false even when the
// tests run as root.
inline bool ownerWritable(const fs::path &path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & S_IWUSR;
}

// Every file and folder below `root` as "relative path" -> contents (folders
// as "/"), for comparing trees.
inline std::map<std::string, std::string> treeOf(const fs::path &root) {
    std::map<std::string, std::string> tree;
    // Linked folders are not entered, and a missing `root` throws, so create it first.
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        tree[relative] = entry.is_directory() ? "/" : kiv::test::readFile(entry.path());
    }
    return tree;
}

} // namespace archivetest
