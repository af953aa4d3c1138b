// Takes: the MOP texts built from a document's rows, and the exchange with a
// fake player over loopback, with the lines it logs.
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "MOMLBuilder.h"
#include "OutputLog.h"
#include "TakeCommands.h"
#include "TakeSession.h"

#include "kivtest/fakeplayer.h"
#include "kivtext/text.h"
#include "kivtext/values.h"
#include "kivui/testing.h"

#include <QTcpServer>

namespace cftest {
namespace {

using namespace cueforge;

// Tests the two halves of a take: the text generateMOML builds from the selected rows, and the
// exchange in which a TakeSession sends that text to a FakePlayer. The Take fixture installs a
// RecordingLog as the log behind Output, so the lines of an exchange can be compared in order.
// TakeWindow gives a FakeWindow a session of its own, which the take commands reach through
// takeSocket(). A command only starts the exchange, so the tests wait for the session to close, or
// for a number of log lines, before they check the outcome.
class RecordingLog : public IOutputLog {
  public:
    std::vector<std::string> lines;
    int clears = 0;
    void outputString(const std::string &text) override { lines.push_back(text); }
    void clearOutput() override {
        lines.clear();
        ++clears;
    }
};

// A document window with a real take socket.
class TakeWindow : public FakeWindow {
  public:
    // Ends up as the target attribute of each effect element, as in target="2" when this is 2.
    int target = 0;
    // The session's callback is counted as a menu update, because the take items depend on whether
    // a take is under way. menuUpdates belongs to the base class, so it exists before the session
    // and outlives it.
    TakeSession session{[this] { ++menuUpdates; }};
    int sendTarget() const override { return target; }
    TakeSession *takeSocket() override { return &session; }
};

using Slots = std::vector<std::string>;

class Take : public EditorTest {
  protected:
    Take() { Output::setLog(&log); }
    // The log is taken out before the member it points to is destroyed; otherwise Output would
    // keep a dangling pointer.
    ~Take() override { Output::setLog(nullptr); }

    const MOMLBuilder &builder() { return frame().getMOMLBuilder(); }

    // The three counts cover the cases of the count attribute: " 3 " is trimmed to 3, an empty one
    // leaves the attribute out, and 1 is used as it stands. The third value is Japanese, so that
    // the encoding of the sent bytes matters.
    std::unique_ptr<PlayListDocument> effects() {
        return readDocument("RepeatEffect",
                            bookXml({{"type", "RepeatEffect"}},
                                    {{{"name", "blur"}, {"value", "5"}, {"count", " 3 "}},
                                     {{"name", "fade"}, {"value", "x"}, {"count", ""}},
                                     {{"name", "glow"}, {"value", "ぼかし"}, {"count", "1"}}}),
                            1);
    }
    std::unique_ptr<PlayListDocument> playList(const std::string &file = "a.swf",
                                               const std::string &label = "start") {
        return readDocument(
            "PlayList",
            bookXml({{"type", "PlayList"}}, {{{"filename", file}, {"frameLabel", label}}}), 1);
    }

