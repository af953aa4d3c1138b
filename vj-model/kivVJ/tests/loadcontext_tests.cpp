// The load contexts, the load factory and the context load translator: on-air
// contents loads answered with the file path of the loaded row.
#include "TranslatorWorld.h"

#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

using namespace vjtest;
using kiv::com::Variant;
using kiv::test::errorSource;

namespace {

// Builds a settings object from key and value pairs. Each setValue must succeed and answer an
// empty string, so a key given twice fails the calling test: the second value is refused with
// E_INVALIDARG.
ComPtr<_VJLCParameters> settings(const std::vector<std::pair<std::string, std::string>> &values) {
    auto parameters = create<_VJLCParameters>(kivVJ::ProgIdVJLCParameters);
    EXPECT_TRUE(parameters);
    for (const auto &[key, value] : values) {
        Bstr answer;
        EXPECT_EQ(parameters->setValue(bstr(key), bstr(value), answer.put()), S_OK) << key;
        EXPECT_EQ(answer.utf8(), "");
    }
    return parameters;
}

ComPtr<_kivVJMOPLoadFactory> factory() {
    return create<_kivVJMOPLoadFactory>(kivVJ::ProgIdkivVJMOPLoadFactory);
}

// The filenames of the rows of the on-air contents book "C", with the path
// each gives under the resource path "/r" and the default path "/d.html".
const std::vector<std::pair<std::string, std::string>> &contentsRows() {
    // The list is static, so the returned reference stays valid, and its order matters: entry n is
    // row n of book "C". Row 0 shows the usual case: "sub/page.html" gets backslashes and then
    // "/r" and one backslash in front. A leading slash, a drive or a scheme keeps the resource
    // path away, blanks at the ends are dropped, and a blank name gives the default path with its
    // slashes as they are.
    static const std::vector<std::pair<std::string, std::string>> rows{
        {"sub/page.html", "/r\\sub\\page.html"},
        {"/abs/x.html", "\\abs\\x.html"},
        {"http://h/p.html", "http://h/p.html"},
        {"", "/d.html"},
        {" \t ", "/d.html"},
        {"C:\\x\\y.html", "C:\\x\\y.html"},
        {"rsc://m/a.swf", "rsc://m/a.swf"},
        {" sub\\b.html ", "/r\\sub\\b.html"},
    };
    return rows;
}

// Slots live in the translator, and gtest makes a new fixture for each test, so no test sees slots
// that another one filled.
class OnAirContents : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<RowValues> rows;
        // The title is built before the row is pushed, so the size is still the row's own number:
        // the first row is "c0" and the eighth "c7". The slot descriptions end in these titles.
        for (const auto &[file, path] : contentsRows())
            rows.push_back({{"title", "c" + std::to_string(rows.size())}, {"filename", file}});
        world.addBook("OnAirContents", "path", "C", rows);
        // A second stack in the same library gives the tests a position that exists but lies
        // outside the on-air contents.
        world.addBook("PlayList", "title", "B", {{{"title", "R0"}, {"filename", "a.swf"}}});
        translator = make({{"ResourcePath", "/r"}, {"DefaultOnAirPath", "/d.html"}});
        // A fatal failure here keeps the test body from running, so the tests can use the
        // translator without checking it for null.
        ASSERT_TRUE(translator);
    }

    // Asks the factory for a translator. The factory answers S_OK even when it makes nothing, so
    // the result can be null and callers assert on it.
    ComPtr<_kivVJMOPMethod> make(const std::vector<std::pair<std::string, std::string>> &values,
                                 LoadMethodContextType type = lmcOnAirContents) {
        ComPtr<_kivVJMOPMethod> method;
        EXPECT_EQ(factory()->createLoadMethod(type, world.maps.get(), settings(values).get(),
                                              method.put()),
                  S_OK);
        return method;
    }

    // The answer to a load, or "error: <source>".
    std::string load(const std::string &inner, _kivVJMOPMethod *on = nullptr) {
        // Sends one load to `on`, or to the fixture's translator when `on` is null. The inner
        // markup carries the targets and, optionally, the parameters that name the slots.
        Bstr text;
        const HRESULT hr =
            (on ? on : translator.get())
                ->analyzedMOPMethod(
                    mopMethod("<load context=\"OnAirContents\">" + inner + "</load>").get(),
                    world.library.get(), text.put());
        // Failures become text as well, so one string comparison covers both outcomes and also
        // shows which class reported the error.
        return FAILED(hr) ? "error: " + errorSource() : text.utf8();
    }

    // The slots are read through the _kivVJMOPLoad2 interface of the very object that answers the
    // loads, so they show what those loads left behind.
    ComPtr<_kivVJMovies> slots() {
        ComPtr<_kivVJMovies> movies;
        translator.as<_kivVJMOPLoad2>()->get_movies(movies.put());
        return movies;
    }

    // What the slot holds, "<no slot>" when there is none.
    std::string slot(const std::string &key) {
        // A missing key leaves the pointer null, which gives "<no slot>". That differs from a slot
        // that exists but has taken no position, which reads "<nothing>".
        ComPtr<_kivVJMovie> movie;
        slots()->getNamedItem(bstr(key), movie.put());
        if (!movie)
            return "<no slot>";
        ComPtr<_playListTargets> targets;
        movie->get_targets(targets.put());
        return describe(targets.get());
    }

    LONG slotCount() {
        // Starting at -1 keeps a call that never writes the count from passing as an empty list.
        LONG count = -1;
        slots()->get_count(&count);
        return count;
    }

    // Members are destroyed in reverse order, so the translator is released before the world it
    // was built from. Keep this order.
    TranslatorWorld world;
    ComPtr<_kivVJMOPMethod> translator;
};

