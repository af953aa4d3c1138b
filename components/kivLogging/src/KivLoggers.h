// The two trivial loggers: the stub that implements nothing and the null
// logger that accepts and discards every line.
#pragma once

#include "kivLogging.h"

#include "kivcom/object.h"

namespace kivLogging {

class CKivLogger final : public kiv::com::ComObject<CKivLogger, IKivLogger, ISupportErrorInfo,
                                                    IConnectionPointContainer> {
  public:
    static constexpr IID errorInfoIid = IKivLogger::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) override;
    HRESULT fatal(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT error(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT warn(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT info(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT debug(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT trace(BSTR LogString, VARIANT_BOOL *pResult) override;

  private:
    kiv::com::ConnectionPointList m_points{identity(), {DIID__IKivLoggerEvents}};
};

// Its IDispatch is that of the memberless default interface; callers reach
// the logging operations through IKivLogger.
class CKivLoggerNull final
    : public kiv::com::ComObject<CKivLoggerNull, IKivLoggerNull, ISupportErrorInfo, IKivLogger> {
  public:
    static constexpr IID errorInfoIid = IKivLoggerNull::iid;

    HRESULT initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) override;
    HRESULT fatal(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT error(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT warn(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT info(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT debug(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT trace(BSTR LogString, VARIANT_BOOL *pResult) override;

  private:
    HRESULT discard(VARIANT_BOOL *pResult);
    kiv::com::Bstr m_creationName;
};

} // namespace kivLogging
