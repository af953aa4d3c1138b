/*
 * Describes the logging module's four classes and its type library, and hands that description to
 * KIV_COM_MODULE.
 */
#include "KivLoggerAgent.h"
#include "KivLoggerFactory.h"
#include "KivLoggers.h"

namespace {

using namespace kivLogging;

const kiv::com::ModuleInfo &moduleInfo() {
    // Static, so that the returned reference and the stored &typeLib stay valid after the call.
    // Each entry ends with the function that makes the object; the agent brings its own create
    // where the others use createObject.
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_KivLogger, ProgIdKivLogger, "kivLogging.KivLogger.1", "KivLogger Class",
         &kiv::com::createObject<CKivLogger>},
        {CLSID_KivLoggerFactory, ProgIdKivLoggerFactory, "kivLogging.KivLoggerFactory.1",
         "KivLoggerFactory Class", &kiv::com::createObject<CKivLoggerFactory>},
        {CLSID_KivLoggerNull, ProgIdKivLoggerNull, "kivLogging.KivLoggerNull.1",
         "KivLoggerNull Class", &kiv::com::createObject<CKivLoggerNull>},
        {CLSID_KivLoggerAgent, ProgIdKivLoggerAgent, "kivLogging.KivLoggerAgent.1",
         "KivLoggerAgent Class", &CKivLoggerAgent::create},
    };
    static const kiv::com::TypeLibEntry typeLib{LIBID_KIVLOGGINGLib, "1.0",
                                                "kivLogging 1.0 Type Library"};
    static const kiv::com::ModuleInfo info{classes, &typeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
