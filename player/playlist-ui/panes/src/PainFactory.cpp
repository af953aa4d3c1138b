/*
 * Creates trackers, sizers and containers and hands them to the caller as unique pointers.
 * CPainFactory does more than allocate: a tracker is started before it is returned, so a non-null
 * result is ready for mouse and cursor calls, and null means the kind is unknown or the start was
 * refused. A window sizer is built from two follow trackers and takes over the panes its records
 * point to. CPainBuilder wraps dialog controls in panes and gathers panes into groups, lists and
 * splits, skipping controls that cannot be found.
 */
#include "panes/PainFactory.h"

namespace panes {

std::unique_ptr<CPainTracker> CPainFactory::createTracker(int kind, PainPoint point,
                                                          const PainTrackInformation *record) {
    std::unique_ptr<CPainTracker> tracker;
    switch (kind) {
    case Idle:
    case IdleAtPosition:
        tracker = std::make_unique<CPainTrackerSplitterIdle>(m_system);
        break;
    case Drag:
        tracker = std::make_unique<CPainTrackerSplitterDrag>(m_system);
        break;
    case Null:
        tracker = std::make_unique<CPainTrackerNull>();
        break;
    case Follow:
        tracker = std::make_unique<CPainTrackerFollow>(m_system);
        break;
    default:
        return nullptr;
    }
    bool started = false;
    // IdleAtPosition is the one kind that gets the caller's record as it is, so its
    // PlaceAtPosition flag can move the bar. The other kinds get a copy with the flag cleared,
    // which leaves the caller's record unchanged.
    if (kind == IdleAtPosition || !record) {
        started = tracker->start(point, record);
    } else {
        // The copy ends with this block. A tracker that needs the record after start must keep its
        // own, as the drag and follow trackers do.
        PainTrackInformation copy = *record;
        copy.flags &= ~PainTrackInformation::PlaceAtPosition;
        started = tracker->start(point, &copy);
    }
    if (!started)
        return nullptr;
    return tracker;
}

// On success the sizer owns the first and second panes of both records and deletes them, so the
// caller must have released them. On null nothing was taken and the caller still owns them.
std::unique_ptr<CPainSizer> CPainFactory::createSizer(const PainTrackInformation &a,
                                                      const PainTrackInformation &b) {
    for (const PainTrackInformation *r : {&a, &b})
        if (!r->parent || !r->first || !r->second)
            return nullptr;
    // The checks above are the ones the follow tracker makes in start, so both trackers start.
    auto followB = createTracker(Follow, {}, &b);
    auto followA = createTracker(Follow, {}, &a);
    // The order is swapped: b becomes the sizer's first entry and is updated before a.
    return std::make_unique<CPainSizerWindow>(m_system, b, a, std::move(followB),
                                              std::move(followA));
}

std::unique_ptr<CPainSizer> CPainFactory::createNullSizer() {
    return std::make_unique<CPainSizerNull>();
}

// Null in gives null out, so makeIdList can pass a lookup result straight in and test the pane.
std::unique_ptr<CPainContainer> CPainBuilder::makeWindowPane(PainWindow window) {
    if (!window)
        return nullptr;
    return std::make_unique<CPainContainerWindow>(m_system, window);
}

std::unique_ptr<CPainContainer> CPainBuilder::makeEmptyPane() {
    return std::make_unique<CPainContainerEmpty>();
}

std::unique_ptr<CPainContainerGroup> CPainBuilder::makeGroup(PainWindow dialog, int anchorId,
                                                             const std::vector<int> &memberIds) {
    auto group = std::make_unique<CPainContainerGroup>(m_system, dialog, anchorId);
    PainRect anchor;
    if (const PainWindow window = dialog ? m_system.getDlgItem(dialog, anchorId) : nullptr)
        m_system.getWindowRect(window, anchor);
    for (int id : memberIds) {
        const PainWindow member = dialog ? m_system.getDlgItem(dialog, id) : nullptr;
        PainRect rect;
        if (!member || !m_system.getWindowRect(member, rect))
            continue;
        // Members are stored as offsets from the anchor's top left corner. An anchor at (20, 20)
        // and a member at (25, 45) give (5, 25).
        group->addMember({id, rect.left - anchor.left, rect.top - anchor.top});
    }
    return group;
}

std::unique_ptr<CPainContainerList> CPainBuilder::makeIdList(PainWindow dialog, bool vertical,
                                                             const std::vector<int> &controlIds) {
    auto list = std::make_unique<CPainContainerList>(m_system, dialog, vertical);
    for (int id : controlIds)
        if (auto pane = makeWindowPane(dialog ? m_system.getDlgItem(dialog, id) : nullptr))
            list->add(std::move(pane));
    return list;
}

// Takes over the panes in entries. A list ignores the roles and keeps the entry order, while a
// split places panes by role; an entry with another role is destroyed with the vector.
std::unique_ptr<CPainContainer> CPainBuilder::makeContainer(int kind, bool vertical,
                                                            PainWindow parent,
                                                            std::vector<Entry> entries) {
    if (kind == ListKind) {
        auto list = std::make_unique<CPainContainerList>(m_system, parent, vertical);
        for (Entry &entry : entries)
            if (entry.pane)
                list->add(std::move(entry.pane));
        return list;
    }
    if (kind != SplitKind)
        return nullptr;
    auto split = std::make_unique<CPainContainerSplit>(m_system, parent, vertical);
    for (Entry &entry : entries) {
        if (!entry.pane)
            continue;
        if (entry.role == Head)
            split->setHead(std::move(entry.pane));
        else if (entry.role == Body)
            split->setBody(std::move(entry.pane));
        else if (entry.role == Tail)
            split->setTail(std::move(entry.pane));
    }
    // Must follow the setters, because the gaps are measured between the parts as they stand now.
    split->measureGaps();
    return split;
}

std::unique_ptr<CPainContainer> CPainBuilder::makeNoMoveTop(PainWindow dialog,
                                                            std::unique_ptr<CPainContainer> inner) {
    if (!inner)
        return nullptr;
    return std::make_unique<CPainContainerNoMoveTop>(m_system, dialog, std::move(inner));
}

} // namespace panes
