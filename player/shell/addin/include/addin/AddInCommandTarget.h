// The add-in commands as a part of the main frame: the ids of the add-in
// range with a command, their menu state, and the menu items of the unused
// ids taken out of the menu.
#pragma once

#include "frame/FrameCommandTarget.h"

#include <memory>

class CProcessCommandInterface;
class CProcessCommandManager;

class CAddInCommandTarget : public CFrameCommandTarget {
  public:
    explicit CAddInCommandTarget(CProcessCommandManager &manager) : m_manager(manager) {}
    // The target of the application's add-in commands; none without them.
    static std::unique_ptr<CAddInCommandTarget> create(CProcessCommandInterface *addIns);

    bool onCommand(int id) override;
    // Claims only the ids that have a command, so the frame disables the others.
    bool onUpdateCmdUI(CCommandUI &ui) override;
    // Removes the items of unused ids of the range, in submenus too.
    void pruneMenu(CMenuTree &popup) override;

  private:
    CProcessCommandManager &m_manager;
};
