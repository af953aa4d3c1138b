// The application object's display state: web contents or capture view, the
// contents file, and the view-mode document for view-in display clients.
#include "app/CaptureDeviceInUseInterface.h"
#include "app/LumoraPlayer2App.h"

#include "kivshell/path.h"
#include "kivtext/values.h"

std::string CLumoraPlayer2App::getDefaultContentsPath() const {
    std::string path = getProfileString("CASTVIEW_STARTUP_PATH");
    if (path.empty())
        path = "Movies\\VJMovieClip\\startup.swf";
    return resolvePath(path, BaseData);
}

void CLumoraPlayer2App::setContentsPath(std::string_view path) {
    m_contentsPath = path.empty() ? getDefaultContentsPath() : std::string(path);
}

std::string CLumoraPlayer2App::buildViewModeMOML() const {
    switch (m_displayMode) {
    case 0: {
        // Relative to the data folder, so that a client on another machine
        // finds the file in its own data folder. Peers and stored pages read
        // Windows paths: ".\" and back slashes.
        const std::optional<std::string> relative =
            kiv::shell::relativePathTo(getBaseFolder(BaseData), m_contentsPath);
        if (!relative)
            return {};
        // A file name may hold markup characters; the document must stay
        // well-formed for every client.
        return "<moml><setViewMode>WebContents</setViewMode><load>" +
               kiv::text::escapeXml(kiv::shell::toBackslashes(*relative),
                                    kiv::text::XmlPlace::Attribute) +
               "</load></moml>";
    }
    case 1:
        if (!m_captureDevices)
            return {};
        return "<moml><setViewMode>CaptureView</setViewMode><load>" +
               std::to_string(m_captureDevices->selectedCaptureDevice()) + "</load></moml>";
    default:
        return {};
    }
}
