/*
 * Gives the playlist importer its Qt side: a modal file picker, an information box and a progress
 * display, all built on one owner widget, plus a lookup of movie page builders. The methods do not
 * depend on each other's order; they share only what the constructor was given.
 */
#include "playlistops/PlayListImporterQtWindows.h"

#include "playlistops/PlayListProgressDlg.h"
#include "templates/MoviePageBuilder.h"

#include <QFileDialog>
#include <QMessageBox>

CPlayListImporterQtWindows::CPlayListImporterQtWindows(QWidget *owner,
                                                       CPlayListShellInterface &shell,
                                                       PageBuilders pageBuilders)
    : m_owner(owner), m_shell(shell), m_pageBuilders(std::move(pageBuilders)) {}

// Chosen files are appended to names, which is not cleared first. On cancel the method returns
// false and names stays as it was.
bool CPlayListImporterQtWindows::getOpenFileNames(const FileDialogRequest &request,
                                                  std::vector<std::string> &names) {
    QFileDialog dialog(m_owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const std::string &filter : request.nameFilters)
        filters << QString::fromStdString(filter);
    dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    for (const QString &file : dialog.selectedFiles())
        names.push_back(file.toStdString());
    return true;
}

void CPlayListImporterQtWindows::showMessage(std::string_view text) {
    // The view need not end in a null character, so its size is passed along.
    QMessageBox::information(m_owner, QString(),
                             QString::fromUtf8(text.data(), qsizetype(text.size())),
                             QMessageBox::Ok);
}

std::unique_ptr<CProgressUI> CPlayListImporterQtWindows::createProgress(bool large) {
    // A small job, a missing owner or a failed create ends in the CNullProgressDlg below, so
    // callers get an object in each case.
    if (large && m_owner) {
        auto dialog = std::make_unique<CPlayListProgressDlg>();
        dialog->setCancelEnabled(true);
        if (dialog->create(m_owner))
            return dialog;
    }
    return std::make_unique<CNullProgressDlg>();
}

std::unique_ptr<CMoviePageBuilder>
CPlayListImporterQtWindows::createMoviePageBuilder(std::string_view extension) {
    // An empty callback yields null instead of being called, which would throw.
    return m_pageBuilders ? m_pageBuilders(extension) : nullptr;
}
