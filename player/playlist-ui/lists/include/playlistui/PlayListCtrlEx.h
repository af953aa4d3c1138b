// The list control with dragging: items dragged inside the list or towards
// other lists, an insert mark at the drop position, auto-scroll near the top
// and bottom rows, and files dropped from the desktop. The control's own
// mouse handling carries the drag (the pressed button's implicit grab is the
// capture); the listeners of another list drive this one through the same
// public calls while their drag passes over it.
#pragma once

#include "playlistui/ListDragController.h"
#include "playlistui/PlayListCtrl.h"

#include <QTimer>

#include <memory>

class CPlayListCtrlEx : public CPlayListCtrl {
    Q_OBJECT

  public:
    explicit CPlayListCtrlEx(QWidget *parent = nullptr);
    ~CPlayListCtrlEx() override;

    bool getDragPermission() const { return m_drag->getDragPermission(); }
    void setDragPermission(bool permitted) { m_drag->setDragPermission(permitted); }
    void setDropPermission(bool permitted) { m_drag->setDropPermission(permitted); }
    void setDropOnItem(bool onItem) { m_drag->setDropOnItem(onItem); }

    // Points in the viewport's coordinates (the header lies above it).
    int getScrollZone(const QPoint &point) const;
    int getDropIndex(const QPoint &point) const;
    void startAutoScroll() { m_drag->startAutoScroll(); }
    void stopAutoScroll() { m_drag->stopAutoScroll(); }
    bool isAutoScrolling() const { return m_drag->isAutoScrolling(); }
    // One tick of the auto-scroll timer (every 200 ms while it runs).
    void autoScrollTick() { m_drag->onAutoScrollTick(); }
    void drawInsertMark() { m_drag->drawInsertMark(); }
    void eraseInsertMark() { m_drag->eraseInsertMark(); }
    int getInsertMarkItem() const { return m_drag->getInsertMarkItem(); }
    void endDrag() { m_drag->endDrag(); }
    void scrollOneRow(bool up) { m_drag->scrollOneRow(up); }
    bool isDragging() const { return m_drag->isDragging(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    class Port;
    std::unique_ptr<Port> m_port;
    std::unique_ptr<ListDragController> m_drag;
    QTimer m_autoScrollTimer;
    QPoint m_pressPos;
    int m_pressItem = -1;
    bool m_swallowRelease = false;
};
