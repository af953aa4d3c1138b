#include "FileSyncOperatorImpl.h"

#include "FileSyncFolderRule.h"
#include "FileSyncRules.h"
#include "SyncPaths.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::optional<struct stat> entryOf(const std::string &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// Moves the finished copy under its name only while nothing holds the name,
// so that a copy never replaces what appeared there in the meantime.
bool renameWithoutReplacing(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// Copies `size` bytes (or up to the end, when the file shrank) between two
// open files, in the kernel where it can.
bool copyBytes(int in, int out, off_t size) {
    off_t done = 0;
    while (done < size) {
        const ssize_t copied =
            ::copy_file_range(in, nullptr, out, nullptr, std::size_t(size - done), 0);
        if (copied == 0)
            return true;
        if (copied > 0) {
            done += copied;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    char buffer[65536];
    while (done < size) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer + put, std::size_t(got - put));
            if (n < 0 && errno != EINTR)
                return false;
            if (n > 0)
                put += n;
        }
        done += got;
    }
    return true;
}

// The process's file-creation mask, read once: the synchronisation runs at
// start-up, before any thread could change it.
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

// An unnamed file is named through /proc; without it copies go under a
// temporary name.
bool canNameUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// A finished copy waiting for the destination's name. It is made before
// anything in the way is cleared, so a source that cannot be read costs the
// destination nothing, and it takes the name only when complete and only
// while nothing holds the name: a broken copy never sits under the name and
// nothing that appeared there meanwhile is replaced. The copy keeps the
// source's permissions and times, as the Windows copy did: later runs
// compare them. The file has no name until then where the file system
// allows it, else a temporary one beside the destination.
class PendingCopy {
  public:
    PendingCopy() = default;
    PendingCopy(const PendingCopy &) = delete;
    PendingCopy &operator=(const PendingCopy &) = delete;
    ~PendingCopy() { discard(); }

    bool make(const std::string &from, const struct stat &source, const std::string &to) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        const std::string folder = kiv::shell::folderOf(to);
        const std::string where = folder.empty() ? std::string(".") : folder;
        // An unnamed file takes the source's permissions as it is made,
        // unless the umask strips some of them.
        const mode_t permissions = source.st_mode & 07777;
        bool permitted = (permissions & ~processUmask()) == permissions;
        int out = canNameUnnamedFiles() ? ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                                                 permitted ? permissions : 0600)
                                        : -1;
        if (out < 0) {
            permitted = false;
            m_temporary = where + "/.kivsync-XXXXXX";
            out = ::mkostemp(m_temporary.data(), O_CLOEXEC);
            if (out < 0)
                m_temporary.clear();
        }
        if (out < 0) {
            ::close(in);
            return false;
        }
        const struct timespec times[2] = {source.st_atim, source.st_mtim};
        bool made = copyBytes(in, out, source.st_size) &&
                    (permitted || ::fchmod(out, permissions) == 0) && ::futimens(out, times) == 0;
        ::close(in);
        if (m_temporary.empty()) {
            m_unnamed = out;
        } else if (::close(out) != 0) {
            made = false;
        }
        if (!made)
            discard();
        return made;
    }

    bool place(const std::string &to) {
        bool placed = false;
        if (m_unnamed >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(m_unnamed);
            placed = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
        } else if (!m_temporary.empty() && renameWithoutReplacing(m_temporary, to)) {
            m_temporary.clear();
            placed = true;
        }
        discard();
        return placed;
    }

  private:
    void discard() {
        if (m_unnamed >= 0)
            ::close(std::exchange(m_unnamed, -1));
        if (!m_temporary.empty())
            ::unlink(std::exchange(m_temporary, {}).c_str());
    }

    int m_unnamed = -1;
    std::string m_temporary;
};

} // namespace

CFileSyncOperatorImpl::CFileSyncOperatorImpl() : CFileSyncOperator(NoImplementation{}) {}

