/*
 * Provides a COM logger factory that keeps what it is told in memory instead of writing a log. The
 * factory notes the three strings of a createLog call and hands out a logger, whose level methods
 * add lines to the same record. An exported function gives access to that record from outside the
 * module. Certain names and texts make the calls fail or refuse on request.
 */
#include "RecordingLogging.h"

#include "kivLogging.h"
#include "kivcom/object.h"

namespace {

// Created on first use and shared by the factory, all loggers and the exported function, so lines
// from several loggers stand in one list in call order.
RecordingLog &recordingLog() {
    static RecordingLog log;
    return log;
}

class RecordingLogger final : public kiv::com::ComObject<RecordingLogger, IKivLogger> {
  public:
    HRESULT initializeLog(BSTR, VARIANT_BOOL *r) override { return answer(r, true); }
    HRESULT fatal(BSTR s, VARIANT_BOOL *r) override { return take("fatal", s, r); }
    HRESULT error(BSTR s, VARIANT_BOOL *r) override { return take("error", s, r); }
    HRESULT warn(BSTR s, VARIANT_BOOL *r) override { return take("warn", s, r); }
    HRESULT info(BSTR s, VARIANT_BOOL *r) override { return take("info", s, r); }
    HRESULT debug(BSTR s, VARIANT_BOOL *r) override { return take("debug", s, r); }
    HRESULT trace(BSTR s, VARIANT_BOOL *r) override { return take("trace", s, r); }

  private:
    static HRESULT answer(VARIANT_BOOL *r, bool value) {
        if (!r)
            return E_POINTER;
        *r = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The line is stored before the outcome is chosen, so failed and refused messages are recorded
    // too. "fail" returns E_FAIL without writing the result; "refuse" returns S_OK with
    // VARIANT_FALSE.
    static HRESULT take(const char *level, BSTR text, VARIANT_BOOL *r) {
        const std::string line = kiv::com::bstrToUtf8(text);
        recordingLog().lines.push_back(std::string(level) + ": " + line);
        if (line == "fail")
            return E_FAIL;
        return answer(r, line != "refuse");
    }
};

class RecordingLoggerFactory final
    : public kiv::com::ComObject<RecordingLoggerFactory, IKivLoggerFactory> {
  public:
    HRESULT createLog(BSTR loggerName, BSTR creationName, BSTR optionCode,
                      IKivLogger **logger) override {
        if (!logger)
            return E_POINTER;
        *logger = nullptr;
        RecordingLog &log = recordingLog();
        // Each call overwrites these, so they describe the latest createLog only.
        log.loggerName = kiv::com::bstrToUtf8(loggerName);
        log.creationName = kiv::com::bstrToUtf8(creationName);
        log.optionCode = kiv::com::bstrToUtf8(optionCode);
        // Succeeds with a null logger, so a caller cannot rely on the HRESULT alone.
        if (log.loggerName == "none")
            return S_OK;
        return kiv::com::createObjectAs<RecordingLogger>(logger);
    }
};

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_RecordingLoggerFactory, ProgIdRecordingLoggerFactory, nullptr,
         "RecordingLoggerFactory Class", &kiv::com::createObject<RecordingLoggerFactory>},
    };
    static const kiv::com::ModuleInfo info{classes};
    return info;
}

} // namespace

// C linkage and default visibility keep the symbol findable by its plain name. The pointer refers
// to a static object, so the caller must not delete it.
extern "C" __attribute__((visibility("default"))) RecordingLog *lumoraTestRecordingLog() {
    return &recordingLog();
}

KIV_COM_MODULE(moduleInfo)
