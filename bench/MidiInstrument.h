// The MIDI benchmarks' instrument: effector definitions loaded through the
// parser's instrument factory with the application's effector schemes, as a
// client loads a project's.
#pragma once

#include "BenchSupport.h"
#include "Trove2.h"
#include "kivMIDIParser.h"
#include "kivcom/com.h"

#include <filesystem>
#include <string>

namespace kiv::bench {

// The instrument of the definitions in `file`; null when a class cannot be
// made or the definitions do not load.
inline kiv::com::ComPtr<_MOPInstrument> loadInstrument(const std::filesystem::path &file) {
    using kiv::com::ComPtr;
    auto database = create<ITrove>("Trove2.Trove");
    auto factory = create<_MOPInstrumentFactory>(kivMIDIParser::ProgIdMOPInstrumentFactory);
    auto library = create<_MOPLibrary>(kivMIDIParser::ProgIdMOPLibrary);
    if (!database || !factory || !library)
        return {};
    const std::string schemas = std::string(KIV_SOURCE_DIR) + "/app/Settings/Effector/";
    auto schema = [&](const char *name) {
        ComPtr<IKWBSchema> s;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        database->createSchema(s.put());
        s->loadFile(text(schemas + name), &loaded);
        return s;
    };
    factory->putref_effectorSchema(schema("effectors_scheme.xml").get());
    factory->putref_streamSchema(schema("streams_scheme.xml").get());
    factory->putref_aliasSchema(schema("aliases_scheme.xml").get());
    factory->putref_parameterSchema(schema("parameters_scheme.xml").get());
    factory->putref_library(library.get());
    ComPtr<_MOPInstrument> instrument;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(factory->create(instrument.put())) ||
        FAILED(factory->loadXML(instrument.get(), text(file.string()), &loaded)))
        return {};
    return instrument;
}

} // namespace kiv::bench
