// The window that takes the player's window commands: the main frame, or a
// test's recorder. A posted command runs later from the event loop, after
// whatever is running now (a request and its reply); a sent one runs before
// the call returns.
#pragma once

class CCommandWindowInterface {
  public:
    virtual ~CCommandWindowInterface() = default;
    virtual void postCommand(int commandId) = 0;
    virtual void sendCommand(int commandId) = 0;
};
