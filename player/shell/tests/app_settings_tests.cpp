/*
 * Checks the settings of the application object from loading to saving: the option file, the
 * profile configuration and the profile it points to. Tests write these files into the data
 * folder, call loadSettings, read values through the application object or its option store, and
 * then look at the files again where saving matters. Paths, colour stores and the reports about
 * unreadable or unwritable files are tested on the same footing. Each test has its own data folder
 * and application object, while the application folder with the schemes is shared.
 */
#include "AppTestSupport.h"

#include "app/CustomColorManager.h"
#include "settings/SettingsStore.h"

#include "kivtest/files.h"
#include "support/RecordingLogging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using lumoratest::AppFixture;

class AppSettings : public AppFixture {};

TEST_F(AppSettings, LoadsTheThreeStoresAndReadsTheProfile) {
    // The values are chosen for their conversions. "TRUE" reads as true but "1" does not; " 640px"
    // gives 640, as leading space and trailing letters are passed over; "#ff8000" gives
    // 0x000080FF, since red ff sits in the lowest byte, green 80 above it and blue 00 above that.
    writeSettings("<MAIN_WINDOW_TITLE>番組</MAIN_WINDOW_TITLE>"
                  "<MAIN_WINDOW_QUERY_EXIT>TRUE</MAIN_WINDOW_QUERY_EXIT>"
                  "<MAIN_WINDOW_CLIENT_EDGE>1</MAIN_WINDOW_CLIENT_EDGE>"
                  "<SPLASH_WINDOW_WIDTH> 640px</SPLASH_WINDOW_WIDTH>"
                  "<SPLASH_MOVIECLIP_BG>#ff8000</SPLASH_MOVIECLIP_BG>");
    ASSERT_TRUE(app->loadSettings());
    EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), "番組");
    EXPECT_TRUE(app->getProfileBool("MAIN_WINDOW_QUERY_EXIT"));
    EXPECT_FALSE(app->getProfileBool("MAIN_WINDOW_CLIENT_EDGE"));
    EXPECT_EQ(app->getProfileInt("SPLASH_WINDOW_WIDTH"), 640);
    EXPECT_EQ(app->getProfileColor("SPLASH_MOVIECLIP_BG"), 0x000080FFu);
    EXPECT_EQ(app->getProfileString("NOT_A_PROFILE_KEY"), "");
    ASSERT_NE(app->getOptionStore(), nullptr);
    // Starts at a value other than the file's 2100, so that the check below proves the port was
    // read.
    std::int32_t port = 2000;
    EXPECT_TRUE(app->getOptionStore()->getInt("SERVER_PORT", port));
    EXPECT_EQ(port, 2100);
}

TEST_F(AppSettings, WithoutProfileConfigurationEveryProfileKeyIsMissing) {
    writeSettings(
        "<MAIN_WINDOW_TITLE>unused</MAIN_WINDOW_TITLE><RESOURCE_PATH>res</RESOURCE_PATH>");
    // The profile itself stays on disk. With the configuration gone nothing leads to it, so its
    // title must not show up.
    fs::remove(dataFolder() / "Settings/Server/ProfileConfig.xml");
    EXPECT_FALSE(app->loadSettings());
    EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), "");
    EXPECT_FALSE(app->getProfileBool("MAIN_WINDOW_QUERY_EXIT"));
    EXPECT_EQ(app->getProfileInt("SPLASH_WINDOW_WIDTH"), 0);
    EXPECT_EQ(app->getProfileColor("SPLASH_MOVIECLIP_BG"), 0u);
    // Setting a key without a profile store is accepted silently and has no effect; the next read
    // is still empty.
    app->setProfileString("MAIN_WINDOW_TITLE", "x");
    EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), "");
    EXPECT_EQ(app->getBaseFolder(CLumoraPlayer2App::BaseResource), "")
        << "the resource folder stays empty";
    EXPECT_NE(app->getOptionStore(), nullptr) << "the option store opens on its own";
}

