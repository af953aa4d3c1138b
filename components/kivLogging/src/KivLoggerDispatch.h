// The late-bound members of IKivLogger, shared by every class that answers
// IKivLogger through its own IDispatch.
#pragma once

#include "kivLogging.h"

#include "kivcom/dispatch.h"

namespace kivLogging {

inline const kiv::com::DispatchTable &kivLoggerDispatchTable() {
    namespace disp = kiv::com::disp;
    static const kiv::com::DispatchTable table{
        disp::call(u"initializeLog", 1, disp::Method, &IKivLogger::initializeLog),
        disp::call(u"fatal", 2, disp::Method, &IKivLogger::fatal),
        disp::call(u"error", 3, disp::Method, &IKivLogger::error),
        disp::call(u"warn", 4, disp::Method, &IKivLogger::warn),
        disp::call(u"info", 5, disp::Method, &IKivLogger::info),
        disp::call(u"debug", 6, disp::Method, &IKivLogger::debug),
        disp::call(u"trace", 7, disp::Method, &IKivLogger::trace),
    };
    return table;
}

} // namespace kivLogging
