/*
 * Turns pointer and window movement into positions for two panes and the bar between them. The
 * idle and drag trackers share layoutAroundBar, which cuts the union of both panes at the bar; the
 * drag tracker also holds the mouse capture from start to end. The follow tracker stores a pane's
 * margin to its window at start and restores it on later steps, and CPainSizerWindow runs two
 * trackers and owns their panes. Window rectangles and the cursor are in screen coordinates while
 * windows are placed in client coordinates of the parent, hence the conversions throughout.
 */
#include "panes/PainTracker.h"

#include <set>

namespace panes {

namespace {

// The second pane when its rectangle is not empty, else the first.
CPainContainer *attachedPane(const PainTrackInformation &record, PainRect &rect) {
    PainRect second;
    if (record.second && record.second->getRect(second) && !second.normalized().isEmpty()) {
        rect = second.normalized();
        return record.second;
    }
    // Cleared first so that a missing first pane does not leave the caller's old values behind.
    // The rectangle then belongs to the pane returned, which limitSizing relies on when it picks a
    // minimum.
    rect = {};
    if (record.first)
        record.first->getRect(rect);
    rect = rect.normalized();
    return record.first;
}

} // namespace

// The result is in screen coordinates. If either pane is missing it is the reset rectangle, not
// the other pane's.
void CPainTrackerSplitter::unionRect(PainRect &rect, const CPainContainer *a,
                                     const CPainContainer *b) {
    rect = {};
    if (!a || !b)
        return;
    rect = unionOfPanes({a, b}).normalized();
}

void CPainTrackerSplitter::setSplitterCursor(PainWindow window, bool vertical) {
    // Vertical means the panes are stacked, so the bar moves up and down.
    m_system.setCursor(window, vertical ? PainCursor::SizeNS : PainCursor::SizeWE);
}

// Expects bar in client coordinates of the parent and does not move the bar window itself. With a
// union from y 10 to 266 and a bar from 148 to 154, the first pane gets 10 to 148 and the second
// 154 to 266; both take the full width of the union.
void CPainTrackerSplitter::layoutAroundBar(const PainTrackInformation &record,
                                           const PainRect &bar) {
    PainRect all;
    unionRect(all, record.first, record.second);
    all = m_system.screenToClient(record.parent, all);
    PainRect first = all;
    PainRect second = all;
    if (record.vertical) {
        first.bottom = bar.top;
        second.top = bar.bottom;
    } else {
        first.right = bar.left;
        second.left = bar.right;
    }
    const auto place = [](CPainContainer *pane, PainRect rect) {
        if (!pane)
            return;
        rect = rect.normalized();
        // A pane without room is hidden instead of being moved to an empty rectangle.
        // SWP_SHOWWINDOW in the other branch brings it back once it has room again.
        if (rect.isEmpty())
            pane->show(SW_HIDE);
        else
            pane->move(rect.left, rect.top, rect.width(), rect.height(),
                       SWP_NOZORDER | SWP_SHOWWINDOW);
    };
    place(record.first, first);
    place(record.second, second);
}

// Succeeds even without a record or with an incomplete one; the layout is then skipped and the
// tracker can still answer cursor and button calls.
bool CPainTrackerSplitterIdle::start(PainPoint, const PainTrackInformation *record) {
    if (!record)
        return true;
    if (record->parent && record->bar && record->first && record->second) {
        // The bar has to be placed before its rectangle is read below, or the panes would be laid
        // out around its old position.
        if (record->flags & PainTrackInformation::PlaceAtPosition)
            placeBarAtPosition(*record);
        PainRect bar;
        if (m_system.getWindowRect(record->bar, bar))
            layoutAroundBar(*record, m_system.screenToClient(record->parent, bar));
    }
    m_vertical = record->vertical;
    return true;
}

void CPainTrackerSplitterIdle::placeBarAtPosition(const PainTrackInformation &record) {
    PainRect bar;
    if (!m_system.getWindowRect(record.bar, bar))
        return;
    bar = m_system.screenToClient(record.parent, bar);
    PainRect all;
    unionRect(all, record.first, record.second);
    all = m_system.screenToClient(record.parent, all);
    if (record.vertical) {
        // The position counts from the top of the union. With a union from 10 to 266, minimums of
        // 40 and 50 and a 6-pixel bar, low is 50 and high is 210. Position 100 gives 110, position
        // 500 gives 510 and is held to 210, and -5 gives 5 and is raised to 50.
        const int low = all.top + record.firstMinimum;
        const int high = all.bottom - record.secondMinimum - bar.height();
        const int wanted = all.top + record.position;
        const int top = wanted < low ? low : std::min(wanted, high);
        m_system.setWindowPos(record.bar, bar.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else {
        const int low = all.left + record.firstMinimum;
        const int high = all.right - record.secondMinimum - bar.width();
        const int wanted = all.left + record.position;
        const int left = wanted < low ? low : std::min(wanted, high);
        m_system.setWindowPos(record.bar, left, bar.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

// True means the splitter cursor was set. The pointer is read from the window system, and a hit
// test other than HTCLIENT is refused even when the pointer is over the bar.
bool CPainTrackerSplitterIdle::onSetCursor(PainWindow owner, int hitTest, PainWindow bar) {
    PainRect rect;
    if (!owner || !bar || hitTest != HTCLIENT || !m_system.getWindowRect(bar, rect) ||
        !rect.contains(m_system.getCursorPos()))
        return false;
    setSplitterCursor(owner, m_vertical);
    return true;
}

// True for a press inside the bar; a release gives false.
bool CPainTrackerSplitterIdle::onButton(bool down, PainWindow bar, PainPoint screenPoint) {
    PainRect rect;
    return down && bar && m_system.getWindowRect(bar, rect) && rect.contains(screenPoint);
}

bool CPainTrackerSplitterDrag::start(PainPoint point, const PainTrackInformation *record) {
    if (!record || !record->parent || !record->bar || !record->first || !record->second)
        return false;
    // Copied because the record passed in may not outlive this call: createTracker passes the
    // address of a local.
    m_record = *record;
    if (!m_system.getWindowRect(m_record.bar, m_barAtStart))
        return false;
    // Where inside the bar it was grabbed. A press at y 162 on a bar whose top is at 160 gives 2,
    // which later moves subtract so the bar does not jump to the pointer.
    m_grabOffset = {point.x - m_barAtStart.left, point.y - m_barAtStart.top};
    // Taken after the last check that can fail, so a refused start leaves no capture to release.
    m_system.setCapture(m_record.parent);
    return true;
}

bool CPainTrackerSplitterDrag::onSetCursor(PainWindow owner, int, PainWindow) {
    setSplitterCursor(owner ? owner : m_record.parent, m_record.vertical);
    return false;
}

// Reads the cursor itself, so the caller passes no point. It needs a successful start, and changed
// is set even when the bar's rectangle cannot be read.
void CPainTrackerSplitterDrag::onMouseMove(bool &changed) {
    changed = true;
    PainRect bar;
    if (!m_system.getWindowRect(m_record.bar, bar))
        return;
    bar = m_system.screenToClient(m_record.parent, bar);
    // Kept in screen coordinates to compare with the cursor; clientLimit is the same area for
    // placing the bar. A union from screen y 60 to 316 with minimums 40 and 50 gives 100 to 266,
    // or 50 to 216 in a client area that starts at 50.
    PainRect limit;
    unionRect(limit, m_record.first, m_record.second);
    if (m_record.vertical) {
        limit.top += m_record.firstMinimum;
        limit.bottom -= m_record.secondMinimum;
    } else {
        limit.left += m_record.firstMinimum;
        limit.right -= m_record.secondMinimum;
    }
    const PainRect clientLimit = m_system.screenToClient(m_record.parent, limit);
    const PainPoint cursor = m_system.getCursorPos();
    PainPoint grabbed = m_system.screenToClient(
        m_record.parent, PainPoint{cursor.x - m_grabOffset.x, cursor.y - m_grabOffset.y});
    PainRect placed = bar;
    if (m_record.vertical) {
        int top = grabbed.y;
        // Outside the limits, sideways too, the bar snaps to the end nearer the cursor. The far
        // end subtracts the bar's height so that the whole bar fits: 216 - 6 = 210.
        if (!limit.contains(cursor))
            top = cursor.y < (limit.top + limit.bottom) / 2
                      ? clientLimit.top
                      : clientLimit.bottom - m_barAtStart.height();
        placed = {bar.left, top, bar.left + bar.width(), top + bar.height()};
    } else {
        int left = grabbed.x;
        if (!limit.contains(cursor))
            left = cursor.x < (limit.left + limit.right) / 2
                       ? clientLimit.left
                       : clientLimit.right - m_barAtStart.width();
        placed = {left, bar.top, left + bar.width(), bar.top + bar.height()};
    }
    // The panes are laid out from the computed rectangle, so this does not depend on the bar
    // window having moved yet.
    layoutAroundBar(m_record, placed);
    m_system.setWindowPos(m_record.bar, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CPainTrackerSplitterDrag::end() {
    m_system.releaseCapture();
}

bool CPainTrackerFollow::start(PainPoint, const PainTrackInformation *record) {
    if (!record || !record->parent || !record->first || !record->second)
        return false;
    m_record = *record;
    PainRect window, pane;
    m_system.getWindowRect(m_record.parent, window);
    attachedPane(m_record, pane);
    // With the window's right edge at 500 and the pane's at 480 the margin is 20. Both margins are
    // stored, though a later step uses the one for the record's axis.
    m_rightMargin = window.right - pane.right;
    m_bottomMargin = window.bottom - pane.bottom;
    return true;
}

void CPainTrackerFollow::onMouseMove(bool &changed) {
    changed = true;
    PainRect window, pane;
    m_system.getWindowRect(m_record.parent, window);
    CPainContainer *moved = attachedPane(m_record, pane);
    if (!moved)
        return;
    int right = pane.right;
    int bottom = pane.bottom;
    // One edge follows the window and the other stays where it is. If the window's right edge goes
    // from 500 to 600 with a margin of 20, the pane's goes to 580.
    if (m_record.vertical)
        bottom = window.bottom - m_bottomMargin;
    else
        right = window.right - m_rightMargin;
    // SWP_NOMOVE makes the zero origin irrelevant: the pane is resized in place.
    moved->move(0, 0, right - pane.left, bottom - pane.top, SWP_NOMOVE | SWP_NOZORDER);
}

CPainSizerWindow::CPainSizerWindow(PainWindowSystem &system, const PainTrackInformation &first,
                                   const PainTrackInformation &second,
                                   std::unique_ptr<CPainTracker> firstTracker,
                                   std::unique_ptr<CPainTracker> secondTracker)
    : m_system(system) {
    m_entries[0].record = first;
    m_entries[0].tracker = std::move(firstTracker);
    m_entries[1].record = second;
    m_entries[1].tracker = std::move(secondTracker);
    // The sizer measures margins of its own for limitSizing, apart from those in the follow
    // trackers. A pane with an empty rectangle leaves them at their initial values.
    for (Entry &entry : m_entries) {
        const PainTrackInformation &r = entry.record;
        if (!((r.parent && r.first) || r.second))
            continue;
        PainRect window, pane;
        m_system.getWindowRect(r.parent, window);
        attachedPane(r, pane);
        if (pane.isEmpty())
            continue;
        entry.rightMargin = window.right - pane.right;
        entry.bottomMargin = window.bottom - pane.bottom;
    }
}

// The records' panes are raw pointers owned by the sizer. The trackers go first because they hold
// copies of those pointers, and the set makes sure a pane named by both records is deleted once.
CPainSizerWindow::~CPainSizerWindow() {
    std::set<CPainContainer *> panes;
    for (Entry &entry : m_entries) {
        entry.tracker.reset();
        panes.insert(entry.record.first);
        panes.insert(entry.record.second);
    }
    for (CPainContainer *pane : panes)
        delete pane;
}

// Overwrites changed: it becomes true if at least one tracker reports a change and false if none
// does.
void CPainSizerWindow::update(bool &changed) {
    bool any = false;
    for (Entry &entry : m_entries) {
        if (!entry.tracker)
            continue;
        bool one = false;
        entry.tracker->onMouseMove(one);
        any |= one;
    }
    changed = any;
}

// Works in screen coordinates and can only push the right and bottom edges outwards. A pane whose
// left is at 110, with a minimum of 100 and a margin of 20, keeps the right edge at 230 or beyond;
// a larger rectangle passes unchanged.
void CPainSizerWindow::limitSizing(int, PainRect &rect) {
    for (Entry &entry : m_entries) {
        const PainTrackInformation &r = entry.record;
        PainRect pane;
        const CPainContainer *attached = attachedPane(r, pane);
        if (!attached)
            continue;
        // The minimum must belong to the pane that is attached. Without MinimumInWindow it counts
        // as zero and the margin alone limits the window.
        int minimum = attached == r.second ? r.secondMinimum : r.firstMinimum;
        if (!(r.flags & PainTrackInformation::MinimumInWindow))
            minimum = 0;
        if (r.vertical)
            rect.bottom = std::max(rect.bottom, pane.top + minimum + entry.bottomMargin);
        else
            rect.right = std::max(rect.right, pane.left + minimum + entry.rightMargin);
    }
}

} // namespace panes
