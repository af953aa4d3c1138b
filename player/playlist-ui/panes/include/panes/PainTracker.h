// Mouse states of a resizable dialog and its sizers. A tracker is replaced
// by deleting it (after `end`) and making the next one; trackers and their
// records never own panes. The idle tracker lays the panes out around a
// splitter bar and tells when a press on the bar starts a drag; the drag
// tracker moves the bar within the panes' minimums; the follow tracker keeps
// a pane attached to the window's right or bottom edge.
#pragma once

#include "panes/PainContainer.h"

#include <array>
#include <memory>

namespace panes {

struct PainTrackInformation {
    // Flag values.
    static constexpr int MinimumInWindow = 2; // the sizer counts the pane's minimum
    static constexpr int PlaceAtPosition = 4; // a kind-1 tracker places the bar at `position`

    PainWindow parent = nullptr;
    PainWindow bar = nullptr;
    CPainContainer *first = nullptr;
    CPainContainer *second = nullptr;
    bool vertical = false;
    int secondMinimum = 0;
    int firstMinimum = 0;
    int position = 0;
    int flags = 0;
};

class CPainTracker {
  public:
    virtual bool start(PainPoint point, const PainTrackInformation *record) = 0;
    virtual bool onSetCursor(PainWindow owner, int hitTest, PainWindow bar) = 0;
    // True: the caller switches to the next tracker.
    virtual bool onButton(bool down, PainWindow bar, PainPoint screenPoint) = 0;
    virtual void onMouseMove(bool &changed) = 0;
    virtual void end() = 0;
    virtual ~CPainTracker() = default;
};

class CPainTrackerSplitter : public CPainTracker {
  public:
    explicit CPainTrackerSplitter(PainWindowSystem &system) : m_system(system) {}
    // The union of the panes' screen rectangles; empty when either is missing.
    virtual void unionRect(PainRect &rect, const CPainContainer *a, const CPainContainer *b);

  protected:
    // Lays the two panes out on either side of the bar rectangle (client
    // coordinates): a pane left without room is hidden, any other shown.
    void layoutAroundBar(const PainTrackInformation &record, const PainRect &bar);
    void setSplitterCursor(PainWindow window, bool vertical);

    PainWindowSystem &m_system;
};

class CPainTrackerSplitterIdle : public CPainTrackerSplitter {
  public:
    using CPainTrackerSplitter::CPainTrackerSplitter;
    bool start(PainPoint point, const PainTrackInformation *record) override;
    bool onSetCursor(PainWindow owner, int hitTest, PainWindow bar) override;
    bool onButton(bool down, PainWindow bar, PainPoint screenPoint) override;
    void onMouseMove(bool &changed) override { changed = false; }
    void end() override {}

  private:
    void placeBarAtPosition(const PainTrackInformation &record);
    bool m_vertical = false;
};

class CPainTrackerSplitterDrag : public CPainTrackerSplitter {
  public:
    using CPainTrackerSplitter::CPainTrackerSplitter;
    bool start(PainPoint point, const PainTrackInformation *record) override;
    bool onSetCursor(PainWindow owner, int hitTest, PainWindow bar) override;
    bool onButton(bool down, PainWindow, PainPoint) override { return !down; }
    void onMouseMove(bool &changed) override;
    void end() override;

  private:
    PainTrackInformation m_record;
    PainPoint m_grabOffset;
    PainRect m_barAtStart;
};

class CPainTrackerNull : public CPainTracker {
  public:
    bool start(PainPoint, const PainTrackInformation *) override { return true; }
    bool onSetCursor(PainWindow, int, PainWindow) override { return true; }
    bool onButton(bool, PainWindow, PainPoint) override { return true; }
    void onMouseMove(bool &changed) override { changed = false; }
    void end() override {}
};

class CPainTrackerFollow : public CPainTracker {
  public:
    explicit CPainTrackerFollow(PainWindowSystem &system) : m_system(system) {}
    bool start(PainPoint point, const PainTrackInformation *record) override;
    bool onSetCursor(PainWindow, int, PainWindow) override { return true; }
    bool onButton(bool, PainWindow, PainPoint) override { return false; }
    void onMouseMove(bool &changed) override;
    void end() override {}

  private:
    PainWindowSystem &m_system;
    PainTrackInformation m_record;
    int m_rightMargin = 0;
    int m_bottomMargin = 0;
};

class CPainSizer {
  public:
    virtual ~CPainSizer() = default;
    virtual void update(bool &changed) = 0;
    // Pushes the right and bottom edges of the sizing rectangle (screen
    // coordinates) out so that the attached panes keep their minimums.
    virtual void limitSizing(int side, PainRect &rect) = 0;
};

class CPainSizerNull : public CPainSizer {
  public:
    void update(bool &) override {}
    void limitSizing(int, PainRect &) override {}
};

// Two records, each with a follow tracker and the margins it had when made.
// Owns both trackers and the panes of both records.
class CPainSizerWindow : public CPainSizer {
  public:
    CPainSizerWindow(PainWindowSystem &system, const PainTrackInformation &first,
                     const PainTrackInformation &second, std::unique_ptr<CPainTracker> firstTracker,
                     std::unique_ptr<CPainTracker> secondTracker);
    ~CPainSizerWindow() override;
    void update(bool &changed) override;
    void limitSizing(int side, PainRect &rect) override;

  private:
    struct Entry {
        PainTrackInformation record;
        std::unique_ptr<CPainTracker> tracker;
        int rightMargin = 0;
        int bottomMargin = 0;
    };
    PainWindowSystem &m_system;
    std::array<Entry, 2> m_entries;
};

} // namespace panes
