// KWBRecordMapKey: one key text of a mapper's ordered key list.
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class KWBRecordMapKey final
    : public kiv::com::ComObject<KWBRecordMapKey, IKWBRecordMapKey, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = IKWBRecordMapKey::iid;

    HRESULT get_value(BSTR *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_value.copy();
        return S_OK;
    }
    HRESULT put_value(BSTR newVal) override {
        m_value = kiv::com::Bstr::copyOf(newVal);
        return S_OK;
    }

  private:
    kiv::com::Bstr m_value;
};

} // namespace

HRESULT createKWBRecordMapKey(BSTR value, IKWBRecordMapKey **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto key = kiv::com::makeCom<KWBRecordMapKey>();
    if (!key)
        return E_OUTOFMEMORY;
    key->put_value(value);
    *out = key.detach();
    return S_OK;
}

} // namespace trove2
