// The effect translator and the select-effect translator with
// the link slot selection.
#include "TranslatorWorld.h"

#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

using namespace vjtest;
using kiv::com::Variant;
using kiv::test::errorSource;

namespace {

// Each test sends a request through translate(), which changes the slots of the translator, then
// reads the outcome back with slot() for one position or state() for the text of all filled slots.
// The world, the translator and the books are made anew for each test, so no slot carries over
// from one test to the next.
class EffectTranslator : public ::testing::Test {
  protected:
    // The maps go in before any request, because the translator looks up the name, value and count
    // columns through them; a translator without maps answers the empty text, as
    // OtherTargetsChangeNothing shows.
    void SetUp() override {
        effect = create<_kivVJMOPEffect>(kivVJ::ProgIdkivVJMOPEffect);
        ASSERT_TRUE(effect);
        effect->putref_NamedParameterMaps(world.maps.get());
        // Only rows 0 and 2 can become elements: row 1 has an empty name and the name of row 3
        // contains a space. The value of row 2 holds angle brackets, so its output shows whether
        // texts are escaped.
        fx = world.addBook("RepeatEffect", "title", "fx",
                           {{{"title", "t0"}, {"name", "blink"}, {"value", "3"}, {"count", "2"}},
                            {{"title", "t1"}, {"name", ""}, {"value", "9"}, {"count", "9"}},
                            {{"title", "t2"}, {"name", "fade"}, {"value", "<2>"}, {"count", "1"}},
                            {{"title", "t3"}, {"name", "a b"}, {"value", "x"}, {"count", "1"}}});
        // These rows have no title, so a slot on one of them is described with nothing after
        // "Row:". Two rows are the fewest that show both a step forward and the wrap from the last
        // row to the first.
        ab = world.addBook("RepeatEffect", "title", "ab",
                           {{{"name", "a"}, {"value", "va"}, {"count", "ca"}},
                            {{"name", "b"}, {"value", "vb"}, {"count", "cb"}}});
        // A book outside the RepeatEffect stack, used as a target the translator has to ignore.
        world.addBook("PlayList", "title", "movies", {{{"title", "m0"}}});
    }

    // The translation of a setEffect element, or "error: <source>".
    std::string translate(const std::string &xml) {
        Bstr text;
        // The text is read only on success. On failure the error source is reported instead, so a
        // test can tell a refused request from one that succeeded with the empty text.
        const HRESULT hr =
            method()->analyzedMOPMethod(mopMethod(xml).get(), world.library.get(), text.put());
        return FAILED(hr) ? "error: " + errorSource() : text.utf8();
    }

    // Expects the call to succeed, so a test that wants the state to fail has to call
    // getMOMLString itself, as FailuresEndTheRequest does.
    std::string state(queryMOMLMethod query = qmmInitialize) {
        Bstr text;
        EXPECT_EQ(method()->getMOMLString(query, text.put()), S_OK);
        return text.utf8();
    }

    // The translator object answers two interfaces: _kivVJMOPEffect for its maps and slots, and
    // _kivVJMOPMethod for translating and for the state.
    ComPtr<_kivVJMOPMethod> method() { return effect.as<_kivVJMOPMethod>(); }

    // What the slot holds, or "<no slot>".
    std::string slot(const std::string &key) {
        // Separates a key that has no slot from a slot that is there but empty: the first gives
        // "<no slot>", the second "<nothing>" from describe(). The tests rely on the difference,
        // since a request may create a slot without filling it.
        ComPtr<_kivVJMovies> movies;
        effect->get_movies(movies.put());
        ComPtr<_kivVJMovie> movie;
        movies->getNamedItem(bstr(key), movie.put());
        if (!movie)
            return "<no slot>";
        ComPtr<_playListTargets> targets;
        movie->get_targets(targets.put());
        return describe(targets.get());
    }

    TranslatorWorld world;
    ComPtr<_kivVJMOPEffect> effect;
    ComPtr<IPlayListBook> fx, ab;
};

// The description up to the chapter. A slot on a single row adds " Row:" and the title of that
// row, for example " Row:t0".
const std::string FxRows = "Library: Stack:RepeatEffect Shelf:title Book:fx Chapter:parameter";

} // namespace

