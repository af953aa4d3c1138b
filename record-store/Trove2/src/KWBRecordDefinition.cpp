// KWBRecordDefinition: names one field of a record layout, by key path or by
// alias, with the field's position in the layout. Made by the record set;
// shared, never copied, by every list and record that holds it.
#include "internal.h"

#include "kivcom/object.h"

namespace trove2 {
namespace {

class KWBRecordDefinition final
    : public kiv::com::ComObject<KWBRecordDefinition, IKWBRecordDefinition> {
  public:
    KWBRecordDefinition(BSTR value, LONG index)
        : m_value(kiv::com::Bstr::copyOf(value)), m_index(index) {}

    HRESULT get_value(BSTR *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_value.copy();
        return S_OK;
    }
    HRESULT get_index(LONG *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_index;
        return S_OK;
    }

  private:
    kiv::com::Bstr m_value;
    LONG m_index;
};

} // namespace

HRESULT createKWBRecordDefinition(BSTR value, LONG index, IKWBRecordDefinition **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto definition = kiv::com::makeCom<KWBRecordDefinition>(value, index);
    if (!definition)
        return E_OUTOFMEMORY;
    *out = definition.detach();
    return S_OK;
}

} // namespace trove2
