/*
 * Toggles the output window and ticks its menu item while the window shows, finding the form anew
 * through SubWindows at each call.
 */
#include "CueCmdShowOutput.h"

#include "CueWndOutput.h"
#include "PlayList.h"
#include "frmOutput.h"

namespace cueforge {

namespace {

frmOutput *outputForm() {
    CueWndOutput *window = SubWindows::find<CueWndOutput>();
    return window ? window->form() : nullptr;
}

} // namespace

bool CueCmdShowOutput::doExecute(ICueforgeWindow *frm) {
    frmOutput *form = outputForm();
    if (!form)
        return false;
    form->setVisible(!form->isVisible());
    // The window is optional: handleDefaultKey runs commands with null, and then only the main
    // window's menu is updated.
    if (frm)
        frm->UpdatePlayListMenu();
    PlayList::mainWindow()->UpdateMenu();
    return true;
}

bool CueCmdShowOutput::doUpdateUI(ICueforgeWindow *, IMenuItem &item) {
    frmOutput *form = outputForm();
    item.setChecked(form && form->isVisible());
    return true;
}

} // namespace cueforge
