/*
 * Turns a close into a hide unless the program asked for it.
 */
#include "CueToolWindow.h"

#include <QCloseEvent>

namespace cueforge {

CueToolWindow::CueToolWindow(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

void CueToolWindow::closeByProgram() {
    // Must be set before close(), which calls closeEvent before it returns.
    m_programClose = true;
    close();
}

void CueToolWindow::closeEvent(QCloseEvent *event) {
    if (m_programClose) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
    emit hiddenByUser();
}

} // namespace cueforge
