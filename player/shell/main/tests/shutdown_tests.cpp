// The shut-down after a full start over the sample books: a type whose
// reference count failed keeps its files, and the steps after the sweep
// still run.
#include "LibraryTestSupport.h"
#include "support/FailingFileResources.h"

#include "app/PlayerFrameworkInterface.h"
#include "server/VJServer.h"

#include "kivcom/registry.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using lumoratest::LibraryFixture;

// The framework's shell command runs the services as the main frame's
// creation does.
class ServicesFramework : public CPlayerFrameworkInterface {
  public:
    explicit ServicesFramework(CLumoraPlayer2App &app) : m_app(app) {}
    std::int32_t instanceHandle() const override { return lumoratest::applicationFolder().token; }
    void messageBox(const std::string &text) override { messages.push_back(text); }
    bool initSockets() override { return true; }
    bool runStartupInfo(int &) override { return true; }
    bool processShellCommand() override { return m_app.startServices(); }
    std::vector<std::string> messages;

  private:
    CLumoraPlayer2App &m_app;
};

class Shutdown : public LibraryFixture {
  protected:
    void SetUp() override {
        prepare();
        writeData("Settings/Server/Option.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>0</SERVER_PORT>"
                  "<REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT></Option>\n");
        // What the first run leaves: the data folder counts as prepared.
        writeData("buildInfo.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BuildInfo/>\n");
        writeData("LinkMovies/shapes/unused.swf", "FWS");
    }
    fs::path trash() const { return dataFolder().parent_path().parent_path() / "Trash"; }

    kiv::test::TempFolder runtimeFolder;
    kiv::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", runtimeFolder.path().c_str()};
};

// Points a ProgID at another class while it lives.
class ProgIdRedirect {
  public:
    ProgIdRedirect(std::string progId, const CLSID &to) : m_key(progId + "\\CLSID") {
        const std::string root(kiv::com::registry::ClassesRoot);
        m_old = kiv::com::registry::readString(root + "\\" + m_key).value_or("");
        set(kiv::com::formatGuid(to));
    }
    ~ProgIdRedirect() { set(m_old); }

  private:
    void set(const std::string &clsid) {
        kiv::com::registry::update([&](kiv::com::registry::Key &root) {
            root.create(kiv::com::registry::ClassesRoot)->create(m_key)->setString("", clsid);
        });
    }
    std::string m_key;
    std::string m_old;
};

TEST_F(Shutdown, AFailedReferenceCountKeepsTheTypesFilesAndTheOtherStepsStillRun) {
    FailingFileResources &failing = lumoratest::failingFileResources();
    failing = FailingFileResources{"LinkMovie", "path", 0};
    ServicesFramework framework(*app);
    {
        ProgIdRedirect redirect(kivVJ::ProgIdkivVJFileRscFactory, CLSID_FailingFileRscFactory);
        ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();
    }
    EXPECT_EQ(failing.failures, 1);
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_TRUE(fs::exists(dataFolder() / "LinkMovies" / "shapes" / "unused.swf"))
        << "a LinkMovie count failed: its files stay";
    EXPECT_FALSE(fs::exists(trash() / "files" / "unused.swf"));
    const auto &lines = lumoratest::recordingLog().lines;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const auto &line) {
                               return line.find("LinkMovie files are not swept") !=
                                      std::string::npos;
                           }),
              lines.end());
    EXPECT_FALSE(app->getVJServer()) << "the steps after the sweep still ran";
    EXPECT_FALSE(app->getDatabase());
}

} // namespace
