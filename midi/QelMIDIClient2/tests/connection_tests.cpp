// The connection to a player stand-in: a loopback QTcpServer that records
// what the client sends and answers what the test makes it answer.
#include "MIDIClientSocket.h"
#include "TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace midiclienttest {

using namespace midiclient;

namespace {

// Both ends of the connection live in the test process and move forward as Qt events are handled.
// After an action that crosses the socket, a test has to wait before it checks what arrived.
class FakePlayer {
  public:
    FakePlayer() {
        // Port 0 lets the system pick a free port, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left. The latest becomes m_peer, the one that send() and closePeer() use.
            while (QTcpSocket *peer = m_server.nextPendingConnection()) {
                ++connections;
                m_peer = peer;
                // TCP keeps no message borders, so the bytes are simply appended, and messages()
                // splits the whole text anew. The text also runs on across connections.
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer] { received += peer->readAll().toStdString(); });
            }
        });
    }
    unsigned port() const { return m_server.serverPort(); }
    // The NUL-ended messages received so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        std::size_t start = 0;
        // Text after the last NUL is not returned, as its message may still be arriving: "a", NUL,
        // "bc" gives just "a".
        for (std::size_t nul; (nul = received.find('\0', start)) != std::string::npos;
             start = nul + 1)
            found.push_back(received.substr(start, nul - start));
        return found;
    }
    // The count is a total since the player was made and includes the introduction, so the first
    // message after it is number 2.
    bool waitMessages(std::size_t count) {
        return kiv::test::waitUntil([&] { return messages().size() >= count; });
    }
    // The caller adds the ending NUL where one is wanted. The peer pointer is null until a
    // connection has been accepted, so wait for the client first.
    void send(const std::string &bytes) {
        m_peer->write(bytes.data(), qint64(bytes.size()));
        m_peer->flush();
    }
    void closePeer() { m_peer->close(); }

    int connections = 0;
    std::string received;

  private:
    QTcpServer m_server;
    QTcpSocket *m_peer = nullptr;
};

class Connection : public ::testing::Test {
  protected:
    // The project is written before start() because the dialog loads it there. Velocity 0 and
    // note-off fall into the range ending at 0, and velocity 100 into the one ending at 127.
    void SetUp() override {
        world.writeProject("p", "a.xml",
                           effectorFile(effector("note", "60",
                                                 {{"0", "<mop><send><off/></send></mop>"},
                                                  {"127", "<mop><send><on/></send><b/></mop>"}})));
        world.start();
    }
    // The connect button is a toggle, so this connects only from state 0. With a connection open,
    // the click would end it.
    void connect(unsigned port, const std::string &address = "127.0.0.1") {
        world.view.values.address = address;
        world.view.values.port = std::to_string(port);
        world.dialog->onConnectClicked();
    }
    bool waitReady() {
        // The dialog has no socket before a connection or after its end, so the null test comes
        // first.
        return kiv::test::waitUntil(
            [&] { return world.dialog->socket() && world.dialog->socket()->isReady(); });
    }
    bool waitDisconnected() {
        return kiv::test::waitUntil([&] { return world.dialog->connectionState() == 0; });
    }
    // The whole log is searched, since other lines may have followed by the time the wait returns.
    bool logged(const std::string &line) const {
        return std::find(world.view.log.begin(), world.view.log.end(), line) !=
               world.view.log.end();
    }

    ClientWorld world;
    FakePlayer player;
};

constexpr const char *Introduction =
    "<mop><connection><name>VJOUT</name><entry>_default</entry><encoding>ShiftJIS</encoding>"
    "</connection></mop>";

} // namespace

