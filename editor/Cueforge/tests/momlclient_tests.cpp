// The MOML client: its connection without a window against a fake player
// (the connection message, the log lines, which buttons may be pressed,
// port texts that name no port), its window (controls, check boxes,
// placement, close box), the keys every tool window shares, the output
// window's context menu and the status bar command.
#include "TestSupport.h"

#include "Clipboard.h"
#include "CommandRegistry.h"
#include "CueCmdShowMOMLClient.h"
#include "CueCmdShowOutput.h"
#include "CueCmdShowStatusBar.h"
#include "CueWndMOMLClient.h"
#include "CueWndOutput.h"
#include "MOMLClientSession.h"
#include "OutputLog.h"
#include "frmMOMLClient.h"
#include "frmOutput.h"
#include "mdiFormCueforge.h"

#include "kivtest/fakeplayer.h"
#include "kivtext/text.h"
#include "kivui/testing.h"

#include "kivtest/widgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>

namespace cftest {
namespace {

using namespace cueforge;
using kiv::test::waitUntil;
using Lines = std::vector<std::string>;

// Short names for the three states, so that the case tables below stay readable.
constexpr NotifyCheck Undetermined = NotifyCheck::Undetermined, Ticked = NotifyCheck::Ticked,
                      Cleared = NotifyCheck::Cleared;

class RecordingLog : public IOutputLog {
  public:
    // One entry per outputString call, so the tests can check the number and order of lines as
    // well as their text.
    Lines lines;
    void outputString(const std::string &text) override { lines.push_back(text); }
    void clearOutput() override { lines.clear(); }
};

// Turns expected UTF-8 text into the bytes that travel on the connection, for replies to send and
// for comparing what the player received.
QByteArray cp932(const std::string &utf8) {
    return QByteArray::fromStdString(kiv::text::utf8ToCp932(utf8));
}

// The address and port appear as typed, blanks included, so callers pass the raw field texts.
std::string startLine(const std::string &address, const std::string &port) {
    return "サーバ: " + address + " ポート: " + port + " へ接続開始。";
}

// A port nobody listens on.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The probe closes when the function returns, after
    // its number has been read, which leaves a port that was free a moment ago.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(MOMLClientWindow, ConnectionMessageFollowsTheCheckBoxes) {
    struct Case {
        NotifyCheck state, result;
        const char *notify;
    };
    // An undetermined box leaves its element out, and with both undetermined the whole notify
    // element goes. A ticked box sends True and a cleared one False, so Ticked with Cleared gives
    // state True and result False.
    const Case cases[] = {
        {Undetermined, Undetermined, ""},
        {Undetermined, Ticked, "<notify><result>True</result></notify>"},
        {Ticked, Undetermined, "<notify><state>True</state></notify>"},
        {Cleared, Ticked, "<notify><state>False</state><result>True</result></notify>"},
        {Ticked, Cleared, "<notify><state>True</state><result>False</result></notify>"},
    };
    for (const Case &c : cases) {
        MOMLClientFields fields;
        fields.service = "VJOUT";
        fields.connectionName = " _default ";
        // The blanks around the name must be gone in the message.
        fields.notifyState = c.state;
        fields.notifyResult = c.result;
        EXPECT_EQ(MOMLClientSession::connectionMessage(fields),
                  std::string("<mop><connect><name>VJOUT</name><entry>_default</entry>"
                              "<encoding>ShiftJIS</encoding>") +
                      c.notify + "</connect></mop>")
            << c.notify;
    }
}

TEST(MOMLClientWindow, ListItemsSendShortNamesAndTypedTextGoesAsTyped) {
    // The first argument is the position in the list. Positions 0 to 3 give the short name that
    // stands in the brackets of the item's text.
    EXPECT_EQ(MOMLClientSession::serviceName(0, "送出(VJIN)"), "VJIN");
    EXPECT_EQ(MOMLClientSession::serviceName(1, "制御(VJOUT)"), "VJOUT");
    EXPECT_EQ(MOMLClientSession::serviceName(2, "ビュー送出(VIEWIN)"), "VIEWIN");
    EXPECT_EQ(MOMLClientSession::serviceName(3, "レポジトリ(REPOSITORY)"), "REPOSITORY");
    // Position -1 stands for text typed by hand: it is passed on with its blanks, unlike the
    // connection name, which is trimmed.
    EXPECT_EQ(MOMLClientSession::serviceName(-1, " My Service "), " My Service ");
    // A position past the four items is treated like typed text.
    EXPECT_EQ(MOMLClientSession::serviceName(4, "x"), "x");
}

TEST(MOMLClientWindow, PortTexts) {
    // A number at the start counts and what follows it is dropped, so "2000abc" gives 2000. The
    // result must lie from 1 to 65535; anything else, including 99999999999, which does not fit in
    // 32 bits, gives no port at all.
    const std::pair<const char *, std::optional<quint16>> cases[] = {
        {"2000", 2000}, {" 2000 ", 2000}, {"2000abc", 2000},   {"65535", 65535},
        {"1", 1},       {"abc", {}},      {"0", {}},           {"-1", {}},
        {"70000", {}},  {"65536", {}},    {"99999999999", {}}, {"", {}},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(MOMLClientSession::portOf(text), port) << '"' << text << '"';
}

class MOMLClientWindowTest : public EditorTest {
  protected:
    // Members are constructed before this body runs, so the log is ready when its address is
    // handed over.
    MOMLClientWindowTest() { Output::setLog(&log); }
    // The log is taken out while it still exists. Members of derived fixtures are destroyed before
    // this runs, so a session that closes at the end of a test can still write to it.
    ~MOMLClientWindowTest() override { Output::setLog(nullptr); }

    RecordingLog log;
};

// The connection without a window: the fields are plain values.
class MOMLClientSessionTest : public MOMLClientWindowTest {
  protected:
    MOMLClientSessionTest() {
        fields.address = "localhost";
        // The fake player's port differs from run to run, so it is taken from the player and never
        // written out as a number.
        fields.port = std::to_string(player.port());
        fields.service = "VJOUT";
        fields.connectionName = "_default";
    }

    // Checks the three buttons together, as they describe one state. (true, false, false) is
    // closed, (false, false, false) connecting, (false, true, true) connected and ready, and
    // (false, true, false) connected with sending off.
    bool buttons(bool connect, bool disconnect, bool send) const {
        return session.connectEnabled() == connect && session.disconnectEnabled() == disconnect &&
               session.sendEnabled() == send;
    }

    // The order of these members matters at the end of a test: the session goes first, then the
    // fields its callback reads, then the player it talks to.
    kiv::test::FakePlayer player;
    MOMLClientFields fields;
    // The session gets the field values through this callback, which returns a fresh copy, so a
    // test changes a field and the next call works with the new value.
    MOMLClientSession session{[this] { return fields; }};
};

TEST_F(MOMLClientSessionTest, ConnectSendAndDisconnect) {
    fields.notifyResult = Ticked;
    // The reply ends with a NUL byte. The log must show the text decoded to UTF-8 and without that
    // byte, followed by an empty line.
    player.addReply(cp932("<moml><resultConnection/>受信</moml>") + QByteArray(1, '\0'));
    ASSERT_TRUE(buttons(true, false, false));
    session.connectToServer();
    // Checked before any event is handled, so the connection cannot have completed yet.
    EXPECT_TRUE(buttons(false, false, false)) << "connecting";
    const char *message = "<mop><connect><name>VJOUT</name><entry>_default</entry>"
                          "<encoding>ShiftJIS</encoding><notify><result>True</result></notify>"
                          "</connect></mop>";
    // The connection, the send and the reply all depend on events, so the test waits for the sixth
    // line before comparing the log as a whole.
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() >= 6; }));
    EXPECT_EQ(log.lines, (Lines{startLine("localhost", fields.port),
                                "サーバへの接続完了。MOML送信開始", message, "送信完了",
                                "MOPメソッド受信 :<moml><resultConnection/>受信</moml>", ""}));
    ASSERT_EQ(player.connections().size(), 1u);
    // The message is plain ASCII, so its bytes are the same in both encodings and can be compared
    // directly.
    EXPECT_EQ(player.connections()[0]->received, QByteArray(message)) << "no NUL is sent";
    EXPECT_TRUE(buttons(false, true, true));

    log.lines.clear();
    // The spaces and the tab around the text must be missing both from the log and from what is
    // sent.
    fields.data = "  <mop><send><text>ぼかし</text></send></mop>\t ";
    session.sendData();
    EXPECT_TRUE(buttons(false, true, false)) << "a second send waits for the first";
    ASSERT_TRUE(waitUntil([&] { return session.sendEnabled(); }));
    const std::string sent = "<mop><send><text>ぼかし</text></send></mop>";
    EXPECT_EQ(log.lines, (Lines{"データ送信: " + sent, "送信完了"}));
    // The session may call the send complete before the player has read it, so the test waits for
    // the full byte count. The count uses the converted text: ぼかし takes 6 bytes in CP932 but 9 in
    // UTF-8.
    ASSERT_TRUE(waitUntil([&] {
        return player.connections()[0]->received.size() ==
               qsizetype(strlen(message)) + cp932(sent).size();
    }));
    EXPECT_TRUE(player.connections()[0]->received.endsWith(cp932(sent)));

    log.lines.clear();
    session.disconnectFromServer();
    // Disconnecting takes effect at once on this side, so the line and the buttons are checked
    // without waiting. Only the player's view of the close needs a wait.
    EXPECT_EQ(log.lines, (Lines{"サーバへの接続終了"}));
    EXPECT_TRUE(buttons(true, false, false));
    EXPECT_TRUE(session.isClosed());
    EXPECT_TRUE(waitUntil([&] { return player.connections()[0]->closed; }));
}

