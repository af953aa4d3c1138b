// A composite add-in command: switches the add-ins it names together. It
// reaches its members only by name, through the manager.
#pragma once

#include "process/ProcessCommand.h"

#include <string>
#include <vector>

class CProcessCommandManager;

class CProcessCommandComposition : public KIVProcess::CProcessCommand {
  public:
    CProcessCommandComposition(CProcessCommandManager &manager, std::vector<std::string> members,
                               std::string caption)
        : m_manager(manager), m_members(std::move(members)), m_caption(std::move(caption)) {}

    // Enabled when a member is; checked as the first enabled member that is.
    void updateCmdUI(KIVProcess::CCommandUI &commandUI) override;
    // Starts every enabled member that is stopped, or stops every enabled
    // member that runs.
    void execute() override;
    bool isWorking() override;

  private:
    // The member's state; an unknown, unused or cyclic member is disabled
    // and not checked.
    KIVProcess::CCommandUIState memberState(const std::string &name, int &id);
    // This composite's own state, the caption left out.
    void ownState(bool &enabled, std::int32_t &check);

    CProcessCommandManager &m_manager;
    std::vector<std::string> m_members;
    std::string m_caption;
};
