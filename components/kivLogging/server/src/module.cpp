/*
 * Describes the logging server class to the COM module macro: its class id, its ProgIDs and the
 * function that creates it.
 */
#include "KivLoggerProc.h"

namespace {

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_KivLoggerProc, kivLogging::ProgIdLoggingServer, "kivLoggingSvr.KivLoggerProc.1",
         "KivLoggerProc Class", &kiv::com::createObject<kivLoggingSvr::KivLoggerProc>},
    };
    static const kiv::com::ModuleInfo info{classes};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
