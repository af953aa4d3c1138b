// The load translator and the slot state it rebuilds from a
// playlist row's target chapters.
#include "TranslatorWorld.h"
#include "kivVJModule.h"

#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

using namespace vjtest;
using kiv::com::Variant;
using kiv::test::errorDescription;
using kiv::test::errorSource;

namespace {

// Works character by character, so an ampersand it has written is not escaped again: "<" gives
// "&lt;" and stays so.
std::string escapeText(const std::string &text) {
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// A scheme of one target chapter: `fields` are the field element names of a
// row, in order, each once ("LinkMovie*3" for three).
std::string targetScheme(const std::string &chapter, const std::vector<std::string> &fields) {
    // The root is scanned as the chapter name with an "s", so "linkmovie_target" is read from
    // <linkmovie_targets>; targetChapter writes its data with the same root.
    std::string xml = "<targetScheme><KWB_Target><KWB_Scan>" + chapter +
                      "s</KWB_Scan><KWB_Scan>target</KWB_Scan></KWB_Target><KWB_Mapping>";
    for (const std::string &field : fields) {
        // Without a star the position is npos and substr takes the whole name, so "Note" gives one
        // plain value. "LinkMovie*3" gives the name "LinkMovie" and Length 3.
        const std::size_t star = field.find('*');
        xml += "<KWB_Value Name=\"" + field.substr(0, star) + "\"" +
               (star == std::string::npos ? "" : " Length=\"" + field.substr(star + 1) + "\"") +
               "/>";
    }
    return xml + "</KWB_Mapping></targetScheme>";
}

// One target chapter: its rows, each a list of (element name, stored text).
using TargetRow = std::vector<std::pair<std::string, std::string>>;
// Builds scheme and data from the same chapter name so that they can't drift apart. The rows must
// list their fields in the order given in the scheme, because a field's place decides the slot it
// fills.
ExtraChapter targetChapter(const std::string &chapter, const std::vector<std::string> &fields,
                           const std::vector<TargetRow> &rows) {
    std::string data = "<" + chapter + "s>";
    for (const TargetRow &row : rows) {
        data += "<target>";
        // The stored texts are XML themselves. Escaping makes them the text of the field, which
        // the rebuild later parses as a document of its own; a text such as "not xml <" can be
        // stored in the same way.
        for (const auto &[name, text] : row)
            data += "<" + name + ">" + escapeText(text) + "</" + name + ">";
        data += "</target>";
    }
    data += "</" + chapter + "s>";
    return {chapter, targetScheme(chapter, fields), data};
}

std::string targets(const std::string &xml) {
    return "<targets>" + xml + "</targets>";
}

// Stored texts of the target chapters.
std::string storedLoad(const std::string &book, const std::string &row) {
    // Has no context attribute, although it addresses the LinkMovie stack: a text stored in a link
    // field is taken as a link position because of the field it stands in.
    return "<load>" + targets(path("LinkMovie/title/" + book + "/parameter", row)) + "</load>";
}
std::string storedEffect(const std::string &book, const std::string &row) {
    return "<setEffect>" + targets(path("RepeatEffect/title/" + book + "/parameter", row)) +
           "</setEffect>";
}
// The number goes in as text and is not checked, so tests can store an empty one, "4.5" or "x".
std::string storedSelect(const std::string &number) {
    return "<selectEffect effectNumber=\"" + number + "\"/>";
}

// What a full playlist answer ends with: ten elements in slot order, each showing its own number
// unless changed. {{2, 4}} turns the third element into <selectEffect target="2" >4</selectEffect>
// and leaves the other nine.
std::string tenSelects(std::map<int, int> changed = {}) {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "<selectEffect target=\"" + std::to_string(i) + "\" >" +
                std::to_string(changed.count(i) ? changed[i] : i) + "</selectEffect>";
    return text;
}

// The load translator writes the movie part itself but takes effects, selected numbers and display
// slots from the three others, so the tests keep those at hand to change or unset them.
class LoadTranslator : public ::testing::Test {
  protected:
    // A load translator wired to effect, select-effect (ten effects) and
    // select-link translators of its own, over the world's maps.
    struct Wired {
        // The member initialisers create the four objects as soon as a Wired is declared, not yet
        // connected to each other; wiredLoad connects them.
        ComPtr<_kivVJMOPEffect> effect = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
        ComPtr<_kivVJMOPSelectEffect> select =
            create<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect);
        ComPtr<_kivVJMOPSelectLink> link =
            create<_kivVJMOPSelectLink>(kivVJ::ProgIdkivVJMOPSelectLink);
        ComPtr<_kivVJMOPLoad> load = create<_kivVJMOPLoad>(kivVJ::ProgIdkivVJMOPLoad);
    };
    Wired wiredLoad() {
        Wired w;
        // Returns the incomplete set, as a function with a return value can't use ASSERT; SetUp
        // and the test that wires a second set check the pointers before they go on.
        if (!w.effect || !w.select || !w.link || !w.load)
            return w;
        w.effect->putref_NamedParameterMaps(world.maps.get());
        // Registers the names "0" to "9", each selecting its own number at first. This is why
        // tenSelects without changes counts from 0 to 9.
        for (LONG i = 0; i < 10; ++i) {
            LONG answer = 0;
            w.select->addEffectName(bstr(std::to_string(i)), i, &answer);
        }
        EXPECT_EQ(w.load->putref_NamedParameterMaps(world.maps.get()), S_OK);
        // The path is put before movie names as it stands, so its slash is needed: "L/" and
        // "x.swf" give "L/x.swf". The empty movie gets the same prefix and shows as "L/off.swf".
        w.load->put_linkMoviePath(bstr("L/"));
        w.load->put_emptyLinkMovie(bstr("off.swf"));
        w.load->putref_effect(w.effect.get());
        w.load->putref_selectEffect(w.select.get());
        w.load->putref_selectLink(w.link.get());
        return w;
    }

    // Wiring comes before the books, so that a failed creation stops the test at once. The local
    // set may go out of scope, as the four members hold references of their own.
    void SetUp() override {
        Wired w = wiredLoad();
        effect = w.effect;
        select = w.select;
        link = w.link;
        load = w.load;
        ASSERT_TRUE(effect && select && link && load);

        // The rows cover the cases of the movie part: p0 has both values, p1 a padded file name
        // and no label, p2 just a label, p3 characters that need escaping in both.
        world.addBook("PlayList", "title", "show",
                      {{{"title", "p0"}, {"filename", "a.swf"}, {"frameLabel", "start"}},
                       {{"title", "p1"}, {"filename", " b.swf "}, {"frameLabel", ""}},
                       {{"title", "p2"}, {"filename", ""}, {"frameLabel", "go"}},
                       {{"title", "p3"}, {"filename", "R&B.swf"}, {"frameLabel", "<x>"}}});
        // Tests address these rows by index: 0 x, 1 y, 2 z, 3 web, 4 noname, 5 big, 6 amp, 7 HTTP.
        // New rows belong at the end, though the loop in LinkMovieOperationsMoveEachSlot also
        // relies on row 7 being the last.
        world.addBook(
            "LinkMovie", "title", "links",
            {{{"title", "x"},
              {"movieName", "x.swf"},
              {"movieOffsetX", "15"},
              {"resizeWidth", "50"}},
             {{"title", "y"},
              {"movieName", "y.swf"},
              {"movieOffsetX", "-3"},
              {"resizeWidth", "50"},
              {"movieOffsetY", "7"},
              {"resizeHeight", "200"}},
             {{"title", "z"}, {"movieName", "z.swf"}, {"movieOffsetX", "15"}, {"resizeWidth", "0"}},
             {{"title", "web"}, {"movieName", "http://h/y.swf"}},
             {{"title", "noname"},
              {"movieName", ""},
              {"movieOffsetX", "4"},
              {"resizeWidth", "100"}},
             {{"title", "big"},
              {"movieName", "big.swf"},
              {"movieOffsetX", "2147483647"},
              {"resizeWidth", "2"}},
             {{"title", "amp"}, {"movieName", "R&B.swf"}},
             {{"title", "HTTP"}, {"movieName", "HTTP://h/z.swf"}}});
        // An effect is written as an element called after its name: e0 becomes <blink ...
        // count="2" >3</blink>, with the value as its text.
        world.addBook("RepeatEffect", "title", "fx",
                      {{{"title", "e0"}, {"name", "blink"}, {"value", "3"}, {"count", "2"}},
                       {{"title", "e1"}, {"name", "fade"}, {"value", "5"}, {"count", "1"}}});
    }

    // Folds a failure into the answer as "error: " and the error source, so a test compares one
    // string for both outcomes and sees which object reported the error.
    std::string translate(_kivVJMOPLoad *translator, const std::string &xml) {
        Bstr text;
        const HRESULT hr =
            ComPtr<_kivVJMOPLoad>(translator)
                .as<_kivVJMOPMethod>()
                ->analyzedMOPMethod(mopMethod(xml).get(), world.library.get(), text.put());
        return FAILED(hr) ? "error: " + errorSource() : text.utf8();
    }
    std::string translate(const std::string &xml) { return translate(load.get(), xml); }

    // A PlayList load of row `row` of a book of the "title" shelf.
    std::string playList(const std::string &book, const std::string &row) {
        // The load has no context attribute, which makes it a playlist load: it moves the
        // translator's own position and answers with the whole state.
        return translate("<load>" + targets(path("PlayList/title/" + book + "/parameter", row)) +
                         "</load>");
    }
    // A LinkMovie load of a row of "links" into slots.
    std::string linkMovie(const std::string &row, const std::vector<std::string> &slots) {
        // The context attribute makes this a load into link slots. The slots are the parameters;
        // the answer has load elements for these slots and no state parts.
        return translate("<load context=\"LinkMovie\">" +
                         targets(path("LinkMovie/title/links/parameter", row)) + params(slots) +
                         "</load>");
    }

    // Asks for the text of the present state without a new request, so it shows what an earlier
    // load left behind, also after one that failed.
    std::string state(queryMOMLMethod query) {
        Bstr text;
        const HRESULT hr = load.as<_kivVJMOPMethod>()->getMOMLString(query, text.put());
        return FAILED(hr) ? "error: " + errorSource() : text.utf8();
    }

    // Leaves the pointer null when there is no slot under the key, which describeSlot turns into
    // "<no slot>".
    ComPtr<_kivVJMovie> slotOf(_kivVJMovies *movies, const std::string &key) {
        ComPtr<_kivVJMovie> movie;
        movies->getNamedItem(bstr(key), movie.put());
        return movie;
    }
    ComPtr<_kivVJMovie> linkSlot(const std::string &key) {
        ComPtr<_kivVJMovies> movies;
        load->get_movies(movies.put());
        return slotOf(movies.get(), key);
    }
    // Tells two empty cases apart: "<no slot>" for a key that was never given a slot, "<nothing>"
    // for a slot that exists but holds no position.
    std::string describeSlot(_kivVJMovies *movies, const std::string &key) {
        ComPtr<_kivVJMovie> movie = slotOf(movies, key);
        if (!movie)
            return "<no slot>";
        ComPtr<_playListTargets> position;
        movie->get_targets(position.put());
        return describe(position.get());
    }
    std::string linkSlotText(const std::string &key) {
        ComPtr<_kivVJMovies> movies;
        load->get_movies(movies.put());
        return describeSlot(movies.get(), key);
    }
    // The slots of the effect translator, not of the load translator; a playlist load fills them
    // through the row's target chapter.
    std::string effectSlotText(const std::string &key) {
        ComPtr<_kivVJMovies> movies;
        effect->get_movies(movies.put());
        return describeSlot(movies.get(), key);
    }
    LONG selected(const std::string &name) {
        // 99 is outside the ten numbers, so a call that writes nothing can't pass for a selected
        // effect.
        LONG n = 99;
        select->getEffectNumber(bstr(name), &n);
        return n;
    }

    // The world comes first and so is destroyed last, after the translators that hold its maps.
    TranslatorWorld world;
    ComPtr<_kivVJMOPEffect> effect;
    ComPtr<_kivVJMOPSelectEffect> select;
    ComPtr<_kivVJMOPSelectLink> link;
    ComPtr<_kivVJMOPLoad> load;
};

// The row is left out so that a test can add " Row:x", or compare with the bare text once the row
// was removed from a position.
const std::string LinkRows = "Library: Stack:LinkMovie Shelf:title Book:links Chapter:parameter";

} // namespace

