// The take commands of a document window: send the selected rows, or all
// rows, to the player, and the switch that empties the output window before
// each take.
#pragma once

#include "CueforgeCommand.h"

namespace cueforge {

class CueCmdTakeSelected : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdTakeAll : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdTakeClearOutput : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
