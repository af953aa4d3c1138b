// The list translator: getList requests answered with the tag names of a
// node's children or with columns of a chapter's rows.
#include "TranslatorWorld.h"

#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

using namespace vjtest;
using kiv::com::Variant;

namespace {

// Ten "LinkMovie" fields per row of "linkmovie_target".
const char *LinkTargetScheme =
    "<targetScheme><KWB_Target><KWB_Scan>linkmovie_targets</KWB_Scan>"
    "<KWB_Scan>target</KWB_Scan></KWB_Target><KWB_Mapping>"
    "<KWB_Value Name=\"LinkMovie\" Length=\"10\"/></KWB_Mapping></targetScheme>";

// Row n of the target chapter: field k holds "m<n>-<k>"; field 5 of row 0
// holds the text of a load element, as books store them.
std::string linkTargets(int rows) {
    // The root is the chapter name with an "s" and the rows are "target" elements, the two scans
    // that LinkTargetScheme names; a change to one needs the same change to the other.
    std::string xml = "<linkmovie_targets>";
    for (int n = 0; n < rows; ++n) {
        xml += "<target>";
        for (int k = 0; k < 10; ++k) {
            // The load element is written with its markup escaped, so that the chapter's XML holds
            // it as text and not as child elements. Row 1 field 5 is plain "m1-5", so one request
            // over all rows shows both kinds of value.
            const std::string value = n == 0 && k == 5
                                          ? "&lt;load&gt;&lt;targets&gt;&lt;target&gt;x&lt;/"
                                            "target&gt;&lt;/targets&gt;&lt;/load&gt;"
                                          : "m" + std::to_string(n) + "-" + std::to_string(k);
            // The value goes in as it stands, because the one that needs escapes already has them;
            // escaping here would double them.
            xml += "<LinkMovie>" + value + "</LinkMovie>";
        }
        xml += "</target>";
    }
    return xml + "</linkmovie_targets>";
}

// Each test gets a world and a list translator of its own, so a position left by one test can't
// reach the next.
class ListTranslator : public ::testing::Test {
  protected:
    void SetUp() override {
        list = create<_kivVJMOPList>(kivVJ::ProgIdkivVJMOPList);
        ASSERT_TRUE(list);
        // Columns of a parameter chapter are found through these maps; the tests that replace or
        // clear them do so after this step.
        ASSERT_EQ(list->putref_NamedParameterMaps(world.maps.get()), S_OK);
        // Three rows let a test tell an answer for one row from an answer for the whole chapter.
        // "a&b.swf" is the value that must come back escaped, and the target chapter has a row for
        // each playlist row.
        book = world.addBook("PlayList", "title", "B",
                             {{{"title", "R0"}, {"filename", "r0.swf"}},
                              {{"title", "R1"}, {"filename", "a&b.swf"}},
                              {{"title", "R2"}, {"filename", "r2.swf"}}},
                             {{"linkmovie_target", LinkTargetScheme, linkTargets(3)}});
        // A second book on the same shelf, without rows, whose tag name needs escaping when the
        // shelf's children are listed.
        world.addBook("PlayList", "title", "x&y", {});
        // A second attribute whose value needs escaping.
        auto utility = create<_playListUtility>(kivVJ::ProgIdplayListUtility);
        ComPtr<IKWBField> note;
        ASSERT_EQ(utility->createAttributeField(book.get(),
                                                chapterOf(book.get(), "attribute").get(),
                                                bstr("note"), note.put()),
                  S_OK);
        // Stops here on a null field, since the next step calls through it.
        ASSERT_TRUE(note);
        note->put_value(bstr("a & <b>"));
    }

    // Uses EXPECT, not ASSERT, because a function that returns a value can't use a fatal
    // assertion. A failing call therefore prints its request and the comparison in the caller
    // still runs.
    std::string answer(const std::string &getList) {
        Bstr text;
        EXPECT_EQ(list->getListString(mopMethod(getList).get(), world.library.get(), text.put()),
                  S_OK)
            << getList;
        return text.utf8();
    }

    // The position the translator holds after its last request, as text: "Library:" for the root
    // alone, "<nothing>" when there is no position.
    std::string position() {
        ComPtr<_playListTargets> targets;
        list->get_targets(targets.put());
        return describe(targets.get());
    }

    // Declared before the COM pointers, so it is destroyed after them and they are released while
    // the world still exists.
    TranslatorWorld world;
    ComPtr<_kivVJMOPList> list;
    ComPtr<IPlayListBook> book;
};

// The attributes follow the element name directly, so the text must begin with a space: "
// tagID=\"a\"" gives <getList tagID="a">, and an empty text gives <getList>.
std::string getList(const std::string &attributes, const std::string &inner) {
    return "<getList" + attributes + ">" + inner + "</getList>";
}

std::string targets(const std::string &xml) {
    return "<targets>" + xml + "</targets>";
}

// The name takes no part in the comparison; it is what a failure prints to tell which request went
// wrong.
struct ListCase {
    const char *name;
    std::string request;
    std::string expected;
};

} // namespace

