/*
 * Reads the arguments in one pass, with m_pending carrying a value switch over to the next plain
 * argument. A plain argument is a value while a switch waits, otherwise the file name if none was
 * taken yet. Switch names are compared in lower case, and unknown ones change nothing.
 */
#include "CastviewCommandLineInfo.h"

#include "companions/commandline.h"
#include "kivtext/text.h"

#include <cstdlib>
#include <utility>

namespace {

std::string trimmed(const std::string &text, char c) {
    const auto first = text.find_first_not_of(c);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(c) - first + 1);
}

} // namespace

void CCastviewCommandLineInfo::parse(const std::vector<std::string> &arguments) {
    for (const std::string &argument : arguments) {
        if (kiv::companions::isSwitch(argument))
            parseSwitch(kiv::text::asciiLower(argument.substr(1)));
        else if (!m_pending.empty())
            parseValue(argument);
        else if (m_strFileName.empty())
            m_strFileName = argument;
    }
}

void CCastviewCommandLineInfo::parseSwitch(const std::string &name) {
    // These two take no value and leave a waiting switch waiting; a second value switch replaces
    // the first.
    if (name == "p")
        m_usePrimaryDisplay = true;
    else if (name == "r")
        m_reconnect = true;
    else if (name == "w" || name == "c" || name == "o" || name == "s" || name == "e" ||
             name == "a" || name == "mode")
        m_pending = name;
}

void CCastviewCommandLineInfo::parseValue(const std::string &value) {
    // Cleared before the value is looked at, so even an unknown mode word uses up the switch.
    const std::string name = std::exchange(m_pending, std::string());
    // Quotes are stripped before spaces, so quotes with spaces outside them stay. atol gives 0 for
    // text without a number: "abc" after the c switch means device 0, not -1.
    if (name == "w")
        m_controlPage = trimmed(trimmed(value, '"'), ' ');
    else if (name == "c")
        m_captureIndex = int(std::atol(value.c_str()));
    else if (name == "o")
        m_port = int(std::atol(value.c_str()));
    else if (name == "s")
        m_service = value;
    else if (name == "e")
        m_entry = value;
    else if (name == "a")
        m_host = value;
    else if (name == "mode") {
        const std::string word = kiv::text::asciiLower(value);
        if (word == "window")
            m_displayMode = Window;
        else if (word == "fullscreen")
            m_displayMode = FullScreen;
        else if (word == "display")
            m_displayMode = Display;
    }
}

bool CCastviewCommandLineInfo::refusesToStart() const {
    return m_strFileName.empty() && m_displayMode == Display && m_controlPage.empty() &&
           m_captureIndex < 0;
}
