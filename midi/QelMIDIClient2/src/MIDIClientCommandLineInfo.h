// The MIDI client's command line: "r" connects and starts the MIDI input at
// start, "o" makes the next plain parameter the server port. Switches begin
// with "/" or "-" and are compared without letter case; everything else is
// accepted and ignored.
#pragma once

#include <string>
#include <vector>

class CMIDIClientCommandLineInfo {
  public:
    void parseParam(const std::string &param, bool isFlag, bool isLast);
    void parse(const std::vector<std::string> &arguments);

    bool connectAtStart = false;
    bool portGiven = false;
    int port = 2000;

  private:
    bool m_portFollows = false;
};
