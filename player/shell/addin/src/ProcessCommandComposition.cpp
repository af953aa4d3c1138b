/*
 * Works out the state of a group of add-ins from its members and switches them together. Members
 * are looked up by name at each use, and a member may itself be a composite, so the calls can
 * recurse through the manager. Each entry point puts this composite on the manager's shared m_path
 * while it visits members; a member already on that path is passed over, which ends any cycle.
 * execute first reads the group's state, then picks one direction for all members.
 */
#include "addin/ProcessCommandComposition.h"

#include "addin/ProcessCommandManager.h"

#include <algorithm>

namespace {

// Marks a composite as being worked out for as long as it lives.
class OnPath {
  public:
    OnPath(std::vector<const KIVProcess::CProcessCommand *> &path,
           const KIVProcess::CProcessCommand *command)
        : m_path(path) {
        m_path.push_back(command);
    }
    // Popping in the destructor keeps the path balanced on early returns too; guards must nest, as
    // each removes only the last entry.
    ~OnPath() { m_path.pop_back(); }
    // A copy would pop a second entry that belongs to an outer composite.
    OnPath(const OnPath &) = delete;
    OnPath &operator=(const OnPath &) = delete;

  private:
    std::vector<const KIVProcess::CProcessCommand *> &m_path;
};

} // namespace

KIVProcess::CCommandUIState CProcessCommandComposition::memberState(const std::string &name,
                                                                    int &id) {
    KIVProcess::CCommandUIState state;
    id = 0;
    const KIVProcess::CProcessCommand *member =
        m_manager.findCommandID(name, id) ? m_manager.command(id) : nullptr;
    const auto &path = m_manager.m_path;
    if (!member || std::find(path.begin(), path.end(), member) != path.end()) {
        state.Enable(false);
        state.SetCheck(0);
        // The lookup may already have written the id of a cyclic member, so it is reset along with
        // the state.
        id = 0;
        return state;
    }
    m_manager.updateCmdUI(id, state);
    return state;
}

void CProcessCommandComposition::ownState(bool &enabled, std::int32_t &check) {
    OnPath guard(m_manager.m_path, this);
    enabled = false;
    check = 0;
    for (const std::string &name : m_members) {
        int id = 0;
        const KIVProcess::CCommandUIState state = memberState(name, id);
        if (!state.getEnabled())
            continue;
        if (!enabled)
            enabled = true;
        // The first non-zero check among enabled members wins: with A stopped and B running, both
        // enabled, the group is enabled and checked 1.
        if (check == 0 && state.getCheck() != 0)
            check = state.getCheck();
    }
}

void CProcessCommandComposition::updateCmdUI(KIVProcess::CCommandUI &commandUI) {
    commandUI.SetText(m_caption);
    bool enabled = false;
    std::int32_t check = 0;
    ownState(enabled, check);
    commandUI.Enable(enabled);
    commandUI.SetCheck(check);
}

void CProcessCommandComposition::execute() {
    bool enabled = false;
    std::int32_t check = 0;
    ownState(enabled, check);
    if (!enabled)
        return;
    // One running member is enough to make this a stop: with A at 0 and B at 1, only B is
    // switched, and the next call starts both.
    const bool start = check == 0;
    // Members that name this composite back see it as disabled meanwhile.
    OnPath guard(m_manager.m_path, this);
    for (const std::string &name : m_members) {
        int id = 0;
        // Read anew for each member, so a change made by an earlier member, such as a nested
        // composite, is seen and not undone.
        const KIVProcess::CCommandUIState state = memberState(name, id);
        if (state.getEnabled() && state.getCheck() != (start ? 1 : 0))
            m_manager.executeCommand(id);
    }
}

bool CProcessCommandComposition::isWorking() {
    OnPath guard(m_manager.m_path, this);
    const auto &path = m_manager.m_path;
    for (const std::string &name : m_members) {
        int id = 0;
        if (!m_manager.findCommandID(name, id))
            continue;
        // Goes by the member's running state alone; unlike in ownState, a disabled member that
        // still runs counts.
        const KIVProcess::CProcessCommand *member = m_manager.command(id);
        if (!member || std::find(path.begin(), path.end(), member) != path.end())
            continue;
        if (m_manager.isWorking(id))
            return true;
    }
    return false;
}
