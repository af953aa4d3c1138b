// The optional logger of the process classes: one line per step, at debug
// level unless told otherwise. Without a logger nothing is written.
#pragma once

#include "kivcom/comptr.h"

#include <string_view>

struct IKivLogger;
struct IUnknown;

namespace KIVProcess {

class CProcessLogHook {
  public:
    CProcessLogHook();
    ~CProcessLogHook();
    CProcessLogHook(const CProcessLogHook &) = delete;
    CProcessLogHook &operator=(const CProcessLogHook &) = delete;

    // Keeps the object's logger interface; an object without one leaves no
    // logger. Another failure of the query raises kiv::com::ComError.
    void setLogger(IUnknown *logger);
    IUnknown *logger() const;
    // Level 0 trace, 1 debug, 2 info, 3 warn, 4 error, 5 fatal.
    void write(std::string_view text, int level = 1) const;

  private:
    kiv::com::ComPtr<IKivLogger> m_logger;
};

} // namespace KIVProcess
