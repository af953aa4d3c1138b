// A take as the user makes it, against the real player: the built player
// started offscreen on free ports over a data folder of its own, a display
// client connected to it, and a PlayList row taken from a document window.
#include "FakeDocumentView.h"
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "OutputLog.h"
#include "TakeSession.h"

#include "kivtest/childprocess.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"
#include "kivui/testing.h"

#include <csignal>
#include <sstream>

namespace cftest {
namespace {

using namespace cueforge;

// Takes one PlayList row through the built player and checks the message a connected display
// receives. The steps depend on each other: the modules are registered before the player starts,
// the port is read from the player's first line of output, and the display must have had its first
// message before the take, so that the take is its second. On the editor's side a ModelWindow
// opens the book and CueCmdTakeSelected sends the row it selected. LineLog keeps the session's
// lines, and they are printed whenever a later step fails.
class LineLog : public IOutputLog {
  public:
    std::vector<std::string> lines;
    void outputString(const std::string &text) override { lines.push_back(text); }
    void clearOutput() override { lines.clear(); }
    std::string joined() const {
        std::string text;
        for (const std::string &line : lines)
            text += line + "\n";
        return text;
    }
};

class TakeEndToEnd : public EditorTest {
  protected:
    TakeEndToEnd() { Output::setLog(&log); }
    ~TakeEndToEnd() override { Output::setLog(nullptr); }

    // A registry holding the player's modules, as an installation has it;
    // the test's own registry holds only the editor's.
    bool playerRegistry(const fs::path &registry) {
        std::vector<std::string> modules;
        // The macro holds file names parted by commas; "a,b" gives two module paths, which go to
        // the registration as its arguments.
        std::istringstream files(PLAYER_MODULE_FILES);
        for (std::string file; std::getline(files, file, ',');)
            modules.push_back(std::string(KIV_TEST_MODULE_DIR) + "/" + file);
        // The registry path is set in the child's environment only, so this process goes on using
        // its own registry.
        kiv::test::ChildProcess registration(fs::path(KIV_TEST_BIN_DIR) / "kivregsvr", modules,
                                             {"KIV_REGISTRY=" + registry.string()});
        // The player must not start before the registration is complete, so this waits for the
        // exit and takes code 0 alone as success.
        return registration.waitExit() == 0;
    }

    LineLog log;
};

TEST_F(TakeEndToEnd, APlayListRowReachesTheDisplaysOfThePlayer) {
    const fs::path installed = fs::path(KIV_TEST_BIN_DIR).parent_path();
    // Without a built player there is nothing to test, so the test counts as skipped and not as
    // failed.
    if (!fs::exists(installed / "bin" / "LumoraPlayer2"))
        GTEST_SKIP() << "LumoraPlayer2 is not built";
    const fs::path registry = temp() / "player-registry.xml";
    ASSERT_TRUE(playerRegistry(registry));
    // The player runs from a copy inside the test's temporary folder, like its data and its
    // registry.
    const fs::path program = kiv::test::copyPlayerApp(installed, temp() / "player");
    std::vector<std::string> environment =
        kiv::test::playerEnvironment(temp() / "player-data", temp() / "player-run");
    environment.push_back("KIV_REGISTRY=" + registry.string());
    kiv::test::ChildProcess player(program, {}, environment);
    ASSERT_TRUE(player.started());
    // The first line of output names the ports. Reading it also means waiting until the player has
    // come that far.
    const std::string listening = player.readLine();
    const int port = kiv::test::playerPorts(listening).vj;
    ASSERT_GT(port, 0) << listening;

    kiv::test::DocumentClient display(port);
    ASSERT_TRUE(display.connected());
    display.send("<mop><connection><name>VJIN</name><entry>_default</entry>"
                 "<encoding>ShiftJIS</encoding></connection></mop>");
    // This message has to arrive before the take; otherwise messages()[1] below could not be
    // relied on to be the take.
    ASSERT_TRUE(display.waitMessages(1)) << "the display's first state";

    const fs::path book = temp() / "movies.pl";
    kiv::test::writeFile(book, bookXml({{"type", "PlayList"}, {"title", "Movies"}},
                                       {{{"filename", "a.swf"}, {"frameLabel", "start"}}}));
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(book.string()));
    // Opening the book selects row 0, so the command has a row to take without the test selecting
    // one.
    ASSERT_EQ(*w.model.getSelection(), Selection{0});
    TakeSession &socket = *w.model.takeSocket();
    socket.setEndpoint("localhost", quint16(port));
    ASSERT_TRUE(Commands::execute("CueCmdTakeSelected", &w.model));
    // Read from the view without asking updateUI, so the model must have refreshed the item itself
    // when the take began.
    EXPECT_FALSE(w.view.items["miSelectTake"].isEnabled) << "while the take is under way";

    // Uses the timeout meant for child processes, since a real player answers here.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return socket.isClosed(); },
                                     int(kiv::test::kChildTimeout.count())))
        << log.joined();
    EXPECT_TRUE(socket.pendingText().empty()) << log.joined();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "MOMLの送信を完了しました。") << log.joined();
    EXPECT_TRUE(w.view.items["miSelectTake"].isEnabled);

    ASSERT_TRUE(display.waitMessages(2)) << log.joined();
    // The display gets the content of the send element inside a moml element, without the mop and
    // send around it.
    EXPECT_EQ(display.messages()[1],
              "<moml><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></moml>");
    // The player has to handle SIGTERM and exit with code 0; being killed by the signal would fail
    // here.
    EXPECT_EQ(player.terminate(SIGTERM), 0);
}

} // namespace
} // namespace cftest
