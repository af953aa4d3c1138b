/*
 * parseCommandLine feeds parseParam, whose pending flag outlasts other switches: "/t /x htm a.xml"
 * still gives extension "htm" and target "a.xml"; a closing "/t" leaves "html".
 */
#include "TplmakerCommandLineInfo.h"
#include "companions/commandline.h"

void CTplmakerCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    kiv::companions::parseCommandLine(*this, arguments);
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
