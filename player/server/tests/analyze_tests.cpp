// The request analysis: one MOP document in; display sends, one reply, log
// lines, posted commands and the display state out.
#include "MOPTestSupport.h"
#include "RecordingSender.h"

#include "server/VJComponent.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

using kiv::com::ComError;
using namespace servertest;

namespace {

using Sent = RecordingSender::Sent;

// The test framework builds a new fixture for each test, so engine state and recorded output do
// not carry over. The document holds a reference to the context, which is why the context is
// declared first.
class AnalyzeTest : public ::testing::Test {
  protected:
    // The first call makes the engine and later calls return the same one, so several runs in one
    // test build on each other's state.
    CMOP &engine() { return *document.getMOP("_default", true); }
    bool run(std::string_view mop) {
        // The parser is a temporary that lives until analyzeMOP returns, long enough for the whole
        // analysis.
        return engine().analyzeMOP(&connection, parseMOP(mop).get(), &sender);
    }

    FakeContext context;
    FakeDocument document{context};
    RecordingSender sender;
    CVJComponentConnection connection{nullptr, "_default"};
};

std::string initialSelectEffects() {
    // The expected start state of the ten effect slots, where slot n shows effect n: slot 3 gives
    // a selectEffect with target 3 and content 3.
    std::string moml;
    for (int i = 0; i < 10; ++i)
        moml += "<selectEffect target=\"" + std::to_string(i) + "\" >" + std::to_string(i) +
                "</selectEffect>";
    return moml;
}

std::string parameters(std::initializer_list<const char *> keys) {
    std::string text = "<parameters>";
    // Keys go in as raw XML text, so a case that wants the character & in a name passes it already
    // escaped, as in "a&amp;b".
    for (const char *key : keys)
        text += std::string("<parameter>") + key + "</parameter>";
    return text + "</parameters>";
}

// Exchanges connections 0 and 1 of the playlist. Tests use it to bring the other translator's
// state to the display.
const std::string kSwapPlayList =
    "<swapConnect context=\"PlayList\">" + parameters({"0", "1"}) + "</swapConnect>";

// What a link slot's load element looks like for the sample's unscaled
// shapes.
std::string linkLoad(const std::string &target, const std::string &path) {
    // The spaces, such as the one before the closing bracket, are part of the expected text,
    // because sends are compared as whole strings.
    return "<load target=\"" + target +
           "\" offsetX=\"0\" offsetY=\"0\" resizeWidth=\"0\" resizeHeight=\"0\" >" + path +
           "</load>";
}

// ---- one document in, everything that comes out -------------------------------------------

struct Case {
    const char *name;
    std::string mop;
    // The defaults make an omitted list an expectation of nothing: a row without replies demands
    // that no reply was sent.
    std::vector<Sent> sent = {};
    std::vector<std::string> replies = {};
    // Unlike the other lists this one is not exhaustive: the lines must occur somewhere in the
    // log, in no fixed order.
    std::vector<std::string> logLines = {}; // among the engine's lines
    std::vector<std::string> commands = {};
};

void PrintTo(const Case &c, std::ostream *out) {
    *out << c.name;
}

const std::vector<Case> &cases() {
    // Sends are listed per method, while replies are gathered into one text per document. Two send
    // methods therefore give two entries, but two getEnvironment methods give a single moml reply
    // with both answers. In the playlist rows, a load for keys 0 and 1 reaches the display once,
    // and a load for key 2 alone shows up only after the swap that follows it. The ResetServer row
    // reads true and true because that command is undescribed and leaves the engine's starting
    // values in place.
    static const std::vector<Case> table{
        {"OnlySendsGiveNoReply",
         "<mop><send><a x=\"1\"/></send><send>b &amp; c</send></mop>",
         {{"<moml><a x=\"1\"/></moml>", "_default"}, {"<moml>b & c</moml>", "_default"}},
         {},
         {"CMOP::analyzeMOP(): 送信データ無し", "CMOP::analyzeMOP(): finish"}},
        {"EmptySendDataSendsNothing",
         "<mop><send></send><send>x</send></mop>",
         {{"<moml>x</moml>", "_default"}}},
        {"ModerateIsWrappedTwice",
         "<mop><moderate><op/></moderate></mop>",
         {{"<moml><moderate><op/></moderate></moml>", "_default"}}},
        {"ADestinationChoosesTheDisplayEntry",
         "<mop><send destination=\"B\">x</send></mop>",
         {{"<moml>x</moml>", "B"}}},
        {"SelectEffectOfTheExample",
         "<mop><selectEffect effectNumber=\"3\">" + parameters({"0", "12"}) +
             "</selectEffect></mop>",
         {{"<moml><selectEffect target=\"0\" >3</selectEffect><selectEffect target=\"12\" >3"
           "</selectEffect></moml>",
           "_default"}}},
        {"PlayListLoadReachesTheDisplayOnlyThroughTheConnectedTranslator",
         "<mop>" + playListLoad("Opening.fpl", 2, parameters({"0", "1"})) + "</mop>",
         {{"<moml><load>clips/rain.swf</load><setEffect></setEffect>" + initialSelectEffects() +
               "</moml>",
           "_default"}}},
        {"PlayListKeyTwoLoadsTranslatorOneAndIsNeverSent",
         "<mop>" + playListLoad("Opening.fpl", 2, parameters({"2"})) + kSwapPlayList + "</mop>",
         {{"<moml><load>clips/rain.swf</load></moml>", "_default"}}},
        {"EnvironmentOfAnUnknownName",
         "<mop><getEnvironment>foo</getEnvironment></mop>",
         {},
         {"<moml><environment name=\"foo\" /></moml>"},
         {"CMOP::analyzeMOP(): 開始 - 環境情変数得メソッド",
          "CMOP::analyzeMOP(): <environment name=\"foo\" /> - 環境情変数得メソッド",
          "CMOP::analyzeMOP(): 終了 - 環境情変数得メソッド"}},
        {"EnvironmentWithATag",
         "<mop><getEnvironment tagID=\" t1 \">MovieConnect</getEnvironment></mop>",
         {},
         {"<moml><environment name=\"MovieConnect\" tagID=\"t1\">0,1</environment></moml>"}},
        {"EnvironmentIgnoresTheDestination",
         "<mop><getEnvironment destination=\"nobody\">ThumbnailSize</getEnvironment></mop>",
         {},
         {"<moml><environment name=\"ThumbnailSize\" >64,48</environment></moml>"}},
        {"RepliesGoOutTogetherInDocumentOrder",
         "<mop><getEnvironment>ThumbnailSize</getEnvironment><send>x</send>"
         "<getEnvironment>MovieConnect</getEnvironment></mop>",
         {{"<moml>x</moml>", "_default"}},
         {"<moml><environment name=\"ThumbnailSize\" >64,48</environment>"
          "<environment name=\"MovieConnect\" >0,1</environment></moml>"}},
        {"GetCurrentOfAnEntryWithoutEngineRepliesNothing",
         "<mop><getCurrentMovie destination=\"other\"/></mop>",
         {},
         {},
         {"CMOP::analyzeMOP(): 開始 - カレント取得メソッド",
          "CMOP::analyzeMOP(): 問合せ先MOP取得に失敗 - カレント取得メソッド",
          "CMOP::analyzeMOP(): 終了 - カレント取得メソッド", "CMOP::analyzeMOP(): 送信データ無し"}},
        {"GetListOfAnEntryWithoutEngineRepliesNothing",
         "<mop><getList destination=\"other\"/></mop>",
         {},
         {},
         {"CMOP::analyzeMOP(): 問合せ先MOP取得に失敗 - リスト取得メソッド",
          "CMOP::analyzeMOP(): 終了 - リスト取得メソッド"}},
        {"CommandStateOfUnknownAndUndescribedCommands",
         "<mop><getCommandState>" + parameters({"Nope", "ResetServer", "showoa"}) +
             "</getCommandState></mop>",
         {},
         {"<moml><list><items/><items><item>ResetServer</item><item></item><item>true</item>"
          "<item>true</item></items><items/></list></moml>"}},
        {"CommandStateOfADescribedCommand",
         "<mop><getCommandState tagID=\"s\">" + parameters({"ShowOA"}) + "</getCommandState></mop>",
         {},
         {"<moml><list tagID=\"s\"><items><item>ShowOA</item><item></item><item>false</item>"
          "<item>true</item></items></list></moml>"}},
        {"CommandStateWithoutParameters",
         "<mop><getCommandState/></mop>",
         {},
         {"<moml><list></list></moml>"}},
        {"ACommandIsPostedNotRun",
         "<mop><command>ShowOA</command><command>Nope</command></mop>",
         {},
         {},
         {"CMOP::analyzeMOP(): 送信データ無し"},
         {"ShowOA", "Nope"}},
        {"ResetEffectDoesNothing",
         "<mop><resetEffect>" + parameters({"0"}) + "</resetEffect></mop>"},
        {"ConnectionMethodsAreSkipped",
         "<mop><connection><name>VJOUT</name></connection><send>x</send></mop>",
         {{"<moml>x</moml>", "_default"}}},
        // Texts from the client and the settings are escaped in replies;
        // send data stays as it came.
        {"EnvironmentNamesAndTagsAreEscaped",
         "<mop><getEnvironment tagID=\"a&quot;b\">x&amp;&lt;y\"</getEnvironment></mop>",
         {},
         {"<moml><environment name=\"x&amp;&lt;y&quot;\" tagID=\"a&quot;b\"/></moml>"}},
        {"CommandNamesCaptionsAndTagsAreEscaped",
         "<mop><getCommandState tagID=\"&lt;t&gt;\">" + parameters({"CustomPage2", "a&amp;b"}) +
             "</getCommandState></mop>",
         {},
         {"<moml><list tagID=\"&lt;t&gt;\"><items><item>CustomPage2</item><item>Lights &amp; "
          "\"Sound\" &lt;2&gt;</item><item>true</item><item>false</item></items><items/>"
          "</list></moml>"}},
    };
    return table;
}

// Joins the fixture with the table, so a row is run with a fresh engine, context and sender.
class AnalyzeCases : public AnalyzeTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AnalyzeCases, OneDocument) {
    const Case &c = GetParam();
    EXPECT_TRUE(run(c.mop));
    EXPECT_EQ(sender.sent(), c.sent);
    EXPECT_EQ(sender.replies(), c.replies);
    EXPECT_EQ(context.postedCommands, c.commands);
    // A missing line is printed with the failure, since the loop would not tell otherwise which
    // one it was.
    for (const std::string &line : c.logLines)
        EXPECT_TRUE(context.logged(line)) << line;
    // Whatever the methods log in between, a document that runs through opens with the call line
    // and closes with the finish line.
    EXPECT_EQ(context.logLines.front(), "CMOP::analyzeMOP(): call");
    EXPECT_EQ(context.logLines.back(), "CMOP::analyzeMOP(): finish");
    // The one engine is the "_default" one that run itself asks for. A query with destination
    // "other" must find nothing and not have an engine made for it.
    EXPECT_EQ(document.created, 1) << "a query must not make engines";
}

