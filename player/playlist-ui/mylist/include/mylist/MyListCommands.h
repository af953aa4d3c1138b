// The My List dialog's command core: which commands the dialog handles (a
// command is claimed once its handler exists; the others stay disabled, as
// the main frame disables a command nobody owns), running a handler, and
// the one guard every handler of the dialog runs under. A failed library
// call raises kiv::com::ComError inside a handler; an exception leaving a Qt
// slot would end the player, so the guard logs it at level 4 and the
// handler's work ends there.
//
// The guard also counts the handlers running: a handler may run a nested
// event loop (a question, a progress dialog) in which the main window hides
// the dialog, and the dialog must outlive the handler that is still on the
// stack.
#pragma once

#include "mylist/MyListCommandRules.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class CMyListCommands {
  public:
    using Handler = std::function<void(int id)>;
    using Log = std::function<void(int level, std::string_view text)>;

    explicit CMyListCommands(Log log) : m_log(std::move(log)) {}
    CMyListCommands(const CMyListCommands &) = delete;
    CMyListCommands &operator=(const CMyListCommands &) = delete;

    // The handler of the ids first .. last (one id when last is left out).
    void claim(int first, Handler handler, int last = 0);
    bool isClaimed(int id) const;

    // Runs the command's handler under the guard; false for a command the
    // dialog does not handle (the main frame's routing goes on).
    bool run(int id);
    // The command's state: none when it is not claimed; else its rule, and
    // enabled for a claimed command without one.
    std::optional<bool> isEnabled(int id, const mylist::MyListCommandFacts &facts) const;

    // Runs the work under the guard; false when it raised. `where` names the
    // handler in the log line.
    bool guarded(std::string_view where, const std::function<void()> &work);
    // Handlers running now (nested ones counted).
    int running() const { return m_running; }
    // Called each time the outermost handler has returned.
    void setIdleCallback(std::function<void()> idle) { m_idle = std::move(idle); }

  private:
    const Handler *find(int id) const;

    Log m_log;
    // Ranges by their first id: {last id, handler}.
    std::map<int, std::pair<int, Handler>> m_handlers;
    int m_running = 0;
    std::function<void()> m_idle;
};
