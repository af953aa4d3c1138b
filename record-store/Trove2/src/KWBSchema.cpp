// KWBSchema: loads a "KWB_" schema document and resolves it in place.
#include "internal.h"

namespace trove2 {

HRESULT createKWBSchema(ITrove *, IKWBSchema **out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

} // namespace trove2
