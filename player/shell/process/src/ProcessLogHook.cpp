/*
 * Passes UTF-8 log lines to an optional COM logger, as BSTRs; without a logger, write() does
 * nothing, so callers need no test of their own.
 */
#include "process/ProcessLogHook.h"

#include "kivLogging.h"

namespace KIVProcess {

CProcessLogHook::CProcessLogHook() = default;
CProcessLogHook::~CProcessLogHook() = default;

void CProcessLogHook::setLogger(IUnknown *logger) {
    // Dropped first, so a null argument or an object lacking IKivLogger turns logging off instead
    // of leaving the old logger in use.
    m_logger = nullptr;
    if (!logger)
        return;
    kiv::com::ComPtr<IKivLogger> found;
    const HRESULT hr = logger->QueryInterface(IID_IKivLogger, found.putVoid());
    if (hr == E_NOINTERFACE)
        return;
    kiv::com::check(hr);
    m_logger = std::move(found);
}

IUnknown *CProcessLogHook::logger() const {
    return m_logger.get();
}

void CProcessLogHook::write(std::string_view text, int level) const {
    if (!m_logger)
        return;
    kiv::com::Bstr line = kiv::com::Bstr::fromUtf8(text);
    VARIANT_BOOL done = VARIANT_FALSE;
    switch (level) {
    case 0:
        m_logger->trace(line.get(), &done);
        break;
    case 2:
        m_logger->info(line.get(), &done);
        break;
    case 3:
        m_logger->warn(line.get(), &done);
        break;
    case 4:
        m_logger->error(line.get(), &done);
        break;
    case 5:
        m_logger->fatal(line.get(), &done);
        break;
    // Level 1 lands here, as does any number outside 0 to 5.
    default:
        m_logger->debug(line.get(), &done);
        break;
    }
}

} // namespace KIVProcess
