/*
 * Checks how a user's data folder is built or updated from the seed tree inside an application
 * folder, and which user files survive that. A shared fixture lays out a temporary application
 * folder and points XDG_DATA_HOME at a sibling folder, where a test may first install an older
 * data folder. One group calls the preparation function in this process and looks at its outcome,
 * failures and log; the other runs the firstrun program and looks at its exit status and output.
 * The build steps in the two buildInfo.xml files decide whether an existing folder is
 * synchronised, and results are read back from disk.
 */
#include "filesync/DataFolderPreparation.h"

#include "FileSyncTestSupport.h"
#include "kivFile.h"
#include "kivcom/com.h"
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"
#include "settings/BuildInfoReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filesynctest::listing;
using filesynctest::times;
using filesynctest::writeAt;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::readFile;
using kiv::test::ScopedEnv;
using kiv::test::TempFolder;
using kiv::test::writeFile;

const fs::path SourceApp = fs::path(KIV_SOURCE_DIR) / "app";
// The application folder the build made: bin/ beside the copy of app/.
const fs::path BuildApp = fs::path(KIV_TEST_BIN_DIR).parent_path();

std::string buildInfo(int step) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<buildInfo>"
           "<BUILD_INFO_BUILD_STEPPING>" +
           std::to_string(step) + "</BUILD_INFO_BUILD_STEPPING></buildInfo>\n";
}

// Reads the build step through the same reader class and scheme format the application ships, and
// gives -1 if the scheme or the file can't be opened. The scheme comes from the source tree, not
// from the fixture, so this still works after a test has removed the fixture's own copy.
int stepOf(const fs::path &file) {
    CBuildInfoReader reader;
    if (!reader.open((SourceApp / "Settings/Server/buildInfo_scheme.xml").string(), 0,
                     "BUILD_INFO_BUILD_STEPPING") ||
        !reader.setFiles(file.string()))
        return -1;
    return reader.compare();
}

// An application folder of its own with the shipped schemes and rules, a
// small seed tree, and a data-folder home (XDG_DATA_HOME) beside it.
class FirstRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *scheme :
             {"Settings/Server/buildInfo_scheme.xml", "Settings/Server/FileSync_Scheme.xml",
              "Settings/Server/FileSyncAttribute_Scheme.xml", "Settings/FileSync/FirstRun.xml"}) {
            // copy_file doesn't create parent folders. Settings/Server comes up three times, which
            // is fine because create_directories accepts a folder that already exists.
            fs::create_directories((app() / scheme).parent_path());
            fs::copy_file(SourceApp / scheme, app() / scheme);
        }
        // The positive offset makes seed files newer than those installEarlierBuild writes at
        // -10s. A user file that survives a synchronisation is therefore kept by the rules and not
        // because it has the later time.
        writeAt(seed() / "Settings/Server/Option.xml", "shipped options", 10s);
        writeAt(seed() / "Settings/Profiles/Default.xml", "shipped profile", 10s);
        writeAt(seed() / "Movies/VJMovieClip/startup.swf", "shipped movie", 10s);
        writeAt(seed() / "MyLists/PlayList/Favourites.fpl", "shipped list", 10s);
        // Step 12 sits between the installed steps the tests use: 10 is older and triggers an
        // update, while 12 and 13 do not.
        shipStep(12);
    }
    fs::path app() const { return folder / "app"; }
    fs::path seed() const { return app() / "First Run"; }
    // Must agree with the XDG_DATA_HOME value set below and with the "KIV" and "Lumora" names that
    // prepare() passes to initialize; otherwise the tests would look in a different folder from
    // the one prepared.
    fs::path data() const { return folder / "home/KIV/Lumora"; }
    void shipStep(int step) { writeFile(seed() / "buildInfo.xml", buildInfo(step)); }

    // A data folder as an earlier build left it, then used: every file older
    // than the seed's, some the user's own or changed by the user.
    void installEarlierBuild(std::optional<int> step) {
        // Without a step no buildInfo.xml is written, which gives a used data folder whose build
        // is unknown.
        if (step)
            writeFile(data() / "buildInfo.xml", buildInfo(*step));
        writeAt(data() / "Settings/Server/Option.xml", "user options", -10s);
        writeAt(data() / "Settings/Profiles/Default.xml", "user profile", -10s);
        writeAt(data() / "Settings/Profiles/Mine.xml", "user's own profile", -10s);
        writeAt(data() / "Movies/VJMovieClip/startup.swf", "old movie", -10s);
        writeAt(data() / "MyLists/PlayList/Favourites.fpl", "user list", -10s);
        writeAt(data() / "MyLists/PlayList/Mine.fpl", "user's own list", -10s);
        // The seed has no Sessions folder, so this file shows that synchronising leaves alone what
        // it knows nothing about.
        writeAt(data() / "Sessions/recent.xml", "stored state", -10s);
    }

    // Must stay declared before home, whose initialiser reads this path; members are initialised
    // in the order of declaration.
    TempFolder folder;
    ScopedEnv home{"XDG_DATA_HOME", (folder / "home").c_str()};
};

