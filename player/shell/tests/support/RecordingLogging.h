// A logger factory of the player's test components, registered under its own
// ProgID and class id, whose loggers record every call so that a test can see
// what the player wrote and at which level.
#pragma once

#include "kivcom/types.h"

#include <string>
#include <vector>

inline constexpr CLSID CLSID_RecordingLoggerFactory =
    kiv::com::guid("{6C0F4F5E-5B61-4C0B-9C3A-1F2E3D4C5B6A}");
inline constexpr const char *ProgIdRecordingLoggerFactory = "LumoraTest.RecordingLoggerFactory";

// What the module saw. Logger names choose what createLog does: "none"
// answers success without a logger; any other name gives a recording logger.
// A record text "refuse" is answered false, "fail" with E_FAIL.
struct RecordingLog {
    std::vector<std::string> lines; // "debug: text"
    std::string loggerName;
    std::string creationName;
    std::string optionCode;
};

// Exported by the module; found with dlsym.
using RecordingLogFn = RecordingLog *(*)();
inline constexpr const char *RecordingLogSymbol = "lumoraTestRecordingLog";
