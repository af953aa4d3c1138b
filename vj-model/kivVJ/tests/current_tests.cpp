// The current-state reader: current elements read from the slots of the
// engine's load, effect and on-air contents translators.
#include "TranslatorWorld.h"
#include "kivVJModule.h"

#include "kivcom/object.h"
#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

using namespace vjtest;
using kiv::com::Variant;
using kiv::test::errorSource;

namespace {

// A load translator reduced to what the reader asks of one: its position
// and its link slots.
class PositionOnlyLoad final : public kiv::com::ComObject<PositionOnlyLoad, _kivVJMOPLoad> {
  public:
    // The collection is made here and stays for the object's life, since putref_movies refuses a
    // replacement. Tests add link slots to the same collection that the reader later gets from
    // get_movies.
    PositionOnlyLoad() : m_movies(create<_kivVJMovies>(kivVJ::ProgIdkivVJMovies)) {}

    // Tests set the position directly through this setter, so a translator can be "loaded" without
    // sending it a load request.
    HRESULT putref_targets(_playListTargets *newVal) override {
        m_targets = newVal;
        return S_OK;
    }
    HRESULT get_targets(_playListTargets **pVal) override { return m_targets.copyTo(pVal); }
    HRESULT get_movies(_kivVJMovies **pVal) override { return m_movies.copyTo(pVal); }

    // The rest of the interface answers E_NOTIMPL. It is here because the class must implement
    // every member to be instantiable, and a reader that came to depend on one of these would meet
    // a failure instead of a plausible value.
    HRESULT putref_logger(IDispatch *) override { return E_NOTIMPL; }
    HRESULT get_logger(IDispatch **) override { return E_NOTIMPL; }
    HRESULT put_emptyLinkMovie(BSTR) override { return E_NOTIMPL; }
    HRESULT get_emptyLinkMovie(BSTR *) override { return E_NOTIMPL; }
    HRESULT put_linkMoviePath(BSTR) override { return E_NOTIMPL; }
    HRESULT get_linkMoviePath(BSTR *) override { return E_NOTIMPL; }
    HRESULT putref_effect(_kivVJMOPEffect *) override { return E_NOTIMPL; }
    HRESULT get_effect(_kivVJMOPEffect **) override { return E_NOTIMPL; }
    HRESULT putref_selectEffect(_kivVJMOPSelectEffect *) override { return E_NOTIMPL; }
    HRESULT get_selectEffect(_kivVJMOPSelectEffect **) override { return E_NOTIMPL; }
    HRESULT putref_selectLink(_kivVJMOPSelectLink *) override { return E_NOTIMPL; }
    HRESULT get_selectLink(_kivVJMOPSelectLink **) override { return E_NOTIMPL; }
    HRESULT putref_movies(_kivVJMovies *) override { return E_NOTIMPL; }
    HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *) override { return E_NOTIMPL; }
    HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **) override { return E_NOTIMPL; }
    HRESULT getLoadMovieString(_kivVJMovie *, BSTR *) override { return E_NOTIMPL; }

  private:
    ComPtr<_playListTargets> m_targets;
    ComPtr<_kivVJMovies> m_movies;
};

// The slot of a key in a slot collection, added when absent.
ComPtr<_kivVJMovie> slotIn(_kivVJMovies *movies, const std::string &key) {
    ComPtr<_kivVJMovie> slot;
    // The result code is not looked at: a slot that is still null after the call is what counts as
    // absent. The result of the add below is ignored too, so a failed add would hand null to
    // callers, which dereference the slot at once.
    movies->getNamedItem(bstr(key), slot.put());
    if (!slot)
        movies->add(bstr(key), slot.put());
    return slot;
}

