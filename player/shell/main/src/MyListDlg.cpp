#include "MyListDlg.h"

#include "app/CommandWindowInterface.h"

#include <QCloseEvent>

namespace {
constexpr int ShowPlayListCommand = 32773;
}

CMyListDlg::CMyListDlg(QWidget *parent, CCommandWindowInterface &frame)
    : QDialog(parent), m_frame(frame) {
    setObjectName("135");
    setModal(false);
}

void CMyListDlg::reject() {
    // The frame destroys the dialog: nothing of it may run after this call.
    m_frame.sendCommand(ShowPlayListCommand);
}

void CMyListDlg::closeEvent(QCloseEvent *event) {
    event->ignore();
    m_frame.sendCommand(ShowPlayListCommand);
}
