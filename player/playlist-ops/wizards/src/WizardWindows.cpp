/*
 * Supplies the windows a wizard needs outside its pages: file dialogs for opening and saving, and
 * a message box. Both dialog calls share runDialog, which returns no value when the operator
 * cancels.
 */
#include "wizards/WizardWindows.h"

#include "kivui/FileFilter.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

// Adds the extension only to a name without a suffix: "out" with "qar" becomes "out.qar", while
// "out.zip" stays.
QString withExtension(const QString &path, const std::string &extension) {
    if (path.isEmpty() || extension.empty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + QString::fromStdString(extension);
}

std::optional<std::string> runDialog(QWidget *owner, const CWizardFileRequest &request, bool save) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(kiv::ui::qtNameFilters(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.path.empty())
        dialog.selectFile(QString::fromStdString(request.path));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Applied to the result as well, so that an opened name is completed by the same rule as a
    // saved one.
    return withExtension(dialog.selectedFiles().front(), request.defaultExtension).toStdString();
}

} // namespace

std::optional<std::string>
CQtWizardFileDialogs::getSaveFileName(QWidget *owner, const CWizardFileRequest &request) {
    return runDialog(owner, request, true);
}

std::optional<std::string>
CQtWizardFileDialogs::getOpenFileName(QWidget *owner, const CWizardFileRequest &request) {
    return runDialog(owner, request, false);
}

namespace Wizard {

// The returned function keeps the owner's pointer, so the owner must outlive it; null gives an
// untitled box.
Messenger messageBoxMessenger(QWidget *owner) {
    return [owner](const std::string &text) {
        QMessageBox box(QMessageBox::Warning, owner ? owner->window()->windowTitle() : QString(),
                        QString::fromStdString(text), QMessageBox::Ok, owner);
        // Keeps text that looks like markup from being rendered as such.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

std::string archiveFileFilter() {
    return "アーカイブファイル(*.qar)|*.qar||";
}

} // namespace Wizard
