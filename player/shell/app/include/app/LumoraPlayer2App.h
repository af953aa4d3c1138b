// The player's application object: the hub that owns the settings stores, the
// data-folder object, the logger, the record database and the VJ library
// objects, and hands them to the rest of the player through its getters. The
// program owns one and passes it by reference; nothing reaches it through a
// global.
//
// Texts are UTF-8; paths come back in "/" form. A failed COM call raises
// kiv::com::ComError to the caller, except where a comment says otherwise.
#pragma once

#include "app/DisplayOutputInterface.h"
#include "app/MultiBootStopper.h"
#include "output/MonitorList.h"
#include "playlistops/PlayListShellInterface.h"
#include "server/SessionContextInterface.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"
#include "kivshell/writerlock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct IDataFolderObject;
struct IKivLogger;
class CCaptureDeviceInUseInterface;
class CCommandStateManager;
class CCommandWindowInterface;
class CPlayerFrameworkInterface;
class CProcessCommandInterface;
class CRepositoryManager;
class CSessionMOP;
class CVJResource;
class CVJServer;
class CCustomColorManager;
class CPageTemplateManager;
class CPageManager;
class CPageStateManager;
class CUIManager;
class CPlayListSetManager;
class CPlayListTool;
class CSettingsStore;

class CLumoraPlayer2App : public CPlayListShellInterface, public CSessionContextInterface {
  public:
    // The folder a relative path setting is taken against.
    enum BaseFolderKind {
        BaseApplication = 0,
        BaseData = 2,
        BaseResource = 3, // the profile's RESOURCE_PATH below the application folder
    };

    CLumoraPlayer2App();
    ~CLumoraPlayer2App() override;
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
    // no profile store and every profile key reads as missing. A file that is
    // there but cannot be read is reported (reportProblem) and left as it is.
    bool loadSettings();
    // Writes the option store back (only in the instance that owns the
    // single-instance lock, and only when the option file was read: one that
    // could not be read is left as the user has it) and closes all three
    // stores.
    void saveSettings();
    // Whether this process took the single-instance lock; only that instance
    // writes what all instances share.
    void setInstanceOwner(bool owner) { m_instanceOwner = owner; }
    bool isInstanceOwner() const { return m_instanceOwner; }

    // A missing key gives "", false, 0 and colour 0.
    std::string getProfileString(std::string_view key) const override;
    bool getProfileBool(std::string_view key) const override;
    std::int32_t getProfileInt(std::string_view key) const override;
    std::uint32_t getProfileColor(std::string_view key) const override;
    // Changes the profile in memory only; the profile is never saved.
    void setProfileString(std::string_view key, std::string_view value) override;
    CSettingsStore *getOptionStore() const { return m_optionStore.get(); }

    // The folder of a kind; "" without a data-folder object.
    std::string getBaseFolder(int kind) const override;
    // The path rule of every path setting: "http://" (exactly so) stays as it
    // is; "rsc://" is taken below the resource folder; anything else is
    // combined with the folder of the kind, "." and ".." folded. A rooted path
    // stays where it points.
    std::string resolvePath(std::string_view path, int kind) const override;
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
    bool writeLog(int level, std::string_view text) override;
    IKivLogger *getLogger() const { return m_logger.get(); }

    // ---- problems the player works around ----
    // Tells the user of a problem the player goes on from: one line on
    // standard error and a record at `level` (error by default) in the log
    // headed by `where`. A record made before there is a logger is written
    // once createLogger made one.
    void reportProblem(std::string_view where, std::string_view text, int level = 4);
    // While on, the command server's warnings (Qt's "kiv.server" category)
    // are told as problems at warning level; one application takes them at a
    // time. Off again at the latest when the application ends.
    void takeServerWarnings(bool take);
    // Tells that a file could not be saved, with the reason the file system
    // gives, once per file and run: a folder that cannot be written would
    // otherwise say so at every save.
    void reportUnsaved(std::string_view where, const std::string &path);

    // ---- record database and VJ library ----
    // Creates the record database the whole run uses; false when it cannot be made.
    bool createDatabase();
    // The manager of the my lists' order; created once at start-up.
    void createPlayListSetManager();
    // The page, page-state and UI managers, the page table read once.
    void createPageManagers();
    CPlayListSetManager *getPlayListSetManager() const { return m_playListSetManager.get(); }
    // Describes the four list types to the VJ library, builds the library
    // from the book files and the objects that serve it. Empty when the
    // set-up stops early (a file resource that cannot be made).
    kiv::com::ComPtr<IPlayListLibrary> initLibrary();
    // Makes the library the current one after offering every list type whose
    // albums or my lists are empty to the restore. E_POINTER for no library.
    void setLibrary(IPlayListLibrary *library);
    void setLibrary(IPlayListLibrary *library, CPlayListTool &tool);
    // Writes the changed my-list books of the current library and the
    // playlist sets of every type. Always true.
    bool saveLibrarySets();
    // Whether the unreferenced files of a type may be swept: true only when
    // the type has a file resource and every reference count of this run
    // succeeded, so that no file a book uses looks unused.
    bool isSweepSafe(std::string_view typeName) const;