std::unique_ptr<CFileSyncRuleInterface>
CFileSyncOperatorImpl::createRule(const FileSyncRuleParameters &parameters) {
    using P = FileSyncRuleParameters;
    const auto has = [&](std::uint32_t fields) {
        return (parameters.validFields & fields) == fields;
    };
    if (!has(P::FieldType))
        return nullptr;

    std::unique_ptr<CFileSyncRuleInterface> rule;
    switch (parameters.type) {
    case FileSyncRuleType::Folder: {
        if (!has(P::FieldType | P::FieldFlag | P::FieldOverwriteMethod | P::FieldRemoveMethod |
                 P::FieldValue))
            return nullptr;
        std::unique_ptr<CFileSyncRuleListInterface> list = createRuleList();
        if (!list)
            return nullptr;
        auto folder = std::make_unique<CFileSyncFolderRule>(std::move(list));
        folder->setValue(parameters.value);
        folder->setOverwriteMethod(parameters.overwriteMethod);
        folder->setRemoveMethod(parameters.removeMethod);
        if (has(P::FieldInheritedAttributeRules))
            folder->setInheritedAttributeRules(parameters.inheritedAttributeRules);
        rule = std::move(folder);
        break;
    }
    case FileSyncRuleType::Attribute: {
        if (!has(P::FieldType | P::FieldOverwriteMethod | P::FieldRemoveMethod | P::FieldValue))
            return nullptr;
        auto attribute = std::make_unique<CFileSyncAttributeRule>();
        attribute->setValue(parameters.value);
        attribute->setOverwriteMethod(parameters.overwriteMethod);
        attribute->setRemoveMethod(parameters.removeMethod);
        rule = std::move(attribute);
        break;
    }
    case FileSyncRuleType::Group: {
        if (!has(P::FieldType | P::FieldFlag))
            return nullptr;
        std::unique_ptr<CFileSyncRuleListInterface> list = createRuleList();
        if (!list)
            return nullptr;
        rule = std::make_unique<CFileSyncRuleGroup>(std::move(list));
        break;
    }
    default:
        return nullptr;
    }
    rule->setFlag(parameters.flag);
    return rule;
}

std::unique_ptr<CFileSyncRuleListInterface> CFileSyncOperatorImpl::createRuleList() {
    return std::make_unique<CFileSyncRuleList>();
}

bool CFileSyncOperatorImpl::synchronize(CFileSyncRuleInterface *rule, const std::string &sourceRoot,
                                        const std::string &destinationRoot) {
    if (!rule)
        return false;
    m_sourceRoot = filesync::realFolder(sourceRoot);
    m_destinationRoot = filesync::realFolder(destinationRoot);
    m_realFolders.clear();
    m_lastEntryPath.clear();
    bool result = false;
    if (m_sourceRoot.empty() || m_destinationRoot.empty())
        log("FileSync: nothing is synchronised: \"" +
            (m_sourceRoot.empty() ? sourceRoot : destinationRoot) + "\" is not a folder");
    else
        result = rule->execute(*this, m_sourceRoot, m_destinationRoot);
    m_sourceRoot.clear();
    m_destinationRoot.clear();
    m_realFolders.clear();
    m_lastEntryPath.clear();
    return result;
}

std::optional<std::string> CFileSyncOperatorImpl::realFolderOf(const std::string &folder) {
    auto known = m_realFolders.find(folder);
    if (known != m_realFolders.end())
        return known->second;
    std::optional<std::string> real;
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved))
        real = resolved;
    m_realFolders.emplace(folder, real);
    return real;
}

std::string CFileSyncOperatorImpl::target(const std::string &path, const char *operation) {
    if (!synchronizing())
        return path;
    const std::string normalized = kiv::shell::normalize(path);
    const std::string name(kiv::shell::fileName(normalized));
    std::string reason;
    std::optional<std::string> folder;
    if (name.empty() || name == "." || name == ".." || !kiv::shell::isRelative(name))
        reason = "the path names no entry";
    else if (!(folder = realFolderOf(kiv::shell::folderOf(normalized))))
        reason = "the folder of the path does not exist";
    else if (!filesync::isInsideOrSame(*folder, m_destinationRoot))
        reason = "the path lies outside the destination folder";
    if (!reason.empty()) {
        log(std::string("FileSync: ") + operation + " of \"" + path + "\" refused: " + reason);
        return {};
    }
    return *folder + "/" + name;
}

std::string CFileSyncOperatorImpl::source(const std::string &path, struct stat *info) {
    if (!synchronizing())
        return ::stat(path.c_str(), info) == 0 ? path : std::string();
    const std::string normalized = kiv::shell::normalize(path);
    const std::string name(kiv::shell::fileName(normalized));
    std::optional<std::string> folder;
    if (!name.empty() && name != "." && name != ".." && kiv::shell::isRelative(name))
        folder = realFolderOf(kiv::shell::folderOf(normalized));
    if (!folder || !filesync::isInsideOrSame(*folder, m_sourceRoot)) {
        log("FileSync: copy of \"" + path +
            "\" refused: the source lies outside the source folder");
        return {};
    }
    std::string real = *folder + "/" + name;
    if (real == m_lastEntryPath)
        *info = m_lastEntry;
    else if (::lstat(real.c_str(), info) != 0)
        return {};
    if (!S_ISLNK(info->st_mode))
        return real;
    // A link may be read through only while it stays in the seed.
    char resolved[PATH_MAX];
    if (!::realpath(real.c_str(), resolved) || !filesync::isInsideOrSame(resolved, m_sourceRoot) ||
        resolved == m_sourceRoot) {
        log("FileSync: copy of \"" + path +
            "\" refused: the source lies outside the source folder");
        return {};
    }
    return ::stat(resolved, info) == 0 ? std::string(resolved) : std::string();
}

