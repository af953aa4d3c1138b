// The main frame's dialog commands: the options (32903), whose changed
// ports restart both servers, and the status information (32934).
#pragma once

#include "frame/FrameCommandTarget.h"

#include <functional>
#include <string>

class CLumoraPlayer2App;
class CLumoraPlayer2Doc;
class QDialog;

class CDialogCommandTarget : public CFrameCommandTarget {
  public:
    using DocumentSource = std::function<CLumoraPlayer2Doc *()>;
    using Messenger = std::function<void(const std::string &text)>;
    // Runs a dialog modally and answers its result; tests drive the dialog
    // here instead.
    using DialogRunner = std::function<int(QDialog &dialog)>;

    CDialogCommandTarget(CLumoraPlayer2App &app, DocumentSource document, Messenger messenger,
                         DialogRunner runner = {});

    bool onCommand(int id) override;
    bool onUpdateCmdUI(CCommandUI &ui) override;

    void OnOption();
    void OnStatusInfo();

  private:
    void restartServers();
    void reportListener(const char *service, bool listening, int port);

    CLumoraPlayer2App &m_app;
    DocumentSource m_document;
    Messenger m_messenger;
    DialogRunner m_runner;
};
