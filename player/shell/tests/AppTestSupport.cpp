/*
 * Gives the shell tests their surroundings: one application folder shared by the whole process,
 * and for each fixture a fresh data folder and application object. The first use of the folder
 * loads and registers the components module, then loads a copy of it from inside the folder to get
 * a token. The log and the failure control live in the registered module and are found there by
 * symbol name.
 */
#include "AppTestSupport.h"

#include "kivappdirs/appdirs.h"
#include "kivtest/registry.h"

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace lumoratest {

namespace {

// The tests' components module as the build leaves it beside the test program.
fs::path recordingModule() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "modules" /
           "libLumoraTestComponents.so";
}

void *loadModule(const fs::path &path) {
    // RTLD_LOCAL keeps this module's symbols out of the lookups of modules loaded later. The
    // handle is not closed here, so pointers found through it stay valid.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << path << ": " << ::dlerror();
    return handle;
}

ApplicationFolder makeApplicationFolder() {
    ApplicationFolder folder;
    folder.path = kiv::test::tempDir() / "app";
    const fs::path shipped = fs::path(KIV_SOURCE_DIR) / "app" / "Settings";
    fs::create_directories(folder.path / "modules");
    fs::copy(shipped, folder.path / "Settings",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    // The original registers the factory; a copy in the application folder
    // stands for the program's own module there.
    void *original = loadModule(recordingModule());
    if (original) {
        auto registerServer =
            reinterpret_cast<DllRegisterServerFn>(::dlsym(original, "DllRegisterServer"));
        EXPECT_TRUE(registerServer && registerServer() == S_OK);
    }
    const fs::path copy = folder.path / "modules" / "libLumoraTestComponents.so";
    fs::copy_file(recordingModule(), copy, fs::copy_options::overwrite_existing);
    // The loader takes a real copy for a second module, so its token leads to the temporary
    // folder. If loading fails the token stays 0, which the AppFixture constructor reports.
    if (void *inFolder = loadModule(copy))
        folder.token = kiv::appdirs::moduleToken(::dlsym(inFolder, "DllCanUnloadNow"));
    return folder;
}

} // namespace

const ApplicationFolder &applicationFolder() {
    static const ApplicationFolder folder = makeApplicationFolder();
    return folder;
}

namespace {

// A symbol of the components module the test program loaded.
template <class Fn> Fn componentsSymbol(const char *name) {
    // The module has to be loaded by now: RTLD_NOLOAD gives a handle only for a module already in
    // the process.
    applicationFolder();
    void *original = ::dlopen(recordingModule().c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto symbol = original ? reinterpret_cast<Fn>(::dlsym(original, name)) : nullptr;
    if (!symbol)
        throw std::runtime_error(std::string("the tests' components module lacks ") + name);
    return symbol;
}

} // namespace

RecordingLog &recordingLog() {
    static RecordingLog *log = componentsSymbol<RecordingLogFn>(RecordingLogSymbol)();
    return *log;
}

FailingFileResources &failingFileResources() {
    static FailingFileResources *control =
        componentsSymbol<FailingFileResourcesFn>(FailingFileResourcesSymbol)();
    return *control;
}

// m_data is declared before m_dataHome, so the folder's path exists when the variable is set from
// it.
AppFixture::AppFixture() : m_dataHome("XDG_DATA_HOME", m_data.path().c_str()) {
    EXPECT_NE(applicationFolder().token, 0);
    recordingLog() = RecordingLog{};
    app = std::make_unique<CLumoraPlayer2App>();
    EXPECT_TRUE(app->createDataFolderObject(applicationFolder().token));
}

AppFixture::~AppFixture() {
    // app is declared before m_data and would otherwise be destroyed after it; this ends the
    // application object while the folder and the variable still stand.
    app.reset();
}

void AppFixture::writeSettings(std::string_view profileElements, std::string_view optionElements) {
    writeData("Settings/Server/Option.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>" +
                                                std::string(optionElements) + "</Option>\n");
    // The configuration names the profile relative to the data folder, so its path must match the
    // file written last.
    writeData("Settings/Server/ProfileConfig.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfileConfig><PROFILE_PATH>"
              "Settings/Profiles/Test.xml</PROFILE_PATH></ProfileConfig>\n");
    writeData("Settings/Profiles/Test.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile>" +
                  std::string(profileElements) + "</Profile>\n");
}

} // namespace lumoratest
