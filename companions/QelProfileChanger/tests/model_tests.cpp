// The application object over a data folder of the test's own: start-up,
// the profile scan, the active profile, clone and delete.
#include "TestSupport.h"

#include <cerrno>
#include <cstring>

namespace profilechangertest {
namespace {

using kiv::test::readFile;
using kiv::test::writeFile;

// Two starts run over one world: the first finds no data folder and builds it, and the second
// finds the folder standing and must leave the build count at 1.
TEST(ProfileChangerStartTest, AnAbsentDataFolderIsSeededFromFirstRunOnceOnly) {
    ProfileWorld world;
    fs::remove_all(world.data());

    ASSERT_TRUE(world.start());
    EXPECT_EQ(world.folder->builds, 1);
    // Comparing as paths works element by element, so a difference in how the separators are
    // written does not fail the check.
    EXPECT_EQ(fs::path(world.folder->builtFrom), installedAppFolder() / "First Run");
    // The seeded settings are the switcher's own and name the player's profile.
    EXPECT_EQ(world.app->getProfileFiles(), std::vector<std::string>{"Default.xml"});
    EXPECT_EQ(world.app->getLockedProfiles(), std::vector<std::string>{"Default.xml"});
    // Starts as false, so the later check passes only if getBool really stored true and did not
    // merely report success.
    bool shown = false;
    EXPECT_TRUE(world.app->getSwitcherProfile()->getBool("ENTRY_DELETE_ACCESS_PERMISSION", shown));
    EXPECT_TRUE(shown);

    ASSERT_TRUE(world.start());
    EXPECT_EQ(world.folder->builds, 1);
}

TEST(ProfileChangerStartTest, ThemeSwitchInAnyCaseAndAPlainWordIsAFile) {
    struct Case {
        std::vector<std::string> arguments;
        bool theme;
        bool started;
    };
    // A leading "-" or "/" marks the switch in any letter case. Without it the word is taken as a
    // settings file, and a missing file makes the start fail. No argument at all starts normally
    // outside theme mode.
    const Case cases[] = {
        {{"-THEME"}, true, true},
        {{"/Theme"}, true, true},
        {{"/theme"}, true, true},
        {{}, false, true},
        // A profile file named "theme" that the data folder does not have.
        {{"theme"}, false, false},
    };
    for (const Case &c : cases) {
        // A new world for each case keeps the theme mode of one start from showing up in the next.
        ProfileWorld world;
        EXPECT_EQ(world.start(c.arguments), c.started) << ::testing::PrintToString(c.arguments);
        // Also read after a start that failed, so start() has to leave an application object
        // behind even when it returns false.
        EXPECT_EQ(world.app->isThemeMode(), c.theme) << ::testing::PrintToString(c.arguments);
    }
}

TEST(ProfileChangerStartTest, TheSwitcherProfileOfTheCommandLine) {
    ProfileWorld world;
    const std::string elements = "<TITLE>Other</TITLE>";
    writeFile(world.data() / "Other/p.xml", "<Profile>" + elements + "</Profile>");
    writeFile(world.root() / "elsewhere/q.xml", "<Profile><TITLE>Elsewhere</TITLE></Profile>");

    std::string title;
    // The backslash counts as a separator and the relative path begins at the data folder, so this
    // reaches the Other/p.xml written above.
    ASSERT_TRUE(world.start({"Other\\p.xml"}));
    EXPECT_TRUE(world.app->getSwitcherProfile()->getString("TITLE", title));
    EXPECT_EQ(title, "Other");

    // An absolute path is used as it stands, even outside the data folder. As the same world
    // starts again, a profile left over from the first start would still give the title "Other".
    ASSERT_TRUE(world.start({(world.root() / "elsewhere/q.xml").string()}));
    EXPECT_TRUE(world.app->getSwitcherProfile()->getString("TITLE", title));
    EXPECT_EQ(title, "Elsewhere");
}

TEST(ProfileChangerStartTest, WithoutTheSwitcherSettingsNothingStarts) {
    ProfileWorld world;
    // Only the settings file goes. The data folder remains, so this is not the absent folder that
    // gets seeded; the start fails, and does so without a message box.
    fs::remove(world.data() / "Settings/ProfileChanger/option.xml");
    EXPECT_FALSE(world.start());
    EXPECT_TRUE(world.ui.boxes.empty());
}

TEST(ProfileChangerScanTest, ProfilesInByteOrderAndOnlyXmlFiles) {
    ProfileWorld world;
    // Written out of order on purpose. By byte value capitals come before small letters, so A, B,
    // a, c is expected, where an order that ignores case would put a.xml next to A.xml. The
    // extension itself matches in any case, which lets c.XML in.
    for (const char *name : {"a.xml", "B.xml", "A.xml", "c.XML"})
        world.writeProfile(name, "");
    writeFile(world.data() / "Settings/Profiles/notes.txt", "x");
    // A folder whose name ends in .xml is still not a profile, so the scan has to look at the kind
    // of entry as well as its name.
    fs::create_directories(world.data() / "Settings/Profiles/folder.xml");
    fs::create_directories(world.data() / "Movies/Sample");
    fs::create_directories(world.data() / "Movies/A");
    // A plain file beside the pages folders, which the list of folders must leave out.
    writeFile(world.data() / "Movies/file.swf", "x");

    ASSERT_TRUE(world.start());
    EXPECT_EQ(world.app->getProfileFiles(),
              (std::vector<std::string>{"A.xml", "B.xml", "a.xml", "c.XML"}));
    EXPECT_EQ(world.app->getPagesFolders(), (std::vector<std::string>{"A", "Sample"}));
}

TEST(ProfileChangerScanTest, ProfilePathChoosesTheActiveProfileExactly) {
    struct Case {
        const char *profilePath;
        int index;
    };
    // The profile looked for is b.xml at index 1, because index 0 is also the fallback and would
    // prove nothing. Backslashes are treated as slashes, but a difference in letter case or a
    // missing file falls back to 0.
    const Case cases[] = {
        {"Settings/Profiles/b.xml", 1},
        {"Settings\\Profiles\\b.xml", 1},
        {"settings/profiles/b.xml", 0},
        {"Settings/Profiles/c.xml", 0},
    };
    for (const Case &c : cases) {
        ProfileWorld world;
        world.writeProfile("a.xml", "");
        world.writeProfile("b.xml", "");
        world.writeProfileConfig(c.profilePath);
        ASSERT_TRUE(world.start());
        EXPECT_EQ(world.app->getCurrentIndex(), c.index) << c.profilePath;
    }
}

TEST(ProfileChangerScanTest, NoProfileFilesGiveAnEmptyListAndNoActiveProfile) {
    ProfileWorld world;
    world.writeProfileConfig("Settings/Profiles/a.xml");
    ASSERT_TRUE(world.start());
    EXPECT_TRUE(world.app->getProfileFiles().empty());
    // With an empty list even index 0 is out of range, so each call that takes an index has to
    // refuse it before touching an entry.
    EXPECT_FALSE(world.app->setActiveProfile(0));
    EXPECT_FALSE(world.app->deleteProfile(0));
    EXPECT_FALSE(world.app->cloneProfile(0, "B.xml", "Movies\\B", true));
    EXPECT_FALSE(world.app->isLockedProfile(0));
}

TEST(ProfileChangerScanTest, LockedProfilesAreTheTrimmedNonEmptyPieces) {
    ProfileWorld world;
    // Splitting at the semicolons gives " a.xml ", "" and "b.xml". Trimming cleans the first, and
    // the empty piece is dropped, which leaves two names.
    world.writeSwitcherProfile("<LOCK_PROFILES> a.xml ;;b.xml</LOCK_PROFILES>");
    for (const char *name : {"a.xml", "b.xml", "c.xml"})
        world.writeProfile(name, "");
    ASSERT_TRUE(world.start());
    EXPECT_EQ(world.app->getLockedProfiles(), (std::vector<std::string>{"a.xml", "b.xml"}));
    // The index counts in the sorted profile list, not in the list of locked names: 0 is a.xml, 1
    // is b.xml and 2 is c.xml, which no piece names.
    EXPECT_TRUE(world.app->isLockedProfile(0));
    EXPECT_TRUE(world.app->isLockedProfile(1));
    EXPECT_FALSE(world.app->isLockedProfile(2));
}

TEST(ProfileChangerScanTest, ProfileInformationWithItsDefaults) {
    ProfileWorld world;
    for (const char *name : {"X.xml", "Y.xml", "Z.xml"})
        world.writeProfile(name, "");
    // The pages paths of these profiles are empty, so the information is found through the file
    // name: Y.xml leads to Movies/Y. The summary is left out here so that one default can be seen
    // beside values that were read.
    writeFile(world.data() / "Movies/Y/profileInfo.xml",
              "<Info><PROFILE_INFORMATION_TITLE>Rock &amp; Roll</PROFILE_INFORMATION_TITLE>"
              "<PROFILE_INFORMATION_VERSION>1.2</PROFILE_INFORMATION_VERSION>"
              "<PROFILE_INFORMATION_ICON>icons\\y.png</PROFILE_INFORMATION_ICON></Info>");
    writeFile(world.data() / "Movies/Y/icons/y.png", "png");
    writeFile(world.data() / "Movies/Z/profileInfo.xml",
              "<Info><PROFILE_INFORMATION_ICON>missing.png</PROFILE_INFORMATION_ICON></Info>");
    ASSERT_TRUE(world.start());

    // No information file exists for X.xml, so every field takes its default; the title becomes
    // the file name with its extension.
    const ProfileInformation x = world.app->getProfileInfo("X.xml");
    EXPECT_EQ(x.title, "X.xml");
    EXPECT_EQ(x.version, "不明");
    EXPECT_EQ(x.summary, "記述なし");
    EXPECT_EQ(x.icon, "");
    const ProfileInformation y = world.app->getProfileInfo("Y.xml");
    EXPECT_EQ(y.title, "Rock & Roll");
    EXPECT_EQ(y.version, "1.2");
    EXPECT_EQ(y.summary, "記述なし");
    // The icon path is relative to the folder of the information file, and its backslash becomes a
    // separator.
    EXPECT_EQ(fs::path(y.icon), world.data() / "Movies/Y/icons/y.png");
    // The file names an icon that does not exist, and the result is an empty path instead of a
    // path to nothing.
    EXPECT_EQ(world.app->getProfileInfo("Z.xml").icon, "");
    // With no profile file behind the name, the title loses its extension, unlike that of X.xml
    // above.
    EXPECT_EQ(world.app->getProfileInfo("Gone.xml").title, "Gone");
}

TEST(ProfileChangerActiveTest, ChoosingTheActiveProfileAgainWritesNothing) {
    ProfileWorld world;
    world.writeProfile("a.xml", "");
    world.writeProfile("b.xml", "");
    world.writeProfileConfig("Settings/Profiles/b.xml");
    const fs::path config = world.data() / "Settings/Server/ProfileConfig.xml";
    // A day in the past, so that a rewrite shows even where file times are coarse. The time is set
    // before the start, which therefore must not write the file either.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(config, old);
    ASSERT_TRUE(world.start());

    EXPECT_TRUE(world.app->setActiveProfile(1));
    EXPECT_EQ(fs::last_write_time(config), old);

    EXPECT_TRUE(world.app->setActiveProfile(0));
    EXPECT_EQ(world.app->getCurrentIndex(), 0);
    EXPECT_EQ(world.profileConfig(), "Settings/Profiles/a.xml");
    // Two profiles have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(world.app->setActiveProfile(2));
}

// Gives each clone test a started world with one profile, A.xml at index 0. Its pages hold a
// template folder at two depths, an ordinary page and a link that leads out of the data folder.
class ProfileChangerCloneTest : public ::testing::Test {
  protected:
    // The files have to be in place before the start, since that is when the profiles are scanned.
    // If the assertion at the end fails, GoogleTest does not run the test body.
    void SetUp() override {
        world.writeSwitcherProfile("<TEMPLATE_FOLDER_NAME>Template</TEMPLATE_FOLDER_NAME>");
        world.writeProfile("A.xml", "Movies/A");
        writeFile(world.data() / "Movies/A/Template/x.swf", "x");
        writeFile(world.data() / "Movies/A/Sub/Template/y.swf", "y");
        writeFile(world.data() / "Movies/A/page.html", "page");
        writeFile(world.root() / "outside/sentinel", "keep");
        fs::create_symlink(world.root() / "outside", world.data() / "Movies/A/link");
        ASSERT_TRUE(world.start());
    }

