// The application object's start and end: the start-up sequence before the
// event loop, the second phase from the main frame's creation, the two
// listeners, the shut-down sequence and the single-instance guard.
#include "app/LumoraPlayer2App.h"

#include "app/CustomColorManager.h"
#include "app/PlayerFrameworkInterface.h"
#include "app/ProcessCommandInterface.h"
#include "filesync/DataFolderPreparation.h"
#include "pages/PageManager.h"
#include "pages/PageStateManager.h"
#include "pages/UIManager.h"
#include "playlistops/PlayListSetManager.h"
#include "playlistops/RestoreObjects.h"
#include "server/RepositoryManager.h"
#include "server/SessionMOP.h"
#include "server/VJResource.h"
#include "server/VJServer.h"
#include "settings/SettingsStore.h"
#include "templates/AppPageTemplateContext.h"
#include "templates/PageTemplateManager.h"

#include "kivFile.h"
#include "kivcom/com.h"
#include "kivshell/atomicfile.h"
#include "kivshell/journal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view InstanceName = "LUMORAPLAYER2_H__ACA9BDBE_E14F_4328_BB33_970829E7D1B6";
constexpr const char *SocketFailure = "Windows ｿｹｯﾄの初期化に失敗しました。";
constexpr const char *AlreadyRunning = "既にLumoraPlayer2 は起動中もしくは起動済みです。";
constexpr const char *ComponentFailure = "Error: 必要なコンポーネントの初期化に失敗しました。";

constexpr std::int32_t DefaultServerPort = 2000;

bool isNoSplashFlag(std::string_view arg) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    arg.remove_prefix(1);
    return arg == "Embedding" || arg == "Automation";
}

std::string describe(const std::exception &e) {
    if (const auto *com = dynamic_cast<const kiv::com::ComError *>(&e))
        return std::string(e.what()) + " " + com->description();
    return e.what();
}

} // namespace

// ---- single-instance guard ----

CMultiBootStopper::~CMultiBootStopper() {
    if (m_handle >= 0)
        ::close(m_handle);
}

bool CMultiBootStopper::isRunning(std::string_view name) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || m_handle >= 0)
        return false;
    const std::string path = std::string(runtime) + "/" + std::string(name) + ".lock";
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0)
        return false;
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(handle);
        return held;
    }
    m_handle = handle;
    return false;
}

bool CLumoraPlayer2App::takeWriterLock(std::string *refusal) {
    if (!m_writerLock)
        m_writerLock = std::make_unique<kiv::shell::WriterLock>(getBaseFolder(BaseData));
    if (m_writerLock->take() != kiv::shell::WriterLock::State::HeldElsewhere)
        return true;
    if (refusal)
        *refusal = m_writerLock->refusal();
    return false;
}

bool CLumoraPlayer2App::prepareLockedDataFolder(std::string *refusal,
                                                std::vector<std::string> *failures) {
    if (!takeWriterLock(refusal))
        return false;
    // A change of the library a kill cut short is finished or undone before
    // anything there is read; what was done is told with the failures.
    const std::vector<std::string> recovered = kiv::shell::recoverChanges(getBaseFolder(BaseData));
    *failures = prepareDataFolder(m_dataFolder.get(), getBaseFolder(BaseApplication),
                                  [](const std::string &) {})
                    .failures;
    failures->insert(failures->begin(), recovered.begin(), recovered.end());
    return takeWriterLock(refusal);
}

// ---- start ----