// A new translator has a logger, no slots and no playlist position, so its state texts are empty
// and succeed.
TEST_F(LoadTranslator, StartsEmptyWithANullLogger) {
    ComPtr<IDispatch> logger;
    ASSERT_EQ(load->get_logger(logger.put()), S_OK);
    EXPECT_TRUE(logger.as<IKivLogger>());
    // Any object won't do as a logger: the maps object is refused with a failure, while null is
    // accepted.
    EXPECT_TRUE(FAILED(load->putref_logger(world.maps.get())));
    EXPECT_EQ(load->putref_logger(nullptr), S_OK);
    ComPtr<_kivVJMovies> movies;
    load->get_movies(movies.put());
    // Starts at -1 so that a call that doesn't write the count is not mistaken for an empty
    // collection.
    LONG count = -1;
    movies->get_count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(state(qmmStartup), "");
    EXPECT_EQ(state(qmmInitialize), "");
    Bstr path;
    load->get_linkMoviePath(path.put());
    EXPECT_EQ(path.utf8(), "L/");
}

TEST_F(LoadTranslator, PlayListLoadsGiveTheMovieAndTheWholeState) {
    // The parts come in a fixed order: movie, frame label, link element when there are slots,
    // effects, selected numbers. An empty setEffect is still written, the link element is not.
    EXPECT_EQ(playList("show", "0"),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay><setEffect></setEffect>" +
                  tenSelects());
    // The three queries agree here because no link slot exists. With slots, qmmInitialize adds the
    // link element and qmmStartup doesn't.
    EXPECT_EQ(state(qmmStartup), "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>");
    EXPECT_EQ(state(qmmSwapPlayList), "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>");
    EXPECT_EQ(state(qmmInitialize), "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>");
    // An empty frame label leaves out gotoAndPlay; an empty file name leaves
    // only it; values are trimmed.
    EXPECT_EQ(playList("show", "1"), "<load>b.swf</load><setEffect></setEffect>" + tenSelects());
    // Row p2 has no file name, so the load element is left out and not written empty.
    EXPECT_EQ(playList("show", "2"),
              "<gotoAndPlay>go</gotoAndPlay><setEffect></setEffect>" + tenSelects());
    // Review point 2: file names and labels are escaped.
    EXPECT_EQ(
        playList("show", "3"),
        "<load>R&amp;B.swf</load><gotoAndPlay>&lt;x&gt;</gotoAndPlay><setEffect></setEffect>" +
            tenSelects());
    // Operations move the current position.
    EXPECT_EQ(translate("<load>" + targets(operation("loopForward")) + "</load>"),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay><setEffect></setEffect>" +
                  tenSelects());
}

