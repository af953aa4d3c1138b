// The play-out state of an engine written back as MOP load methods, and
// what replaying it loads.
#include "MOPTestSupport.h"
#include "RecordingSender.h"

#include "server/VJComponent.h"

#include "kivPlayList2.h"
#include "kivcom/com.h"
#include "kivtest/files.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using namespace servertest;

namespace {

// A copy of the sample data with two more albums: "B" with six rows, which
// becomes the first album of the title shelf, and one whose title needs
// escaping in markup.
const fs::path &stateDataFolder() {
    // Built once, on first use, and shared by all tests of the fixture. They can share it because
    // they change loaded objects, not the files.
    static const fs::path folder = [] {
        // Works on a fresh copy, so the albums added below don't show up in tests that use the
        // plain sample data.
        fs::path dir = freshFolder("state-data");
        fs::copy(sampleDataCopy(), dir, fs::copy_options::recursive);
        const std::string opening = kiv::test::readFile(dir / "Movies" / "Opening.fpl");
        // The 6 is the length of the opening rows tag, so rowsStart is the first character after
        // it and rows holds just what lies between the tags.
        const auto rowsStart = opening.find("<rows>") + 6;
        const std::string rows = opening.substr(rowsStart, opening.find("</rows>") - rowsStart);
        auto album = [&](const std::string &title) {
            std::string text = opening;
            // The rows are replaced before the title: rowsStart was measured in the unchanged
            // text, and a title of another length would shift it if it stood earlier. Putting the
            // rows in twice gives the six rows, index 0 to 5, that the tests load from.
            text.replace(rowsStart, rows.size(), rows + rows);
            const std::string from = "<key>title</key><value>Opening</value>";
            text.replace(text.find(from), from.size(),
                         "<key>title</key><value>" + title + "</value>");
            return text;
        };
        // The title goes into the file as markup, so the caller escapes it. The second album's
        // title reads Rock & Roll "Live" <1> once parsed.
        kiv::test::writeFile(dir / "Movies" / "B.fpl", album("B"));
        kiv::test::writeFile(dir / "Movies" / "Rock.fpl",
                             album("Rock &amp; Roll &quot;Live&quot; &lt;1&gt;"));
        return dir;
    }();
    return folder;
}

// Gives the one spelling of a title shelf load that serves both as input to run() and as expected
// output of state(). The parameter picks the play list, "0" or "1".
std::string titleLoad(const std::string &book, int row, const std::string &parameter) {
    return "<load context=\"PlayList\">" +
           keyTargets({"PlayList", "title", book, "parameter"}, row) + "<parameters><parameter>" +
           parameter + "</parameter></parameters></load>";
}

// Engines belong to the document and are found by entry name, so run() and state() with the same
// name act on the same engine, and what one run loads stays for the next. Each test starts with a
// new document.
class StateTest : public ::testing::Test {
  protected:
    CMOP &engine(const std::string &entry = "_default") { return *document.getMOP(entry, true); }
    bool run(std::string_view mop, const std::string &entry = "_default") {
        // The connection lives just for this call, as does the parsed document, which the
        // statement's temporary holds until analyzeMOP returns.
        const CVJComponentConnection connection(nullptr, entry);
        return engine(entry).analyzeMOP(&connection, parseMOP(mop).get(), &sender);
    }
    std::string state(const std::string &entry = "_default") {
        std::string out;
        EXPECT_TRUE(engine(entry).serializeState(out));
        return out;
    }
    // Indexes 0 and 1 are the translators of the two play lists. Tests reach through them into the
    // engine's loaded state and damage it on purpose.
    ComPtr<_kivVJMOPLoad> translator(int index) {
        return engine().getLoadMOPMethod(index).as<_kivVJMOPLoad>();
    }

