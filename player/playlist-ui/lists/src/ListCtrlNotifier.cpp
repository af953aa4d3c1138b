/*
 * Keeps listeners in the order added, each once, and deletes them on removal or with the notifier;
 * they must therefore come from new and have no other owner.
 */
#include "playlistui/ListCtrlNotifier.h"

#include <algorithm>

CListCtrlNotifierImpl::~CListCtrlNotifierImpl() {
    for (CListCtrlNotifyListener *listener : listeners)
        delete listener;
}

bool CListCtrlNotifierImpl::addListener(CListCtrlNotifyListener *listener) {
    if (!listener || std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
        return false;
    listeners.push_back(listener);
    ++listenerCount;
    return true;
}

bool CListCtrlNotifierImpl::removeListener(CListCtrlNotifyListener *listener) {
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (!listener || found == listeners.end())
        return false;
    listeners.erase(found);
    --listenerCount;
    delete listener;
    return true;
}

// A listener must not be removed from inside its callback, since the loop still stands on its list
// node.
void CListCtrlNotifierImpl::notifyItemChanged(CListCtrlNotifier *source) {
    for (CListCtrlNotifyListener *listener : listeners)
        listener->on_item_changed(source);
}
