// The on-air window's command line. A value switch takes the next plain
// parameter as its value and stays pending until one comes; the first other
// plain parameter is the file name.
#pragma once

#include <string>
#include <vector>

class CCastviewCommandLineInfo {
  public:
    enum DisplayMode { Window = 0, FullScreen = 1, Display = 2 };

    void parse(const std::vector<std::string> &arguments);
    // Display mode with nothing to show: no file, no control page and no
    // capture device.
    bool refusesToStart() const;

    std::string m_strFileName;
    std::string m_host;
    std::string m_controlPage;
    std::string m_service;
    std::string m_entry;
    int m_port = -1;
    int m_captureIndex = -1;
    int m_displayMode = Window;
    bool m_usePrimaryDisplay = false;
    bool m_reconnect = false;

  private:
    void parseSwitch(const std::string &name);
    void parseValue(const std::string &value);

    // The value switch waiting for its value; "" when none.
    std::string m_pending;
};
