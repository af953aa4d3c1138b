// The connection to the player, against a fake player on loopback, and what
// the player's view-mode texts do to the application.
#include "CastviewApp.h"
#include "CastviewCommands.h"
#include "MOPClientSocket.h"
#include "ViewClient.h"
#include "ViewModeText.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The zero byte that ends the message is added by hand, because a QByteArray made from a literal
// leaves out the literal's own terminator. It counts in size(), so readBytes() waits for it as
// well.
const QByteArray kConnectionMessage =
    QByteArray("<mop><connection><name>VIEWIN</name><entry>_default</entry>"
               "<encoding>ShiftJIS</encoding></connection></mop>") +
    QByteArray(1, '\0');

// One text and what it must leave behind. The posts are compared as a whole vector, so their order
// and number matter, and an empty list means that nothing may be posted.
struct TextCase {
    int viewModeBefore;
    std::string text;
    std::string contentPath; // after the text
    std::vector<int> posts;
    int viewModeAfter;
};

class ViewModeTexts : public ::testing::TestWithParam<TextCase> {};

// The path is set to "old.html" first, so a text that leaves it alone is seen as "/data/old.html".
// The callback only records, so a changed mode comes from applyViewModeText itself and not from a
// command being carried out.
TEST_P(ViewModeTexts, SetThePathAndModeAndPostTheCommands) {
    const TextCase &c = GetParam();
    CCastviewApp app("/app", "/data");
    app.setContentPath("old.html");
    app.setViewMode(c.viewModeBefore);
    std::vector<int> posts;
    applyViewModeText(c.text, app, [&](int command) { posts.push_back(command); });
    EXPECT_EQ(app.contentPath(), c.contentPath);
    EXPECT_EQ(posts, c.posts);
    EXPECT_EQ(app.viewMode(), c.viewModeAfter);
}

using namespace castview;
constexpr int Web = CCastviewApp::WebContents;
constexpr int Cap = CCastviewApp::CaptureView;

// A view command is posted only when the mode changes; a page loaded in web mode posts
// ID_CONTENTS_UPDATE instead. In capture mode "1" gives ID_DEVICE_FIRST + 1, while "12" gives no
// device command. The load counts only after the mode: with the two swapped the old path stays. A
// mode in the wrong case, an unclosed text or one with a document type changes nothing. In the
// last case the Shift_JIS pairs 83 80, 81 5B and 83 72 become three UTF-8 characters; two of them
// have an ASCII second byte, "[" and "r".
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewModeTexts,
    ::testing::Values(
        TextCase{Web,
                 "<moml><setViewMode>WebContents</setViewMode><load>Movies/a.html</load></moml>",
                 "/data/Movies/a.html",
                 {ID_CONTENTS_UPDATE},
                 Web},
        TextCase{Cap,
                 "<moml><setViewMode>WebContents</setViewMode><load>Movies/a.html</load></moml>",
                 "/data/Movies/a.html",
                 {ID_VIEW_WEB},
                 Web},
        TextCase{Web,
                 "<moml><setViewMode>CaptureView</setViewMode><load>1</load></moml>",
                 "/data/old.html",
                 {ID_DEVICE_FIRST + 1, ID_VIEW_CAPTURE},
                 Cap},
        TextCase{Cap,
                 "<moml><setViewMode>CaptureView</setViewMode><load>1</load></moml>",
                 "/data/old.html",
                 {ID_DEVICE_FIRST + 1},
                 Cap},
        TextCase{Web,
                 "<moml><setViewMode>CaptureView</setViewMode><load>12</load></moml>",
                 "/data/old.html",
                 {ID_VIEW_CAPTURE},
                 Cap},
        TextCase{Web,
                 "<moml><setViewMode>CaptureView</setViewMode></moml>",
                 "/data/old.html",
                 {ID_VIEW_CAPTURE},
                 Cap},
        TextCase{Web,
                 "<moml><load>Movies/a.html</load><setViewMode>WebContents</setViewMode></moml>",
                 "/data/old.html",
                 {ID_CONTENTS_UPDATE},
                 Web},
        TextCase{Web,
                 "<moml><setViewMode>webcontents</setViewMode><load>a.html</load></moml>",
                 "/data/old.html",
                 {},
                 Web},
        TextCase{Web,
                 "<moml><setViewMode>WebContents</setViewMode><load>http://h/a.html</load>",
                 "/data/old.html",
                 {},
                 Web},
        TextCase{Web, "not xml", "/data/old.html", {}, Web},
        TextCase{Web,
                 "<!DOCTYPE moml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                 "<moml><setViewMode>WebContents</setViewMode><load>&x;</load></moml>",
                 "/data/old.html",
                 {},
                 Web},
        TextCase{Web,
                 "<moml><setViewMode>WebContents</setViewMode><load>\x83\x80\x81[\x83r.html</load>"
                 "</moml>",
                 "/data/\xe3\x83\xa0\xe3\x83\xbc\xe3\x83\x93.html",
                 {ID_CONTENTS_UPDATE},
                 Web}));

