/*
 * Connects the frame's command handling to the add-in table. A chosen id, a menu update and a menu
 * clean-up each ask the manager first whether the id has a command. For an update, FrameCommandUI
 * wraps the frame's item so that the manager can fill it in through the add-in side's own
 * interface.
 */
#include "addin/AddInCommandTarget.h"

#include "addin/ProcessCommandManager.h"
#include "frame/CommandUI.h"
#include "pages/MenuTree.h"

namespace {

// The frame's command state seen as an add-in command's menu item.
class FrameCommandUI final : public KIVProcess::CCommandUI {
  public:
    explicit FrameCommandUI(::CCommandUI &ui) : m_ui(ui) {}
    void Enable(bool enabled) override { m_ui.Enable(enabled); }
    void SetCheck(std::int32_t check) override { m_ui.SetCheck(check); }
    // The frame's items have no radio mark; the add-ins never ask for one.
    void SetRadio(bool) override {}
    void SetText(const std::string &text) override { m_ui.SetText(text); }

  private:
    ::CCommandUI &m_ui;
};

} // namespace

std::unique_ptr<CAddInCommandTarget> CAddInCommandTarget::create(CProcessCommandInterface *addIns) {
    // A null pointer casts to null, so a missing interface and a different implementation of it
    // both yield no target. The target keeps a reference, so the manager must outlive it.
    auto *manager = dynamic_cast<CProcessCommandManager *>(addIns);
    return manager ? std::make_unique<CAddInCommandTarget>(*manager) : nullptr;
}

bool CAddInCommandTarget::onCommand(int id) {
    if (!m_manager.hasCommand(id))
        return false;
    m_manager.executeCommand(id);
    return true;
}

bool CAddInCommandTarget::onUpdateCmdUI(::CCommandUI &ui) {
    if (!m_manager.hasCommand(ui.getID()))
        return false;
    FrameCommandUI item(ui);
    m_manager.onUpdateCommand(ui.getID(), item);
    return true;
}

void CAddInCommandTarget::pruneMenu(CMenuTree &popup) {
    // Runs from the last item down, because a removal shifts only the positions already visited.
    for (int position = popup.getMenuItemCount() - 1; position >= 0; --position) {
        CMenuItem &entry = popup.at(position);
        if (m_manager.isInRange(entry.id) && !m_manager.hasCommand(entry.id))
            popup.removeAt(position);
        else if (entry.isPopup())
            pruneMenu(entry.submenu);
    }
}