TEST_F(Connection, IntroducesItselfOnceThenSendsOneMopPerFlush) {
    // Fragments queued while connecting are dropped at the first flush.
    connect(player.port(), "  127.0.0.1 ");
    EXPECT_EQ(world.view.log.back(),
              "サーバ: 127.0.0.1 ポート: " + std::to_string(player.port()) + " へ接続開始。");
    EXPECT_EQ(world.view.connectText, DisconnectText);
    // This note is flushed before the connection is ready and must vanish. The exact comparison of
    // the received bytes below would show it if it had been kept.
    world.dialog->onMidiInData(0x90, 60, 100);
    world.dialog->flushQueue();
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(player.waitMessages(1));
    EXPECT_EQ(player.received, std::string(Introduction) + '\0');
    EXPECT_TRUE(logged("サーバへの接続完了。MOML送信開始"));
    EXPECT_TRUE(logged(std::string("データ送信: ") + Introduction));

    // Off and on are queued together and leave in one mop at the clock byte 0xF8, with their own
    // mop wrappers removed. The flushQueue() after it finds the queue empty and sends nothing, or
    // messages[2] would not be the second note-off.
    world.dialog->onMidiInData(0x80, 60, 0);
    world.dialog->onMidiInData(0x90, 60, 127);
    world.dialog->onMidiInData(0xF8, 0, 0);
    world.dialog->flushQueue();
    world.dialog->onMidiInData(0x80, 60, 0);
    world.dialog->onMidiInData(0xF8, 0, 0);
    ASSERT_TRUE(player.waitMessages(3));
    const auto messages = player.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "<mop><send><off/></send><send><on/></send><b/></mop>");
    EXPECT_EQ(messages[2], "<mop><send><off/></send></mop>");
    EXPECT_EQ(player.connections, 1);
    EXPECT_EQ(world.dialog->outputQueue(), "");
}

TEST_F(Connection, ServiceAndEntryGoIntoTheIntroduction) {
    world.view.values.serviceIndex = 0;
    // The blanks around the entry are trimmed before it goes into the introduction.
    world.view.values.entry = " _startup ";
    connect(player.port());
    ASSERT_TRUE(player.waitMessages(1));
    EXPECT_EQ(player.messages()[0], "<mop><connection><name>VJIN</name><entry>_startup</entry>"
                                    "<encoding>ShiftJIS</encoding></connection></mop>");
}

TEST_F(Connection, MissingAddressOrEntryIsLoggedAndNothingStarts) {
    struct Case {
        const char *address;
        const char *entry;
        const char *error;
    };
    // Blanks alone count as missing. Both values are checked before a socket is made, so the
    // result can be read at once without waiting.
    for (const Case &c : {Case{"   ", "_default", "Error: サーバのアドレスが指定されていません。"},
                          Case{"127.0.0.1", " ", "Error: コネクション名が指定されていません。"}}) {
        world.view.values.entry = c.entry;
        connect(player.port(), c.address);
        EXPECT_EQ(world.view.log.back(), c.error);
        EXPECT_EQ(world.dialog->connectionState(), 0);
        EXPECT_FALSE(world.dialog->socket());
    }
}

TEST_F(Connection, NothingListeningEndsTheConnection) {
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection should be refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const unsigned port = closed.serverPort();
    closed.close();
    connect(port);
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(world.view.log.back(), "サーバへの接続終了");
    EXPECT_EQ(world.view.connectText, ConnectText);
    EXPECT_FALSE(world.dialog->socket());
}

TEST_F(Connection, APortNoServerCanHaveFailsAtOnceAndReturnsToNotConnected) {
    // Both lie outside 1 to 65535. Cut down to 16 bits, 70000 would become 4464, a port that some
    // server could really have. The second round also needs the first to have returned to state 0,
    // or its click would disconnect.
    for (unsigned port : {0u, 70000u}) {
        SCOPED_TRACE(port);
        connect(port);
        ASSERT_TRUE(waitDisconnected());
        const std::vector<std::string> tail(world.view.log.end() - 2, world.view.log.end());
        EXPECT_EQ(tail, (std::vector<std::string>{
                            "指定したアドレスは、ローカル マシンからは利用できません。",
                            "サーバへの接続終了"}));
        EXPECT_EQ(world.view.connectText, ConnectText);
    }
}

