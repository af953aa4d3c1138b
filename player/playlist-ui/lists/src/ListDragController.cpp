/*
 * Runs a drag over a list through its port. beginDrag takes the capture, each mouse move switches
 * auto-scroll and moves the insert mark, and the button release or a cancel passes through
 * endDrag, which undoes all of that before any drop is reported. The mark is an inverted rectangle
 * on the screen, so insertMarkItem and insertMarkRect must always match what is drawn.
 */
#include "playlistui/ListDragController.h"

#include "playlistui/ItemSelectedManager.h"

using namespace playlistui;

ListDragController::ListDragController(ListControlPort &port, CListCtrlNotifier *source,
                                       const CListCtrlNotifierImpl &notifier,
                                       const CItemSelectedManager &selection)
    : port(port), source(source), notifier(notifier), selection(selection) {}

template <typename Call> void ListDragController::toListeners(Call call) {
    // Listeners that implement only the base interface fail the cast and are skipped.
    for (CListCtrlNotifyListener *listener : notifier.getListeners())
        if (auto *ex = dynamic_cast<CNotifyListenerEx *>(listener))
            call(*ex);
}

int ListDragController::getScrollZone(ListPoint point) const {
    unsigned flags = 0;
    const int hit = port.hitTest(point, flags);
    const int top = port.getTopIndex();
    const int page = port.getCountPerPage();
    int threshold = top + page;
    // Near the end of the list the row below the page may not exist; then
    // there is no partly shown row to count and the threshold stays.
    ListRect next;
    if (port.getItemRect(top + page, next)) {
        const ListRect client = port.getClientRect();
        // When less than 60 percent of the partly shown row is visible, the last whole row scrolls
        // down as well. With top 10, page 5 and rows 20 pixels high, 11 visible pixels of row 15
        // lower the threshold from 15 to 14; 12 pixels leave it.
        if ((client.bottom - next.top) * 10 < 6 * next.height())
            threshold = top + page - 1;
    }
    // The header lies inside the list but over no item: it scrolls up
    // whatever the hit test says of it.
    if (port.isHeaderVisible() && port.getHeaderRect().contains(point))
        return ZoneScrollUp;
    if (flags & LVHT_NOWHERE)
        return ZoneEmpty;
    if (hit == -1)
        return ZoneNone;
    if (hit == top)
        return ZoneScrollUp;
    if (hit >= threshold)
        return ZoneScrollDown;
    return ZoneNone;
}

int ListDragController::getDropIndex(ListPoint point) const {
    unsigned flags = 0;
    const int hit = port.hitTest(point, flags);
    if (hit != -1)
        return hit;
    // A point in the window but on no item means the place after the last row: 3 in a list of
    // three rows, 0 in an empty one.
    return port.isInWindow(point) ? port.getItemCount() : -1;
}

void ListDragController::startAutoScroll() {
    // Mouse moves call this repeatedly; without the test each one would start the timer anew.
    if (autoScrolling)
        return;
    port.startTimer(autoScrollInterval);
    autoScrolling = true;
}

void ListDragController::stopAutoScroll() {
    if (autoScrolling)
        port.stopTimer();
    autoScrolling = false;
}

void ListDragController::onAutoScrollTick() {
    if (!autoScrolling)
        return;
    const int zone = getScrollZone(port.getCursorPos());
    if (zone != ZoneScrollUp && zone != ZoneScrollDown)
        return;
    // The mark goes before the contents move under it. Erasing also resets insertMarkItem, so
    // drawInsertMark draws again even if the cursor is still over the same row.
    eraseInsertMark();
    scrollOneRow(zone == ZoneScrollUp);
    drawInsertMark();
}

void ListDragController::scrollOneRow(bool up) {
    const int top = port.getTopIndex();
    const int page = port.getCountPerPage();
    ListRect item;
    if (!port.getItemRect(top, item))
        return;
    if (up) {
        port.scrollBy(item.top - item.bottom);
    } else {
        port.scrollBy(item.bottom - item.top);
        // top was read before the scroll: with top 10 and page 5 this redraws row 14, until then
        // the last whole row.
        port.redrawItems(top + page - 1, top + page - 1);
    }
}

