// The Qt side of the editor's seams: a QAction as a menu item, QMessageBox
// for messages and QFileDialog for the file and folder dialogs. The program
// installs these; the logic never sees Qt Widgets.
#pragma once

#include "Clipboard.h"
#include "FileDialogs.h"
#include "MenuItem.h"
#include "UserNotifier.h"

#include <QPointer>

class QAction;
class QLineEdit;
class QWidget;

namespace cueforge {

class QActionMenuItem final : public IMenuItem {
  public:
    explicit QActionMenuItem(QAction *action);
    bool enabled() const override;
    void setEnabled(bool enabled) override;
    bool checked() const override;
    void setChecked(bool checked) override;
    bool visible() const override;
    void setVisible(bool visible) override;
    std::string caption() const override;
    void setCaption(const std::string &caption) override;

  private:
    QPointer<QAction> m_action;
};

class QtUserNotifier final : public IUserNotifier {
  public:
    MessageAnswer showMessage(const std::string &text, const std::string &title,
                              MessageButtons buttons, MessageIcon icon) override;
};

// The dialogs open over the active window.
class QtFileDialogs final : public IFileDialogs {
  public:
    std::optional<std::string> getSaveFileName(ICueforgeWindow *owner,
                                               const FileDialogRequest &request) override;
    std::optional<std::string> getOpenFileName(ICueforgeWindow *owner,
                                               const FileDialogRequest &request) override;
    std::vector<std::string> getOpenFileNames(ICueforgeWindow *owner,
                                              const FileDialogRequest &request) override;
    std::string getExistingDirectory(ICueforgeWindow *owner, const std::string &title) override;
};

// The system clipboard in its plain-text format.
class QtClipboard final : public IClipboard {
  public:
    bool hasText() const override;
    std::string text() const override;
    void setText(const std::string &text) override;
};

// A line edit as the clipboard commands edit it. Positions count UTF-16
// units, as the line edit does.
class QLineEditTextBox final : public ITextBox {
  public:
    void setEdit(QLineEdit *edit) { m_edit = edit; }
    std::string text() const override;
    std::string selectedText() const override;
    void select(int start, int length) override;
    int cursorPosition() const override;
    void replaceSelection(const std::string &text) override;

  private:
    QLineEdit *m_edit = nullptr;
};

} // namespace cueforge
