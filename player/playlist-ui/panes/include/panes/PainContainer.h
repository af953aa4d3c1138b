// Panes: the controls of a resizable dialog described as a tree. A pane is
// one window, nothing, a group of controls that follows a hidden anchor, a
// list of panes that share one extent, a split of head, body and tail, or a
// pane whose top and height stay where they are.
#pragma once

#include "panes/PainWindowSystem.h"

#include <memory>
#include <vector>

namespace panes {

class CPainContainer {
  public:
    virtual bool isVisible() const = 0;
    virtual bool show(int command) = 0;
    // The pane's rectangle in screen coordinates.
    virtual bool getRect(PainRect &rect) const = 0;
    // x and y in the client coordinates of the parent window.
    virtual bool move(int x, int y, int cx, int cy, unsigned flags) = 0;
    virtual ~CPainContainer() = default;
};

class CPainContainerWindow : public CPainContainer {
  public:
    CPainContainerWindow(PainWindowSystem &system, PainWindow window)
        : m_system(system), m_window(window) {}
    bool isVisible() const override;
    bool show(int command) override;
    bool getRect(PainRect &rect) const override;
    bool move(int x, int y, int cx, int cy, unsigned flags) override;

  private:
    PainWindowSystem &m_system;
    PainWindow m_window;
};

class CPainContainerEmpty : public CPainContainer {
  public:
    bool isVisible() const override { return true; }
    bool show(int) override { return true; }
    bool getRect(PainRect &rect) const override {
        rect = {};
        return true;
    }
    bool move(int, int, int, int, unsigned) override { return true; }
};

// Members follow the anchor at the offsets they had when the group was made.
// The anchor is a hidden control and stays hidden: it is never shown.
class CPainContainerGroup : public CPainContainer {
  public:
    struct Member {
        int id = 0;
        int dx = 0;
        int dy = 0;
    };
    CPainContainerGroup(PainWindowSystem &system, PainWindow dialog, int anchorId)
        : m_system(system), m_dialog(dialog), m_anchorId(anchorId) {}
    void addMember(const Member &member) { m_members.push_back(member); }
    const std::vector<Member> &getMembers() const { return m_members; }

    bool isVisible() const override;
    bool show(int command) override;
    bool getRect(PainRect &rect) const override;
    bool move(int x, int y, int cx, int cy, unsigned flags) override;

  private:
    PainWindowSystem &m_system;
    PainWindow m_dialog;
    int m_anchorId;
    std::vector<Member> m_members;
};

// Children share the extent along the list's axis (top and height when
// vertical, left and width otherwise) and keep their own across it.
class CPainContainerList : public CPainContainer {
  public:
    CPainContainerList(PainWindowSystem &system, PainWindow parent, bool vertical)
        : m_system(system), m_parent(parent), m_vertical(vertical) {}
    void add(std::unique_ptr<CPainContainer> child) { m_children.push_back(std::move(child)); }
    int getCount() const { return int(m_children.size()); }

    bool isVisible() const override;
    bool show(int command) override;
    bool getRect(PainRect &rect) const override;
    bool move(int x, int y, int cx, int cy, unsigned flags) override;

  private:
    PainWindowSystem &m_system;
    PainWindow m_parent;
    bool m_vertical;
    std::vector<std::unique_ptr<CPainContainer>> m_children;
};

// A head and a tail of fixed extent with a body taking the rest, the gaps
// between them kept as they were when the split was made.
class CPainContainerSplit : public CPainContainer {
  public:
    CPainContainerSplit(PainWindowSystem &system, PainWindow parent, bool vertical)
        : m_system(system), m_parent(parent), m_vertical(vertical) {}
    // Each records the part's current size; a part set twice replaces the first.
    void setHead(std::unique_ptr<CPainContainer> head);
    void setBody(std::unique_ptr<CPainContainer> body);
    void setTail(std::unique_ptr<CPainContainer> tail);
    // The gaps after the head and before the tail, from the parts' current places.
    void measureGaps();
    int getGapAfterHead() const { return m_gapHead; }
    int getGapBeforeTail() const { return m_gapTail; }

    bool isVisible() const override;
    bool show(int command) override;
    bool getRect(PainRect &rect) const override;
    bool move(int x, int y, int cx, int cy, unsigned flags) override;

  private:
    PainWindowSystem &m_system;
    PainWindow m_parent;
    bool m_vertical;
    std::unique_ptr<CPainContainer> m_head, m_body, m_tail;
    int m_headWidth = 0, m_headHeight = 0;
    int m_tailWidth = 0, m_tailHeight = 0;
    int m_gapHead = 0, m_gapTail = 0;
};

// Takes only the left and width of a move; its top and height stay.
class CPainContainerNoMoveTop : public CPainContainer {
  public:
    CPainContainerNoMoveTop(PainWindowSystem &system, PainWindow dialog,
                            std::unique_ptr<CPainContainer> inner)
        : m_system(system), m_dialog(dialog), m_inner(std::move(inner)) {}
    bool isVisible() const override { return m_inner->isVisible(); }
    bool show(int command) override { return m_inner->show(command); }
    bool getRect(PainRect &rect) const override { return m_inner->getRect(rect); }
    bool move(int x, int y, int cx, int cy, unsigned flags) override;

  private:
    PainWindowSystem &m_system;
    PainWindow m_dialog;
    std::unique_ptr<CPainContainer> m_inner;
};

// The union of the panes' rectangles (screen coordinates).
PainRect unionOfPanes(const std::vector<const CPainContainer *> &panes);

} // namespace panes
