/*
 * Implements the editor's interfaces for menu items, messages, file dialogs, clipboard and text
 * boxes with Qt Widgets. Each method converts between std::string in UTF-8 and QString at the
 * boundary. Message boxes and file dialogs use the active window as parent, so the ICueforgeWindow
 * arguments go unused.
 */
#include "QtSeams.h"

#include "kivui/FileFilter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>

namespace cueforge {

// ---- menu items ---------------------------------------------------------------------

QActionMenuItem::QActionMenuItem(QAction *action) : m_action(action) {}

// m_action is a QPointer and turns null when the action is deleted. From then on the getters
// report false or an empty caption and the setters do nothing.
bool QActionMenuItem::enabled() const {
    return m_action && m_action->isEnabled();
}

void QActionMenuItem::setEnabled(bool enabled) {
    if (m_action)
        m_action->setEnabled(enabled);
}

bool QActionMenuItem::checked() const {
    return m_action && m_action->isChecked();
}

void QActionMenuItem::setChecked(bool checked) {
    if (!m_action)
        return;
    // Qt ignores setChecked on an action that is not checkable, so this comes first. An item
    // becomes checkable when it is first ticked and stays so; unticking a plain item leaves it
    // plain.
    m_action->setCheckable(m_action->isCheckable() || checked);
    m_action->setChecked(checked);
}

bool QActionMenuItem::visible() const {
    return m_action && m_action->isVisible();
}

void QActionMenuItem::setVisible(bool visible) {
    if (m_action)
        m_action->setVisible(visible);
}

std::string QActionMenuItem::caption() const {
    return m_action ? m_action->text().toStdString() : std::string();
}

void QActionMenuItem::setCaption(const std::string &caption) {
    if (m_action)
        m_action->setText(QString::fromStdString(caption));
}

// ---- message boxes ----------------------------------------------------------------------

MessageAnswer QtUserNotifier::showMessage(const std::string &text, const std::string &title,
                                          MessageButtons buttons, MessageIcon icon) {
    // Stands for any value the switch does not name, so the box has at least one button.
    QMessageBox::StandardButtons choices = QMessageBox::Ok;
    switch (buttons) {
    case MessageButtons::Ok:
        choices = QMessageBox::Ok;
        break;
    case MessageButtons::OkCancel:
        choices = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MessageButtons::YesNo:
        choices = QMessageBox::Yes | QMessageBox::No;
        break;
    case MessageButtons::YesNoCancel:
        choices = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    QWidget *owner = QApplication::activeWindow();
    const QString caption = QString::fromStdString(title), message = QString::fromStdString(text);
    // Every icon other than Warning is shown as information.
    const QMessageBox::StandardButton answer =
        icon == MessageIcon::Warning ? QMessageBox::warning(owner, caption, message, choices)
                                     : QMessageBox::information(owner, caption, message, choices);
    switch (answer) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    // Covers the Cancel button, which Escape also triggers when the box has one. A box with only
    // Ok answers Ok on Escape, because Qt takes a single button as the escape button.
    default:
        return MessageAnswer::Cancel;
    }
}

// ---- file dialogs -----------------------------------------------------------------------

namespace {

// The chosen files; empty when cancelled.
std::vector<std::string> runFileDialog(const FileDialogRequest &request,
                                       QFileDialog::AcceptMode mode, bool many = false) {
    // Shared by the open and save calls: the request is turned into dialog settings, the dialog
    // runs modally, and the paths come back in the order the dialog gives them.
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                       QString::fromStdString(request.initialFolder));
    dialog.setAcceptMode(mode);
    // Saving accepts a name that does not exist yet, whatever `many` says; opening demands
    // existing files, and `many` decides between one and several.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                       : many                          ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    // Qt's option is the negative of the request's flag, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    const QStringList filters = kiv::ui::qtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1, so 2 selects filters[1]. Zero or a number past the end leaves the
    // dialog's own choice.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    // The first character is dropped, as Qt wants the suffix without its dot: ".txt" becomes
    // "txt". An empty or one-character extension sets no suffix.
    if (request.defaultExtension.size() > 1)
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension.substr(1)));
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    std::vector<std::string> chosen;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString &file : dialog.selectedFiles())
            chosen.push_back(file.toStdString());
    return chosen;
}

// Turns the empty list of a cancelled dialog into no value, so callers need not test for an empty
// path.
std::optional<std::string> firstOf(const std::vector<std::string> &files) {
    return files.empty() ? std::nullopt : std::optional<std::string>(files.front());
}

} // namespace

std::optional<std::string> QtFileDialogs::getSaveFileName(ICueforgeWindow *,
                                                          const FileDialogRequest &request) {
    return firstOf(runFileDialog(request, QFileDialog::AcceptSave));
}

std::optional<std::string> QtFileDialogs::getOpenFileName(ICueforgeWindow *,
                                                          const FileDialogRequest &request) {
    return firstOf(runFileDialog(request, QFileDialog::AcceptOpen));
}

std::vector<std::string> QtFileDialogs::getOpenFileNames(ICueforgeWindow *,
                                                         const FileDialogRequest &request) {
    return runFileDialog(request, QFileDialog::AcceptOpen, true);
}

// Returns an empty string when the user cancels, unlike the file calls, which return no value or
// an empty list.
std::string QtFileDialogs::getExistingDirectory(ICueforgeWindow *, const std::string &title) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                             QString::fromStdString(title), QString(),
                                             QFileDialog::ShowDirsOnly)
        .toStdString();
}

bool QtClipboard::hasText() const {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Qt may hand out no clipboard data at all, which counts as no text.
    return data && data->hasText();
}

std::string QtClipboard::text() const {
    return QGuiApplication::clipboard()->text().toStdString();
}

void QtClipboard::setText(const std::string &text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// With no edit set, the text box reads as empty with the cursor at 0, and changes to it are
// dropped.
std::string QLineEditTextBox::text() const {
    return m_edit ? m_edit->text().toStdString() : std::string();
}

std::string QLineEditTextBox::selectedText() const {
    return m_edit ? m_edit->selectedText().toStdString() : std::string();
}

void QLineEditTextBox::select(int start, int length) {
    // setSelection also moves the cursor, to start + length: select(2, 3) leaves it at 5.
    if (m_edit)
        m_edit->setSelection(start, length);
}

int QLineEditTextBox::cursorPosition() const {
    return m_edit ? m_edit->cursorPosition() : 0;
}

void QLineEditTextBox::replaceSelection(const std::string &text) {
    // insert() replaces the selected text, or inserts at the cursor when nothing is selected.
    // Unlike setText it keeps the undo history, and the edit's validator and maximum length still
    // apply.
    if (m_edit)
        m_edit->insert(QString::fromStdString(text));
}

} // namespace cueforge