    ProfileWorld world;
};

TEST_F(ProfileChangerCloneTest, WithoutTemplatesTheTemplateFoldersStayEmpty) {
    EXPECT_TRUE(world.app->cloneProfile(0, "B.xml", "Movies\\B", false));

    const fs::path b = world.data() / "Movies/B";
    // The path was passed with a backslash but is stored with a slash. The other values come over
    // from the source profile, whose own file stays as it was.
    EXPECT_EQ(world.profileValue("B.xml", "PAGES_PATH"), "Movies/B");
    EXPECT_EQ(world.profileValue("B.xml", "STARTUP_PATH"), "start.swf");
    EXPECT_EQ(world.profileValue("A.xml", "PAGES_PATH"), "Movies/A");
    EXPECT_EQ(readFile(b / "page.html"), "page");
    // The template folders themselves are made, at the top and further down; only their contents
    // are left out.
    EXPECT_TRUE(fs::is_directory(b / "Template"));
    EXPECT_TRUE(fs::is_empty(b / "Template"));
    EXPECT_TRUE(fs::is_directory(b / "Sub/Template"));
    EXPECT_TRUE(fs::is_empty(b / "Sub/Template"));
    // The link stays a link to where it led.
    EXPECT_TRUE(fs::is_symlink(b / "link"));
    EXPECT_EQ(fs::read_symlink(b / "link"), world.root() / "outside");
}

TEST_F(ProfileChangerCloneTest, WithTemplatesEverythingIsCopied) {
    EXPECT_TRUE(world.app->cloneProfile(0, "B.xml", "Movies\\B", true));
    EXPECT_EQ(readFile(world.data() / "Movies/B/Template/x.swf"), "x");
    EXPECT_EQ(readFile(world.data() / "Movies/B/Sub/Template/y.swf"), "y");
}

TEST_F(ProfileChangerCloneTest, AnExistingPagesFolderGetsNothingButTheProfileIsWritten) {
    fs::create_directories(world.data() / "Movies/B");
    EXPECT_TRUE(world.app->cloneProfile(0, "B.xml", "Movies\\B", true));
    // A pages folder that already exists is not merged into. The clone still succeeds, and the new
    // profile simply points at that folder.
    EXPECT_TRUE(fs::is_empty(world.data() / "Movies/B"));
    EXPECT_EQ(world.profileValue("B.xml", "PAGES_PATH"), "Movies/B");
}

// D.xml has an empty pages path, which stands for the data folder itself. The target Movies/E then
// lies inside the tree being copied, so a copy that walked into its own output would nest without
// end.
TEST_F(ProfileChangerCloneTest, PagesOfTheWholeDataFolderDoNotCopyIntoThemselves) {
    world.writeProfile("D.xml", "");
    // D.xml was written after the start in SetUp, so only a new scan brings it into the list,
    // behind A.xml at index 1.
    world.app->scanProfiles();
    ASSERT_EQ(world.app->getProfileFiles()[1], "D.xml");
    EXPECT_TRUE(world.app->cloneProfile(1, "E.xml", "Movies\\E", true));
    EXPECT_EQ(readFile(world.data() / "Movies/E/Movies/A/page.html"), "page");
    EXPECT_FALSE(fs::exists(world.data() / "Movies/E/Movies/E"));
}

TEST(ProfileChangerDeleteTest, DeletesThePagesFolderAndTheProfile) {
    ProfileWorld world;
    world.writeProfile("A.xml", "Movies/A");
    world.writeProfile("B.xml", "Movies/B");
    world.writeProfile("C.xml", "movies\\c");
    writeFile(world.data() / "Movies/A/Sub/page.html", "page");
    writeFile(world.data() / "Movies/C/page.html", "page");
    writeFile(world.root() / "outside/sentinel", "keep");
    // Removing the tree must remove this link itself and not follow it, or the sentinel outside
    // would be lost.
    fs::create_symlink(world.root() / "outside", world.data() / "Movies/A/Sub/link");
    ASSERT_TRUE(world.start());

    EXPECT_TRUE(world.app->deleteProfile(0));
    EXPECT_FALSE(fs::exists(world.data() / "Movies/A"));
    EXPECT_FALSE(fs::exists(world.data() / "Settings/Profiles/A.xml"));
    EXPECT_TRUE(fs::exists(world.data() / "Settings/Profiles/B.xml"));
    EXPECT_EQ(readFile(world.root() / "outside/sentinel"), "keep");
    // A stored path names its folder without regard to case.
    world.app->scanProfiles();
    // The new scan turned the list from A, B, C into B, C, so C.xml moved from index 2 to 1. Its
    // stored path is movies\c while the folder is Movies/C.
    ASSERT_EQ(world.app->getProfileFiles()[1], "C.xml");
    EXPECT_TRUE(world.app->deleteProfile(1));
    EXPECT_FALSE(fs::exists(world.data() / "Movies/C"));
    EXPECT_TRUE(world.ui.boxes.empty());
}

TEST(ProfileChangerDeleteTest, HostilePagesPathsRemoveNothingButTheProfile) {
    // Each path names the data folder, the Movies folder, something outside Movies, or something
    // reached through the link L. None is a real folder below Movies, which is what deletion asks
    // for.
    const std::vector<std::string> pagesPaths = {
        "",
        ".",
        "..",
        "OUTSIDE",
        "../outside",
        "Movies",
        "Movies/.",
        "Movies/..",
        "Movies\\..\\..\\outside",
        "Movies/L",
        "Movies/L/inner",
        "Movies/A/../../outside",
    };
    // Taken by value, because the OUTSIDE entry is replaced by an absolute path that is known only
    // once the world exists.
    for (std::string pagesPath : pagesPaths) {
        ProfileWorld world;
        if (pagesPath == "OUTSIDE")
            pagesPath = (world.root() / "outside").string();
        writeFile(world.root() / "outside/sentinel", "keep");
        writeFile(world.root() / "outside/inner/sentinel", "keep");
        writeFile(world.data() / "keep.txt", "keep");
        writeFile(world.data() / "Movies/A/keep.txt", "keep");
        fs::create_symlink(world.root() / "outside", world.data() / "Movies/L");
        world.writeProfile("A.xml", "Movies/A");
        world.writeProfile("H.xml", pagesPath);
        ASSERT_TRUE(world.start());

        // H.xml sorts behind A.xml and so has index 1. Deleting still reports success, since the
        // profile file goes; the pages that were kept are announced by a single information box.
        EXPECT_TRUE(world.app->deleteProfile(1)) << pagesPath;
        EXPECT_EQ(readFile(world.root() / "outside/sentinel"), "keep") << pagesPath;
        EXPECT_EQ(readFile(world.root() / "outside/inner/sentinel"), "keep") << pagesPath;
        EXPECT_EQ(readFile(world.data() / "keep.txt"), "keep") << pagesPath;
        EXPECT_EQ(readFile(world.data() / "Movies/A/keep.txt"), "keep") << pagesPath;
        EXPECT_TRUE(fs::is_symlink(world.data() / "Movies/L")) << pagesPath;
        EXPECT_FALSE(fs::exists(world.data() / "Settings/Profiles/H.xml")) << pagesPath;
        ASSERT_EQ(world.ui.boxes.size(), 1u) << pagesPath;
        EXPECT_EQ(world.ui.boxes[0].icon, IProfileChangerUi::Icon::Information);
    }
}

TEST(ProfileChangerDeleteTest, AFolderThatCannotBeRemovedIsReportedWithTheSystemsText) {
    ProfileWorld world;
    writeFile(world.data() / "Movies/file", "x");
    ASSERT_TRUE(world.start());
    // A plain file is passed where a folder is expected. The expected text comes from strerror
    // too, so the check holds in whatever language the system reports errors.
    EXPECT_FALSE(world.app->deleteFolderTree((world.data() / "Movies/file").string()));
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].text, std::strerror(ENOTDIR));
    EXPECT_EQ(world.ui.boxes[0].icon, IProfileChangerUi::Icon::Information);
}

