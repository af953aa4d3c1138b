// The companion programs' command lines: a parameter beginning with "/" or
// "-" is a switch, as the programs have always read them.
#pragma once

#include <string>
#include <vector>

namespace kiv::companions {

// "/" also begins every absolute path here. A switch name never holds a "/",
// so "/x" is a switch and "/data/buildInfo.xml" a file.
inline bool isSwitch(const std::string &argument) {
    if (argument.empty())
        return false;
    if (argument[0] == '-')
        return true;
    return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

// Hands each parameter to info.parseParam (text, isSwitch, isLast), a switch
// without its leading "/" or "-".
template <class Info> void parseCommandLine(Info &info, const std::vector<std::string> &arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        const bool flag = isSwitch(argument);
        info.parseParam(flag ? argument.substr(1) : argument, flag, i + 1 == arguments.size());
    }
}

} // namespace kiv::companions