bool CLumoraPlayer2App::InitInstance(CPlayerFrameworkInterface &framework,
                                     const std::vector<std::string> &args) {
    m_startFailure.clear();
    auto fail = [this](std::string step) {
        m_startFailure = std::move(step);
        return false;
    };

    // 1. COM for the main thread.
    CoInitialize(nullptr);

    // 2. The splash flag.
    m_showSplash = true;
    for (const std::string &arg : args) {
        if (isNoSplashFlag(arg))
            m_showSplash = false;
    }

    // 3. Sockets.
    if (!framework.initSockets()) {
        framework.messageBox(SocketFailure);
        return fail("sockets");
    }

    // 4. One player per user.
    if (m_multiBootStopper.isRunning(InstanceName)) {
        framework.messageBox(AlreadyRunning);
        return fail("single instance");
    }
    setInstanceOwner(m_multiBootStopper.isOwner());

    // 7. The data-folder object.
    if (!createDataFolderObject(framework.instanceHandle())) {
        framework.messageBox(ComponentFailure);
        return fail("data-folder object");
    }

    // 8. First run, or an update of the shipped build, as the data folder's
    // one writer. What cannot be done leaves the folder as it is.
    std::string refusal;
    std::vector<std::string> preparationFailures;
    if (!prepareLockedDataFolder(&refusal, &preparationFailures)) {
        framework.messageBox(refusal);
        return fail("data folder in use");
    }

    // 9. The settings of the (possibly new) data folder.
    loadSettings();

    // 10. The record database.
    if (!createDatabase())
        return fail("record database");

    // 11. The logger; without one nothing is logged.
    createLogger();
    for (const std::string &failure : preparationFailures)
        writeLog(3, "CLumoraPlayer2App::InitInstance(): data folder: " + failure);

    // Saves of an earlier run that a kill cut short left their temporary
    // files. Only the lock owner takes them away: no other player saves now,
    // and a file whose process still runs (another program's save) is kept.
    if (m_multiBootStopper.isOwner()) {
        for (const std::string &path : kiv::shell::removeSaveLeftovers(getBaseFolder(BaseData)))
            writeLog(2, "CLumoraPlayer2App::InitInstance(): removed " + path +
                            ", left by a save that did not end");
        for (const std::string &path : PlayListTool::removeTemporaryLeftovers())
            writeLog(2, "CLumoraPlayer2App::InitInstance(): removed " + path +
                            ", left by an operation that did not end");
    }

    // 12. The start-up information, when the options ask for it.
    bool showInfo = false;
    if (m_optionStore)
        m_optionStore->getBool("STARTUP_INFO_CHECK", showInfo);
    if (showInfo) {
        int state = 0;
        const bool ok = framework.runStartupInfo(state);
        if (state == 1)
            m_optionStore->setString("STARTUP_INFO_CHECK", "False");
        if (state == 2 || !ok)
            return fail("start-up information");
    }

    // 13. The display starts on its default contents.
    setContentsPath(getDefaultContentsPath());

    // 14. The managers the player has.
    try {
        m_repositoryManager = std::make_unique<CRepositoryManager>(*this);
        m_repositoryManager->load();
    } catch (const std::exception &e) {
        writeLog(4, "CLumoraPlayer2App::InitInstance(): repositories: " + describe(e));
    }
    createProcessCommandManager();
    createPlayListSetManager();
    m_monitorList = CMonitorListFactory(getProfileBool("CASTVIEW_USING_PRIMARY_DISPLAY")).create();

    createPageManagers();
    // The generated pages; a player whose pages cannot be built starts all
    // the same, with the pages as they are.
    try {
        m_pageTemplateManager = createPageTemplateManager(*this);
        m_pageTemplateManager->initialize();
    } catch (const std::exception &e) {
        writeLog(4, "CLumoraPlayer2App::InitInstance(): page templates: " + describe(e));
    }

    // 15. Document, main frame (and with it the services) and view.
    if (!framework.processShellCommand()) {
        if (m_startFailure.empty())
            m_startFailure = "document and main frame";
        return false;
    }
    return true;
}

