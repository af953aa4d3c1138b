// Shows or hides the main window's status bar.
#pragma once

#include "CueforgeCommand.h"

namespace cueforge {

class CueCmdShowStatusBar : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