INSTANTIATE_TEST_SUITE_P(Table, AnalyzeCases, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what is checked before anything runs -----------------------------------------------------

TEST_F(AnalyzeTest, EachCheckLogsItsTextAndAnswersFalse) {
    CMOP &mop = engine();
    auto notWellFormed = parseMOP("<mop><send>x</mop>");
    auto withoutMethods = parseMOP("<mop/>");
    // A live COM object without the parser interface, to tell a wrong object from a null one. Both
    // are expected to log the same line.
    auto notAParser = kiv::test::create<IUnknown>(kivVJ::ProgIdkivVJMovie);
    // The first two rows also carry a document without methods, yet expect the connection and
    // sender lines. That fixes the order: those two arguments are checked before the document's
    // content.
    const struct {
        const char *name;
        const CVJComponentConnection *connection;
        IUnknown *document;
        CMOMLSender *sender;
        const char *line;
    } checks[] = {
        {"no connection", nullptr, withoutMethods.get(), &sender,
         "CMOP::analyzeMOP(): コネクションオブジェクトが無効です"},
        {"no sender", &connection, withoutMethods.get(), nullptr,
         "CMOP::analyzeMOP(): センダーオブジェクトが無効です"},
        {"no document", &connection, nullptr, &sender,
         "CMOP::analyzeMOP(): パーサーオブジェクトが無効です"},
        {"not a parser", &connection, notAParser.get(), &sender,
         "CMOP::analyzeMOP(): パーサーオブジェクトが無効です"},
        {"not well-formed", &connection, notWellFormed.get(), &sender,
         "CMOP::analyzeMOP(): メソッドコレクションが無効です"},
        {"no methods", &connection, withoutMethods.get(), &sender,
         "CMOP::analyzeMOP(): 解析すべきメソッドがありません"},
    };
    for (const auto &check : checks) {
        // The log is emptied per row so that the exact comparison below sees three lines and
        // nothing from the row before.
        context.logLines.clear();
        EXPECT_FALSE(mop.analyzeMOP(check.connection, check.document, check.sender)) << check.name;
        EXPECT_EQ(context.logLines,
                  (std::vector<std::string>{"CMOP::analyzeMOP(): call", check.line,
                                            "CMOP::analyzeMOP(): finish"}))
            << check.name;
    }
    // Checked once after the loop, because a failed check must send nothing in any of the rows.
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_TRUE(sender.replies().empty());
}

// ---- queries
// --------------------------------------------------------------------------------------

TEST_F(AnalyzeTest, QueriesAnswerFromTheDestinationsEngine) {
    // This makes the second engine up front. A query does not create its destination, so without
    // this step the first getCurrentMovie would stay unanswered.
    CMOP *other = document.getMOP("other", true);
    CVJComponentConnection otherConnection(nullptr, "other");
    ASSERT_TRUE(other->analyzeMOP(
        &otherConnection,
        parseMOP("<mop>" + playListLoad("Opening.fpl", 2, parameters({"0"})) + "</mop>").get(),
        &sender));
    // The load above went to the same sender, so its output is dropped before the queries are
    // judged.
    sender.clear();

    ASSERT_TRUE(run("<mop><getCurrentMovie destination=\"other\" tagID=\"a\"/>"
                    "<getCurrentMovie tagID=\"b\"/></mop>"));
    ASSERT_EQ(sender.replies().size(), 1u);
    const std::string &reply = sender.replies()[0];
    // Only the "other" engine has loaded anything, so the book name in the reply can come from no
    // other place than that engine.
    const auto rain = reply.find("Opening.fpl");
    const auto own = reply.find("tagID=\"b\"");
    EXPECT_NE(rain, std::string::npos) << reply;
    EXPECT_NE(own, std::string::npos) << reply;
    // Document order decides the order of answers, whichever engine gives them: the query for
    // "other" was written first.
    EXPECT_LT(rain, own) << "the other entry's answer comes first: " << reply;
    EXPECT_TRUE(context.logged("CMOP::analyzeMOP(): 終了 - カレント取得メソッド"));
}

TEST_F(AnalyzeTest, ListThenEnvironmentIsOneReplyInDocumentOrder) {
    ASSERT_TRUE(run("<mop><getList tagID=\"L\"><targets><target type=\"key\">PlayList</target>"
                    "</targets></getList><getEnvironment>ThumbnailSize</getEnvironment></mop>"));
    ASSERT_EQ(sender.replies().size(), 1u);
    const std::string &reply = sender.replies()[0];
    // A search backwards from position 0 can match only at the start, so this checks that the
    // reply begins with the list.
    EXPECT_EQ(reply.rfind("<moml><list", 0), 0u) << reply;
    const std::string tail = "<environment name=\"ThumbnailSize\" >64,48</environment></moml>";
    // Guards the subtraction below, which is unsigned and would wrap around for a reply shorter
    // than the tail.
    ASSERT_GT(reply.size(), tail.size());
    EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
    EXPECT_TRUE(context.logged("CMOP::analyzeMOP(): 開始 - リスト取得メソッド"));
    EXPECT_TRUE(context.logged("CMOP::analyzeMOP(): 終了 - リスト取得メソッド"));
    // The logged total is the length of the finished reply, including its moml wrapper.
    EXPECT_TRUE(context.logged("CMOP::analyzeMOP(): 総送信サイズ=" + std::to_string(reply.size())));
}

// ---- on-air contents
// ---------------------------------------------------------------------------------

const std::string kOnAirLoad = "<mop><load context=\"OnAirContents\" destination=\"screen\">" +
                               keyTargets({"OnAirContents", "path", "Lobby.fc", "parameter"}, 0) +
                               parameters({"0"}) + "</load></mop>";

TEST_F(AnalyzeTest, OnAirContentsInWebModeAlsoTellsTheViewInClients) {
    context.displayMode = 0;
    ASSERT_TRUE(run(kOnAirLoad));
    // The path is brought to "/" form first, since the engine's path may hold backslashes and the
    // expected one is built with forward slashes.
    EXPECT_EQ(slashed(context.contentsPath),
              (context.dataFolder() / "OnAirContents/lobby/index.html").string());
    EXPECT_EQ(context.reloads, 1);
    // The expected text is built after the run and contains the contents path just set. A message
    // made before the path was changed would hold the startup page and fail here. The load's
    // destination, "screen", is the entry the message goes to.
    EXPECT_EQ(document.viewIn,
              (std::vector<FakeDocument::ViewIn>{{context.buildViewModeMOML(), "screen"}}));
    // On-air contents travel by way of the context and the view-in clients; the sender of the
    // request gets nothing.
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_TRUE(sender.replies().empty());
}

TEST_F(AnalyzeTest, OnAirContentsInCaptureModeOnlySetsThePathAndReloads) {
    context.displayMode = 1;
    ASSERT_TRUE(run(kOnAirLoad));
    // The constructor's default path is not counted, so 1 means the engine set the path exactly
    // once.
    EXPECT_EQ(context.contentsPathSets, 1);
    EXPECT_EQ(slashed(context.contentsPath),
              (context.dataFolder() / "OnAirContents/lobby/index.html").string());
    EXPECT_EQ(context.reloads, 1);
    // In display mode 1 the window shows the capture view, so the clients are not told, although
    // the new path is stored and the reload is asked for.
    EXPECT_TRUE(document.viewIn.empty());
    EXPECT_TRUE(sender.sent().empty());
}

// ---- link slots
// -------------------------------------------------------------------------------------

TEST_F(AnalyzeTest, LinkMovieLoadsGoThroughTranslatorZeroWhateverIsConnected) {
    // The swap names the PlayList context. It must not redirect link movies, which is what the
    // load after it shows.
    ASSERT_TRUE(run("<mop>" + kSwapPlayList + "</mop>"));
    sender.clear();
    ASSERT_TRUE(run("<mop>" + linkMovieLoad(1, parameters({"3"})) + "</mop>"));
    EXPECT_EQ(
        sender.sent(),
        (std::vector<Sent>{{"<moml>" + linkLoad("3", "../LinkMovies/shapes/square.jpg") + "</moml>",
                            "_default"}}));
    // The list has one figure per loaded slot, 1 for on. With one slot loaded it is just "1".
    EXPECT_EQ(engine().getEnvironment("LinkMovieSwitch"), "1");
}

// A sender that reaches nobody, as a stored state's replay has, is handed no
// translator text; the translators run as for one that delivers, so the
// state they keep and the replies are the same.
class DiscardingSender : public RecordingSender {
  public:
    // The recording of the base class stays in place, so the test can prove that nothing was
    // handed over instead of relying on the flag.
    bool discardsDisplay() const override { return true; }
};

TEST_F(AnalyzeTest, ASenderThatDiscardsDisplayGetsNoTranslatorTextAndTheSameState) {
    // Mixes methods that change state with a query at the end, so one document exercises the
    // effect list, a link slot, a swap and a reply.
    const std::string mop = "<mop><selectEffect effectNumber=\"7\">" + parameters({"2"}) +
                            "</selectEffect>" + linkMovieLoad(1, parameters({"3"})) +
                            kSwapPlayList +
                            "<getEnvironment>LinkMovieSwitch</getEnvironment></mop>";
    DiscardingSender discarding;
    ASSERT_TRUE(engine().analyzeMOP(&connection, parseMOP(mop).get(), &discarding));
    EXPECT_TRUE(discarding.sent().empty());
    EXPECT_EQ(discarding.replies(),
              std::vector<std::string>{"<moml><environment name=\"LinkMovieSwitch\" >1"
                                       "</environment></moml>"});

    // The second engine gets its own context and document, so that both start from the same fresh
    // state and differ only in the sender.
    FakeContext deliveringContext;
    FakeDocument deliveringDocument{deliveringContext};
    CMOP &delivering = *deliveringDocument.getMOP("_default", true);
    ASSERT_TRUE(delivering.analyzeMOP(&connection, parseMOP(mop).get(), &sender));
    // Without this the comparison could pass because neither engine had anything to show.
    EXPECT_FALSE(sender.sent().empty());
    EXPECT_EQ(sender.replies(), discarding.replies());
    // The kept state is compared through what the engine reports about itself, and the initial
    // document a new display would get must match as well.
    for (const char *name : {"SelectionEffectList", "LinkMovieConnect", "LinkMovieSwitch"})
        EXPECT_EQ(engine().getEnvironment(name), delivering.getEnvironment(name)) << name;
    EXPECT_EQ(engine().getMovieConnect(), delivering.getMovieConnect());
    EXPECT_EQ(engine().getInitialMOML(), delivering.getInitialMOML());
}

// Slot "5" is loaded before slot "0", so the slots' positions and keys
// differ: a turn-off or swap must act on the slot of the key.
class LinkSlotTest : public AnalyzeTest {
  protected:
    void SetUp() override {
        // Set before the loads, so that the empty movie is known by the time a slot is turned off.
        context.profile["LINKMOVIE_EMPTY_RESOURCE_PATH"] = "empty.swf";
        // Row 0, the circle, goes to key 5 and row 1, the square, to key 0. The first position in
        // the switch list therefore belongs to key 5.
        ASSERT_TRUE(run("<mop>" + linkMovieLoad(0, parameters({"5"})) +
                        linkMovieLoad(1, parameters({"0"})) + "</mop>"));
        sender.clear();
    }
};

TEST_F(LinkSlotTest, TurnOffSwitchesOffTheSlotOfTheKey) {
    // Key 7 was never loaded. It adds nothing to the output and does not stop key 0 from being
    // handled.
    ASSERT_TRUE(run("<mop><turnOff>" + parameters({"0", "7"}) + "</turnOff></mop>"));
    EXPECT_EQ(sender.sent(),
              (std::vector<Sent>{
                  {"<moml>" + linkLoad("0", "../LinkMovies/empty.swf") + "</moml>", "_default"}}));
    // slot "5" (first in the collection) still shows its movie
    EXPECT_EQ(engine().getEnvironment("LinkMovieSwitch"), "1,0");
}

TEST_F(AnalyzeTest, TurnOffWithoutAnEmptyLinkMovieSettingStillSendsTheSlotsLoad) {
    // This test uses the plain fixture, where the setting for the empty movie is unset and reads
    // as an empty string. The expected path is thus the bare folder, "../LinkMovies/", with no
    // file name.
    ASSERT_TRUE(run("<mop>" + linkMovieLoad(0, parameters({"4"})) + "</mop>"));
    sender.clear();
    ASSERT_TRUE(run("<mop><turnOff>" + parameters({"4"}) + "</turnOff></mop>"));
    EXPECT_EQ(
        sender.sent(),
        (std::vector<Sent>{{"<moml>" + linkLoad("4", "../LinkMovies/") + "</moml>", "_default"}}));
}

TEST_F(AnalyzeTest, TurnOffOfASlotThatHoldsNothingSendsAnEmptyDocument) {
    // An operation that resolves to nothing leaves the slot made but empty.
    ASSERT_TRUE(run("<mop><load context=\"LinkMovie\"><targets><target type=\"operation\">clear"
                    "</target></targets>" +
                    parameters({"6"}) + "</load></mop>"));
    // The load succeeds but has nothing to show, so the display is not told.
    EXPECT_TRUE(sender.sent().empty());
    ASSERT_TRUE(run("<mop><turnOff>" + parameters({"6"}) + "</turnOff></mop>"));
    // A slot that exists but is empty still leads to a send, a moml element without content. That
    // is different from no send at all.
    EXPECT_EQ(sender.sent(), (std::vector<Sent>{{"<moml></moml>", "_default"}}));
}

TEST_F(LinkSlotTest, TurnOffIgnoresOtherContexts) {
    // The key 0 exists as a link slot, so the context attribute is the one thing that keeps it
    // from being switched off.
    ASSERT_TRUE(
        run("<mop><turnOff context=\"PlayList\">" + parameters({"0"}) + "</turnOff></mop>"));
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_EQ(engine().getEnvironment("LinkMovieSwitch"), "1,1");
}

TEST_F(LinkSlotTest, SwapExchangesTheDisplaySlotsOfTheKeys) {
    // Key 0 holds the square and key 5 the circle. After the exchange the square is sent with
    // target 5 and the circle with target 0.
    ASSERT_TRUE(run("<mop><swapConnect context=\"LinkMovie\">" + parameters({"0", "5"}) +
                    "</swapConnect></mop>"));
    EXPECT_EQ(sender.sent(),
              (std::vector<Sent>{{"<moml>" + linkLoad("5", "../LinkMovies/shapes/square.jpg") +
                                      linkLoad("0", "../LinkMovies/shapes/circle.swf") + "</moml>",
                                  "_default"}}));
    // The list starts as 0 to 9 in order, and the swap exchanges the entries at positions 0 and 5.
    EXPECT_EQ(engine().getEnvironment("LinkMovieConnect"), "5,1,2,3,4,0,6,7,8,9");
}

TEST_F(LinkSlotTest, SwapOfEqualOrUnknownKeysSendsNothing) {
    // Two ways to have nothing to exchange: the same key twice, and a second key that is not a
    // slot. The method must succeed quietly in both.
    for (const auto &keys : {parameters({"0", "0"}), parameters({"0", "x"})}) {
        ASSERT_TRUE(run("<mop><swapConnect>" + keys + "</swapConnect></mop>"));
        EXPECT_TRUE(sender.sent().empty()) << keys;
    }
    // The untouched order shows that neither attempt changed the connections before giving up.
    EXPECT_EQ(engine().getEnvironment("LinkMovieConnect"), "0,1,2,3,4,5,6,7,8,9");
}

// ---- failures stop the document
// -----------------------------------------------------------------------

TEST_F(AnalyzeTest, AFailingMethodStopsTheDocumentAfterWhatWasSent) {
    // This load names a valid row but has no parameters element, so it does not say which slot to
    // fill, and it is expected to fail.
    const std::string failingLoad = "<load context=\"LinkMovie\">" +
                                    keyTargets({"LinkMovie", "path", "Shapes.lm", "parameter"}, 0) +
                                    "</load>";
    // The failing load stands between two methods that would send, with a query ahead of them, so
    // the checks can tell what had already happened from what was given up.
    EXPECT_THROW(run("<mop><getEnvironment>ThumbnailSize</getEnvironment><selectEffect "
                     "effectNumber=\"3\">" +
                     parameters({"0"}) + "</selectEffect>" + failingLoad +
                     "<send>after</send></mop>"),
                 ComError);
    // Display sends go out while the document is being worked through, so the effect has already
    // left when the load fails. The send after it never runs.
    EXPECT_EQ(sender.sent(),
              (std::vector<Sent>{
                  {"<moml><selectEffect target=\"0\" >3</selectEffect></moml>", "_default"}}));
    // Replies are held back until the end of the document, so the answer to the first query is
    // lost with the failure.
    EXPECT_TRUE(sender.replies().empty());
    // The exception leaves analyzeMOP before its closing log line; a log without it marks a
    // document that was broken off.
    EXPECT_FALSE(context.logged("CMOP::analyzeMOP(): finish"));
}

TEST_F(AnalyzeTest, OnAirContentsWithoutItsTranslatorStopsTheDocument) {
    class NoOnAirType : public FakeContext {
      public:
        kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
            // A new, empty set of maps replaces the library's, so the load factory finds no entry
            // to make a translator from.
            return kiv::test::create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
        }
    } bare;
    FakeDocument bareDocument(bare);
    CMOP *mop = bareDocument.getMOP("_default", true);
    // Makes sure the premise holds. If a translator existed, the failure expected below could not
    // be put down to its absence.
    ASSERT_FALSE(mop->getLoadsMOPMethod()) << "the load factory made a translator without maps";
    // A plain try block is used because the error code matters too, not just the type of the
    // exception. FAIL covers the case where nothing is thrown.
    try {
        mop->analyzeMOP(&connection, parseMOP(kOnAirLoad).get(), &sender);
        FAIL() << "the document ran on";
    } catch (const ComError &error) {
        EXPECT_EQ(error.hr(), E_POINTER);
    }
    // The failure comes before the context is touched, so the displayed page stays as it was.
    EXPECT_EQ(bare.contentsPathSets, 0);
}

