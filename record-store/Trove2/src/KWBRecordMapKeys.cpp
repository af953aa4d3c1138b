// KWBRecordMapKeys: the ordered key list of a record mapper, creatable by
// clients.
#include "ItemList.h"
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class KWBRecordMapKeys final : public kiv::com::ComObject<KWBRecordMapKeys, IKWBRecordMapKeys> {
  public:
    HRESULT add(IKWBRecordMapKey *key, IKWBRecordMapKey **lpResult) override {
        if (lpResult)
            *lpResult = nullptr;
        if (!key)
            return E_POINTER;
        m_items.append(key);
        if (lpResult) {
            key->AddRef();
            *lpResult = key;
        }
        return S_OK;
    }
    HRESULT get_count(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_items.count();
        return S_OK;
    }
    HRESULT get_item(LONG index, IKWBRecordMapKey **pVal) override {
        return m_items.item(index, pVal);
    }
    HRESULT remove(LONG index, IKWBRecordMapKey **lpResult) override {
        return m_items.remove(index, lpResult);
    }

  private:
    ItemList<IKWBRecordMapKey> m_items;
};

} // namespace

HRESULT createKWBRecordMapKeys(IKWBRecordMapKeys **out) {
    return kiv::com::createObjectAs<KWBRecordMapKeys>(out);
}

} // namespace trove2
