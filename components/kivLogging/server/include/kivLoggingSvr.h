// kivLoggingSvr: the stand-in logging server. It answers IKivLogger (see
// kivLogging.h) and appends one line per record to
// ${XDG_STATE_HOME:-$HOME/.local/state}/KIV/log/kivLoggingSvr.log.
#pragma once

#include "kivLogging.h"

inline constexpr CLSID CLSID_KivLoggerProc =
    kiv::com::guid("{9CBBA326-FB04-4CF8-97B4-FD60E721AC48}");

namespace kivLoggingSvr {
inline constexpr const char *LogFileName = "kivLoggingSvr.log";
} // namespace kivLoggingSvr