TEST_F(MOMLClientSessionTest, AnEmptySendTextSendsNothingAndKeepsSendOff) {
    session.connectToServer();
    ASSERT_TRUE(waitUntil([&] { return session.sendEnabled(); }));
    log.lines.clear();
    // Blanks alone count as empty, because the text is trimmed before it is looked at.
    fields.data = "   ";
    session.sendData();
    EXPECT_EQ(log.lines, (Lines{"送信データが指定されていません。"}));
    // Sending stays off although no send is under way: with nothing written, no completion arrives
    // to turn it on again. The connection itself stays open.
    EXPECT_TRUE(buttons(false, true, false));
    session.disconnectFromServer();
    // Once the player has seen the close nothing more can arrive, so its received bytes are final.
    ASSERT_TRUE(waitUntil([&] { return player.connections()[0]->closed; }));
    EXPECT_EQ(player.connections()[0]->received,
              QByteArray::fromStdString(MOMLClientSession::connectionMessage(fields)))
        << "only the connection message";
    // Reconnecting: the connection message's completion turns it on again.
    session.connectToServer();
    EXPECT_TRUE(waitUntil([&] { return session.sendEnabled(); }));
}

TEST_F(MOMLClientSessionTest, MissingAddressPortOrNameLogsOneLineAndNothingElse) {
    struct Case {
        const char *address, *port, *name, *line;
    };
    // A copy is needed: the table below keeps pointers into this string, while the loop overwrites
    // fields.port.
    const std::string port = fields.port;
    const Case cases[] = {
        {"  ", port.c_str(), "_default", "Error: サーバのアドレスが指定されていません。"},
        {"localhost", "", "_default", "Error: ポート番号が指定されていません。"},
        {"localhost", " ", "_default", "Error: ポート番号が指定されていません。"},
        {"localhost", port.c_str(), " ", "Error: コネクション名が指定されていません。"},
    };
    for (const Case &c : cases) {
        log.lines.clear();
        fields.address = c.address;
        fields.port = c.port;
        fields.connectionName = c.name;
        session.connectToServer();
        // The single line also shows that no attempt began, since an attempt would log its start
        // line first.
        EXPECT_EQ(log.lines, Lines{c.line}) << c.line;
        EXPECT_TRUE(buttons(true, false, false));
        EXPECT_TRUE(session.isClosed());
    }
}

