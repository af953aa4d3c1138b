#include "ScreenprobeCommandLineInfo.h"

#include "companions/commandline.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

void CScreenprobeCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    for (const std::string &argument : arguments) {
        // A switch that takes a value takes the next parameter whatever it
        // looks like, so "-c -1" is a negative index, not a switch named 1.
        if (m_pendingCapture) {
            m_captureIndex = int(std::atol(argument.c_str()));
            m_pendingCapture = false;
            continue;
        }
        if (!kiv::companions::isSwitch(argument))
            continue;
        std::string name = argument.substr(1);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "p")
            m_usePrimaryDisplay = true;
        else if (name == "c")
            m_pendingCapture = true;
    }
}