TEST_F(AppSettings, WithoutOptionFileThePortKeepsTheCallersDefault) {
    writeSettings("");
    // A missing option file differs from one that lacks the port: here getInt answers false and
    // leaves the caller's 2000 alone, whereas the next test gets the scheme's defaults.
    fs::remove(dataFolder() / "Settings/Server/Option.xml");
    EXPECT_TRUE(app->loadSettings());
    ASSERT_NE(app->getOptionStore(), nullptr);
    std::int32_t port = 2000;
    EXPECT_FALSE(app->getOptionStore()->getInt("SERVER_PORT", port));
    EXPECT_EQ(port, 2000);
}

TEST_F(AppSettings, AnOptionFileWithoutThePortsReadsTheSchemesDefaults) {
    writeSettings("", "<CAPTURE_PREVIEW_USING_DEVICE_NAME>cam</CAPTURE_PREVIEW_USING_DEVICE_NAME>");
    ASSERT_TRUE(app->loadSettings());
    // Each variable starts with a value the scheme does not give, so 2000, 2001 and false can only
    // have come from the store.
    std::int32_t port = 0, repositoryPort = 0;
    bool check = true;
    EXPECT_TRUE(app->getOptionStore()->getInt("SERVER_PORT", port));
    EXPECT_TRUE(app->getOptionStore()->getInt("REPOSITORY_SERVER_PORT", repositoryPort));
    EXPECT_TRUE(app->getOptionStore()->getBool("STARTUP_INFO_CHECK", check));
    EXPECT_EQ(port, 2000);
    EXPECT_EQ(repositoryPort, 2001);
    EXPECT_FALSE(check);
}

TEST_F(AppSettings, OnlyTheLockOwnerWritesTheOptionFileAndTheProfileIsNeverSaved) {
    const std::string profile = "<MAIN_WINDOW_TITLE>kept</MAIN_WINDOW_TITLE>";
    // Both passes share one application object. That works because saveSettings drops the stores,
    // as the null option store below shows, and the next pass writes and loads the files afresh.
    for (bool owner : {false, true}) {
        SCOPED_TRACE(owner);
        writeSettings(profile);
        const std::string optionBefore =
            kiv::test::readFile(dataFolder() / "Settings/Server/Option.xml");
        const std::string profileBefore =
            kiv::test::readFile(dataFolder() / "Settings/Profiles/Test.xml");
        app->setInstanceOwner(owner);
        ASSERT_TRUE(app->loadSettings());
        ASSERT_TRUE(app->getOptionStore()->setString("STARTUP_INFO_CHECK", "True"));
        // The change is visible in memory until saveSettings, yet the profile file must come out
        // byte for byte as before, for the owner too.
        app->setProfileString("MAIN_WINDOW_TITLE", "changed");
        EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), "changed");
        app->saveSettings();
        EXPECT_EQ(app->getOptionStore(), nullptr);
        EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), "");
        EXPECT_EQ(kiv::test::readFile(dataFolder() / "Settings/Profiles/Test.xml"), profileBefore);

        // A store of its own reads the file from disk, so the result does not depend on anything
        // the application object still holds. The port 2100 shows that the owner's save kept the
        // other options.
        CSettingsStore reread;
        ASSERT_TRUE(reread.open((appFolder() / "Settings/Server/Option_scheme.xml").string(),
                                (dataFolder() / "Settings/Server/Option.xml").string()));
        bool check = false;
        EXPECT_TRUE(reread.getBool("STARTUP_INFO_CHECK", check));
        // The owner's pass reads back the "True" set above; the other pass reads false, because
        // its change never reached the file.
        EXPECT_EQ(check, owner);
        std::int32_t port = 0;
        EXPECT_TRUE(reread.getInt("SERVER_PORT", port));
        EXPECT_EQ(port, 2100);
        // The values alone would not reveal a rewrite with the same content in another layout, so
        // the text is compared as well.
        if (!owner) {
            EXPECT_EQ(kiv::test::readFile(dataFolder() / "Settings/Server/Option.xml"),
                      optionBefore);
        }
    }
}

