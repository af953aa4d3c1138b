// The built program as a new user meets it: the player started on ephemeral
// ports over a fresh data folder, a project written into that folder, and
// QelMIDIClient2 -r -o <port> offscreen, its MIDI input fed through a FIFO.
// A note mapped to a send reaches the player's displays. Started before the
// player ever ran, the client makes the data folder itself and connects.
#include "TestSupport.h"
#include "kivtest/childprocess.h"
#include "kivtest/fakeplayer.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"
#include "kivtest/qtwait.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace midiclienttest {

using kiv::test::ChildProcess;
using kiv::test::DocumentClient;

TEST(MIDIClientProgram, ANoteDrivesThePlayerThroughTheClient) {
    kiv::test::TempFolder root;
    const fs::path installed = installedAppFolder();
    const fs::path program = kiv::test::copyPlayerApp(installed, root.path() / "player");
    const std::vector<std::string> environment =
        kiv::test::playerEnvironment(root.path() / "home", root.path() / "run");

    ChildProcess player(program, {}, environment);
    ASSERT_TRUE(player.started());
    const std::string listening = player.readLine();
    const int port = kiv::test::playerPorts(listening).vj;
    ASSERT_GT(port, 0) << listening;

    // A display of the player: a VJIN client of "_default".
    DocumentClient display(port);
    ASSERT_TRUE(display.connected());
    display.send("<mop><connection><name>VJIN</name><entry>_default</entry>"
                 "<encoding>ShiftJIS</encoding></connection></mop>");
    ASSERT_TRUE(display.readFor(std::chrono::seconds(30)));

    // The player's first run gave the data folder the client's settings.
    const fs::path data = root.path() / "home" / "KIV" / "Lumora";
    ASSERT_TRUE(fs::exists(data / "Settings" / "MIDIClient" / "Option.xml"));
    kiv::test::writeFile(
        data / "MidiClientData" / "demo" / "effectors" / "demo.xml",
        effectorFile(effector("note", "60",
                              {{"0", "<mop><send><load>midi-off.swf</load></send></mop>"},
                               {"127", "<mop><send><load>midi-on.swf</load></send></mop>"}})));
    const fs::path feed = root.path() / "feed";
    ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
    // Read-write, so that this end never waits for the client's.
    const int feedFd = ::open(feed.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feedFd, 0);

    std::vector<std::string> clientEnvironment = environment;
    clientEnvironment.push_back("KIV_MIDI_BACKEND=fake");
    clientEnvironment.push_back("KIV_MIDI_FEED=" + feed.string());
    ChildProcess client(installed / "bin" / "QelMIDIClient2", {"-r", "-o", std::to_string(port)},
                        clientEnvironment);
    ASSERT_TRUE(client.started());

    // Until the client is connected its flushes are dropped, so the note
    // goes on and off, each followed by a clock, until a display hears it.
    const std::string bar = "0x90 60 100\n0xF8\n0x80 60 0\n0xF8\n";
    const auto deadline = std::chrono::steady_clock::now() + kiv::test::kChildTimeout;
    while (display.received().find("midi-on.swf") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(::write(feedFd, bar.data(), bar.size()), ssize_t(bar.size()));
        display.readFor(std::chrono::milliseconds(200));
    }
    ::close(feedFd);
    EXPECT_NE(display.received().find("<load>midi-on.swf</load>"), std::string::npos)
        << display.received();
}

TEST(MIDIClientProgram, StartedBeforeThePlayerEverRanItMakesTheDataFolderAndConnects) {
    kiv::test::TempFolder root;
    const fs::path home = root.path() / "home";
    kiv::test::FakePlayer player;
    ASSERT_GT(player.port(), 0);
    std::vector<std::string> environment = kiv::test::playerEnvironment(home, root.path() / "run");
    environment.push_back("KIV_MIDI_BACKEND=fake");
    ASSERT_TRUE(fs::is_empty(home));

    ChildProcess client(installedAppFolder() / "bin" / "QelMIDIClient2",
                        {"-r", "-o", std::to_string(player.port())}, environment);
    ASSERT_TRUE(client.started());
    // The client names its service as soon as it is connected.
    ASSERT_TRUE(kiv::test::waitUntil(
        [&] {
            return !player.connections().empty() &&
                   player.connections().front()->received.contains("<connection>");
        },
        int(kiv::test::kChildTimeout.count())));
    EXPECT_TRUE(fs::exists(home / "KIV" / "Lumora" / "Settings" / "MIDIClient" / "Profile.xml"));
    EXPECT_TRUE(client.running());
    client.terminate(SIGTERM);
}

} // namespace midiclienttest
