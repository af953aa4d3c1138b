// The definition loader over files written with the shipped schemas.
#include "TestSupport.h"
#include "kivtest/files.h"

#include <dlfcn.h>

namespace miditest {
namespace {

using kiv::com::makeCom;

// Ends in a slash because file names are appended to it directly.
const std::string kSchemaFolder = std::string(KIV_SOURCE_DIR) + "/app/Settings/Effector/";

// Makes a schema from the given database and loads one of the shipped files. The schema is
// returned even when a check fails, so the test continues with an unloaded one and the report
// names the file.
ComPtr<IKWBSchema> schemaFrom(ITrove *database, const char *file) {
    ComPtr<IKWBSchema> schema;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(database->createSchema(schema.put()), S_OK);
    EXPECT_EQ(schema->loadFile(bstr(kSchemaFolder + file), &loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE) << file;
    return schema;
}

// A project load as the MIDI client does it, through the registered module.
class LoaderTest : public ::testing::Test {
  protected:
    // Objects are made by their registered names, so a missing registration ends the setup here.
    // The factory receives its four schemas, the library and the logger before it creates the
    // instrument, because `create` also acts on the library: it empties it.
    void SetUp() override {
        database = create<ITrove>("Trove2.Trove");
        factory = create<_MOPInstrumentFactory>(kivMIDIParser::ProgIdMOPInstrumentFactory);
        library = create<_MOPLibrary>(kivMIDIParser::ProgIdMOPLibrary);
        ASSERT_TRUE(database && factory && library);
        ASSERT_EQ(factory->putref_effectorSchema(
                      schemaFrom(database.get(), "effectors_scheme.xml").get()),
                  S_OK);
        ASSERT_EQ(
            factory->putref_streamSchema(schemaFrom(database.get(), "streams_scheme.xml").get()),
            S_OK);
        ASSERT_EQ(
            factory->putref_aliasSchema(schemaFrom(database.get(), "aliases_scheme.xml").get()),
            S_OK);
        ASSERT_EQ(factory->putref_parameterSchema(
                      schemaFrom(database.get(), "parameters_scheme.xml").get()),
                  S_OK);
        ASSERT_EQ(factory->putref_library(library.get()), S_OK);
        ASSERT_EQ(factory->putref_logger(logger.get()), S_OK);
        ASSERT_EQ(factory->create(instrument.put()), S_OK);
    }

    // Writes a definition file holding `records` and loads it.
    HRESULT load(const std::string &records, const char *name = "effectors.xml") {
        // The same name overwrites the earlier file, so tests with several loads mostly pass a
        // name for each.
        const auto path = folder / name;
        kiv::test::writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<effectors>" +
                                       records + "</effectors>\n");
        VARIANT_BOOL loaded = VARIANT_FALSE;
        HRESULT hr = factory->loadXML(instrument.get(), bstr(path.string()), &loaded);
        // The flag has to agree with the result code on success and on failure; this is checked
        // for each load that goes through the helper.
        EXPECT_EQ(loaded, SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE);
        return hr;
    }

    // Any map name other than "note" means the control map. The result is null for a key that is
    // not there, and tests rely on that to show that an effector was not stored.
    ComPtr<_MOPEffector> effector(const char *map, const char *key) {
        ComPtr<_MOPEffectorMap> effectors;
        std::string_view which(map);
        if (which == "note")
            instrument->get_note(effectors.put());
        else
            instrument->get_control(effectors.put());
        ComPtr<_MOPEffector> found;
        effectors->get_item(bstr(key), found.put());
        return found;
    }
    // Counts keys and not effectors, so an effector with two aliases adds three.
    LONG count(const char *map) {
        ComPtr<_MOPEffectorMap> effectors;
        if (std::string_view(map) == "note")
            instrument->get_note(effectors.put());
        else
            instrument->get_control(effectors.put());
        LONG n = -1;
        effectors->get_count(&n);
        return n;
    }
    // Counts the names in the library. A link stream with a name space adds two.
    LONG libraryCount() {
        ComPtr<_MOPStreamMap> map;
        library->get_streamMap(map.put());
        LONG n = -1;
        map->get_count(&n);
        return n;
    }
    // What the client sends for `value`: "-" without a stream.
    std::string textAt(_MOPEffector *found, LONG value) {
        // The value is put first because it decides which stream the effector answers. A failed
        // put is reported but does not stop the helper.
        EXPECT_EQ(found->put_Value(value), S_OK) << errorDescription();
        ComPtr<_MOPStream> stream;
        ComPtr<_GenerateParameters> parameters;
        found->getMOPStream(stream.put());
        found->get_parameters(parameters.put());
        return stream ? mopOf(stream.get(), parameters.get()) : "-";
    }
    // Tells two cases apart: "(none)" when the effector has no parameter set, and an empty text
    // when the set lacks the name.
    std::string parameter(_MOPEffector *found, const char *name) {
        ComPtr<_GenerateParameters> parameters;
        found->get_parameters(parameters.put());
        if (!parameters)
            return "(none)";
        Bstr value;
        parameters->get_item(bstr(name), value.put());
        return value.utf8();
    }

    // Holds the definition files of one test.
    kiv::test::TempFolder folder;
    ComPtr<ITrove> database;
    ComPtr<_MOPInstrumentFactory> factory;
    ComPtr<_MOPLibrary> library;
    ComPtr<_MOPInstrument> instrument;
    // Kept by its concrete type so that tests can read and clear the recorded lines.
    ComPtr<RecordingLogger> logger = makeCom<RecordingLogger>();
};

// A single direct stream that ends at 127 and so answers for each value from 0 to 127. Its text is
// escaped because the `mop` element carries it as character data.
const char *const kDirect127 =
    "<streams><stream type=\"direct\" entryName=\"127\"><mop>&lt;mop&gt;&lt;a/&gt;&lt;/mop&gt;"
    "</mop></stream></streams>";

// Builds one note record. `attributes` is placed right after a closing quote, so it has to begin
// with a blank, as in " target=\"T\"".
std::string note(const char *name, const std::string &inner = kDirect127,
                 const char *attributes = "") {
    return std::string("<effector type=\"note\" entryName=\"") + name + "\"" + attributes + ">" +
           inner + "</effector>";
}

// Defaults replace a missing set and are not merged into an existing one. Note 60 has no
// parameters and gets x=1. Note 61 brings only y, so `$[x]` stays. Note 62 has just a target
// attribute, and that is already enough to shut the defaults out.
TEST_F(LoaderTest, DefaultParametersReachTheLaterRecordsWithoutTheirOwn) {
    const std::string generic =
        "<streams><stream type=\"template\" entryName=\"127\"><mop><![CDATA[<mop>$[x]/$[y]</mop>]]>"
        "</mop></stream></streams>";
    ASSERT_EQ(load("<effector type=\"defaultParameter\"><parameters><parameter name=\"x\" "
                   "value=\"1\"/></parameters></effector>" +
                   note("60", generic) +
                   note("61", generic + "<parameters><parameter name=\"y\" value=\"2\"/>"
                                        "</parameters>") +
                   note("62", generic, " target=\"T\"")),
              S_OK)
        << errorDescription();
    // Names the parameters lack keep their placeholders.
    EXPECT_EQ(textAt(effector("note", "60").get(), 127), "<mop>1/$[y]</mop>");
    EXPECT_EQ(textAt(effector("note", "61").get(), 127), "<mop>$[x]/2</mop>");
    // A target alone gives a set holding only the target.
    EXPECT_EQ(parameter(effector("note", "62").get(), "target"), "T");
    EXPECT_EQ(parameter(effector("note", "62").get(), "x"), "");
    // The defaults end with their file.
    ASSERT_EQ(load(note("63", generic), "second.xml"), S_OK);
    EXPECT_EQ(textAt(effector("note", "63").get(), 127), "<mop>$[x]/$[y]</mop>");
}

TEST_F(LoaderTest, KeysOfNotesControlsAndAliases) {
    // Numbers in keys are normalised: "060" is stored as 60, "RPN:0101" as RPN:101, and "NRPN: 7"
    // loses its blank.
    ASSERT_EQ(load(note("060", std::string(kDirect127) + "<aliases><alias entryName=\"61\"/>"
                                                         "<alias entryName=\"\"/></aliases>") +
                   "<effector type=\"control\" entryName=\"RPN:0101\">" + kDirect127 +
                   "</effector><effector type=\"control\" entryName=\"NRPN: 7\">" + kDirect127 +
                   "<aliases><alias entryName=\"rpn:3\"/></aliases></effector>"),
              S_OK)
        << errorDescription();
    auto under60 = effector("note", "60");
    ASSERT_TRUE(under60);
    // An alias is a second key to the same effector object, not a copy, so a value put through one
    // key is seen through the other.
    EXPECT_EQ(effector("note", "61"), under60);
    // An empty alias of a note is the number 0.
    EXPECT_EQ(effector("note", "0"), under60);
    // The three keys are 60, its alias 61, and 0 from the empty alias.
    EXPECT_EQ(count("note"), 3);
    EXPECT_TRUE(effector("control", "RPN:101"));
    // Looking up a control ignores letter case. Reading an alias from the file does not, which is
    // why "rpn:3" ends up under 0 below.
    EXPECT_EQ(effector("control", "rpn:101"), effector("control", "RPN:101"));
    EXPECT_TRUE(effector("control", "NRPN:7"));
    // The lower-case alias prefix is not one: it reads as the number 0.
    EXPECT_EQ(effector("control", "0"), effector("control", "NRPN:7"));
    EXPECT_EQ(textAt(under60.get(), 64), "<mop><a/></mop>");

    // A control effector loaded under "1" is the modulation effector.
    ASSERT_EQ(load("<effector type=\"control\" entryName=\"01\">" + std::string(kDirect127) +
                       "</effector>",
                   "modulation.xml"),
              S_OK);
    ComPtr<_MOPEffector> modulation;
    // The instrument also offers this effector through a property of its own, and it must be the
    // same object as in the control map.
    instrument->get_modulation(modulation.put());
    EXPECT_TRUE(modulation);
    EXPECT_EQ(modulation, effector("control", "1"));
}

TEST_F(LoaderTest, LinkStreamsAreRegisteredUnderTheirNamesAndTheNameSpace) {
    // The name space is trimmed and joined to the name with a dot, so " N " and "a" give "N.a".
    ASSERT_EQ(load("<effector type=\"link\" nameSpace=\" N \"><streams>"
                   "<stream type=\"direct\" entryName=\"a\"><mop>&lt;mop&gt;&lt;a/&gt;&lt;/mop&gt;"
                   "</mop></stream><stream type=\"direct\" entryName=\"b\"><mop>&lt;b/&gt;</mop>"
                   "</stream></streams></effector>" +
                   note("60", "<streams><stream type=\"link\" entryName=\"127\" link=\"N.a,b\"/>"
                              "</streams>")),
              S_OK)
        << errorDescription();
    // Two streams under two names each, the plain one and the one with the name space.
    EXPECT_EQ(libraryCount(), 4);
    for (const char *key : {"a", "b", "N.a", "n.B"}) {
        ComPtr<_MOPStream> stream;
        library->getStream(bstr(key), stream.put());
        EXPECT_TRUE(stream) << key;
    }
    // "N.a" supplies `<a/>`. The text of "b" is `<b/>` alone, a root without a child, so it has no
    // command to add.
    EXPECT_EQ(textAt(effector("note", "60").get(), 5), "<mop><a/></mop>");
    // create starts the shared library's names over.
    ComPtr<_MOPInstrument> next;
    // The library is shared with the first instrument, so its link streams are no longer found
    // there after this call.
    ASSERT_EQ(factory->create(next.put()), S_OK);
    EXPECT_EQ(libraryCount(), 0);
}

// Kinds are compared by exact letter case, so "Note" and "pitchBend" are unknown. Such records are
// passed over and the load still succeeds, which means that a misspelt kind shows up only as a
// missing effector.
TEST_F(LoaderTest, AnUnknownKindLandsInNoMap) {
    ASSERT_EQ(load("<effector type=\"Note\" entryName=\"60\">" + std::string(kDirect127) +
                   "</effector><effector type=\"pitchBend\">" + kDirect127 + "</effector>"),
              S_OK);
    EXPECT_EQ(count("note"), 0);
    EXPECT_EQ(count("control"), 0);
    EXPECT_EQ(libraryCount(), 0);
}

TEST_F(LoaderTest, PitchBendReplacesTheDoNothingEffector) {
    ASSERT_EQ(load("<effector type=\"pitchbend\">" + std::string(kDirect127) + "</effector>"),
              S_OK);
    ComPtr<_MOPEffector> pitchbend;
    // Pitch bend has a place of its own on the instrument and no map key, so the record needs no
    // entry name.
    instrument->get_pitchbend(pitchbend.put());
    EXPECT_EQ(textAt(pitchbend.get(), 64), "<mop><a/></mop>");
}

TEST_F(LoaderTest, ARepeatedKeyFailsAtThatEffectorAndEarlierOnesStay) {
    ASSERT_EQ(load(note("60")), S_OK);
    auto first = effector("note", "60");
    // Effectors are stored one at a time without being undone. 59 goes in, "060" becomes 60 and
    // meets the key of the first file, and 58 is not reached. The error names the key, and the
    // effector already under 60 is untouched.
    EXPECT_EQ(load(note("59") + note("060") + note("58"), "second.xml"), DISP_E_EXCEPTION);
    EXPECT_NE(errorDescription().find("60"), std::string::npos);
    EXPECT_EQ(effector("note", "60"), first);
    EXPECT_TRUE(effector("note", "59"));
    EXPECT_FALSE(effector("note", "58"));
}

// Repeated names are an error even when they differ in letter case alone. The failure comes before
// the effector is stored, so neither file leaves a note behind.
TEST_F(LoaderTest, ParameterNamesMayNotRepeat) {
    EXPECT_EQ(load(note("60", std::string(kDirect127) +
                                  "<parameters><parameter name=\"x\" value=\"1\"/>"
                                  "<parameter name=\"X\" value=\"2\"/></parameters>")),
              DISP_E_EXCEPTION);
    // The target attribute is itself added as a parameter called "target". It collides here
    // because "Target" is not the exact spelling that would make the attribute step aside.
    EXPECT_EQ(
        load(note("61",
                  std::string(kDirect127) + "<parameters><parameter name=\"Target\" value=\"1\"/>"
                                            "</parameters>",
                  " target=\"T\""),
             "b.xml"),
        DISP_E_EXCEPTION);
    EXPECT_EQ(count("note"), 0) << "nothing of either file";
    // A parameter named exactly "target" wins over the field.
    ASSERT_EQ(
        load(note("62",
                  std::string(kDirect127) + "<parameters><parameter name=\"target\" value=\"P\"/>"
                                            "</parameters>",
                  " target=\"F\""),
             "c.xml"),
        S_OK);
    EXPECT_EQ(parameter(effector("note", "62").get(), "target"), "P");
}

// Fixes the exact lines and their order, since a log comparison would notice any change. The step
// numbers do not follow the order of running: 7 to 9 come before the first record, 1 to 5 repeat
// for each record, and 6 closes the loop.
TEST_F(LoaderTest, DebugLinesOfALoad) {
    ASSERT_EQ(load(note("60") + note("61")), S_OK);
    std::vector<std::string> expected = {
        "loadXML(): call",        "loadEffectors(): call",
        "loadEffectors(): step7", "loadEffectors(): varRecordSet.count= 2",
        "loadEffectors(): step8", "loadEffectors(): step9"};
    // Two records, so the five steps appear twice.
    for (int i = 0; i < 2; ++i)
        for (const char *step : {"step1", "step2", "step3", "step4", "step5"})
            expected.push_back(std::string("loadEffectors(): ") + step);
    for (const char *line :
         {"loadEffectors(): step6", "loadEffectors(): finish", "loadXML(): finish"})
        expected.push_back(line);
    EXPECT_EQ(logger->lines, expected);

    // The logger gathers lines across loads, so it is cleared before the next comparison.
    logger->lines.clear();
    // A record of defaults makes no effector and leaves the round after step3, so step4 and step5
    // are missing.
    ASSERT_EQ(load("<effector type=\"defaultParameter\" target=\"T\"/>", "defaults.xml"), S_OK);
    EXPECT_EQ(logger->lines,
              (std::vector<std::string>{
                  "loadXML(): call", "loadEffectors(): call", "loadEffectors(): step7",
                  "loadEffectors(): varRecordSet.count= 1", "loadEffectors(): step8",
                  "loadEffectors(): step9", "loadEffectors(): step1", "loadEffectors(): step2",
                  "loadEffectors(): step3", "loadEffectors(): step6", "loadEffectors(): finish",
                  "loadXML(): finish"}));
}

TEST_F(LoaderTest, FilesAndSchemasThatDoNotLoadAreErrors) {
    // Starts as true to show that the failing call sets it to false itself.
    VARIANT_BOOL loaded = VARIANT_TRUE;
    EXPECT_EQ(factory->loadXML(instrument.get(), bstr((folder / "none.xml").string()), &loaded),
              DISP_E_EXCEPTION);
    EXPECT_EQ(loaded, VARIANT_FALSE);
    EXPECT_NE(errorDescription().find("none.xml"), std::string::npos);
    // `loadEffectors` writes its finish line on failure too, directly after the error line, while
    // the finish line of `loadXML` is missing.
    EXPECT_EQ(logger->lines.back(), "loadEffectors(): finish");
    EXPECT_EQ(logger->lines[logger->lines.size() - 2], "loadEffectors(): error4");

    logger->lines.clear();
    // Taking a schema away is allowed and shows itself at the next load. That load ends at error3
    // with a message naming the missing schema, before any of the step lines.
    ASSERT_EQ(factory->putref_aliasSchema(nullptr), S_OK);
    EXPECT_EQ(load(note("60")), DISP_E_EXCEPTION);
    EXPECT_NE(errorDescription().find("aliasSchema"), std::string::npos);
    EXPECT_EQ(logger->lines,
              (std::vector<std::string>{"loadXML(): call", "loadEffectors(): call",
                                        "loadEffectors(): error3", "loadEffectors(): finish"}));
    // A logger must be one.
    EXPECT_EQ(factory->putref_logger(instrument.get()), E_NOINTERFACE);
}

TEST_F(LoaderTest, ARecordWhoseStreamsDoNotLoadFailsTheWholeFile) {
    // A streams schema that never loaded opens no records.
    ComPtr<IKWBSchema> unloaded;
    ASSERT_EQ(database->createSchema(unloaded.put()), S_OK);
    ASSERT_EQ(factory->putref_streamSchema(unloaded.get()), S_OK);
    // The first record holds just defaults and passes. The second is the first to need its
    // streams, so the message must contain the Japanese for "2nd item", which counts from 1 and
    // includes the defaults record.
    EXPECT_EQ(load("<effector type=\"defaultParameter\" target=\"T\"/>" + note("60") + note("61")),
              DISP_E_EXCEPTION);
    EXPECT_NE(errorDescription().find("2 件目"), std::string::npos) << errorDescription();
    // Note 61 would fail for the same reason, and the load does not get that far.
    EXPECT_EQ(count("note"), 0);
}

TEST_F(LoaderTest, ValueTablesAreBoundedAndKeepTheirSize) {
    // A stream's entry name sets how far the value table reaches, so this one would ask for some
    // two thousand million entries. The load refuses it with an error that names the key.
    const std::string hugeRange =
        "<streams><stream type=\"direct\" entryName=\"2000000000\"><mop>x</mop></stream></streams>";
    EXPECT_EQ(load(note("59") + note("60", hugeRange)), E_INVALIDARG);
    EXPECT_NE(errorDescription().find("60"), std::string::npos);
    EXPECT_FALSE(effector("note", "60"));
    EXPECT_TRUE(effector("note", "59")) << "effectors before it stay";

    // The stream ends are out of order on purpose: 10, 5, 20. The table comes out at 133 entries,
    // indexes 0 to 132, and not at 21 as the largest end alone would suggest. The exact size is
    // fixed here because it decides which values have a stream.
    ASSERT_EQ(
        load(note("61", "<streams><stream type=\"direct\" entryName=\"10\"><mop>a</mop></stream>"
                        "<stream type=\"direct\" entryName=\"5\"><mop>b</mop></stream>"
                        "<stream type=\"direct\" entryName=\"20\"><mop>c</mop></stream>"
                        "</streams>"),
             "b.xml"),
        S_OK);
    auto found = effector("note", "61");
    ComPtr<_MOPStreams> table;
    found->get_streams(table.put());
    LONG entries = 0;
    table->get_count(&entries);
    EXPECT_EQ(entries, 133);
    // The last stream fills the table up to its last entry.
    EXPECT_EQ(textAt(found.get(), 132), "c");
    // One past the end, putting the value still succeeds and the effector simply has no stream.
    EXPECT_EQ(textAt(found.get(), 133), "-");

    // A table needs at least one stream, so an empty list is refused as an invalid argument.
    EXPECT_EQ(load(note("62", "<streams/>"), "c.xml"), E_INVALIDARG) << "no stream at all";
}

// Two notes share the instrument's gate. In note 36 the direct stream covers 0 to 9, the first
// gate stream covers 10 alone and the second 11 to 127. In note 37 the gate stream covers 1 to
// 127.
TEST_F(LoaderTest, GateRecordsBecomeGateEffectorsWithTheirOwnHandles) {
    ASSERT_EQ(
        load("<effector type=\"link\"><streams><stream type=\"direct\" entryName=\"a\">"
             "<mop>&lt;mop&gt;&lt;a/&gt;&lt;/mop&gt;</mop></stream></streams></effector>" +
             note("36", "<streams><stream type=\"direct\" entryName=\"9\"><mop>&lt;mop&gt;"
                        "&lt;low/&gt;&lt;/mop&gt;</mop></stream><stream type=\"gate\" "
                        "entryName=\"10\" link=\"a\"/><stream type=\"gate\" entryName=\"127\" "
                        "link=\"b\"/></streams>") +
             note("37", "<streams><stream type=\"direct\" entryName=\"0\"><mop>x</mop>"
                        "</stream><stream type=\"gate\" entryName=\"127\" link=\"a\"/>"
                        "</streams>")),
        S_OK)
        << errorDescription();
    auto gated = effector("note", "36");
    ASSERT_TRUE(gated.as<_EffectorImplGate>());
    LONG target = -1;
    gated.as<_EffectorImplGate>()->get_targetValue(&target);
    // The target is the entry name of the first gate stream, 10, even though another gate stream
    // follows.
    EXPECT_EQ(target, 10) << "the first gate stream";
    // Note 37 stays at its own target, 127, and only shows the counters.
    auto other = effector("note", "37");
    // Putting 127 puts note 37 at its own target, so it raises nothing and can be used to read the
    // state of link "a".
    EXPECT_EQ(textAt(other.get(), 127), "<mop><a/></mop>");
    // 3 is away from the target 10, so this call also raises the counter of "a" as a side effect.
    // The put of 10 further down lowers it again; the order of these lines matters.
    EXPECT_EQ(textAt(gated.get(), 3), "<mop><low/></mop>");
    EXPECT_EQ(textAt(other.get(), 127), "<mop/>") << "note 36 away from 10 closes link a";
    EXPECT_EQ(textAt(gated.get(), 10), "<mop><a/></mop>");
    EXPECT_EQ(textAt(other.get(), 127), "<mop><a/></mop>");
    // Loading and building each took a handle of the instrument's gate.
    ComPtr<_MOPSignalGate> gate;
    instrument->get_signalGate(gate.put());
    Bstr next;
    gate->getSignalCounterHandle(next.put());
    // Two gate effectors took two handles each, SCH:1 to SCH:4, so the next one is SCH:5.
    EXPECT_EQ(next.utf8(), "SCH:5");
}

TEST(Registration, TheFiveCreatableClassesAndNoOther) {
    for (const char *progId :
         {kivMIDIParser::ProgIdMOPLibrary, kivMIDIParser::ProgIdMOPGenerateHint,
          kivMIDIParser::ProgIdMOPInstrumentFactory, kivMIDIParser::ProgIdGenerateParameters,
          kivMIDIParser::ProgIdEffectorImplGate})
        EXPECT_TRUE(create<IDispatch>(progId)) << progId;
    // The gate effector is also reachable as a plain effector, the interface the instrument's maps
    // hand out.
    EXPECT_TRUE(create<_MOPEffector>(kivMIDIParser::ProgIdEffectorImplGate));
    // The factory can be created by its class identifier as well as by name.
    EXPECT_TRUE(create<_MOPInstrumentFactory>("{1880517E-276D-4A6D-818A-AA0BACE2EFCB}"));
    // These classes exist but are handed out by other objects, so creating them by name has to
    // fail.
    for (const char *progId : {"kivMIDIParser.StreamDirect", "kivMIDIParser.MOPInstrument",
                               "kivMIDIParser.EffectorImpl", "kivMIDIParser.MOPSignalGate"})
        EXPECT_FALSE(create<IDispatch>(progId)) << progId;
}

// The module's own count of live objects, as DllCanUnloadNow reports it.
HRESULT moduleCanUnload() {
    // `RTLD_NOLOAD` gives a handle only if the module is already in the process, so the count is
    // read from the copy in use and no second one is loaded. The call adds a reference, which the
    // `dlclose` below gives back. E_FAIL marks a missing module or function and differs from both
    // regular answers.
    void *module = ::dlopen(KIV_TEST_MODULE_DIR "/libkivMIDIParser.so", RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return E_FAIL;
    // Called before the handle is closed, since the function pointer belongs to the module.
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(module, "DllCanUnloadNow"));
    HRESULT hr = canUnload ? canUnload() : E_FAIL;
    ::dlclose(module);
    return hr;
}

// The count covers the whole module, so an object left over from an earlier test in the same
// process would fail this test too.
TEST(LoaderLifetime, NothingOfAProjectOutlivesItsLastReference) {
    const std::string sample =
        std::string(KIV_SOURCE_DIR) + "/app/SampleData/MidiClientData/Sample/effectors/sample.xml";
    // Kept outside the loop, so the database outlives both projects. It comes from another module
    // and does not weigh on the count checked here.
    auto database = create<ITrove>("Trove2.Trove");
    ASSERT_TRUE(database);
    // Two rounds, so that a second project is also built after the first was released.
    for (int load = 0; load < 2; ++load) {
        // The factory, the library and the instrument are local to the round. Leaving it drops the
        // last references, with no explicit clean-up call in between.
        auto factory = create<_MOPInstrumentFactory>(kivMIDIParser::ProgIdMOPInstrumentFactory);
        auto library = create<_MOPLibrary>(kivMIDIParser::ProgIdMOPLibrary);
        ASSERT_TRUE(factory && library);
        factory->putref_effectorSchema(schemaFrom(database.get(), "effectors_scheme.xml").get());
        factory->putref_streamSchema(schemaFrom(database.get(), "streams_scheme.xml").get());
        factory->putref_aliasSchema(schemaFrom(database.get(), "aliases_scheme.xml").get());
        factory->putref_parameterSchema(schemaFrom(database.get(), "parameters_scheme.xml").get());
        factory->putref_library(library.get());
        ComPtr<_MOPInstrument> instrument;
        ASSERT_EQ(factory->create(instrument.put()), S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ASSERT_EQ(factory->loadXML(instrument.get(), bstr(sample), &loaded), S_OK)
            << errorDescription();
        // S_FALSE means that objects are still alive. Without this check a count stuck at zero
        // would pass the final one.
        EXPECT_EQ(moduleCanUnload(), S_FALSE);
    }
    // S_OK requires that not one object is left. A reference cycle, such as link streams holding
    // the library that holds them, would keep the answer at S_FALSE.
    EXPECT_EQ(moduleCanUnload(), S_OK) << "the library and its link streams were released";
}

} // namespace
} // namespace miditest
