// The application object's settings part: the three stores, the base folders
// and the path rule.
#include "app/LumoraPlayer2App.h"

#include "app/CustomColorManager.h"
#include "app/ProcessCommandInterface.h"
#include "pages/PageManager.h"
#include "pages/PageStateManager.h"
#include "pages/UIManager.h"
#include "playlistops/PlayListSetManager.h"
#include "server/RepositoryManager.h"
#include "server/SessionMOP.h"
#include "server/VJResource.h"
#include "server/VJServer.h"
#include "settings/SettingsStore.h"
#include "templates/PageTemplateManager.h"

#include "kivFile.h"
#include "kivLogging.h"
#include "kivcom/com.h"
#include "kivshell/path.h"

#include <unistd.h>

using kiv::com::Bstr;
using kiv::com::check;

namespace {

constexpr std::string_view OptionScheme = "Settings\\Server\\Option_scheme.xml";
constexpr std::string_view OptionData = "Settings\\Server\\Option.xml";
constexpr std::string_view ProfileConfigScheme = "Settings\\Server\\ProfileConfig_scheme.xml";
constexpr std::string_view ProfileConfigData = "Settings\\Server\\ProfileConfig.xml";
constexpr std::string_view ProfileScheme = "Settings\\Server\\Profile_scheme.xml";

// getcwd leaves a terminated string in the 4096-byte buffer, and the resize cuts the string at
// that terminator. If the folder cannot be read, for instance because its path does not fit, the
// root stands in for it.
std::string currentFolder() {
    std::string folder(4096, '\0');
    if (!::getcwd(folder.data(), folder.size()))
        return "/";
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder;
}

} // namespace

CLumoraPlayer2App::CLumoraPlayer2App() = default;

CLumoraPlayer2App::~CLumoraPlayer2App() {
    takeServerWarnings(false);
    releaseLogger();
}

bool CLumoraPlayer2App::createDataFolderObject(std::int32_t instanceHandle) {
    kiv::com::ComPtr<IDataFolderObject> folder;
    if (FAILED(kiv::com::createInstance("kivFile.DataFolderObject", &folder)) || !folder)
        return false;
    VARIANT_BOOL initialised = VARIANT_FALSE;
    check(folder->initialize(instanceHandle, Bstr::fromUtf8("KIV"), Bstr::fromUtf8("Lumora"),
                             &initialised));
    // Kept only once initialize has gone through, because getBaseFolder takes a set m_dataFolder
    // as ready to answer.
    m_dataFolder = std::move(folder);
    return true;
}

bool CLumoraPlayer2App::openStore(std::unique_ptr<CSettingsStore> &store, std::string_view scheme,
                                  std::string_view data) {
    // The old store is replaced even when opening fails, so after a false result the caller holds
    // a new store without loaded data, not a null pointer.
    store = std::make_unique<CSettingsStore>();
    const std::string path(data);
    if (store->open(resolvePath(scheme, BaseApplication), path))
        return true;
    // A file the user broke by hand is not replaced: the player runs on the
    // defaults and says which file it ignores, so that the user can mend it.
    const std::string failure = store->getLoadFailure();
    // An open that fails without a failure text is passed over silently; only the return value
    // tells the caller.
    if (!failure.empty())
        reportProblem("CLumoraPlayer2App::loadSettings()",
                      "the settings file " + path + " cannot be read (" + failure +
                          "); the player goes on with the defaults and leaves the file as it is");
    return false;
}

bool CLumoraPlayer2App::loadSettings() {
    // A missing Option.xml leaves an empty store: every key keeps its caller's default.
    openStore(m_optionStore, OptionScheme, resolvePath(OptionData, BaseData));
    if (!openStore(m_profileConfigStore, ProfileConfigScheme,
                   resolvePath(ProfileConfigData, BaseData))) {
        // Without this store there is no PROFILE_PATH to follow, so loading stops here and the
        // profile store and resource folder stay as they were.
        m_profileConfigStore.reset();
        return false;
    }
    std::string profilePath;
    m_profileConfigStore->getString("PROFILE_PATH", profilePath);
    // The result is not needed: the getters leave their default in place for a key the profile
    // store cannot give, and loading still counts as done.
    openStore(m_profileStore, ProfileScheme, resolvePath(profilePath, BaseData));
    m_resourceFolder = resolvePath(getProfileString("RESOURCE_PATH"), BaseApplication);
    return true;
}