// The step as the player runs it, with the real data-folder object.
class DataFolderPreparationTest : public FirstRunTest {
  protected:
    // Uses EXPECT and an early return because gtest's ASSERT macros only work in functions
    // returning void. A default result then lets the test fail without dereferencing a null
    // object.
    DataFolderPreparation prepare() {
        ComPtr<IDataFolderObject> dataFolder =
            kiv::test::create<IDataFolderObject>("kivFile.DataFolderObject");
        EXPECT_TRUE(dataFolder);
        if (!dataFolder)
            return {};
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(dataFolder->initialize(0, Bstr(u"KIV"), Bstr(u"Lumora"), &ok), S_OK);
        return prepareDataFolder(dataFolder.get(), app().string(),
                                 [this](const std::string &text) { logged.push_back(text); });
    }
    // Collects the log texts of each prepare() call in a test; it isn't cleared between calls.
    std::vector<std::string> logged;
};

TEST_F(DataFolderPreparationTest, NewerBuildUpdatesShippedFilesAndKeepsTheUsers) {
    installEarlierBuild(10);
    const DataFolderPreparation result = prepare();
    EXPECT_EQ(result.outcome, DataFolderOutcome::Synchronised);
    EXPECT_TRUE(result.failures.empty());
    // The whole tree is compared, so a lost file and an unexpected extra one both fail. The
    // content of buildInfo.xml is taken from the disk itself, which leaves only its presence
    // checked here; its step is checked below.
    EXPECT_EQ(listing(data()), (std::map<std::string, std::string>{
                                   {"buildInfo.xml", readFile(data() / "buildInfo.xml")},
                                   {"MyLists", "<dir>"},
                                   {"MyLists/PlayList", "<dir>"},
                                   {"MyLists/PlayList/Favourites.fpl", "user list"},
                                   {"MyLists/PlayList/Mine.fpl", "user's own list"},
                                   {"Movies", "<dir>"},
                                   {"Movies/VJMovieClip", "<dir>"},
                                   {"Movies/VJMovieClip/startup.swf", "shipped movie"},
                                   {"Sessions", "<dir>"},
                                   {"Sessions/recent.xml", "stored state"},
                                   {"Settings", "<dir>"},
                                   {"Settings/Profiles", "<dir>"},
                                   {"Settings/Profiles/Default.xml", "user profile"},
                                   {"Settings/Profiles/Mine.xml", "user's own profile"},
                                   {"Settings/Server", "<dir>"},
                                   {"Settings/Server/Option.xml", "user options"}}));
    EXPECT_EQ(stepOf(data() / "buildInfo.xml"), 12);
}

TEST_F(DataFolderPreparationTest, NewShippedFilesAreAddedBesideTheUsers) {
    installEarlierBuild(10);
    // Neither file has a counterpart in the data folder. One goes where existing files are kept,
    // the other where they are replaced, and both must be added.
    writeAt(seed() / "Settings/Profiles/Second.xml", "new profile", 10s);
    writeAt(seed() / "Movies/VJMovieClip/closing.swf", "new movie", 10s);
    EXPECT_EQ(prepare().outcome, DataFolderOutcome::Synchronised);
    EXPECT_EQ(readFile(data() / "Settings/Profiles/Second.xml"), "new profile");
    EXPECT_EQ(readFile(data() / "Movies/VJMovieClip/closing.swf"), "new movie");
    EXPECT_EQ(readFile(data() / "Settings/Profiles/Mine.xml"), "user's own profile");
}

