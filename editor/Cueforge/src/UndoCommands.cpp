/*
 * Runs undo and redo through one helper that takes the agent's method as a pointer, so both
 * directions keep the same order of commit, step, refill and menu refresh. The menu items are
 * enabled from the agent's step counts.
 */
#include "UndoCommands.h"

#include "CueforgeUndoAgent.h"
#include "CueforgeWindow.h"
#include "MenuItem.h"

namespace cueforge {

namespace {

bool apply(ICueforgeWindow *frm, void (CueforgeUndoAgent::*direction)(ICueforgeWindow *)) {
    if (!frm || !frm->undoAgent())
        return false;
    // Comes before the step, since the refill below would otherwise overwrite edits still held
    // only in the boxes.
    frm->UpdateData(true);
    (frm->undoAgent()->*direction)(frm);
    frm->UpdateData(false);
    frm->UpdatePlayListMenu();
    return true;
}

} // namespace

bool CueCmdEditUndo::doExecute(ICueforgeWindow *frm) {
    return apply(frm, &CueforgeUndoAgent::undo);
}

bool CueCmdEditUndo::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    item.setEnabled(frm && frm->undoAgent() && frm->undoAgent()->getUndoCount() > 0);
    return true;
}

bool CueCmdEditRedo::doExecute(ICueforgeWindow *frm) {
    return apply(frm, &CueforgeUndoAgent::redo);
}

bool CueCmdEditRedo::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    item.setEnabled(frm && frm->undoAgent() && frm->undoAgent()->getRedoCount() > 0);
    return true;
}

} // namespace cueforge
