/*
 * Runs the new-document dialogs modally and hands back their results.
 */
#include "QtNewDocumentDialogs.h"

#include "dlgNewFile.h"
#include "frmWizard.h"

#include <QApplication>

namespace cueforge {

std::optional<std::string>
QtNewDocumentDialogs::chooseDocumentType(const std::vector<NewFileItem> &extra) {
    dlgNewFile dialog(QApplication::activeWindow());
    dialog.setNewFileItems(extra);
    dialog.exec();
    // The dialog's own succeed() decides, not the result of exec(); without success the caller
    // gets no type.
    if (!dialog.succeed())
        return std::nullopt;
    return dialog.documentType();
}

WizardResults QtNewDocumentDialogs::runLinkMovieWizard() {
    frmWizard wizard(QApplication::activeWindow());
    wizard.exec();
    return wizard.results();
}

} // namespace cueforge
