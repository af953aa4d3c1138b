/*
 * Holds the switcher's state and does its work on disk: it opens the settings, lists the profiles,
 * and activates, clones and deletes them. initInstance has to run first, because nearly all paths
 * go through resolvePath, which asks the data folder object for its base. A profile is an xml file
 * in Settings\Profiles whose PAGES_PATH names its pages folder, and cloning and deleting deal with
 * both. Neither refreshes the lists, so indexes keep their old meaning until scanProfiles runs
 * again.
 */
#include "QelProfileChangerApp.h"

#include "QelProfileChangerCommandLineInfo.h"

#include "kivshell/confine.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

const char *const ProfilesFolder = "Settings\\Profiles";
const char *const UnknownVersion = "不明";
const char *const NoSummary = "記述なし";

std::string replaceAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Text of blanks alone gives an empty string, which the LOCK_PROFILES loop then drops.
std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Profiles are listed as the player always listed them: by their code page
// 932 bytes, capitals before small letters.
bool cp932Less(const std::string &a, const std::string &b) {
    // Byte order puts "Zeta" before "alpha", as Z is 0x5A and a is 0x61. Profile indexes are
    // positions in this order, so changing it changes what an index refers to.
    return kiv::text::utf8ToCp932(a) < kiv::text::utf8ToCp932(b);
}

std::string withoutExtension(const std::string &fileName) {
    return std::string(kiv::shell::baseName(fileName));
}

bool hasXmlExtension(std::string_view name) {
    return kiv::text::asciiLower(kiv::shell::extension(name)) == ".xml";
}

