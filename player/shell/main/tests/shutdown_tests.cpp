// A full start over the sample books and the shut-down after it: the ports
// the listeners ask for, the files the exit sweep sends to the trash, and a
// type whose reference count failed keeping its files while the steps after
// the sweep still run.
#include "LibraryTestSupport.h"
#include "support/FailingFileResources.h"

#include "app/PlayerFrameworkInterface.h"
#include "server/VJServer.h"

#include "kivcom/registry.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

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
    bool logged(const std::string &text) const {
        const auto &lines = lumoratest::recordingLog().lines;
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        });
    }
    // Trashed under its own name, with the info file naming where it was.
    bool inTrash(const fs::path &original) const {
        const std::string name = original.filename().string();
        const fs::path info = trash() / "info" / (name + ".trashinfo");
        return fs::exists(trash() / "files" / name) && fs::exists(info) &&
               kiv::test::readFile(info).find("\nPath=" + original.string() + "\n") !=
                   std::string::npos;
    }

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
    EXPECT_TRUE(logged("LinkMovie files are not swept"));
    EXPECT_FALSE(app->getVJServer()) << "the steps after the sweep still ran";
    EXPECT_FALSE(app->getDatabase());
}

TEST_F(Shutdown, FilesNoBookNamesAnyMoreGoToTheTrashAtExitAndNamedOnesStay) {
    ServicesFramework framework(*app);
    ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();
    // The album "Shapes" leaves the library as the playlist tool deletes a
    // book: its rows give their references back. "wide.swf" is also named
    // by the my list "Set A".
    kiv::com::ComPtr<IPlayListLibrary> library = app->getLibrary();
    kiv::com::ComPtr<IPlayListBooks> books;
    ASSERT_EQ(shelf(library.get(), "LinkMovie", "title")->get_books(books.put()), S_OK);
    kiv::com::ComPtr<IPlayListBook> album;
    books->get_item(0, album.put());
    ASSERT_TRUE(album);
    VARIANT_BOOL released = VARIANT_FALSE;
    ASSERT_EQ(app->getFileResource("LinkMovie")
                  ->refBook(VARIANT_FALSE, library.get(), album.get(), &released),
              S_OK);
    ASSERT_EQ(released, VARIANT_TRUE);

    EXPECT_EQ(app->ExitInstance(), 0);
    const fs::path shapes = dataFolder() / "LinkMovies" / "shapes";
    for (const char *name : {"circle.swf", "square.jpg"}) {
        EXPECT_FALSE(fs::exists(shapes / name)) << name;
        EXPECT_TRUE(inTrash(shapes / name)) << name;
    }
    EXPECT_TRUE(fs::exists(shapes / "wide.swf")) << "still named by a my list";
    EXPECT_FALSE(fs::exists(trash() / "files" / "wide.swf"));
    // Only what a book gave back is the player's to remove: a file no row
    // ever named (the user's own, a book file) is left alone.
    EXPECT_TRUE(fs::exists(shapes / "unused.swf"));
    EXPECT_TRUE(fs::exists(dataFolder() / "LinkMovies" / "Shapes.lm"));
    EXPECT_FALSE(logged("not swept"));
}

TEST_F(Shutdown, WithoutPortsInTheOptionsTheListenersAskFor2000And2001) {
    writeData("Settings/Server/Option.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option></Option>\n");
    ServicesFramework framework(*app);
    ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();
    // Another program on this machine may hold a port: then the listener
    // says which port it could not have.
    auto asked = [this](CVJServer *server, const char *what, int port) {
        if (server)
            return server->serverPort() == port;
        return logged(std::string("the ") + what + " server cannot listen on port " +
                      std::to_string(port));
    };
    EXPECT_TRUE(asked(app->getVJServer(), "VJ", 2000));
    EXPECT_TRUE(asked(app->getRepositoryServer(), "repository", 2001));
    EXPECT_EQ(app->ExitInstance(), 0);
}

// A port another program holds: the player starts without that listener and
// logs, as an error, which port it could not have and why.
TEST_F(Shutdown, APortAlreadyTakenIsLoggedWithItsReason) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    const std::string port = std::to_string(taken.serverPort());
    writeData("Settings/Server/Option.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>" + port +
                  "</SERVER_PORT><REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT></Option>\n");
    ServicesFramework framework(*app);
    ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();
    EXPECT_EQ(app->getVJServer(), nullptr);
    EXPECT_NE(app->getRepositoryServer(), nullptr);
    EXPECT_TRUE(logged("error: CLumoraPlayer2App::startServers(): the VJ server cannot listen on "
                       "port " +
                       port + ": The bound address is already in use"))
        << ::testing::PrintToString(lumoratest::recordingLog().lines);
    EXPECT_EQ(app->ExitInstance(), 0);
}

} // namespace