    kiv::com::ComPtr<ITrove> getDatabase() const override { return m_database; }
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const { return m_library; }
    kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        return m_namedParameterMaps;
    }
    kiv::com::ComPtr<_kivVJPlayList> getVJPlayList() const override { return m_vjPlayList; }
    kiv::com::ComPtr<_kivVJSchemaNamedMap> getSchemaNamedMap() const override {
        return m_schemaNamedMap;
    }
    kiv::com::ComPtr<_VJPLCreationParameters> getCreationParameters() const override {
        return m_creationParameters;
    }
    // The first creation parameter whose TypeName is exactly the name; none
    // for an empty or unknown name. E_POINTER before initLibrary.
    kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const override;
    // LinkMovie, OnAirContents and PlayList have file resources; other names none.
    kiv::com::ComPtr<_kivVJFileResource> getFileResource(std::string_view typeName) const override;

    // ---- display ----
    // 0 web contents (at start), 1 capture view.
    int getDisplayMode() const { return m_displayMode; }
    void setDisplayMode(int mode) { m_displayMode = mode; }
    // CASTVIEW_STARTUP_PATH, or "Movies\VJMovieClip\startup.swf", below the data folder.
    std::string getDefaultContentsPath() const;
    const std::string &getContentsPath() const { return m_contentsPath; }
    // An empty path sets the default.
    void setContentsPath(std::string_view path);
    // Where the capture view's device number comes from.
    void setCaptureDeviceInUse(const CCaptureDeviceInUseInterface *frame) {
        m_captureDevices = frame;
    }
    // The main frame's display output, which also reports the capture
    // device in use; none while there is no frame.
    void setDisplayOutput(CDisplayOutputInterface *output) {
        m_displayOutput = output;
        m_captureDevices = output;
    }
    CDisplayOutputInterface *getDisplayOutput() const { return m_displayOutput; }
    // The display monitors, read once at start-up; none before.
    CMonitorListInterface *getMonitorList() const { return m_monitorList.get(); }
    void setMonitorList(std::unique_ptr<CMonitorListInterface> list) {
        m_monitorList = std::move(list);
    }
    // What a view-in display client is to show: the contents path relative to
    // the data folder (with "\" separators, as every peer reads it) or the
    // capture device in use; "" when there is nothing to send.
    std::string buildViewModeMOML() const;

    // ---- start-up and shut-down ----
    // The start: single instance, data folder, settings, record database,
    // logger, managers, then the framework's document and main frame, whose
    // creation runs startServices. False ends the program; getStartFailure
    // then names the step. ExitInstance runs after it in every case.
    bool InitInstance(CPlayerFrameworkInterface &framework, const std::vector<std::string> &args);
    // Saves what the run changed, closes the listeners, deletes the
    // managers, sweeps unreferenced resource files to the trash and
    // releases every component. Each step tolerates members never made, and
    // a step that fails is logged and the next one still runs. Answers the
    // exit code, 0.
    int ExitInstance();
    // The second phase, from the main frame's creation: the library, the
    // stored sessions and both listeners. False only when the library
    // set-up raised an error (logged at level 5): the start cannot complete.
    bool startServices();
    void startServers();
    void stopServers();
    // The step a failed start stopped at; "" after a start that went through.
    const std::string &getStartFailure() const { return m_startFailure; }
    // False when the command line carries "Embedding" or "Automation"
    // (after "/" or "-").
    bool getShowSplash() const { return m_showSplash; }
    const CMultiBootStopper &getMultiBootStopper() const { return m_multiBootStopper; }
    // Takes the data folder's writer lock for the life of this object: every
    // program that changes the library or the playlist sets holds it from
    // before it reads them until it has saved, so that no program saves a
    // stale copy over another's edits. False when another program holds it,
    // with the line that names the holder in `refusal`. A folder that takes
    // no lock file takes no saves either: true.
    bool takeWriterLock(std::string *refusal);
    // Prepares the data folder from the application folder (a first run, or
    // an update of the shipped build) under its writer lock: taken before
    // anything there is read, and again after, as a folder the preparation
    // made could not be locked before it was there. False when another
    // program holds it (see takeWriterLock); what could not be prepared goes
    // to `failures`, and the program starts with what exists. A change of
    // the library that a killed run left is finished or undone first
    // (kivshell/journal.h), and said so at the head of `failures`.
    bool prepareLockedDataFolder(std::string *refusal, std::vector<std::string> *failures);

    CVJServer *getVJServer() const { return m_vjServer.get(); }
    CVJResource *getVJResource() const { return m_vjResource.get(); }
    CVJServer *getRepositoryServer() const { return m_repositoryServer.get(); }
    CVJResource *getRepositoryResource() const { return m_repositoryResource.get(); }
    CSessionMOP *getSessionMOP() const { return m_sessionMOP.get(); }
    CRepositoryManager *getRepositoryManager() const { return m_repositoryManager.get(); }
    // The add-in commands; none until a manager is given.
    CProcessCommandInterface *getProcessCommandManager() const {
        return m_processCommandManager.get();
    }
    void setProcessCommandManager(std::unique_ptr<CProcessCommandInterface> manager);
    // Reads the profile's add-in list into the add-in commands (ids 32888 to 32897).
    void createProcessCommandManager();
    // The window the named commands go to when none is named.
    CCommandWindowInterface *getMainWindow() const { return m_mainWindow; }
    void setMainWindow(CCommandWindowInterface *window) { m_mainWindow = window; }
    // The main frame's command states; none while there is no frame.
    CCommandStateManager *getCommandStateManager() const { return m_commandStates; }
    void setCommandStateManager(CCommandStateManager *states) { m_commandStates = states; }
    // Builds the generated pages at start-up and hands out movie page
    // builders; none before the start made it.
    CPageTemplateManager *getPageTemplateManager() const { return m_pageTemplateManager.get(); }
    // The pages, the page states and the UI permissions; made by the start
    // once the profile is read, none before.
    CPageManager *getPageManager() const { return m_pageManager.get(); }
    CPageStateManager *getPageStateManager() const { return m_pageStateManager.get(); }
    CUIManager *getUIManager() const { return m_uiManager.get(); }

    // ---- long playlist operations ----
    // True while a playlist operation with its progress sink runs: its
    // dialog pumps events, so closing or exiting must wait for its end.
    bool isOperationRunning() const { return m_runningOperations > 0; }
    void beginOperation() override { ++m_runningOperations; }
    void endOperation() override {
        if (m_runningOperations > 0)
            --m_runningOperations;
    }

    // ---- CSessionContextInterface ----
    bool getOptionInt(std::string_view key, std::int32_t &value) const override;
    bool setOptionInt(std::string_view key, std::int32_t value) override;
    CSessionRepository *findSessionRepository(std::string_view name) const override;

  private:
    // First, so that it is let go only after everything else.
    std::unique_ptr<kiv::shell::WriterLock> m_writerLock;

    struct Thumbnail {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t colour = 0;
    };
    kiv::com::ComPtr<_VJPLCreationParameter> describeListType(int index, const char *folderPoint,
                                                              const char *pathPoint,
                                                              const char *describePoint);
    void updateMovieResources(IPlayListLibrary *library, std::string_view typeName,
                              std::string_view shelf, _kivVJFileResource *resource,
                              const Thumbnail &thumbnail);
    void logInitLibrary(std::string_view label);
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
    // Problems reported before there was a logger, for its log.
    std::vector<std::pair<int, std::string>> m_problemsToLog;
    // Files whose failed save was reported in this run.
    std::set<std::string, std::less<>> m_unsavedReported;
    bool m_instanceOwner = false;

    kiv::com::ComPtr<ITrove> m_database;
    kiv::com::ComPtr<_VJPLCreationParameters> m_creationParameters;
    kiv::com::ComPtr<_VJPLNamedParameterMaps> m_namedParameterMaps;
    kiv::com::ComPtr<_kivVJSchemaNamedMap> m_schemaNamedMap;
    kiv::com::ComPtr<_kivVJPlayList> m_vjPlayList;
    kiv::com::ComPtr<_kivVJFileResource> m_fileResourceLinkMovie;
    kiv::com::ComPtr<_kivVJFileResource> m_fileResourceOnAirContents;
    kiv::com::ComPtr<_kivVJFileResource> m_fileResourcePlayList;
    kiv::com::ComPtr<IPlayListLibrary> m_library;
    std::unique_ptr<CPlayListSetManager> m_playListSetManager;
    // Per list type, the shelves whose references this run counted without
    // fault, and the types where a count failed.
    std::map<std::string, std::set<std::string>, std::less<>> m_countedShelves;
    std::set<std::string, std::less<>> m_countFailed;

    int m_displayMode = 0;
    std::string m_contentsPath;
    const CCaptureDeviceInUseInterface *m_captureDevices = nullptr;
    CDisplayOutputInterface *m_displayOutput = nullptr;
    std::unique_ptr<CMonitorListInterface> m_monitorList;

    CMultiBootStopper m_multiBootStopper;
    bool m_showSplash = true;
    std::string m_startFailure;
    std::unique_ptr<CVJResource> m_vjResource;
    std::unique_ptr<CVJServer> m_vjServer;
    std::unique_ptr<CVJResource> m_repositoryResource;
    std::unique_ptr<CVJServer> m_repositoryServer;
    std::unique_ptr<CSessionMOP> m_sessionMOP;
    std::unique_ptr<CRepositoryManager> m_repositoryManager;
    std::unique_ptr<CPageTemplateManager> m_pageTemplateManager;
    std::unique_ptr<CProcessCommandInterface> m_processCommandManager;
    std::unique_ptr<CPageManager> m_pageManager;
    std::unique_ptr<CPageStateManager> m_pageStateManager;
    std::unique_ptr<CUIManager> m_uiManager;
    CCommandWindowInterface *m_mainWindow = nullptr;
    CCommandStateManager *m_commandStates = nullptr;
    int m_runningOperations = 0;
};