TEST_F(DataFolderPreparationTest, FailedStepsAreReportedAndStartUpGoesOn) {
    installEarlierBuild(10);
    // With the rules gone no seed file can be matched, so the old movie stays, but the step still
    // goes from 10 to 12 and the missing file is the one failure.
    fs::remove(app() / "Settings/FileSync/FirstRun.xml");
    DataFolderPreparation result = prepare();
    EXPECT_EQ(result.outcome, DataFolderOutcome::Synchronised);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(result.failures[0].find("FirstRun.xml"), std::string::npos) << result.failures[0];
    EXPECT_EQ(stepOf(data() / "buildInfo.xml"), 12) << "the build information is updated anyway";
    EXPECT_EQ(readFile(data() / "Movies/VJMovieClip/startup.swf"), "old movie");

    fs::remove(app() / "Settings/Server/buildInfo_scheme.xml");
    // Raises the shipped step above the installed 12. With equal steps the result would be
    // Unchanged anyway, and the test couldn't tell that the missing scheme caused it.
    shipStep(14);
    result = prepare();
    EXPECT_EQ(result.outcome, DataFolderOutcome::Unchanged);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(result.failures[0].find("buildInfo_scheme.xml"), std::string::npos);

    EXPECT_EQ(prepareDataFolder(nullptr, app().string()).failures.size(), 1u);
}

// The programs beside the player say in one line, under their own name, what
// they could not prepare, down to the missing data-folder object.
TEST_F(DataFolderPreparationTest, AProgramBesideThePlayerSaysWhatItCouldNotPrepare) {
    // The one line must carry the given program name as its prefix and name the ProgID of the
    // object that is lacking.
    const std::vector<std::string> lines = prepareDataFolderFor("Tool", nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Tool: ")) << lines[0];
    EXPECT_NE(lines[0].find("kivFile.DataFolderObject"), std::string::npos) << lines[0];
}

TEST_F(DataFolderPreparationTest, RulesThatLeaveTheDataFolderAreLoggedAndSkipped) {
    installEarlierBuild(10);
    // This file lies in the parent of the data folder, exactly where the ".." rule below points,
    // so it would be removed if that rule were followed.
    writeFile(folder / "home/KIV/elsewhere.txt", "keep");
    writeFile(app() / "Settings/FileSync/FirstRun.xml",
              "<FileSync><FILE_SYNC_RULES><FILE_SYNC_RULE><FILE_SYNC_VALUE>..</FILE_SYNC_VALUE>"
              "<FILE_SYNC_DEEP>True</FILE_SYNC_DEEP>"
              "<FILE_SYNC_REMOVE_METHOD>Always</FILE_SYNC_REMOVE_METHOD>"
              "<Attributes/>"
              "</FILE_SYNC_RULE></FILE_SYNC_RULES></FileSync>");
    // Lists the whole home folder and not just the data folder, so that a change outside the
    // latter shows up too.
    const auto before = listing(folder / "home");
    EXPECT_EQ(prepare().outcome, DataFolderOutcome::Synchronised);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("\"..\""), std::string::npos) << logged[0];
    auto after = listing(folder / "home");
    // The step file is left out of the comparison on both sides because it rightly changes from 10
    // to 12 even though the rule is skipped.
    after.erase("KIV/Lumora/buildInfo.xml");
    auto expected = before;
    expected.erase("KIV/Lumora/buildInfo.xml");
    EXPECT_EQ(after, expected);
}

