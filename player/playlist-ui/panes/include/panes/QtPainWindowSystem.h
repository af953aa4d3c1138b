// The pane layout library over Qt widgets: a window is a QWidget placed
// absolutely in its parent, a dialog's control is its child whose object name
// is the control's id, and the sizing limit becomes the window's minimum size
// (Qt has no hook into a sizing rectangle while the user drags it).
#pragma once

#include "panes/PainTracker.h"
#include "panes/PainWindowSystem.h"

class QWidget;

namespace panes {

class QtPainWindowSystem : public PainWindowSystem {
  public:
    static PainWindow window(QWidget *widget) { return widget; }
    static QWidget *widget(PainWindow window) { return static_cast<QWidget *>(window); }

    bool isWindowVisible(PainWindow window) const override;
    bool showWindow(PainWindow window, int command) override;
    bool getWindowRect(PainWindow window, PainRect &rect) const override;
    bool setWindowPos(PainWindow window, int x, int y, int cx, int cy, unsigned flags) override;
    PainPoint screenToClient(PainWindow window, PainPoint point) const override;
    using PainWindowSystem::screenToClient;
    PainWindow getDlgItem(PainWindow dialog, int id) const override;
    PainPoint getCursorPos() const override;
    void setCapture(PainWindow window) override;
    void releaseCapture() override;
    void setCursor(PainWindow window, PainCursor cursor) override;

    // Where the pointer is taken from instead of the system's cursor (the
    // position of the mouse event being handled); cleared with none.
    void setPointer(const PainPoint *screenPoint);

    // Makes the sizer's limits the window's minimum size: the smallest
    // rectangle the sizer lets the window shrink to.
    static void applyMinimumSize(CPainSizer &sizer, QWidget *window);

  private:
    bool m_hasPointer = false;
    PainPoint m_pointer;
    QWidget *m_captured = nullptr;
};

} // namespace panes
