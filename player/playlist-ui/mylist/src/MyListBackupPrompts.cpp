/*
 * Shows the messages, file dialogs and wizards of the backup commands with Qt. The wizard methods
 * differ in the sheet they build; runSheet() then gives it the movies and runs it, and the result
 * goes back to the command, which goes on only after Finish.
 */
#include "mylist/MyListBackupPrompts.h"

#include "wizards/ArchiveWizard.h"
#include "wizards/ConvertAlbumWizard.h"
#include "wizards/FlashWizardMovies.h"
#include "wizards/RestoreWizard.h"
#include "wizards/WizardWindows.h"

#include <QMessageBox>

namespace {

// The two request types hold the same three values in a different order, so they are matched here
// by position: extension, filter, name.
CWizardFileRequest wizardRequest(const CMyListFileRequest &request) {
    return {request.defaultExtension, request.filter, request.fileName};
}

int runSheet(CWizardSheet &sheet, const CLumoraPlayer2App &app) {
    CFlashWizardMovies movies(app);
    // The sheet is given only a pointer, so the movies must live until run() has returned.
    sheet.setMovieSeam(&movies);
    return sheet.run();
}

} // namespace

CQtMyListBackupPrompts::CQtMyListBackupPrompts(const CLumoraPlayer2App &app, QWidget *owner)
    : m_app(app), m_owner(owner) {}

CQtMyListBackupPrompts::~CQtMyListBackupPrompts() = default;

void CQtMyListBackupPrompts::message(const std::string &text, Icon icon) {
    const QMessageBox::Icon shown = icon == Information ? QMessageBox::Information
                                    : icon == Warning   ? QMessageBox::Warning
                                                        : QMessageBox::NoIcon;
    QMessageBox box(shown, QStringLiteral("LumoraPlayer2"), QString::fromStdString(text),
                    QMessageBox::Ok, m_owner);
    // Texts can come from elsewhere, such as a tool's refusal. As plain text, a "<" in them is
    // shown as it is instead of being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The book-file dialogs have no owner window.
std::optional<std::string> CQtMyListBackupPrompts::getSaveFileName(const CMyListFileRequest &request) {
    CQtWizardFileDialogs dialogs;
    return dialogs.getSaveFileName(nullptr, wizardRequest(request));
}

std::optional<std::string> CQtMyListBackupPrompts::getOpenFileName(const CMyListFileRequest &request) {
    CQtWizardFileDialogs dialogs;
    return dialogs.getOpenFileName(nullptr, wizardRequest(request));
}

int CQtMyListBackupPrompts::runArchiveWizard(CArchiveWizardDlg &wizard) {
    CQtWizardFileDialogs files;
    auto sheet = createArchiveWizardSheet(wizard, &files, m_owner);
    return runSheet(*sheet, m_app);
}

int CQtMyListBackupPrompts::runRestoreWizard(CRestoreWizardDlg &wizard) {
    CQtWizardFileDialogs files;
    auto sheet = createRestoreWizardSheet(wizard, &files, messenger(), m_owner);
    return runSheet(*sheet, m_app);
}

int CQtMyListBackupPrompts::runConvertAlbumWizard(CConvertAlbumDlg &wizard) {
    auto sheet = createConvertAlbumWizardSheet(wizard, m_owner);
    return runSheet(*sheet, m_app);
}