    // Declared in the order they depend on each other, since the document is built from the
    // context.
    FakeContext context{stateDataFolder()};
    FakeDocument document{context};
    RecordingSender sender;
};

// Uses the plain sample data and not the fixture, so "Opening" is the first album here, whereas
// the fixture's tests start from "B".
TEST(StateOfTheSampleEngine, FreshEngineHoldsTheFirstRowOfTheFirstAlbumInBothPlayLists) {
    FakeContext context;
    FakeDocument document{context};
    std::string out;
    ASSERT_TRUE(document.getMOP("_default", true)->serializeState(out));
    EXPECT_EQ(out,
              "<mop>" + titleLoad("Opening", 0, "0") + titleLoad("Opening", 0, "1") + "</mop>");
}

TEST_F(StateTest, LoadedRowsAreWrittenAsTheLoadsThatLoadThem) {
    ASSERT_TRUE(run("<mop>" + titleLoad("B", 3, "0") + titleLoad("B", 5, "1") + "</mop>"));
    // The first element is spelled out in full and only the second uses the helper. Otherwise a
    // mistake in the helper would show up equally in the input and in the expectation.
    EXPECT_EQ(state(), "<mop><load context=\"PlayList\"><targets><target type=\"key\">PlayList"
                       "</target><target type=\"key\">title</target><target type=\"key\">B</target>"
                       "<target type=\"key\">parameter</target><target type=\"Index\">3</target>"
                       "</targets><parameters><parameter>0</parameter></parameters></load>" +
                           titleLoad("B", 5, "1") + "</mop>");
}

TEST_F(StateTest, RowNoLongerInItsChapterIsWrittenAsIndexZero) {
    ASSERT_TRUE(run("<mop>" + titleLoad("B", 3, "0") + "</mop>"));
    // Takes the chapter and the row out of the engine's own targets, then removes the row from the
    // chapter. The targets still hold row 3, but it can no longer be found among the chapter's
    // children.
    ComPtr<_playListTargets> targets;
    ASSERT_EQ(translator(0)->get_targets(targets.put()), S_OK);
    ComPtr<IPlayListNode> chapter, row;
    ASSERT_EQ(targets->getNamedItem(Bstr(u"IPlayListChapter"), chapter.put()), S_OK);
    ASSERT_EQ(targets->getNamedItem(Bstr(u"IPlayListRow"), row.put()), S_OK);
    ComPtr<IPlayListNodeList> rows;
    ASSERT_EQ(chapter->get_childNodes(rows.put()), S_OK);
    ComPtr<IPlayListNode> removed;
    ASSERT_EQ(rows->remove(row.get(), removed.put()), S_OK);

    // The state is still written, with index 0 in place of the lost 3. The second play list was
    // not touched and stays at its starting row.
    EXPECT_EQ(state(), "<mop>" + titleLoad("B", 0, "0") + titleLoad("B", 0, "1") + "</mop>");
}

TEST_F(StateTest, LinkMovieWithoutTargetsIsLeftOut) {
    // Fills two movie slots, 5 and 0, so that one can lose its targets while the other shows that
    // writing goes on.
    ASSERT_TRUE(
        run("<mop>" + linkMovieLoad(0, "<parameters><parameter>5</parameter></parameters>") +
            linkMovieLoad(1, "<parameters><parameter>0</parameter></parameters>") + "</mop>"));
    ComPtr<_kivVJMovies> movies;
    ASSERT_EQ(translator(0)->get_movies(movies.put()), S_OK);
    ComPtr<_kivVJMovie> slot5;
    ASSERT_EQ(movies->getNamedItem(Bstr(u"5"), slot5.put()), S_OK);
    // Checked apart from the result code, because the next line goes through this pointer.
    ASSERT_TRUE(slot5);
    ASSERT_EQ(slot5->putref_targets(nullptr), S_OK);

    // The play lists come before the link movies in the written state, and nothing at all stands
    // for slot 5.
    const std::string prefix = "<mop>" + titleLoad("B", 0, "0") + titleLoad("B", 0, "1");
    const std::string out = state();
    EXPECT_EQ(out, prefix + "<load context=\"LinkMovie\">" +
                       keyTargets({"LinkMovie", "path", "Shapes.lm", "parameter"}, 1) +
                       "<parameters><parameter>0</parameter></parameters></load></mop>");
}

TEST_F(StateTest, ReplayedStateLoadsTheSameRowsLinkMoviesAndContents) {
    ASSERT_TRUE(run("<mop>" + titleLoad("Rock &amp; Roll &quot;Live&quot; &lt;1&gt;", 4, "0") +
                    titleLoad("B", 2, "1") +
                    linkMovieLoad(1, "<parameters><parameter>3</parameter></parameters>") +
                    "<load context=\"OnAirContents\">" +
                    keyTargets({"OnAirContents", "path", "Lobby.fc", "parameter"}, 0) +
                    "<parameters><parameter>0</parameter></parameters></load></mop>"));
    const std::string saved = state();
    // The input had the quotes as references, yet they come back as plain characters: in element
    // text only the ampersand and the angle brackets are escaped. That is why the check is on this
    // part and not on the text that was run.
    EXPECT_NE(saved.find("<target type=\"key\">Rock &amp; Roll \"Live\" &lt;1&gt;</target>"
                         "<target type=\"key\">parameter</target><target type=\"Index\">4"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<load context=\"OnAirContents\">"), std::string::npos) << saved;

    // A new engine that runs the saved state holds the same state.
    ASSERT_TRUE(run(saved, "replayed"));
    EXPECT_EQ(state("replayed"), saved);
}

// Breaks the second play list, so the first element is already written when the failure happens.
TEST_F(StateTest, PlayListTranslatorWithoutChapterFailsAfterTheFirstElement) {
    ComPtr<_playListTargets> targets;
    ASSERT_EQ(translator(1)->get_targets(targets.put()), S_OK);
    LONG count = 0;
    ASSERT_EQ(targets->get_count(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> node;
        ASSERT_EQ(targets->get_item(i, node.put()), S_OK);
        // The item is recognized by the interface it offers, and its index is what remove() takes.
        // The loop must stop here, because count no longer fits the shortened list.
        if (node.as<IPlayListChapter>()) {
            ASSERT_EQ(targets->remove(i), S_OK);
            break;
        }
    }
    std::string out;
    EXPECT_FALSE(engine().serializeState(out));
    // On failure the caller is left with the part written so far, without the closing tag. The
    // result has to be checked before the text is used.
    EXPECT_EQ(out, "<mop>" + titleLoad("B", 0, "0"));
}

// Shows what each argument does to the element, and that a success replaces the text in out and
// doesn't append to it.
TEST_F(StateTest, LoadElementForms) {
    ComPtr<_playListTargets> targets;
    ASSERT_EQ(translator(0)->get_targets(targets.put()), S_OK);
    std::string out = "kept";
    // With null targets the call fails before it touches out.
    EXPECT_FALSE(engine().buildLoadMOP(out, "PlayList", nullptr, "0"));
    EXPECT_EQ(out, "kept");

    // An empty context leaves out the attribute but not the space before it, and an empty
    // parameter leaves out the whole parameters element.
    ASSERT_TRUE(engine().buildLoadMOP(out, "", targets.get(), ""));
    EXPECT_EQ(out, "<load >" + keyTargets({"PlayList", "title", "B", "parameter"}, 0) + "</load>");
    // The context is escaped as an attribute value, where the quote matters, and the parameter as
    // element text.
    ASSERT_TRUE(engine().buildLoadMOP(out, "A\"B", targets.get(), "x & <y>"));
    EXPECT_EQ(out, "<load context=\"A&quot;B\">" +
                       keyTargets({"PlayList", "title", "B", "parameter"}, 0) +
                       "<parameters><parameter>x &amp; &lt;y&gt;</parameter></parameters></load>");

    // Targets that hold just the stack can't be turned into a full path. Unlike the null case,
    // this failure comes after out was cleared, so the earlier text is gone.
    auto partial = kiv::test::create<_playListTargets>(kivVJ::ProgIdplayListTargets);
    ComPtr<IPlayListNode> stack;
    ASSERT_EQ(targets->getNamedItem(Bstr(u"IPlayListStack"), stack.put()), S_OK);
    ComPtr<IPlayListNode> added;
    ASSERT_EQ(partial->add(stack.get(), Bstr(u"IPlayListStack"), added.put()), S_OK);
    EXPECT_FALSE(engine().buildLoadMOP(out, "PlayList", partial.get(), "0"));
    EXPECT_EQ(out, "");
}

} // namespace
