// What the named-command table needs of the add-in commands: their names,
// which take precedence over the fixed names, their id range and their menu
// state.
#pragma once

#include <string>
#include <string_view>

class CProcessCommandInterface {
  public:
    virtual ~CProcessCommandInterface() = default;
    // The command id of the add-in of that name; 0 when there is none.
    virtual int findCommandID(std::string_view name) const = 0;
    virtual bool isInRange(int commandId) const = 0;
    // Writes the add-in's caption, enabled and checked flags.
    virtual void getCommandState(int commandId, std::string &caption, bool &enabled,
                                 bool &checked) const = 0;
};
