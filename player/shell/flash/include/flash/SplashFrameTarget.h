// Shows the splash window while the main frame is being created and its
// services start, when the command line asked for it ("-Embedding" and
// "/Automation" start without).
// It owns no commands.
#pragma once

#include "frame/FrameCommandTarget.h"

class CLumoraPlayer2App;
class QWidget;

class CSplashFrameTarget : public CFrameCommandTarget {
  public:
    // `owner` is the frame's window: the splash is its child and goes with it.
    CSplashFrameTarget(QWidget &owner, const CLumoraPlayer2App &app) : m_owner(owner), m_app(app) {}

    bool onCommand(int) override { return false; }
    bool onUpdateCmdUI(CCommandUI &) override { return false; }
    bool onCreate(CMainFrame &frame) override;
    void onServicesStarted(CMainFrame &frame) override;

  private:
    QWidget &m_owner;
    const CLumoraPlayer2App &m_app;
};
