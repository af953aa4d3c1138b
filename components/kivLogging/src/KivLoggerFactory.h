// The logger factory: hands out a logger chosen by name.
#pragma once

#include "kivLogging.h"

#include "kivcom/object.h"

namespace kivLogging {

class CKivLoggerFactory final
    : public kiv::com::ComObject<CKivLoggerFactory, IKivLoggerFactory, ISupportErrorInfo,
                                 IConnectionPointContainer> {
  public:
    static constexpr IID errorInfoIid = IKivLoggerFactory::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    // Looks once whether the logging server can be created.
    CKivLoggerFactory();

    HRESULT createLog(BSTR LoggerName, BSTR CreationName, BSTR OptinalCode,
                      IKivLogger **lpLogger) override;

  private:
    HRESULT chooseLog(BSTR LoggerName, BSTR CreationName, IKivLogger **lpLogger);

    bool m_serverFound = false;
    kiv::com::ConnectionPointList m_points{identity(), {DIID__IKivLoggerFactoryEvents}};
};

} // namespace kivLogging
