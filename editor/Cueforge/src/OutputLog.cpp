/*
 * Forwards log lines to the one installed log, which is borrowed: reset it with setLog(nullptr)
 * before destroying it.
 */
#include "OutputLog.h"

namespace cueforge::Output {

namespace {
IOutputLog *g_log = nullptr;
}

void setLog(IOutputLog *log) {
    g_log = log;
}

void outputString(const std::string &text) {
    if (g_log)
        g_log->outputString(text);
}

void clearOutput() {
    if (g_log)
        g_log->clearOutput();
}

} // namespace cueforge::Output