// An engine's set of translators around one reader: two load translators,
// the effect translator and the on-air contents translator.
class CurrentReader : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reader starts with no translators. Tests that need them call assemble() first; the
        // others check how it answers without any.
        reader = create<_kivVJMOPGetCurrent>(kivVJ::ProgIdkivVJMOPGetCurrent);
        ASSERT_TRUE(reader);
        book = world.addBook("PlayList", "title", "B",
                             {{{"title", "R0"}},
                              {{"title", "R1"}},
                              {{"title", "R2"}},
                              {{"title", "R3"}},
                              {{"title", "R4"}}});
        // A tag name is what the reader writes for a row, so row 4 reads back as R4. The rows of
        // the other books get none, which is why their expected texts end in an empty item after
        // "parameter".
        ComPtr<IPlayListRows> rows = rowsOf(chapterOf(book.get(), "parameter").get());
        for (LONG i = 0; i < countOf(rows); ++i) {
            ComPtr<IPlayListRow> row;
            rows->get_item(i, row.put());
            row->put_tagName(bstr("R" + std::to_string(i)));
        }
        // The ampersand in the title is deliberate: the reader has to write L&amp;M, which shows
        // that names are escaped on their way into the XML.
        world.addBook("LinkMovie", "title", "L&M", {{{"title", "l0"}}});
        world.addBook("RepeatEffect", "title", "FX", {{{"name", "blink"}}});
        world.addBook("OnAirContents", "path", "C", {{{"filename", "page.html"}}});
    }

    // Two load translators, the effect translator, and the on-air contents
    // translator under its context name.
    void assemble() {
        // The order of adding decides the playlist index: load0 becomes translator 0 and load1
        // translator 1. The ASSERT macros in this method leave only the method, not the calling
        // test, so after a failure here the test body still runs on a half-built set.
        ComPtr<_kivVJMOPLoads> loads;
        reader->get_loadMethods(loads.put());
        // The loop goes over the addresses of the two fixture members so that it fills them in
        // place. Tests can then set positions on the same objects the reader has in its
        // collection.
        for (ComPtr<PositionOnlyLoad> *load : {&load0, &load1}) {
            *load = kiv::com::makeCom<PositionOnlyLoad>();
            ComPtr<_kivVJMOPLoad> added;
            ASSERT_EQ(loads->add(load->get(), added.put()), S_OK);
        }
        effect = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
        // The effect translator also decides the type attribute of effect elements. With it even
        // an empty slot reads type="RepeatEffect"; without it the attribute is left out.
        ASSERT_EQ(reader->putref_mopEffect(effect.get()), S_OK);

        auto factory = create<_kivVJMOPLoadFactory>(kivVJ::ProgIdkivVJMOPLoadFactory);
        auto settings = create<_VJLCParameters>(kivVJ::ProgIdVJLCParameters);
        Bstr ignored;
        // ResourcePath is the folder that later stands in front of the file name, giving
        // "/r\page.html" for the row with page.html. The settings are filled before the factory
        // receives them.
        settings->setValue(bstr("ResourcePath"), bstr("/r"), ignored.put());
        settings->setValue(bstr("DefaultOnAirPath"), bstr("/d.html"), ignored.put());
        ASSERT_EQ(factory->createLoadMethod(lmcOnAirContents, world.maps.get(), settings.get(),
                                            onAir.put()),
                  S_OK);
        ASSERT_TRUE(onAir);
        ComPtr<_kivVJMOPMethods> linking;
        reader->get_linkingMethods(linking.put());
        ComPtr<_kivVJMOPMethod> added;
        // The key has to be exactly this context name, because the reader looks up the on-air
        // contents translator by it among the linking methods.
        ASSERT_EQ(linking->add(bstr("OnAirContents"), onAir.get(), added.put()), S_OK);
    }

    // Resolves a target path against the test library into the form a slot stores. An empty row
    // leaves the position at the keys alone, as for the effect book. The check is an EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value.
    ComPtr<_playListTargets> position(const std::string &keys, const std::string &row = "") {
        ComPtr<_playListTargets> resolved;
        EXPECT_EQ(kiv::vj::kivVJModule::resolveTargets(
                      world.library.get(), mopTargets(path(keys, row)).get(), nullptr, &resolved),
                  S_OK);
        return resolved;
    }

    // The current element of a request, or "error: <source>".
    std::string current(const std::string &request) { return current(mopMethod(request)); }
    // This overload takes a ready request object, so a test can build requests that XML cannot
    // express, such as one with no parameter at all.
    std::string current(const ComPtr<IDispatch> &method) {
        Bstr text;
        // On failure the error source is returned in place of the text, which lets a table row
        // state which object refused. Index 5 fails in the collection of load translators, while
        // 9999999999 fails in the reader itself.
        const HRESULT hr = reader->getMOPString(method.get(), world.library.get(), text.put());
        return FAILED(hr) ? "error: " + errorSource() : text.utf8();
    }

    // A null tag ID asks for elements without a tagID attribute; a given one is written on each of
    // the elements.
    std::string state(const char16_t *tagID = nullptr) {
        Bstr text;
        EXPECT_EQ(reader->getCurrentString(world.library.get(), Bstr(tagID), text.put()), S_OK);
        return text.utf8();
    }

    TranslatorWorld world;
    ComPtr<_kivVJMOPGetCurrent> reader;
    ComPtr<IPlayListBook> book;
    ComPtr<PositionOnlyLoad> load0, load1;
    ComPtr<_kivVJMOPEffect> effect;
    ComPtr<_kivVJMOPMethod> onAir;
};

