// The output window: a tool window over the main window holding the log in
// one read-only box. Closing it from its close box only hides it; the
// program closes it for good when the main window goes.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace cueforge {

class frmOutput final : public QWidget {
    Q_OBJECT
  public:
    explicit frmOutput(QWidget *owner = nullptr);

    QPlainTextEdit *editOutput() const { return m_edit; }
    // Shows the text with the caret at its end, so the newest line is in view.
    void setLog(const QString &text);
    void closeByProgram();

  signals:
    // The user hid the window.
    void hiddenByUser();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    QPlainTextEdit *m_edit = nullptr;
    bool m_programClose = false;
};

} // namespace cueforge