TEST_F(EffectTranslator, ARowGivesOneElementForAllKeys) {
    // One path to one row means the same element for both keys, so the keys are joined as
    // target="0,1" instead of the element being repeated.
    EXPECT_EQ(translate("<setEffect><targets>" + path("RepeatEffect/title/fx/parameter", "0") +
                        "</targets>" + params({"0", "1"}) + "</setEffect>"),
              "<setEffect><blink target=\"0,1\" count=\"2\" >3</blink></setEffect>");
    EXPECT_EQ(slot("0"), FxRows + " Row:t0");
    EXPECT_EQ(slot("1"), FxRows + " Row:t0");
    // The slots hold clones: each its own list.
    ComPtr<_kivVJMovies> movies;
    // Both slots describe the same row, so equal text proves nothing about sharing. The lists are
    // compared by object identity: with one shared list, a later move of slot "0" would also move
    // slot "1".
    effect->get_movies(movies.put());
    ComPtr<_kivVJMovie> zero, one;
    movies->getNamedItem(bstr("0"), zero.put());
    movies->getNamedItem(bstr("1"), one.put());
    ComPtr<_playListTargets> a, b;
    zero->get_targets(a.put());
    one->get_targets(b.put());
    EXPECT_FALSE(kiv::com::sameObject(a.get(), b.get()));
    // The state names each slot.
    EXPECT_EQ(state(), "<setEffect><blink target=\"0\" count=\"2\" >3</blink>"
                       "<blink target=\"1\" count=\"2\" >3</blink></setEffect>");
}

TEST_F(EffectTranslator, ABookGivesItsNamedRows) {
    // Rows with an empty name or a name that is no XML name give nothing;
    // values are escaped.
    EXPECT_EQ(translate("<setEffect><targets>" + path("RepeatEffect/title/fx") + "</targets>" +
                        params({"5"}) + "</setEffect>"),
              "<setEffect><blink target=\"5\" count=\"2\" >3</blink>"
              "<fade target=\"5\" count=\"1\" >&lt;2&gt;</fade></setEffect>");
    // The slot keeps the book itself, not the rows found in it, which is why the state below lists
    // both named rows again.
    EXPECT_EQ(slot("5"), "Library: Stack:RepeatEffect Shelf:title Book:fx");
    EXPECT_EQ(state(), "<setEffect><blink target=\"5\" count=\"2\" >3</blink>"
                       "<fade target=\"5\" count=\"1\" >&lt;2&gt;</fade></setEffect>");
    // A chapter or shelf position gives no element, but the slots take it.
    EXPECT_EQ(translate("<setEffect><targets>" + path("RepeatEffect/title/fx/parameter") +
                        "</targets>" + params({"6"}) + "</setEffect>"),
              "");
    // The answer was the empty text, yet slot "6" now holds the chapter. An empty answer therefore
    // doesn't mean that nothing changed.
    EXPECT_EQ(slot("6"), FxRows);
}

TEST_F(EffectTranslator, SlotsInCreationOrderMakeTheState) {
    // With no slots, the initial query still gives the bare setEffect wrapper, while the startup
    // and swap queries give no text at all.
    EXPECT_EQ(state(), "<setEffect></setEffect>");
    EXPECT_EQ(state(qmmStartup), "");
    EXPECT_EQ(state(qmmSwapPlayList), "");
    // Slot "0" is made first and slot "1" second; the state below follows this order.
    translate("<setEffect><targets>" + path("RepeatEffect/title/ab/parameter", "0") + "</targets>" +
              params({"0"}) + "</setEffect>");
    translate("<setEffect><targets>" + path("RepeatEffect/title/ab/parameter", "1") + "</targets>" +
              params({"1"}) + "</setEffect>");
    EXPECT_EQ(state(), "<setEffect><a target=\"0\" count=\"ca\" >va</a>"
                       "<b target=\"1\" count=\"cb\" >vb</b></setEffect>");
    // Slot "0" moved on keeps its place.
    translate("<setEffect><targets>" + operation("loopForward") + "</targets>" + params({"0"}) +
              "</setEffect>");
    // Row 0 of the book has moved on to row 1, so both slots now give "b". Slot "0" still comes
    // first, because moving a slot doesn't create it again.
    EXPECT_EQ(state(), "<setEffect><b target=\"0\" count=\"cb\" >vb</b>"
                       "<b target=\"1\" count=\"cb\" >vb</b></setEffect>");
    // The startup query stays empty even when slots are filled, so the empty answer above wasn't
    // merely due to there being no slots.
    EXPECT_EQ(state(qmmStartup), "");
}

