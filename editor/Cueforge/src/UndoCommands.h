// Undo and redo of a document window: "やり直し(&U)" (Ctrl+Z) applies the
// newest undo step, "元に戻す(&R)" (Ctrl+Y) the newest redo step. Both commit
// the pending box edits first and fill the boxes again afterwards.
#pragma once

#include "CueforgeCommand.h"

namespace cueforge {

class CueCmdEditUndo : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    // Enabled exactly while the window has an undo step.
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdEditRedo : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
