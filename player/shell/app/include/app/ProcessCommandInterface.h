// What the named-command table needs of the add-in commands: their names,
// which take precedence over the fixed names, their id range and their menu
// state; and what the command states of a session need: every id in order,
// its command name and whether its program runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CProcessCommandInterface {
  public:
    virtual ~CProcessCommandInterface() = default;
    // The command id of the add-in of that name; 0 when there is none.
    virtual int findCommandID(std::string_view name) const = 0;
    virtual bool isInRange(int commandId) const = 0;
    // Writes the add-in's caption, enabled and checked flags.
    virtual void getCommandState(int commandId, std::string &caption, bool &enabled,
                                 bool &checked) const = 0;
    // Every id of the table in order, unused ones included.
    virtual std::vector<int> commandIds() const { return {}; }
    // False for an id without a command.
    virtual bool findCommandName(int commandId, std::string &name) const {
        (void)commandId;
        (void)name;
        return false;
    }
    virtual bool isWorking(int commandId) const {
        (void)commandId;
        return false;
    }
};
