/*
 * Toggles the main window's status bar and ticks the menu item to match.
 */
#include "CueCmdShowStatusBar.h"

#include "CueforgeWindow.h"
#include "MenuItem.h"
#include "PlayList.h"

#include <QMainWindow>
#include <QStatusBar>

namespace cueforge {

namespace {

QMainWindow *mainWidget() {
    return dynamic_cast<QMainWindow *>(PlayList::mainWindow());
}

} // namespace

bool CueCmdShowStatusBar::doExecute(ICueforgeWindow *) {
    QMainWindow *main = mainWidget();
    if (!main)
        return false;
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while the
    // main window is not shown, and the toggle would then go wrong.
    main->statusBar()->setVisible(main->statusBar()->isHidden());
    PlayList::mainWindow()->UpdateMenu();
    return true;
}

bool CueCmdShowStatusBar::doUpdateUI(ICueforgeWindow *, IMenuItem &item) {
    QMainWindow *main = mainWidget();
    item.setChecked(main && !main->statusBar()->isHidden());
    return true;
}

} // namespace cueforge
