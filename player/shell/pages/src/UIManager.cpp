/*
 * Maps menu commands to numbered parts of the user interface and removes the menu entries whose
 * part the profile does not permit. pruneMenu asks getUIPart for a command's part and isAllowed
 * for its permission, and calls itself for submenus. Part 0 means that no permission applies.
 */
#include "pages/UIManager.h"

#include "app/LumoraPlayer2App.h"
#include "pages/MenuTree.h"

namespace {

// Ordered by part number, which starts at 1: part 9 reads the last key.
const char *const PermissionKeys[] = {
    "MAIN_MENU_ACCESS_PERMISSION",     "MAIN_TOOLBAR_ACCESS_PERMISSION",
    "STATUSBAR_ACCESS_PERMISSION",     "CASTVIEW_ACCESS_PERMISSION",
    "MIDICLIENT_ACCESS_PERMISSION",    "PLAYLIST_ACCESS_PERMISSION",
    "PLAYLIST_MENU_ACCESS_PERMISSION", "CAPTURE_PREVIEW_ACCESS_PERMISSION",
    "ADDIN_ACCESS_PERMISSION",
};

} // namespace

bool CUIManager::isAllowed(int part) const {
    if (part < MainMenu || part > AddIns)
        return false;
    return m_app.getProfileBool(PermissionKeys[part - 1]);
}

int CUIManager::getUIPart(int command) {
    switch (command) {
    case 59392:
        return ToolBar;
    case 59393:
        return StatusBar;
    case 32771:
        return DisplayWindow;
    case 32773:
        return PlayList;
    default:
        break;
    }
    if (command >= 32877 && command <= 32887)
        return CapturePreview;
    if (command >= 32888 && command <= 32897)
        return AddIns;
    return 0;
}

bool CUIManager::pruneMenu(CMenuTree *menu) const {
    if (!menu)
        return false;
    // Backwards, so a removal shifts only entries already handled.
    for (int position = menu->getMenuItemCount() - 1; position >= 0; --position) {
        CMenuItem &entry = menu->at(position);
        // A popup counts as part 0, so it stays even when its submenu is emptied.
        const int part = entry.kind == CMenuItem::Command ? getUIPart(entry.id) : 0;
        if (part == 0 || isAllowed(part)) {
            if (entry.isPopup())
                pruneMenu(&entry.submenu);
        } else {
            menu->removeAt(position);
        }
    }
    return true;
}
