/*
 * Describes the module to the COM support code: one creatable class, its type library and its
 * control entry. The macro at the end receives both functions.
 */
#include "kivMidiMonitor.h"

#include "kivui/control.h"

#include <span>

namespace {

using namespace kivMMCtrl;

const kiv::com::ModuleInfo &moduleInfo() {
    // Static, because the returned info points to these tables after the function has ended.
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_kivMidiMonitor, ProgIdMidiMonitor, ProgIdMidiMonitorVersion1, "kivMidiMonitor Class",
         &kiv::com::createObject<CkivMidiMonitor>},
    };
    static const kiv::com::TypeLibEntry typeLib{LIBID_KIVMMCTRLLib, "1.0",
                                                "kivMMCtrl 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ"};
    static const kiv::com::ModuleInfo info{classes, &typeLib};
    return info;
}

// Recompose on resize, cannot link inside, inside-out, activate when
// visible, set client site first.
std::span<const kiv::ui::ControlEntry> controls() {
    static const kiv::ui::ControlEntry entries[] = {
        {CLSID_kivMidiMonitor, 101, "0", "131473", "1.0"},
    };
    return entries;
}

} // namespace

KIV_CONTROL_MODULE(moduleInfo, controls)