TEST_F(EffectTranslator, OperationsMoveEachSlotOnItsOwn) {
    // The two slots start on different rows, so one shared operation must lead to different
    // results.
    translate("<setEffect><targets>" + path("RepeatEffect/title/ab/parameter", "0") + "</targets>" +
              params({"0"}) + "</setEffect>");
    translate("<setEffect><targets>" + path("RepeatEffect/title/ab/parameter", "1") + "</targets>" +
              params({"1"}) + "</setEffect>");
    // Each slot moves from its own position: one element per slot.
    EXPECT_EQ(translate("<setEffect><targets>" + operation("loopForward") + "</targets>" +
                        params({"0", "1"}) + "</setEffect>"),
              "<setEffect><b target=\"0\" count=\"cb\" >vb</b></setEffect>"
              "<setEffect><a target=\"1\" count=\"ca\" >va</a></setEffect>");
    // A slot never loaded has no position to move: it stays empty.
    EXPECT_EQ(translate("<setEffect><targets>" + operation("loopForward") + "</targets>" +
                        params({"7"}) + "</setEffect>"),
              "");
    // The request did create slot "7", so the result is an empty slot and not "<no slot>".
    EXPECT_EQ(slot("7"), "<nothing>");
    // With operations an empty parameter list gives the empty text.
    EXPECT_EQ(translate("<setEffect><targets>" + operation("loopForward") +
                        "</targets><parameters/></setEffect>"),
              "");
}

TEST_F(EffectTranslator, LeavingTheRepeatEffectStackClearsTheSlots) {
    // Both slots start on the whole book, so the first moveParent leads to the shelf and the
    // second to the stack.
    translate("<setEffect><targets>" + path("RepeatEffect/title/fx") + "</targets>" +
              params({"0", "1"}) + "</setEffect>");
    // Up to the stack, then on to the next stack (OnAirContents).
    EXPECT_EQ(translate("<setEffect><targets>" + operation("moveParent") + operation("moveParent") +
                        operation("loopForward") + "</targets>" + params({"0"}) + "</setEffect>"),
              "");
    EXPECT_EQ(slot("0"), "<nothing>");
    // Only the addressed slot was emptied; slot "1" keeps its book although both were filled by
    // the same request.
    EXPECT_EQ(slot("1"), "Library: Stack:RepeatEffect Shelf:title Book:fx");
    // "clear" empties the addressed slots too.
    EXPECT_EQ(translate("<setEffect><targets>" + operation("clear") + "</targets>" + params({"1"}) +
                        "</setEffect>"),
              "");
    EXPECT_EQ(slot("1"), "<nothing>");
    // Both slots still exist but are empty, and empty slots add nothing to the state.
    EXPECT_EQ(state(), "<setEffect></setEffect>");
}

