// The command classes of the editor by name. Menus, toolbar buttons and menu
// refreshes name the class of their command (see MenuTables.h); a new object
// of that class is made here for every use. A class the editor does not have
// yet gives no command, and its items do nothing.
#pragma once

#include "CueforgeCommand.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cueforge::Commands {

using Factory = std::function<std::unique_ptr<CueforgeCommand>()>;

// A new command of the class; null for an unknown class.
std::unique_ptr<CueforgeCommand> create(std::string_view className);
// Makes `className` give commands from `factory` (none when empty) and
// returns the factory it had, so that a caller can put it back.
Factory setFactory(std::string_view className, Factory factory);

// A new command of the class runs with the window (or none); false when the
// class is unknown or the command says it did not run.
bool execute(std::string_view className, ICueforgeWindow *frm);
// A new command of the class brings the item up to date; false when there is
// no item or no such class, or the command left the item alone.
bool updateUI(std::string_view className, ICueforgeWindow *frm, IMenuItem *item);

} // namespace cueforge::Commands
