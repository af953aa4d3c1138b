// The start-up information dialog: an information page of the installation,
// a box that stops the dialog from appearing again, and the buttons to start
// or to quit. It refuses the start when the Flash runtime is older than the
// profile requires, or missing.
#pragma once

#include "flash/ShockwaveFlash.h"

#include <QDialog>

#include <functional>

class CLumoraPlayer2App;
class QCheckBox;
class QWebEngineView;

class CFireWallSetupDlg : public QDialog {
  public:
    // Shows a message to the user (a message box with an OK button).
    using MessageFunction = std::function<void(QWidget *parent, const QString &text)>;

    explicit CFireWallSetupDlg(const CLumoraPlayer2App &app, QWidget *parent = nullptr,
                               MessageFunction message = {});
    ~CFireWallSetupDlg() override;

    // Runs the dialog's initialisation and then its modal loop: Accepted for
    // "開始(&S)", Rejected otherwise, including a dialog that could not be
    // initialised.
    int exec() override;
    // 0; 1 = do not show the dialog again; 2 = the Flash runtime is too old.
    int getResultState() const { return m_resultState; }
    // The page of the installation shown, once the browser exists.
    QWebEngineView *browser() const { return m_browser; }

  private:
    bool initDialog();
    void onCheck();

    const CLumoraPlayer2App &m_app;
    MessageFunction m_message;
    CShockwaveFlash m_flash;
    QCheckBox *m_checkBox = nullptr;
    QWidget *m_browserArea = nullptr;
    QWebEngineView *m_browser = nullptr;
    int m_check = 0;
    int m_resultState = 0;
};
