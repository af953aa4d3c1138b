// An effector definition file from outside (a MIDI client project someone
// shared) loaded into a new instrument under the shipped schemes, then MOP
// generated for a few notes, controllers and pitch-bend values, as the MIDI
// client does for each message.
#include "FuzzSupport.h"

#include "Trove2.h"
#include "kivMIDIParser.h"

#include <cstdint>
#include <fstream>

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

namespace {

struct Schemas {
    ComPtr<IKWBSchema> effectors, streams, aliases, parameters;
};

// Filled once by the initializer and then shared by every input; the factory of each run is handed
// these same four objects.
Schemas &schemas() {
    static Schemas s;
    return s;
}

ComPtr<IKWBSchema> loadSchema(ITrove *database, const char *name) {
    ComPtr<IKWBSchema> schema;
    VARIANT_BOOL ok = VARIANT_FALSE;
    auto path = fs::path(KIV_FUZZ_MODULE_DIR) / ".." / "Settings" / "Effector" / name;
    // The call can succeed and still report through the flag that the document was not loaded, so
    // both are tested. Without its schemes the target would test little, hence the abort.
    if (FAILED(database->createSchema(schema.put())) || !schema ||
        FAILED(schema->loadFile(Bstr::fromUtf8(path.string()), &ok)) || !ok) {
        std::fprintf(stderr, "midi_definitions: cannot load %s\n", path.c_str());
        std::abort();
    }
    return schema;
}

// Plays one message on an effector. The value is set first because the stream is requested without
// one. A refused value or an absent stream simply ends the step, and the generated text is
// discarded: the calls only have to survive.
void generate(_MOPEffector *effector, LONG value) {
    if (!effector || FAILED(effector->put_Value(value)))
        return;
    ComPtr<_MOPStream> stream;
    if (FAILED(effector->getMOPStream(stream.put())) || !stream)
        return;
    ComPtr<_MOPGenerateHint> hint;
    ComPtr<_GenerateParameters> parameters;
    if (FAILED(kiv::com::createInstance(kivMIDIParser::ProgIdMOPGenerateHint, &hint)) || !hint)
        std::abort();
    // An effector that fails to hand out its parameters is still run, with a hint on which none
    // were set.
    if (SUCCEEDED(effector->get_parameters(parameters.put())))
        hint->putref_parameters(parameters.get());
    Bstr text, entry;
    LONG range = 0;
    stream->getMOP(hint.get(), text.put());
    stream->getEntryName(entry.put());
    stream->getRange(&range);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Registration has to precede the first create, which aborts when an object cannot be made.
    kivfuzz::setUp("midi_definitions",
                   {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so", "libkivMIDIParser.so"});
    auto database = kivfuzz::create<ITrove>("Trove2.Trove");
    Schemas &s = schemas();
    s.effectors = loadSchema(database.get(), "effectors_scheme.xml");
    s.streams = loadSchema(database.get(), "streams_scheme.xml");
    s.aliases = loadSchema(database.get(), "aliases_scheme.xml");
    s.parameters = loadSchema(database.get(), "parameters_scheme.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fs::path input = kivfuzz::scratchDir() / "effectors.xml";
    {
        // The inner block closes the stream, so the whole input is on disk before loadXML opens
        // the file by its path. Truncation removes what a longer previous input left.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    Schemas &s = schemas();
    // Factory, library and instrument are made anew for each input; only the schemes are carried
    // over.
    auto factory =
        kivfuzz::create<_MOPInstrumentFactory>(kivMIDIParser::ProgIdMOPInstrumentFactory);
    auto library = kivfuzz::create<_MOPLibrary>(kivMIDIParser::ProgIdMOPLibrary);
    factory->putref_effectorSchema(s.effectors.get());
    factory->putref_streamSchema(s.streams.get());
    factory->putref_aliasSchema(s.aliases.get());
    factory->putref_parameterSchema(s.parameters.get());
    factory->putref_library(library.get());
    ComPtr<_MOPInstrument> instrument;
    if (FAILED(factory->create(instrument.put())) || !instrument)
        std::abort();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The flag is not looked at: an instrument whose file was refused goes through the same walk
    // below.
    factory->loadXML(instrument.get(), Bstr::fromUtf8(input.string()), &loaded);
    // Drops this function's reference before the walk, so the instrument is used without the
    // factory being held here. The library stays held until the return.
    factory = nullptr;

    // Both maps are asked for every key, so note numbers also reach the controls and RPN names the
    // notes. A key without an effector is skipped.
    static const char16_t *const keys[] = {u"60", u"72",  u"7",        u"36",
                                           u"0",  u"127", u"RPN:0101", u"NRPN:0000"};
    // Covers the edges of the 7-bit range (0 to 127) and the 14-bit range (0 to 16383, centre
    // 8192), then values no MIDI message can carry. Two maps with 8 keys and 10 values give at
    // most 160 calls of generate, and pitch bend adds up to 10.
    static const LONG values[] = {0, 1, 63, 64, 127, 8192, 16383, -1, INT32_MAX, INT32_MIN};
    ComPtr<_MOPEffectorMap> notes, controls;
    instrument->get_note(notes.put());
    instrument->get_control(controls.put());
    for (auto *map : {notes.get(), controls.get()}) {
        if (!map)
            continue;
        for (const char16_t *key : keys) {
            ComPtr<_MOPEffector> effector;
            if (SUCCEEDED(map->get_item(Bstr(key), effector.put())) && effector)
                for (LONG value : values)
                    generate(effector.get(), value);
        }
    }
    // Pitch bend is a single effector rather than a map, so it takes the values without a key.
    ComPtr<_MOPEffector> pitchbend;
    if (SUCCEEDED(instrument->get_pitchbend(pitchbend.put())) && pitchbend)
        for (LONG value : values)
            generate(pitchbend.get(), value);
    return 0;
}
