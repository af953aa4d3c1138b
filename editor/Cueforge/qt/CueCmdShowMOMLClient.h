// Shows or hides the MOML client window (F4 in every window).
#pragma once

#include "CueforgeCommand.h"

namespace cueforge {

class CueCmdShowMOMLClient : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