TEST_F(Connection, ThePeerClosingEndsTheConnectionWithoutRetry) {
    connect(player.port());
    ASSERT_TRUE(waitReady());
    player.closePeer();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(world.view.log.back(), "サーバへの接続終了");
    // The queue is kept until the next connect empties it.
    world.dialog->setConnectionState(1);
    // State 1 set by hand lets the note into the queue although there is no socket, and going back
    // to 0 does not empty it.
    world.dialog->onMidiInData(0x90, 60, 100);
    world.dialog->setConnectionState(0);
    EXPECT_FALSE(world.dialog->outputQueue().empty());
    // Pending events get a chance to run here, so that an automatic retry would show up in the
    // connection count.
    kiv::test::drainEvents();
    EXPECT_EQ(player.connections, 1);
    connect(player.port());
    // The queue is already empty when the click returns, before the new connection is ready, so
    // the old note cannot reach the new session.
    EXPECT_EQ(world.dialog->outputQueue(), "");
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(player.connections, 2);
}

TEST_F(Connection, RepliesAreLoggedAndAFullBufferIsDropped) {
    connect(player.port());
    ASSERT_TRUE(waitReady());
    // The NUL ends the first reply, which is logged. "second" has no end yet and waits in the
    // buffer.
    player.send(std::string("<moml>ok</moml>") + '\0' + "second");
    ASSERT_TRUE(kiv::test::waitUntil([&] { return logged("MOPメソッド受信 :<moml>ok</moml>"); }));
    // These bytes hold no NUL, so no message can end and the buffer fills up. The client logs that
    // and drops the data, but keeps the connection.
    player.send(std::string(4096, 'x'));
    ASSERT_TRUE(kiv::test::waitUntil([&] { return logged("受信データサイズが大きすぎます。"); }));
    EXPECT_EQ(world.dialog->connectionState(), 1);
}

TEST_F(Connection, TheButtonDisconnectsAndManualTextIsSentAsItStands) {
    connect(player.port());
    ASSERT_TRUE(waitReady());
    world.view.values.manualText = "<send><load>a.swf</load></send>";
    world.dialog->onSendClicked();
    // The introduction is message 1, so the manual text is message 2. It is wrapped in a mop and
    // its tags are not escaped.
    ASSERT_TRUE(player.waitMessages(2));
    EXPECT_EQ(player.messages()[1], "<mop><send><load>a.swf</load></send></mop>");
    world.dialog->onConnectClicked();
    EXPECT_EQ(world.dialog->connectionState(), 0);
    EXPECT_EQ(world.view.log.back(), "サーバへの接続終了");
    EXPECT_FALSE(world.dialog->socket());
}

TEST_F(Connection, TheTimerFlushesWhileConnected) {
    world.view.values.usingTimer = true;
    world.view.values.timerInterval = "0";
    world.dialog->onTimerChecked();
    connect(player.port());
    ASSERT_TRUE(waitReady());
    // Neither flushQueue() nor a clock byte follows, so the timer must have sent the note. Its
    // earlier ticks with an empty queue sent nothing, as the note comes right after the
    // introduction.
    world.dialog->onMidiInData(0x90, 60, 100);
    ASSERT_TRUE(player.waitMessages(2));
    EXPECT_EQ(player.messages()[1], "<mop><send><on/></send><b/></mop>");
}

// A refused connection and a close by the other end give an empty text, so a caller must be ready
// for a failure without a message.
TEST(MIDIClientSocketErrors, OnlyFailuresOfTheSocketItselfHaveATableText) {
    EXPECT_EQ(CMIDIClientSocket::failureText(QAbstractSocket::HostNotFoundError),
              "ホスト アドレスが無効です。");
    EXPECT_EQ(CMIDIClientSocket::failureText(QAbstractSocket::ConnectionRefusedError), "");
    EXPECT_EQ(CMIDIClientSocket::failureText(QAbstractSocket::RemoteHostClosedError), "");
}

} // namespace midiclienttest
