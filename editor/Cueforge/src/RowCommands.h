// The commands that change the row structure of a document window's
// document: add, insert before the selection, delete the selection, move
// the selected row up or down. Each records one undo step before it
// changes the document and leaves a new selection behind.
#pragma once

#include "CueforgeCommand.h"

namespace cueforge {

class CueCmdRowAdd : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdRowInsertBefore : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdRowDelete : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdRowUp : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

class CueCmdRowDown : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
