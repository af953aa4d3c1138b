/*
 * Hands itself to the shared parser, whose calls to parseParam set the flag or the name: "/theme
 * A.xml B.xml" leaves theme true and fileName "A.xml".
 */
#include "QelProfileChangerCommandLineInfo.h"

#include "companions/commandline.h"
#include "kivtext/text.h"

void CQelProfileChangerCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    kiv::companions::parseCommandLine(*this, arguments);
}

void CQelProfileChangerCommandLineInfo::parseParam(const std::string &parameter, bool isSwitch,
                                                   bool) {
    if (isSwitch) {
        if (kiv::text::asciiLower(parameter) == "theme")
            theme = true;
        // Unknown switches end here too, so a switch never becomes the file name.
        return;
    }
    if (fileName.empty())
        fileName = parameter;
}
