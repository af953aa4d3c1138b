// Making trackers, sizers and panes.
#pragma once

#include "panes/PainContainer.h"
#include "panes/PainTracker.h"

#include <memory>
#include <vector>

namespace panes {

class CPainFactory {
  public:
    enum Kind { Idle = 0, IdleAtPosition = 1, Drag = 2, Null = 3, Follow = 4 };

    explicit CPainFactory(PainWindowSystem &system) : m_system(system) {}

    // A started tracker of the kind, null for an unknown kind or one that
    // does not start. Only kind 1 sees flag 4 (place the bar at the stored
    // position); the others start on a copy without it.
    std::unique_ptr<CPainTracker> createTracker(int kind, PainPoint point,
                                                const PainTrackInformation *record);
    // A sizer over copies of both records, b handled first; it takes over
    // the panes of both. Null when a record lacks a parent, a first or a
    // second pane (an empty pane will do as second).
    std::unique_ptr<CPainSizer> createSizer(const PainTrackInformation &a,
                                            const PainTrackInformation &b);
    std::unique_ptr<CPainSizer> createNullSizer();

  private:
    PainWindowSystem &m_system;
};

class CPainBuilder {
  public:
    enum ContainerKind { ListKind = 0, SplitKind = 1 };
    enum Role { Head = 1, Body = 2, Tail = 3 };
    struct Entry {
        std::unique_ptr<CPainContainer> pane;
        int role = 0;
    };

    explicit CPainBuilder(PainWindowSystem &system) : m_system(system) {}

    // Null for a missing window.
    std::unique_ptr<CPainContainer> makeWindowPane(PainWindow window);
    std::unique_ptr<CPainContainer> makeEmptyPane();
    // Members that exist, each at its offset from the anchor as they stand now.
    std::unique_ptr<CPainContainerGroup> makeGroup(PainWindow dialog, int anchorId,
                                                   const std::vector<int> &memberIds);
    // Window panes of the dialog's controls that exist, in order.
    std::unique_ptr<CPainContainerList> makeIdList(PainWindow dialog, bool vertical,
                                                   const std::vector<int> &controlIds);
    // Kind 0: a list of every pane given; kind 1: a split of the head, body
    // and tail roles (a role given twice keeps the last) with the gaps
    // measured; other kinds null. The entries' panes are taken over: those
    // a container does not hold are deleted.
    std::unique_ptr<CPainContainer> makeContainer(int kind, bool vertical, PainWindow parent,
                                                  std::vector<Entry> entries);
    std::unique_ptr<CPainContainer> makeNoMoveTop(PainWindow dialog,
                                                  std::unique_ptr<CPainContainer> inner);

  private:
    PainWindowSystem &m_system;
};

} // namespace panes