// The targets markup for row n of book "C", addressed by number: row(1) leads to the row titled
// "c1".
std::string row(int n) {
    return "<targets>" + path("OnAirContents/path/C/parameter", std::to_string(n)) + "</targets>";
}

// The description of a position on the chapter of book "C". With " Row:c1" appended it describes
// row 1, and alone it means that no row is chosen.
const std::string RowsOfC = "Library: Stack:OnAirContents Shelf:path Book:C Chapter:parameter";

} // namespace

TEST(LoadFactory, BuildsOnlyTheOnAirContentsContextWithAllItsSettings) {
    TranslatorWorld world;
    Bstr name;
    EXPECT_EQ(factory()->getContextTypeName(lmcOnAirContents, name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "OnAirContents");
    // For a type it does not build, the factory gives an empty name and no error.
    EXPECT_EQ(factory()->getContextTypeName(LoadMethodContextType(1), name.put()), S_OK);
    EXPECT_EQ(name.utf8(), "");

    // An existing but empty set of maps, which is a different case from passing no maps at all.
    auto mapsWithout = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    const auto complete = settings({{"ResourcePath", "/r"}, {"DefaultOnAirPath", "/d"}});
    // Each refused case takes one thing away from, or changes one thing in, the complete call of
    // the first case, so a failure points at a single condition. The last case shows that a
    // setting must be present but may be empty.
    const struct {
        const char *name;
        LoadMethodContextType type;
        ComPtr<_VJPLNamedParameterMaps> maps;
        ComPtr<_VJLCParameters> parameters;
        bool made;
    } cases[] = {
        {"everything", lmcOnAirContents, world.maps, complete, true},
        {"another type", LoadMethodContextType(1), world.maps, complete, false},
        {"no maps", lmcOnAirContents, nullptr, complete, false},
        {"no settings", lmcOnAirContents, world.maps, nullptr, false},
        {"maps without OnAirContents", lmcOnAirContents, mapsWithout, complete, false},
        {"no DefaultOnAirPath", lmcOnAirContents, world.maps, settings({{"ResourcePath", "/r"}}),
         false},
        {"no ResourcePath", lmcOnAirContents, world.maps, settings({{"DefaultOnAirPath", "/d"}}),
         false},
        {"empty values", lmcOnAirContents, world.maps,
         settings({{"ResourcePath", ""}, {"DefaultOnAirPath", ""}}), true},
    };
    for (const auto &c : cases) {
        ComPtr<_kivVJMOPMethod> method;
        // The result code is S_OK in every case. Only the method pointer tells whether a
        // translator was made.
        EXPECT_EQ(
            factory()->createLoadMethod(c.type, c.maps.get(), c.parameters.get(), method.put()),
            S_OK)
            << c.name;
        EXPECT_EQ(bool(method), c.made) << c.name;
        if (method) {
            EXPECT_TRUE(method.as<_kivVJMOPLoad2>()) << c.name;
        }
    }
}

TEST(LoadContextSettings, KeepOneValuePerKey) {
    auto parameters = settings({{"ResourcePath", "/r"}});
    Bstr answer;
    // The second value is refused and does not replace the first: getValue below still reads "/r".
    EXPECT_EQ(parameters->setValue(bstr("ResourcePath"), bstr("/other"), answer.put()),
              E_INVALIDARG);
    EXPECT_EQ(errorSource(), "kivVJ.VJLCParameters");
    // Keys ignore letter case, as every keyed list of the library does.
    EXPECT_EQ(parameters->setValue(bstr("resourcepath"), bstr("/other"), answer.put()),
              E_INVALIDARG);
    Bstr value;
    EXPECT_EQ(parameters->getValue(bstr("ResourcePath"), value.put()), S_OK);
    EXPECT_EQ(value.utf8(), "/r");
    // An absent key reads as an empty string with S_OK, just as a key with an empty value would.
    // To tell the two apart, ask isValidValue.
    EXPECT_EQ(parameters->getValue(bstr("Absent"), value.put()), S_OK);
    EXPECT_EQ(value.utf8(), "");
    // The flag starts false, so the true answer must come from the call, and the next call must
    // then set it back to false.
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(parameters->isValidValue(bstr("RESOURCEPATH"), &valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    EXPECT_EQ(parameters->isValidValue(bstr("Absent"), &valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
}

// The default context has a name but is no working context: it refuses the same settings with
// which the factory builds a translator.
TEST(LoadContextDefault, ServesOnAirContentsButNeverInitialises) {
    TranslatorWorld world;
    auto context = create<_kivVJLoadContext>(kivVJ::ProgIdkivVJLoadContext);
    ASSERT_TRUE(context);
    Bstr text;
    EXPECT_EQ(context->get_contextName(text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "OnAirContents");
    EXPECT_EQ(context->getMOMLString(qmmInitialize, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
    // Starts true, so the false expected below must have been written by initialize. The refusal
    // shows only in this flag, as the call itself returns S_OK.
    VARIANT_BOOL usable = VARIANT_TRUE;
    EXPECT_EQ(context->initialize(
                  world.maps.get(),
                  settings({{"ResourcePath", "/r"}, {"DefaultOnAirPath", "/d"}}).get(), &usable),
              S_OK);
    EXPECT_EQ(usable, VARIANT_FALSE);
}

TEST_F(OnAirContents, ARowGivesItsFilePath) {
    for (int n = 0; n < int(contentsRows().size()); ++n)
        EXPECT_EQ(load(row(n) + params({"0"})), contentsRows()[std::size_t(n)].second)
            << contentsRows()[std::size_t(n)].first;
}

// The rule in three cases: "/r\" already ends in a backslash and gets no second one, an empty path
// stays empty and leaves the filename relative, and "r/" ends in a forward slash, which does not
// count, so it becomes "r/\". Slashes are turned around in the filename but not in the resource
// path.
TEST_F(OnAirContents, TheResourcePathEndsInOneBackslash) {
    const struct {
        const char *resourcePath;
        const char *expected;
    } cases[] = {
        {"/r\\", "/r\\sub\\page.html"}, {"", "sub\\page.html"}, {"r/", "r/\\sub\\page.html"}};
    for (const auto &c : cases) {
        ComPtr<_kivVJMOPMethod> other =
            make({{"ResourcePath", c.resourcePath}, {"DefaultOnAirPath", "/d.html"}});
        ASSERT_TRUE(other);
        EXPECT_EQ(load(row(0), other.get()), c.expected) << c.resourcePath;
    }
}

TEST_F(OnAirContents, LoadsFillTheirSlots) {
    // Without parameters the slot is "0".
    EXPECT_EQ(load(row(0)), "/r\\sub\\page.html");
    EXPECT_EQ(slot("0"), RowsOfC + " Row:c0");
    EXPECT_EQ(slotCount(), 1);
    // Every named slot takes the row; the answers follow one another.
    EXPECT_EQ(load(row(1) + params({"1", "2"})), "\\abs\\x.html\\abs\\x.html");
    EXPECT_EQ(slot("1"), RowsOfC + " Row:c1");
    EXPECT_EQ(slot("2"), RowsOfC + " Row:c1");
    // Each slot holds its own copy of the position.
    ComPtr<_kivVJMovie> one, two;
    slots()->getNamedItem(bstr("1"), one.put());
    slots()->getNamedItem(bstr("2"), two.put());
    ComPtr<_playListTargets> a, b;
    one->get_targets(a.put());
    two->get_targets(b.put());
    // With one shared object, moving one slot could move the other one too.
    EXPECT_FALSE(kiv::com::sameObject(a.get(), b.get()));

    // Positions outside the on-air contents change nothing.
    for (const std::string &outside :
         {"<targets>" + path("PlayList/title/B/parameter", "0") + "</targets>" + params({"0"}),
          "<targets>" + path("Nothing") + "</targets>" + params({"3"}), row(0) + "<parameters/>",
          params({"0"})}) {
        // The four loads are a row of another stack, a path that leads nowhere, a parameters
        // element that names no slot, and slots without targets. None is an error. An empty
        // parameters element is not the same as a missing one, which stands for slot "0".
        EXPECT_EQ(load(outside), "") << outside;
    }
    EXPECT_EQ(slot("0"), RowsOfC + " Row:c0");
    // Slots "0", "1" and "2" exist. Slot "3" was named with a path that leads nowhere and was not
    // made.
    EXPECT_EQ(slotCount(), 3);
    // A shelf or chapter of the on-air contents is a position, but holds no
    // row.
    EXPECT_EQ(
        load("<targets>" + path("OnAirContents/path/C/parameter") + "</targets>" + params({"4"})),
        "");
    EXPECT_EQ(slot("4"), RowsOfC);
    // The shelf replaces the row that slot "0" held: the position is taken although the answer is
    // empty.
    EXPECT_EQ(load("<targets>" + path("OnAirContents/path") + "</targets>" + params({"0"})), "");
    EXPECT_EQ(slot("0"), "Library: Stack:OnAirContents Shelf:path");
}

TEST_F(OnAirContents, OperationsMoveEachSlotFromWhereItIs) {
    // Slot "0" starts on row 0 and slot "1" on row 6, so one operation sent to both must give two
    // different rows.
    load(row(0) + params({"0"}));
    load(row(6) + params({"1"}));
    const std::string forward =
        "<targets>" + operation("loopForward") + "</targets>" + params({"0", "1", "5"});
    // Slot 5 was never loaded: it is made but takes nothing.
    EXPECT_EQ(load(forward), "\\abs\\x.html/r\\sub\\b.html");
    EXPECT_EQ(slot("0"), RowsOfC + " Row:c1");
    EXPECT_EQ(slot("1"), RowsOfC + " Row:c7");
    EXPECT_EQ(slot("5"), "<nothing>");
    // Slot 1 wraps around to row 0.
    EXPECT_EQ(load("<targets>" + operation("loopForward") + "</targets>" + params({"1"})),
              "/r\\sub\\page.html");
    // "clear" leaves the slot where it was.
    EXPECT_EQ(load("<targets>" + operation("clear") + "</targets>" + params({"0"})), "");
    EXPECT_EQ(slot("0"), RowsOfC + " Row:c1");
}

TEST_F(OnAirContents, WhatCannotBeLoadedFails) {
    // No slot can have an empty key.
    EXPECT_EQ(load(row(0) + params({""})), "error: kivVJ.kivVJMOPLoad2");
    // A list type without the filename keyword: the field cannot be read.
    auto keys = keyList(world.trove.get(), {"title", "author"});
    auto maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    ComPtr<_VJPLNamedParameterMap> map;
    maps->add(bstr("OnAirContents"), keys.get(), 2, map.put());
    ComPtr<_kivVJMOPMethod> blind;
    // The factory accepts these maps because OnAirContents is listed in them. The lacking filename
    // keyword shows only when a load has to read a row, so creation must succeed here and the load
    // below must fail.
    ASSERT_EQ(factory()->createLoadMethod(
                  lmcOnAirContents, maps.get(),
                  settings({{"ResourcePath", "/r"}, {"DefaultOnAirPath", "/d"}}).get(),
                  blind.put()),
              S_OK);
    ASSERT_TRUE(blind);
    Bstr text;
    EXPECT_TRUE(FAILED(blind->analyzedMOPMethod(
        mopMethod("<load context=\"OnAirContents\">" + row(0) + "</load>").get(),
        world.library.get(), text.put())));
}

// Requests that are no load, a null method and a null library are all answered with S_OK and empty
// text rather than an error.
TEST_F(OnAirContents, OtherRequestsAndTheStateGiveNothing) {
    Bstr text;
    EXPECT_EQ(translator->analyzedMOPMethod(mopMethod("<getCurrentMovie/>").get(),
                                            world.library.get(), text.put()),
              S_OK);
    EXPECT_EQ(text.utf8(), "");
    EXPECT_EQ(translator->analyzedMOPMethod(nullptr, world.library.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
    EXPECT_EQ(translator->analyzedMOPMethod(mopMethod("<load>" + row(0) + "</load>").get(), nullptr,
                                            text.put()),
              S_OK);
    EXPECT_EQ(text.utf8(), "");
    // The method's own context is not looked at: the engine chose this
    // translator.
    EXPECT_EQ(
        translator->analyzedMOPMethod(
            mopMethod("<load context=\"LinkMovie\">" + row(0) + params({"0"}) + "</load>").get(),
            world.library.get(), text.put()),
        S_OK);
    EXPECT_EQ(text.utf8(), "/r\\sub\\page.html");
    // Fills slot "0" first, so the empty answers below come from a translator that does hold a
    // position.
    load(row(2));
    for (queryMOMLMethod query : {qmmStartup, qmmInitialize, qmmSwapPlayList}) {
        EXPECT_EQ(translator->getMOMLString(query, text.put()), S_OK);
        EXPECT_EQ(text.utf8(), "");
    }
}

// Calls the members by name through IDispatch, the way a script does. The text that is an out
// parameter in the direct calls comes back as the result here.
TEST_F(OnAirContents, ReachesItsMembersLateBound) {
    ComPtr<IDispatch> object = translator.as<IDispatch>();
    Variant result;
    ASSERT_EQ(kiv::test::invoke(
                  object.get(), u"analyzedMOPMethod", DISPATCH_METHOD,
                  {Variant::fromDispatch(
                       mopMethod("<load context=\"OnAirContents\">" + row(2) + "</load>").get()),
                   Variant::fromDispatch(world.library.as<IDispatch>().get())},
                  &result),
              S_OK);
    EXPECT_EQ(Bstr(result.toString()).utf8(), "http://h/p.html");
    // "movies" is a property, so it is fetched with DISPATCH_PROPERTYGET, and its value is an
    // object.
    ASSERT_EQ(kiv::test::invoke(object.get(), u"movies", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
}
