// KWBErrors: an ordered list of KWBError objects. Nothing in the component
// fills one; callers keep their own errors in it.
#include "ItemList.h"
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class KWBErrors final : public kiv::com::ComObject<KWBErrors, IKWBErrors> {
  public:
    HRESULT add(LONG errorCode, BSTR reason, IKWBError **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        kiv::com::ComPtr<IKWBError> error;
        if (FAILED(createKWBError(error.put())))
            return S_OK;
        error->put_errorCode(errorCode);
        error->put_reason(reason);
        m_items.append(error.get());
        return lpResult ? error.copyTo(lpResult) : S_OK;
    }
    HRESULT get_item(LONG index, IKWBError **pVal) override { return m_items.item(index, pVal); }
    HRESULT get_count(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_items.count();
        return S_OK;
    }
    HRESULT remove(LONG index, IKWBError **lpResult) override {
        return m_items.remove(index, lpResult);
    }

  private:
    ItemList<IKWBError> m_items;
};

} // namespace

HRESULT createKWBErrors(IKWBErrors **out) {
    return kiv::com::createObjectAs<KWBErrors>(out);
}

} // namespace trove2
