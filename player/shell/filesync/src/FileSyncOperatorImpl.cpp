#include "FileSyncOperatorImpl.h"

#include "FileSyncFolderRule.h"
#include "FileSyncRules.h"
#include "SyncPaths.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<struct stat> entryOf(const std::string &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// The last-write time in whole seconds, read from the opened path as the
// Windows build did. A path that cannot be opened has no time: a
// destination's link is not followed, so it has none either.
std::optional<std::int64_t> modifiedSeconds(const std::string &path, bool followLink) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!read)
        return std::nullopt;
    return std::int64_t(info.st_mtim.tv_sec);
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

// Copies through a temporary file beside the destination, so that a broken
// copy never sits under the destination's name. The copy keeps the source's
// permissions and times, as the Windows copy did: later runs compare them.
bool copyWithoutReplacing(const std::string &from, const std::string &to) {
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
        return false;
    std::string folder = kiv::shell::folderOf(to);
    std::string temporary = (folder.empty() ? std::string(".") : folder) + "/.kivsync-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    ::close(fd);
    std::error_code ec;
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(temporary, fs::perms(source.st_mode & 07777), ec);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (!ec && ::utimensat(AT_FDCWD, temporary.c_str(), times, 0) != 0)
        ec.assign(errno, std::generic_category());
    if (!ec && renameWithoutReplacing(temporary, to))
        return true;
    ::unlink(temporary.c_str());
    return false;
}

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
    bool result = false;
    if (m_sourceRoot.empty() || m_destinationRoot.empty())
        log("FileSync: nothing is synchronised: \"" +
            (m_sourceRoot.empty() ? sourceRoot : destinationRoot) + "\" is not a folder");
    else
        result = rule->execute(*this, m_sourceRoot, m_destinationRoot);
    m_sourceRoot.clear();
    m_destinationRoot.clear();
    return result;
}

std::string CFileSyncOperatorImpl::target(const std::string &path, const char *operation) {
    if (!synchronizing())
        return path;
    filesync::SyncPath checked = filesync::checkTarget(m_destinationRoot, path);
    if (!checked)
        log(std::string("FileSync: ") + operation + " of \"" + path +
            "\" refused: " + checked.reason);
    return checked.path;
}

bool CFileSyncOperatorImpl::deleteFile(const std::string &path) {
    if (path.empty())
        return false;
    const std::string file = target(path, "deletion");
    return !file.empty() && ::unlink(file.c_str()) == 0;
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

bool CFileSyncOperatorImpl::clear(const std::string &path) {
    const std::optional<struct stat> entry = entryOf(path);
    if (entry && S_ISDIR(entry->st_mode))
        return removeFolder(path, true) && !entryOf(path);
    return deleteFile(path);
}

bool CFileSyncOperatorImpl::copyFile(const std::string &sourcePath,
                                     const std::string &destinationPath,
                                     std::int32_t overwriteMethod) {
    if (overwriteMethod == FileSyncOverwrite::NoOperate)
        return true;

    std::string source = sourcePath;
    if (synchronizing()) {
        filesync::SyncPath checked = filesync::checkSource(m_sourceRoot, sourcePath);
        if (!checked) {
            log("FileSync: copy of \"" + sourcePath + "\" refused: " + checked.reason);
            return false;
        }
        source = checked.path;
    }
    struct stat sourceInfo {};
    if (::stat(source.c_str(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode))
        return false;
    const std::string destination = target(destinationPath, "copy");
    if (destination.empty())
        return false;

    switch (overwriteMethod) {
    case FileSyncOverwrite::Always:
        break;
    case FileSyncOverwrite::Newest: {
        // A source without a readable time is never taken for newer; a
        // destination without one is taken for older, so that it is replaced
        // rather than compared with a stale value.
        const std::optional<std::int64_t> sourceTime = modifiedSeconds(source, true);
        if (!sourceTime)
            return false;
        if (entryOf(destination)) {
            const std::optional<std::int64_t> destinationTime = modifiedSeconds(destination, false);
            if (destinationTime && *sourceTime <= *destinationTime)
                return false;
        }
        break;
    }
    case FileSyncOverwrite::NoOverWrite:
        if (entryOf(destination))
            return true;
        return copyWithoutReplacing(source, destination);
    default:
        return false;
    }
    if (entryOf(destination) && !clear(destination))
        return false;
    return copyWithoutReplacing(source, destination);
}

bool CFileSyncOperatorImpl::createFolder(const std::string &path) {
    if (path.empty() || entryOf(path))
        return false;
    const std::string folder = target(path, "folder creation");
    return !folder.empty() && ::mkdir(folder.c_str(), 0777) == 0;
}

bool CFileSyncOperatorImpl::isFolder(const std::string &path) {
    const std::optional<struct stat> entry = entryOf(path);
    return entry && S_ISDIR(entry->st_mode);
}

void CFileSyncOperatorImpl::setLog(FileSyncLog log) {
    m_log = std::move(log);
}

void CFileSyncOperatorImpl::log(const std::string &text) {
    if (m_log)
        m_log(text);
}