// The items alternate collection and key, then end with the row's tag name: PlayList, title, B,
// parameter, R4. It matches a translator positioned on row 4.
const std::string RowItems = "<items><item>PlayList</item><item>title</item><item>B</item>"
                             "<item>parameter</item><item>R4</item></items>";

// The 32 elements of a state in which nothing is loaded; `effectType` is
// the type an effect slot's element carries.
std::string emptyState(const std::string &effectType, const std::string &tag = "") {
    // The spaces are part of the expected text. Key 0 with tag "t" gives parameter="0", then two
    // spaces, then tagID="t" and one space before the closing slash. An empty type drops the whole
    // attribute.
    auto element = [&](const std::string &type, int key) {
        return "<current" + (type.empty() ? "" : " type=\"" + type + "\"") + " parameter=\"" +
               std::to_string(key) + "\" " + (tag.empty() ? "" : " tagID=\"" + tag + "\" ") + "/>";
    };
    // Two playlist elements plus ten keys for each of the three slot kinds make 2 + 3 * 10 = 32.
    // The order matters, since the tests compare the whole string.
    std::string text = element("PlayList", 0) + element("PlayList", 1);
    for (const std::string type : {"LinkMovie", "effect", "OnAirContents"})
        for (int key = 0; key < 10; ++key)
            text += element(type == "effect" ? effectType : type, key);
    return text;
}

} // namespace

TEST_F(CurrentReader, AnswersEachKindOfRequest) {
    assemble();
    // The two translators stand on different rows, R1 and R4, so an answer taken from the wrong
    // one shows up in the text.
    load0->putref_targets(position("PlayList/title/B/parameter", "1").get());
    load1->putref_targets(position("PlayList/title/B/parameter", "4").get());
    ComPtr<_kivVJMovies> links;
    load0->get_movies(links.put());
    // The link is put into the slots of load0, the first translator, and the LinkMovie requests
    // below are answered from there.
    slotIn(links.get(), "2")->putref_targets(position("LinkMovie/title/L&M/parameter", "0").get());
    slotIn(links.get(), "4"); // made, never loaded
    ComPtr<_kivVJMovies> effects;
    effect->get_movies(effects.put());
    // The effect position has no row, so its item list stops at the book title FX.
    slotIn(effects.get(), "0")->putref_targets(position("RepeatEffect/title/FX").get());

    const std::string r1 = "<items><item>PlayList</item><item>title</item><item>B</item>"
                           "<item>parameter</item><item>R1</item></items>";
    // A request that finds a position repeats its key as both target and parameter. One that finds
    // nothing keeps the parameter alone, whether the slot is missing or was made but never loaded.
    // A request without a key has neither attribute. The key is echoed as written: "0.5" picks
    // translator 0 yet stays "0.5" in the text. Playlist indexes are stricter than slot keys: with
    // two translators index 5 is an error, and so is 9999999999, which exceeds the 32-bit limit of
    // 2147483647.
    const struct {
        const char *name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"the second playlist translator",
         "<getCurrentTarget context=\"PlayList\" tagID=\"t\"><parameter>1</parameter>"
         "</getCurrentTarget>",
         "<current type=\"PlayList\" target=\"1\" parameter=\"1\"  tagID=\"t\"  > " + RowItems +
             "</current>"},
        {"the first playlist translator without a target", "<getCurrentMovie/>",
         "<current type=\"PlayList\">" + r1 + "</current>"},
        {"slot index 0.5 rounds to translator 0",
         "<getCurrentTarget context=\"PlayList\"><parameter>0.5</parameter></getCurrentTarget>",
         "<current type=\"PlayList\" target=\"0.5\" parameter=\"0.5\"  > " + r1 + "</current>"},
        {"a loaded link slot, tag names escaped",
         "<getCurrentTarget context=\"LinkMovie\"><parameter>2</parameter></getCurrentTarget>",
         "<current type=\"LinkMovie\" target=\"2\" parameter=\"2\"  > <items><item>LinkMovie"
         "</item><item>title</item><item>L&amp;M</item><item>parameter</item><item></item>"
         "</items></current>"},
        {"a link slot made but never loaded",
         "<getCurrentTarget context=\"LinkMovie\"><parameter>4</parameter></getCurrentTarget>",
         "<current type=\"LinkMovie\" parameter=\"4\" />"},
        {"a link slot that does not exist",
         "<getCurrentTarget context=\"LinkMovie\"><parameter>3</parameter></getCurrentTarget>",
         "<current type=\"LinkMovie\" parameter=\"3\" />"},
        {"link movies without a slot key", "<getCurrentTarget context=\"LinkMovie\"/>",
         "<current type=\"LinkMovie\"/>"},
        {"an effect slot holding a book",
         "<getCurrentEffect><parameter>0</parameter></getCurrentEffect>",
         "<current type=\"RepeatEffect\" target=\"0\" parameter=\"0\"  > <items><item>RepeatEffect"
         "</item><item>title</item><item>FX</item></items></current>"},
        {"an effect slot that does not exist",
         "<getCurrentEffect tagID=\"e\"><parameter>7</parameter></getCurrentEffect>",
         "<current type=\"RepeatEffect\" parameter=\"7\"  tagID=\"e\" />"},
        {"effects without a slot key", "<getCurrentEffect/>", "<current/>"},
        {"on-air contents never loaded", "<getCurrentOnAirContents/>",
         "<current type=\"OnAirContents\" parameter=\"0\" />"},
        {"texts needing escapes",
         "<getCurrentTarget context=\"LinkMovie\" tagID='a\"b'><parameter>&lt;k&gt;</parameter>"
         "</getCurrentTarget>",
         "<current type=\"LinkMovie\" parameter=\"&lt;k&gt;\"  tagID=\"a&quot;b\" />"},
        {"a playlist slot index without a translator",
         "<getCurrentTarget context=\"PlayList\"><parameter>5</parameter></getCurrentTarget>",
         "error: kivVJ.kivVJMOPLoads"},
        {"a slot index outside 32 bits",
         "<getCurrentTarget context=\"PlayList\"><parameter>9999999999</parameter>"
         "</getCurrentTarget>",
         "error: kivVJ.kivVJMOPGetCurrent"},
    };
    // The requests share one reader and run in sequence, so the table also relies on reading
    // leaving the slots unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(current(c.request), c.expected) << c.name;
}

