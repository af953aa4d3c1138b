// What the window framework does for the application object's start: the
// message boxes, the sockets, the start-up information dialog and the
// document with its main frame. The program gives the Qt one; tests give a
// recording double.
#pragma once

#include <cstdint>
#include <string>

class CPlayerFrameworkInterface {
  public:
    virtual ~CPlayerFrameworkInterface() = default;

    // The module the application folder is found from; 0: this program.
    virtual std::int32_t instanceHandle() const { return 0; }
    // An information message with an OK button.
    virtual void messageBox(const std::string &text) = 0;
    // False when the program cannot use sockets.
    virtual bool initSockets() = 0;
    // Shows the start-up information dialog modally. True when it ended
    // with OK; `resultState` 1: not to be shown again, 2: the Flash control
    // is too old.
    virtual bool runStartupInfo(int &resultState) = 0;
    // Makes the document, the main frame (whose creation calls
    // startServices) and the view, and shows the main window. False when
    // any of them could not be made.
    virtual bool processShellCommand() = 0;
};
