// The command line of the build stepping tool. A parameter beginning with "/"
// or "-" is a switch and none has a meaning: whatever a release script passes
// along is ignored (companions/commandline.h tells switches from absolute
// paths). The first plain parameter is the file to step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CStepwrightCommandLineInfo {
  public:
    // The parameters after the program name, as the process got them.
    void parse(const std::vector<std::string> &arguments);
    // One parameter; for a switch, `param` is the text after its "/" or "-".
    void parseParam(const std::string &param, bool flag, bool last);

    // The target as typed; empty when no plain parameter was given.
    std::string m_strFileName;
    // How the number rises (see CBuildInfoReader::step). Always 0 here: the
    // shipped number only ever rises by 2.
    std::int32_t m_stepMode = 0;
};
