/*
 * Carries out the panes' window calls on Qt widgets, treating a PainWindow handle as a QWidget.
 * Rectangles are reported in global coordinates but a child widget is moved in its parent's, so
 * callers convert with screenToClient in between. A null handle is tolerated and yields false,
 * null or the unchanged point. The object also remembers the widget that grabbed the mouse and an
 * optional pointer position that replaces the real cursor.
 */
#include "panes/QtPainWindowSystem.h"

#include <QCursor>
#include <QWidget>

namespace panes {

// Qt reports a widget as not visible while one of its ancestors is hidden, even if the widget
// itself was not.
bool QtPainWindowSystem::isWindowVisible(PainWindow window) const {
    return window && widget(window)->isVisible();
}

// Returns whether the window was visible before the call, not whether the call worked.
bool QtPainWindowSystem::showWindow(PainWindow window, int command) {
    if (!window)
        return false;
    const bool wasVisible = widget(window)->isVisible();
    widget(window)->setVisible(command != SW_HIDE);
    return wasVisible;
}

bool QtPainWindowSystem::getWindowRect(PainWindow window, PainRect &rect) const {
    if (!window)
        return false;
    const QWidget *w = widget(window);
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    // Right and bottom are one past the last pixel, so right - left is the width; QRect::right()
    // would be one less.
    rect = {topLeft.x(), topLeft.y(), topLeft.x() + w->width(), topLeft.y() + w->height()};
    return true;
}

bool QtPainWindowSystem::setWindowPos(PainWindow window, int x, int y, int cx, int cy,
                                      unsigned flags) {
    if (!window)
        return false;
    QWidget *w = widget(window);
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    // Negative sizes are raised to zero. Should both visibility flags be given below, showing
    // wins.
    if (!(flags & SWP_NOSIZE))
        w->resize(std::max(cx, 0), std::max(cy, 0));
    if (flags & SWP_SHOWWINDOW)
        w->show();
    else if (flags & SWP_HIDEWINDOW)
        w->hide();
    return true;
}

PainPoint QtPainWindowSystem::screenToClient(PainWindow window, PainPoint point) const {
    if (!window)
        return point;
    const QPoint local = widget(window)->mapFromGlobal(QPoint(point.x, point.y));
    return {local.x(), local.y()};
}

PainWindow QtPainWindowSystem::getDlgItem(PainWindow dialog, int id) const {
    if (!dialog)
        return nullptr;
    // Controls are found by object name, the id in decimal: id 12 matches a widget named "12", at
    // any depth below the dialog.
    return widget(dialog)->findChild<QWidget *>(QString::number(id));
}

PainPoint QtPainWindowSystem::getCursorPos() const {
    if (m_hasPointer)
        return m_pointer;
    const QPoint global = QCursor::pos();
    return {global.x(), global.y()};
}

// A given point replaces the real cursor until this is called with null.
void QtPainWindowSystem::setPointer(const PainPoint *screenPoint) {
    m_hasPointer = screenPoint != nullptr;
    if (screenPoint)
        m_pointer = *screenPoint;
}

void QtPainWindowSystem::setCapture(PainWindow window) {
    // Dropping the earlier grab first keeps at most one widget grabbed through this object.
    releaseCapture();
    if (!window)
        return;
    m_captured = widget(window);
    m_captured->grabMouse();
}

void QtPainWindowSystem::releaseCapture() {
    if (m_captured)
        m_captured->releaseMouse();
    m_captured = nullptr;
}

void QtPainWindowSystem::setCursor(PainWindow window, PainCursor cursor) {
    if (window)
        widget(window)->setCursor(cursor == PainCursor::SizeNS ? Qt::SizeVerCursor
                                                               : Qt::SizeHorCursor);
}

void QtPainWindowSystem::applyMinimumSize(CPainSizer &sizer, QWidget *window) {
    const QPoint topLeft = window->mapToGlobal(QPoint(0, 0));
    // Starts from an empty rectangle at the window's corner, so whatever limitSizing adds is the
    // minimum size. A right edge pushed from 100 to 230 gives a minimum width of 130.
    PainRect rect{topLeft.x(), topLeft.y(), topLeft.x(), topLeft.y()};
    sizer.limitSizing(0, rect);
    window->setMinimumSize(std::max(rect.width(), 0), std::max(rect.height(), 0));
}

} // namespace panes
