#include "OwnFiles.h"

#include "ToolSupport.h"

#include "playlistops/PlayListTool.h"

#include "kivshell/path.h"

#include <cstdlib>
#include <sys/stat.h>

using kiv::playlistops::asciiLower;

COwnFiles::COwnFiles(const std::string &target) : m_name(asciiLower(kiv::shell::fileName(target))) {
    m_folder = realFolder(kiv::shell::folderOf(target));
    struct stat info {};
    m_exists = ::stat(target.c_str(), &info) == 0;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    // The folder has its links followed: its names upwards are the folders
    // it is in.
    for (std::string folder = m_folder; !folder.empty();) {
        struct stat above {};
        if (::stat(folder.c_str(), &above) == 0)
            m_above.emplace(above.st_dev, above.st_ino);
        const std::size_t slash = folder.rfind('/');
        if (folder == "/" || slash == std::string::npos)
            break;
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
}

bool COwnFiles::isTarget(const std::string &path) {
    if (path.empty())
        return false;
    if (m_exists) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
            return true;
    }
    return asciiLower(kiv::shell::fileName(path)) == m_name &&
           realFolder(kiv::shell::folderOf(path)) == m_folder;
}

bool COwnFiles::isBelow(const std::string &folder) {
    // One look at each folder, by what it is rather than by its name: a
    // book's rows may name many folders, and a link may lead to any.
    auto [known, first] = m_below.try_emplace(folder, false);
    if (first) {
        struct stat info {};
        known->second = ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 &&
                        m_above.contains({info.st_dev, info.st_ino});
    }
    return known->second;
}

std::string COwnFiles::temporaryFolderOfRuns() {
    for (const std::string &base : {CPlayListTool::getTemporaryFolder(), std::string("/dev/shm")}) {
        const std::string prefix = realFolder(base) + "/Qel";
        if (!m_folder.starts_with(prefix))
            continue;
        const std::size_t end = m_folder.find('/', prefix.size());
        return m_folder.substr(0, end);
    }
    return {};
}

// The folder with its links followed, as the kernel finds it; one that
// cannot be followed (missing) is compared as written.
const std::string &COwnFiles::realFolder(const std::string &folder) {
    const std::string key = folder.empty() ? std::string(".") : folder;
    auto found = m_realFolders.find(key);
    if (found != m_realFolders.end())
        return found->second;
    std::string real = kiv::shell::normalize(key);
    if (char *resolved = ::realpath(key.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    return m_realFolders.emplace(key, std::move(real)).first->second;
}
