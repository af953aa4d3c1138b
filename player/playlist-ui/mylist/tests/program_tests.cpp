// The built player as a user meets it: a controller opens and closes the My
// List dialog, and the dialog's settings are in the option file after the
// player ended.
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Client = kiv::test::DocumentClient;

TEST(MyListProgram, AControllerTogglesTheDialogAndItsSettingsAreSavedAtTheEnd) {
    kiv::test::TempFolder root;
    const fs::path app = root.path() / "app";
    kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), app);
    kiv::test::writeFile(app / "First Run" / "Settings" / "Server" / "Option.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>\n"
                         "  <SERVER_PORT>0</SERVER_PORT>\n"
                         "  <REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT>\n"
                         "  <PLAYLIST_ACTIVE_TYPE>RepeatEffect</PLAYLIST_ACTIVE_TYPE>\n"
                         "  <MOVIE_ACTIVE_ALBUM>closing</MOVIE_ACTIVE_ALBUM>\n</Option>\n");
    kiv::test::ChildProcess player(
        app / "bin" / "LumoraPlayer2", {},
        kiv::test::playerEnvironment(root.path() / "data", root.path() / "run"));
    ASSERT_TRUE(player.started());
    const kiv::test::PlayerPorts ports = kiv::test::playerPorts(player.readLine());
    ASSERT_GT(ports.vj, 0);

    Client controller(ports.vj);
    controller.send("<mop><connection><name>VJOUT</name><entry>_default</entry>"
                    "<encoding>utf-8</encoding></connection></mop>");
    ASSERT_FALSE(controller.next().empty());
    // The command runs posted to the main window, after its request: the
    // state is asked until it answers (a query that went out with the
    // command in one read is not answered, so each waits a little only).
    const auto state = [](const char *working) {
        return std::string(R"(<moml><list tagID="s"><items><item>ShowPlayList</item><item></item>)"
                           R"(<item>true</item><item>)") +
               working + "</item></items></list></moml>";
    };
    const auto reaches = [&controller](const std::string &expected) {
        std::string answer;
        for (int i = 0; i < 50 && answer != expected; ++i) {
            controller.send(R"(<mop><getCommandState tagID="s"><parameters>)"
                            R"(<parameter>ShowPlayList</parameter></parameters>)"
                            R"(</getCommandState></mop>)");
            answer = controller.next(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(answer, expected);
    };
    reaches(state("false"));
    controller.send("<mop><command>ShowPlayList</command></mop>");
    reaches(state("true"));
    controller.send("<mop><command>ShowPlayList</command></mop>");
    reaches(state("false"));
    controller.send("<mop><command>ServerExit</command></mop>");
    EXPECT_EQ(player.waitExit(), 0);

    const std::string options = kiv::test::readFile(root.path() / "data" / "KIV" / "Lumora" /
                                                    "Settings" / "Server" / "Option.xml");
    EXPECT_NE(options.find("<PLAYLIST_ACTIVE_TYPE>PlayList</PLAYLIST_ACTIVE_TYPE>"),
              std::string::npos)
        << options;
    EXPECT_NE(options.find("<MOVIE_ACTIVE_ALBUM>Closing</MOVIE_ACTIVE_ALBUM>"), std::string::npos)
        << options;
}

} // namespace
