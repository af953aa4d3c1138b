// The output window: a tool window over the main window holding the log in
// one read-only box, with a context menu of its own (select all, copy,
// clear, hide). Closing it from its close box only hides it; the program
// closes it for good when the main window goes.
#pragma once

#include "CueToolWindow.h"

class QMenu;
class QPlainTextEdit;

namespace cueforge {

class frmOutput final : public CueToolWindow {
    Q_OBJECT
  public:
    explicit frmOutput(QWidget *owner = nullptr);

    QPlainTextEdit *editOutput() const { return m_edit; }
    // The box's context menu; it opens on a right click in the box.
    QMenu *contextMenu() const { return m_menu; }
    // Shows the text with the caret at its end, so the newest line is in view.
    void setLog(const QString &text);
    // Adds text at the end of the log shown, as setLog with the longer text
    // would show it.
    void appendToLog(const QString &text);

  signals:
    // The user chose to clear the log.
    void clearRequested();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void showEnd();
    void buildContextMenu();
    void copySelection();

    QPlainTextEdit *m_edit = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace cueforge
