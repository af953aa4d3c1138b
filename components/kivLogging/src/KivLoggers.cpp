/*
 * Implements two loggers behind the same interface. One answers E_NOTIMPL to each call without
 * touching the result; the other reports success, and its six level methods all end in discard,
 * which drops the text. The null logger keeps nothing but the creation name.
 */
#include "KivLoggers.h"

#include "KivLoggerDispatch.h"

namespace kivLogging {

const kiv::com::DispatchTable &CKivLogger::dispatchTable() {
    return kivLoggerDispatchTable();
}

HRESULT CKivLogger::initializeLog(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}
HRESULT CKivLogger::fatal(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}
HRESULT CKivLogger::error(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}
HRESULT CKivLogger::warn(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}
HRESULT CKivLogger::info(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}
HRESULT CKivLogger::debug(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}
HRESULT CKivLogger::trace(BSTR, VARIANT_BOOL *) {
    return E_NOTIMPL;
}

HRESULT CKivLoggerNull::initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    // SysStringLen gives 0 for a null BSTR as well as for an empty one, so both end up as
    // "Unknown".
    kiv::com::Bstr name = SysStringLen(CreationName) ? kiv::com::Bstr::copyOf(CreationName)
                                                     : kiv::com::Bstr(u"Unknown");
    // The copy is checked before the member is replaced, so running out of memory leaves the
    // earlier name and *pResult as they were.
    if (name.isNull())
        return E_OUTOFMEMORY;
    m_creationName = std::move(name);
    *pResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKivLoggerNull::discard(VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    *pResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKivLoggerNull::fatal(BSTR, VARIANT_BOOL *pResult) {
    return discard(pResult);
}
HRESULT CKivLoggerNull::error(BSTR, VARIANT_BOOL *pResult) {
    return discard(pResult);
}
HRESULT CKivLoggerNull::warn(BSTR, VARIANT_BOOL *pResult) {
    return discard(pResult);
}
HRESULT CKivLoggerNull::info(BSTR, VARIANT_BOOL *pResult) {
    return discard(pResult);
}
HRESULT CKivLoggerNull::debug(BSTR, VARIANT_BOOL *pResult) {
    return discard(pResult);
}
HRESULT CKivLoggerNull::trace(BSTR, VARIANT_BOOL *pResult) {
    return discard(pResult);
}

} // namespace kivLogging