// A player that takes one connection at a time and records what it gets.
class FakePlayer {
  public:
    // Without a port given, the system picks a free one; the client learns it through
    // serverPort().
    FakePlayer() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost)); }

    // Runs the event loop until a client is there, and gives nullptr after five seconds. The
    // socket belongs to the server, so callers don't delete it.
    QTcpSocket *waitForClient() {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000))
            return nullptr;
        QTcpSocket *socket = server.nextPendingConnection();
        ++connections;
        return socket;
    }

    // Open to the tests, because one of them closes it and listens again on the same port.
    QTcpServer server;
    int connections = 0;
};

// Reads `count` bytes from the client once they are all there.
QByteArray readBytes(QTcpSocket *socket, qsizetype count) {
    // After five seconds this returns whatever has come, so the caller's comparison fails and
    // shows the partial bytes. Otherwise exactly `count` bytes are taken and later ones stay in
    // the socket, which lets a test check that nothing followed.
    if (!QTest::qWaitFor([&] { return socket->bytesAvailable() >= count; }, 5000))
        return socket->readAll();
    return socket->read(count);
}

// A client set up from a command line that names the fake player's port. The client holds on to
// the application and its callback writes to posts, so both are declared before it and outlive it.
class ViewClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app.initInstance({"-r", "-a", "127.0.0.1", "-o",
                                      std::to_string(player.server.serverPort()), "-s", "VIEWIN",
                                      "-e", "_default", "x.html"},
                                     twoScreens()));
        // Keeps the wait before a reconnect far below the five seconds that waitForClient()
        // allows.
        client.setReconnectInterval(50, 0);
    }

    // Only declared here, since TwoScreens is defined after the fixture.
    static const CScreenSourceInterface &twoScreens();

    // Connects, and answers the client's connection message.
    QTcpSocket *connectClient() {
        // The command is a toggle: it connects here, and a second call on a live connection ends
        // it.
        client.onRemoteConnect();
        QTcpSocket *peer = player.waitForClient();
        if (!peer)
            return nullptr;
        // Reading the message also empties the socket, so a test sees only what the client sends
        // later. The player writes nothing back, so isConnected() has to turn true without a byte
        // from it.
        EXPECT_EQ(readBytes(peer, kConnectionMessage.size()), kConnectionMessage);
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 5000));
        return peer;
    }

    FakePlayer player;
    CCastviewApp app{"/app", "/data"};
    std::vector<int> posts;
    CViewClient client{app, [this](int command) { posts.push_back(command); }};
};

// Rectangles are left, top, right and bottom, so the second screen runs from 1920 to 3840 and is
// 1920 wide. Only the first one is primary.
class TwoScreens : public CScreenSourceInterface {
  public:
    std::vector<MonitorInfo> monitors() const override {
        return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, MonitorInfo::PrimaryFlag},
                {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 0}};
    }
};

const CScreenSourceInterface &ViewClientTest::twoScreens() {
    static const TwoScreens screens;
    return screens;
}

TEST_F(ViewClientTest, AnnouncesItselfOnceAndAppliesEveryTextOfAWrite) {
    QTcpSocket *peer = connectClient();
    ASSERT_NE(peer, nullptr);
    // Two texts in one write, each ended by its own zero byte. The first goes from web to capture
    // and posts two commands. The second then finds capture mode, so it posts ID_VIEW_WEB and not
    // ID_CONTENTS_UPDATE: three posts in all.
    peer->write("<moml><setViewMode>CaptureView</setViewMode><load>1</load></moml>" +
                QByteArray(1, '\0') +
                "<moml><setViewMode>WebContents</setViewMode><load>Movies/a.html</load></moml>" +
                QByteArray(1, '\0'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 3; }, 5000));
    EXPECT_EQ(posts, (std::vector<int>{ID_DEVICE_FIRST + 1, ID_VIEW_CAPTURE, ID_VIEW_WEB}));
    EXPECT_EQ(app.contentPath(), "/data/Movies/a.html");
    // Nothing was sent after the connection message.
    EXPECT_EQ(peer->bytesAvailable(), 0);
}