// The diagnostic program over the fixture application folder.
class FirstRunProgramTest : public FirstRunTest {
  protected:
    // Runs the built program and returns its exit status. Its output replaces what out held, which
    // the tests that run it twice with one string depend on.
    int firstrun(const std::vector<std::string> &arguments, std::string *out) {
        std::vector<std::string> argv{std::string(KIV_TEST_BIN_DIR) + "/firstrun"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return kiv::test::runProgram(argv, out);
    }
    std::string line(const char *word) const {
        return std::string(word) + " " + data().string() + "\n";
    }
};

TEST_F(FirstRunProgramTest, NoDataFolderIsBuiltFromTheSeed) {
    std::string out;
    EXPECT_EQ(firstrun({app().string()}, &out), 0);
    EXPECT_EQ(out, line("built"));
    // A first build is a plain copy: the data folder matches the seed entry for entry,
    // buildInfo.xml included.
    EXPECT_EQ(listing(data()), listing(seed()));
}

TEST_F(FirstRunProgramTest, NewerShippedStepSynchronisesAndRaisesTheInstalledStep) {
    installEarlierBuild(10);
    std::string out;
    EXPECT_EQ(firstrun({app().string()}, &out), 0);
    EXPECT_EQ(out, line("synchronised"));
    EXPECT_EQ(stepOf(data() / "buildInfo.xml"), 12);
    EXPECT_EQ(readFile(data() / "Movies/VJMovieClip/startup.swf"), "shipped movie");
}

TEST_F(FirstRunProgramTest, EqualOrOlderShippedStepTouchesNothing) {
    for (int installedStep : {12, 13}) {
        SCOPED_TRACE(installedStep);
        installEarlierBuild(installedStep);
        const auto before = listing(data());
        // Times are compared as well, since a file rewritten with the same bytes would pass the
        // listing check.
        const auto beforeTimes = times(data());
        std::string out;
        EXPECT_EQ(firstrun({app().string()}, &out), 0);
        EXPECT_EQ(out, line("unchanged"));
        EXPECT_EQ(listing(data()), before);
        EXPECT_EQ(times(data()), beforeTimes);
    }
}

TEST_F(FirstRunProgramTest, DataFolderWithoutBuildInformationIsSynchronised) {
    installEarlierBuild(std::nullopt);
    std::string out;
    EXPECT_EQ(firstrun({app().string()}, &out), 0);
    EXPECT_EQ(out, line("synchronised"));
    // The seed's build information is copied byte for byte, which makes the steps equal for the
    // second run.
    EXPECT_EQ(readFile(data() / "buildInfo.xml"), readFile(seed() / "buildInfo.xml"));
    EXPECT_EQ(readFile(data() / "Movies/VJMovieClip/startup.swf"), "shipped movie");
    EXPECT_EQ(readFile(data() / "Settings/Server/Option.xml"), "user options");

    // From then on the two steps are equal.
    EXPECT_EQ(firstrun({app().string()}, &out), 0);
    EXPECT_EQ(out, line("unchanged"));
}

TEST_F(FirstRunProgramTest, FailedStepEndsWithStatusOne) {
    installEarlierBuild(10);
    fs::remove(app() / "Settings/Server/FileSync_Scheme.xml");
    std::string out;
    // A failed step doesn't change the outcome word that is printed, only the exit status: 1 for a
    // failed step, and 2 below for a surplus argument.
    EXPECT_EQ(firstrun({app().string()}, &out), 1);
    EXPECT_EQ(out, line("synchronised"));
    EXPECT_EQ(firstrun({app().string(), "extra"}, &out), 2);
}

// The build's own application folder: its seed is what the player starts from.
TEST_F(FirstRunProgramTest, BuildsApplicationFolderSeedsTheData) {
    ASSERT_TRUE(fs::exists(BuildApp / "First Run/buildInfo.xml"))
        << "the build copies app/ beside bin/";
    std::string out;
    EXPECT_EQ(firstrun({BuildApp.string()}, &out), 0);
    EXPECT_EQ(out, line("built"));
    EXPECT_EQ(listing(data()), listing(BuildApp / "First Run"));
    for (const char *file :
         {"buildInfo.xml", "Settings/Server/Option.xml", "Settings/Server/ProfileConfig.xml"})
        EXPECT_TRUE(fs::is_regular_file(data() / file)) << file;

    // A later build with a higher step keeps what the user made of it.
    writeFile(data() / "buildInfo.xml", buildInfo(0));
    writeAt(data() / "Settings/Server/Option.xml", "user options", -3600s);
    writeAt(data() / "Settings/Profiles/Mine.xml", "user's own profile", -3600s);
    EXPECT_EQ(firstrun({BuildApp.string()}, &out), 0);
    EXPECT_EQ(out, line("synchronised"));
    EXPECT_EQ(readFile(data() / "Settings/Server/Option.xml"), "user options");
    EXPECT_EQ(readFile(data() / "Settings/Profiles/Mine.xml"), "user's own profile");
    // The shipped step belongs to the build and may change, so it is read from its file instead of
    // being written here as a number.
    EXPECT_EQ(stepOf(data() / "buildInfo.xml"), stepOf(BuildApp / "First Run/buildInfo.xml"));
}

} // namespace
