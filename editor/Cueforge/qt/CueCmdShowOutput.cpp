#include "CueCmdShowOutput.h"

#include "CueWndOutput.h"
#include "PlayList.h"
#include "frmOutput.h"

namespace cueforge {

namespace {

frmOutput *outputForm() {
    IMainWindow *main = PlayList::mainWindow();
    if (!main)
        return nullptr;
    for (CueSubWindow *window : main->getSubWindowCollection())
        if (auto *output = dynamic_cast<CueWndOutput *>(window))
            return output->form();
    return nullptr;
}

} // namespace

bool CueCmdShowOutput::doExecute(ICueforgeWindow *frm) {
    frmOutput *form = outputForm();
    if (!form)
        return false;
    form->setVisible(!form->isVisible());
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
