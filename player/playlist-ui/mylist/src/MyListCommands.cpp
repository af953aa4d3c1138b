/*
 * Maps ranges of command ids to handlers and runs them under a guard that logs exceptions and
 * calls the idle callback once no handler is running.
 */
#include "mylist/MyListCommands.h"

#include <exception>

// A last below first means a single id. Claiming the same first id again replaces the earlier
// range.
void CMyListCommands::claim(int first, Handler handler, int last) {
    m_handlers[first] = {last < first ? first : last, std::move(handler)};
}

const CMyListCommands::Handler *CMyListCommands::find(int id) const {
    // Looks for the range with the greatest start not above id. With ranges 10-19 and 30, id 25
    // leads to 10-19 and fails the end check.
    auto found = m_handlers.upper_bound(id);
    if (found == m_handlers.begin())
        return nullptr;
    --found;
    return id <= found->second.first ? &found->second.second : nullptr;
}

bool CMyListCommands::isClaimed(int id) const {
    return find(id) != nullptr;
}

bool CMyListCommands::run(int id) {
    const Handler *handler = find(id);
    if (!handler)
        return false;
    // A copy: the handler may claim or replace commands while it runs.
    const Handler work = *handler;
    guarded("OnCommand(" + std::to_string(id) + ")", [&] { work(id); });
    return true;
}

std::optional<bool> CMyListCommands::isEnabled(int id,
                                               const mylist::MyListCommandFacts &facts) const {
    if (!isClaimed(id))
        return std::nullopt;
    return mylist::commandRule(id, facts).value_or(true);
}

bool CMyListCommands::guarded(std::string_view where, const std::function<void()> &work) {
    // Counts nested calls, so the idle callback runs only when the outermost one ends, after an
    // exception too.
    struct Depth {
        explicit Depth(CMyListCommands &owner) : owner(owner) { ++owner.m_running; }
        ~Depth() {
            if (--owner.m_running == 0 && owner.m_idle)
                owner.m_idle();
        }
        CMyListCommands &owner;
    };
    std::string failure;
    {
        Depth depth(*this);
        try {
            work();
            return true;
        } catch (const std::exception &e) {
            // kiv::com::ComError among them.
            failure = e.what();
        }
    }
    if (m_log)
        m_log(4, "CMyListDlg::" + std::string(where) + ": " + failure);
    return false;
}