TEST_F(MOMLClientSessionTest, APortTextThatNamesNoPortNeverConnects) {
    // 65536 past the player's own port: a port taken modulo 65536 would
    // reach the player.
    const std::string wrapped = std::to_string(player.port() + 65536);
    // For a player on port 50000 the last text is "115536", whose low 16 bits are 50000 again. It
    // must be refused as a whole, just like "70000".
    for (const std::string &text :
         {std::string("abc"), std::string("0"), std::string("-1"), std::string("70000"), wrapped}) {
        log.lines.clear();
        fields.port = text;
        session.connectToServer();
        // Unlike an empty port, a wrong one is found only after the start line has been logged.
        // The failure carries the number -1 and is followed by the usual closing line.
        EXPECT_EQ(
            log.lines,
            (Lines{startLine("localhost", text),
                   "MOMLの送信に失敗しました。エラー番号-1 :ポート番号が正しくありません: " + text,
                   "サーバへの接続終了"}))
            << text;
        EXPECT_TRUE(buttons(true, false, false));
        EXPECT_TRUE(session.isClosed());
    }
    // Connections reach the player in the order they were started: the
    // valid one is the first it sees.
    fields.port = std::to_string(player.port());
    session.connectToServer();
    ASSERT_TRUE(waitUntil([&] { return session.sendEnabled(); }));
    // Exactly one connection means that none of the five attempts before reached the player.
    EXPECT_EQ(player.connections().size(), 1u);
}

