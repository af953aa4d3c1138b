/*
 * Turns the command line into the state that the windows read later: page paths, view mode,
 * connection details and the monitor list. Parsing comes first, then the refusal check, then the
 * copies, and the monitors last, so m_monitorList is set only when the start succeeds. Paths pass
 * through resolvePath, which joins them to the application or data folder.
 */
#include "CastviewApp.h"

#include "kivshell/path.h"

CCastviewApp::CCastviewApp(std::string appFolder, std::string dataFolder)
    : m_appFolder(std::move(appFolder)), m_dataFolder(std::move(dataFolder)) {}

bool CCastviewApp::initInstance(const std::vector<std::string> &arguments,
                                const CScreenSourceInterface &screens) {
    CCastviewCommandLineInfo info;
    info.parse(arguments);
    m_displayMode = info.m_displayMode;
    m_controlBarMoviePath = resolvePath("Resources\\Castview\\controlBar.swf", AppFolder);
    if (info.refusesToStart())
        return false;

    if (!info.m_strFileName.empty())
        setContentPath(info.m_strFileName);
    if (!info.m_controlPage.empty())
        m_controlPagePath = resolvePath(info.m_controlPage, DataFolder);
    // The parser leaves -1 when no device was asked for, so 0 is already a request and opens in
    // capture view.
    if (info.m_captureIndex >= 0) {
        m_viewMode = CaptureView;
        m_captureIndex = info.m_captureIndex;
    }
    m_reconnect = info.m_reconnect;
    m_host = info.m_host;
    m_port = info.m_port;
    m_serviceName = info.m_service;
    m_entryName = info.m_entry;

    auto monitors = CMonitorListFactory(info.m_usePrimaryDisplay).create(screens);
    if (!monitors || !monitors->isUsable())
        return false;
    m_monitorList = std::move(monitors);
    return true;
}

std::string CCastviewApp::getBaseFolder(int kind) const {
    switch (kind) {
    case AppFolder:
    case AppFolderToo:
        return m_appFolder;
    case DataFolder:
        return m_dataFolder;
    // An unknown kind gives an empty folder, so "a.html" is joined as "/a.html".
    default:
        return {};
    }
}

std::string CCastviewApp::resolvePath(std::string_view path, int kind) const {
    // Only this exact prefix is an address; everything else, absolute paths
    // and paths above the folder included, is a file below the base folder,
    // as the player's paths have always been read.
    if (path.substr(0, 7) == "http://")
        return std::string(path);
    return kiv::shell::normalize(getBaseFolder(kind) + "/" + kiv::shell::toSlashes(path));
}
