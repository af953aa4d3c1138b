#include "CueCmdShowMOMLClient.h"

#include "CueWndMOMLClient.h"
#include "MenuItem.h"
#include "PlayList.h"
#include "frmMOMLClient.h"

namespace cueforge {

namespace {

frmMOMLClient *clientForm() {
    IMainWindow *main = PlayList::mainWindow();
    if (!main)
        return nullptr;
    for (CueSubWindow *window : main->getSubWindowCollection())
        if (auto *client = dynamic_cast<CueWndMOMLClient *>(window))
            return client->form();
    return nullptr;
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