TEST_F(MOMLClientSessionTest, ARefusedConnectionLogsTheErrorAndCloses) {
    fields.address = " localhost ";
    fields.port = std::to_string(closedPort());
    session.connectToServer();
    // Waits for at least three lines and then demands exactly three, so an extra line from a
    // second report of the same error would fail.
    ASSERT_TRUE(waitUntil([&] { return log.lines.size() >= 3; }));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], startLine(" localhost ", fields.port)) << "logged as typed";
    // Qt's number for a refused connection is 0. Only the beginning is compared, because the
    // description after the colon depends on the system.
    EXPECT_TRUE(log.lines[1].starts_with("MOMLの送信に失敗しました。エラー番号 0 :"))
        << log.lines[1];
    EXPECT_GT(log.lines[1].size(), std::string("MOMLの送信に失敗しました。エラー番号 0 :").size())
        << "with the socket's description";
    EXPECT_EQ(log.lines[2], "サーバへの接続終了");
    EXPECT_TRUE(buttons(true, false, false));
}

TEST_F(MOMLClientSessionTest, TheServerClosingRunsTheCloseHandlingOnly) {
    // The player closes the connection as soon as it has read something, so the end comes from the
    // other side.
    player.closeOnRead(true);
    session.connectToServer();
    ASSERT_TRUE(waitUntil([&] { return session.isClosed(); }));
    // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "サーバへの接続終了");
    // Qt reports a close by the other side as a socket error too. It must not be logged as a
    // failed send, hence the look through all lines.
    for (const std::string &line : log.lines)
        EXPECT_FALSE(line.starts_with("MOMLの送信に失敗しました")) << line;
    EXPECT_TRUE(buttons(true, false, false));
}

// ---- the window --------------------------------------------------------------------

template <class W> W *child(QWidget *form, const char *name) {
    // Finds a control by type and object name. A control of another type under the same name is
    // not found and is reported like a missing one.
    W *found = form->findChild<W *>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

TEST_F(MOMLClientWindowTest, ControlsStartAsSpecifiedAndTheCloseBoxOnlyHides) {
    // The profile has to be loaded before initialize(), because the window takes its visibility
    // and placement from it.
    ASSERT_TRUE(frame().InitializeProfile());
    CueWndMOMLClient client;
    client.initialize();
    frmMOMLClient *form = client.form();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("MOMLクライアント"));
    EXPECT_FALSE(form->isVisible()) << "the profile's default is hidden";
    EXPECT_EQ(child<QLineEdit>(form, "TextAddress")->text(), QStringLiteral("localhost"));
    EXPECT_EQ(child<QLineEdit>(form, "TextPort")->text(), QStringLiteral("2000"));
    EXPECT_EQ(child<QComboBox>(form, "ComboService")->currentText(), QStringLiteral("制御(VJOUT)"));
    EXPECT_EQ(child<QComboBox>(form, "ComboService")->count(), 4);
    EXPECT_EQ(child<QComboBox>(form, "ComboName")->currentText(), QStringLiteral("_default"));
    EXPECT_TRUE(child<QLineEdit>(form, "TextData")->text().isEmpty());
    EXPECT_TRUE(child<QPushButton>(form, "cmdConnect")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(form, "cmdDisconnect")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(form, "CmdSend")->isEnabled());
    EXPECT_EQ(child<QPushButton>(form, "CmdSend")->text(), QStringLiteral("送信(&S)"));
    for (const char *name : {"CheckNotifyState", "CheckNotifyResult"}) {
        auto *box = child<QCheckBox>(form, name);
        EXPECT_EQ(box->checkState(), Qt::PartiallyChecked) << name;
        // The box starts undetermined, and the first click ticks it. From then on clicks only
        // switch between ticked and cleared, so the third click ticks it again.
        box->click();
        EXPECT_EQ(box->checkState(), Qt::Checked) << name;
        box->click();
        EXPECT_EQ(box->checkState(), Qt::Unchecked) << name;
        box->click();
        EXPECT_EQ(box->checkState(), Qt::Checked) << name << ": never undetermined again";
    }

    // "接続" is the default button: Enter in a text box presses it.
    child<QLineEdit>(form, "TextAddress")->clear();
    // With the address cleared, pressing the button yields one error line and no connection, which
    // is enough to show that Enter reached it.
    QTest::keyClick(child<QLineEdit>(form, "TextAddress"), Qt::Key_Return);
    EXPECT_EQ(log.lines, Lines{"Error: サーバのアドレスが指定されていません。"});

    const int menuUpdates = mainWindow.menuUpdates;
    form->show();
    // close() returns false because the form refuses the close event and hides itself instead. The
    // main window's menus are refreshed once, so that the item for this window can follow.
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(mainWindow.menuUpdates, menuUpdates + 1);
}