TEST_F(AppSettings, AProfileMayLieOutsideTheDataFolder) {
    kiv::test::TempFolder elsewhere;
    kiv::test::writeFile(elsewhere / "Shared.xml",
                         "<Profile><MAIN_WINDOW_TITLE>shared</MAIN_WINDOW_TITLE></Profile>");
    writeSettings("");
    // Replaces the configuration from writeSettings with one that holds an absolute path, which is
    // used as it stands and not put below the data folder.
    writeData("Settings/Server/ProfileConfig.xml", "<ProfileConfig><PROFILE_PATH>" +
                                                       (elsewhere / "Shared.xml").string() +
                                                       "</PROFILE_PATH></ProfileConfig>");
    ASSERT_TRUE(app->loadSettings());
    EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), "shared");
}

// The path rule over application folder A, data folder D and RESOURCE_PATH "res".
TEST_F(AppSettings, ResolvePathTable) {
    writeSettings("<RESOURCE_PATH>res</RESOURCE_PATH>");
    ASSERT_TRUE(app->loadSettings());
    const std::string A = appFolder().string();
    const std::string D = dataFolder().string();
    struct Case {
        const char *path;
        int kind;
        std::string expected;
    };
    const Case cases[] = {
        {"http://x/y", 0, "http://x/y"},
        {"http://x/y", 2, "http://x/y"},
        {"http://x/y", 3, "http://x/y"},
        {"rsc://", 0, A + "/res"},
        {"rsc://", 2, A + "/res"},
        {"rsc://a/b", 2, A + "/res/a/b"},
        {"rsc://a\\b", 0, A + "/res/a/b"},
        {"m/x.swf", 2, D + "/m/x.swf"},
        {"m\\x.swf", 2, D + "/m/x.swf"},
        {"m/x.swf", 0, A + "/m/x.swf"},
        {"m/x.swf", 1, A + "/m/x.swf"},
        {"m/x.swf", 7, A + "/m/x.swf"},
        {"m/x.swf", 3, A + "/res/m/x.swf"},
        {"/abs/f", 0, "/abs/f"},
        {"/abs/f", 1, "/abs/f"},
        {"/abs/f", 2, "/abs/f"},
        {"/abs/f", 3, "/abs/f"},
        {"/abs/f", 7, "/abs/f"},
        {"a/../b", 2, D + "/b"},
        {"./a/./b", 2, D + "/a/b"},
        {"", 2, D},
        // Only "http://" in exactly that case is kept; the rest are relative paths.
        {"HTTP://x", 0, A + "/HTTP:/x"},
        {"https://x", 2, D + "/https:/x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(app->resolvePath(c.path, c.kind), c.expected) << c.path << " kind " << c.kind;
    EXPECT_EQ(app->getBaseFolder(0), A);
    EXPECT_EQ(app->getBaseFolder(1), A);
    EXPECT_EQ(app->getBaseFolder(2), D);
    EXPECT_EQ(app->getBaseFolder(3), A + "/res");
}

TEST_F(AppSettings, WithoutDataFolderObjectEveryBaseFolderIsEmpty) {
    CLumoraPlayer2App bare;
    for (int kind : {0, 1, 2, 3, 7})
        EXPECT_EQ(bare.getBaseFolder(kind), "") << kind;
    EXPECT_EQ(bare.resolvePath("http://x", 2), "http://x");
}

TEST_F(AppSettings, ScriptFolderIsFixedAtTheFirstRequestAndTemplateFolderIsNot) {
    writeSettings("<TEMPLATE_FOLDER_NAME>Templates</TEMPLATE_FOLDER_NAME>");
    ASSERT_TRUE(app->loadSettings());
    const std::string scripts = (dataFolder() / "Movies/Scripts").string();
    EXPECT_EQ(app->getScriptFolder(), scripts);
    EXPECT_EQ(app->getTemplateFolder(), scripts + "/Templates");
    // The script folder was already asked for, so this change comes too late for it. The template
    // folder is put together on each request: it takes the new name "Other" but stays below the
    // old script folder.
    app->setProfileString("MOVIE_CONTENTS_SCRIPT_PATH", "Elsewhere");
    app->setProfileString("TEMPLATE_FOLDER_NAME", "Other");
    EXPECT_EQ(app->getScriptFolder(), scripts);
    EXPECT_EQ(app->getTemplateFolder(), scripts + "/Other");
}

TEST_F(AppSettings, ColourStoresOpenOncePerKeyAndRetryWhenTheDataDidNotOpen) {
    // The colour list is an XML document stored as the text of a profile element, hence the
    // escaped markup. Unescaped it holds two color records, the second with the background
    // "#00ff00".
    writeSettings(
        "<PLAYLIST_CONTROLS_ALBUM_LIST_ROW>&lt;colors&gt;&lt;color&gt;&lt;BACKGROUND_COLOR&gt;"
        "#ff0000&lt;/BACKGROUND_COLOR&gt;&lt;/color&gt;&lt;color&gt;&lt;BACKGROUND_COLOR&gt;"
        "#00ff00&lt;/BACKGROUND_COLOR&gt;&lt;/color&gt;&lt;/colors&gt;"
        "</PLAYLIST_CONTROLS_ALBUM_LIST_ROW>");
    ASSERT_TRUE(app->loadSettings());
    CCustomColorManager *manager = app->getCustomColorManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(app->getCustomColorManager(), manager);

    CSettingsStore *rows = manager->getSettingsStore(CCustomColorManager::AlbumListRow);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(manager->getSettingsStore(CCustomColorManager::AlbumListRow), rows);
    ASSERT_EQ(rows->getCount(), 2);
    std::uint32_t colour = 0;
    // Selects the second record, counting from 0. Its green ff lands in the second lowest byte,
    // which gives 0x0000FF00.
    rows->setIndex(1);
    EXPECT_TRUE(rows->getColor("BACKGROUND_COLOR", colour));
    EXPECT_EQ(colour, 0x0000FF00u);
    // An arbitrary starting value; it must survive the failed read.
    colour = 7;
    EXPECT_FALSE(rows->getColor("TEXT_COLOR", colour)) << "an empty colour keeps the default";
    EXPECT_EQ(colour, 7u);

    // No such profile value exists yet, so no store opens. That failure is not remembered: once
    // the value is set, the same key opens a store with one record.
    EXPECT_EQ(manager->getSettingsStore(CCustomColorManager::PlayList), nullptr);
    app->setProfileString("PLAYLIST_CONTROLS_PLAY_LIST", "<colors><color/></colors>");
    CSettingsStore *myLists = manager->getSettingsStore(CCustomColorManager::PlayList);
    ASSERT_NE(myLists, nullptr);
    EXPECT_EQ(myLists->getCount(), 1);
}

// The profile elements that give the player the tests' recording logger.
std::string recordingLogger() {
    return std::string("<LOGGING_LOGGER_FACTORY_CLSID>") + ProgIdRecordingLoggerFactory +
           "</LOGGING_LOGGER_FACTORY_CLSID><LOGGING_LOGGER_NAME>recording</LOGGING_LOGGER_NAME>";
}

using kiv::test::linesOf;

// A settings file the user broke by hand: the player says which file and why,
// on standard error and in the log when it has one, runs on the defaults and
// leaves the file as it is, also when it writes its options at the end.
TEST_F(AppSettings, ASettingsFileThatIsNotXmlIsReportedAndKept) {
    struct Case {
        const char *file;
        bool logged; // a broken profile names no logger
    };
    const Case cases[] = {
        {"Settings/Server/Option.xml", true},
        {"Settings/Server/ProfileConfig.xml", false},
        {"Settings/Profiles/Test.xml", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        lumoratest::recordingLog() = {};
        // The fixture makes one application object per test, but each case needs a fresh one,
        // along with a cleared log, so that no logger, store or earlier report carries over from
        // the case before.
        app = std::make_unique<CLumoraPlayer2App>();
        ASSERT_TRUE(app->createDataFolderObject(lumoratest::applicationFolder().token));
        app->setInstanceOwner(true);
        writeSettings(recordingLogger() + "<MAIN_WINDOW_TITLE>set</MAIN_WINDOW_TITLE>");
        const std::string broken = "SERVER_PORT=2100\n";
        // Overwrites one of the three files just written; the other two stay valid, so the effects
        // seen belong to this file alone.
        writeData(c.file, broken);
        const fs::path path = dataFolder() / c.file;

        ::testing::internal::CaptureStderr();
        // The answers of both calls are left unchecked because they differ with the broken file;
        // what counts is the state that follows.
        app->loadSettings();
        app->createLogger();
        std::int32_t port = 2000;
        // In this table logged is true just for the broken option file, so it also tells which
        // value is lost: there the port stays at the caller's 2000, otherwise it reads 2100 and
        // the title is empty.
        EXPECT_EQ(app->getOptionInt("SERVER_PORT", port), !c.logged);
        EXPECT_EQ(port, c.logged ? 2000 : 2100) << "only a broken option file loses the port";
        EXPECT_EQ(app->getProfileString("MAIN_WINDOW_TITLE"), c.logged ? "set" : "");
        app->saveSettings();
        const std::vector<std::string> errors = linesOf(::testing::internal::GetCapturedStderr());

        // The application owns the instance here and has run saveSettings, and the unreadable text
        // is still in place.
        EXPECT_EQ(kiv::test::readFile(path), broken);
        ASSERT_EQ(errors.size(), 1u);
        const std::string prefix = "LumoraPlayer2: the settings file " + path.string() +
                                   " cannot be read (Start tag expected, '<' not found (line 1, "
                                   "column 1)); the player goes on with the defaults";
        EXPECT_TRUE(errors[0].starts_with(prefix)) << errors[0];
        const std::vector<std::string> logged =
            c.logged ? std::vector<std::string>{"error: CLumoraPlayer2App::loadSettings(): " +
                                                errors[0].substr(15)}
                     : std::vector<std::string>{};
        EXPECT_EQ(lumoratest::recordingLog().lines, logged);
    }
}

// A file that cannot be written is told once per run, however often its save
// fails, each file on a line of its own.
TEST_F(AppSettings, AFailedSaveIsToldOncePerFile) {
    writeSettings(recordingLogger());
    app->setInstanceOwner(true);
    ASSERT_TRUE(app->loadSettings());
    ASSERT_TRUE(app->createLogger());
    const fs::path option = dataFolder() / "Settings/Server/Option.xml";
    const std::string before = kiv::test::readFile(option);
    // Replaces the file's permissions by read-only ones, which is where the words "the file is
    // read-only" in the expected message come from.
    fs::permissions(option, fs::perms::owner_read | fs::perms::group_read);
    // This file is never created, so its message carries no reason.
    const fs::path other = dataFolder() / "Settings/Server/Other.xml";

    ::testing::internal::CaptureStderr();
    // The option file is reported twice here and may be again by saveSettings, yet it gets one
    // line. The first report wins: its heading "first" appears in the log and "third" does not.
    app->reportUnsaved("first", option.string());
    app->reportUnsaved("second", other.string());
    app->reportUnsaved("third", option.string());
    app->saveSettings();
    const std::vector<std::string> errors = linesOf(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(kiv::test::readFile(option), before);
    const std::string optionLine = "the changes to " + option.string() +
                                   " were not saved: the file is read-only; the file keeps what "
                                   "it held before";
    const std::string otherLine =
        "the changes to " + other.string() + " were not saved; the file keeps what it held before";
    // Standard error has the program name in front of the message; the log has the caller's
    // heading instead, and both keep the order of the reports.
    EXPECT_EQ(errors, (std::vector<std::string>{"LumoraPlayer2: " + optionLine,
                                                "LumoraPlayer2: " + otherLine}));
    EXPECT_EQ(
        lumoratest::recordingLog().lines,
        (std::vector<std::string>{"error: first: " + optionLine, "error: second: " + otherLine}));
}

} // namespace
