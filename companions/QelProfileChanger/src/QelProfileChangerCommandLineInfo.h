// The switcher's command line: the "theme" switch in any letter case, and
// the first plain parameter as the file of the switcher's own profile.
#pragma once

#include <string>
#include <vector>

class CQelProfileChangerCommandLineInfo {
  public:
    void parse(const std::vector<std::string> &arguments);
    void parseParam(const std::string &parameter, bool isSwitch, bool isLast);

    bool theme = false;
    std::string fileName;
};