TEST_F(MOMLClientWindowTest, TheWindowSendsWhatItsControlsHold) {
    ASSERT_TRUE(frame().InitializeProfile());
    // Declared before the client so that the client, and with it the connection, is destroyed
    // first.
    kiv::test::FakePlayer player;
    CueWndMOMLClient client;
    client.initialize();
    frmMOMLClient *form = client.form();
    form->show();
    kiv::test::expectNoClippedText(form);
    child<QLineEdit>(form, "TextPort")->setText(QString::number(player.port()));
    // One click takes the box from undetermined to ticked, so the message carries result True. The
    // other box is left alone and adds nothing.
    child<QCheckBox>(form, "CheckNotifyResult")->click();
    auto *send = child<QPushButton>(form, "CmdSend");
    child<QPushButton>(form, "cmdConnect")->click();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    const QByteArray first("<mop><connect><name>VJOUT</name><entry>_default</entry>"
                           "<encoding>ShiftJIS</encoding><notify><result>True</result></notify>"
                           "</connect></mop>");
    // The send button comes back when the client has finished writing, and the player may read the
    // bytes a little later.
    EXPECT_TRUE(waitUntil([&] { return player.connections().at(0)->received == first; }))
        << player.connections().at(0)->received.toStdString();
    EXPECT_FALSE(child<QPushButton>(form, "cmdConnect")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(form, "cmdDisconnect")->isEnabled());

    // The blanks must be trimmed, so the player's data ends in exactly "<mop/>".
    child<QLineEdit>(form, "TextData")->setText(QStringLiteral(" <mop/> "));
    send->click();
    EXPECT_FALSE(send->isEnabled()) << "until the send completes";
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return player.connections().at(0)->received.endsWith("<mop/>"); }));

    // The close box leaves the connection as it is.
    EXPECT_FALSE(form->close());
    // Hiding the form does not end the session, so a connection can go on while its window is out
    // of sight.
    EXPECT_FALSE(form->session().isClosed());
    form->show();
    EXPECT_TRUE(child<QPushButton>(form, "cmdDisconnect")->isEnabled());

    child<QPushButton>(form, "cmdDisconnect")->click();
    EXPECT_TRUE(child<QPushButton>(form, "cmdConnect")->isEnabled());
    EXPECT_FALSE(send->isEnabled());

    // A service typed over the list goes as typed; the name is trimmed.
    child<QComboBox>(form, "ComboService")->setEditText(QStringLiteral("MY SERVICE"));
    child<QComboBox>(form, "ComboName")->setEditText(QStringLiteral(" stage "));
    // The second click in this test clears the box, so this message says result False where the
    // first one said True.
    child<QCheckBox>(form, "CheckNotifyResult")->click();
    child<QPushButton>(form, "cmdConnect")->click();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    // Reconnecting makes a new connection at the player; the bytes checked below belong to that
    // one alone.
    ASSERT_EQ(player.connections().size(), 2u);
    const QByteArray second("<mop><connect><name>MY SERVICE</name><entry>stage</entry>"
                            "<encoding>ShiftJIS</encoding><notify><result>False</result></notify>"
                            "</connect></mop>");
    EXPECT_TRUE(waitUntil([&] { return player.connections()[1]->received == second; }))
        << player.connections()[1]->received.toStdString();
    // Sending typed text must not add it to the list, which would shift what a list position
    // stands for.
    EXPECT_EQ(child<QComboBox>(form, "ComboService")->count(), 4) << "typed text is no item";
}

TEST_F(MOMLClientWindowTest, PlacementFromTheProfileStaysOnTheScreenAndIsSavedBack) {
    ASSERT_TRUE(frame().InitializeProfile());
    // Writes a profile value straight into the loaded fields. The key must already exist, since
    // the result of find() is used unchecked.
    auto set = [this](const char *key, const std::string &value) {
        setFieldValue(frame().SubWindowInfo().find(key)->get(), value);
    };
    set("SubWindow_MOMLClient_Left", " 1000000");
    set("SubWindow_MOMLClient_Top", "-15000");
    set("SubWindow_MOMLClient_Visible", "True");
    {
        // The block ends this client before a second one is made from changed values further down.
        CueWndMOMLClient client;
        client.initialize();
        frmMOMLClient *form = client.form();
        const QRect available = form->screen()->availableGeometry();
        EXPECT_TRUE(form->isVisible());
        // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0,
        // right() is 1919, and a form 300 wide belongs at 1620.
        EXPECT_EQ(form->x(), available.right() + 1 - form->width()) << "flush right";
        EXPECT_EQ(form->y(), available.top());
        // Hidden just before saving, so the "False" found afterwards must come from the form's
        // present state and not from the "True" that was loaded.
        form->hide();
        client.saveProfile();
    }
    const std::string left =
        frame().profileValue(frame().SubWindowInfo(), "SubWindow_MOMLClient_Left");
    ASSERT_FALSE(left.empty());
    // A number that is not negative is stored with a leading blank in the place of the sign, the
    // same form as the values set above.
    EXPECT_EQ(left.front(), ' ');
    EXPECT_EQ(frame().profileValue(frame().SubWindowInfo(), "SubWindow_MOMLClient_Visible"),
              "False");

    set("SubWindow_MOMLClient_Left", "-1000000");
    set("SubWindow_MOMLClient_Top", " 1000000");
    // Now the opposite corner: far to the left and far below, so each coordinate is held at the
    // other edge of the screen.
    CueWndMOMLClient client;
    client.initialize();
    const QRect available = client.form()->screen()->availableGeometry();
    EXPECT_EQ(client.form()->x(), available.left());
    EXPECT_EQ(client.form()->y(), available.bottom() + 1 - client.form()->height());
}

