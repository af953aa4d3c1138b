/*
 * parseCommandLine hands the parameters to parseParam, which keeps the first plain one that is not
 * empty.
 */
#include "StepwrightCommandLineInfo.h"
#include "companions/commandline.h"

void CStepwrightCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    kiv::companions::parseCommandLine(*this, arguments);
}

void CStepwrightCommandLineInfo::parseParam(const std::string &param, bool flag, bool) {
    if (!flag && m_strFileName.empty())
        m_strFileName = param;
}