namespace {

// Runs `work` on a thread of its own and answers its result (or throws what
// it threw). On the thread of the Qt application that thread keeps handling
// its events meanwhile, so that the splash and the main window paint, a movie
// in the splash plays and the window answers (with every command disabled
// and refused until the start is over: CMainFrame::OnCreate); elsewhere it
// simply waits. Nothing else of the player runs yet: the servers start after
// the work.
template <class Result> Result awayFromTheWindows(const std::function<Result()> &work) {
    Result result{};
    std::exception_ptr failure;
    std::optional<QEventLoop> loop;
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        loop.emplace();
    std::thread worker([&] {
        CoInitialize(nullptr);
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        CoUninitialize();
        if (loop)
            QMetaObject::invokeMethod(&*loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (loop)
        loop->exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

} // namespace

bool CLumoraPlayer2App::startServices() {
    try {
        saveLibrarySets();
        // The library's set-up draws the thumbnails of movies that have none
        // (on a first start, every sample's): seconds in which the windows
        // must still paint.
        kiv::com::ComPtr<IPlayListLibrary> library =
            awayFromTheWindows<kiv::com::ComPtr<IPlayListLibrary>>(
                [this] { return initLibrary(); });
        setLibrary(library.get());
    } catch (const std::exception &e) {
        writeLog(5, "CLumoraPlayer2App::startServices(): library set-up failed: " + describe(e));
        m_startFailure = "library set-up";
        return false;
    }
    m_sessionMOP = std::make_unique<CSessionMOP>(*this);
    try {
        m_sessionMOP->load();
    } catch (const std::exception &e) {
        writeLog(4, "CLumoraPlayer2App::startServices(): sessions: " + describe(e));
    }
    startServers();
    return true;
}

void CLumoraPlayer2App::startServers() {
    auto open = [this](std::unique_ptr<CVJResource> &resource, std::unique_ptr<CVJServer> &server,
                       std::int32_t port, const char *what) {
        resource = std::make_unique<CVJResource>();
        server = std::make_unique<CVJServer>(resource.get());
        const bool valid = port >= 0 && port <= 65535;
        if (!valid || !server->listen(quint16(port))) {
            // The player runs on without this service.
            writeLog(4, std::string("CLumoraPlayer2App::startServers(): the ") + what +
                            " server cannot listen on port " + std::to_string(port) + ": " +
                            (valid ? server->listenError() : std::string("no such port")));
            server.reset();
        }
    };
    std::int32_t port = DefaultServerPort;
    getOptionInt("SERVER_PORT", port);
    open(m_vjResource, m_vjServer, port, "VJ");
    std::int32_t repositoryPort = CRepositoryManager::kDefaultServerPort;
    if (m_repositoryManager)
        repositoryPort = m_repositoryManager->getServerPort();
    else
        getOptionInt("REPOSITORY_SERVER_PORT", repositoryPort);
    open(m_repositoryResource, m_repositoryServer, repositoryPort, "repository");
}

void CLumoraPlayer2App::stopServers() {
    m_vjResource.reset();
    m_vjServer.reset();
    m_repositoryResource.reset();
    m_repositoryServer.reset();
}

// ---- end ----

int CLumoraPlayer2App::ExitInstance() {
    // A step that fails must not cost the steps after it their saving and
    // releasing: each is logged and the sequence goes on.
    auto step = [this](const char *name, auto &&body) {
        try {
            body();
        } catch (const std::exception &e) {
            writeLog(4, std::string("CLumoraPlayer2App::ExitInstance(): ") + name + ": " +
                            describe(e));
        }
    };

    step("save library sets", [&] { saveLibrarySets(); });
    if (m_multiBootStopper.isOwner()) {
        step("save sessions", [&] {
            std::vector<std::string> unsaved;
            if (m_sessionMOP)
                m_sessionMOP->saveAll(&unsaved);
            for (const std::string &path : unsaved)
                reportUnsaved("CLumoraPlayer2App::ExitInstance(): sessions", path);
        });
        step("save repositories", [&] {
            std::vector<std::string> unsaved;
            if (m_repositoryManager)
                m_repositoryManager->saveAll(&unsaved);
            for (const std::string &path : unsaved)
                reportUnsaved("CLumoraPlayer2App::ExitInstance(): repositories", path);
        });
    }
    step("save settings", [&] { saveSettings(); });
    step("stop servers", [&] { stopServers(); });
    step("delete managers", [&] {
        m_repositoryManager.reset();
        m_sessionMOP.reset();
        if (m_pageTemplateManager)
            m_pageTemplateManager->release();
        m_pageTemplateManager.reset();
        m_customColorManager.reset();
        m_processCommandManager.reset();
        m_playListSetManager.reset();
        m_pageManager.reset();
        m_pageStateManager.reset();
        m_uiManager.reset();
    });
    for (const char *type : {"LinkMovie", "OnAirContents", "PlayList"}) {
        kiv::com::ComPtr<_kivVJFileResource> resource = getFileResource(type);
        if (!resource)
            continue;
        step(type, [&] {
            // Only a type whose every reference count went through may lose
            // files: after a failed count a used file looks unused.
            if (!isSweepSafe(type)) {
                writeLog(3, std::string("CLumoraPlayer2App::ExitInstance(): ") + type +
                                " files are not swept: a reference count failed");
                return;
            }
            VARIANT_BOOL swept = VARIANT_FALSE;
            kiv::com::check(resource->sweepNoReferenceFile(rfmTrashBox, 0, &swept));
        });
    }
    m_fileResourceLinkMovie = nullptr;
    m_fileResourceOnAirContents = nullptr;
    m_fileResourcePlayList = nullptr;
    m_dataFolder = nullptr;
    m_library = nullptr;
    m_database = nullptr;
    m_namedParameterMaps = nullptr;
    m_creationParameters = nullptr;
    m_vjPlayList = nullptr;
    m_schemaNamedMap = nullptr;
    releaseLogger();
    CoUninitialize();
    return 0;
}

// ---- what the sessions and repositories read ----

void CLumoraPlayer2App::setProcessCommandManager(
    std::unique_ptr<CProcessCommandInterface> manager) {
    m_processCommandManager = std::move(manager);
}

bool CLumoraPlayer2App::getOptionInt(std::string_view key, std::int32_t &value) const {
    return m_optionStore && m_optionStore->getInt(key, value);
}

bool CLumoraPlayer2App::setOptionInt(std::string_view key, std::int32_t value) {
    return m_optionStore && m_optionStore->setString(key, std::to_string(value));
}

CSessionRepository *CLumoraPlayer2App::findSessionRepository(std::string_view name) const {
    return m_repositoryManager ? m_repositoryManager->find(name) : nullptr;
}