// ---- keys and menus the tool windows share -----------------------------------------

class FakeClipboard : public IClipboard {
  public:
    std::string content;
    // Empty content counts as no text, so an emptied clipboard and one that was never filled look
    // the same.
    bool hasText() const override { return !content.empty(); }
    std::string text() const override { return content; }
    void setText(const std::string &text) override { content = text; }
};

// Both tool windows made and shown, with their show commands installed as
// the program installs them.
class ToolWindows : public EditorTest {
  protected:
    ToolWindows() {
        // Each replaced factory is kept, because the registry outlives the fixture and later tests
        // need it as it was.
        m_previous[0] = Commands::setFactory("CueCmdShowOutput",
                                             [] { return std::make_unique<CueCmdShowOutput>(); });
        m_previous[1] = Commands::setFactory(
            "CueCmdShowMOMLClient", [] { return std::make_unique<CueCmdShowMOMLClient>(); });
        Clipboard::set(&clipboard);
        // Loading the profile has to come before the two initialize() calls. It is an EXPECT
        // because an ASSERT cannot be used in a constructor.
        EXPECT_TRUE(frame().InitializeProfile());
        output.initialize();
        client.initialize();
        // The show commands get no window passed to them; they reach the two tool windows through
        // the main window, so both are listed there.
        mainWindow.subWindows = {&output, &client};
        output.form()->show();
        client.form()->show();
    }
    ~ToolWindows() override {
        // The list and the clipboard setting hold addresses of this fixture's members, so both are
        // cleared while those members still exist.
        mainWindow.subWindows.clear();
        Clipboard::set(nullptr);
        Commands::setFactory("CueCmdShowOutput", std::move(m_previous[0]));
        Commands::setFactory("CueCmdShowMOMLClient", std::move(m_previous[1]));
    }

    QPlainTextEdit *box() { return output.form()->editOutput(); }
    // Compares the whole caption, including the bracketed mnemonic with its ampersand. A caption
    // that is not found is reported as a failure, and null is returned.
    QAction *menuAction(const char *text) {
        for (QAction *action : output.form()->contextMenu()->actions())
            if (action->text() == QString::fromUtf8(text))
                return action;
        ADD_FAILURE() << text;
        return nullptr;
    }

    FakeClipboard clipboard;
    CueWndOutput output;
    CueWndMOMLClient client;

  private:
    Commands::Factory m_previous[2];
};

