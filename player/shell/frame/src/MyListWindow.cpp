/*
 * Sets up the modeless dialog and puts off its deletion while one of its handlers runs.
 */
#include "frame/MyListWindow.h"

CMyListWindow::CMyListWindow(QWidget *owner) : QDialog(owner) {
    setObjectName("135");
    setModal(false);
}

void CMyListWindow::destroyWhenIdle() {
    hide();
    m_destroying = true;
    if (!isHandling())
        deleteLater();
}

void CMyListWindow::onHandlersIdle() {
    if (m_destroying)
        deleteLater();
}
