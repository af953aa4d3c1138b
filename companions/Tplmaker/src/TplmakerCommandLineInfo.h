// The command line of the template project tool. A parameter beginning with
// "/" or "-" is a switch; only "t" and "T" mean something: the next plain
// parameter is the extension of the page names (companions/commandline.h
// tells switches from absolute paths). The first other plain parameter is the
// project file to write.
#pragma once

#include <string>
#include <vector>

class CTplmakerCommandLineInfo {
  public:
    // The parameters after the program name, as the process got them.
    void parse(const std::vector<std::string> &arguments);
    // One parameter; for a switch, `param` is the text after its "/" or "-".
    void parseParam(const std::string &param, bool flag, bool last);

    // The target as typed; empty when no plain parameter was given.
    std::string m_strFileName;
    // Without a dot ("htm"); one that begins with a dot is used as it is.
    std::string m_outputExtension = "html";
    // A "t" switch waits for its value.
    bool m_extensionPending = false;
};
