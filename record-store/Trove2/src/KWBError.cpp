// KWBError: an error code and a reason, for callers that collect their own
// errors in a KWBErrors list.
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class KWBError final : public kiv::com::ComObject<KWBError, IKWBError> {
  public:
    HRESULT get_errorCode(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_errorCode;
        return S_OK;
    }
    HRESULT put_errorCode(LONG newVal) override {
        m_errorCode = newVal;
        return S_OK;
    }
    HRESULT get_reason(BSTR *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_reason.copy();
        return S_OK;
    }
    HRESULT put_reason(BSTR newVal) override {
        m_reason = kiv::com::Bstr::copyOf(newVal);
        return S_OK;
    }

  private:
    LONG m_errorCode = 0;
    kiv::com::Bstr m_reason;
};

} // namespace

HRESULT createKWBError(IKWBError **out) {
    return kiv::com::createObjectAs<KWBError>(out);
}

} // namespace trove2
