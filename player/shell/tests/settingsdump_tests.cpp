/*
 * Runs the settingsdump program as a child process and checks its output and exit status, first on
 * the shipped settings and then on small XML files in a temporary folder. The arguments are a
 * scheme, a data file and the keys to read, each with an optional type after a colon; a key prints
 * as KEY=value or as "KEY (not read)". The first test chains its runs: the profile path printed by
 * one run selects the file for the next, and the list folders named there are looked up in the
 * built seed. Status 0 covers keys that could not be read, 1 a file that did not open and 2 bad
 * usage.
 */
#include "kivtest/files.h"
#include "kivtest/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The constants below are built from this one. Within a file they are initialized from top to
// bottom, so it has to stay first.
const fs::path Source = KIV_SOURCE_DIR;
const fs::path Schemes = Source / "app/Settings/Server";
// Settings are read from this source tree, while the books they name are looked for in the built
// tree, which has the samples.
const fs::path Seed = Source / "app/First Run";
// The First Run tree as the build leaves it, with the sample books copied in.
const fs::path BuiltSeed = fs::path(KIV_TEST_BIN_DIR).parent_path() / "First Run";

// Takes the arguments by value because the program's own path is put in front of them. The status
// pointer is written on each call, so it must not be null.
std::string settingsdump(std::vector<std::string> arguments, int *status) {
    arguments.insert(arguments.begin(), std::string(KIV_TEST_BIN_DIR) + "/settingsdump");
    std::string out;
    *status = kiv::test::runProgram(arguments, &out);
    return out;
}

TEST(SettingsDump, ShippedSeedStartsOnTheDefaultPortsWithTheDefaultProfile) {
    int status = -1;
    // A key without a type prints its text as it stands. An empty value prints as the key and "="
    // alone, which differs from a key that was not read.
    EXPECT_EQ(settingsdump({(Schemes / "Option_scheme.xml").string(),
                            (Seed / "Settings/Server/Option.xml").string(), "SERVER_PORT:int",
                            "REPOSITORY_SERVER_PORT:int", "STARTUP_INFO_CHECK:bool",
                            "CAPTURE_PREVIEW_USING_DEVICE_NUMBER:int",
                            "CAPTURE_PREVIEW_USING_DEVICE_NAME"},
                           &status),
              "SERVER_PORT=2000\nREPOSITORY_SERVER_PORT=2001\nSTARTUP_INFO_CHECK=false\n"
              "CAPTURE_PREVIEW_USING_DEVICE_NUMBER=0\nCAPTURE_PREVIEW_USING_DEVICE_NAME=\n");
    EXPECT_EQ(status, 0);

    const std::string config =
        settingsdump({(Schemes / "ProfileConfig_scheme.xml").string(),
                      (Seed / "Settings/Server/ProfileConfig.xml").string(), "PROFILE_PATH"},
                     &status);
    ASSERT_EQ(status, 0);
    // rfind with position 0 matches only at the start of the text. It also makes sure that the 13
    // characters skipped next are there.
    ASSERT_EQ(config.rfind("PROFILE_PATH=", 0), 0u) << config;
    // 13 is the length of "PROFILE_PATH=", and 14 adds the newline at the end. For
    // "PROFILE_PATH=a.xml\n", 19 characters long, this takes 5 characters from position 13:
    // "a.xml".
    const std::string profilePath = config.substr(13, config.size() - 14);
    const fs::path profile = Seed / profilePath;
    ASSERT_TRUE(fs::is_regular_file(profile)) << profile;

    EXPECT_EQ(settingsdump({(Schemes / "Profile_scheme.xml").string(), profile.string(),
                            "MAIN_WINDOW_QUERY_EXIT:bool", "MAIN_WINDOW_QUERY_RESET:bool",
                            "REPOSITORY_SERVICE_NAME", "LOGGING_LOGGER_FACTORY_CLSID"},
                           &status),
              "MAIN_WINDOW_QUERY_EXIT=false\nMAIN_WINDOW_QUERY_RESET=false\n"
              "REPOSITORY_SERVICE_NAME=REPOSITORY\nLOGGING_LOGGER_FACTORY_CLSID=\n");

    // Every permission is granted.
    const std::vector<std::string> permissions = {
        "MAIN_MENU_ACCESS_PERMISSION",     "MAIN_TOOLBAR_ACCESS_PERMISSION",
        "STATUSBAR_ACCESS_PERMISSION",     "CASTVIEW_ACCESS_PERMISSION",
        "MIDICLIENT_ACCESS_PERMISSION",    "PLAYLIST_ACCESS_PERMISSION",
        "PLAYLIST_MENU_ACCESS_PERMISSION", "CAPTURE_PREVIEW_ACCESS_PERMISSION",
        "ADDIN_ACCESS_PERMISSION",         "CUSTOM_ACCESS_PERMISSION",
        "CUSTOM2_ACCESS_PERMISSION",       "CUSTOM3_ACCESS_PERMISSION",
        "CUSTOM4_ACCESS_PERMISSION",       "CUSTOM5_ACCESS_PERMISSION"};
    std::vector<std::string> arguments = {(Schemes / "Profile_scheme.xml").string(),
                                          profile.string()};
    std::string expected;
    // Arguments and expected lines grow in the same loop because the program prints its lines in
    // the order of the keys.
    for (const std::string &key : permissions) {
        arguments.push_back(key + ":bool");
        expected += key + "=true\n";
    }
    EXPECT_EQ(settingsdump(arguments, &status), expected);

    // The my lists the profile names are in the built seed, each with a book,
    // and so are the albums of the four list types.
    const std::string lists = settingsdump(
        {(Schemes / "Profile_scheme.xml").string(), profile.string(), "MOVIE_PLAYLIST_PATH",
         "LINKMOVIE_PLAYLIST_PATH", "REPEATEFFECT_PLAYLIST_PATH", "ON_AIR_CONTENTS_PLAYLIST_PATH"},
        &status);
    std::istringstream lines(lists);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // A line such as "MOVIE_PLAYLIST_PATH (not read)" has no "=", so find gives npos and
        // adding 1 wraps to 0. The whole line is then taken as the folder name, and the directory
        // check fails with that line in its message.
        const fs::path folder = BuiltSeed / line.substr(line.find('=') + 1);
        ASSERT_TRUE(fs::is_directory(folder)) << line;
        EXPECT_FALSE(fs::is_empty(folder)) << line;
    }
    // Without this count, a run that printed nothing would pass, since the loop would check no
    // folder.
    EXPECT_EQ(count, 4);
    // Each type's playlist set lists its my list.
    for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"}) {
        const std::string set =
            settingsdump({(Schemes / "PlayListSet_scheme.xml").string(),
                          (Seed / "Settings/PlayListSet" / (std::string(type) + ".xml")).string(),
                          "PLAYLIST_SET_BOOK_PATH"},
                         &status);
        ASSERT_EQ(status, 0) << type;
        // Drops the "=" and the final newline. In "PLAYLIST_SET_BOOK_PATH=a.fpl\n" the "=" is at
        // 22 and the size is 29, so 29 - 22 - 2 leaves the 5 characters of "a.fpl".
        const std::string book = set.substr(set.find('=') + 1, set.size() - set.find('=') - 2);
        EXPECT_TRUE(fs::is_regular_file(BuiltSeed / "MyLists" / type / book)) << set;
    }
    EXPECT_EQ(settingsdump({(Schemes / "Profile_scheme.xml").string(), profile.string(),
                            "PLAYLIST_SET_PATH", "MOVIE_PLAYLIST_SET_PATH"},
                           &status),
              "PLAYLIST_SET_PATH=Settings/PlayListSet\nMOVIE_PLAYLIST_SET_PATH=PlayList.xml\n");
    for (const char *albums :
         {"Movies/Opening.fpl", "LinkMovies/Shapes.lm", "RepeatEffect/Pulse.re",
          "OnAirContents/Lobby.fc", "Movies/VJMovieClip/startup.swf"})
        EXPECT_TRUE(fs::is_regular_file(BuiltSeed / albums)) << albums;
}

