/*
 * Turns changes in a document window's boxes and row list into undo steps, flags and notices. A
 * text change first captures the earlier text in mementos and hands the step to the undo agent,
 * and only then moves the window's old text on to the new one. A click in the row list stores a
 * new selection only when the list differs from the stored one. The update tool records nothing
 * and just remembers a click until it is replaced.
 */
#include "CueforgeTool.h"

#include "CommandRegistry.h"
#include "CueforgeUndoAgent.h"
#include "CueforgeWindow.h"
#include "MainFrame.h"
#include "MenuItem.h"
#include "MenuTables.h"
#include "PlayList.h"

namespace cueforge {

namespace {

// The editing items that follow the focus, in the order they are refreshed.
constexpr const char *EditingItems[] = {"miEditSelectAll", "miEditCut", "miEditCopy", "miEditPaste",
                                        "miEditDelete"};

void refreshEditingItems(ICueforgeWindow *frm) {
    for (const char *name : EditingItems)
        Commands::updateUI(commandOf(documentWindowMenu(), name), frm, frm->menuItem(name));
}

void enableInsertItems(ICueforgeWindow *frm, bool enabled) {
    for (const char *name : {"mTimeStamp", "mUserName"})
        if (IMenuItem *item = frm->menuItem(name))
            item->setEnabled(enabled);
}

} // namespace

// ---- the playlist tool -------------------------------------------------------------

void CueToolPlayList::getFocus(int, int, ICueforgeWindow *frm) {
    enableInsertItems(frm, true);
    refreshEditingItems(frm);
}

void CueToolPlayList::lostFocus(int, int, ICueforgeWindow *frm) {
    enableInsertItems(frm, false);
    refreshEditingItems(frm);
}

// The comparison goes row by row, so order and duplicates in the stored selection don't matter and
// positions outside the list are ignored: with four rows, a stored 1 and 7 equals a list with only
// row 1 selected.
void CueToolPlayList::invalidateSelection(ICueforgeWindow *frm) {
    const int count = frm->recordCount();
    std::vector<bool> stored(std::size_t(count), false);
    if (const Selection *selection = frm->getSelection())
        for (LONG row : *selection)
            if (row >= 0 && row < count)
                stored[std::size_t(row)] = true;
    bool same = true;
    for (int row = 0; row < count && same; ++row)
        same = stored[std::size_t(row)] == frm->isRecordSelected(row);
    if (same)
        return;

    // Edited boxes must reach the document while the old selection is still stored; refilling them
    // waits until the new one is in place.
    frm->UpdateData(true);
    Selection selected;
    for (int row = 0; row < count; ++row)
        if (frm->isRecordSelected(row))
            selected.push_back(row);
    frm->setSelection(std::move(selected));
    frm->UpdateData(false);
    PlayList::getMainFrame().notify(frm, MainFrame::RowSelectionChanged);
    frm->UpdatePlayListMenu();
}

void CueToolPlayList::changeParameter(int nIndex, ICueforgeWindow *frm) {
    auto step = std::make_shared<CueforgeMementos>();
    if (const Selection *selection = frm->getSelection())
        for (LONG row : *selection) {
            // One memento per selected row in a single step, so one undo restores them all.
            // setState depends on the edited mark, so it has to run before the mark is set below.
            auto memento = std::make_shared<CueMementoChangeItem>();
            memento->setState(frm, row, nIndex);
            step->Add(memento);
        }
    if (CueforgeUndoAgent *agent = frm->undoAgent())
        agent->addMementos(step);
    frm->setModifiedFlag(true);
    frm->setFieldEdited(nIndex, true);
    frm->UpdatePlayListMenu();
    const std::string text = frm->fieldText(nIndex);
    frm->setOldText(text);
    // The row list shows the first field: it follows the typing at once.
    if (nIndex == 0 && frm->isFieldEnabled(0))
        if (const Selection *selection = frm->getSelection())
            for (LONG row : *selection)
                frm->setRecordText(int(row), text);
}

void CueToolPlayList::changeAttribute(int nIndex, ICueforgeWindow *frm) {
    auto step = std::make_shared<CueforgeMementos>();
    auto memento = std::make_shared<CueMementoChangeAttribute>();
    memento->setState(frm, nIndex);
    step->Add(memento);
    if (CueforgeUndoAgent *agent = frm->undoAgent())
        agent->addMementos(step);
    // The new text is the starting point for the next change; storing it before setState would
    // overwrite the text this change replaced.
    frm->setOldText(frm->attributeText(nIndex));
    frm->setModifiedFlag(true);
}

// ---- the update tool ---------------------------------------------------------------

void CueToolUpdate::invalidateSelection(ICueforgeWindow *) {
    m_selectionTouched = true;
}

void CueToolUpdate::terminate(ICueforgeWindow *frm) {
    if (m_selectionTouched)
        PlayList::getMainFrame().notify(frm, MainFrame::RowSelectionChanged);
}

} // namespace cueforge
