// The classes of kivMIDIParser as the registration writes them.
#include "Collections.h"
#include "Effectors.h"
#include "Generation.h"
#include "Instrument.h"
#include "Streams.h"

namespace kiv::midi {

namespace {

// Every class of the type library is registered under
// "kivMIDIParser.<class>"; those with `create` null are made inside the
// library only.
constexpr ClassEntry kClasses[] = {
    {CLSID_MOPLibrary, "kivMIDIParser.MOPLibrary", nullptr, "MOPLibrary", createObject<MOPLibrary>},
    {CLSID_MOPStreamMap, "kivMIDIParser.MOPStreamMap", nullptr, "MOPStreamMap", nullptr},
    {CLSID_MOPEffectorMap, "kivMIDIParser.MOPEffectorMap", nullptr, "MOPEffectorMap", nullptr},
    {CLSID_MOPEffectors, "kivMIDIParser.MOPEffectors", nullptr, "MOPEffectors", nullptr},
    {CLSID_MOPStream, "kivMIDIParser.MOPStream", nullptr, "MOPStream", nullptr},
    {CLSID_NoteValues, "kivMIDIParser.NoteValues", nullptr, "NoteValues", nullptr},
    {CLSID_MOPAlias, "kivMIDIParser.MOPAlias", nullptr, "MOPAlias", nullptr},
    {CLSID_MOPAliases, "kivMIDIParser.MOPAliases", nullptr, "MOPAliases", nullptr},
    {CLSID_StreamDirect, "kivMIDIParser.StreamDirect", nullptr, "StreamDirect", nullptr},
    {CLSID_StreamTemplate, "kivMIDIParser.StreamTemplate", nullptr, "StreamTemplate", nullptr},
    {CLSID_MOPStreams, "kivMIDIParser.MOPStreams", nullptr, "MOPStreams", nullptr},
    {CLSID_EffectorImpl, "kivMIDIParser.EffectorImpl", nullptr, "EffectorImpl", nullptr},
    {CLSID_MOPEffector, "kivMIDIParser.MOPEffector", nullptr, "MOPEffector", nullptr},
    {CLSID_MOPInstrument, "kivMIDIParser.MOPInstrument", nullptr, "MOPInstrument", nullptr},
    {CLSID_MOPGenerateHint, "kivMIDIParser.MOPGenerateHint", nullptr, "MOPGenerateHint",
     createObject<MOPGenerateHint>},
    {CLSID_MOPInstrumentFactory, "kivMIDIParser.MOPInstrumentFactory", nullptr,
     "MOPInstrumentFactory", createObject<MOPInstrumentFactory>},
    {CLSID_StreamRefCounter, "kivMIDIParser.StreamRefCounter", nullptr, "StreamRefCounter",
     nullptr},
    {CLSID_GenerateParameters, "kivMIDIParser.GenerateParameters", nullptr, "GenerateParameters",
     createObject<GenerateParameters>},
    {CLSID_StreamLink, "kivMIDIParser.StreamLink", nullptr, "StreamLink", nullptr},
    {CLSID_StreamGate, "kivMIDIParser.StreamGate", nullptr, "StreamGate", nullptr},
    {CLSID_MOPSignalGate, "kivMIDIParser.MOPSignalGate", nullptr, "MOPSignalGate", nullptr},
    {CLSID_EffectorImplGate, "kivMIDIParser.EffectorImplGate", nullptr, "EffectorImplGate",
     createObject<EffectorImplGate>},
};

// One library entry serves the whole class table: moduleInfo() hands out its address next to
// kClasses. As a namespace-scope constant it has static storage, so that pointer stays valid for
// as long as the module is loaded.
constexpr TypeLibEntry kTypeLib{LIBID_kivMIDIParser, "1.0", "kivMIDIParser"};

} // namespace

// Joins the class table and the type library entry in one record and returns the same object on
// later calls. A class added to the library needs its own row in kClasses to appear here; give the
// row createObject only if outside callers may make the class, as with MOPLibrary, and nullptr
// otherwise.
const ModuleInfo &moduleInfo() {
    // A function-local static is initialised once even when several threads make the first call
    // together, and it does not depend on the initialisation order of other source files.
    static const ModuleInfo info{kClasses, &kTypeLib};
    return info;
}

} // namespace kiv::midi

// The macro is given the function itself, not the result of a call, and it stands outside the
// namespace, hence the full qualification.
KIV_COM_MODULE(kiv::midi::moduleInfo)
