/*
 * Lays out the windows of an MDI area: tileHorizontally stacks the open ones in full-width strips,
 * arrangeIcons lines up the minimized ones from the bottom left.
 */
#include "WindowArrangement.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace cueforge {

void tileHorizontally(QMdiArea &area) {
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *window : area.subWindowList())
        if (!window->isHidden() && !window->isMinimized())
            windows.append(window);
    if (windows.isEmpty())
        return;
    const QRect space = area.viewport()->rect();
    // Whole pixels only: three windows in a height of 500 get 166 each, and 2 pixels stay free at
    // the bottom.
    const int height = space.height() / int(windows.size());
    int top = 0;
    for (QMdiSubWindow *window : windows) {
        // A maximized window has to leave that state before it can take a strip.
        if (window->isMaximized())
            window->showNormal();
        window->setGeometry(0, top, space.width(), height);
        top += height;
    }
}

void arrangeIcons(QMdiArea &area) {
    const QRect space = area.viewport()->rect();
    int left = 0;
    int bottom = space.height();
    for (QMdiSubWindow *window : area.subWindowList()) {
        if (window->isHidden() || !window->isMinimized())
            continue;
        const QSize size = window->size();
        // Starts a new row above when the icon does not fit: at 160 wide in a space of 400, the
        // third would end at 480 and wraps. The first icon of a row stays even if too wide, since
        // wrapping would not help.
        if (left > 0 && left + size.width() > space.width()) {
            left = 0;
            bottom -= size.height();
        }
        window->move(left, bottom - size.height());
        left += size.width();
    }
}

} // namespace cueforge