// A request without parameters lists tag names of children, one with parameters lists columns row
// by row. Where neither can be given the answer is the empty list, which still carries the
// request's tagID.
TEST_F(ListTranslator, AnswersByWhatTheRequestAddresses) {
    // The order is part of the expectation, as the answers are compared as whole texts.
    const std::string stacks = "<items><item>PlayList</item><item>LinkMovie</item>"
                               "<item>RepeatEffect</item><item>OnAirContents</item></items>";
    // The path ends at the chapter with no row index, so columns are asked of every row; a path
    // with an index, as in the "one row" case, narrows the answer to that row.
    const std::string rows = targets(path("PlayList/title/B/parameter"));
    // In the column cases each requested key keeps its place: {"nokey", "title"} gives an empty
    // item and then R0, so a caller can read items by position. Slot keys are matched by case and
    // range: of the six keys asked of row 1 just "LinkMovie9" names a field, giving "m1-9" between
    // empty items. Parameter and attribute values are escaped on the way out, while the text of a
    // link slot goes in as markup. A key that names no stack leaves the position at the library,
    // which is why the stacks are listed.
    const std::vector<ListCase> cases{
        {"the library's stacks", getList(" tagID=\"a\"", "<targets/>"),
         "<list tagID=\"a\" >" + stacks + "</list>"},
        {"no targets element", getList(" tagID=\"a\"", ""), "<list tagID=\"a\" />"},
        {"no tagID", getList("", "<targets/>"), "<list>" + stacks + "</list>"},
        {"no tagID and no targets", getList("", ""), "<list/>"},
        {"a shelf's books, tag names escaped", getList("", targets(path("PlayList/title"))),
         "<list><items><item>B</item><item>x&amp;y</item></items></list>"},
        {"a row has no children", getList("", targets(path("PlayList/title/B/parameter", "0"))),
         "<list/>"},
        {"columns of every row, values escaped", getList("", rows + params({"title", "filename"})),
         "<list><items><item>R0</item><item>r0.swf</item></items>"
         "<items><item>R1</item><item>a&amp;b.swf</item></items>"
         "<items><item>R2</item><item>r2.swf</item></items></list>"},
        {"a key the list type lacks", getList("", rows + params({"nokey", "title"})),
         "<list><items><item/><item>R0</item></items><items><item/><item>R1</item></items>"
         "<items><item/><item>R2</item></items></list>"},
        {"one row",
         getList("", targets(path("PlayList/title/B/parameter", "2")) + params({"title"})),
         "<list><items><item>R2</item></items></list>"},
        {"an empty parameters element", getList("", rows + "<parameters/>"),
         "<list><items></items><items></items><items></items></list>"},
        {"columns of a book",
         getList(" tagID=\"a\"", targets(path("PlayList/title/B")) + params({"title"})),
         "<list tagID=\"a\" />"},
        {"columns of a shelf", getList("", targets(path("PlayList/title")) + params({"title"})),
         "<list/>"},
        {"an operation target", getList(" tagID=\"a\"", targets(operation("loopForward"))),
         "<list tagID=\"a\" />"},
        {"a key naming no stack", getList("", targets(path("Nothing/title"))),
         "<list>" + stacks + "</list>"},
        {"link slots 0 and 5, stored markup kept",
         getList("", targets(path("PlayList/title/B/linkmovie_target")) +
                         params({"LinkMovie0", "LinkMovie5"})),
         "<list><items><item>m0-0</item>"
         "<item><load><targets><target>x</target></targets></load></item></items>"
         "<items><item>m1-0</item><item>m1-5</item></items>"
         "<items><item>m2-0</item><item>m2-5</item></items></list>"},
        {"keys that are no slot names of the chapter",
         getList("", targets(path("PlayList/title/B/linkmovie_target", "1")) +
                         params({"LinkMovie12", "LinkMovie9", "linkmovie1", "LinkMovie",
                                 "RepeatEffect1", "title"})),
         "<list><items><item/><item>m1-9</item><item/><item/><item/><item/></items></list>"},
        {"an attribute repeated in every row, escaped",
         getList("",
                 targets(path("PlayList/title/B/attribute")) + params({"type", "note", "absent"})),
         "<list><items><item>PlayList</item><item>a &amp; &lt;b&gt;</item><item/></items>"
         "<items><item>PlayList</item><item>a &amp; &lt;b&gt;</item><item/></items></list>"},
        {"a tagID needing escapes", getList(" tagID='a\"b&lt;'", "<targets/>"),
         "<list tagID=\"a&quot;b&lt;\" >" + stacks + "</list>"},
        {"an empty list with an escaped tagID", getList(" tagID='a\"b'", ""),
         "<list tagID=\"a&quot;b\" />"},
    };
    // The same translator answers all cases in turn, so a case also shows that the position left
    // by the one before it doesn't leak into the answer.
    for (const ListCase &c : cases)
        EXPECT_EQ(answer(c.request), c.expected) << c.name;
}