// A playlist load that leads outside the PlayList stack succeeds but moves nothing: the answer
// lacks the movie part and the old row remains the current one.
TEST_F(LoadTranslator, PlayListTargetsOutsideThePlayListStackKeepThePosition) {
    playList("show", "0");
    ComPtr<_playListTargets> before;
    // Keeps the object itself, so the check further down can tell an untouched position from an
    // equal one that was newly made.
    load->get_targets(before.put());
    // Only the state parts: no load part.
    EXPECT_EQ(
        translate("<load>" + targets(path("LinkMovie/title/links/parameter", "0")) + "</load>"),
        "<setEffect></setEffect>" + tenSelects());
    EXPECT_EQ(state(qmmStartup), "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>");
    ComPtr<_playListTargets> after;
    load->get_targets(after.put());
    // Compares COM identity, not the described text: the translator must not even have replaced
    // its position by a copy.
    EXPECT_TRUE(kiv::com::sameObject(before.get(), after.get()));
    // No library: only the state parts too.
    Bstr text;
    // Called directly because translate passes the world's library, and this case needs a null
    // one.
    ASSERT_EQ(
        load.as<_kivVJMOPMethod>()->analyzedMOPMethod(
            mopMethod("<load>" + targets(path("PlayList/title/show/parameter", "1")) + "</load>")
                .get(),
            nullptr, text.put()),
        S_OK);
    EXPECT_EQ(text.utf8(), "<setEffect></setEffect>" + tenSelects());
    // Another method or context: the empty text.
    EXPECT_EQ(translate("<setEffect>" + params({"0"}) + "</setEffect>"), "");
    EXPECT_EQ(translate("<load context=\"Other\">" +
                        targets(path("PlayList/title/show/parameter", "1")) + "</load>"),
              "");
}

// An offset is multiplied by its resize percentage and divided by 100, then rounded to the nearest
// whole number, with halves going to the even one. The percentages are written unchanged.
TEST_F(LoadTranslator, LinkSlotNumbersAreScaledAndRounded) {
    // 15 at 50% is 7.5, to the even neighbour 8; offsetY 0.
    EXPECT_EQ(linkMovie("0", {"0"}),
              "<load target=\"0\" offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</load>");
    // -3 at 50% is -1.5: -2; Y 7 at 200% is 14.
    EXPECT_EQ(linkMovie("1", {"1"}),
              "<load target=\"1\" offsetX=\"-2\" offsetY=\"14\" resizeWidth=\"50\" "
              "resizeHeight=\"200\" >L/y.swf</load>");
    // A width of 0 keeps the offset.
    EXPECT_EQ(linkMovie("2", {"2"}),
              "<load target=\"2\" offsetX=\"15\" offsetY=\"0\" resizeWidth=\"0\" "
              "resizeHeight=\"0\" >L/z.swf</load>");
    // "http://" exactly keeps the name; other names get linkMoviePath.
    EXPECT_EQ(linkMovie("3", {"3"}),
              "<load target=\"3\" offsetX=\"0\" offsetY=\"0\" resizeWidth=\"0\" "
              "resizeHeight=\"0\" >http://h/y.swf</load>");
    EXPECT_EQ(linkMovie("7", {"7"}),
              "<load target=\"7\" offsetX=\"0\" offsetY=\"0\" resizeWidth=\"0\" "
              "resizeHeight=\"0\" >L/HTTP://h/z.swf</load>");
    // Review point 2: R&B.swf.
    EXPECT_EQ(linkMovie("6", {"6"}),
              "<load target=\"6\" offsetX=\"0\" offsetY=\"0\" resizeWidth=\"0\" "
              "resizeHeight=\"0\" >L/R&amp;B.swf</load>");
    // A product past 32 bits fails; the slot keeps what it was given.
    EXPECT_EQ(linkMovie("5", {"5"}), "error: kivVJ.kivVJMOPLoad");
    // The slot gets its position before the text is made, so the failed load has still moved it.
    EXPECT_EQ(linkSlotText("5"), LinkRows + " Row:big");
    // The link element reads every visible slot with a row, so the slot that can't be scaled makes
    // the whole state text fail until it is moved.
    EXPECT_EQ(state(qmmInitialize), "error: kivVJ.kivVJMOPLoad");
}