// ---- hostile documents
// --------------------------------------------------------------------------------

TEST_F(AnalyzeTest, ADocumentTypeWithAnEntityRunsNothing) {
    // If the entity were expanded, the command would read ShowOA, a known name, and would be
    // posted. The document type makes the document count as one without a method collection, so
    // not even the plain send runs.
    EXPECT_FALSE(run("<!DOCTYPE mop [<!ENTITY c \"ShowOA\">]><mop><command>&c;</command>"
                     "<send>x</send></mop>"));
    EXPECT_TRUE(context.postedCommands.empty());
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_TRUE(context.logged("CMOP::analyzeMOP(): メソッドコレクションが無効です"));
}

TEST_F(AnalyzeTest, BadRequestsFailOnlyTheirOwnDocument) {
    // The second document asks for row 99999999999, which is beyond 2147483647, the largest 32-bit
    // signed number, so it cannot be turned into a valid index.
    const char *bad[] = {
        "<mop><getCurrentTarget context=\"PlayList\"><parameter>5</parameter></getCurrentTarget>"
        "</mop>",
        "<mop><load context=\"PlayList\"><targets><target type=\"key\">PlayList</target>"
        "<target type=\"key\">path</target><target type=\"key\">Opening.fpl</target>"
        "<target type=\"key\">parameter</target><target type=\"Index\">99999999999</target>"
        "</targets><parameters><parameter>0</parameter></parameters></load></mop>",
    };
    for (const char *mop : bad) {
        // The good request of the previous round left its reply in the sender, which would spoil
        // the check for no replies.
        sender.clear();
        EXPECT_THROW(run(mop), ComError) << mop;
        EXPECT_TRUE(sender.replies().empty());
        // The same engine takes a good request right after the failure, which shows that the
        // exception left it able to work.
        ASSERT_TRUE(run("<mop><getEnvironment>ThumbnailSize</getEnvironment></mop>"));
        EXPECT_EQ(sender.replies(),
                  (std::vector<std::string>{
                      "<moml><environment name=\"ThumbnailSize\" >64,48</environment></moml>"}));
    }
}

TEST_F(AnalyzeTest, TenThousandEnvironmentQueriesGiveOneReply) {
    std::string mop = "<mop>";
    // The answers are gathered into one text, so many queries must not lead to many replies or to
    // a lost part.
    for (int i = 0; i < 10000; ++i)
        mop += "<getEnvironment>ThumbnailSize</getEnvironment>";
    mop += "</mop>";
    ASSERT_TRUE(run(mop));
    ASSERT_EQ(sender.replies().size(), 1u);
    const std::string element = "<environment name=\"ThumbnailSize\" >64,48</environment>";
    // The 13 is the wrapper, 6 characters for the opening moml tag and 7 for the closing one. With
    // 54 characters per element the reply is 540013 long.
    EXPECT_EQ(sender.replies()[0].size(), 13 + 10000 * element.size());
}

} // namespace
