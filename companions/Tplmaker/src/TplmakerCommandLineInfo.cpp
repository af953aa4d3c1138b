#include "TplmakerCommandLineInfo.h"

namespace {

// "/" also begins every absolute path here; a switch name never holds a "/",
// so "/t" is a switch and "/data/site.tp" a file.
bool isSwitch(const std::string &argument) {
    if (argument.empty())
        return false;
    if (argument[0] == '-')
        return true;
    return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

} // namespace

void CTplmakerCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        const bool flag = isSwitch(argument);
        parseParam(flag ? argument.substr(1) : argument, flag, i + 1 == arguments.size());
    }
}

void CTplmakerCommandLineInfo::parseParam(const std::string &param, bool flag, bool) {
    if (flag) {
        if (param == "t" || param == "T")
            m_extensionPending = true;
        return;
    }
    if (m_extensionPending) {
        m_outputExtension = param;
        m_extensionPending = false;
        return;
    }
    if (m_strFileName.empty())
        m_strFileName = param;
}
