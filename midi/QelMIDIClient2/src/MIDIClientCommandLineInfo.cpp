/*
 * Turns the arguments into the connect-at-start choice and the server port, carrying an "o" switch
 * over to the next plain parameter.
 */
#include "MIDIClientCommandLineInfo.h"

#include "companions/commandline.h"
#include "kivtext/text.h"

#include <cstdlib>

void CMIDIClientCommandLineInfo::parseParam(const std::string &param, bool isFlag, bool) {
    if (isFlag) {
        const std::string flag = kiv::text::asciiLower(param);
        if (flag == "r")
            connectAtStart = true;
        else if (flag == "o")
            m_portFollows = true;
        // Another switch does not end the wait for a port: "/o /r 3000" still sets 3000.
        return;
    }
    if (m_portFollows) {
        // Text without a leading number gives 0 and still counts as a given port.
        port = int(std::atol(param.c_str()));
        portGiven = true;
        m_portFollows = false;
    }
}

void CMIDIClientCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    kiv::companions::parseCommandLine(*this, arguments);
}