TEST(SettingsDump, ReadsARecordOfAListAndSaysWhatItCouldNotRead) {
    kiv::test::TempFolder folder;
    // The scan names the repeated element, so each item is one record. The mapping lets the
    // arguments use COLOUR and N for the elements c and n.
    kiv::test::writeFile(folder / "s.xml",
                         "<s><KWB_Target><KWB_Scan>item</KWB_Scan></KWB_Target><KWB_Mapping>"
                         "<KWB_Value Name='c' Alias='COLOUR'/><KWB_Value Name='n' Alias='N'/>"
                         "</KWB_Mapping></s>");
    kiv::test::writeFile(folder / "d.xml", "<list><item><c>#ff8000</c><n>7</n></item>"
                                           "<item><c>blue</c><n>x</n></item></list>");
    const std::string scheme = (folder / "s.xml").string(), data = (folder / "d.xml").string();
    int status = -1;
    // With no --index the first record is read. Red goes to the low byte of a colour, so #ff8000
    // becomes 0x0080FF, which is 33023.
    EXPECT_EQ(settingsdump({scheme, data, "COLOUR:color", "N:int", "MISSING"}, &status),
              "COLOUR=33023\nN=7\nMISSING (not read)\n");
    EXPECT_EQ(status, 0);
    // In the second record "blue" is no colour and is not read, but "x" still counts as read: 0 as
    // a number and false as a bool.
    EXPECT_EQ(
        settingsdump({"--index", "1", scheme, data, "COLOUR:color", "N:int", "N:bool"}, &status),
        "COLOUR (not read)\nN=0\nN=false\n");
    EXPECT_EQ(status, 0);
    // Index 2 is one past the last record. That is reported per key and does not change the exit
    // status.
    EXPECT_EQ(settingsdump({"--index", "2", scheme, data, "N"}, &status), "N (not read)\n");
    EXPECT_EQ(status, 0);
}

TEST(SettingsDump, ExitStatusTellsAFileThatDidNotOpenFromBadUsage) {
    kiv::test::TempFolder folder;
    const std::string scheme = (Schemes / "Option_scheme.xml").string();
    int status = -1;
    EXPECT_EQ(settingsdump({scheme, (folder / "missing.xml").string(), "SERVER_PORT:int"}, &status),
              "");
    EXPECT_EQ(status, 1);
    const std::string data = (Seed / "Settings/Server/Option.xml").string();
    // In order: no arguments, no key, --index followed by a path where its number belongs, a
    // number with a trailing letter, an unknown type, and a type without a key name. Each must be
    // refused before anything is printed.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{}, std::vector<std::string>{scheme, data},
          std::vector<std::string>{"--index", scheme, data, "SERVER_PORT"},
          std::vector<std::string>{"--index", "1x", scheme, data, "SERVER_PORT"},
          std::vector<std::string>{scheme, data, "SERVER_PORT:float"},
          std::vector<std::string>{scheme, data, ":int"}}) {
        EXPECT_EQ(settingsdump(arguments, &status), "");
        EXPECT_EQ(status, 2) << arguments.size();
    }
}

} // namespace
