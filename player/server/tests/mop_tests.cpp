// The MOP engine of an entry over the sample data folder: its folders and
// environment values, its translators, the start-up MOML, and what a new
// engine does with libraries and stored states that do not fit.
#include "MOPTestSupport.h"
#include "RecordingSender.h"

#include "server/VJComponent.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kiv::com::ComPtr;
using namespace servertest;

namespace {

// Runs MOP documents against the engine of one entry. The context is declared before the document,
// which is built on it. Settings in the context belong before the first engine() call, as that
// call makes the engine.
class EngineTest : public ::testing::Test {
  protected:
    // Tests call this again and again and expect to find the changes of earlier calls, so it must
    // give the same engine each time.
    CMOP &engine() { return *document.getMOP("_default", true); }
    bool run(std::string_view mop) {
        // The parsed document is a temporary that lives until analyzeMOP() has returned, so the
        // raw pointer is good for the call and no longer.
        return engine().analyzeMOP(&connection, parseMOP(mop).get(), &sender);
    }

    FakeContext context;
    FakeDocument document{context};
    RecordingSender sender;
    // Names the same entry as engine(). The texts recorded by the sender are expected under this
    // name.
    CVJComponentConnection connection{nullptr, "_default"};
};

// The select-effect state of a new engine: every slot shows its own effect.
std::string initialSelectEffects() {
    // For i = 0 this adds <selectEffect target="0" >0</selectEffect>. The space before the bracket
    // matters, because the result is compared as a whole string.
    std::string moml;
    for (int i = 0; i < 10; ++i)
        moml += "<selectEffect target=\"" + std::to_string(i) + "\" >" + std::to_string(i) +
                "</selectEffect>";
    return moml;
}

// An unknown name gives an empty string, and so does LinkMovieSwitch on a new engine. An empty
// value therefore does not show whether a name is known.
TEST_F(EngineTest, EnvironmentOfANewEngine) {
    const struct {
        const char *name;
        const char *value;
    } cases[] = {
        {"LinkMoviePath", "../LinkMovies/"},
        {"OnAirContentsPath", "../OnAirContents/"},
        {"MoviePath", "./Movies/"},
        {"SelectionEffectList", "0,1,2,3,4,5,6,7,8,9"},
        {"LinkMovieConnect", "0,1,2,3,4,5,6,7,8,9"},
        {"LinkMovieSwitch", ""},
        {"MovieConnect", "0,1"},
        {"ThumbnailSize", "64,48"},
        // names are compared exactly
        {"moviepath", ""},
        {"MoviePath ", ""},
        {"", ""},
        {"Unknown", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(engine().getEnvironment(c.name), c.value) << c.name;
}

TEST_F(EngineTest, FoldersFollowTheProfile) {
    // The pages folder lies one level below the data folder here, so each path starts with "../".
    // The profile values gain a closing slash, and the backslash in "Media\\Contents" becomes a
    // forward slash.
    context.pagesPath = "Pages";
    context.profile["LINKMOVIE_PATH"] = "Media/Links";
    context.profile["ON_AIR_CONTENTS_PATH"] = "Media\\Contents";
    // The engine is made here, after the profile has been filled.
    CMOP &mop = engine();
    EXPECT_EQ(mop.getEnvironment("MoviePath"), "../Movies/");
    EXPECT_EQ(mop.getEnvironment("LinkMoviePath"), "../Media/Links/");
    EXPECT_EQ(mop.getEnvironment("OnAirContentsPath"), "../Media/Contents/");

    // The link movie folder is what the playlist translators put before a
    // link movie's name.
    ASSERT_TRUE(run("<mop>" +
                    linkMovieLoad(0, "<parameters><parameter>0</parameter></parameters>") +
                    "</mop>"));
    // Fatal on failure, since the next check reads the first element.
    ASSERT_EQ(sender.sent().size(), 1u);
    // The leading bracket and the closing tag pin the whole text of the load element, so a further
    // prefix before the folder would fail.
    EXPECT_NE(sender.sent()[0].text.find(">../Media/Links/shapes/circle.swf</load>"),
              std::string::npos)
        << sender.sent()[0].text;
}

TEST_F(EngineTest, PlayListSwapsTurnTheConnectIndexAndSendTheNewTranslatorsState) {
    // Translator 1 stands on another row than translator 0, so that each
    // swap shows which translator is connected.
    ASSERT_TRUE(
        run("<mop>" +
            playListLoad("Opening.fpl", 2, "<parameters><parameter>1</parameter></parameters>") +
            "</mop>"));
    // The load went to translator 1 while the connect index was still 0, so it changed that
    // translator's row without sending anything.
    EXPECT_TRUE(sender.sent().empty());

    const std::string swap =
        "<mop><swapConnect context=\"PlayList\"><parameters><parameter>0"
        "</parameter><parameter>1</parameter></parameters></swapConnect></mop>";
    // The same document runs twice. It exchanges positions 0 and 1, so the list goes from "0,1" to
    // "1,0" and back, and getMovieConnect() matches the first number of the list each time.
    ASSERT_TRUE(run(swap));
    EXPECT_EQ(engine().getMovieConnect(), 1);
    EXPECT_EQ(engine().getEnvironment("MovieConnect"), "1,0");
    ASSERT_TRUE(run(swap));
    EXPECT_EQ(engine().getMovieConnect(), 0);
    EXPECT_EQ(engine().getEnvironment("MovieConnect"), "0,1");
    // The first swap sends the row loaded into translator 1. The second sends the row of
    // translator 0, which this test never loaded and which still stands at its starting position.
    EXPECT_EQ(sender.sent(), (std::vector<RecordingSender::Sent>{
                                 {"<moml><load>clips/rain.swf</load></moml>", "_default"},
                                 {"<moml><load>clips/outro.swf</load></moml>", "_default"},
                             }));
}

TEST_F(EngineTest, TranslatorsOfTheEngine) {
    CMOP &mop = engine();
    ComPtr<_kivVJMOPMethod> zero = mop.getLoadMOPMethod(0);
    ComPtr<_kivVJMOPMethod> one = mop.getLoadMOPMethod(1);
    ASSERT_TRUE(zero && one);
    // The two translators must be separate objects, or the index checks below would prove nothing.
    EXPECT_FALSE(kiv::com::sameObject(zero.get(), one.get()));
    // any non-zero index is translator 1
    for (int index : {7, -1, 2})
        EXPECT_TRUE(kiv::com::sameObject(mop.getLoadMOPMethod(index).get(), one.get())) << index;
    EXPECT_TRUE(mop.getEffectMOPMethod());
    EXPECT_TRUE(mop.getSelectEffectMOPMethod());
    EXPECT_TRUE(mop.getLoadsMOPMethod());
    EXPECT_TRUE(mop.getListObject());
    EXPECT_TRUE(mop.getCurrentObject());

    // Both playlist translators share the effect and select-effect state.
    ComPtr<_kivVJMOPLoad> load1 = one.as<_kivVJMOPLoad>();
    ComPtr<_kivVJMOPSelectEffect> shared;
    // Only translator 1 is asked. Its select-effect object must be the very one the engine hands
    // out, not an equal copy.
    ASSERT_EQ(load1->get_selectEffect(shared.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(shared.get(), mop.getSelectEffectMOPMethod().get()));

    kiv::com::Bstr initialize;
    // The initialize text holds one element for each of the ten slots, in slot order.
    ASSERT_EQ(mop.getSelectEffectMOPMethod()->getMOMLString(qmmInitialize, initialize.put()), S_OK);
    EXPECT_EQ(initialize.utf8(), initialSelectEffects());
}

TEST_F(EngineTest, InitialMOMLIsTheFirstRowOfTheFirstAlbum) {
    // Read before and after the swap below, which turns the connect index to 1. The text must be
    // the same both times.
    EXPECT_EQ(engine().getInitialMOML(), "<moml><load>clips/outro.swf</load></moml>");
    // Translator 0 whatever the connect index.
    ASSERT_TRUE(run("<mop><swapConnect context=\"PlayList\"><parameters><parameter>0</parameter>"
                    "<parameter>1</parameter></parameters></swapConnect></mop>"));
    EXPECT_EQ(engine().getInitialMOML(), "<moml><load>clips/outro.swf</load></moml>");
}

// ---- libraries that lack the first album -------------------------------------------------

// A data folder with the sample's my lists and link movies but no albums.
fs::path withoutAlbums(const std::string &name) {
    fs::path folder = freshFolder(name);
    fs::copy(sampleDataCopy(), folder, fs::copy_options::recursive);
    // The iterator does not go down into subfolders, so only files directly in Movies are removed
    // and whatever its subfolders hold stays.
    for (const auto &entry : fs::directory_iterator(folder / "Movies"))
        if (entry.is_regular_file())
            fs::remove(entry.path());
    return folder;
}

TEST(EngineLibrary, AnEmptyAlbumShelfStillMakesAnEngineThatServesLoads) {
    FakeContext context(withoutAlbums("no-albums"));
    FakeDocument document(context);
    CMOP *mop = nullptr;
    // The assignment stands inside the macro, so the pointer has to be declared outside it to be
    // used afterwards.
    ASSERT_NO_THROW(mop = document.getMOP("_default", true));
    ASSERT_NE(mop, nullptr);
    // With no row to show, the result is an empty moml element, not an empty string.
    EXPECT_EQ(mop->getInitialMOML(), "<moml></moml>");

    // A load with full targets positions the engine.
    RecordingSender sender;
    CVJComponentConnection connection(nullptr, "_default");
    const std::string load =
        "<mop><load context=\"PlayList\">" +
        keyTargets({"PlayList", "playlist", "Favourites.fpl", "parameter"}, 0) +
        "<parameters><parameter>0</parameter></parameters></load></mop>";
    ASSERT_TRUE(mop->analyzeMOP(&connection, parseMOP(load).get(), &sender));
    ASSERT_EQ(sender.sent().size(), 1u);
    // rfind() with position 0 tests for a prefix, so the sent text may go on after the load
    // element.
    EXPECT_EQ(sender.sent()[0].text.rfind("<moml><load>clips/rain.swf</load>", 0), 0u)
        << sender.sent()[0].text;
    // The initial MOML is not fixed when the engine is made. It follows the load, from an empty
    // element to the loaded row.
    EXPECT_EQ(mop->getInitialMOML(), "<moml><load>clips/rain.swf</load></moml>");
}

TEST(EngineLibrary, WithoutALibraryTheEngineIsMadeAndItsLoadsGiveNothing) {
    class NoLibrary : public FakeContext {
      public:
        // The rest of the context stays as in the other tests; only the library is null.
        ComPtr<IPlayListLibrary> getLibrary() const override { return nullptr; }
    } context;
    FakeDocument document(context);
    CMOP *mop = nullptr;
    ASSERT_NO_THROW(mop = document.getMOP("_default", true));
    EXPECT_EQ(mop->getInitialMOML(), "<moml></moml>");
}

// ---- stored states -------------------------------------------------------------------------

std::string selectEffect(int number, const std::string &slot) {
    // Puts an effect number into a slot, which is a position in SelectionEffectList.
    // selectEffect(4, "0") turns "0,1,2,..." into "4,1,2,...".
    return "<selectEffect effectNumber=\"" + std::to_string(number) + "\"><parameters><parameter>" +
           slot + "</parameter></parameters></selectEffect>";
}

// A link movie load without parameters fails in the translator.
const std::string kFailingLoad = "<load context=\"LinkMovie\">" +
                                 keyTargets({"LinkMovie", "path", "Shapes.lm", "parameter"}, 0) +
                                 "</load>";

TEST(EngineStoredState, BothSlotsReplayInOrderWithoutSending) {
    FakeContext context;
    // Session states must be in place before getMOP(), which replays them while it makes the
    // engine.
    context.sessions[1] =
        parseMOP("<mop>" + selectEffect(4, "0") + selectEffect(6, "1") + "</mop>");
    context.sessions[2] = parseMOP("<mop>" + selectEffect(8, "1") +
                                   "<swapConnect context=\"PlayList\"><parameters><parameter>0"
                                   "</parameter><parameter>1</parameter></parameters></swapConnect>"
                                   "</mop>");
    FakeDocument document(context);
    CMOP *mop = document.getMOP("_default", true);
    // Slot 1 of the session writes 4 and 6 to the first two positions, then slot 2 writes 8 over
    // the 6. Replayed the other way round, the list would start with "4,6".
    EXPECT_EQ(mop->getEnvironment("SelectionEffectList"), "4,8,2,3,4,5,6,7,8,9");
    EXPECT_EQ(mop->getMovieConnect(), 1);
}

TEST(EngineStoredState, AFailingStateIsLoggedAndTheEngineKeepsWhatRanBeforeIt) {
    FakeContext context;
    context.sessions[1] = parseMOP("<mop>" + selectEffect(4, "0") + "</mop>");
    // The failing load stands between two select effects to show where the replay stops: 7 reaches
    // position 1, but 9 never reaches position 2, which keeps its 2. The values from session slot
    // 1 stay as well.
    context.sessions[2] =
        parseMOP("<mop>" + selectEffect(7, "1") + kFailingLoad + selectEffect(9, "2") + "</mop>");
    FakeDocument document(context);
    CMOP *mop = nullptr;
    ASSERT_NO_THROW(mop = document.getMOP("_default", true));
    ASSERT_NE(mop, nullptr);
    EXPECT_EQ(mop->getEnvironment("SelectionEffectList"), "4,7,2,3,4,5,6,7,8,9");
    // Compares only the start of the line, which names the session slot, so any detail that
    // follows is free to vary.
    const auto failure =
        std::find_if(context.logLines.begin(), context.logLines.end(), [](const std::string &line) {
            return line.rfind("CMOP::CMOP(): stored state of session slot 2 not replayed", 0) == 0;
        });
    EXPECT_NE(failure, context.logLines.end());

    // The engine works on.
    RecordingSender sender;
    CVJComponentConnection connection(nullptr, "_default");
    ASSERT_TRUE(mop->analyzeMOP(
        &connection, parseMOP("<mop>" + selectEffect(5, "3") + "</mop>").get(), &sender));
    // Effect 5 now stands at positions 3 and 5, as a number may appear more than once. The values
    // replayed before the failure are still there.
    EXPECT_EQ(mop->getEnvironment("SelectionEffectList"), "4,7,2,5,4,5,6,7,8,9");
}

TEST(EngineStoredState, AFailingFirstSlotStillLetsTheSecondRun) {
    FakeContext context;
    context.sessions[1] = parseMOP("<mop>" + kFailingLoad + "</mop>");
    context.sessions[2] = parseMOP("<mop>" + selectEffect(2, "9") + "</mop>");
    FakeDocument document(context);
    CMOP *mop = document.getMOP("_default", true);
    // The failure in session slot 1 does not end the replay: slot 2 still puts 2 at the last
    // position.
    EXPECT_EQ(mop->getEnvironment("SelectionEffectList"), "0,1,2,3,4,5,6,7,8,2");
}

TEST(EngineStoredState, SlotsThatHoldNoMOPDocumentAreSkipped) {
    FakeContext context;
    // One slot holds a live object of another kind and the other holds null. Both must be passed
    // over.
    context.sessions[1] = kiv::test::create<IUnknown>(kivVJ::ProgIdkivVJMovie);
    context.sessions[2] = nullptr;
    FakeDocument document(context);
    CMOP *mop = nullptr;
    ASSERT_NO_THROW(mop = document.getMOP("_default", true));
    EXPECT_EQ(mop->getEnvironment("SelectionEffectList"), "0,1,2,3,4,5,6,7,8,9");
    // Skipping is silent, unlike a replay that fails, which leaves a log line.
    EXPECT_TRUE(context.logLines.empty());
}

TEST(EngineStoredState, AnOnAirContentsLoadInTheRecentStateActsOnTheDisplay) {
    FakeContext context;
    context.sessions[2] =
        parseMOP("<mop><load context=\"OnAirContents\">" +
                 keyTargets({"OnAirContents", "path", "Lobby.fc", "parameter"}, 0) +
                 "<parameters><parameter>0</parameter></parameters></load></mop>");
    FakeDocument document(context);
    // The returned engine is not needed. Making it replays the state, and the effects are read
    // from the context and the document.
    document.getMOP("_default", true);
    // Exactly one path change and one reload are expected, so a replay that ran twice would fail
    // here.
    EXPECT_EQ(context.contentsPathSets, 1);
    EXPECT_EQ(slashed(context.contentsPath),
              (context.dataFolder() / "OnAirContents/lobby/index.html").string());
    EXPECT_EQ(context.reloads, 1);
    // The display also gets the view mode text once, addressed to the entry whose engine was made.
    EXPECT_EQ(document.viewIn,
              (std::vector<FakeDocument::ViewIn>{{context.buildViewModeMOML(), "_default"}}));
}

} // namespace