TEST_F(CurrentReader, OnAirContentsAreReadFromTheContextTranslator) {
    assemble();
    Bstr loaded;
    // Here the contents are loaded by a real load request through the translator, not by setting a
    // slot. The request names no slot key, and the contents are then found under "0".
    ASSERT_EQ(onAir->analyzedMOPMethod(mopMethod("<load context=\"OnAirContents\"><targets>" +
                                                 path("OnAirContents/path/C/parameter", "0") +
                                                 "</targets></load>")
                                           .get(),
                                       world.library.get(), loaded.put()),
              S_OK);
    // The answer joins the ResourcePath "/r" from assemble() and the row's file name with a
    // backslash. Checking it first makes sure the load took place before the reader is judged.
    ASSERT_EQ(loaded.utf8(), "/r\\page.html");
    // The last item is empty because the row of this book was given no tag name.
    const std::string items = "<items><item>OnAirContents</item><item>path</item><item>C</item>"
                              "<item>parameter</item><item></item></items></current>";
    // kivMOP gives a request without parameter the parameter "0".
    EXPECT_EQ(current("<getCurrentOnAirContents/>"),
              "<current type=\"OnAirContents\" target=\"0\" parameter=\"0\"  > " + items);
    // A request object without any parameter reads slot "0" too.
    auto request = create<_MOPGetCurrentMethod>("kivMOP.MOPGetCurrentMethod");
    ASSERT_TRUE(request);
    // The kind of element is all that is set. The answer therefore has target="0", the slot that
    // was read, but no parameter attribute, as there is none to echo.
    request->put_Current(CurrentOnAirContents);
    EXPECT_EQ(current(request.as<IDispatch>()),
              "<current type=\"OnAirContents\" target=\"0\" > " + items);
    // An empty slot key names no slot.
    auto empty = create<_MOPListParameter>("kivMOP.MOPListParameter");
    // The same request object is used again, now with a parameter that holds no entry. A missing
    // parameter falls back to slot "0", but a present and empty one does not, so only the type is
    // left.
    request->putref_parameter(empty.get());
    EXPECT_EQ(current(request.as<IDispatch>()), "<current type=\"OnAirContents\"/>");
}

