// The profile switcher's application object: the player's profiles in the
// data folder, which of them is active, and cloning and deleting them with
// their pages folders. The dialogs drive it; the tests drive it on its own
// over a data folder of their own.
#pragma once

#include "ProfileChangerUi.h"
#include "settings/SettingsStore.h"

#include "kivFile.h"
#include "kivcom/object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Title, version, summary and icon path of a profile, as its profileInfo.xml
// tells them.
struct ProfileInformation {
    std::string title;
    std::string version;
    std::string summary;
    std::string icon;
};

class CQelProfileChangerApp {
  public:
    enum BaseFolder { AppFolder = 0, DataFolder = 2, ResourceFolder = 3, PagesFolder = 4 };

    explicit CQelProfileChangerApp(IProfileChangerUi &ui);
    ~CQelProfileChangerApp();
    CQelProfileChangerApp(const CQelProfileChangerApp &) = delete;
    CQelProfileChangerApp &operator=(const CQelProfileChangerApp &) = delete;

    // Everything before the main dialog: the data folder (seeded from the
    // application's First Run tree when it is missing), the command line, the
    // switcher's settings, the profile scan and the active profile's folders.
    // False when the switcher's own settings cannot be opened: the program
    // then ends without a window. A data-folder object may be handed in;
    // otherwise kivFile's is made.
    bool initInstance(const std::vector<std::string> &arguments,
                      kiv::com::ComPtr<IDataFolderObject> dataFolder = nullptr);
    // Saves option.xml when an option changed, then lets every store go.
    void exitInstance();

    const std::vector<std::string> &getProfileFiles() const { return m_profileFiles; }
    const std::vector<std::string> &getPagesFolders() const { return m_pagesFolders; }
    const std::vector<std::string> &getLockedProfiles() const { return m_lockedProfiles; }
    std::int32_t getCurrentIndex() const { return m_currentIndex; }
    bool scanProfiles();
    bool setActiveProfile(std::int32_t index);
    ProfileInformation getProfileInfo(const std::string &profileFile) const;
    bool isLockedProfile(std::int32_t index) const;
    bool cloneProfile(std::int32_t sourceIndex, const std::string &profileFile,
                      const std::string &pagesFolder, bool includeTemplates);
    bool deleteProfile(std::int32_t index);
    bool copyFolderTree(const std::string &destination, const std::string &source,
                        const std::string &skippedName);
    bool deleteFolderTree(const std::string &path);
    std::string resolvePath(std::string_view path, int kind) const;
    std::string getBaseFolder(int kind) const;
    CSettingsStore *getSwitcherProfile() const { return m_switcherProfile.get(); }
    CSettingsStore *getOptionStore() const { return m_optionStore.get(); }
    void setOptionsChanged(bool changed) { m_optionsChanged = changed; }
    bool getOptionsChanged() const { return m_optionsChanged; }
    bool isThemeMode() const { return m_themeMode; }
    const std::string &getThemeControlPath() const { return m_themeControlPath; }
    const std::string &getDefaultIconPath() const { return m_defaultIconPath; }
    IProfileChangerUi &ui() const { return m_ui; }

  private:
    bool openSwitcherSettings(const std::string &profilePath);
    std::unique_ptr<CSettingsStore> openProfileSettings(const std::string &profileFile) const;
    ProfileInformation readProfileInfo(const std::string &profileFile) const;
    void readActiveProfile();
    // The data folder's own pages folder of a profile, or empty (with the
    // reason in `refusal`) when deleting it could touch anything else.
    std::string confinedPagesFolder(const std::string &pagesPath, std::string &refusal) const;
    bool copyEntries(const std::string &destination, const std::string &source,
                     const std::string &skippedName, const std::string &root);

    IProfileChangerUi &m_ui;
    std::map<std::string, ProfileInformation> m_profileInformation;
    std::vector<std::string> m_profileFiles;
    std::vector<std::string> m_pagesFolders;
    std::vector<std::string> m_lockedProfiles;
    std::unique_ptr<CSettingsStore> m_profileConfig;
    std::string m_profileConfigPath;
    std::int32_t m_currentIndex = 0;
    std::unique_ptr<CSettingsStore> m_switcherProfile;
    std::unique_ptr<CSettingsStore> m_optionStore;
    bool m_optionsChanged = false;
    kiv::com::ComPtr<IDataFolderObject> m_dataFolder;
    bool m_themeMode = false;
    std::string m_resourceFolder;
    std::string m_pagesFolder;
    std::string m_themeControlPath;
    std::string m_defaultIconPath;
};
