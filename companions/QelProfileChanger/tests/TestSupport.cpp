/*
 * Sets up the surroundings of the switcher's tests: settings files in a temporary data folder, the
 * build's own application folder, and a fake data-folder object that joins the two. ProfileWorld's
 * constructor makes the fake and writes empty settings and options. A test then adds or overwrites
 * files and calls start, which creates the application and initialises it over them, so the files
 * must be written first. The reading helpers open the files afresh and therefore show what was
 * saved, not what the application holds in memory.
 */
#include "TestSupport.h"

#include "kivcom/com.h"
#include "kivui/testing.h"

#include <QFileSystemWatcher>

namespace profilechangertest {

namespace {

// The pointer is never read; initialising it registers the environment before the tests run.
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new kiv::test::GuiEnvironment({"libkivmsxml.so", "libTrove2.so", "libkivFile.so"}));

} // namespace

fs::path installedAppFolder() {
    return fs::path(KIV_TEST_BIN_DIR).parent_path();
}

bool waitForFile(const fs::path &path, const std::function<bool()> &done, int timeoutMs) {
    QFileSystemWatcher watcher;
    // Watches the file and every folder on its way that exists so far, so
    // that each new level, the file and its writes wake the loop.
    const auto watch = [&] {
        for (fs::path at = path; !at.empty(); at = at.parent_path()) {
            std::error_code error;
            if (fs::exists(at, error))
                watcher.addPath(QString::fromStdString(at.string()));
            // The parent path of the root is the root itself, so without this stop the loop would
            // not end.
            if (at == at.root_path())
                break;
        }
    };
    // Each change runs the watch again, because a new folder has to be added and a file that was
    // removed or replaced is no longer watched.
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, watch);
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, watch);
    watch();
    return kiv::test::waitUntil(done, timeoutMs);
}

HRESULT FakeDataFolder::initialize(LONG, BSTR, BSTR, VARIANT_BOOL *result) {
    *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT FakeDataFolder::isFolderExists(VARIANT_BOOL *result) {
    *result = kiv::com::toVariantBool(fs::is_directory(m_data));
    return S_OK;
}

HRESULT FakeDataFolder::buildFolder(BSTR source, VARIANT_BOOL *result) {
    ++builds;
    builtFrom = kiv::com::bstrToUtf8(source);
    std::error_code error;
    // False also when the folder already exists: nothing is copied into it then and the result is
    // false, though the build is still counted.
    const bool made = fs::create_directories(m_data, error);
    if (made)
        fs::copy(builtFrom, m_data, fs::copy_options::recursive, error);
    *result = kiv::com::toVariantBool(made);
    return S_OK;
}

// Every type but ptData gives the application folder. The string is detached, so the caller has to
// free it.
HRESULT FakeDataFolder::getPath(PathType type, BSTR *result) {
    *result = kiv::com::Bstr::fromUtf8(type == ptData ? m_data : m_app).detach();
    return S_OK;
}

// No ProfileConfig.xml is written here, so a test can tell whether the program created one.
ProfileWorld::ProfileWorld() {
    folder = kiv::com::makeCom<FakeDataFolder>(installedAppFolder().string(), data().string());
    writeSwitcherProfile("");
    writeOptions("");
}

// The elements go in unescaped and must be well-formed XML themselves; an empty text leaves an
// empty Profile root.
void ProfileWorld::writeSwitcherProfile(const std::string &elements) {
    kiv::test::writeFile(data() / "Settings/ProfileChanger/profile.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile>" + elements +
                             "</Profile>\n");
}

void ProfileWorld::writeOptions(const std::string &elements) {
    kiv::test::writeFile(data() / "Settings/ProfileChanger/option.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>" + elements +
                             "</Option>\n");
}

void ProfileWorld::writeProfileConfig(const std::string &profilePath) {
    kiv::test::writeFile(
        data() / "Settings/Server/ProfileConfig.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfileConfig><PROFILE_PATH>" + profilePath +
            "</PROFILE_PATH></ProfileConfig>\n");
}

void ProfileWorld::writeProfile(const std::string &file, const std::string &pagesPath) {
    kiv::test::writeFile(data() / "Settings/Profiles" / file,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile><PAGES_PATH>" +
                             pagesPath + "</PAGES_PATH><STARTUP_PATH>start.swf</STARTUP_PATH>" +
                             "</Profile>\n");
}

// The bracketed texts keep an unreadable file and a missing key apart in a failed comparison.
std::string ProfileWorld::profileValue(const std::string &file, const std::string &key) const {
    CSettingsStore store;
    if (!store.open((installedAppFolder() / "Settings/Server/Profile_scheme.xml").string(),
                    (data() / "Settings/Profiles" / file).string()))
        return "(unreadable)";
    std::string value;
    return store.getString(key, value) ? value : "(missing)";
}

std::string ProfileWorld::profileConfig() const {
    CSettingsStore store;
    if (!store.open((installedAppFolder() / "Settings/Server/ProfileConfig_scheme.xml").string(),
                    (data() / "Settings/Server/ProfileConfig.xml").string()))
        return "(unreadable)";
    std::string value;
    return store.getString("PROFILE_PATH", value) ? value : "(missing)";
}

bool ProfileWorld::start(const std::vector<std::string> &arguments) {
    app = std::make_unique<CQelProfileChangerApp>(ui);
    // Passing the fake keeps initInstance from making kivFile's own object and reaching the user's
    // real data folder.
    return app->initInstance(arguments, folder);
}

} // namespace profilechangertest
