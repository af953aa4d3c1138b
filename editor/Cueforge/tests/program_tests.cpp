// The built editor run as its users run it: a process with a home, a data
// folder and a runtime folder of its own, offscreen, asked to close by the
// desktop's signal.
#include "TestSupport.h"
#include "kivtest/childprocess.h"

#include <chrono>
#include <csignal>

namespace cftest {
namespace {

// Runs the built editor as a child process and judges it by its standard output, its exit code and
// the Profile.xml it leaves behind. The fixture gives each test a temporary folder and points the
// child's home and XDG folders into it. A test prepares files there, starts the editor, waits for
// the ready line, and sends a signal. The profile is read after the process has ended, because it
// is the state saved at closing that counts.
constexpr std::chrono::milliseconds kTimeout{60000};

// The editor process with its standard output read.
class EditorProcess : public kiv::test::ChildProcess {
  public:
    EditorProcess(const std::vector<std::string> &arguments,
                  const std::vector<std::string> &environment)
        : ChildProcess(fs::path(KIV_TEST_BIN_DIR) / "Cueforge", arguments, environment) {}
};

class Program : public ::testing::Test {
  protected:
    fs::path home() const { return m_folder.path() / "home"; }
    fs::path data() const { return m_folder.path() / "data"; }
    // The editor derives this path from XDG_DATA_HOME, so it has to stay in step with
    // environment().
    fs::path profileFolder() const { return data() / "KIV" / "Lumora" / "Settings" / "Cueforge"; }
    // Creates the home and runtime folders on the way, but not the data folder, whose absence the
    // fresh machine test depends on.
    std::vector<std::string> environment() const {
        fs::create_directories(home());
        fs::create_directories(m_folder.path() / "run");
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // so the default permissions are replaced.
        fs::permissions(m_folder.path() / "run", fs::perms::owner_all);
        return {"HOME=" + home().string(), "XDG_DATA_HOME=" + data().string(),
                "XDG_CONFIG_HOME=" + (m_folder.path() / "config").string(),
                "XDG_RUNTIME_DIR=" + (m_folder.path() / "run").string(),
                "QT_QPA_PLATFORM=offscreen"};
    }
    std::string book(const std::string &name) const {
        const fs::path path = m_folder.path() / name;
        kiv::test::writeFile(
            path, bookXml({{"type", "RepeatEffect"}, {"title", "Beats"}}, {{{"title", "one"}}}));
        return path.string();
    }
    // The files of the profile folder.
    std::vector<std::string> profileFiles() const {
        std::vector<std::string> names;
        // With the error code, a missing profile folder gives an empty list instead of an
        // exception, and the comparison in the test fails readably.
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(profileFolder(), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    kiv::test::TempFolder m_folder;
};

TEST_F(Program, ADocumentOnTheCommandLineIsRememberedWhenTheDesktopClosesTheEditor) {
    const std::string path = book("beats.re");
    EditorProcess editor({path}, environment());
    ASSERT_TRUE(editor.started());
    // A signal sent before the editor is ready could end the process by its default action, and
    // the exit code would not be 0.
    ASSERT_TRUE(editor.waitFor("Cueforge: ready\n", kTimeout));
    EXPECT_TRUE(editor.running());
    // A zero exit code shows that the signal led to an orderly close, since a process killed by
    // SIGTERM has no normal exit code.
    EXPECT_EQ(editor.terminate(SIGTERM, kTimeout), 0);

    // Comparing the whole list also rules out temporary or other files left beside the profile.
    EXPECT_EQ(profileFiles(), std::vector<std::string>{"Profile.xml"});
    const std::string profile = kiv::test::readFile(profileFolder() / "Profile.xml");
    EXPECT_NE(profile.find("<item>" + path + "</item>"), std::string::npos) << profile;
    EXPECT_NE(profile.find("<statusBarVisible>True</statusBarVisible>"), std::string::npos)
        << profile;
}

TEST_F(Program, AMissingDocumentLeavesNoRecentFileEntry) {
    const std::string missing = (m_folder.path() / "missing.re").string();
    EditorProcess editor({missing}, environment());
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("Cueforge: ready\n", kTimeout));
    // SIGHUP here, where the other tests use SIGTERM: both must end in the same orderly close with
    // the profile saved.
    EXPECT_EQ(editor.terminate(SIGHUP, kTimeout), 0);
    const std::string profile = kiv::test::readFile(profileFolder() / "Profile.xml");
    // Searching for the bare file name catches the entry in whatever form its path is written.
    EXPECT_EQ(profile.find("missing.re"), std::string::npos) << profile;
}

TEST_F(Program, TheToolWindowsAreKeptOnTheScreenAndSaveTheirPlaceAtTheEnd) {
    fs::create_directories(profileFolder());
    // The stored positions lie far off any screen. outputTop is left out, so it is not among the
    // elements checked below.
    kiv::test::writeFile(profileFolder() / "Profile.xml",
                         "<cueforgeProfile><subWindow><settings>"
                         "<outputLeft>-1000000</outputLeft><outputVisible>True</outputVisible>"
                         "<momlClientLeft>-1000000</momlClientLeft>"
                         "<momlClientTop>-1000000</momlClientTop>"
                         "<momlClientVisible>True</momlClientVisible>"
                         "</settings></subWindow></cueforgeProfile>");
    EditorProcess editor({}, environment());
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("Cueforge: ready\n", kTimeout));
    EXPECT_EQ(editor.terminate(SIGTERM, kTimeout), 0);
    const std::string profile = kiv::test::readFile(profileFolder() / "Profile.xml");
    // The editor must have written corrected positions over the stored ones, for both windows.
    EXPECT_EQ(profile.find("-1000000"), std::string::npos) << profile;
    // Absence of the old number alone would also hold for a profile without these elements, so
    // their presence is checked as well.
    for (const char *written :
         {"<outputVisible>True</outputVisible>", "<momlClientVisible>True</momlClientVisible>",
          "<momlClientLeft>", "<momlClientTop>"})
        EXPECT_NE(profile.find(written), std::string::npos) << written << "\n" << profile;
}

// Started before the player ever ran: the data folder is made from the
// application's first-run tree, as the player makes it, before the editor
// keeps its profile there.
TEST_F(Program, OnAFreshMachineTheDataFolderIsMadeAndTheEditorStarts) {
    ASSERT_FALSE(fs::exists(data()));
    EditorProcess editor({}, environment());
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("Cueforge: ready\n", kTimeout));
    const fs::path lumora = data() / "KIV" / "Lumora";
    // Checked while the editor is still running: the first-run tree must be there by the time it
    // reports ready, not just after it closes.
    EXPECT_TRUE(fs::exists(lumora / "buildInfo.xml"));
    EXPECT_TRUE(fs::exists(lumora / "Settings" / "Profiles" / "Default.xml"));
    EXPECT_EQ(editor.terminate(SIGTERM, kTimeout), 0);
    // The profile is looked for after the exit, beside the first-run files in the same data
    // folder.
    EXPECT_TRUE(fs::exists(profileFolder() / "Profile.xml"));
}

} // namespace
} // namespace cftest
