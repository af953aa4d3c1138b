/*
 * Turns rows into MOML text and starts the window's take socket with it. Both take commands share
 * one path and differ only in the rows they pass; their menu items are enabled only while the
 * socket is closed and the builder accepts the rows. The clear-output switch is a profile field
 * holding "True" or another text: one command flips it, and each take reads it.
 */
#include "TakeCommands.h"

#include "MOMLBuilder.h"
#include "MainFrame.h"
#include "OutputLog.h"
#include "PlayList.h"
#include "PlayListDocument.h"
#include "TakeSession.h"

#include <numeric>
#include <optional>

namespace cueforge {

namespace {

constexpr const char *ClearOutputProperty = "Take_ClearOutputBeforeTake";

// Takes `selection` of the window (null: every row, as Take All asks).
bool take(ICueforgeWindow *frm, bool allRows) {
    if (!frm || !frm->takeSocket())
        return false;
    frm->UpdateData(true);
    PlayListDocument *document = frm->getDocument();
    // Declared at this level because selection may point into it until the text has been
    // generated.
    std::optional<Selection> all;
    const Selection *selection = frm->getSelection();
    if (allRows && document) {
        // Creates one entry per row and numbers them from 0, so 3 rows give {0, 1, 2}.
        all.emplace(std::size_t(document->Count()));
        std::iota(all->begin(), all->end(), 0);
        selection = &*all;
    }
    if (!selection)
        return false;
    MainFrame &mainFrame = PlayList::getMainFrame();
    const MOMLBuilder &builder = mainFrame.getMOMLBuilder();
    // For all rows the check gets null, while generateMOML below gets the full list of positions.
    if (!builder.isUsing(document, allRows ? nullptr : selection))
        return false;
    std::string text = builder.generateMOML(frm->sendTarget(), document, selection);
    // Clearing waits until the checks have passed and the text exists, so a refused take leaves
    // the earlier output in place.
    if (mainFrame.profileValue(mainFrame.PropertyInfo(), ClearOutputProperty) == "True")
        Output::clearOutput();
    frm->takeSocket()->start(std::move(text));
    // Refreshed after the start, because updateTake disables both take items while the socket is
    // not closed.
    frm->UpdatePlayListMenu();
    return true;
}

bool updateTake(ICueforgeWindow *frm, IMenuItem &item, bool allRows) {
    if (!frm || !frm->takeSocket() || !frm->takeSocket()->isClosed()) {
        item.setEnabled(false);
        return true;
    }
    const MOMLBuilder &builder = PlayList::getMainFrame().getMOMLBuilder();
    item.setEnabled(builder.isUsing(frm->getDocument(), allRows ? nullptr : frm->getSelection()));
    return true;
}

} // namespace

bool CueCmdTakeSelected::doExecute(ICueforgeWindow *frm) {
    return take(frm, false);
}

bool CueCmdTakeSelected::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    return updateTake(frm, item, false);
}

bool CueCmdTakeAll::doExecute(ICueforgeWindow *frm) {
    return take(frm, true);
}

bool CueCmdTakeAll::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    return updateTake(frm, item, true);
}

bool CueCmdTakeClearOutput::doExecute(ICueforgeWindow *) {
    MainFrame &mainFrame = PlayList::getMainFrame();
    ComPtr<IKWBField> *field = mainFrame.PropertyInfo().find(ClearOutputProperty);
    if (!field || !*field)
        return false;
    // Any value other than "True", an empty one included, counts as off and is switched to "True".
    setFieldValue(field->get(), fieldValue(field->get()) == "True" ? "False" : "True");
    if (IMainWindow *window = PlayList::mainWindow())
        window->UpdateMenu();
    return true;
}

bool CueCmdTakeClearOutput::doUpdateUI(ICueforgeWindow *, IMenuItem &item) {
    MainFrame &mainFrame = PlayList::getMainFrame();
    ComPtr<IKWBField> *field = mainFrame.PropertyInfo().find(ClearOutputProperty);
    // Without the profile field the item is left untouched and false is returned.
    if (!field || !*field)
        return false;
    item.setChecked(fieldValue(field->get()) == "True");
    return true;
}

} // namespace cueforge