TEST_F(ToolWindows, F2AndF4WorkInBothWindows) {
    frmOutput *out = output.form();
    frmMOMLClient *moml = client.form();
    // This only looks the command up and does not run it: the output window is still open when F2
    // is first pressed below. The second argument makes no difference to F2.
    EXPECT_TRUE(PlayList::getMainFrame().getDefaultKeyCommand(MainFrame::KeyF2, 7));
    EXPECT_FALSE(PlayList::getMainFrame().getDefaultKeyCommand(114, 0)) << "F3 has none";

    QTest::keyClick(box(), Qt::Key_F4);
    EXPECT_FALSE(moml->isVisible());
    QTest::keyClick(box(), Qt::Key_F4);
    EXPECT_TRUE(moml->isVisible());
    // The key hides the very window it was pressed in, so the command has to cope with its own
    // sender disappearing.
    QTest::keyClick(box(), Qt::Key_F2);
    EXPECT_FALSE(out->isVisible());

    // The output window is hidden at this point. Each round shows it and hides it again, so every
    // control starts from the same state.
    for (const char *name : {"TextAddress", "TextPort", "TextData", "cmdConnect"}) {
        QTest::keyClick(child<QWidget>(moml, name), Qt::Key_F2);
        EXPECT_TRUE(out->isVisible()) << name;
        QTest::keyClick(child<QWidget>(moml, name), Qt::Key_F2);
        EXPECT_FALSE(out->isVisible()) << name;
    }
    // F4 in a combo box runs the command instead of opening the list.
    auto *service = child<QComboBox>(moml, "ComboService");
    // A combo box normally opens its list on F4, so the key must be taken before the box handles
    // it.
    QTest::keyClick(service, Qt::Key_F4);
    EXPECT_FALSE(moml->isVisible());
    EXPECT_FALSE(service->view()->isVisible());
    // F4 has just hidden this window, so it is shown again for the remaining keys.
    moml->show();
    QTest::keyClick(child<QWidget>(moml, "ComboName"), Qt::Key_F2);
    EXPECT_TRUE(out->isVisible());
    // The check boxes answer no application key.
    QTest::keyClick(child<QWidget>(moml, "CheckNotifyState"), Qt::Key_F2);
    // Still visible from the step before. Had the check box passed F2 on, the toggle would have
    // hidden the window.
    EXPECT_TRUE(out->isVisible());
    // Other keys do their normal work.
    auto *data = child<QLineEdit>(moml, "TextData");
    QTest::keyClicks(data, "ab");
    EXPECT_EQ(data->text(), QStringLiteral("ab"));
}

TEST_F(ToolWindows, TheOutputBoxSelectsAllWithCtrlA) {
    Output::outputString("one");
    Output::outputString("two");
    QTest::keyClick(box(), Qt::Key_A, Qt::ControlModifier);
    // selectedText() gives paragraph breaks as U+2029 instead of a newline. The one at the end
    // shows that each output line is closed with a break.
    EXPECT_EQ(box()->textCursor().selectedText(), QStringLiteral("one\u2029two\u2029"));
    // Ctrl with another modifier is no select-all.
    box()->moveCursor(QTextCursor::End);
    // moveCursor has dropped the earlier selection, so any selection found now would come from
    // this key press.
    QTest::keyClick(box(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(box()->textCursor().hasSelection());
}

TEST_F(ToolWindows, TheOutputContextMenu) {
    QStringList texts;
    // Separators carry no text, so they are written as "-" to make their positions part of the
    // comparison.
    for (QAction *action : output.form()->contextMenu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("全て選択(&A)"), QStringLiteral("コピー(&C)"),
                                  QStringLiteral("-"), QStringLiteral("クリア(R)"),
                                  QStringLiteral("-"), QStringLiteral("非表示(&H)")}));

    // Emitting the signal stands for a right click. The menu must open without blocking, as the
    // next line runs while it is still showing.
    emit box()->customContextMenuRequested(QPoint(2, 2));
    EXPECT_TRUE(output.form()->contextMenu()->isVisible());
    output.form()->contextMenu()->hide();

    Output::outputString("サーバへの接続終了");
    clipboard.content = "old";
    // Moving the cursor without keeping an anchor leaves nothing selected, which the first copy
    // needs.
    box()->moveCursor(QTextCursor::End);
    menuAction("コピー(&C)")->trigger();
    EXPECT_EQ(clipboard.content, "") << "nothing selected empties the clipboard";
    menuAction("全て選択(&A)")->trigger();
    menuAction("コピー(&C)")->trigger();
    // The copied text has a plain newline where selectedText() would give U+2029, and the line's
    // closing break is included.
    EXPECT_EQ(clipboard.content, "サーバへの接続終了\n");

    menuAction("クリア(R)")->trigger();
    // Clearing must empty both the stored log and the box that displays it.
    EXPECT_TRUE(output.log().text().isEmpty());
    EXPECT_TRUE(box()->toPlainText().isEmpty());

    menuAction("非表示(&H)")->trigger();
    EXPECT_FALSE(output.form()->isVisible());
}

TEST_F(ToolWindows, TheShowCommandsFollowTheirWindows) {
    FakeMenuItem item;
    // Each call uses a fresh command object, so the tick has to come from the window's visibility
    // and not from anything the command remembers. The window argument is not needed.
    ASSERT_TRUE(CueCmdShowMOMLClient().doUpdateUI(nullptr, item));
    EXPECT_TRUE(item.isChecked);
    const int menuUpdates = mainWindow.menuUpdates;
    ASSERT_TRUE(CueCmdShowMOMLClient().doExecute(nullptr));
    EXPECT_FALSE(client.form()->isVisible());
    // Running the command refreshes the menus exactly once, the same as closing the window by its
    // close box.
    EXPECT_EQ(mainWindow.menuUpdates, menuUpdates + 1);
    CueCmdShowMOMLClient().doUpdateUI(nullptr, item);
    EXPECT_FALSE(item.isChecked);
    EXPECT_FALSE(Commands::updateUI("CueCmdShowMOMLClient", nullptr, nullptr)) << "no item";
}

