// Where a run's output would land on something the run itself reads or
// removes: a chosen book's file, a resource file it uses, a folder the run
// deletes. Such an output is refused before anything is written, since
// writing it would destroy the very input it is made from.
#pragma once

#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>

class COwnFiles {
  public:
    // `target` is the file the output replaces, links already followed.
    explicit COwnFiles(const std::string &target);

    // Whether `path` names the target: the same file by device and inode,
    // or the same name in the same folder, the name compared as a disk that
    // ignores case finds it (a missing resource would be found there).
    bool isTarget(const std::string &path);
    // Whether the target is in `folder` or below it.
    bool isBelow(const std::string &folder);
    // The temporary folder of a run ("Qel...") the target is in, empty when
    // none: a later start removes such folders with what is in them.
    std::string temporaryFolderOfRuns();

  private:
    const std::string &realFolder(const std::string &folder);

    std::string m_name;
    std::string m_folder;
    bool m_exists = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::map<std::string, std::string> m_realFolders;
    // The target's folder and each folder above it, by device and inode,
    // and what isBelow found for each folder asked about.
    std::set<std::pair<dev_t, ino_t>> m_above;
    std::map<std::string, bool> m_below;
};