// Only the instance that owns the settings writes the option file, but the three stores are
// released in every instance. After this call the profile getters return their empty, false or
// zero defaults.
void CLumoraPlayer2App::saveSettings() {
    // A store that did not load holds no record and is not written.
    if (m_instanceOwner && m_optionStore && m_optionStore->getCount() > 0) {
        const std::string path = resolvePath(OptionData, BaseData);
        if (!m_optionStore->save(path))
            reportUnsaved("CLumoraPlayer2App::saveSettings()", path);
    }
    m_profileStore.reset();
    m_optionStore.reset();
    m_profileConfigStore.reset();
}

std::string CLumoraPlayer2App::getProfileString(std::string_view key) const {
    std::string value;
    if (m_profileStore)
        m_profileStore->getString(key, value);
    return value;
}

// A missing key, an unreadable value and a stored false look the same to the caller; the integer
// and colour getters do the same with 0.
bool CLumoraPlayer2App::getProfileBool(std::string_view key) const {
    bool value = false;
    if (m_profileStore)
        m_profileStore->getBool(key, value);
    return value;
}

std::int32_t CLumoraPlayer2App::getProfileInt(std::string_view key) const {
    std::int32_t value = 0;
    if (m_profileStore)
        m_profileStore->getInt(key, value);
    return value;
}

std::uint32_t CLumoraPlayer2App::getProfileColor(std::string_view key) const {
    std::uint32_t value = 0;
    if (m_profileStore)
        m_profileStore->getColor(key, value);
    return value;
}

void CLumoraPlayer2App::setProfileString(std::string_view key, std::string_view value) {
    if (m_profileStore)
        m_profileStore->setString(key, value);
}

std::string CLumoraPlayer2App::getBaseFolder(int kind) const {
    // This test comes first, so even the resource folder reads as empty until
    // createDataFolderObject has succeeded.
    if (!m_dataFolder)
        return {};
    if (kind == BaseResource)
        return m_resourceFolder;
    Bstr folder;
    // Any kind other than BaseData and BaseResource gets the application folder.
    check(m_dataFolder->getPath(kind == BaseData ? ptData : ptApp, folder.put()));
    return folder.utf8();
}

std::string CLumoraPlayer2App::resolvePath(std::string_view path, int kind) const {
    if (path.starts_with("http://"))
        return std::string(path);
    if (path.starts_with("rsc://")) {
        path.remove_prefix(6);
        kind = BaseResource;
    }
    std::string resolved = kiv::shell::combine(getBaseFolder(kind), path);
    // Qualified as the shell qualifies a path: what is still relative is taken
    // against the current folder.
    if (kiv::shell::isRelative(resolved))
        resolved = kiv::shell::combine(currentFolder(), resolved);
    return resolved;
}

std::string CLumoraPlayer2App::getScriptFolder() {
    // Worked out once and then kept, so the first call should come after loadSettings; a call
    // before it would fix the default folder for the life of the object.
    if (!m_scriptFolder) {
        std::string folder = getProfileString("MOVIE_CONTENTS_SCRIPT_PATH");
        if (folder.empty())
            folder = "Movies/Scripts";
        m_scriptFolder = resolvePath(folder, BaseData);
    }
    return *m_scriptFolder;
}

std::string CLumoraPlayer2App::getTemplateFolder() {
    return kiv::shell::combine(getScriptFolder(), getProfileString("TEMPLATE_FOLDER_NAME"));
}

CCustomColorManager *CLumoraPlayer2App::getCustomColorManager() {
    // Made on first use. Both callbacks hold this object's address, so the manager must not be
    // used after the application object is gone; they read the profile when called, not when the
    // manager is made.
    if (!m_customColorManager)
        m_customColorManager = std::make_unique<CCustomColorManager>(
            [this](std::string_view key) { return getProfileString(key); },
            [this](std::string_view relative) { return resolvePath(relative, BaseApplication); });
    return m_customColorManager.get();
}
