// kivLogging: the logger factory and the loggers every program and library
// writes its log lines through. Include this header and create the classes
// by ProgID or class id; never link the module.
#pragma once

#include "kivcom/interfaces.h"

// Type library KIVLOGGINGLib 1.0.
inline constexpr GUID LIBID_KIVLOGGINGLib =
    kiv::com::guid("{55597921-9AC1-4DC6-87F8-3AB2BDBE03DD}");

// Levels, as numbers wherever a level travels.
enum KivLogLevel : LONG {
    KivLogTrace = 0,
    KivLogDebug = 1,
    KivLogInfo = 2,
    KivLogWarn = 3,
    KivLogError = 4,
    KivLogFatal = 5,
};

// The interface every logger answers. Each call reports in pResult whether
// the line was taken (VARIANT_TRUE) or not.
struct IKivLogger : IDispatch {
    static constexpr IID iid = kiv::com::guid("{ED18BDA8-1859-4758-9591-A7950A12B41E}");
    using Base = IDispatch;
    virtual HRESULT initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) = 0;
    virtual HRESULT fatal(BSTR LogString, VARIANT_BOOL *pResult) = 0;
    virtual HRESULT error(BSTR LogString, VARIANT_BOOL *pResult) = 0;
    virtual HRESULT warn(BSTR LogString, VARIANT_BOOL *pResult) = 0;
    virtual HRESULT info(BSTR LogString, VARIANT_BOOL *pResult) = 0;
    virtual HRESULT debug(BSTR LogString, VARIANT_BOOL *pResult) = 0;
    virtual HRESULT trace(BSTR LogString, VARIANT_BOOL *pResult) = 0;
};

// Chooses a logger by name: "null", "agent" (letter case ignored) or a ProgID.
// An empty name or a ProgID that cannot be created gives a null lpLogger and
// S_OK; a logger whose initializeLog is not true fails the call with
// DISP_E_EXCEPTION and error information.
struct IKivLoggerFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{E53AA964-3560-4B3B-914B-49116A91CD95}");
    using Base = IDispatch;
    virtual HRESULT createLog(BSTR LoggerName, BSTR CreationName, BSTR OptinalCode,
                              IKivLogger **lpLogger) = 0;
};

// Default interfaces of the null logger and the agent; both are driven
// through IKivLogger.
struct IKivLoggerNull : IDispatch {
    static constexpr IID iid = kiv::com::guid("{3CAD780C-0932-4FF8-A243-4E0CD71DAA59}");
    using Base = IDispatch;
};

struct IKivLoggerAgent : IDispatch {
    static constexpr IID iid = kiv::com::guid("{3A1463EB-4495-402C-93A2-174810117E15}");
    using Base = IDispatch;
};

// Outgoing interfaces; they have no members and are never raised.
inline constexpr IID DIID__IKivLoggerEvents =
    kiv::com::guid("{626670FE-A862-4E97-8BA8-BE190498C40D}");
inline constexpr IID DIID__IKivLoggerFactoryEvents =
    kiv::com::guid("{3843DA0C-4CB8-4A01-A440-6CCF3A68488A}");

inline constexpr const IID &IID_IKivLogger = IKivLogger::iid;
inline constexpr const IID &IID_IKivLoggerFactory = IKivLoggerFactory::iid;
inline constexpr const IID &IID_IKivLoggerNull = IKivLoggerNull::iid;
inline constexpr const IID &IID_IKivLoggerAgent = IKivLoggerAgent::iid;

// The classes.
// KivLogger: a stub whose every IKivLogger call returns E_NOTIMPL.
inline constexpr CLSID CLSID_KivLogger = kiv::com::guid("{0087C3AC-92CB-4AAF-AB38-DDACAA7939BA}");
inline constexpr CLSID CLSID_KivLoggerFactory =
    kiv::com::guid("{DD29C337-5E0F-4393-9E03-E39A1AF8F3D3}");
// KivLoggerNull: accepts and discards every line.
inline constexpr CLSID CLSID_KivLoggerNull =
    kiv::com::guid("{DEC4325F-3B0C-4EEC-96FB-BDEB1B589928}");
// KivLoggerAgent: queues lines for the logging server on a thread of its own.
inline constexpr CLSID CLSID_KivLoggerAgent =
    kiv::com::guid("{18D4D371-C585-47DC-8226-09DBB6B60FBB}");

namespace kivLogging {
inline constexpr const char *ProgIdKivLogger = "kivLogging.KivLogger";
inline constexpr const char *ProgIdKivLoggerFactory = "kivLogging.KivLoggerFactory";
inline constexpr const char *ProgIdKivLoggerNull = "kivLogging.KivLoggerNull";
inline constexpr const char *ProgIdKivLoggerAgent = "kivLogging.KivLoggerAgent";
// The logging server the agent forwards to; it answers IKivLogger.
inline constexpr const char *ProgIdLoggingServer = "kivLoggingSvr.KivLoggerProc";
} // namespace kivLogging
