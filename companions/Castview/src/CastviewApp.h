// The on-air window's application state: what its command line asked for,
// where its pages are, and what the output shows. Everything comes from the
// command line; nothing is read from settings.
#pragma once

#include "CastviewCommandLineInfo.h"

#include "output/MonitorList.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCastviewApp {
  public:
    enum ViewMode { WebContents = 1, CaptureView = 2 };
    // Base folders of resolvePath.
    enum Kind { AppFolder = 0, AppFolderToo = 1, DataFolder = 2 };

    // The folders may be empty: paths then resolve against the root.
    CCastviewApp(std::string appFolder, std::string dataFolder);

    // Reads the command line and the monitors. False when the program must
    // not start: nothing to show in display mode, or no usable display.
    bool initInstance(const std::vector<std::string> &arguments,
                      const CScreenSourceInterface &screens);

    // "http://" addresses as they are; every other path joined to the base
    // folder of the kind, in "/" form with "." and ".." folded.
    std::string resolvePath(std::string_view path, int kind) const;
    std::string getBaseFolder(int kind) const;

    void setContentPath(std::string_view text) { m_contentPath = resolvePath(text, DataFolder); }
    const std::string &contentPath() const { return m_contentPath; }
    const std::string &controlPagePath() const { return m_controlPagePath; }
    const std::string &controlBarMoviePath() const { return m_controlBarMoviePath; }
    int viewMode() const { return m_viewMode; }
    void setViewMode(int mode) { m_viewMode = mode; }
    int captureIndex() const { return m_captureIndex; }
    const std::string &serviceName() const { return m_serviceName; }
    const std::string &entryName() const { return m_entryName; }
    const std::string &host() const { return m_host; }
    int port() const { return m_port; }
    bool reconnect() const { return m_reconnect; }
    void setReconnect(bool reconnect) { m_reconnect = reconnect; }
    int displayMode() const { return m_displayMode; }
    // None before initInstance, or when it refused to start.
    const CMonitorListInterface *monitorList() const { return m_monitorList.get(); }

  private:
    std::string m_appFolder;
    std::string m_dataFolder;
    std::string m_contentPath;
    std::string m_controlPagePath;
    std::unique_ptr<CMonitorList> m_monitorList;
    int m_viewMode = WebContents;
    int m_captureIndex = -1;
    std::string m_serviceName;
    std::string m_entryName;
    int m_port = -1;
    bool m_reconnect = false;
    std::string m_host;
    int m_displayMode = CCastviewCommandLineInfo::Window;
    std::string m_controlBarMoviePath;
};
