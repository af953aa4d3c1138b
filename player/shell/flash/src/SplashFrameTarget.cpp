#include "flash/SplashFrameTarget.h"

#include "app/LumoraPlayer2App.h"
#include "flash/SplashWnd.h"

bool CSplashFrameTarget::onCreate(CMainFrame &) {
    // The start-up read the command line's wish; the splash keeps it
    // process-wide.
    CSplashWnd::EnableSplashScreen(m_app.getShowSplash());
    CSplashWnd::ShowSplashScreen(&m_owner, m_app);
    // The window shows while the library is built; the splash stays over it
    // until the services run.
    CSplashWnd::HoldSplashScreen(true);
    // A splash that cannot be made leaves the start as it is.
    return true;
}

void CSplashFrameTarget::onServicesStarted(CMainFrame &) {
    CSplashWnd::HoldSplashScreen(false);
}
