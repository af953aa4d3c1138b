#include "kivClipBoardSeeker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

CkivClipBoardSeeker::~CkivClipBoardSeeker() {
    m_window.deactivate();
}

// Qt hears every change of the clipboard (on X11 through the selection owner
// notifications), so each control watches it on its own: there is no chain
// of viewers to join, to pass changes along or to mend when a viewer goes.
void CkivClipBoardSeeker::windowCreated(QWidget *window) {
    m_watch = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, window,
                               [this](QClipboard::Mode mode) {
                                   if (mode == QClipboard::Clipboard)
                                       fireUpdate();
                               });
}

void CkivClipBoardSeeker::windowDestroyed() {
    QObject::disconnect(m_watch);
}

void CkivClipBoardSeeker::fireUpdate() {
    // A sink may release the host's last reference while it is being called.
    kiv::com::ComPtr<IUnknown> self(identity());
    m_points.point(DIID__IKIVClipBoardSeekerEvents)->fire(DISPID_KIVClipBoardSeeker_Update, {});
}
