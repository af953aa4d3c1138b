// The stand-in logging server: one line per record, appended to a log file
// in the user's state folder.
#pragma once

#include "kivLoggingSvr.h"

#include "kivcom/object.h"

#include <string>

namespace kivLoggingSvr {

class KivLoggerProc final : public kiv::com::ComObject<KivLoggerProc, IKivLogger> {
  public:
    static const kiv::com::DispatchTable &dispatchTable();
    ~KivLoggerProc() override;

    // Opens the log file; false when it cannot be opened.
    HRESULT initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) override;
    HRESULT fatal(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT error(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT warn(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT info(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT debug(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT trace(BSTR LogString, VARIANT_BOOL *pResult) override;

  private:
    bool open();
    HRESULT write(LONG level, BSTR text, VARIANT_BOOL *pResult);

    std::string m_name = "Unknown";
    int m_fd = -1;
};

} // namespace kivLoggingSvr
