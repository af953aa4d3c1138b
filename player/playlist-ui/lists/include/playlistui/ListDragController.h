// The drag behaviour of a playlist list control without a window: scroll
// zones, the drop index, the insert mark, auto-scroll and the drag states,
// over a port that answers the list's geometry and carries out its effects.
// The Qt control is one port; the tests give a fake.
#pragma once

#include "playlistui/ListCtrlNotifier.h"
#include "playlistui/ListGeometry.h"

class CItemSelectedManager;

// What the drag behaviour asks of a list and does to it. Coordinates are the
// list's client coordinates.
class ListControlPort {
  public:
    virtual ~ListControlPort() = default;
    // The item under the point or -1, with LVHT_* flags: on an item, on no
    // item inside the list (the empty area and the header), or outside.
    virtual int hitTest(playlistui::ListPoint point, unsigned &flags) const = 0;
    virtual int getTopIndex() const = 0;
    // Rows that fit the client area whole.
    virtual int getCountPerPage() const = 0;
    virtual int getItemCount() const = 0;
    // The bounds of an item; false for an index that names none.
    virtual bool getItemRect(int item, playlistui::ListRect &rect) const = 0;
    virtual playlistui::ListRect getClientRect() const = 0;
    virtual bool isHeaderVisible() const = 0;
    virtual playlistui::ListRect getHeaderRect() const = 0;
    // Whether the point lies in the control's window (items, header, frame).
    virtual bool isInWindow(playlistui::ListPoint point) const = 0;
    virtual playlistui::ListPoint getCursorPos() const = 0;

    virtual void startTimer(int intervalMs) = 0;
    virtual void stopTimer() = 0;
    virtual void setCapture(bool captured) = 0;
    virtual void takeFocus() = 0;
    // Shows (or takes back) the inversion of a rectangle.
    virtual void invertRect(const playlistui::ListRect &rect) = 0;
    virtual void redrawItems(int first, int last) = 0;
    // Scrolls the contents by dy pixels (negative: towards the top).
    virtual void scrollBy(int dy) = 0;
};

class ListDragController {
  public:
    enum Zone { ZoneEmpty = 0, ZoneScrollUp = 1, ZoneScrollDown = 2, ZoneNone = 3 };
    static constexpr int insertMarkHeight = 3;
    static constexpr int autoScrollInterval = 200;

    // source is the control as its listeners see it; the listeners are those
    // of notifier; the selection decides whether a move inside the list is
    // permitted.
    ListDragController(ListControlPort &port, CListCtrlNotifier *source,
                       const CListCtrlNotifierImpl &notifier,
                       const CItemSelectedManager &selection);

    bool getDragPermission() const { return dragPermission; }
    void setDragPermission(bool permitted) { dragPermission = permitted; }
    bool getDropPermission() const { return dropPermission; }
    void setDropPermission(bool permitted) { dropPermission = permitted; }
    bool getDropOnItem() const { return dropOnItem; }
    void setDropOnItem(bool onItem) { dropOnItem = onItem; }

    int getScrollZone(playlistui::ListPoint point) const;
    int getDropIndex(playlistui::ListPoint point) const;

    void startAutoScroll();
    void stopAutoScroll();
    bool isAutoScrolling() const { return autoScrolling; }
    // One timer tick: scrolls a row when the cursor is in a scroll zone.
    void onAutoScrollTick();
    void scrollOneRow(bool up);

    void drawInsertMark();
    void eraseInsertMark();
    int getInsertMarkItem() const { return insertMarkItem; }
    const playlistui::ListRect &getInsertMarkRect() const { return insertMarkRect; }

    bool isDragging() const { return dragging; }
    int getDraggedItem() const { return draggedItem; }
    // A drag begins on the item (the list view's begin-drag); false without
    // drag permission.
    bool beginDrag(int item);
    void onMouseMove(unsigned keyFlags, playlistui::ListPoint point);
    // Left button up: ends the drag and reports the move or the drop.
    void onLeftButtonUp(unsigned keyFlags, playlistui::ListPoint point);
    // Esc or the right button: ends the drag without a drop event.
    void cancelDrag();
    void endDrag();
    // The window goes away: the timer must not outlive it.
    void onDestroy();

  private:
    template <typename Call> void toListeners(Call call);

    ListControlPort &port;
    CListCtrlNotifier *source;
    const CListCtrlNotifierImpl &notifier;
    const CItemSelectedManager &selection;

    bool dragging = false;
    int draggedItem = -1;
    int insertMarkItem = -1;
    bool autoScrolling = false;
    bool dragPermission = false;
    bool dropPermission = false;
    bool dropOnItem = false;
    playlistui::ListRect insertMarkRect;
};