void ListDragController::drawInsertMark() {
    const ListPoint p = port.getCursorPos();
    unsigned flags = 0;
    const int hit = port.hitTest(p, flags);
    const int count = port.getItemCount();
    int markItem = -1;
    ListRect rect;
    if (hit == -1) {
        if (!(flags & LVHT_NOWHERE))
            return;
        if (port.isHeaderVisible() && port.getHeaderRect().contains(p)) {
            markItem = port.getTopIndex();
            if (!port.getItemRect(markItem, rect))
                return;
        } else {
            markItem = count;
            // An empty list has no last row to carry the mark, so none is drawn.
            if (!port.getItemRect(count - 1, rect))
                return;
        }
    } else {
        if (!(flags & LVHT_ONITEM))
            return;
        if (hit < port.getTopIndex())
            return;
        markItem = hit;
        if (!port.getItemRect(hit, rect))
            return;
    }
    // Inverting the same rectangle again would make the mark vanish.
    if (markItem == insertMarkItem)
        return;
    // For a row from 100 to 120 the mark covers 117 to 120 when it stands after the last row,
    // otherwise 100 to 103, or the whole row with dropOnItem.
    if (markItem == count)
        rect.top = rect.bottom - insertMarkHeight;
    else if (!dropOnItem)
        rect.bottom = rect.top + insertMarkHeight;
    if (insertMarkItem != -1)
        port.invertRect(insertMarkRect);
    insertMarkItem = markItem;
    insertMarkRect = rect;
    port.invertRect(insertMarkRect);
}

void ListDragController::eraseInsertMark() {
    if (insertMarkItem == -1)
        return;
    const int last = port.getItemCount() - 1;
    // The mark after the last row is drawn inside that row, so an index past the end is brought
    // back to it.
    const int item = insertMarkItem > last ? last : insertMarkItem;
    insertMarkItem = -1;
    port.redrawItems(item, item);
}

bool ListDragController::beginDrag(int item) {
    if (!dragPermission)
        return false;
    dragging = true;
    insertMarkItem = -1;
    draggedItem = item;
    port.setCapture(true);
    port.takeFocus();
    toListeners([this](CNotifyListenerEx &l) { l.on_begin_drag(source); });
    return true;
}

void ListDragController::onMouseMove(unsigned keyFlags, ListPoint point) {
    if (!dragging)
        return;
    if (dropPermission) {
        // The empty area starts the timer too, but its ticks scroll nothing there.
        if (getScrollZone(point) == ZoneNone)
            stopAutoScroll();
        else
            startAutoScroll();
        drawInsertMark();
    }
    toListeners([&](CNotifyListenerEx &l) { l.on_drag_over(source, keyFlags, point.x, point.y); });
}

void ListDragController::endDrag() {
    if (!dragging)
        return;
    stopAutoScroll();
    eraseInsertMark();
    // Cleared before the listeners are told, so a listener that calls endDrag again returns at
    // once.
    dragging = false;
    port.setCapture(false);
    toListeners([this](CNotifyListenerEx &l) { l.on_end_drag(source); });
}

void ListDragController::onLeftButtonUp(unsigned keyFlags, ListPoint point) {
    if (!dragging)
        return;
    // draggedItem survives endDrag and is still needed for the move below.
    endDrag();
    const int pos = getDropIndex(point);
    if (dropPermission && pos != -1) {
        if (selection.isMovePermitted(pos)) {
            const int dragged = draggedItem;
            toListeners([&](CNotifyListenerEx &l) { l.on_item_move(source, dragged, pos); });
        }
        // A refused move ends here silently; on_item_drop is not sent in its place.
        return;
    }
    toListeners([&](CNotifyListenerEx &l) { l.on_item_drop(source, keyFlags, point.x, point.y); });
}

void ListDragController::cancelDrag() {
    endDrag();
}

void ListDragController::onDestroy() {
    stopAutoScroll();
}
