#include "KWBFields.h"

namespace trove2 {

HRESULT KWBFields::add(IKWBField *field, IKWBField **lpResult) {
    if (lpResult)
        *lpResult = nullptr;
    if (!field)
        return S_OK;
    m_items.append(field);
    return lpResult ? kiv::com::ComPtr<IKWBField>(field).copyTo(lpResult) : S_OK;
}

HRESULT KWBFields::get_item(LONG index, IKWBField **pVal) {
    return m_items.item(index, pVal);
}

HRESULT KWBFields::get_count(LONG *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_items.count();
    return S_OK;
}

HRESULT KWBFields::remove(LONG index, IKWBField **lpResult) {
    return m_items.remove(index, lpResult);
}

HRESULT createKWBFields(IKWBFields **out) {
    return kiv::com::createObjectAs<KWBFields>(out);
}

} // namespace trove2