    // Appends a target chapter named `tagName` whose rows hold the given
    // slot texts.
    void addTargetChapter(PlayListDocument &document, const std::string &tagName,
                          const std::vector<Slots> &rows) {
        // Two XML texts are built side by side: a scheme that maps chapter/target elements to rows
        // with the fields s0, s1 and so on, and the data in that shape.
        ComPtr<ITrove> trove = PlayList::getDatabase();
        std::string scheme = "<s><KWB_Target><KWB_Scan>chapter</KWB_Scan><KWB_Scan>target</"
                             "KWB_Scan></KWB_Target><KWB_Mapping>";
        std::string xml = "<b><chapter>";
        // The scheme needs a field for each slot of the widest row; a shorter row leaves out its
        // last elements.
        std::size_t width = 0;
        for (const Slots &row : rows)
            width = std::max(width, row.size());
        for (std::size_t j = 0; j < width; ++j)
            scheme += "<KWB_Value Name=\"s" + std::to_string(j) + "\"/>";
        scheme += "</KWB_Mapping></s>";
        for (const Slots &row : rows) {
            xml += "<target>";
            // A slot's text is itself XML, so it is escaped to be stored as the text of one field
            // and not as child elements.
            for (std::size_t j = 0; j < row.size(); ++j)
                xml += "<s" + std::to_string(j) + ">" + kiv::text::escapeXml(row[j]) + "</s" +
                       std::to_string(j) + ">";
            xml += "</target>";
        }
        xml += "</chapter></b>";
        ComPtr<IKWBSchema> schema;
        ComPtr<IKWBConnection> connection;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void.
        ASSERT_EQ(trove->createSchema(schema.put()), S_OK);
        ASSERT_EQ(schema->loadXml(bstr(scheme), stXML, &loaded), S_OK);
        ASSERT_EQ(trove->createConnection(connection.put()), S_OK);
        ASSERT_EQ(connection->loadXml(bstr(xml), stXML, &loaded), S_OK);
        ComPtr<IPlayListChapter> chapter, added;
        ComPtr<IPlayListChapters> chapters;
        ASSERT_EQ(frame().getLibrary()->createChapter(schema.get(), connection.get(), bstr(tagName),
                                                      chapter.put()),
                  S_OK);
        document.getBook()->get_chapters(chapters.put());
        chapters->add(chapter.get(), added.put());
    }
    void addTargets(PlayListDocument &document, bool withSlots = true) {
        // The same two slots serve all three chapters. In the expected text the targets from the
        // first slot appear with parameter 0, and the effectNumber from the second with parameter
        // 1.
        const Slots targets{"<a><targets><t>1</t></targets></a>", "<a effectNumber=\"3\"/>"};
        addTargetChapter(document, "linkmovie_target", {targets});
        addTargetChapter(document, "repeateffect_target", {targets});
        if (withSlots)
            addTargetChapter(document, "selecteffect_target", {targets});
    }

    // Returns false if the session is still open when waitUntil gives up, so callers wrap it in an
    // assertion.
    bool waitClosed(TakeWindow &w) {
        return kiv::test::waitUntil([&] { return w.session.isClosed(); });
    }
    std::string startLine(quint16 port) {
        return "サーバへの接続開始 ホスト:localhost ポート:" + std::to_string(port);
    }