// The position is replaced by each request, also by one that resolves to nothing, so it never
// describes an older request than the last.
TEST_F(ListTranslator, KeepsTheLastResolution) {
    answer(getList("", targets(path("PlayList/title/B/parameter", "1")) + params({"title"})));
    // The row is asked for by index "1" and described by its title, R1.
    EXPECT_EQ(position(), "Library: Stack:PlayList Shelf:title Book:B Chapter:parameter Row:R1");
    answer(getList("", "<targets/>"));
    // The library itself is a position: an empty targets element resolves to the root, unlike the
    // request below, which leaves no position.
    EXPECT_EQ(position(), "Library:");
    // A request that resolves to nothing leaves nothing.
    answer(getList("", targets(operation("moveParent"))));
    EXPECT_EQ(position(), "<nothing>");
}

// A missing argument is no error: the calls succeed and answer the empty list, with the tagID
// where a getList request is there to give one.
TEST_F(ListTranslator, MissingPiecesGiveTheEmptyList) {
    Bstr text;
    // Kept in a variable because three calls below use the same method, each with a different
    // piece missing or through another member.
    ComPtr<IDispatch> withTag = mopMethod(getList(" tagID=\"t\"", "<targets/>"));
    EXPECT_EQ(list->getListString(nullptr, world.library.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<list/>");
    // Without a library there are no stacks to list, although the same request with a library
    // would list them.
    EXPECT_EQ(list->getListString(withTag.get(), nullptr, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<list tagID=\"t\" />");
    // A method of another kind is no getList request.
    EXPECT_EQ(list->getListString(mopMethod("<getCurrentMovie tagID=\"t\"/>").get(),
                                  world.library.get(), text.put()),
              S_OK);
    // The tagID "t" of the other method isn't taken over, so the kind of method is checked before
    // its attributes are used.
    EXPECT_EQ(text.utf8(), "<list/>");
    EXPECT_EQ(list->getEmptyListString(withTag.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<list tagID=\"t\" />");
    EXPECT_EQ(list->getEmptyListString(nullptr, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<list/>");

    // Done last because it takes the maps away from the fixture's translator. The request would
    // list the stacks without needing a column, and still gets the empty list.
    ASSERT_EQ(list->putref_NamedParameterMaps(nullptr), S_OK);
    EXPECT_EQ(answer(getList(" tagID=\"t\"", "<targets/>")), "<list tagID=\"t\" />");
}

// Without a map for the stack the keys have no field positions. The rows are found all the same.
TEST_F(ListTranslator, AParameterChapterWithoutAMapHasNoColumns) {
    // Maps that know no "PlayList".
    auto maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    ASSERT_EQ(list->putref_NamedParameterMaps(maps.get()), S_OK);
    // One empty items element for each of the three rows, and not an empty item for "title": an
    // unknown key inside a known map gives <item/>, a missing map gives no items at all.
    EXPECT_EQ(answer(getList("", targets(path("PlayList/title/B/parameter")) + params({"title"}))),
              "<list><items></items><items></items><items></items></list>");
}

// Calls by name through IDispatch, as a script host does, so names, argument order and result type
// are covered as well as the answer.
TEST_F(ListTranslator, ReachesItsMembersLateBound) {
    ComPtr<IDispatch> object = list.as<IDispatch>();
    Variant result;
    // The arguments are the method and then the library, as in the direct call; the text that is
    // an out parameter there arrives as the result here.
    ASSERT_EQ(kiv::test::invoke(
                  object.get(), u"getListString", DISPATCH_METHOD,
                  {Variant::fromDispatch(
                       mopMethod(getList("", targets(path("PlayList/title/B/parameter", "0")) +
                                                 params({"filename"})))
                           .get()),
                   Variant::fromDispatch(world.library.as<IDispatch>().get())},
                  &result),
              S_OK);
    EXPECT_EQ(kiv::com::Bstr(result.toString()).utf8(),
              "<list><items><item>r0.swf</item></items></list>");
    // The variable is used again for the property, so its type must change from the string of the
    // call before to an object.
    ASSERT_EQ(kiv::test::invoke(object.get(), u"targets", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
}