TEST_F(EffectTranslator, OtherTargetsChangeNothing) {
    translate("<setEffect><targets>" + path("RepeatEffect/title/ab/parameter", "0") + "</targets>" +
              params({"0"}) + "</setEffect>");
    // A PlayList position, an unknown key and missing targets: empty text,
    // slots unchanged.
    EXPECT_EQ(translate("<setEffect><targets>" + path("PlayList/title/movies/parameter", "0") +
                        "</targets>" + params({"0"}) + "</setEffect>"),
              "");
    EXPECT_EQ(translate("<setEffect>" + params({"0"}) + "</setEffect>"), "");
    // The slot still holds the first row of "ab" after both requests. Nothing follows "Row:"
    // because that row has no title.
    EXPECT_EQ(slot("0"), "Library: Stack:RepeatEffect Shelf:title Book:ab Chapter:parameter Row:");
    // Another kind of method, no library, no maps: the empty text.
    Bstr text;
    // A request of another kind is answered with S_OK and the empty text, not with an error, and
    // the same goes for the null method below.
    EXPECT_EQ(method()->analyzedMOPMethod(
                  mopMethod("<selectEffect effectNumber=\"1\">" + params({"0"}) + "</selectEffect>")
                      .get(),
                  world.library.get(), text.put()),
              S_OK);
    EXPECT_EQ(text.utf8(), "");
    EXPECT_EQ(method()->analyzedMOPMethod(nullptr, world.library.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
    // This translator gets no parameter maps. Both the translation and the state then succeed with
    // the empty text, even though the path itself is valid.
    auto bare = create<_kivVJMOPMethod>(kivVJ::ProgIdkivVJMOPEffect);
    EXPECT_EQ(
        bare->analyzedMOPMethod(mopMethod("<setEffect><targets>" + path("RepeatEffect/title/fx") +
                                          "</targets>" + params({"0"}) + "</setEffect>")
                                    .get(),
                                world.library.get(), text.put()),
        S_OK);
    EXPECT_EQ(text.utf8(), "");
    EXPECT_EQ(bare->getMOMLString(qmmInitialize, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
}

TEST_F(EffectTranslator, FailuresEndTheRequest) {
    // These targets are valid, so the failures below come from the parameters or the maps and not
    // from the path.
    const std::string targets =
        "<targets>" + path("RepeatEffect/title/fx/parameter", "0") + "</targets>";
    // An empty parameter list without operations, and no parameter list.
    EXPECT_EQ(translate("<setEffect>" + targets + "<parameters/></setEffect>"),
              "error: kivVJ.kivVJMOPEffect");
    EXPECT_EQ(translate("<setEffect>" + targets + "</setEffect>"), "error: kivVJ.kivVJMOPEffect");
    // An empty key cannot be a slot.
    EXPECT_EQ(translate("<setEffect>" + targets + params({"0", ""}) + "</setEffect>"),
              "error: kivVJ.kivVJMOPEffect");
    EXPECT_EQ(slot("0"), FxRows + " Row:t0"); // what changed before stays
    // A keyword missing from the map (position -1).
    auto maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    ComPtr<_VJPLNamedParameterMap> map;
    // The key list names title, name and value but not count, so the position of the count column
    // can't be found.
    maps->add(bstr("RepeatEffect"), keyList(world.trove.get(), {"title", "name", "value"}).get(), 2,
              map.put());
    effect->putref_NamedParameterMaps(maps.get());
    EXPECT_EQ(translate("<setEffect>" + targets + params({"0"}) + "</setEffect>"),
              "error: kivVJ.kivVJMOPEffect");
    Bstr text;
    // Slot "0" still holds a row, and building its element for the state needs the same missing
    // column, so the state fails as well.
    EXPECT_TRUE(FAILED(method()->getMOMLString(qmmInitialize, text.put())));
}

// Review point 2: inserted texts are escaped.
TEST_F(EffectTranslator, KeysAndValuesAreEscaped) {
    // Each key is escaped and the keys are joined by a plain comma, so "a&b" and "x\"y" become one
    // target attribute. The row value "<2>" is escaped as element text.
    EXPECT_EQ(translate("<setEffect><targets>" + path("RepeatEffect/title/fx/parameter", "2") +
                        "</targets>" + params({"a&b", "x\"y"}) + "</setEffect>"),
              "<setEffect><fade target=\"a&amp;b,x&quot;y\" count=\"1\" >&lt;2&gt;</fade>"
              "</setEffect>");
    EXPECT_EQ(state(), "<setEffect><fade target=\"a&amp;b\" count=\"1\" >&lt;2&gt;</fade>"
                       "<fade target=\"x&quot;y\" count=\"1\" >&lt;2&gt;</fade></setEffect>");
    // A row whose name is no XML name gives no element.
    EXPECT_EQ(translate("<setEffect><targets>" + path("RepeatEffect/title/fx/parameter", "3") +
                        "</targets>" + params({"0"}) + "</setEffect>"),
              "<setEffect></setEffect>");
}

TEST_F(EffectTranslator, LateBoundByName) {
    Variant result;
    // The arguments stand in the same order as in the direct call. The text that a direct caller
    // receives through the last pointer comes back here as the result.
    ASSERT_EQ(kiv::test::invoke(
                  effect.get(), u"analyzedMOPMethod", DISPATCH_METHOD,
                  {Variant::fromDispatch(mopMethod("<setEffect><targets>" +
                                                   path("RepeatEffect/title/fx/parameter", "0") +
                                                   "</targets>" + params({"0"}) + "</setEffect>")
                                             .get()),
                   Variant::fromDispatch(world.library.get())},
                  &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Bstr::copyOf(result.bstrVal).utf8(),
              "<setEffect><blink target=\"0\" count=\"2\" >3</blink></setEffect>");
    ASSERT_EQ(kiv::test::invoke(effect.get(), u"getMOMLString", DISPATCH_METHOD,
                                {Variant::fromLong(qmmStartup)}, &result),
              S_OK);
    EXPECT_EQ(Bstr::copyOf(result.bstrVal).utf8(), "");
    // The slots are also reachable by name as a property, which hands out an object.
    ASSERT_EQ(kiv::test::invoke(effect.get(), u"movies", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
}

// ---- select effects and link selection
// ----------------------------------------------------------------------------

namespace {

// Registers the names "0" to "9", each with its own value as number: "3" starts at 3. The tests
// below build on this, so a number that differs from its name shows that a request changed it.
ComPtr<_kivVJMOPSelectEffect> engineSelectEffect() {
    auto select = create<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect);
    for (LONG i = 0; i < 10; ++i) {
        // Starts at -1 so that the 0 checked below must have been written by the call.
        LONG answer = -1;
        EXPECT_EQ(select->addEffectName(bstr(std::to_string(i)), i, &answer), S_OK);
        EXPECT_EQ(answer, 0);
    }
    return select;
}

// Takes the number as text, so that tests can also send values such as "4.5", "x" or one too large
// for a LONG.
std::string selectRequest(const std::string &number, const std::vector<std::string> &keys) {
    return "<selectEffect effectNumber=\"" + number + "\">" + params(keys) + "</selectEffect>";
}

// Passes no library: a select-effect request carries only a number and keys, and its translation
// works without one.
std::string analyze(_kivVJMOPSelectEffect *select, const std::string &xml) {
    Bstr text;
    const HRESULT hr =
        ComPtr<_kivVJMOPSelectEffect>(select).as<_kivVJMOPMethod>()->analyzedMOPMethod(
            mopMethod(xml).get(), nullptr, text.put());
    return FAILED(hr) ? "error: " + errorSource() : text.utf8();
}

LONG numberOf(_kivVJMOPSelectEffect *select, const std::string &name) {
    // The 99 is neither a number used in these tests nor the -1 reported for an unknown name, so
    // it shows up if the call writes nothing.
    LONG n = 99;
    select->getEffectNumber(bstr(name), &n);
    return n;
}

std::string moml(_kivVJMOPSelectEffect *select, queryMOMLMethod query) {
    Bstr text;
    ComPtr<_kivVJMOPSelectEffect>(select).as<_kivVJMOPMethod>()->getMOMLString(query, text.put());
    return text.utf8();
}

} // namespace

TEST(SelectEffectTranslator, EveryParameterGetsAnElement) {
    auto select = engineSelectEffect();
    // Key "12" isn't registered. It still gets its element, but its number isn't stored, so the
    // lookup below gives -1.
    EXPECT_EQ(analyze(select.get(), selectRequest("3", {"0", "12"})),
              "<selectEffect target=\"0\" >3</selectEffect>"
              "<selectEffect target=\"12\" >3</selectEffect>");
    EXPECT_EQ(numberOf(select.get(), "0"), 3);
    EXPECT_EQ(numberOf(select.get(), "12"), -1);
    EXPECT_EQ(numberOf(select.get(), "1"), 1);
    // Keys are trimmed for the state and the attribute; numbers are rounded.
    EXPECT_EQ(analyze(select.get(), selectRequest("4.5", {" 2 "})),
              "<selectEffect target=\"2\" >4</selectEffect>");
    EXPECT_EQ(numberOf(select.get(), "2"), 4);
    // A text that is no number counts as 0, and the request still succeeds.
    EXPECT_EQ(analyze(select.get(), selectRequest("x", {"a&b"})),
              "<selectEffect target=\"a&amp;b\" >0</selectEffect>");
    EXPECT_EQ(analyze(select.get(), selectRequest("-7", {"5"})),
              "<selectEffect target=\"5\" >-7</selectEffect>");
    // Nothing to do: no parameters, an empty list, another method.
    EXPECT_EQ(analyze(select.get(), "<selectEffect effectNumber=\"1\"/>"), "");
    EXPECT_EQ(
        analyze(select.get(), "<selectEffect effectNumber=\"1\"><parameters/></selectEffect>"), "");
    EXPECT_EQ(analyze(select.get(), "<setEffect>" + params({"0"}) + "</setEffect>"), "");
    // A number outside 32 bits fails, changing nothing.
    EXPECT_EQ(analyze(select.get(), selectRequest("99999999999", {"0"})),
              "error: kivVJ.kivVJMOPSelectEffect");
    EXPECT_EQ(numberOf(select.get(), "0"), 3);
}

TEST(SelectEffectTranslator, StateListsTheRegisteredNumbers) {
    auto select = engineSelectEffect();
    // The expected text has one element per registered name, in index order, with equal target and
    // number.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "<selectEffect target=\"" + std::to_string(i) + "\" >" + std::to_string(i) +
               "</selectEffect>";
    EXPECT_EQ(moml(select.get(), qmmInitialize), ten);
    EXPECT_EQ(moml(select.get(), qmmSwapPlayList), ten);
    EXPECT_EQ(moml(select.get(), qmmStartup), "");
    // Names are registered once; the state counts names, by decimal index.
    LONG answer = 0;
    // A second registration of "3" is refused, even with a different number.
    EXPECT_TRUE(FAILED(select->addEffectName(bstr("3"), 7, &answer)));
    EXPECT_EQ(errorSource(), "kivVJ.kivVJMOPSelectEffect");
    VARIANT_BOOL known = VARIANT_FALSE;
    select->isEffectName(bstr("3"), Variant(), &known);
    EXPECT_EQ(known, VARIANT_TRUE);
    select->isEffectName(bstr("10"), Variant(), &known);
    EXPECT_EQ(known, VARIANT_FALSE);
    // Setting a number doesn't register the name: "10" stays unknown and still reads -1.
    select->setEffectNumber(bstr("10"), 5);
    EXPECT_EQ(numberOf(select.get(), "10"), -1);
    // With "x" there are eleven names, so the state runs over the indexes 0 to 10 and looks up
    // each as a name. "10" isn't registered and gives -1, while "x" itself and its number 5 don't
    // appear.
    select->addEffectName(bstr("x"), 5, &answer);
    EXPECT_EQ(moml(select.get(), qmmInitialize),
              ten + "<selectEffect target=\"10\" >-1</selectEffect>");

    auto empty = create<_kivVJMOPSelectEffect>(kivVJ::ProgIdkivVJMOPSelectEffect);
    EXPECT_EQ(moml(empty.get(), qmmInitialize), "");
}

TEST(SelectLink, SwapsExchangeTwoEntries) {
    // The link starts with ten entries, "0" to "9", each holding its own key as value.
    auto link = create<_kivVJMOPSelectLink>(kivVJ::ProgIdkivVJMOPSelectLink);
    ASSERT_TRUE(link);
    auto named = [&](const std::string &key) {
        Bstr value;
        link->getNamedItem(bstr(key), value.put());
        return value.utf8();
    };
    // Reads by index where named() reads by key. Both return only the text, so an index outside
    // the list shows up as an empty text.
    auto item = [&](LONG index) {
        Bstr value;
        link->get_item(index, value.put());
        return value.utf8();
    };
    LONG count = 0;
    link->get_count(&count);
    EXPECT_EQ(count, 10);
    VARIANT_BOOL swapped = VARIANT_FALSE;
    ASSERT_EQ(link->swapSelection(bstr("0"), bstr("1"), &swapped), S_OK);
    EXPECT_EQ(swapped, VARIANT_TRUE);
    EXPECT_EQ(named("0"), "1");
    EXPECT_EQ(named("1"), "0");
    // Repeating the same swap restores both entries, since a swap exchanges the values currently
    // held.
    link->swapSelection(bstr("0"), bstr("1"), &swapped);
    EXPECT_EQ(swapped, VARIANT_TRUE);
    EXPECT_EQ(named("0"), "0");
    EXPECT_EQ(named("1"), "1");
    // The flag still holds VARIANT_TRUE from the swap before, so the VARIANT_FALSE must come from
    // this call. Swapping an entry with itself counts as no swap.
    link->swapSelection(bstr("3"), bstr("3"), &swapped);
    EXPECT_EQ(swapped, VARIANT_FALSE);
    // There is no entry "12", so nothing is exchanged and "3" keeps its own value.
    link->swapSelection(bstr("3"), bstr("12"), &swapped);
    EXPECT_EQ(swapped, VARIANT_FALSE);
    EXPECT_EQ(named("3"), "3");
    EXPECT_EQ(named(""), "");
    EXPECT_EQ(item(4), "4");
    EXPECT_EQ(item(10), "");
    EXPECT_EQ(item(-1), "");
    link->swapSelection(bstr("4"), bstr("9"), &swapped);
    EXPECT_EQ(item(4), "9");
    Variant result;
    // The default member takes an index like get_item. Entry 9 holds "4" since the last swap.
    ASSERT_EQ(kiv::test::invoke(link.get(), DISPID_VALUE, DISPATCH_PROPERTYGET,
                                {Variant::fromLong(9)}, &result),
              S_OK);
    EXPECT_EQ(Bstr::copyOf(result.bstrVal).utf8(), "4");
}