// The main window with its tool windows as the program makes them.
class ToolWindowsOfTheMainWindow : public EditorTest {
  protected:
    ToolWindowsOfTheMainWindow() {
        // Clears the main window the base fixture set, so that the mdiFormCueforge made in the
        // test takes that place.
        PlayList::setMainWindow(nullptr);
        // The factories have to be installed before the main window is made, since it creates its
        // tool windows through them. Each one replaced is kept for the destructor.
        m_windows[0] =
            SubWindows::setFactory("CueWndOutput", [] { return std::make_unique<CueWndOutput>(); });
        m_windows[1] = SubWindows::setFactory("CueWndMOMLClient",
                                              [] { return std::make_unique<CueWndMOMLClient>(); });
        m_commands[0] = Commands::setFactory("CueCmdShowOutput",
                                             [] { return std::make_unique<CueCmdShowOutput>(); });
        m_commands[1] = Commands::setFactory(
            "CueCmdShowMOMLClient", [] { return std::make_unique<CueCmdShowMOMLClient>(); });
    }
    ~ToolWindowsOfTheMainWindow() override {
        SubWindows::setFactory("CueWndOutput", std::move(m_windows[0]));
        SubWindows::setFactory("CueWndMOMLClient", std::move(m_windows[1]));
        Commands::setFactory("CueCmdShowOutput", std::move(m_commands[0]));
        Commands::setFactory("CueCmdShowMOMLClient", std::move(m_commands[1]));
    }

  private:
    SubWindows::Factory m_windows[2];
    Commands::Factory m_commands[2];
};

// The menus of the main window carry F2 and F4 too; a key in a tool window
// runs its command once, not once more through a menu.
TEST_F(ToolWindowsOfTheMainWindow, AKeyInAToolWindowRunsItsCommandOnce) {
    mdiFormCueforge window;
    window.startUp();
    window.show();
    frmOutput *out = nullptr;
    frmMOMLClient *moml = nullptr;
    // The collection holds the common base type, so the casts pick out the two windows whatever
    // their order in it.
    for (CueSubWindow *subWindow : window.getSubWindowCollection()) {
        if (auto *output = dynamic_cast<CueWndOutput *>(subWindow))
            out = output->form();
        if (auto *client = dynamic_cast<CueWndMOMLClient *>(subWindow))
            moml = client->form();
    }
    ASSERT_TRUE(out && moml);
    out->show();
    // The window is made active and the box focused so that the key takes the route it would in
    // real use, where menu shortcuts also get their chance.
    out->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(out));
    out->editOutput()->setFocus();
    // The commands toggle, so a second run would undo the first. The hidden window being visible
    // after one F4 therefore proves a single run.
    QTest::keyClick(out->editOutput(), Qt::Key_F4);
    EXPECT_TRUE(moml->isVisible());
    moml->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(moml));
    auto *address = child<QLineEdit>(moml, "TextAddress");
    address->setFocus();
    QTest::keyClick(address, Qt::Key_F2);
    EXPECT_FALSE(out->isVisible());
    // Pressed in the window it controls: one run hides it, while a second run through a menu would
    // bring it back.
    QTest::keyClick(address, Qt::Key_F4);
    EXPECT_FALSE(moml->isVisible());
}

class StatusBarCommand : public EditorTest {
  protected:
    StatusBarCommand() { PlayList::setMainWindow(nullptr); }
};

TEST_F(StatusBarCommand, TogglesTheMainWindowsStatusBar) {
    // The window is neither shown nor started up. The checks below use isHidden(), which reports
    // an explicit hide, because isVisible() would be false throughout.
    mdiFormCueforge window;
    FakeMenuItem item;
    ASSERT_TRUE(CueCmdShowStatusBar().doUpdateUI(nullptr, item));
    EXPECT_TRUE(item.isChecked);
    ASSERT_TRUE(CueCmdShowStatusBar().doExecute(nullptr));
    EXPECT_TRUE(window.statusBar()->isHidden());
    CueCmdShowStatusBar().doUpdateUI(nullptr, item);
    EXPECT_FALSE(item.isChecked);
    // The second run brings the bar back, so the command works from the bar's present state and
    // keeps none of its own.
    ASSERT_TRUE(CueCmdShowStatusBar().doExecute(nullptr));
    EXPECT_FALSE(window.statusBar()->isHidden());
}

} // namespace
} // namespace cftest