TEST_F(CurrentReader, ATranslatorThatIsNoContextLoadGivesNoOnAirContents) {
    ComPtr<_kivVJMOPMethods> linking;
    reader->get_linkingMethods(linking.put());
    // A plain method translator can be stored under the right name but is not a context load
    // translator, so there is no position to read from it. The reader answers with the empty
    // element, not with an error.
    auto plain = create<_kivVJMOPMethod>(kivVJ::ProgIdkivVJMOPMethod);
    ComPtr<_kivVJMOPMethod> added;
    linking->add(bstr("OnAirContents"), plain.get(), added.put());
    EXPECT_EQ(current("<getCurrentOnAirContents tagID=\"t\"/>"),
              "<current type=\"OnAirContents\" parameter=\"0\"  tagID=\"t\" />");
}

TEST_F(CurrentReader, WithoutTranslatorsEveryElementIsEmpty) {
    // assemble() is not called here. A movie request without an index gets an empty element when
    // there are no load translators, unlike an explicit index beyond the end, which fails.
    EXPECT_EQ(current("<getCurrentMovie tagID=\"t\"/>"),
              "<current type=\"PlayList\" tagID=\"t\" />");
    // With no effect translator there is nothing to supply the type, so just the key is echoed.
    EXPECT_EQ(current("<getCurrentEffect><parameter>1</parameter></getCurrentEffect>"),
              "<current parameter=\"1\" />");
    // The full state keeps its 32 elements even with no translators at all; the effect elements
    // merely lose their type.
    EXPECT_EQ(state(), emptyState(""));

    Bstr text;
    // A null request is accepted and gives the barest element, as there is no type, key or tag to
    // take over.
    EXPECT_EQ(reader->getMOPString(nullptr, world.library.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<current/>");
    // Without a library even the type is dropped, although the request alone would imply PlayList.
    // The tag ID survives because it comes from the request.
    EXPECT_EQ(reader->getMOPString(mopMethod("<getCurrentMovie tagID=\"t\"/>").get(), nullptr,
                                   text.put()),
              S_OK);
    EXPECT_EQ(text.utf8(), "<current tagID=\"t\" />");
    // The type is taken from the caller as given: "X" is written even though the request asks for
    // an effect. Key and tag ID still come from the request.
    EXPECT_EQ(reader->getEmptyCurrentString(
                  bstr("X"),
                  mopMethod("<getCurrentEffect tagID=\"t\"><parameter>2</parameter>"
                            "</getCurrentEffect>")
                      .get(),
                  text.put()),
              S_OK);
    EXPECT_EQ(text.utf8(), "<current type=\"X\" parameter=\"2\"  tagID=\"t\" />");
}

TEST_F(CurrentReader, TheWholeStateListsThirtyTwoElementsInOrder) {
    assemble();
    // The assembled translators hold nothing yet, so the state differs from the one without
    // translators only in the type of the effect elements.
    EXPECT_EQ(state(), emptyState("RepeatEffect"));
    EXPECT_EQ(state(u"t"), emptyState("RepeatEffect", "t"));

    // One playlist translator and the last effect slot are filled. The other 30 elements have to
    // stay empty and in place, which would reveal a shifted index or a slot range that ends too
    // early.
    load1->putref_targets(position("PlayList/title/B/parameter", "4").get());
    ComPtr<_kivVJMovies> effects;
    effect->get_movies(effects.put());
    slotIn(effects.get(), "9")->putref_targets(position("RepeatEffect/title/FX").get());
    std::string expected = emptyState("RepeatEffect");
    // Swaps one empty element for its loaded form. Type and key together occur once in the text,
    // so the first match is the right one. The ASSERT stops a mistyped pattern from silently
    // leaving the expected text unchanged, though it leaves just the lambda.
    auto replace = [&](const std::string &from, const std::string &to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("<current type=\"PlayList\" parameter=\"1\" />",
            "<current type=\"PlayList\" target=\"1\" parameter=\"1\"  > " + RowItems +
                "</current>");
    replace("<current type=\"RepeatEffect\" parameter=\"9\" />",
            "<current type=\"RepeatEffect\" target=\"9\" parameter=\"9\"  > <items><item>"
            "RepeatEffect</item><item>title</item><item>FX</item></items></current>");
    EXPECT_EQ(state(), expected);
}

TEST_F(CurrentReader, ReadsWhatRealLoadTranslatorsHold) {
    // Two load translators as an engine makes them, sharing one effect,
    // select-effect and link selection.
    auto effects = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
    auto select = create<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect);
    auto links = create<_kivVJMOPSelectLink>(kivVJ::ProgIdkivVJMOPSelectLink);
    ComPtr<_kivVJMOPLoads> loads;
    reader->get_loadMethods(loads.put());
    std::vector<ComPtr<_kivVJMOPLoad>> translators;
    for (int i = 0; i < 2; ++i) {
        auto load = create<_kivVJMOPLoad>(kivVJ::ProgIdkivVJMOPLoad);
        ASSERT_TRUE(load);
        // The collaborators are set before any request is translated. The effect, select-effect
        // and link selection objects are the same for both translators; each translator is its own
        // object with its own playlist position.
        load->putref_NamedParameterMaps(world.maps.get());
        load->putref_effect(effects.get());
        load->putref_selectEffect(select.get());
        load->putref_selectLink(links.get());
        ComPtr<_kivVJMOPLoad> added;
        ASSERT_EQ(loads->add(load.get(), added.put()), S_OK);
        translators.push_back(load);
    }
    // The load translator is asked for its method interface, since load requests are handled
    // there. The request text is attached to a failure to tell the two calls apart.
    auto translate = [&](_kivVJMOPLoad *load, const std::string &xml) {
        Bstr text;
        ComPtr<_kivVJMOPMethod> method = ComPtr<_kivVJMOPLoad>(load).as<_kivVJMOPMethod>();
        ASSERT_EQ(method->analyzedMOPMethod(mopMethod(xml).get(), world.library.get(), text.put()),
                  S_OK)
            << xml;
    };
    // The request goes to translator 1 and also carries "1" as its parameter, so the position on
    // R4 is read back through playlist index 1.
    translate(translators[1].get(), "<load context=\"PlayList\"><targets>" +
                                        path("PlayList/title/B/parameter", "4") + "</targets>" +
                                        params({"1"}) + "</load>");
    // Translator 0 receives a link movie for slot "3", not a playlist target.
    translate(translators[0].get(), "<load context=\"LinkMovie\"><targets>" +
                                        path("LinkMovie/title/L&M/parameter", "0") + "</targets>" +
                                        params({"3"}) + "</load>");

    EXPECT_EQ(current("<getCurrentTarget context=\"PlayList\" tagID=\"t\"><parameter>1</parameter>"
                      "</getCurrentTarget>"),
              "<current type=\"PlayList\" target=\"1\" parameter=\"1\"  tagID=\"t\"  > " +
                  RowItems + "</current>");
    // Translator 0 has loaded a link movie and nothing else. Its own playlist position is still
    // unset, so a link load must not show up as the current movie.
    EXPECT_EQ(current("<getCurrentMovie/>"), "<current type=\"PlayList\"/>");
    EXPECT_EQ(current("<getCurrentTarget context=\"LinkMovie\"><parameter>3</parameter>"
                      "</getCurrentTarget>"),
              "<current type=\"LinkMovie\" target=\"3\" parameter=\"3\"  > <items><item>LinkMovie"
              "</item><item>title</item><item>L&amp;M</item><item>parameter</item><item></item>"
              "</items></current>");
}

TEST_F(CurrentReader, ReachesItsMembersLateBound) {
    assemble();
    // From here on the calls go through IDispatch by name, the way a scripting caller reaches the
    // object, not through the typed interface.
    ComPtr<IDispatch> object = reader.as<IDispatch>();
    Variant result;
    // The tag ID may be left out.
    ASSERT_EQ(kiv::test::invoke(object.get(), u"getCurrentString", DISPATCH_METHOD,
                                {Variant::fromDispatch(world.library.as<IDispatch>().get())},
                                &result),
              S_OK);
    // Leaving out the tag ID gives the same text as state() with a null one: no element has a
    // tagID attribute.
    EXPECT_EQ(Bstr(result.toString()).utf8(), emptyState("RepeatEffect"));
    ASSERT_EQ(kiv::test::invoke(object.get(), u"loadMethods", DISPATCH_PROPERTYGET, {}, &result),
              S_OK);
    // The collection comes back as an object variant, which a late-bound caller needs in order to
    // call its members in turn.
    EXPECT_EQ(result.vt, VT_DISPATCH);
}
