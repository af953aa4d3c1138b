/*
 * Describes the clipboard control to the module macro in the last line, which receives two
 * functions: one returns the class table and type library, the other the control table.
 * CLSID_kivClipBoardSeeker appears in both tables and ties their entries together.
 */
#include "kivClipBoardSeeker.h"

#include "kivui/control.h"

#include <span>

namespace {

using namespace kivClipBoard;

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_kivClipBoardSeeker, ProgIdSeeker, ProgIdSeekerVersion1, "kivClipBoardSeeker Class",
         &kiv::com::createObject<CkivClipBoardSeeker>},
    };
    static const kiv::com::TypeLibEntry typeLib{LIBID_KIVCLIPBOARDLib, "1.0",
                                                "kivClipBoard 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ"};
    static const kiv::com::ModuleInfo info{classes, &typeLib};
    return info;
}

// Recompose on resize, cannot link inside, inside-out, activate when
// visible, set client site first.
std::span<const kiv::ui::ControlEntry> controls() {
    // Static because the returned span only points at the entries.
    static const kiv::ui::ControlEntry entries[] = {
        {CLSID_kivClipBoardSeeker, 101, "0", "131473", "1.0"},
    };
    return entries;
}

} // namespace

KIV_CONTROL_MODULE(moduleInfo, controls)