    RecordingLog log;
};

// The texts are compared character by character, so the space before the closing bracket of
// selectEffect is part of what is expected.
constexpr const char *PlayListTake =
    "<mop><send><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></send><load><targets><t>1</t>"
    "</targets><parameters><parameter>0</parameter></parameters></load><setEffect><targets><t>1"
    "</t></targets><parameters><parameter>0</parameter></parameters></setEffect><selectEffect "
    "effectNumber=\"3\" ><parameters><parameter>1</parameter></parameters></selectEffect></mop>";

TEST_F(Take, RepeatEffectRowsInSelectionOrderWithTrimmedCount) {
    auto document = effects();
    const Selection rows{0, 1};
    EXPECT_EQ(builder().generateMOML(2, document.get(), &rows),
              "<mop><send><setEffect><blur target=\"2\" count=\"3\" >5</blur><fade target=\"2\" "
              ">x</fade></setEffect></send></mop>");
    // The rows come out in the order they were selected and are not sorted by position: with {1,
    // 0} fade stands before blur.
    const Selection reversed{1, 0};
    EXPECT_EQ(builder().generateMOML(0, document.get(), &reversed),
              "<mop><send><setEffect><fade target=\"0\" >x</fade><blur target=\"0\" count=\"3\" "
              ">5</blur></setEffect></send></mop>");
    // Without a selection there is no text, although isUsing accepts an effect document with a
    // null selection.
    EXPECT_EQ(builder().generateMOML(0, document.get(), nullptr), "");
}

TEST_F(Take, PlayListRowWithTargetChapters) {
    auto document = playList();
    addTargets(*document);
    const Selection row{0};
    // The 7 appears nowhere in the expected text: the targets of a PlayList row come from its
    // chapters, not from this argument.
    EXPECT_EQ(builder().generateMOML(7, document.get(), &row), PlayListTake);
}

TEST_F(Take, PlayListTargetPartNeedsAllThreeChapters) {
    auto document = playList();
    // Leaves out selecteffect_target. The two chapters that remain hold usable targets, yet
    // nothing of them may appear.
    addTargets(*document, false);
    const Selection row{0};
    EXPECT_EQ(builder().generateMOML(0, document.get(), &row),
              "<mop><send><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></send></mop>");
}

TEST_F(Take, PlayListReadingStopsAtTheFirstSlotThatIsNotXml) {
    // A blank file name and an empty label give no load and no gotoAndPlay, but the empty send
    // element stays.
    auto document = playList(" ", "");
    // The first slot gives target 2, with the element beside its targets ignored. The second is
    // not XML and ends the reading, so target 9 in the third never shows.
    const Slots targets{"<a><x/><targets><t>2</t></targets></a>", "not xml",
                        "<a><targets><t>9</t></targets></a>"};
    addTargetChapter(*document, "linkmovie_target", {targets});
    // XML without targets gives no setEffect, and the empty effectNumber below gives no
    // selectEffect.
    addTargetChapter(*document, "repeateffect_target", {{"<a/>"}});
    addTargetChapter(*document, "selecteffect_target", {{"<a effectNumber=\"\"/>"}});
    const Selection row{0};
    EXPECT_EQ(builder().generateMOML(0, document.get(), &row),
              "<mop><send></send><load><targets><t>2</t></targets><parameters><parameter>0"
              "</parameter></parameters></load></mop>");
}

TEST_F(Take, WhatCanBeTaken) {
    auto effectDocument = effects();
    auto playListDocument = playList();
    const Selection none, one{0}, two{0, 1};
    // An effect document can be taken with a null selection or with one or more rows, but not with
    // an empty selection. A PlayList needs exactly one row, and no document can never be taken.
    struct Case {
        PlayListDocument *document;
        const Selection *selection;
        bool usable;
    } cases[] = {
        {effectDocument.get(), nullptr, true},
        {effectDocument.get(), &two, true},
        {effectDocument.get(), &none, false},
        {playListDocument.get(), &one, true},
        {playListDocument.get(), &two, false},
        {playListDocument.get(), nullptr, false},
        {nullptr, &one, false},
    };
    // In a failure message 99 stands for a null selection, which has no size to print.
    for (const Case &c : cases)
        EXPECT_EQ(builder().isUsing(c.document, c.selection), c.usable)
            << (c.selection ? c.selection->size() : 99);
}

TEST_F(Take, ExchangeWithThePlayer) {
    kiv::test::FakePlayer player;
    // The text has 29 characters, so a length of 30 sends its terminating NUL along.
    player.addReply(QByteArray("<mop><result>0</result></mop>", 30));
    TakeWindow w;
    w.document = effects();
    w.UpdateRecordTable();
    // Row 2 is selected before row 0, so glow must come before blur in what is sent.
    w.setSelection(Selection{2, 0});
    w.target = 2;
    w.session.setEndpoint("localhost", player.port());

    ASSERT_TRUE(Commands::execute("CueCmdTakeSelected", &w));
    FakeMenuItem item;
    // No waiting comes between the command and this check, so the session is still open and the
    // item has to be off.
    Commands::updateUI("CueCmdTakeSelected", &w, &item);
    EXPECT_FALSE(item.isEnabled) << "a second take waits for the first";
    ASSERT_TRUE(waitClosed(w));
    // The session closing does not show that the player has read everything. The received bytes
    // are compared only once the player's side is closed too.
    ASSERT_TRUE(kiv::test::waitUntil(
        [&] { return player.connections().size() == 1 && player.connections()[0]->closed; }));

    const std::string take = "<mop><send><setEffect><glow target=\"2\" count=\"1\" >ぼかし</glow>"
                             "<blur target=\"2\" count=\"3\" >5</blur></setEffect></send></mop>";
    // The player gets code page 932 bytes, while the log below holds the same texts as UTF-8.
    const std::string sent = kiv::text::utf8ToCp932(TakeSession::ConnectionMessage + take);
    EXPECT_EQ(player.connections()[0]->received.toStdString(), sent);
    // The order of the lines shows the exchange: the connection message goes out first, the
    // player's reply comes in, and only then does the take follow.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{startLine(player.port()), "サーバへの接続完了MOML送信開始",
                                        TakeSession::ConnectionMessage,
                                        "MOPメソッド受信 :<mop><result>0</result></mop>", "", take,
                                        "MOMLの送信を完了しました。"}));
    // Nothing is pending once the take has been sent; a take that was never sent would still be
    // held here.
    EXPECT_TRUE(w.session.pendingText().empty());
    Commands::updateUI("CueCmdTakeSelected", &w, &item);
    EXPECT_TRUE(item.isEnabled);
}

