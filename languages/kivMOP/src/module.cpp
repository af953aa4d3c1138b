// The classes of kivMOP as the registration writes them.
#include "Factories.h"
#include "MOPParser.h"
#include "Methods.h"

namespace kiv::mop {

namespace {

// Each class is registered under "kivMOP.<class>" only, without a versioned
// ProgID. Classes with `create` null are made inside the library only.
constexpr ClassEntry kClasses[] = {
    {CLSID_MOPParser, "kivMOP.MOPParser", nullptr, "MOPParser", createObject<MOPParser>},
    {CLSID_MOPMethods, "kivMOP.MOPMethods", nullptr, "MOPMethods", nullptr},
    {CLSID_MOPMethod, "kivMOP.MOPMethod", nullptr, "MOPMethod", nullptr},
    {CLSID_MOPMethodFactory, "kivMOP.MOPMethodFactory", nullptr, "MOPMethodFactory", nullptr},
    {CLSID_MOPListParameter, "kivMOP.MOPListParameter", nullptr, "MOPListParameter",
     createObject<MOPListParameter>},
    {CLSID_MOPListParameters, "kivMOP.MOPListParameters", nullptr, "MOPListParameters",
     createObject<MOPListParameters>},
    {CLSID_MOPListTarget, "kivMOP.MOPListTarget", nullptr, "MOPListTarget",
     createObject<MOPListTarget>},
    {CLSID_MOPListTargets, "kivMOP.MOPListTargets", nullptr, "MOPListTargets",
     createObject<MOPListTargets>},
    {CLSID_MOPTargetsMethodFactory, "kivMOP.MOPTargetsMethodFactory", nullptr,
     "MOPTargetsMethodFactory", createObject<MOPTargetsMethodFactory>},
    {CLSID_MOPConnectionMethod, "kivMOP.MOPConnectionMethod", nullptr, "MOPConnectionMethod",
     createObject<MOPConnectionMethod>},
    {CLSID_MOPSendMOML, "kivMOP.MOPSendMOML", nullptr, "MOPSendMOML", nullptr},
    {CLSID_MOPCommandMethod, "kivMOP.MOPCommandMethod", nullptr, "MOPCommandMethod", nullptr},
    {CLSID_MOPCmdMethodFactory, "kivMOP.MOPCmdMethodFactory", nullptr, "MOPCmdMethodFactory",
     createObject<MOPCmdMethodFactory>},
    {CLSID_MOPGetListMethod, "kivMOP.MOPGetListMethod", nullptr, "MOPGetListMethod",
     createObject<MOPGetListMethod>},
    {CLSID_MOPGetEnvMethod, "kivMOP.MOPGetEnvMethod", nullptr, "MOPGetEnvMethod",
     createObject<MOPGetEnvMethod>},
    {CLSID_MOPGetCommandStateMethod, "kivMOP.MOPGetCommandStateMethod", nullptr,
     "MOPGetCommandStateMethod", nullptr},
    {CLSID_MOPGetCmdStateMethodFactory, "kivMOP.MOPGetCmdStateMethodFactory", nullptr,
     "MOPGetCmdStateMethodFactory", createObject<MOPGetCmdStateMethodFactory>},
    {CLSID_MOPGetValueMethod, "kivMOP.MOPGetValueMethod", nullptr, "MOPGetValueMethod", nullptr},
    {CLSID_MOPGetValueMethodFactory, "kivMOP.MOPGetValueMethodFactory", nullptr,
     "MOPGetValueMethodFactory", createObject<MOPGetValueMethodFactory>},
    {CLSID_MOPPutValueMethod, "kivMOP.MOPPutValueMethod", nullptr, "MOPPutValueMethod", nullptr},
    {CLSID_MOPPutValueMethodFactory, "kivMOP.MOPPutValueMethodFactory", nullptr,
     "MOPPutValueMethodFactory", createObject<MOPPutValueMethodFactory>},
    {CLSID_MOPLoadMethod, "kivMOP.MOPLoadMethod", nullptr, "MOPLoadMethod",
     createObject<MOPLoadMethod>},
    {CLSID_MOPLoadMethodFactory, "kivMOP.MOPLoadMethodFactory", nullptr, "MOPLoadMethodFactory",
     createObject<MOPLoadMethodFactory>},
    {CLSID_MOPSetEffectMethod, "kivMOP.MOPSetEffectMethod", nullptr, "MOPSetEffectMethod",
     createObject<MOPSetEffectMethod>},
    {CLSID_MOPSetEffectMethodFactory, "kivMOP.MOPSetEffectMethodFactory", nullptr,
     "MOPSetEffectMethodFactory", createObject<MOPSetEffectMethodFactory>},
    {CLSID_MOPResetEffectMethod, "kivMOP.MOPResetEffectMethod", nullptr, "MOPResetEffectMethod",
     createObject<MOPResetEffectMethod>},
    {CLSID_MOPResetEffMethodFactory, "kivMOP.MOPResetEffMethodFactory", nullptr,
     "MOPResetEffMethodFactory", createObject<MOPResetEffMethodFactory>},
    {CLSID_MOPSelectEffectMethod, "kivMOP.MOPSelectEffectMethod", nullptr, "MOPSelectEffectMethod",
     createObject<MOPSelectEffectMethod>},
    {CLSID_MOPSltEffMethodFactory, "kivMOP.MOPSltEffMethodFactory", nullptr,
     "MOPSltEffMethodFactory", createObject<MOPSltEffMethodFactory>},
    {CLSID_MOPGetCurrentMethod, "kivMOP.MOPGetCurrentMethod", nullptr, "MOPGetCurrentMethod",
     createObject<MOPGetCurrentMethod>},
    {CLSID_MOPGetCurMethodFactory, "kivMOP.MOPGetCurMethodFactory", nullptr,
     "MOPGetCurMethodFactory", createObject<MOPGetCurMethodFactory>},
    {CLSID_MOPSwapConnectMethod, "kivMOP.MOPSwapConnectMethod", nullptr, "MOPSwapConnectMethod",
     createObject<MOPSwapConnectMethod>},
    {CLSID_MOPSwapConnectMethodFactory, "kivMOP.MOPSwapConnectMethodFactory", nullptr,
     "MOPSwapConnectMethodFactory", createObject<MOPSwapConnectMethodFactory>},
    {CLSID_MOPTrunOffMethod, "kivMOP.MOPTrunOffMethod", nullptr, "MOPTrunOffMethod",
     createObject<MOPTrunOffMethod>},
    {CLSID_MOPTrunOffMethodFactory, "kivMOP.MOPTrunOffMethodFactory", nullptr,
     "MOPTrunOffMethodFactory", createObject<MOPTrunOffMethodFactory>},
};

// Ties the library's LIBID to its version and name. COM looks up a registered type library by
// LIBID and version together, so the version here has to agree with the one declared in the type
// library itself.
constexpr TypeLibEntry kTypeLib{LIBID_kivMOP, "1.0", "kivMOP"};

} // namespace

// Gives access to the class table and the type library entry, which are otherwise private to this
// source. A null creator in the table affects only creation through the table: readSendMethod and
// readCommandMethod still make MOPSendMOML and MOPCommandMethod directly with makeCom. For several
// such methods the matching factory does have a creator, as MOPCmdMethodFactory does for
// MOPCommandMethod. The ProgID strings are what clients look classes up by, so their spelling,
// "MOPTrunOffMethod" included, has to stay as it is.
const ModuleInfo &moduleInfo() {
    // Built on the first call, so it is ready whenever it is asked for, whatever the order in
    // which other static objects are initialised. It refers to kClasses and kTypeLib, which are
    // namespace-scope constants with static storage, so the address taken here stays valid for as
    // long as the module is loaded.
    static const ModuleInfo info{kClasses, &kTypeLib};
    return info;
}

} // namespace kiv::mop

// Stands outside the namespace, which is why the name is fully qualified. The macro is given the
// function itself, not the result of a call, so moduleInfo must keep its external linkage and
// cannot move into the unnamed namespace above without this line changing too.
KIV_COM_MODULE(kiv::mop::moduleInfo)
