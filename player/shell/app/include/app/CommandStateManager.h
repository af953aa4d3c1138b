// The command states of a session: which switchable windows ("ShowOA",
// "ShowMIDI", "ShowPlayList", "ShowCapture") and which add-in programs were
// on. Saving a session writes the commands that are on into the slot's
// command-state file; restoring one posts, through the named-command table,
// the command of every window and add-in whose state differs from the file,
// so each toggles after the current command has finished.
//
// Slot 1 is the recent session, slots 2 to 13 the user sessions 1 to 12;
// each slot's file is named by the active profile, relative to the data
// folder. A save only rewrites a file that exists.
#pragma once

#include <map>
#include <string>
#include <string_view>

class CCommandWindowInterface;
class CLumoraPlayer2App;

class CCommandStateManager {
  public:
    // `target` receives the posted commands of a restore.
    CCommandStateManager(CLumoraPlayer2App &app, CCommandWindowInterface &target);
    virtual ~CCommandStateManager();
    CCommandStateManager(const CCommandStateManager &) = delete;
    CCommandStateManager &operator=(const CCommandStateManager &) = delete;

    void setWorking(std::string_view name, bool working);
    // False for a name never set.
    bool isWorking(std::string_view name) const;
    // One of the four window commands, compared exactly.
    static bool isTracked(std::string_view name);
    // Whether the window command can be switched on now.
    bool isEnabled(std::string_view name) const;
    // 1 for the recent session commands, 2 to 13 for the user sessions' load
    // and save commands, 0 for any other id.
    static int slotOfCommand(int commandId);
    // Saves (`save` set) or restores the slot; false for a slot outside
    // 1..13 or a step that failed.
    bool transfer(int slot, bool save);
    bool loadRecent() { return transfer(1, false); }

  private:
    bool save(const std::string &scheme, const std::string &data);
    bool restore(const std::string &scheme, const std::string &data);

    CLumoraPlayer2App &m_app;
    CCommandWindowInterface &m_target;
    std::map<std::string, bool, std::less<>> m_working;
};