bool CFileSyncOperatorImpl::deleteFile(const std::string &path) {
    if (path.empty())
        return false;
    const std::string file = target(path, "deletion");
    if (file.empty() || ::unlink(file.c_str()) != 0)
        return false;
    // A link that was deleted may have stood for a folder on the way to
    // another path.
    m_realFolders.clear();
    return true;
}

bool CFileSyncOperatorImpl::removeFolder(const std::string &path, bool recursive) {
    // Outside a synchronisation there is no root to keep the removal in.
    if (path.empty() || !synchronizing())
        return false;
    const std::string folder = target(path, "removal");
    if (folder.empty())
        return false;
    const std::optional<struct stat> entry = entryOf(folder);
    if (!entry)
        return false;
    // The folders remembered below this one are going.
    m_realFolders.clear();
    if (S_ISLNK(entry->st_mode))
        return ::unlink(folder.c_str()) == 0;
    if (!S_ISDIR(entry->st_mode))
        return false;
    if (!recursive)
        return ::rmdir(folder.c_str()) == 0;

    // Breadth first, every folder found before anything is deleted; then the
    // files and the folders from the last found to the first, so each folder
    // is empty when its turn comes. Links are entries like files: deleted,
    // never entered.
    std::vector<std::string> folders{folder};
    std::vector<std::string> files;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const std::string &name : kiv::shell::listFolder(folders[i])) {
            std::string child = folders[i] + "/" + name;
            const std::optional<struct stat> info = entryOf(child);
            if (info && S_ISDIR(info->st_mode))
                folders.push_back(std::move(child));
            else
                files.push_back(std::move(child));
        }
    }
    for (auto file = files.rbegin(); file != files.rend(); ++file)
        ::unlink(file->c_str());
    for (auto each = folders.rbegin(); each != folders.rend(); ++each)
        ::rmdir(each->c_str());
    return true;
}

bool CFileSyncOperatorImpl::clear(const std::string &path, bool isFolder) {
    if (isFolder)
        return removeFolder(path, true) && !entryOf(path);
    return deleteFile(path);
}

bool CFileSyncOperatorImpl::copyFile(const std::string &sourcePath,
                                     const std::string &destinationPath,
                                     std::int32_t overwriteMethod) {
    if (overwriteMethod == FileSyncOverwrite::NoOperate)
        return true;

    struct stat sourceInfo {};
    const std::string from = source(sourcePath, &sourceInfo);
    if (from.empty() || !S_ISREG(sourceInfo.st_mode))
        return false;
    const std::string destination = target(destinationPath, "copy");
    if (destination.empty())
        return false;
    // The destination's own entry: a link there is looked at, never through.
    const std::optional<struct stat> existing = entryOf(destination);

    switch (overwriteMethod) {
    case FileSyncOverwrite::Always:
        break;
    case FileSyncOverwrite::Newest:
        // A destination whose time cannot be read (it is missing, or a link)
        // counts as older, so that it is replaced rather than compared with a
        // value that is not its own.
        if (existing && !S_ISLNK(existing->st_mode) &&
            sourceInfo.st_mtim.tv_sec <= existing->st_mtim.tv_sec)
            return false;
        break;
    case FileSyncOverwrite::NoOverWrite:
        if (existing)
            return true;
        break;
    default:
        return false;
    }
    PendingCopy copy;
    if (!copy.make(from, sourceInfo, destination))
        return false;
    if (existing && !clear(destination, S_ISDIR(existing->st_mode)))
        return false;
    return copy.place(destination);
}

bool CFileSyncOperatorImpl::createFolder(const std::string &path) {
    if (path.empty() || entryOf(path))
        return false;
    const std::string folder = target(path, "folder creation");
    return !folder.empty() && ::mkdir(folder.c_str(), 0777) == 0;
}

bool CFileSyncOperatorImpl::isFolder(const std::string &path) {
    const std::optional<struct stat> entry = entryOf(path);
    if (synchronizing() && entry) {
        m_lastEntryPath = path;
        m_lastEntry = *entry;
    }
    return entry && S_ISDIR(entry->st_mode);
}

void CFileSyncOperatorImpl::setLog(FileSyncLog log) {
    m_log = std::move(log);
}

void CFileSyncOperatorImpl::log(const std::string &text) {
    if (m_log)
        m_log(text);
}
