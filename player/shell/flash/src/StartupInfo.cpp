/*
 * Runs the dialog once and returns its answer and state.
 */
#include "flash/StartupInfo.h"

#include <QTimer>

bool runStartupInfoDialog(const CLumoraPlayer2App &app, int &resultState,
                          CFireWallSetupDlg::MessageFunction message, bool takeDefault) {
    CFireWallSetupDlg dialog(app, nullptr, std::move(message));
    // Queued before exec, it fires once events are processed, and is dropped if the dialog goes
    // first.
    if (takeDefault)
        QTimer::singleShot(0, &dialog, &QDialog::accept);
    const bool started = dialog.exec() == QDialog::Accepted;
    resultState = dialog.getResultState();
    return started;
}
