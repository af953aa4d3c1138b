// The classes of the library half of kivVJ, registered under "kivVJ.<class>".
#include "CreationParameter.h"
#include "FileResource.h"
#include "Lists.h"
#include "LoadContexts.h"
#include "TranslatorLists.h"
#include "kivVJFactory.h"
#include "kivVJMOPEffect.h"
#include "kivVJMOPGetCurrent.h"
#include "kivVJMOPList.h"
#include "kivVJMOPLoad.h"
#include "kivVJMOPSelectEffect.h"
#include "kivVJPlayList.h"
#include "movieUtility.h"
#include "playListUtility.h"

namespace {

using namespace kiv::vj;
using kiv::com::createObject;

// Builds the tables on the first call and hands out the same object afterwards. They are
// function-local statics, so C++ initialises them once even when several threads call together,
// and the returned reference stays valid until static destruction.
const kiv::com::ModuleInfo &moduleInfo() {
    // An entry ties a class id to the "kivVJ." name, the bare class name and a creating function;
    // the third field is nullptr throughout. createObject<T> needs the full class, so a new
    // creatable class takes an include above as well as an entry. VJPLCreationParameter supplies
    // its own create instead. Entries ending in nullptr carry no creator. movieUtility is one: a
    // new object has no parameter and is not ready until initializeUtility accepts one, and that
    // method is not in its dispatch table. The compiler does not compare the name strings with the
    // class, so a misspelling would still build.
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_kivVJFactory, "kivVJ.kivVJFactory", nullptr, "kivVJFactory",
         &createObject<kivVJFactory>},
        {CLSID_VJPLCreationParameters, "kivVJ.VJPLCreationParameters", nullptr,
         "VJPLCreationParameters", &createObject<VJPLCreationParameters>},
        {CLSID_VJPLCreationParameter, "kivVJ.VJPLCreationParameter", nullptr,
         "VJPLCreationParameter", &VJPLCreationParameter::create},
        {CLSID_kivVJSchemaNamedMap, "kivVJ.kivVJSchemaNamedMap", nullptr, "kivVJSchemaNamedMap",
         nullptr},
        {CLSID_VJPLPlayListAnalyzer, "kivVJ.VJPLPlayListAnalyzer", nullptr, "VJPLPlayListAnalyzer",
         nullptr},
        {CLSID_VJPLPlayListAnalyzerImpl, "kivVJ.VJPLPlayListAnalyzerImpl", nullptr,
         "VJPLPlayListAnalyzerImpl", nullptr},
        {CLSID_VJPLRowMoveParameter, "kivVJ.VJPLRowMoveParameter", nullptr, "VJPLRowMoveParameter",
         &createObject<VJPLRowMoveParameter>},
        {CLSID_VJPLReplacementResource, "kivVJ.VJPLReplacementResource", nullptr,
         "VJPLReplacementResource", &createObject<VJPLReplacementResource>},
        {CLSID_VJPLReplacementResources, "kivVJ.VJPLReplacementResources", nullptr,
         "VJPLReplacementResources", &createObject<VJPLReplacementResources>},
        {CLSID_VJFRParameter, "kivVJ.VJFRParameter", nullptr, "VJFRParameter", nullptr},
        {CLSID_kivVJPlayList, "kivVJ.kivVJPlayList", nullptr, "kivVJPlayList", nullptr},
        {CLSID_playListUtility, "kivVJ.playListUtility", nullptr, "playListUtility",
         &createObject<playListUtility>},
        {CLSID_movieUtilityfactory, "kivVJ.movieUtilityfactory", nullptr, "movieUtilityfactory",
         &createObject<movieUtilityfactory>},
        {CLSID_movieUtilityParameter, "kivVJ.movieUtilityParameter", nullptr,
         "movieUtilityParameter", &createObject<movieUtilityParameter>},
        {CLSID_movieUtility, "kivVJ.movieUtility", nullptr, "movieUtility", nullptr},
        {CLSID_kivVJFileRscFactory, "kivVJ.kivVJFileRscFactory", nullptr, "kivVJFileRscFactory",
         &createObject<kivVJFileRscFactory>},
        {CLSID_kivVJFileResource, "kivVJ.kivVJFileResource", nullptr, "kivVJFileResource", nullptr},
        {CLSID_kivVJFileRscFolders, "kivVJ.kivVJFileRscFolders", nullptr, "kivVJFileRscFolders",
         nullptr},
        {CLSID_kivVJRefCounter, "kivVJ.kivVJRefCounter", nullptr, "kivVJRefCounter",
         &createObject<kivVJRefCounter>},
        {CLSID_kivVJRefCounters, "kivVJ.kivVJRefCounters", nullptr, "kivVJRefCounters",
         &createObject<kivVJRefCounters>},
        // The MOP-to-MOML translator.
        {CLSID_kivVJMOPMethod, "kivVJ.kivVJMOPMethod", nullptr, "kivVJMOPMethod",
         &createObject<kivVJMOPMethod>},
        {CLSID_playListTargets, "kivVJ.playListTargets", nullptr, "playListTargets",
         &createObject<playListTargets>},
        {CLSID_kivVJMovie, "kivVJ.kivVJMovie", nullptr, "kivVJMovie", &createObject<kivVJMovie>},
        {CLSID_kivVJMovies, "kivVJ.kivVJMovies", nullptr, "kivVJMovies",
         &createObject<kivVJMovies>},
        {CLSID_VJPLNamedParameterMap, "kivVJ.VJPLNamedParameterMap", nullptr,
         "VJPLNamedParameterMap", &createObject<VJPLNamedParameterMap>},
        {CLSID_VJPLNamedParameterMaps, "kivVJ.VJPLNamedParameterMaps", nullptr,
         "VJPLNamedParameterMaps", &createObject<VJPLNamedParameterMaps>},
        {CLSID_kivVJMOPMethods, "kivVJ.kivVJMOPMethods", nullptr, "kivVJMOPMethods",
         &createObject<kivVJMOPMethods>},
        {CLSID_kivVJMOPLoads, "kivVJ.kivVJMOPLoads", nullptr, "kivVJMOPLoads",
         &createObject<kivVJMOPLoads>},
        {CLSID_kivVJMOPEffect, "kivVJ.kivVJMOPEffect", nullptr, "kivVJMOPEffect",
         &createObject<kivVJMOPEffect>},
        {CLSID_kivVJMOPSelectEffect, "kivVJ.kivVJMOPSelectEffect", nullptr, "kivVJMOPSelectEffect",
         &createObject<kivVJMOPSelectEffect>},
        {CLSID_kivVJMOPSelectLink, "kivVJ.kivVJMOPSelectLink", nullptr, "kivVJMOPSelectLink",
         &createObject<kivVJMOPSelectLink>},
        {CLSID_kivVJMOPLoad, "kivVJ.kivVJMOPLoad", nullptr, "kivVJMOPLoad",
         &createObject<kivVJMOPLoad>},
        {CLSID_kivVJMOPList, "kivVJ.kivVJMOPList", nullptr, "kivVJMOPList",
         &createObject<kivVJMOPList>},
        {CLSID_kivVJMOPGetCurrent, "kivVJ.kivVJMOPGetCurrent", nullptr, "kivVJMOPGetCurrent",
         &createObject<kivVJMOPGetCurrent>},
        {CLSID_kivVJLoadContext, "kivVJ.kivVJLoadContext", nullptr, "kivVJLoadContext",
         &createObject<kivVJLoadContext>},
        {CLSID_VJLCOnAirContents, "kivVJ.VJLCOnAirContents", nullptr, "VJLCOnAirContents",
         &createObject<VJLCOnAirContents>},
        {CLSID_VJLCParameters, "kivVJ.VJLCParameters", nullptr, "VJLCParameters",
         &createObject<VJLCParameters>},
        {CLSID_kivVJMOPLoad2, "kivVJ.kivVJMOPLoad2", nullptr, "kivVJMOPLoad2", nullptr},
        {CLSID_kivVJMOPLoadFactory, "kivVJ.kivVJMOPLoadFactory", nullptr, "kivVJMOPLoadFactory",
         &createObject<kivVJMOPLoadFactory>},
    };
    // This has to be static like the class table: info below takes its address, and an automatic
    // variable would leave that pointer dangling once the function returned.
    static const kiv::com::TypeLibEntry typeLib{LIBID_kivVJ, "1.0", "kivVJ"};
    // It is initialised last because it refers to the two objects above. All three have static
    // storage, so what it refers to lives on after the return.
    static const kiv::com::ModuleInfo info{classes, &typeLib};
    // A reference is returned, so callers share this one object and must not free it; const keeps
    // them from altering the registration through it.
    return info;
}

} // namespace

// The macro is given the function itself, not its result, and stands outside the unnamed namespace
// but in the same source file. There moduleInfo can still be reached by its plain name; from
// another source file it could not, because the unnamed namespace gives it internal linkage.
KIV_COM_MODULE(moduleInfo)
