// A tool window over the editor's main window: out of the task bar, with a
// caption and a close box. Closing it from its close box only hides it, so
// its contents (a log, a connection) live on; the program closes it for good
// when the main window goes.
#pragma once

#include <QWidget>

namespace cueforge {

class CueToolWindow : public QWidget {
    Q_OBJECT
  public:
    explicit CueToolWindow(QWidget *owner = nullptr);

    void closeByProgram();

  signals:
    // The user hid the window.
    void hiddenByUser();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    bool m_programClose = false;
};

} // namespace cueforge
