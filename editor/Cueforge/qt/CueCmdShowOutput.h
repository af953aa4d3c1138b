// Shows or hides the output window (F2 in both kinds of window).
#pragma once

#include "CueforgeCommand.h"

namespace cueforge {

class CueCmdShowOutput : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
