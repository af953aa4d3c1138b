/*
 * Lays out a tree of panes: a move given to the root is cut into rectangles for its children until
 * window panes and groups hand them to the window system. Rectangles are read in screen
 * coordinates but moves are taken in the parent's client coordinates, so code that reuses a
 * current position converts it first. A split works from sizes and gaps stored beforehand, so its
 * parts must be set, and the gaps measured, before its first move.
 */
#include "panes/PainContainer.h"

namespace panes {

// Null panes and panes whose getRect fails are skipped; with nothing to join the result is the
// all-zero rectangle.
PainRect unionOfPanes(const std::vector<const CPainContainer *> &panes) {
    PainRect all;
    for (const CPainContainer *pane : panes) {
        PainRect rect;
        if (pane && pane->getRect(rect))
            all = all.united(rect.normalized());
    }
    return all;
}

bool CPainContainerWindow::isVisible() const {
    return m_system.isWindowVisible(m_window);
}

// The result of showWindow is dropped, so true does not tell that the window changed.
bool CPainContainerWindow::show(int command) {
    m_system.showWindow(m_window, command);
    return true;
}

bool CPainContainerWindow::getRect(PainRect &rect) const {
    return m_system.getWindowRect(m_window, rect);
}

bool CPainContainerWindow::move(int x, int y, int cx, int cy, unsigned flags) {
    return m_system.setWindowPos(m_window, x, y, cx, cy, flags | SWP_NOZORDER);
}

// One missing or hidden member makes the whole group count as hidden, while a group without
// members counts as visible. The anchor is not asked.
bool CPainContainerGroup::isVisible() const {
    for (const Member &member : m_members) {
        const PainWindow window = m_system.getDlgItem(m_dialog, member.id);
        if (!window || !m_system.isWindowVisible(window))
            return false;
    }
    return true;
}

bool CPainContainerGroup::show(int command) {
    for (const Member &member : m_members)
        if (const PainWindow window = m_system.getDlgItem(m_dialog, member.id))
            m_system.showWindow(window, command);
    return true;
}

bool CPainContainerGroup::getRect(PainRect &rect) const {
    const PainWindow anchor = m_system.getDlgItem(m_dialog, m_anchorId);
    return anchor && m_system.getWindowRect(anchor, rect);
}

bool CPainContainerGroup::move(int x, int y, int cx, int cy, unsigned flags) {
    const PainWindow anchor = m_system.getDlgItem(m_dialog, m_anchorId);
    // The show flag is stripped for the anchor alone, or a move that shows the members would
    // reveal it too.
    const bool moved =
        anchor && m_system.setWindowPos(anchor, x, y, cx, cy,
                                        (flags & ~unsigned(SWP_SHOWWINDOW)) | SWP_NOZORDER);
    // Members are placed even when the anchor is missing, though the result then is false. They
    // keep their size: SWP_NOSIZE makes the two zeros ignored.
    for (const Member &member : m_members)
        if (const PainWindow window = m_system.getDlgItem(m_dialog, member.id))
            m_system.setWindowPos(window, x + member.dx, y + member.dy, 0, 0,
                                  flags | SWP_NOZORDER | SWP_NOSIZE);
    return moved;
}

// One visible child is enough, unlike in a group; an empty list is hidden.
bool CPainContainerList::isVisible() const {
    for (const auto &child : m_children)
        if (child->isVisible())
            return true;
    return false;
}

bool CPainContainerList::show(int command) {
    for (const auto &child : m_children)
        child->show(command);
    return true;
}

bool CPainContainerList::getRect(PainRect &rect) const {
    std::vector<const CPainContainer *> children;
    for (const auto &child : m_children)
        children.push_back(child.get());
    rect = unionOfPanes(children);
    return true;
}

bool CPainContainerList::move(int x, int y, int cx, int cy, unsigned flags) {
    bool moved = true;
    for (const auto &child : m_children) {
        PainRect rect;
        child->getRect(rect);
        // The side across the axis is passed back to move, hence the conversion. In a vertical
        // list moved to y 10 with cy 200, a child at client left 30 and 80 wide gets (30, 10, 80,
        // 200).
        rect = m_system.screenToClient(m_parent, rect);
        if (m_vertical) {
            rect.top = y;
            rect.bottom = y + cy;
        } else {
            rect.left = x;
            rect.right = x + cx;
        }
        // The &= does not short-circuit, so a child that fails does not stop the later ones from
        // moving.
        moved &= child->move(rect.left, rect.top, rect.width(), rect.height(), flags);
    }
    return moved;
}

namespace {

void sizeOf(const CPainContainer *pane, int &width, int &height) {
    PainRect rect;
    width = height = 0;
    if (pane && pane->getRect(rect)) {
        rect = rect.normalized();
        width = rect.width();
        height = rect.height();
    }
}

} // namespace

// The size is kept from this moment rather than read at each move, so a head squeezed by a small
// extent regains its full size when there is room again.
void CPainContainerSplit::setHead(std::unique_ptr<CPainContainer> head) {
    m_head = std::move(head);
    sizeOf(m_head.get(), m_headWidth, m_headHeight);
}

void CPainContainerSplit::setBody(std::unique_ptr<CPainContainer> body) {
    m_body = std::move(body);
}

void CPainContainerSplit::setTail(std::unique_ptr<CPainContainer> tail) {
    m_tail = std::move(tail);
    sizeOf(m_tail.get(), m_tailWidth, m_tailHeight);
}

// Needs the body in place; without it both gaps keep their earlier values. Overlapping parts give
// a gap of 0. Vertically, a head ending at 40 and a body starting at 46 give 6.
void CPainContainerSplit::measureGaps() {
    PainRect head, body, tail;
    if (m_body && m_body->getRect(body)) {
        if (m_head && m_head->getRect(head))
            m_gapHead = std::max(0, m_vertical ? body.top - head.bottom : body.left - head.right);
        if (m_tail && m_tail->getRect(tail))
            m_gapTail = std::max(0, m_vertical ? tail.top - body.bottom : tail.left - body.right);
    }
}

bool CPainContainerSplit::isVisible() const {
    return (m_head && m_head->isVisible()) || (m_body && m_body->isVisible()) ||
           (m_tail && m_tail->isVisible());
}

bool CPainContainerSplit::show(int command) {
    for (CPainContainer *part : {m_head.get(), m_body.get(), m_tail.get()})
        if (part)
            part->show(command);
    return true;
}

bool CPainContainerSplit::getRect(PainRect &rect) const {
    rect = unionOfPanes({m_head.get(), m_body.get(), m_tail.get()});
    return true;
}

bool CPainContainerSplit::move(int x, int y, int cx, int cy, unsigned flags) {
    // The caller's x and y don't count under SWP_NOMOVE, yet the parts are computed from them, so
    // the start comes from the first part present.
    if (flags & SWP_NOMOVE) {
        const CPainContainer *first = m_head ? m_head.get() : m_body ? m_body.get() : m_tail.get();
        PainRect rect;
        if (first && first->getRect(rect)) {
            rect = m_system.screenToClient(m_parent, rect);
            x = rect.left;
            y = rect.top;
        }
    }
    // Worked along the split's axis: position p and extent e, the other axis
    // (q, f) is the same for every part.
    int p = m_vertical ? y : x;
    int e = m_vertical ? cy : cx;
    const int q = m_vertical ? x : y;
    const int f = m_vertical ? cx : cy;
    const auto rectOf = [&](int at, int extent) {
        return m_vertical ? PainRect{q, at, q + f, at + extent}
                          : PainRect{at, q, at + extent, q + f};
    };

    // Room goes to the head first, then the tail, and the body gets what is left. With x 0, cx
    // 100, head 20, tail 30 and both gaps 5, the head takes 0 to 20, the tail 70 to 100 and the
    // body 25 to 65. With cx 40 the tail shrinks to 25 to 40 and the body is left with nothing.
    const int h = std::min(m_vertical ? m_headHeight : m_headWidth, e);
    const PainRect head = rectOf(p, h);
    p += h + m_gapHead;
    e = std::max(0, e - h - m_gapHead);
    const int t = std::min(m_vertical ? m_tailHeight : m_tailWidth, e);
    // Here e still includes the tail, so p + e is the far edge of the whole extent.
    const PainRect tail = rectOf(p + e - t, t);
    e = std::max(0, e - t - m_gapTail);
    const PainRect body = rectOf(p, e);

    // A tail behind another part must shift when the extent changes, even if the split itself
    // stays put; a lone tail keeps the flag.
    const unsigned tailFlags = m_head || m_body ? flags & ~unsigned(SWP_NOMOVE) : flags;
    bool moved = true;
    const auto place = [&](CPainContainer *part, const PainRect &rect, unsigned partFlags) {
        if (!part)
            return;
        // A part without room is hidden instead of being given an empty rectangle, and this does
        // not count as a failed move.
        if (rect.isEmpty())
            part->show(SW_HIDE);
        else
            moved &= part->move(rect.left, rect.top, rect.width(), rect.height(), partFlags);
    };
    place(m_body.get(), body, flags);
    place(m_head.get(), head, flags);
    place(m_tail.get(), tail, tailFlags);
    return moved;
}

// The y and height passed in are ignored; the inner pane's present top, converted to the dialog's
// client coordinates, and its height are used instead.
bool CPainContainerNoMoveTop::move(int x, int, int cx, int, unsigned flags) {
    PainRect rect;
    m_inner->getRect(rect);
    rect = m_system.screenToClient(m_dialog, rect);
    return m_inner->move(x, rect.top, cx, rect.height(), flags);
}

} // namespace panes