TEST_F(Take, RefusedConnection) {
    // Listening on port 0 lets the system pick a free port. The probe closes at the end of the
    // block, so nothing listens there when the session connects.
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TakeWindow w;
    w.document = effects();
    w.UpdateRecordTable();
    // An empty selection does not keep CueCmdTakeAll from running, but it leaves
    // CueCmdTakeSelected disabled at the end.
    w.setSelection(Selection{});
    w.session.setEndpoint("localhost", port);
    ASSERT_TRUE(Commands::execute("CueCmdTakeAll", &w));
    // Counted after the start, so the larger number below must come from the failure and not from
    // the command.
    const int updatesAfterStart = w.menuUpdates;
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log.lines.size() >= 3; }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{startLine(port), "MOMLの送信に失敗しました",
                                                   "サーバへの接続終了"}));
    EXPECT_GT(w.menuUpdates, updatesAfterStart);
    FakeMenuItem selected, all;
    Commands::updateUI("CueCmdTakeSelected", &w, &selected);
    Commands::updateUI("CueCmdTakeAll", &w, &all);
    EXPECT_TRUE(all.isEnabled);
    EXPECT_FALSE(selected.isEnabled) << "an empty selection";
}

TEST_F(Take, PlayerClosingBeforeReplyingLeavesTheTakePending) {
    kiv::test::FakePlayer player;
    // The player reads the connection message and closes without a reply, so the session never
    // gets as far as sending the take.
    player.closeOnRead(true);
    TakeWindow w;
    w.document = playList();
    w.UpdateRecordTable();
    w.setSelection(Selection{0});
    w.session.setEndpoint("localhost", player.port());
    ASSERT_TRUE(Commands::execute("CueCmdTakeSelected", &w));
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log.lines.size() >= 4; }));
    EXPECT_EQ(log.lines.back(), "サーバへの接続終了");
    EXPECT_TRUE(waitClosed(w));
    // The unsent take is still held, although the session is closed.
    EXPECT_EQ(w.session.pendingText(),
              "<mop><send><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></send></mop>");
}

TEST_F(Take, CommandsThatDoNothing) {
    TakeWindow w;
    w.document = playList();
    w.UpdateRecordTable();
    w.setSelection(Selection{0});
    FakeMenuItem item;
    EXPECT_FALSE(Commands::execute("CueCmdTakeAll", &w)) << "a PlayList is taken row by row";
    Commands::updateUI("CueCmdTakeAll", &w, &item);
    EXPECT_FALSE(item.isEnabled);
    EXPECT_FALSE(Commands::execute("CueCmdTakeSelected", nullptr));
    // A plain FakeWindow has an effect document that could be taken, so the refusal is due to the
    // lacking socket alone.
    FakeWindow plain;
    plain.document = effects();
    EXPECT_FALSE(Commands::execute("CueCmdTakeAll", &plain)) << "a window without a take socket";
    // None of the refused commands may have logged even the line that starts a connection.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Take, ClearOutputBeforeTakeToggles) {
    FakeMenuItem item;
    EXPECT_FALSE(Commands::execute("CueCmdTakeClearOutput", nullptr)) << "no profile read yet";
    ASSERT_TRUE(frame().InitializeProfile());
    ASSERT_TRUE(Commands::updateUI("CueCmdTakeClearOutput", nullptr, &item));
    EXPECT_FALSE(item.isChecked);
    ASSERT_TRUE(Commands::execute("CueCmdTakeClearOutput", nullptr));
    Commands::updateUI("CueCmdTakeClearOutput", nullptr, &item);
    EXPECT_TRUE(item.isChecked);
    // The toggle ran without a window, and its one menu update reaches the main window.
    EXPECT_EQ(mainWindow.menuUpdates, 1);

    // The old line has to be gone and the start line has to come first, which shows that the log
    // is cleared before the take writes to it.
    log.lines = {"old"};
    TakeWindow w;
    w.document = effects();
    w.session.setEndpoint("localhost", 1);
    ASSERT_TRUE(Commands::execute("CueCmdTakeAll", &w));
    EXPECT_EQ(log.clears, 1);
    EXPECT_EQ(log.lines.front(), "サーバへの接続開始 ホスト:localhost ポート:1");
    // Only the closing is awaited; how the connection to port 1 ended does not matter here.
    ASSERT_TRUE(waitClosed(w));

    ASSERT_TRUE(Commands::execute("CueCmdTakeClearOutput", nullptr));
    Commands::updateUI("CueCmdTakeClearOutput", nullptr, &item);
    EXPECT_FALSE(item.isChecked);
}

} // namespace
} // namespace cftest
