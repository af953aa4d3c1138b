/*
 * Adds dragging of items, scrolling during a drag and dropping of files to the list. The mouse
 * handlers decide when a press becomes a drag and from then on send the pointer to the drag
 * controller instead of the base class. The controller reads and changes the list through the
 * port, which translates between Qt and viewport coordinates, and a timer drives its scrolling.
 * The insert mark is kept by the controller and painted over the finished rows.
 */
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <optional>

using namespace playlistui;

namespace {

// Where the pointer was last seen by any list: a list that another list's
// drag drives asks for the cursor without having had a mouse event itself.
std::optional<QPoint> lastPointer;

void notePointer(const QPointF &global) {
    lastPointer = global.toPoint();
}

// The key flags of a mouse message.
enum : unsigned {
    MK_LBUTTON = 0x1,
    MK_RBUTTON = 0x2,
    MK_SHIFT = 0x4,
    MK_CONTROL = 0x8,
    MK_MBUTTON = 0x10
};

unsigned keyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

ListPoint toPoint(const QPoint &p) {
    return {p.x(), p.y()};
}

// The right and bottom edges lie one past the last pixel: a QRect 100 wide at 0 gives a right of
// 100, where QRect::right() would say 99.
ListRect toRect(const QRect &r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

// The list as the drag behaviour sees it, in the viewport's coordinates.
class CPlayListCtrlEx::Port : public ListControlPort {
  public:
    explicit Port(CPlayListCtrlEx &ctrl) : m_ctrl(ctrl) {}

    // Gives the item under the point, or -1 with flags telling where the point lies. Flags for two
    // directions can be set together: a point above and to the left of the viewport gets both.
    int hitTest(ListPoint p, unsigned &flags) const override {
        const QPoint point(p.x, p.y);
        if (m_ctrl.viewport()->rect().contains(point)) {
            const QModelIndex index = m_ctrl.indexAt(point);
            if (index.isValid()) {
                flags = LVHT_ONITEMLABEL;
                return index.row();
            }
            flags = LVHT_NOWHERE;
            return -1;
        }
        // The header lies above the viewport, so without this test a point on it would count as
        // above the list.
        if (isHeaderVisible() && toRect(headerRect()).contains(p)) {
            flags = LVHT_NOWHERE;
            return -1;
        }
        const QRect client = m_ctrl.viewport()->rect();
        flags = 0;
        if (point.y() < client.top())
            flags |= LVHT_ABOVE;
        else if (point.y() > client.bottom())
            flags |= LVHT_BELOW;
        if (point.x() < client.left())
            flags |= LVHT_TOLEFT;
        else if (point.x() > client.right())
            flags |= LVHT_TORIGHT;
        return -1;
    }
    int getTopIndex() const override { return m_ctrl.getTopIndex(); }
    int getCountPerPage() const override { return m_ctrl.getCountPerPage(); }
    int getItemCount() const override { return m_ctrl.getItemCount(); }
    bool getItemRect(int item, ListRect &rect) const override {
        if (item < 0 || item >= m_ctrl.getItemCount())
            return false;
        const QRect cell = m_ctrl.visualRect(m_ctrl.model()->index(item, 0));
        if (!cell.isValid())
            return false;
        const QHeaderView *columns = m_ctrl.header();
        const int left = -columns->offset();
        // The height comes from the cell but the width from the header, so the rectangle spans all
        // columns. It is at least 1 wide even when the columns have no width.
        rect = {left, cell.top(), left + std::max(columns->length(), 1), cell.bottom() + 1};
        return true;
    }
    ListRect getClientRect() const override { return toRect(m_ctrl.viewport()->rect()); }
    bool isHeaderVisible() const override { return !m_ctrl.header()->isHidden(); }
    ListRect getHeaderRect() const override { return toRect(headerRect()); }
    bool isInWindow(ListPoint p) const override {
        // The window includes the header, frame and scroll bars. With the viewport at (2, 24)
        // inside the control, the window starts at (-2, -24) in viewport coordinates.
        const QRect window(-m_ctrl.viewport()->pos(), m_ctrl.size());
        return window.contains(QPoint(p.x, p.y));
    }
    ListPoint getCursorPos() const override {
        // The position is kept in screen coordinates, so each list can map it into its own
        // viewport. Before any mouse event has been seen, the system cursor is asked.
        const QPoint global = lastPointer ? *lastPointer : QCursor::pos();
        return toPoint(m_ctrl.viewport()->mapFromGlobal(global));
    }
    void startTimer(int intervalMs) override { m_ctrl.m_autoScrollTimer.start(intervalMs); }
    void stopTimer() override { m_ctrl.m_autoScrollTimer.stop(); }
    // The pressed button's implicit grab is the capture.
    void setCapture(bool) override {}
    void takeFocus() override { m_ctrl.setFocus(Qt::MouseFocusReason); }
    // Nothing is inverted here, as Qt paints a widget inside its paint event. The area is marked
    // for repainting and paintEvent draws the mark, or leaves it out.
    void invertRect(const ListRect &rect) override {
        m_ctrl.viewport()->update(QRect(rect.left, rect.top, rect.width(), rect.height()));
    }
    void redrawItems(int first, int last) override {
        ListRect a, b;
        if (getItemRect(first, a) && getItemRect(last, b))
            m_ctrl.viewport()->update(QRect(a.left, a.top, a.width(), b.bottom - a.top));
    }
    void scrollBy(int dy) override {
        const int row = m_ctrl.getRowHeightInView();
        if (row <= 0)
            return;
        QScrollBar *bar = m_ctrl.verticalScrollBar();
        // The bar counts items, so the distance is turned into rows: 36 pixels with rows of 18
        // move it by 2. A distance shorter than a row moves nothing.
        bar->setValue(bar->value() + dy / row);
        m_ctrl.viewport()->update();
    }

  private:
    QRect headerRect() const {
        const QHeaderView *h = m_ctrl.header();
        return QRect(h->pos() - m_ctrl.viewport()->pos(), h->size());
    }
    CPlayListCtrlEx &m_ctrl;
};

// The port comes first because the controller is built on it and calls the list through it.
CPlayListCtrlEx::CPlayListCtrlEx(QWidget *parent)
    : CPlayListCtrl(parent), m_port(std::make_unique<Port>(*this)) {
    m_drag =
        std::make_unique<ListDragController>(*m_port, this, getNotifier(), getSelectionManager());
    connect(&m_autoScrollTimer, &QTimer::timeout, this, [this] { m_drag->onAutoScrollTick(); });
}

// The controller is told while the port, the timer and the base class still exist, so whatever it
// does to end a drag can reach them.
CPlayListCtrlEx::~CPlayListCtrlEx() {
    m_drag->onDestroy();
}

int CPlayListCtrlEx::getScrollZone(const QPoint &point) const {
    return m_drag->getScrollZone(toPoint(point));
}

int CPlayListCtrlEx::getDropIndex(const QPoint &point) const {
    return m_drag->getDropIndex(toPoint(point));
}

void CPlayListCtrlEx::paintEvent(QPaintEvent *event) {
    CPlayListCtrl::paintEvent(event);
    // The value -1 stands for no mark.
    if (m_drag->getInsertMarkItem() == -1)
        return;
    // The mark inverts what lies under it, so that it shows on any colours.
    const ListRect &r = m_drag->getInsertMarkRect();
    QPainter painter(viewport());
    // Difference with white turns each colour channel into 255 minus its value, so 200 becomes 55.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(QRect(r.left, r.top, r.width(), r.height()), Qt::white);
}

void CPlayListCtrlEx::mousePressEvent(QMouseEvent *event) {
    notePointer(event->globalPosition());
    // The drag holds the pointer: other buttons do not select under it.
    if (m_drag->isDragging())
        return;
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->position().toPoint();
        const QModelIndex index = indexAt(m_pressPos);
        // A press beside the items stores -1, and the moves that follow go to the base class
        // instead of starting a drag.
        m_pressItem = index.isValid() ? index.row() : -1;
    }
    CPlayListCtrl::mousePressEvent(event);
}

void CPlayListCtrlEx::mouseMoveEvent(QMouseEvent *event) {
    notePointer(event->globalPosition());
    const QPoint point = event->position().toPoint();
    if (m_drag->isDragging()) {
        m_drag->onMouseMove(keyFlags(event->buttons(), event->modifiers()), toPoint(point));
        return;
    }
    // The pressed item stays noted until the left button comes up, so if beginDrag refuses, the
    // next move far enough away asks again. With a start distance of 10, moving 6 across and 5
    // down makes 11 and is enough.
    if ((event->buttons() & Qt::LeftButton) && m_pressItem >= 0) {
        // A press on an item drags it once the pointer moves far enough; it
        // never drags a selection open, as the list view does not.
        if ((point - m_pressPos).manhattanLength() >= QApplication::startDragDistance() &&
            m_drag->beginDrag(m_pressItem)) {
            m_swallowRelease = true;
            // The move that starts the drag is also its first, so the controller knows the
            // pointer's place at once.
            m_drag->onMouseMove(keyFlags(event->buttons(), event->modifiers()), toPoint(point));
        }
        return;
    }
    CPlayListCtrl::mouseMoveEvent(event);
}

void CPlayListCtrlEx::mouseReleaseEvent(QMouseEvent *event) {
    notePointer(event->globalPosition());
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_pressItem = -1;
        // Qt leaves the released button out of buttons(), so the flags passed here no longer hold
        // the left one.
        if (m_drag->isDragging())
            m_drag->onLeftButtonUp(keyFlags(event->buttons(), event->modifiers()), toPoint(point));
        // The flag outlives a drag cancelled by Escape or the right button, so the left release
        // that comes later is kept from the base class as well.
        if (m_swallowRelease) {
            // After a drag the release must not turn into a click that
            // selects the item under it.
            m_swallowRelease = false;
            return;
        }
    } else if (event->button() == Qt::RightButton && m_drag->isDragging()) {
        // The right button's press was dropped during the drag, so its release is not passed on
        // either; the base class would see a release without a press.
        m_drag->cancelDrag();
        return;
    }
    CPlayListCtrl::mouseReleaseEvent(event);
}

// Escape goes on to the base class even when it has just cancelled a drag.
void CPlayListCtrlEx::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_drag->isDragging())
        m_drag->cancelDrag();
    CPlayListCtrl::keyPressEvent(event);
}

// The same test is made on entering, moving and dropping, and the base class is not asked, so the
// model's own drop rules play no part.
void CPlayListCtrlEx::dragEnterEvent(QDragEnterEvent *event) {
    if (acceptDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CPlayListCtrlEx::dragMoveEvent(QDragMoveEvent *event) {
    if (acceptDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CPlayListCtrlEx::dropEvent(QDropEvent *event) {
    if (!acceptDrops() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Only local files are files the list can take; other addresses are left out.
    std::vector<std::string> files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    // The drop is accepted before the list of files is checked. Dropping nothing but web addresses
    // is therefore accepted, but no listener is called.
    event->acceptProposedAction();
    if (files.empty())
        return;
    // Only listeners that also implement the extended interface can take files; the others are
    // passed over.
    for (CListCtrlNotifyListener *listener : getNotifier().getListeners())
        if (auto *ex = dynamic_cast<CNotifyListenerEx *>(listener))
            ex->on_drop_files(this, files);
}