// lstat looks at the entry itself and not at what a link points to. A missing path gives false.
bool isLink(const std::string &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link to a folder is not a real folder here. deleteFolderTree relies on this to remove the link
// instead of going into its target.
bool isRealFolder(const std::string &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

CQelProfileChangerApp::CQelProfileChangerApp(IProfileChangerUi &ui) : m_ui(ui) {}

CQelProfileChangerApp::~CQelProfileChangerApp() {
    exitInstance();
}

// Prepares everything the dialog needs. A data folder object passed in is used as it is; without
// one, the registered kivFile object is created. False means the switcher settings could not be
// opened.
bool CQelProfileChangerApp::initInstance(const std::vector<std::string> &arguments,
                                         ComPtr<IDataFolderObject> dataFolder) {
    ComPtr<IDataFolderObject> folder = std::move(dataFolder);
    if (folder ||
        (SUCCEEDED(kiv::com::createInstance("kivFile.DataFolderObject", &folder)) && folder)) {
        VARIANT_BOOL initialised = VARIANT_FALSE;
        folder->initialize(0, Bstr::fromUtf8("KIV"), Bstr::fromUtf8("Lumora"), &initialised);
        // Set before buildFolder is called, because resolvePath finds the application folder
        // through m_dataFolder.
        m_dataFolder = std::move(folder);
        // A data folder that does not exist yet is built from the application's "First Run"
        // folder.
        VARIANT_BOOL exists = VARIANT_FALSE;
        if (FAILED(m_dataFolder->isFolderExists(&exists)) || exists != VARIANT_TRUE) {
            VARIANT_BOOL built = VARIANT_FALSE;
            m_dataFolder->buildFolder(Bstr::fromUtf8(resolvePath("First Run", AppFolder)), &built);
        }
    }

    CQelProfileChangerCommandLineInfo commandLine;
    commandLine.parse(arguments);
    m_themeMode = commandLine.theme;

    std::string profilePath = resolvePath("Settings\\ProfileChanger\\profile.xml", DataFolder);
    // A settings file named on the command line replaces the default one. A relative name counts
    // from the data folder, a full path is taken as given.
    if (!commandLine.fileName.empty())
        profilePath = kiv::shell::isRelative(commandLine.fileName)
                          ? resolvePath(commandLine.fileName, DataFolder)
                          : commandLine.fileName;
    // Without switcher settings start-up ends here, before any profile is read.
    if (!openSwitcherSettings(profilePath))
        return false;

    m_profileConfig = std::make_unique<CSettingsStore>();
    m_profileConfigPath = resolvePath("Settings\\Server\\ProfileConfig.xml", DataFolder);
    m_profileConfig->open(resolvePath("Settings\\Server\\ProfileConfig_scheme.xml", AppFolder),
                          m_profileConfigPath);

    // The order matters: scanProfiles needs the open m_profileConfig to find the current index,
    // and readActiveProfile needs that index and the file list.
    scanProfiles();
    readActiveProfile();
    return true;
}

// The data folder goes last because saving the options still resolves a path through it. The flag
// is cleared and the pointers are emptied, so the second call, from the destructor, does nothing
// more.
void CQelProfileChangerApp::exitInstance() {
    m_profileConfig.reset();
    m_switcherProfile.reset();
    if (m_optionsChanged && m_optionStore)
        m_optionStore->save(resolvePath("Settings\\ProfileChanger\\option.xml", DataFolder));
    m_optionsChanged = false;
    m_optionStore.reset();
    m_dataFolder = nullptr;
}

// Both stores are opened as locals and moved into the members once both succeed, so a failure
// leaves the members as they were. Schemes come from the application folder; option.xml comes from
// the data folder.
bool CQelProfileChangerApp::openSwitcherSettings(const std::string &profilePath) {
    auto profile = std::make_unique<CSettingsStore>();
    if (!profile->open(resolvePath("Settings\\ProfileChanger\\profile_scheme.xml", AppFolder),
                       profilePath))
        return false;
    auto options = std::make_unique<CSettingsStore>();
    if (!options->open(resolvePath("Settings\\ProfileChanger\\option_scheme.xml", AppFolder),
                       resolvePath("Settings\\ProfileChanger\\option.xml", DataFolder)))
        return false;
    m_switcherProfile = std::move(profile);
    m_optionStore = std::move(options);

    std::string locked;
    m_lockedProfiles.clear();
    if (m_switcherProfile->getString("LOCK_PROFILES", locked)) {
        std::size_t start = 0;
        // "a.xml; b.xml;" has 13 characters: the pieces are "a.xml" from 0 to 5 and " b.xml" from
        // 6 to 12, trimmed to "b.xml". At start 13 the piece is empty and dropped, and start 14
        // ends the loop.
        while (start <= locked.size()) {
            std::size_t end = locked.find(';', start);
            if (end == std::string::npos)
                end = locked.size();
            std::string piece = trimBlanks(std::string_view(locked).substr(start, end - start));
            if (!piece.empty())
                m_lockedProfiles.push_back(std::move(piece));
            start = end + 1;
        }
    }
    return true;
}

// The caller owns the store; null means it could not be opened. The file name is looked up in the
// profiles folder of the data folder.
std::unique_ptr<CSettingsStore>
CQelProfileChangerApp::openProfileSettings(const std::string &profileFile) const {
    auto store = std::make_unique<CSettingsStore>();
    if (!store->open(resolvePath("Settings\\Server\\Profile_scheme.xml", AppFolder),
                     resolvePath(std::string(ProfilesFolder) + "\\" + profileFile, DataFolder)))
        return nullptr;
    return store;
}

// Sets the folders behind ResourceFolder and PagesFolder from the current profile. An index
// outside the list, as with no profiles at all, or settings that do not open leave the members
// unchanged.
void CQelProfileChangerApp::readActiveProfile() {
    if (m_currentIndex < 0 || std::size_t(m_currentIndex) >= m_profileFiles.size())
        return;
    auto store = openProfileSettings(m_profileFiles[std::size_t(m_currentIndex)]);
    if (!store)
        return;
    std::string value;
    // The base folder is the default, kept when the profile has no path or an empty one. Resources
    // count from the application folder, pages from the data folder.
    m_resourceFolder = getBaseFolder(AppFolder);
    if (store->getString("RESOURCE_PATH", value) && !value.empty())
        m_resourceFolder = resolvePath(value, AppFolder);
    m_pagesFolder = getBaseFolder(DataFolder);
    if (store->getString("PAGES_PATH", value) && !value.empty())
        m_pagesFolder = resolvePath(replaceAll(value, '/', '\\'), DataFolder);
    if (store->getString("PROFILE_CHANGER_THEME_CONTROL_PATH", value) && !value.empty())
        m_themeControlPath = resolvePath(value, DataFolder);
    if (store->getString("PROFILE_CHANGER_THEME_DEFAULT_ICON_PATH", value) && !value.empty())
        m_defaultIconPath = resolvePath(value, DataFolder);
}

// Reads the profile files, the pages folders and the descriptions again from disk. When
// PROFILE_PATH cannot be read it returns false, with the lists already renewed and m_currentIndex
// left as it was.
bool CQelProfileChangerApp::scanProfiles() {
    m_profileFiles.clear();
    for (std::string &name : kiv::shell::listFolder(resolvePath(ProfilesFolder, DataFolder),
                                                    kiv::shell::FolderEntries::Files))
        if (hasXmlExtension(name))
            m_profileFiles.push_back(std::move(name));
    // Sorted before the search for the current profile, as that search stores a position in the
    // list.
    std::sort(m_profileFiles.begin(), m_profileFiles.end(), cp932Less);

    m_pagesFolders = kiv::shell::listFolder(resolvePath("Movies", DataFolder),
                                            kiv::shell::FolderEntries::Folders);

    m_profileInformation.clear();
    for (const std::string &file : m_profileFiles)
        m_profileInformation[file] = readProfileInfo(file);

    std::string profilePath;
    if (!m_profileConfig || !m_profileConfig->getString("PROFILE_PATH", profilePath))
        return false;
    // PROFILE_PATH is stored with forward slashes, while the comparison below uses backslashes:
    // "Settings/Profiles/a.xml" becomes "Settings\Profiles\a.xml" and matches the file a.xml.
    profilePath = replaceAll(profilePath, '/', '\\');
    // A stored path that matches no file falls back to the first profile. With an empty list 0 is
    // out of range, which is why users of the index compare it with the list size.
    m_currentIndex = 0;
    for (std::size_t i = 0; i < m_profileFiles.size(); ++i)
        if (std::string(ProfilesFolder) + "\\" + m_profileFiles[i] == profilePath) {
            m_currentIndex = std::int32_t(i);
            break;
        }
    return true;
}

// Looks for profileInfo.xml in the folder below Movies that has the profile's file name without
// extension; PAGES_PATH is not consulted. The defaults stand unless the file supplies a value that
// is not empty, and the file name itself is the default title.
ProfileInformation CQelProfileChangerApp::readProfileInfo(const std::string &profileFile) const {
    ProfileInformation info{profileFile, UnknownVersion, NoSummary, {}};
    const std::string folder = resolvePath("Movies\\" + withoutExtension(profileFile), DataFolder);
    const std::string path = folder + "/profileInfo.xml";
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return info;
    CSettingsStore store;
    if (!store.open(
            resolvePath("Settings\\ProfileChanger\\profileInformation_scheme.xml", AppFolder),
            path))
        return info;
    std::string value;
    if (store.getString("PROFILE_INFORMATION_TITLE", value) && !value.empty())
        info.title = value;
    if (store.getString("PROFILE_INFORMATION_VERSION", value) && !value.empty())
        info.version = value;
    if (store.getString("PROFILE_INFORMATION_SUMMARY", value) && !value.empty())
        info.summary = value;
    if (store.getString("PROFILE_INFORMATION_ICON", value) && !value.empty()) {
        // The icon is named relative to the profile's folder and is kept only when it is an
        // existing file; otherwise info.icon stays empty.
        const std::string icon = kiv::shell::combine(folder, kiv::shell::toSlashes(value));
        if (fs::is_regular_file(icon, error))
            info.icon = icon;
    }
    return info;
}

// Answers from the last scan without touching the disk. A file that scan did not see gets the
// default texts.
ProfileInformation CQelProfileChangerApp::getProfileInfo(const std::string &profileFile) const {
    const auto found = m_profileInformation.find(profileFile);
    if (found != m_profileInformation.end())
        return found->second;
    return {withoutExtension(profileFile), UnknownVersion, NoSummary, {}};
}

// Compares whole file names with extension, case included, so LOCK_PROFILES has to spell them as
// they are on disk. An index outside the list, such as -1 for no selection, counts as not locked.
bool CQelProfileChangerApp::isLockedProfile(std::int32_t index) const {
    if (index < 0 || std::size_t(index) >= m_profileFiles.size())
        return false;
    return std::find(m_lockedProfiles.begin(), m_lockedProfiles.end(),
                     m_profileFiles[std::size_t(index)]) != m_lockedProfiles.end();
}

bool CQelProfileChangerApp::setActiveProfile(std::int32_t index) {
    if (index < 0 || std::size_t(index) >= m_profileFiles.size() || !m_profileConfig)
        return false;
    const std::string value = replaceAll(
        std::string(ProfilesFolder) + "\\" + m_profileFiles[std::size_t(index)], '\\', '/');
    std::string stored;
    // An equal index alone is not enough to skip the save: index 0 is also the fallback for a
    // stored path that matches no profile. Comparing the stored text makes choosing profile 0
    // write its path in that case.
    if (index == m_currentIndex && m_profileConfig->getString("PROFILE_PATH", stored) &&
        stored == value)
        return true;
    m_currentIndex = index;
    if (!m_profileConfig->setString("PROFILE_PATH", value))
        return false;
    return m_profileConfig->save(m_profileConfigPath);
}

// Copies the pages first and then writes the new profile file. The caller is expected to have
// passed both names through ProfileCloneRules.
bool CQelProfileChangerApp::cloneProfile(std::int32_t sourceIndex, const std::string &profileFile,
                                         const std::string &pagesFolder, bool includeTemplates) {
    if (sourceIndex < 0 || std::size_t(sourceIndex) >= m_profileFiles.size() ||
        m_profileFiles[std::size_t(sourceIndex)].empty())
        return false;
    auto store = openProfileSettings(m_profileFiles[std::size_t(sourceIndex)]);
    if (!store)
        return false;
    std::string sourcePages;
    store->getString("PAGES_PATH", sourcePages);
    sourcePages = replaceAll(sourcePages, '/', '\\');
    // Left empty, this skips nothing; otherwise it holds the name of the template folder whose
    // content is left out.
    std::string skipped;
    if (!includeTemplates && m_switcherProfile)
        m_switcherProfile->getString("TEMPLATE_FOLDER_NAME", skipped);
    copyFolderTree(resolvePath(pagesFolder, DataFolder), resolvePath(sourcePages, DataFolder),
                   skipped);
    // The store opened from the source now becomes the clone's: PAGES_PATH is pointed at the new
    // folder, stored with forward slashes, and the save goes to the new file name. The other
    // settings are carried over as they are.
    store->setString("PAGES_PATH", replaceAll(pagesFolder, '\\', '/'));
    store->save(resolvePath(std::string(ProfilesFolder) + "\\" + profileFile, DataFolder));
    return true;
}

bool CQelProfileChangerApp::copyFolderTree(const std::string &destination,
                                           const std::string &source,
                                           const std::string &skippedName) {
    // The top destination is handed down as root, so that deeper levels can recognise it when they
    // meet it in the source.
    return copyEntries(destination, source, skippedName, destination);
}

bool CQelProfileChangerApp::copyEntries(const std::string &destination, const std::string &source,
                                        const std::string &skippedName, const std::string &root) {
    // mkdir fails on a folder that exists, so a copy is never merged into one. For a subfolder
    // that fails, the caller simply goes on with the next entry.
    if (::mkdir(destination.c_str(), 0777) != 0)
        return false;
    // Tested after mkdir, so a skipped folder exists in the copy but stays empty.
    if (!skippedName.empty() && kiv::shell::fileName(destination) == skippedName)
        return true;
    std::error_code error;
    for (const std::string &name : kiv::shell::listFolder(source)) {
        const std::string from = source + "/" + name;
        const std::string to = destination + "/" + name;
        // symlink_status does not follow links; a following status would report the target's type
        // and the link branch would never be taken.
        const fs::file_status status = fs::symlink_status(from, error);
        if (fs::is_symlink(status)) {
            // A link is copied as the link it is, never as what it points at.
            const fs::path target = fs::read_symlink(from, error);
            if (!error) {
                // create_symlink fails when the name is taken, so whatever is there is removed
                // first.
                fs::remove(to, error);
                fs::create_symlink(target, to, error);
            }
        } else if (fs::is_directory(status)) {
            // A pages folder that holds the copy's own destination (a profile
            // whose pages are the data folder) must not copy into itself.
            if (!fs::equivalent(from, root, error))
                copyEntries(to, from, skippedName, root);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        }
    }
    return true;
}

// Returns the real path of a pages folder that may be deleted, or an empty string with the reason
// in refusal. deleteProfile depends on this answer before it removes a whole tree.
std::string CQelProfileChangerApp::confinedPagesFolder(const std::string &pagesPath,
                                                       std::string &refusal) const {
    const std::string dataFolder = getBaseFolder(DataFolder);
    const std::string relative = kiv::shell::toSlashes(pagesPath);
    const kiv::shell::ConfinedPath confined =
        kiv::shell::confine(dataFolder, relative, kiv::shell::NameMatch::IgnoreCase);
    if (!confined) {
        refusal = std::string(kiv::shell::describe(confined.error));
        return {};
    }
    // Every part is walked by its own name (found without case, as stored
    // paths name them): a link anywhere on the way could make the delete
    // reach another profile's pages or the link's own target.
    std::string walked = dataFolder;
    const std::string normalized = kiv::shell::normalize(relative);
    std::size_t start = 0;
    // For "Movies/Set" the loop tests the data folder's Movies first and then Set inside it.
    // findInFolder supplies the spelling on disk, which the next round goes on from.
    while (start < normalized.size()) {
        std::size_t end = normalized.find('/', start);
        if (end == std::string::npos)
            end = normalized.size();
        const std::string part = normalized.substr(start, end - start);
        const std::optional<std::string> found = kiv::shell::findInFolder(walked, part);
        // A part that is not found is added as written. The result then names no folder, and
        // deleteProfile's isRealFolder test passes over it.
        walked = found ? *found : walked + "/" + part;
        if (isLink(walked)) {
            refusal = "a symbolic link is on the way";
            return {};
        }
        start = end + 1;
    }
    // Movies holds the pages of other profiles as well, so a profile whose path is Movies itself
    // must not take it along.
    if (kiv::shell::sameFileName(normalized, "Movies")) {
        refusal = "the folder of every profile's pages";
        return {};
    }
    return walked;
}

// Removes the pages folder first and the profile file last. The file list is not changed here, so
// the index still points to the deleted name until the next scan.
bool CQelProfileChangerApp::deleteProfile(std::int32_t index) {
    if (index < 0 || std::size_t(index) >= m_profileFiles.size() ||
        m_profileFiles[std::size_t(index)].empty())
        return false;
    const std::string profileFile = m_profileFiles[std::size_t(index)];
    auto store = openProfileSettings(profileFile);
    if (!store)
        return false;
    std::string pagesPath;
    store->getString("PAGES_PATH", pagesPath);
    pagesPath = replaceAll(pagesPath, '/', '\\');
    store.reset();

    std::string refusal;
    // A refused folder does not stop the delete: the user is told the path and the reason, the
    // pages stay, and the profile file is still removed.
    const std::string folder = confinedPagesFolder(pagesPath, refusal);
    if (folder.empty())
        m_ui.messageBox(resolvePath(pagesPath, DataFolder) + "\n" + refusal,
                        IProfileChangerUi::Icon::Information);
    else if (isRealFolder(folder))
        deleteFolderTree(folder);
    ::unlink(resolvePath(std::string(ProfilesFolder) + "\\" + profileFile, DataFolder).c_str());
    return true;
}

// Deletes a folder with everything below it. Files and links are unlinked during the listing,
// while real subfolders are collected and handled afterwards, each by a call of its own.
bool CQelProfileChangerApp::deleteFolderTree(const std::string &path) {
    if (path.empty())
        return true;
    std::vector<std::string> folders;
    for (const std::string &name : kiv::shell::listFolder(path)) {
        const std::string entry = path + "/" + name;
        if (isRealFolder(entry))
            folders.push_back(entry);
        else
            ::unlink(entry.c_str());
    }
    for (const std::string &folder : folders)
        deleteFolderTree(folder);
    // rmdir removes only empty folders, so anything that could not be deleted above shows up here
    // as a failure, reported with the system's own text.
    if (::rmdir(path.c_str()) != 0) {
        m_ui.messageBox(std::strerror(errno), IProfileChangerUi::Icon::Information);
        return false;
    }
    return true;
}

// Resource and pages folders come from the members that readActiveProfile fills. Any other kind is
// asked of the data folder object, and a kind that is not DataFolder gets the application folder.
// The result is empty when there is no such object or it fails.
std::string CQelProfileChangerApp::getBaseFolder(int kind) const {
    switch (kind) {
    case DataFolder:
    case AppFolder:
    default:
        break;
    case ResourceFolder:
        return m_resourceFolder;
    case PagesFolder:
        return m_pagesFolder;
    }
    if (!m_dataFolder)
        return {};
    Bstr path;
    if (FAILED(m_dataFolder->getPath(kind == DataFolder ? ptData : ptApp, path.put())))
        return {};
    return path.utf8();
}

std::string CQelProfileChangerApp::resolvePath(std::string_view path, int kind) const {
    if (path.starts_with("http://"))
        return std::string(path);
    if (path.starts_with("rsc://")) {
        path.remove_prefix(6);
        kind = ResourceFolder;
    }
    if (path.starts_with("uip://")) {
        path.remove_prefix(6);
        kind = PagesFolder;
    }
    // The base is put in front of a full path too, which is why initInstance tests isRelative
    // before it calls this.
    return kiv::shell::normalize(getBaseFolder(kind) + "/" + kiv::shell::toSlashes(path));
}