TEST_F(ViewClientTest, JoinsATextCutIntoSeveralWritesAndKeepsTheConnectionAfterJunk) {
    QTcpSocket *peer = connectClient();
    ASSERT_NE(peer, nullptr);
    // "junk" is a complete text of its own because a zero byte follows it; it must post nothing
    // and leave the connection open. The text after it is cut inside the word WebContents, so it
    // can be read only once both parts are joined.
    peer->write("junk" + QByteArray(1, '\0') + "<moml><setViewMode>WebCon");
    peer->flush();
    peer->write("tents</setViewMode><load>b.html</load></moml>" + QByteArray(1, '\0'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.size() == 1; }, 5000));
    EXPECT_EQ(app.contentPath(), "/data/b.html");
    EXPECT_TRUE(client.isConnected());
}

// The test asks for a connection only once, in connectClient(); the second and third are the
// client's own doing, and each must announce itself again.
TEST_F(ViewClientTest, ReconnectsAfterThePlayerClosesOrSendsTooLongAText) {
    QTcpSocket *peer = connectClient();
    ASSERT_NE(peer, nullptr);
    peer->close();
    QTcpSocket *second = player.waitForClient();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(readBytes(second, kConnectionMessage.size()), kConnectionMessage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 5000));

    // One byte over the limit and no zero byte: the client must give up on the text by its length
    // alone, as its end never comes.
    second->write(QByteArray(CMOPClientSocket::MaxTextSize + 1, 'x'));
    QTcpSocket *third = player.waitForClient();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(readBytes(third, kConnectionMessage.size()), kConnectionMessage);
    EXPECT_EQ(player.connections, 3);
}

TEST_F(ViewClientTest, UserDisconnectCancelsEveryReconnect) {
    QTcpSocket *peer = connectClient();
    ASSERT_NE(peer, nullptr);
    // The spy is set before the disconnect. The peer learns of the close in the event loop that
    // wait() runs, so the signal arrives during the wait.
    QSignalSpy gone(peer, &QTcpSocket::disconnected);
    client.onRemoteConnect();
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(gone.wait(5000));
    EXPECT_FALSE(client.isReconnectPending());
}

TEST_F(ViewClientTest, ShutdownClosesAndNeverReconnects) {
    QTcpSocket *peer = connectClient();
    ASSERT_NE(peer, nullptr);
    QSignalSpy gone(peer, &QTcpSocket::disconnected);
    client.shutdown();
    EXPECT_TRUE(gone.wait(5000));
    // Unlike a disconnect by the user, shutdown must also leave the application's reconnect
    // setting off.
    EXPECT_FALSE(app.reconnect());
    EXPECT_FALSE(client.isReconnectPending());
}

TEST_F(ViewClientTest, RetriesARefusedConnect) {
    // The port is kept because the client was given it at the start; a new listen without it could
    // land on another port.
    const quint16 port = player.server.serverPort();
    player.server.close();
    client.onRemoteConnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isReconnectPending(); }, 5000));
    // No event is handled between the wait above and this call, so the pending attempt finds the
    // player listening again.
    ASSERT_TRUE(player.server.listen(QHostAddress::LocalHost, port));
    QTcpSocket *peer = player.waitForClient();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(readBytes(peer, kConnectionMessage.size()), kConnectionMessage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.isConnected(); }, 5000));
    EXPECT_FALSE(client.isReconnectPending());
}

// Names under .invalid are reserved and never resolve, so the lookup itself fails. This test
// doesn't use the fixture and leaves the reconnect interval at its default, which is what the two
// limits check.
TEST(ViewClient, RetriesAHostThatCannotBeFoundAfterTwoToThreeSeconds) {
    CCastviewApp app("/app", "/data");
    ASSERT_TRUE(app.initInstance(
        {"-p", "-r", "-a", "no-such-host.invalid", "-s", "VIEWIN", "-e", "_default", "x.html"},
        TwoScreens()));
    CViewClient client(app, [](int) {});
    client.onRemoteConnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isReconnectPending(); }, 10000));
    EXPECT_GE(client.reconnectWaitMs(), 2000);
    EXPECT_LT(client.reconnectWaitMs(), 3000);
}

TEST(ViewClient, ConnectionMessageCarriesTheNamesInShiftJis) {
    EXPECT_EQ(CMOPClientSocket::connectionMessage("VIEWIN", "_default"), kConnectionMessage);
    // The name starts at offset 23: "<mop>" has 5 characters, "<connection>" 12 and "<name>" 6.
    // The three UTF-8 bytes become the two Shift_JIS bytes 83 80, and the closing tag follows at
    // once.
    EXPECT_EQ(CMOPClientSocket::connectionMessage("\xe3\x83\xa0", "e").mid(23, 4),
              QByteArray("\x83\x80</"));
}

} // namespace
