// The player's application object: the hub that owns the settings stores, the
// data-folder object, the logger and the VJ library objects, and hands them to
// the rest of the player through its getters. The program owns one and passes
// it by reference; nothing reaches it through a global.
//
// Texts are UTF-8; paths come back in "/" form.
#pragma once

#include "kivcom/comptr.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct IDataFolderObject;
struct IKivLogger;
class CCustomColorManager;
class CSettingsStore;

class CLumoraPlayer2App {
  public:
    // The folder a relative path setting is taken against.
    enum BaseFolderKind {
        BaseApplication = 0,
        BaseData = 2,
        BaseResource = 3, // the profile's RESOURCE_PATH below the application folder
    };

    CLumoraPlayer2App();
    ~CLumoraPlayer2App();
    CLumoraPlayer2App(const CLumoraPlayer2App &) = delete;
    CLumoraPlayer2App &operator=(const CLumoraPlayer2App &) = delete;

    // ---- data folder ----
    // Creates the data-folder object and initialises it for company "KIV" and
    // product "Lumora"; the application folder is the installed tree of the
    // module behind `instanceHandle` (0: this program). False when the object
    // cannot be created, which ends the start.
    bool createDataFolderObject(std::int32_t instanceHandle);
    IDataFolderObject *getDataFolderObject() const { return m_dataFolder.get(); }

    // ---- settings ----
    // Opens the option store, the profile configuration and the profile it
    // names. False when the profile configuration did not open: there is then
    // no profile store and every profile key reads as missing.
    bool loadSettings();
    // Writes the option store back (only in the instance that owns the
    // single-instance lock) and closes all three stores.
    void saveSettings();
    // Whether this process took the single-instance lock; only that instance
    // writes what all instances share.
    void setInstanceOwner(bool owner) { m_instanceOwner = owner; }
    bool isInstanceOwner() const { return m_instanceOwner; }

    // A missing key gives "", false, 0 and colour 0.
    std::string getProfileString(std::string_view key) const;
    bool getProfileBool(std::string_view key) const;
    std::int32_t getProfileInt(std::string_view key) const;
    std::uint32_t getProfileColor(std::string_view key) const;
    // Changes the profile in memory only; the profile is never saved.
    void setProfileString(std::string_view key, std::string_view value);
    CSettingsStore *getOptionStore() const { return m_optionStore.get(); }

    // The folder of a kind; "" without a data-folder object.
    std::string getBaseFolder(int kind) const;
    // The path rule of every path setting: "http://" (exactly so) stays as it
    // is; "rsc://" is taken below the resource folder; anything else is
    // combined with the folder of the kind, "." and ".." folded. A rooted path
    // stays where it points.
    std::string resolvePath(std::string_view path, int kind) const;
    // MOVIE_CONTENTS_SCRIPT_PATH ("Movies/Scripts" when empty) below the data
    // folder, fixed at the first request.
    std::string getScriptFolder();
    // The script folder with the profile's TEMPLATE_FOLDER_NAME below it.
    std::string getTemplateFolder();
    // Made on the first request; owned by the application object.
    CCustomColorManager *getCustomColorManager();

    // ---- logging ----
    // Makes the logger the profile names (LOGGING_LOGGER_FACTORY_CLSID, a
    // "{CLSID}" or a ProgID); true when there is one afterwards.
    bool createLogger();
    bool releaseLogger();
    // One record at level 0 (trace) to 5 (fatal). An empty text or a level
    // outside that range answers false; without a logger the answer is true.
    bool writeLog(int level, std::string_view text);
    IKivLogger *getLogger() const { return m_logger.get(); }

  private:
    bool openStore(std::unique_ptr<CSettingsStore> &store, std::string_view scheme,
                   std::string_view data);

    kiv::com::ComPtr<IDataFolderObject> m_dataFolder;
    std::unique_ptr<CSettingsStore> m_profileStore;
    std::unique_ptr<CSettingsStore> m_optionStore;
    std::unique_ptr<CSettingsStore> m_profileConfigStore;
    std::string m_resourceFolder;
    std::optional<std::string> m_scriptFolder;
    std::unique_ptr<CCustomColorManager> m_customColorManager;
    kiv::com::ComPtr<IKivLogger> m_logger;
    bool m_instanceOwner = false;
};
