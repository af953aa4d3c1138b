// The listeners of a list control and the notifier that holds them. A list
// control is its own notifier: every event passes the control, seen as its
// CListCtrlNotifier, first, and a listener finds the control again by a
// dynamic cast. The notifier owns what it holds.
#pragma once

#include <list>
#include <string>
#include <vector>

class CListCtrlNotifyListener;

class CListCtrlNotifier {
  public:
    virtual ~CListCtrlNotifier() = default;
    // False for a null listener and for one already held; otherwise the
    // notifier takes it over.
    virtual bool addListener(CListCtrlNotifyListener *listener) = 0;
    // False for a null listener and for one not held; otherwise it is deleted.
    virtual bool removeListener(CListCtrlNotifyListener *listener) = 0;
};

class CListCtrlNotifyListener {
  public:
    virtual ~CListCtrlNotifyListener() = default;
    // The focused item of the source changed state.
    virtual void on_item_changed(CListCtrlNotifier *source) = 0;
};

// The drag-and-drop events. Coordinates are in the source list's client
// coordinates; key flags are the mouse message's (Qt keyboard modifiers and
// buttons in the Qt control).
class CNotifyListenerEx : public CListCtrlNotifyListener {
  public:
    // Items dragged inside one list were dropped on it at dropIndex.
    virtual void on_item_move(CListCtrlNotifier *source, int draggedItem, int dropIndex) = 0;
    virtual void on_begin_drag(CListCtrlNotifier *source) = 0;
    // The drag ended, by a drop or cancelled; always before the drop event.
    virtual void on_end_drag(CListCtrlNotifier *source) = 0;
    virtual void on_drag_over(CListCtrlNotifier *source, unsigned keyFlags, int x, int y) = 0;
    // The drag ended outside the source list, or anywhere when the list has
    // no drop permission: the listener decides what lies under the point.
    virtual void on_item_drop(CListCtrlNotifier *source, unsigned keyFlags, int x, int y) = 0;
    // Local files dropped on the list, in the order the drop named them.
    virtual void on_drop_files(CListCtrlNotifier *source,
                               const std::vector<std::string> &files) = 0;
};

class CListCtrlNotifierImpl : public CListCtrlNotifier {
  public:
    CListCtrlNotifierImpl() = default;
    ~CListCtrlNotifierImpl() override;
    CListCtrlNotifierImpl(const CListCtrlNotifierImpl &) = delete;
    CListCtrlNotifierImpl &operator=(const CListCtrlNotifierImpl &) = delete;

    bool addListener(CListCtrlNotifyListener *listener) override;
    bool removeListener(CListCtrlNotifyListener *listener) override;
    // on_item_changed of every listener, in the order they were added.
    void notifyItemChanged(CListCtrlNotifier *source);
    // The listeners in the order added; the control walks them for the drag events.
    const std::list<CListCtrlNotifyListener *> &getListeners() const { return listeners; }
    int getListenerCount() const { return listenerCount; }

  private:
    std::list<CListCtrlNotifyListener *> listeners;
    int listenerCount = 0;
};
