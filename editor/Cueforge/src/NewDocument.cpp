/*
 * Runs File/New: asks for a kind of document, makes a document window, then fills it from a
 * template or from the wizard's answers. The dialogs and the main window are reached through
 * pointers that may be null, and a null or cancelled step ends the command early, still returning
 * true.
 */
#include "NewDocument.h"

#include "DocumentTemplate.h"
#include "PlayList.h"

namespace cueforge {

namespace {

// Shares one set of keys with the document types, so a type of this name would start the wizard
// instead.
constexpr const char *WizardKey = "LinkMovieWizard";

INewDocumentDialogs *g_dialogs = nullptr;

} // namespace

std::vector<NewFileEntry> newFileEntries(const std::vector<NewFileItem> &extra) {
    std::vector<NewFileEntry> entries;
    const DocumentTemplate &templates = PlayList::getDocumentTemplate();
    const PlayListTemplateList types = templates.getDocumentType();
    for (const std::string &type : types.items())
        entries.push_back({type, templates.getProperties(type).Item("comment"), 1});
    for (const NewFileItem &item : extra)
        entries.push_back({item.key, item.comment, item.icon});
    return entries;
}

NewFileItem linkMovieWizardItem() {
    return {WizardKey, "リンクムービー情報 ウィザード", 2};
}

void NewDocument::setDialogs(INewDocumentDialogs *dialogs) {
    g_dialogs = dialogs;
}

INewDocumentDialogs *NewDocument::dialogs() {
    return g_dialogs;
}

bool CueCmdFileNew::doExecute(ICueforgeWindow *) {
    INewDocumentDialogs *dialogs = NewDocument::dialogs();
    if (!dialogs)
        return true;
    const std::optional<std::string> key = dialogs->chooseDocumentType({linkMovieWizardItem()});
    IMainWindow *window = PlayList::mainWindow();
    if (!key || !window)
        return true;
    ICueforgeWindow *frm = window->createDocumentWindow();
    if (!frm)
        return true;
    if (*key != WizardKey) {
        frm->show();
        frm->newPlayList(*key);
    } else {
        const WizardResults results = dialogs->runLinkMovieWizard();
        // The order matters: buildAndSave runs only on the results of a finished wizard.
        // Cancelling and a failed build both end in closing the window.
        if (!results.Finished || !wizard::buildAndSave(*frm, results)) {
            // The window was made for this run only: what it holds is not
            // the user's to keep, so closing it asks nothing.
            frm->setModifiedFlag(false);
            frm->unload();
            return true;
        }
    }
    // Reached only when the new window stays open.
    window->UpdateFrmMenu(frm);
    return true;
}

bool CueCmdFileNew::doUpdateUI(ICueforgeWindow *, IMenuItem &) {
    return false;
}

} // namespace cueforge
