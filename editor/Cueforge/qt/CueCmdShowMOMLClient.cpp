/*
 * Toggles the MOML client window and ticks its menu item while the window shows. Both methods look
 * the form up afresh through SubWindows, so with no sub-window or no form yet the command returns
 * false and the item stays unticked.
 */
#include "CueCmdShowMOMLClient.h"

#include "CueWndMOMLClient.h"
#include "MenuItem.h"
#include "PlayList.h"
#include "frmMOMLClient.h"

namespace cueforge {

namespace {

frmMOMLClient *clientForm() {
    CueWndMOMLClient *window = SubWindows::find<CueWndMOMLClient>();
    return window ? window->form() : nullptr;
}

} // namespace

bool CueCmdShowMOMLClient::doExecute(ICueforgeWindow *) {
    frmMOMLClient *form = clientForm();
    if (!form)
        return false;
    form->setVisible(!form->isVisible());
    PlayList::mainWindow()->UpdateMenu();
    return true;
}

bool CueCmdShowMOMLClient::doUpdateUI(ICueforgeWindow *, IMenuItem &item) {
    frmMOMLClient *form = clientForm();
    item.setChecked(form && form->isVisible());
    return true;
}

} // namespace cueforge