TEST_F(LoadTranslator, TheLinkElementListsTheSlotsInPlace) {
    // No slot: no link element.
    EXPECT_EQ(playList("show", "0"),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay><setEffect></setEffect>" +
                  tenSelects());
    // One load element for each slot named, with the same row and numbers; just the target
    // differs.
    EXPECT_EQ(linkMovie("0", {"0", "2"}),
              "<load target=\"0\" offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</load>"
              "<load target=\"2\" offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</load>");
    // The lists are positional. Slot "1" was never loaded but lies between two that were, so it
    // keeps an empty number between the commas and the bare path "L/" as its name; otherwise the
    // values of slot "2" would move to place 1.
    const std::string linkOf02 = "<link offsetX=\"8,,8\" offsetY=\"0,,0\" resizeWidth=\"50,,50\" "
                                 "resizeHeight=\"0,,0\" >L/x.swf,L/,L/x.swf</link>";
    EXPECT_EQ(state(qmmInitialize),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>" + linkOf02);
    // The startup text stays without the link element even when slots are filled.
    EXPECT_EQ(state(qmmStartup), "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>");
    EXPECT_EQ(playList("show", "0"), "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>" +
                                         linkOf02 + "<setEffect></setEffect>" + tenSelects());

    // Review point 1: slot "1" at a book (no row) keeps the others in place.
    EXPECT_EQ(translate("<load context=\"LinkMovie\">" + targets(path("LinkMovie/title/links")) +
                        params({"1"}) + "</load>"),
              "");
    // The load gave no text, yet the slot took the position: a book is inside the LinkMovie stack,
    // it just has no row to read.
    EXPECT_EQ(linkSlotText("1"), "Library: Stack:LinkMovie Shelf:title Book:links");
    EXPECT_EQ(state(qmmInitialize),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>" + linkOf02);
    // A visible slot with an empty movieName: "L/" with its numbers.
    EXPECT_EQ(linkMovie("4", {"3"}), "");
    // Slot "3" has a row without a movie name, so its own load gives no element, but its numbers
    // appear here: 4 at 100% stays 4. A slot without a row, like "1", has empty numbers instead.
    EXPECT_EQ(state(qmmInitialize),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>"
              "<link offsetX=\"8,,8,4\" offsetY=\"0,,0,0\" resizeWidth=\"50,,50,100\" "
              "resizeHeight=\"0,,0,0\" >L/x.swf,L/,L/x.swf,L/</link>");

    // A switched-off slot: the empty movie, all numbers 0.
    linkSlot("2")->put_visibled(VARIANT_FALSE);
    // Switching a slot off doesn't take its position away. The numbers become 0, not empty, and
    // the name is the empty movie with the path before it.
    EXPECT_EQ(state(qmmInitialize),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>"
              "<link offsetX=\"8,,0,4\" offsetY=\"0,,0,0\" resizeWidth=\"50,,0,100\" "
              "resizeHeight=\"0,,0,0\" >L/x.swf,L/,L/off.swf,L/</link>");
    Bstr text;
    // Makes the element for one slot outside a request; it follows the visible state in the same
    // way as the link element.
    ASSERT_EQ(load->getLoadMovieString(linkSlot("2").get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<load target=\"2\" offsetX=\"0\" offsetY=\"0\" resizeWidth=\"0\" "
                           "resizeHeight=\"0\" >L/off.swf</load>");
    // A new load shows the slot again.
    linkMovie("2", {"2"});
    // Starts as false so that the check fails if the call writes nothing.
    VARIANT_BOOL visible = VARIANT_FALSE;
    linkSlot("2")->get_visibled(&visible);
    EXPECT_EQ(visible, VARIANT_TRUE);
    // A null slot succeeds with an empty text. The variable still holds the element from the call
    // before, so it has to be overwritten.
    ASSERT_EQ(load->getLoadMovieString(nullptr, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
}

// Slot keys and display places are two things: swapping changes which place a slot is shown in,
// while its position stays under its own key.
TEST_F(LoadTranslator, SwappedSelectionsTargetTheOtherDisplaySlot) {
    VARIANT_BOOL swapped = VARIANT_FALSE;
    link->swapSelection(bstr("0"), bstr("1"), &swapped);
    // The load is asked for slot "0" and names target "1", the place where slot "0" is displayed
    // after the swap.
    EXPECT_EQ(linkMovie("0", {"0"}),
              "<load target=\"1\" offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</load>");
    // The link element follows the display slots: position 0 shows slot "1"
    // (never loaded), position 1 slot "0".
    EXPECT_EQ(state(qmmInitialize), "<link offsetX=\",8\" offsetY=\",0\" resizeWidth=\",50\" "
                                    "resizeHeight=\",0\" >L/,L/x.swf</link>");
}

TEST_F(LoadTranslator, LinkMovieOperationsMoveEachSlot) {
    // Slot "0" starts at the first row and slot "1" at the last, so one forward step shows both a
    // plain move and the way round the end.
    linkMovie("0", {"0"});
    linkMovie("7", {"1"});
    // Slot "0" goes from row 0 to row 1, slot "1" from row 7 back to row 0. Slot "2" has no
    // position to start from and adds no element.
    EXPECT_EQ(translate("<load context=\"LinkMovie\">" + targets(operation("loopForward")) +
                        params({"0", "1", "2"}) + "</load>"),
              "<load target=\"0\" offsetX=\"-2\" offsetY=\"14\" resizeWidth=\"50\" "
              "resizeHeight=\"200\" >L/y.swf</load>"
              "<load target=\"1\" offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</load>");
    // The slot was created although the operation gave it no position, hence "<nothing>" and not
    // "<no slot>".
    EXPECT_EQ(linkSlotText("2"), "<nothing>");
    // Leaving the LinkMovie stack leaves the slot as it was.
    EXPECT_EQ(translate("<load context=\"LinkMovie\">" + targets(operation("clear")) +
                        params({"0"}) + "</load>"),
              "");
    // Still at y, where the loop put it: the clear had no lasting effect on the slot.
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:y");
}

TEST_F(LoadTranslator, EachSlotOfALoadHoldsAPositionOfItsOwn) {
    // One request resolves one row for three slots. If they shared the resulting object, a change
    // through one of them would show in the others.
    linkMovie("0", {"0", "1", "2"});
    // Taking the row off one slot's position leaves the others where they are.
    for (const char *changed : {"2", "0"}) {
        ComPtr<_playListTargets> position;
        ASSERT_EQ(linkSlot(changed)->get_targets(position.put()), S_OK);
        LONG count = 0;
        ASSERT_EQ(position->get_count(&count), S_OK);
        // The row is the last entry of a position that reaches one, so removing count - 1 takes
        // the row off and leaves the chapter, which is the text of LinkRows.
        ASSERT_EQ(position->remove(count - 1), S_OK);
        EXPECT_EQ(linkSlotText(changed), LinkRows);
    }
    // Slot "1" was never changed, and has seen both a later and an earlier slot being changed.
    EXPECT_EQ(linkSlotText("1"), LinkRows + " Row:x");
}

TEST_F(LoadTranslator, FailuresEndTheRequest) {
    const std::string linkTargets = targets(path("LinkMovie/title/links/parameter", "0"));
    // A LinkMovie load without a parameters element; an empty list is no failure.
    EXPECT_EQ(translate("<load context=\"LinkMovie\">" + linkTargets + "</load>"),
              "error: kivVJ.kivVJMOPLoad");
    // The difference is in the element: absent means the request is incomplete, present but empty
    // means there is no slot to load.
    EXPECT_EQ(translate("<load context=\"LinkMovie\">" + linkTargets + "<parameters/></load>"), "");
    // An empty slot key.
    EXPECT_EQ(
        translate("<load context=\"LinkMovie\">" + linkTargets + params({"0", ""}) + "</load>"),
        "error: kivVJ.kivVJMOPLoad");
    // Slots are handled in order and nothing is rolled back: "0" was loaded before the empty key
    // ended the request.
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:x");
    // A PlayList load while effect or selectEffect is unset fails after the
    // position changed.
    load->putref_effect(nullptr);
    // The movie part alone could have been made, but the answer needs the effect part as well, so
    // the whole request fails.
    EXPECT_EQ(playList("show", "1"), "error: kivVJ.kivVJMOPLoad");
    // The position did move to p1. The startup text needs neither the effect nor the select
    // translator, so it can still be made.
    EXPECT_EQ(state(qmmStartup), "<load>b.swf</load>");
    // Put back first, so that the next failure can come just from the missing select translator.
    load->putref_effect(effect.get());
    load->putref_selectEffect(nullptr);
    EXPECT_EQ(playList("show", "0"), "error: kivVJ.kivVJMOPLoad");
    load->putref_selectEffect(select.get());
    // A keyword missing from the maps (position -1).
    auto maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    ComPtr<_VJPLNamedParameterMap> map;
    // The map has "title" and "filename" but not "frameLabel", which the movie part also reads.
    // The 2 is the field where the first key stands, as the read past the record further down
    // shows with 100.
    maps->add(bstr("PlayList"), keyList(world.trove.get(), {"title", "filename"}).get(), 2,
              map.put());
    load->putref_NamedParameterMaps(maps.get());
    EXPECT_EQ(playList("show", "0"), "error: kivVJ.kivVJMOPLoad");
    // The text names the missing keyword, so this failure can be told from the ones above, which
    // share its source.
    EXPECT_EQ(errorDescription(), "キーワード frameLabel がマップにありません。");
    // The LinkMovie positions stay as they were when the maps lack LinkMovie.
    EXPECT_EQ(linkMovie("0", {"0"}),
              "<load target=\"0\" offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</load>");
    // Positions past the fields of the row's record: the read fails as the
    // record's own field list answers it.
    auto wide = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    // This map is complete and correctly placed, so that the failure below can come just from the
    // LinkMovie map.
    wide->add(bstr("PlayList"),
              keyList(world.trove.get(), {"title", "filename", "frameLabel"}).get(), 2, map.put());
    wide->add(bstr("LinkMovie"),
              keyList(world.trove.get(), {"title", "movieName", "movieOffsetX", "movieOffsetY",
                                          "resizeWidth", "resizeHeight"})
                  .get(),
              100, map.put());
    load->putref_NamedParameterMaps(wide.get());
    // The keys start at field 100, so "movieName", the second, is looked for at 101. The source is
    // the module that reads the record, not the load translator, which passes the error on.
    EXPECT_EQ(linkMovie("0", {"0"}), "error: kivVJ.kivVJModule");
    EXPECT_EQ(errorDescription(), "フィールド 101 がありません。");
}

// Analysed without its text (IkivVJMOPStateOnly, as a replayed state is), a
// load leaves the same slots, positions and state and fails where the
// analysis with text fails: load by load, beside a translator that makes
// the text.
TEST_F(LoadTranslator, AnalysisWithoutTheTextKeepsTheStateAndTheFailures) {
    // A second, fully separate set of translators. They share the world's books and maps with the
    // fixture's set but no slots, positions or selected numbers.
    const Wired wired = wiredLoad();
    // A reference into the local set, which must therefore live as long as the comparison does.
    const ComPtr<_kivVJMOPLoad> &quiet = wired.load;
    ASSERT_TRUE(wired.effect && wired.select && wired.link && quiet);
    // The interface is asked of the same object, so what is analysed through it shows in the slots
    // and state read through quiet.
    const auto stateOnly = quiet.as<IkivVJMOPStateOnly>();
    ASSERT_TRUE(stateOnly);

    auto linkLoad = [](const std::string &targetsXml, const std::vector<std::string> &slots) {
        return "<load context=\"LinkMovie\">" + targetsXml + params(slots) + "</load>";
    };
    auto row = [](const std::string &r) {
        return targets(path("LinkMovie/title/links/parameter", r));
    };
    // The order matters, as each load starts from what the earlier ones left. Row 5 in slot "2"
    // overflows and makes the playlist load after it fail as well; the forward loop then moves
    // that slot on to row 6 and the state can be made again. Both translators have to go through
    // the same failures and the same recovery.
    const std::vector<std::string> loads = {
        linkLoad(row("0"), {"0", "1"}),
        linkLoad(row("5"), {"2"}), // an offset that overflows when scaled
        // a playlist load whose link element reads that slot
        "<load>" + targets(path("PlayList/title/show/parameter", "0")) + "</load>",
        linkLoad(row("4"), {"3"}), // a row without a movie name
        linkLoad(targets(operation("loopForward")), {"0", "1", "2"}),
        "<load context=\"LinkMovie\">" + row("1") + "</load>", // no parameters
        linkLoad(row("1"), {"0", ""}),                         // an empty slot key
        "<load>" + targets(path("PlayList/title/show/parameter", "3")) + "</load>",
        linkLoad(row("6"), {"1"}),
    };
    // Writes all slots in collection order with name, visibility and position into one text, so a
    // slot too many, a missing one or a different order shows in a single comparison.
    auto slots = [](_kivVJMOPLoad *translator) {
        ComPtr<_kivVJMovies> movies;
        translator->get_movies(movies.put());
        LONG count = 0;
        movies->get_count(&count);
        std::string text;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<_kivVJMovie> movie;
            movies->get_item(i, movie.put());
            Bstr name;
            movie->get_movieName(name.put());
            VARIANT_BOOL visible = VARIANT_FALSE;
            movie->get_visibled(&visible);
            ComPtr<_playListTargets> position;
            movie->get_targets(position.put());
            text += name.utf8() + (visible == VARIANT_TRUE ? " shown " : " hidden ") +
                    describe(position.get()) + "; ";
        }
        return text;
    };
    // Any failure becomes the same word, because here it matters just whether both translators
    // fail; the results of the analysis itself are compared exactly.
    auto moml = [](_kivVJMOPLoad *translator) {
        Bstr text;
        const HRESULT hr = ComPtr<_kivVJMOPLoad>(translator)
                               .as<_kivVJMOPMethod>()
                               ->getMOMLString(qmmInitialize, text.put());
        return FAILED(hr) ? std::string("error") : text.utf8();
    };
    for (const std::string &xml : loads) {
        SCOPED_TRACE(xml);
        Bstr text;
        // The analysis with text goes first, on the fixture's translator; its result is the
        // yardstick for the other one.
        const HRESULT withText = load.as<_kivVJMOPMethod>()->analyzedMOPMethod(
            mopMethod(xml).get(), world.library.get(), text.put());
        const HRESULT withoutText =
            stateOnly->analyzeState(mopMethod(xml).get(), world.library.get());
        // The same HRESULT is expected, not merely success or failure on both sides.
        EXPECT_EQ(withoutText, withText);
        // Checked after every load, also a failed one, since a failure may come after some slots
        // have moved already.
        EXPECT_EQ(slots(quiet.get()), slots(load.get()));
        EXPECT_EQ(moml(quiet.get()), moml(load.get()));
    }
    // Two translators that never filled a slot would agree too, so this makes sure there was
    // something to compare.
    EXPECT_NE(slots(load.get()), "");
}

TEST_F(LoadTranslator, LateBoundByName) {
    Variant result;
    // The arguments are the method and the library; the text, an out parameter in the direct call,
    // comes back as the result.
    ASSERT_EQ(kiv::test::invoke(
                  load.get(), u"analyzedMOPMethod", DISPATCH_METHOD,
                  {Variant::fromDispatch(
                       mopMethod("<load>" + targets(path("PlayList/title/show/parameter", "0")) +
                                 "</load>")
                           .get()),
                   Variant::fromDispatch(world.library.get())},
                  &result),
              S_OK);
    EXPECT_EQ(Bstr::copyOf(result.bstrVal).utf8(),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay><setEffect></setEffect>" +
                  tenSelects());
    // A property put has no result, hence the null pointer. The state read next has no link slots,
    // so the new path doesn't appear in it.
    ASSERT_EQ(kiv::test::invoke(load.get(), u"linkMoviePath", DISPATCH_PROPERTYPUT,
                                {Variant::fromString(u"M/")}, nullptr),
              S_OK);
    ASSERT_EQ(kiv::test::invoke(load.get(), u"getMOMLString", DISPATCH_METHOD,
                                {Variant::fromLong(qmmStartup)}, &result),
              S_OK);
    EXPECT_EQ(Bstr::copyOf(result.bstrVal).utf8(),
              "<load>a.swf</load><gotoAndPlay>start</gotoAndPlay>");
    // "kivVJ.kivVJMOPLoads" holds load translators.
    auto loads = create<_kivVJMOPLoads>(kivVJ::ProgIdkivVJMOPLoads);
    ComPtr<_kivVJMOPLoad> added;
    ASSERT_EQ(loads->add(load.get(), added.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(added.get(), load.get()));
}

// ---- slot rebuild ----------------------------------------------------------------------------

class TargetRebuild : public LoadTranslator {
  protected:
    // A playlist book "show2" of three rows with the three target chapters;
    // `links`, `effects`, `selects` are the target rows.
    ComPtr<IPlayListBook> showWithTargets(const std::string &tag,
                                          const std::vector<TargetRow> &links,
                                          const std::vector<TargetRow> &effects,
                                          const std::vector<TargetRow> &selects,
                                          bool withLinkChapter = true) {
        std::vector<ExtraChapter> chapters;
        // Leaving the chapter out is different from giving it no rows; tests need both, as the
        // rebuild begins with the link chapter.
        if (withLinkChapter)
            chapters.push_back(targetChapter("linkmovie_target", {"LinkMovie*3"}, links));
        // "Note" stands before the effects on purpose: slots are numbered by field place in the
        // whole row, so the two effects are at 1 and 2, not 0 and 1.
        chapters.push_back(
            targetChapter("repeateffect_target", {"Note", "RepeatEffect*2"}, effects));
        chapters.push_back(targetChapter("selecteffect_target", {"SelectEffect*5"}, selects));
        // The book has three rows no matter how many target rows are passed, so a test can ask for
        // a playlist row that a target chapter doesn't reach.
        return world.addBook("PlayList", "title", tag,
                             {{{"title", "q0"}, {"filename", "q0.swf"}},
                              {{"title", "q1"}, {"filename", "q1.swf"}},
                              {{"title", "q2"}, {"filename", "q2.swf"}}},
                             chapters);
    }
};

TEST_F(TargetRebuild, ARowBringsItsSlots) {
    // One target row for each chapter, belonging to playlist row 0. The link and select rows mix
    // texts that change something with texts that must be passed over.
    showWithTargets("show2",
                    {{{"LinkMovie", storedLoad("links", "0")},
                      {"LinkMovie", storedLoad("links", "1")},
                      {"LinkMovie", ""}}},
                    {{{"Note", storedEffect("fx", "1")},
                      {"RepeatEffect", storedEffect("fx", "0")},
                      {"RepeatEffect", storedEffect("fx", "1")}}},
                    {{{"SelectEffect", storedSelect("")},
                      {"SelectEffect", "not xml <"},
                      {"SelectEffect", storedSelect("4.5")},
                      {"SelectEffect", storedSelect("2")},
                      {"SelectEffect", storedSelect("x")}}});
    // Two link slots give two places in each list, since the third field is empty. In the selects,
    // "4.5" in field 2 gives 4, "2" in field 3 gives 2 and "x" in field 4 gives 0; fields 0 and 1
    // leave their numbers alone.
    EXPECT_EQ(playList("show2", "0"),
              "<load>q0.swf</load>"
              "<link offsetX=\"8,-2\" offsetY=\"0,14\" resizeWidth=\"50,50\" "
              "resizeHeight=\"0,200\" >L/x.swf,L/y.swf</link>"
              "<setEffect><blink target=\"1\" count=\"2\" >3</blink>"
              "<fade target=\"2\" count=\"1\" >5</fade></setEffect>" +
                  tenSelects({{2, 4}, {3, 2}, {4, 0}}));
    // The Note field counts: the effects are slots "1" and "2".
    EXPECT_EQ(effectSlotText("0"), "<no slot>");
    // An empty stored text doesn't create a slot, not even one without a position.
    EXPECT_EQ(linkSlotText("2"), "<no slot>");
    EXPECT_EQ(selected("0"), 0); // an empty effectNumber changes nothing
    EXPECT_EQ(selected("1"), 1); // not well-formed: skipped
}

TEST_F(TargetRebuild, MissingChaptersAndRowsStopTheRebuild) {
    // No "linkmovie_target": nothing at all, effects and selects included.
    showWithTargets("nolinks", {}, {{{"Note", ""}, {"RepeatEffect", storedEffect("fx", "0")}}},
                    {{{"SelectEffect", storedSelect("7")}}}, false);
    // The effect and select rows are present and would resolve, so their absence from the answer
    // comes from the missing link chapter alone.
    EXPECT_EQ(playList("nolinks", "0"),
              "<load>q0.swf</load><setEffect></setEffect>" + tenSelects());
    // A "linkmovie_target" shorter than the rows: row 1 rebuilds nothing.
    showWithTargets("short", {{{"LinkMovie", storedLoad("links", "0")}}},
                    {{{"Note", ""}, {"RepeatEffect", storedEffect("fx", "0")}},
                     {{"Note", ""}, {"RepeatEffect", storedEffect("fx", "0")}}},
                    {{{"SelectEffect", storedSelect("7")}}, {{"SelectEffect", storedSelect("7")}}});
    // The movie part shows q1, so the load itself went through; just the rebuild ended at the link
    // chapter, which has no row 1, before it came to the effects and selects.
    EXPECT_EQ(playList("short", "1"), "<load>q1.swf</load><setEffect></setEffect>" + tenSelects());
    // Row 0 of it rebuilds everything.
    EXPECT_EQ(
        playList("short", "0"),
        "<load>q0.swf</load>"
        "<link offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" resizeHeight=\"0\" >L/x.swf</link>"
        "<setEffect><blink target=\"1\" count=\"2\" >3</blink></setEffect>" +
            tenSelects({{0, 7}}));
}

TEST_F(TargetRebuild, StoredTextsThatNoLongerResolve) {
    showWithTargets(
        "show2",
        {{{"LinkMovie", storedLoad("links", "0")}}, {{"LinkMovie", storedLoad("gone", "0")}}},
        {{{"Note", ""}, {"RepeatEffect", storedEffect("fx", "0")}},
         {{"Note", ""}, {"RepeatEffect", storedEffect("gone", "0")}}},
        {});
    // Fills both slots first, since keeping or emptying them can be seen only when they hold
    // something.
    playList("show2", "0");
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:x");
    EXPECT_EQ(effectSlotText("1"),
              "Library: Stack:RepeatEffect Shelf:title Book:fx Chapter:parameter Row:e0");
    // The book "gone" does not exist: the stored texts no longer resolve.
    // The link slot keeps its position, the effect slot is emptied.
    playList("show2", "1");
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:x");
    EXPECT_EQ(effectSlotText("1"), "<nothing>");
    // The link element still shows row x next to the movie of q1: a link text that doesn't resolve
    // leaves the earlier row's link on display.
    EXPECT_EQ(state(qmmInitialize), "<load>q1.swf</load><link offsetX=\"8\" offsetY=\"0\" "
                                    "resizeWidth=\"50\" resizeHeight=\"0\" >L/x.swf</link>");
    // A row index past the rows no longer resolves either.
    showWithTargets("pastEnd", {{{"LinkMovie", storedLoad("links", "99")}}},
                    {{{"Note", ""}, {"RepeatEffect", storedEffect("fx", "99")}}}, {});
    // Row 0 of "show2" fills the effect slot again, which the step before had emptied; without it
    // the next check would pass whatever "pastEnd" did.
    playList("show2", "0");
    playList("pastEnd", "0");
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:x");
    EXPECT_EQ(effectSlotText("1"), "<nothing>");
    // A stored text whose targets clear gives no position: the effect slot
    // is emptied, the link slot stays.
    showWithTargets(
        "cleared", {{{"LinkMovie", "<load>" + targets(operation("clear")) + "</load>"}}},
        {{{"Note", ""},
          {"RepeatEffect", "<setEffect>" + targets(operation("clear")) + "</setEffect>"}}},
        {});
    // Again a filled starting state, so that the emptied effect slot and the kept link slot are
    // both the work of "cleared".
    playList("show2", "0");
    playList("cleared", "0");
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:x");
    EXPECT_EQ(effectSlotText("1"), "<nothing>");
    // visibled is never touched by the rebuild.
    linkSlot("0")->put_visibled(VARIANT_FALSE);
    // The rebuild gives the slot a position and leaves it hidden. A LinkMovie load into the slot
    // would show it again.
    playList("show2", "0");
    VARIANT_BOOL visible = VARIANT_TRUE;
    linkSlot("0")->get_visibled(&visible);
    EXPECT_EQ(visible, VARIANT_FALSE);
}

TEST_F(TargetRebuild, AnEffectChapterWithoutTheRowStopsTheSelects) {
    // The effect chapter exists but has no rows, while the link row and the select row are there,
    // so the place where the rebuild stops can be read from the answer.
    showWithTargets("noeffects", {{{"LinkMovie", storedLoad("links", "0")}}}, {},
                    {{{"SelectEffect", storedSelect("5")}}});
    // The link slot is there, so the chapters are worked through in the order links, effects,
    // selects; select 0 keeps 0 although 5 was stored.
    EXPECT_EQ(playList("noeffects", "0"),
              "<load>q0.swf</load><link offsetX=\"8\" offsetY=\"0\" resizeWidth=\"50\" "
              "resizeHeight=\"0\" >L/x.swf</link><setEffect></setEffect>" +
                  tenSelects());
}

TEST_F(TargetRebuild, TextsThatAreNoDocumentsAreSkipped) {
    // Well-formed, but with a document type that declares an entity. With the entity replaced, the
    // target would be the key "LinkMovie"; the text is skipped instead.
    const std::string entity = "<!DOCTYPE load [<!ENTITY e \"LinkMovie\">]><load><targets>"
                               "<target type=\"key\">&e;</target></targets></load>";
    // The other two fields are cut off in the middle of an element, and well-formed but without
    // targets. Each stands in a field of its own, so each could have made a slot.
    showWithTargets(
        "odd",
        {{{"LinkMovie", entity}, {"LinkMovie", "<load><targets>"}, {"LinkMovie", "<load/>"}}}, {},
        {});
    // None of the three texts makes the load fail; the movie and the state parts come as if the
    // fields were empty.
    EXPECT_EQ(playList("odd", "0"), "<load>q0.swf</load><setEffect></setEffect>" + tenSelects());
    EXPECT_EQ(linkSlotText("0"), "<no slot>");
    EXPECT_EQ(linkSlotText("1"), "<no slot>");
    EXPECT_EQ(linkSlotText("2"), "<no slot>");
}

TEST_F(TargetRebuild, SelectEffectsSetRegisteredNames) {
    // The link and effect rows hold nothing to load but must exist, or the rebuild would stop
    // before it came to the selects.
    showWithTargets("sel", {{{"LinkMovie", ""}}}, {{{"Note", ""}}},
                    {{{"SelectEffect", storedSelect("9")},
                      {"SelectEffect", ""},
                      {"SelectEffect", ""},
                      {"SelectEffect", storedSelect("2")},
                      {"SelectEffect", storedSelect("")}}});
    // The number of names registered decides: drop "0".."9" but "3".
    auto only3 = create<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect);
    LONG answer = 0;
    // Replaces the ten names by one, which starts with number 3, so a change to the stored 2 can
    // be seen.
    only3->addEffectName(bstr("3"), 3, &answer);
    load->putref_selectEffect(only3.get());
    playList("sel", "0");
    LONG n = 0;
    only3->getEffectNumber(bstr("3"), &n);
    // Field 3 holds "2" and sets the name "3": the field's place gives the name and the stored
    // text gives the number.
    EXPECT_EQ(n, 2);
    // Starts as true, so the check fails if the call writes nothing. Field 0 holds 9, but its name
    // isn't registered and the rebuild must not add it.
    VARIANT_BOOL known = VARIANT_TRUE;
    only3->isEffectName(bstr("0"), Variant(), &known);
    EXPECT_EQ(known, VARIANT_FALSE);
}

TEST_F(TargetRebuild, SettingTheTargetsRebuildsToo) {
    // Row 2 of "links" has a width of 0, so its offset of 15 comes out unscaled in the state text
    // below.
    showWithTargets("show2", {{{"LinkMovie", storedLoad("links", "2")}}}, {{{"Note", ""}}},
                    {{{"SelectEffect", storedSelect("5")}}});
    ComPtr<_playListTargets> position;
    // Resolves a position outside the translator, from the library alone; the null stands for the
    // position to start from, which an absolute path doesn't need.
    ASSERT_EQ(kiv::vj::kivVJModule::resolveTargets(
                  world.library.get(),
                  mopTargets(path("PlayList/title/show2/parameter", "0")).get(), nullptr,
                  &position),
              S_OK);
    // Setting the property does the same rebuild as a load request, so slots and selected numbers
    // change without a text being asked for.
    ASSERT_EQ(load->putref_targets(position.get()), S_OK);
    EXPECT_EQ(linkSlotText("0"), LinkRows + " Row:z");
    EXPECT_EQ(selected("0"), 5);
    EXPECT_EQ(state(qmmInitialize),
              "<load>q0.swf</load><link offsetX=\"15\" offsetY=\"0\" resizeWidth=\"0\" "
              "resizeHeight=\"0\" >L/z.swf</link>");
    // Null is accepted and takes the playlist position away, after which there is no movie to name
    // and the startup text is empty.
    EXPECT_EQ(load->putref_targets(nullptr), S_OK);
    EXPECT_EQ(state(qmmStartup), "");
}

// End to end: a row whose target chapters name link slots 0-2, effect slots
// 0-1 and select-effect 3.
TEST_F(LoadTranslator, EndToEnd) {
    // Each chapter has exactly one row, for the single playlist row. There is no Note field here,
    // so the effects start at slot "0", and the three empty select fields are needed to bring 8 to
    // name "3".
    world.addBook("PlayList", "title", "final",
                  {{{"title", "f0"}, {"filename", "main.swf"}, {"frameLabel", "in"}}},
                  {targetChapter("linkmovie_target", {"LinkMovie*3"},
                                 {{{"LinkMovie", storedLoad("links", "0")},
                                   {"LinkMovie", storedLoad("links", "1")},
                                   {"LinkMovie", storedLoad("links", "3")}}}),
                   targetChapter("repeateffect_target", {"RepeatEffect*2"},
                                 {{{"RepeatEffect", storedEffect("fx", "0")},
                                   {"RepeatEffect", storedEffect("fx", "1")}}}),
                   targetChapter("selecteffect_target", {"SelectEffect*4"},
                                 {{{"SelectEffect", ""},
                                   {"SelectEffect", ""},
                                   {"SelectEffect", ""},
                                   {"SelectEffect", storedSelect("8")}}})});
    const std::string loadPart = "<load>main.swf</load><gotoAndPlay>in</gotoAndPlay>";
    // The third row has an absolute name and no numbers, so it gets no path in front and 0 in each
    // list, where a slot without a row would have empty entries.
    const std::string linkPart =
        "<link offsetX=\"8,-2,0\" offsetY=\"0,14,0\" resizeWidth=\"50,50,0\" "
        "resizeHeight=\"0,200,0\" >L/x.swf,L/y.swf,http://h/y.swf</link>";
    // All parts in one answer: movie and label, links, both effects, and the selects with just
    // number 3 changed to 8.
    EXPECT_EQ(playList("final", "0"), loadPart + linkPart +
                                          "<setEffect><blink target=\"0\" count=\"2\" >3</blink>"
                                          "<fade target=\"1\" count=\"1\" >5</fade></setEffect>" +
                                          tenSelects({{3, 8}}));
    // Effects and selects belong to the other translators, so the load translator's own state ends
    // with the link element.
    EXPECT_EQ(state(qmmInitialize), loadPart + linkPart);
}
