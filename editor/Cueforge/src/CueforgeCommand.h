// The actions of the editor, whether chosen from a menu, a toolbar button or
// a key, run as command objects through this interface. A command holds no
// state: callers make a new one for every use, hand it the document window
// it concerns (or none), and ask a fresh one to bring a menu item up to date.
#pragma once

#include "CueforgeWindow.h"
#include "MenuItem.h"

namespace cueforge {

class CueforgeCommand {
  public:
    virtual ~CueforgeCommand() = default;
    // True when the command ran.
    virtual bool doExecute(ICueforgeWindow *frm) { return false; }
    // True when the command set the item.
    virtual bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) { return false; }

  protected:
    CueforgeCommand() = default;
};

} // namespace cueforge
