#include "CDataFolder.h"

#include "kivappdirs/appdirs.h"
#include "kivshell/folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kivFile {

namespace {

// Copies through a temporary file in the target's folder so that a failed
// copy never leaves a half-written file under the target's name; its name is
// short, so a name as long as the folder allows still copies. The copy keeps
// the source's modification time and permissions, as the Windows copy did:
// the update synchronisation later copies a shipped file only when it is
// newer than the data folder's.
std::error_code copyFile(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    fs::file_status status = fs::status(from, ec);
    if (ec)
        return ec;
    if (!fs::is_regular_file(status))
        return std::make_error_code(std::errc::not_supported);
    fs::file_time_type modified = fs::last_write_time(from, ec);
    if (ec)
        return ec;

    std::string name = (to.parent_path() / ".kivcopy-XXXXXX").string();
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return {errno, std::generic_category()};
    ::close(fd);
    fs::path temporary = name;
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(temporary, status.permissions(), ec);
    if (!ec)
        fs::last_write_time(temporary, modified, ec);
    if (!ec)
        fs::rename(temporary, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return ec;
}

} // namespace

void copyTree(const fs::path &source, const fs::path &destination, const CopyListener &listener) {
    auto report = [&](CopyStep::Kind kind, const fs::path &relative, std::error_code ec) {
        if (listener)
            listener({kind, relative.generic_string(), !ec, ec ? ec.message() : std::string()});
    };
    std::deque<fs::path> folders{fs::path()};
    while (!folders.empty()) {
        fs::path folder = std::move(folders.front());
        folders.pop_front();

        std::error_code ec;
        std::vector<std::string> names =
            kiv::shell::listFolder((source / folder).string(), kiv::shell::FolderEntries::All, &ec);
        if (ec) {
            report(CopyStep::Kind::UnreadableFolder, folder, ec);
            continue;
        }

        for (const std::string &name : names) {
            fs::path relative = folder / name;
            fs::path from = source / relative;
            fs::path to = destination / relative;
            fs::file_status link = fs::symlink_status(from, ec);
            if (fs::is_symlink(link) && fs::is_directory(fs::status(from, ec))) {
                if (listener)
                    listener({CopyStep::Kind::SkippedFolder, relative.generic_string(), false,
                              "a symbolic link to a folder is not followed"});
            } else if (fs::is_directory(link)) {
                fs::create_directory(to, ec);
                report(CopyStep::Kind::Folder, relative, ec);
                folders.push_back(relative);
            } else {
                report(CopyStep::Kind::File, relative, copyFile(from, to));
            }
        }
    }
}

void CDataFolder::initialize(std::int32_t moduleToken, std::string_view companyName,
                             std::string_view productName) {
    m_initialized = true;
    m_applicationFolder = kiv::appdirs::applicationFolderOf(kiv::appdirs::modulePath(moduleToken));
    m_companyFolder = kiv::appdirs::dataFolder(companyName, "");
    m_dataFolder = kiv::appdirs::dataFolder(companyName, productName);
}

bool CDataFolder::isFolderExists() const {
    std::error_code ec;
    return m_initialized && !m_dataFolder.empty() && fs::exists(m_dataFolder, ec);
}

bool CDataFolder::buildFolder(std::string_view sourcePath, const CopyListener &listener) {
    std::error_code ec;
    // Unlike the Windows application-data folder, the XDG data folder may
    // not exist yet on a fresh account: make the whole chain.
    if (!m_companyFolder.empty() && !fs::exists(m_companyFolder, ec))
        fs::create_directories(m_companyFolder, ec);

    // An existing data folder, even a dangling link, is never touched.
    if (m_dataFolder.empty() || fs::exists(fs::symlink_status(m_dataFolder, ec)))
        return false;
    if (!fs::create_directory(m_dataFolder, ec) || ec)
        return false;

    // Stored paths may use either separator.
    std::string source(sourcePath);
    std::replace(source.begin(), source.end(), '\\', '/');
    // Only an absolute source shares the application folder's root; a
    // relative one would depend on the working folder.
    bool sameRoot = source.starts_with('/') && m_applicationFolder.starts_with('/');
    if (sameRoot && fs::is_directory(source, ec))
        copyTree(source, m_dataFolder, listener);
    return true;
}

bool CDataFolder::getPath(int kind, std::string *path) const {
    if (!m_initialized)
        return false;
    switch (kind) {
    case PathApplication:
        *path = m_applicationFolder;
        return true;
    case PathData:
        *path = m_dataFolder;
        return true;
    default:
        return false;
    }
}

} // namespace kivFile