TEST(ProfileChangerResolveTest, PrefixesChooseTheBaseFolder) {
    ProfileWorld world;
    world.writeProfile("A.xml", "Movies/A");
    // Replaces the file that writeProfile has just made, to add the resource and theme paths. It
    // has to come before the start, which reads the profile.
    writeFile(world.data() / "Settings/Profiles/A.xml",
              "<Profile><PAGES_PATH>Movies/A</PAGES_PATH><RESOURCE_PATH>rsc</RESOURCE_PATH>"
              "<PROFILE_CHANGER_THEME_CONTROL_PATH>Movies/A/theme.swf"
              "</PROFILE_CHANGER_THEME_CONTROL_PATH></Profile>");
    ASSERT_TRUE(world.start());
    const std::string app = installedAppFolder().string();
    const std::string data = world.data().string();
    EXPECT_EQ(world.app->resolvePath("http://x/y", 2), "http://x/y");
    // For a path without a prefix the number chooses the base: 2 gives the data folder, 0 the
    // installed application folder.
    EXPECT_EQ(world.app->resolvePath("a\\b.xml", 2), data + "/a/b.xml");
    EXPECT_EQ(world.app->resolvePath("a/b.xml", 0), app + "/a/b.xml");
    EXPECT_EQ(world.app->resolvePath("rsc://p.swf", 2), app + "/rsc/p.swf");
    EXPECT_EQ(world.app->resolvePath("uip://p.swf", 0), data + "/Movies/A/p.swf");
    EXPECT_EQ(world.app->getThemeControlPath(), data + "/Movies/A/theme.swf");
    // The profile names no default icon, and the answer is an empty string, not the bare base
    // folder.
    EXPECT_EQ(world.app->getDefaultIconPath(), "");
}

} // namespace
} // namespace profilechangertest
