// Placeholders for the classes that are not written yet, so that the module
// links; each file that implements one of them takes its function from here.
#include "internal.h"

namespace trove2 {

HRESULT createKWBConnection(ITrove *, IKWBConnection **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT createKWBRecordSet(ITrove *, IKWBRecordSet **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT createKWBField(IKWBField **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT createKWBFields(IKWBFields **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT createKWBRecord(IKWBRecord **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
HRESULT createKWBRecordMapper(IKWBRecordMapKeys *, IKWBRecordMapper **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

} // namespace trove2
