// The player's top-level window. Its creation is the second half of the
// start: the application's services (library, sessions, listeners). It takes
// the player's window commands, posted ones from the event loop, and routes
// each to the document first, then to itself.
#pragma once

#include "app/CommandWindowInterface.h"

#include <QMainWindow>

class CLumoraPlayer2App;
class CLumoraPlayer2Doc;

class CMainFrame : public QMainWindow, public CCommandWindowInterface {
  public:
    explicit CMainFrame(CLumoraPlayer2App &app);
    ~CMainFrame() override;

    // 0, or -1 when the start cannot complete.
    int OnCreate();
    void setDocument(CLumoraPlayer2Doc *document) { m_document = document; }

    void postCommand(int commandId) override;
    void sendCommand(int commandId) override;
    void OnCommand(int commandId);

    // The exit command: asks the document's exit question unless told not
    // to, then closes the window and ends the event loop.
    void OnAppExit(bool ask);

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    bool routeToDocument(int commandId);

    CLumoraPlayer2App &m_app;
    CLumoraPlayer2Doc *m_document = nullptr;
    bool m_closing = false;
};
