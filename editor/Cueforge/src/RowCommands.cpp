/*
 * Runs the row commands and decides when their menu items are enabled. A command checks its
 * document and selection, calls UpdateData(true), records the undo step, changes the document and
 * ends in finish(), which refreshes the window. That order matters because a memento takes its
 * state from the window and document as they stand when it is made.
 */
#include "RowCommands.h"

#include "CueforgeMementos.h"
#include "CueforgeUndoAgent.h"
#include "MainFrame.h"
#include "PlayList.h"
#include "PlayListDocument.h"

#include <algorithm>

namespace cueforge {

namespace {

// Makes an undo step holding a single memento. It reads the state at once, so it must be called
// before the document changes.
template <class Memento> std::shared_ptr<CueforgeMementos> stepOf(ICueforgeWindow *frm, LONG row) {
    auto step = std::make_shared<CueforgeMementos>();
    auto memento = std::make_shared<Memento>();
    memento->setState(frm, row);
    step->Add(memento);
    return step;
}

// A window without an undo agent just drops the step; the command itself still goes on.
void record(ICueforgeWindow *frm, std::shared_ptr<CueforgeMementos> step) {
    if (CueforgeUndoAgent *agent = frm->undoAgent())
        agent->addMementos(std::move(step));
}

// The common end of every row command: the list, the new selection, the
// boxes, the menus and the modified flag.
bool finish(ICueforgeWindow *frm, std::optional<Selection> selection, bool notify) {
    // The list is refreshed before the selection is set, because the selection names positions in
    // the changed document. An empty optional stands for no selection.
    frm->UpdateRecordTable();
    frm->setSelection(std::move(selection));
    frm->UpdateData(false);
    if (notify)
        PlayList::getMainFrame().notify(frm, MainFrame::RowSelectionChanged);
    frm->UpdatePlayListMenu();
    frm->setModifiedFlag(true);
    return true;
}

// Null for a missing window, a missing document or one without chapters, so callers need only one
// test.
PlayListDocument *documentOf(ICueforgeWindow *frm) {
    PlayListDocument *document = frm ? frm->getDocument() : nullptr;
    return document && document->isAvail() ? document : nullptr;
}

// The one selected row; -1 unless exactly one row is selected.
LONG singleRow(ICueforgeWindow *frm) {
    const Selection *selection = frm ? frm->getSelection() : nullptr;
    return selection && selection->size() == 1 ? selection->front() : -1;
}

// Returns true for a disabled item too: the result says that the state was set, not what it is.
bool enable(IMenuItem &item, bool enabled) {
    item.setEnabled(enabled);
    return true;
}

bool insertAt(ICueforgeWindow *frm, PlayListDocument &document, LONG position) {
    record(frm, stepOf<CueMementoRowAdd>(frm, position));
    // With 5 rows, position 5 appends and position 2 inserts before row 2. In both cases the new
    // row ends up at the given position, so that is what gets selected.
    if (position >= document.Count())
        document.addRow();
    else
        document.insertBeforeRow(position);
    return finish(frm, Selection{position}, true);
}

} // namespace

bool CueCmdRowAdd::doExecute(ICueforgeWindow *frm) {
    PlayListDocument *document = documentOf(frm);
    if (!document)
        return false;
    frm->UpdateData(true);
    return insertAt(frm, *document, document->Count());
}

bool CueCmdRowAdd::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    return enable(item, documentOf(frm) && frm->isRowsPageShown());
}

bool CueCmdRowInsertBefore::doExecute(ICueforgeWindow *frm) {
    PlayListDocument *document = documentOf(frm);
    if (!document)
        return false;
    frm->UpdateData(true);
    const Selection *selection = frm->getSelection();
    // Takes the first entry of the selection, which need not be the lowest: {4, 2} inserts before
    // row 4. Without a selection the row goes to the end.
    const LONG position = selection && !selection->empty() ? selection->front() : document->Count();
    return insertAt(frm, *document, position);
}

bool CueCmdRowInsertBefore::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    return enable(item, documentOf(frm) && frm->isRowsPageShown());
}

bool CueCmdRowDelete::doExecute(ICueforgeWindow *frm) {
    PlayListDocument *document = documentOf(frm);
    const Selection *selection = document ? frm->getSelection() : nullptr;
    if (!selection || selection->empty())
        return false;
    // Deleting from the highest position down keeps the lower positions
    // valid; each memento keeps its rows as they stood before any deletion.
    Selection rows = *selection;
    // std::unique only drops neighbouring duplicates, so sorting has to come first: {5, 2, 2}
    // becomes {2, 5}. A duplicate left in would delete a second, unselected row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    frm->UpdateData(true);
    auto step = std::make_shared<CueforgeMementos>();
    // All mementos are made in this first pass, in the same descending order in which the second
    // pass deletes.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        auto memento = std::make_shared<CueMementoRowDelete>();
        memento->setState(frm, *it);
        step->Add(memento);
    }
    record(frm, step);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        document->deleteRow(*it);
    const LONG count = document->Count();
    std::optional<Selection> next;
    // Selects the row that moved into the lowest deleted position, or the last row if none did.
    // Deleting {2, 5} of 10 leaves 8 and selects 2; deleting {8, 9} selects 7. When no rows are
    // left, nothing is selected.
    if (count > 0)
        next = Selection{rows.front() < count ? rows.front() : count - 1};
    return finish(frm, std::move(next), true);
}

bool CueCmdRowDelete::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    return enable(item, documentOf(frm) && frm->isRowsPageShown() && frm->IsActiveRow());
}

bool CueCmdRowUp::doExecute(ICueforgeWindow *frm) {
    PlayListDocument *document = documentOf(frm);
    const LONG row = singleRow(frm);
    // The move is checked before anything is recorded, so a refused one leaves no undo step. The
    // negative test comes first to keep -1 from reaching the document.
    if (!document || row < 0 || !document->isUpRow(row))
        return false;
    frm->UpdateData(true);
    record(frm, stepOf<CueMementoRowUp>(frm, row));
    document->upRow(row);
    // The selection follows the moved row, from 3 to 2 for example. It is still the same row, so
    // no selection change is announced.
    return finish(frm, Selection{row - 1}, false);
}

bool CueCmdRowUp::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    PlayListDocument *document = documentOf(frm);
    const LONG row = singleRow(frm);
    // Uses the same conditions as doExecute, so the item is enabled just when the command would
    // run.
    return enable(item, document && row >= 0 && document->isUpRow(row));
}

bool CueCmdRowDown::doExecute(ICueforgeWindow *frm) {
    PlayListDocument *document = documentOf(frm);
    const LONG row = singleRow(frm);
    if (!document || row < 0 || !document->isDownRow(row))
        return false;
    frm->UpdateData(true);
    record(frm, stepOf<CueMementoRowDown>(frm, row));
    document->downRow(row);
    // As with moving up, the selection follows the row, here from 3 to 4, without a notification.
    return finish(frm, Selection{row + 1}, false);
}

bool CueCmdRowDown::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    PlayListDocument *document = documentOf(frm);
    const LONG row = singleRow(frm);
    return enable(item, document && row >= 0 && document->isDownRow(row));
}

} // namespace cueforge
