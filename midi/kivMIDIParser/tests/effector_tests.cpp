// Effectors, the value table built from their stream lists, and the
// instrument's memories.
#include "TestSupport.h"

namespace miditest {
namespace {

using kiv::com::makeCom;

// An effector of `type` with streams named `names` (direct streams whose
// text is their position).
ComPtr<_MOPEffector> effectorWith(effectorType type, std::initializer_list<const char *> names) {
    // Names and texts play different parts: the name is the value at which a stream's range ends,
    // the text shows which stream a table entry came from. {"0", "63", "100"} gives the texts "0",
    // "1" and "2".
    ComPtr<_MOPEffector> effector;
    EXPECT_EQ(createEffector(type, bstr("60"), &effector), S_OK);
    auto list = makeCom<MOPStreams>();
    int position = 0;
    for (const char *name : names)
        list->append(directStream(name, std::to_string(position++).c_str()).get());
    // The local reference to the list ends on return, so the effector has to keep its own.
    effector->putref_streams(list.get());
    return effector;
}

// Checks the build against the expected code and hands back the table, which the tests expect to
// be null after a refusal. Because this is EXPECT and not ASSERT, callers must test the result
// before using it.
ComPtr<_MOPEffector> built(_MOPEffector *effector, HRESULT expected = S_OK) {
    ComPtr<_MOPEffector> table;
    EXPECT_EQ(buildValueTable(effector, nullptr, nullptr, &table), expected) << errorDescription();
    return table;
}

// The text of every entry of an effector's value table, in order.
std::vector<std::string> tableOf(_MOPEffector *effector) {
    ComPtr<_MOPStreams> streams;
    effector->get_streams(streams.put());
    LONG count = 0;
    streams->get_count(&count);
    std::vector<std::string> texts;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_MOPStream> stream;
        // get_item takes the index by address, so it gets a copy and the loop counter stays out of
        // its reach.
        LONG index = i;
        streams->get_item(&index, stream.put());
        texts.push_back(mopOf(stream.get()));
    }
    return texts;
}

std::vector<std::string> repeated(const char *text, std::size_t times) {
    return std::vector<std::string>(times, text);
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pitch bend is the only type listed whose InitValue is not 0: it rests at 64, the middle of 0 to
// 127. Its current Value still starts at 0, so whoever needs the resting position has to set it.
TEST(EffectorFactory, BoundsFollowTheType) {
    const struct {
        effectorType type;
        LONG maxValue, initValue;
    } cases[] = {
        {etNote, 127, 0},       {etControl, 127, 0}, {etLink, 127, 0},
        {etPitchBend, 127, 64}, {etNone, 0, 0},      {etDefaultParameter, 0, 0},
    };
    for (const auto &c : cases) {
        ComPtr<_MOPEffector> effector;
        ASSERT_EQ(createEffector(c.type, bstr("060"), &effector), S_OK);
        auto impl = effector.as<_EffectorImpl>();
        // The outputs start at -1, a value no case expects, so a getter that writes nothing is
        // noticed.
        LONG maxValue = -1, minValue = -1, initValue = -1, value = -1;
        effectorType type = etNone;
        impl->get_MaxValue(&maxValue);
        impl->get_MinValue(&minValue);
        impl->get_InitValue(&initValue);
        effector->get_Value(&value);
        effector->get_effectorType(&type);
        EXPECT_EQ(maxValue, c.maxValue) << c.type;
        EXPECT_EQ(minValue, 0) << c.type;
        EXPECT_EQ(initValue, c.initValue) << c.type;
        EXPECT_EQ(value, 0) << "InitValue is not applied";
        EXPECT_EQ(type, c.type);
    }
}

// Each name is the last value of its stream's range. Value 0 gets "0", 1 to 63 get "1" (63
// entries) and 64 to 100 get "2" (37). The remaining 101 to 127 (27) go to the last given stream
// as well, not to the added end stream, whose text is empty. Together that makes 128 entries, one
// per value.
TEST(ValueTable, AscendingNamesAnswerTheirValues) {
    auto source = effectorWith(etNote, {"0", "63", "100"});
    auto table = built(source.get());
    ASSERT_TRUE(table);
    EXPECT_EQ(tableOf(table.get()),
              joined({{"0"}, repeated("1", 63), repeated("2", 37), repeated("2", 27)}));
    // The source list got the terminate, named after MaxValue.
    ComPtr<_MOPStreams> sourceList;
    // The build changes its input: the end stream is appended to the source's own list, which
    // grows from three streams to four.
    source->get_streams(sourceList.put());
    LONG count = 0;
    sourceList->get_count(&count);
    ASSERT_EQ(count, 4);
    ComPtr<_MOPStream> last;
    LONG index = 3;
    sourceList->get_item(&index, last.put());
    Bstr name;
    last->getEntryName(name.put());
    EXPECT_EQ(name.utf8(), "127");
    EXPECT_EQ(mopOf(last.get()), "");
}

// The number of entries follows from the differences between neighbouring names. "10" fills 0 to
// 10, which is 11 entries; "5" lies below it and adds none; "20" adds 20 - 5 = 15; the stretch up
// to 127 adds 127 - 20 = 107. The table thus has 133 entries instead of 128, and the names are not
// sorted first.
TEST(ValueTable, NamesOutOfOrderKeepTheStepsOfTheBuild) {
    auto table = built(effectorWith(etControl, {"10", "5", "20"}).get());
    ASSERT_TRUE(table);
    EXPECT_EQ(tableOf(table.get()),
              joined({repeated("0", 11), repeated("2", 15), repeated("2", 107)}));
}

// The error code tells the cases apart: E_POINTER for no list, E_INVALIDARG for an empty list or a
// range end above 16383, DISP_E_OVERFLOW for a name that does not fit a LONG.
TEST(ValueTable, RefusesMissingOrEmptyListsAndHugeRanges) {
    ComPtr<_MOPEffector> bare;
    ASSERT_EQ(createEffector(etNote, bstr("60"), &bare), S_OK);
    EXPECT_FALSE(built(bare.get(), E_POINTER)) << "no stream list at all";
    EXPECT_FALSE(built(effectorWith(etNote, {}).get(), E_INVALIDARG));
    // The message names the effector by its entry name, "60". It has to be read before the next
    // failing build replaces it.
    EXPECT_NE(errorDescription().find("60"), std::string::npos);
    // One range end of 2e9 would allocate a table of 2e9 entries.
    EXPECT_FALSE(built(effectorWith(etNote, {"2000000000"}).get(), E_INVALIDARG));
    // The two lines mark the limit: 16384 is refused and 16383 is still built, though both lie
    // above the effector's MaxValue of 127.
    EXPECT_FALSE(built(effectorWith(etNote, {"0", "16384"}).get(), E_INVALIDARG));
    EXPECT_TRUE(built(effectorWith(etNote, {"0", "16383"}).get()));
    // The name is read as a number with an exponent. 1e10 exceeds the LONG maximum of 2147483647,
    // so it fails in the conversion, whereas 2000000000 above still fits and is stopped by the
    // range check.
    EXPECT_FALSE(built(effectorWith(etNote, {"1e10"}).get(), DISP_E_OVERFLOW));
}

// Setting Value does not clamp it to the table. The lookup does the bounds check and answers S_OK
// with a null stream, so callers must test the stream and not the code. 127 is the last value with
// an entry and belongs to the second stream, hence the text "1".
TEST(ValueTable, StreamOfAValueOutsideTheTableIsNull) {
    auto table = built(effectorWith(etNote, {"0", "127"}).get());
    ASSERT_TRUE(table);
    for (LONG value : {128, -1, 1000}) {
        table->put_Value(value);
        ComPtr<_MOPStream> stream;
        EXPECT_EQ(table->getMOPStream(stream.put()), S_OK);
        EXPECT_FALSE(stream) << value;
    }
    table->put_Value(127);
    ComPtr<_MOPStream> stream;
    table->getMOPStream(stream.put());
    ASSERT_TRUE(stream);
    EXPECT_EQ(mopOf(stream.get()), "1");
}

// The clone takes over the entry name, Value and bounds but not the type, name space or streams,
// which come back as etNone, empty and null. All of these were set on the source beforehand, so
// the blanks show that clone leaves them out.
TEST(EffectorImpl, CloneOwnsItsParametersAndSharesItsAliases) {
    ComPtr<_MOPEffector> source;
    ASSERT_EQ(createEffector(etControl, bstr("RPN:5"), &source), S_OK);
    auto aliases = makeCom<MOPAliases>();
    source->putref_aliases(aliases.get());
    source->putref_parameters(parametersOf({{"x", "1"}}).get());
    source->put_nameSpace(bstr("N"));
    source->put_Value(9);
    source->putref_streams(streamList({directStream("1")}).get());

    ComPtr<_MOPEffector> copy;
    ASSERT_EQ(source->clone(VARIANT_TRUE, copy.put()), S_OK);
    effectorType type = etNote;
    Bstr name, nameSpace;
    LONG value = 0, maxValue = 0;
    ComPtr<_MOPStreams> streams;
    ComPtr<_MOPAliases> copiedAliases;
    copy->get_effectorType(&type);
    copy->get_entryName(name.put());
    copy->get_nameSpace(nameSpace.put());
    copy->get_Value(&value);
    copy->get_MaxValue(&maxValue);
    copy->get_streams(streams.put());
    copy->get_aliases(copiedAliases.put());
    EXPECT_EQ(type, etNone);
    EXPECT_EQ(name.utf8(), "RPN:5");
    EXPECT_EQ(nameSpace.utf8(), "");
    EXPECT_EQ(value, 9);
    EXPECT_EQ(maxValue, 127);
    EXPECT_FALSE(streams);
    EXPECT_TRUE(kiv::com::sameObject(copiedAliases.get(), aliases->identity()));

    ComPtr<_GenerateParameters> copied, original;
    copy->get_parameters(copied.put());
    source->get_parameters(original.put());
    ASSERT_TRUE(copied);
    EXPECT_FALSE(kiv::com::sameObject(copied.get(), original.get()));
    // Adding a second parameter to the clone leaves the source's count at 1, which proves a
    // separate collection and not just a second pointer to the same one.
    EXPECT_EQ(copied->add(bstr("y"), bstr("2")), S_OK);
    LONG count = 0;
    original->get_count(&count);
    EXPECT_EQ(count, 1);
}

// Setters are accepted and forgotten, and getters answer 0, empty or null. Even clone succeeds
// with a null result, so S_OK from this class does not promise an object.
TEST(MOPEffector, TheDoNothingEffectorIgnoresEverything) {
    auto nothing = makeCom<MOPEffector>();
    nothing->put_Value(5);
    nothing->put_entryName(bstr("x"));
    LONG value = -1;
    Bstr name;
    ComPtr<_MOPStream> stream;
    ComPtr<_MOPEffector> copy;
    nothing->get_Value(&value);
    nothing->get_entryName(name.put());
    EXPECT_EQ(value, 0);
    EXPECT_EQ(name.utf8(), "");
    EXPECT_EQ(nothing->getMOPStream(stream.put()), S_OK);
    EXPECT_FALSE(stream);
    EXPECT_EQ(nothing->clone(VARIANT_FALSE, copy.put()), S_OK);
    EXPECT_FALSE(copy);
}

TEST(MOPInstrument, ModulationIsTheControlUnderOne) {
    auto factory = makeCom<MOPInstrumentFactory>();
    ComPtr<_MOPInstrument> instrument;
    ASSERT_EQ(factory->create(instrument.put()), S_OK);
    ComPtr<_MOPEffector> modulation;
    Bstr text;
    // With nothing stored under "1" the effector is null, while the text reads "<mop/>", as
    // NoteValues answers for an absent key.
    instrument->get_modulation(modulation.put());
    instrument->get_modulationMOP(text.put());
    EXPECT_FALSE(modulation);
    EXPECT_EQ(text.utf8(), "<mop/>");

    ComPtr<_MOPEffector> first, second;
    createEffector(etControl, bstr("1"), &first);
    createEffector(etControl, bstr("1"), &second);
    ASSERT_EQ(instrument->putref_modulation(first.get()), S_OK);
    // MOPEffectorMap refuses a second add under the same key, so replacing works only because the
    // setter clears the old entry under "1" first.
    ASSERT_EQ(instrument->putref_modulation(second.get()), S_OK) << "the old one is replaced";
    ComPtr<_MOPEffectorMap> control;
    ComPtr<_MOPEffector> underOne;
    instrument->get_control(control.put());
    control->get_item(bstr("1"), underOne.put());
    EXPECT_EQ(underOne, second);

    // NoteValues.add would keep the first text; this setter lets the last one win. The result is
    // read back through controlMOP to show that both views share one entry.
    ASSERT_EQ(instrument->put_modulationMOP(bstr("<mop><a/></mop>")), S_OK);
    ASSERT_EQ(instrument->put_modulationMOP(bstr("<mop><b/></mop>")), S_OK);
    ComPtr<_NoteValues> controlMOP;
    instrument->get_controlMOP(controlMOP.put());
    controlMOP->get_item(bstr("1"), text.put());
    EXPECT_EQ(text.utf8(), "<mop><b/></mop>");

    Bstr pitchbendMOP;
    ComPtr<_MOPEffector> pitchbend;
    instrument->get_pitchbendMOP(pitchbendMOP.put());
    instrument->get_pitchbend(pitchbend.put());
    EXPECT_EQ(pitchbendMOP.utf8(), "<mop/>");
    ASSERT_TRUE(pitchbend);
    EXPECT_TRUE(pitchbend.as<_EffectorImpl>() == nullptr) << "a do-nothing effector";
}

} // namespace
} // namespace miditest
