// midimop SCHEMA_FOLDER FILE...: loads effector definition files into one
// instrument, as the MIDI client loads a project, then answers one line per
// standard-input line:
//
//   note KEY VALUE | control KEY VALUE | pitchbend VALUE
//
// with the MOP text of the effector's stream for VALUE (generated with a new
// hint carrying the effector's parameters), or "-" when there is no effector
// under KEY or no stream for VALUE. A file that does not load prints
// "error: FILE: DESCRIPTION" on standard error and the others still load.
//
// Exit status: 0, or 1 when a schema or a file did not load; 2 for usage or
// component failures.
#include "Trove2.h"
#include "kivMIDIParser.h"
#include "kivcom/com.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// The description of the thread's error information, else the code.
std::string lastError(HRESULT hr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        Bstr text;
        info->GetDescription(text.put());
        if (!text.empty())
            return text.utf8();
    }
    return kiv::com::formatHresult(hr);
}

bool loadSchema(ITrove *database, const std::string &folder, const char *name,
                ComPtr<IKWBSchema> *schema) {
    const std::string path = folder + "/" + name;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    kiv::com::check(database->createSchema(schema->put()));
    kiv::com::check((*schema)->loadFile(Bstr::fromUtf8(path), &loaded));
    if (loaded == VARIANT_TRUE)
        return true;
    std::fprintf(stderr, "error: %s: the schema does not load\n", path.c_str());
    return false;
}

// The answer to one request line; "-" when nothing answers it.
std::string answer(_MOPInstrument *instrument, const std::string &line, bool *bad) {
    std::istringstream in(line);
    std::string kind, key, rest;
    long value = 0;
    in >> kind;
    ComPtr<_MOPEffector> effector;
    if (kind == "note" || kind == "control") {
        in >> key;
        ComPtr<_MOPEffectorMap> map;
        kiv::com::check(kind == "note" ? instrument->get_note(map.put())
                                       : instrument->get_control(map.put()));
        if (!(in >> value) || (in >> rest)) {
            *bad = true;
            return "-";
        }
        if (map)
            kiv::com::check(map->get_item(Bstr::fromUtf8(key), effector.put()));
    } else if (kind == "pitchbend") {
        if (!(in >> value) || (in >> rest)) {
            *bad = true;
            return "-";
        }
        kiv::com::check(instrument->get_pitchbend(effector.put()));
    } else {
        *bad = true;
        return "-";
    }
    if (!effector || value < -2147483647L - 1 || value > 2147483647L)
        return "-";
    kiv::com::check(effector->put_Value(LONG(value)));
    ComPtr<_MOPStream> stream;
    kiv::com::check(effector->getMOPStream(stream.put()));
    if (!stream)
        return "-";
    ComPtr<_MOPGenerateHint> hint;
    ComPtr<_GenerateParameters> parameters;
    kiv::com::check(kiv::com::createInstance(kivMIDIParser::ProgIdMOPGenerateHint, &hint));
    kiv::com::check(effector->get_parameters(parameters.put()));
    kiv::com::check(hint->putref_parameters(parameters.get()));
    Bstr text;
    kiv::com::check(stream->getMOP(hint.get(), text.put()));
    return text.utf8();
}

int run(int argc, char **argv) {
    ComPtr<ITrove> database;
    kiv::com::check(kiv::com::createInstance("Trove2.Trove", &database));
    const std::string folder = argv[1];
    ComPtr<IKWBSchema> effectors, streams, aliases, parameters;
    bool schemasLoaded = loadSchema(database.get(), folder, "effectors_scheme.xml", &effectors);
    schemasLoaded =
        loadSchema(database.get(), folder, "streams_scheme.xml", &streams) && schemasLoaded;
    schemasLoaded =
        loadSchema(database.get(), folder, "aliases_scheme.xml", &aliases) && schemasLoaded;
    schemasLoaded =
        loadSchema(database.get(), folder, "parameters_scheme.xml", &parameters) && schemasLoaded;
    if (!schemasLoaded)
        return 1;

    ComPtr<_MOPInstrumentFactory> factory;
    ComPtr<_MOPLibrary> library;
    kiv::com::check(kiv::com::createInstance(kivMIDIParser::ProgIdMOPInstrumentFactory, &factory));
    kiv::com::check(kiv::com::createInstance(kivMIDIParser::ProgIdMOPLibrary, &library));
    kiv::com::check(factory->putref_effectorSchema(effectors.get()));
    kiv::com::check(factory->putref_streamSchema(streams.get()));
    kiv::com::check(factory->putref_aliasSchema(aliases.get()));
    kiv::com::check(factory->putref_parameterSchema(parameters.get()));
    kiv::com::check(factory->putref_library(library.get()));
    ComPtr<_MOPInstrument> instrument;
    kiv::com::check(factory->create(instrument.put()));

    int status = 0;
    for (int i = 2; i < argc; ++i) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        HRESULT hr = factory->loadXML(instrument.get(), Bstr::fromUtf8(argv[i]), &loaded);
        if (FAILED(hr)) {
            std::fprintf(stderr, "error: %s: %s\n", argv[i], lastError(hr).c_str());
            status = 1;
        }
    }
    // The client lets the factory go once the project is loaded.
    factory = nullptr;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        bool bad = false;
        std::string text;
        try {
            text = answer(instrument.get(), line, &bad);
        } catch (const kiv::com::ComError &e) {
            std::fprintf(stderr, "error: %s: %s\n", line.c_str(),
                         e.description().empty() ? e.what() : e.description().c_str());
            text.assign(1, '-');
        }
        if (bad)
            std::fprintf(stderr,
                         "error: %s: expected \"note KEY VALUE\", \"control KEY VALUE\" "
                         "or \"pitchbend VALUE\"\n",
                         line.c_str());
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: midimop SCHEMA_FOLDER FILE...\n");
        return 2;
    }
    CoInitialize(nullptr);
    int status = 2;
    try {
        status = run(argc, argv);
    } catch (const kiv::com::ComError &e) {
        std::fprintf(stderr, "midimop: %s (%s)\n",
                     e.description().empty() ? e.what() : e.description().c_str(),
                     kiv::com::formatHresult(e.hr()).c_str());
    }
    CoUninitialize();
    return status;
}
