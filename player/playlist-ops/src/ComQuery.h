#pragma once

#include "kivcom/com.h"

namespace kiv::playlistops {

// The interface an argument offers; none for a null argument or one that
// does not offer it. Any other failure of the question is an error.
template <class I> kiv::com::ComPtr<I> ask(IUnknown *object) {
    kiv::com::ComPtr<I> result;
    if (!object)
        return result;
    const HRESULT hr = object->QueryInterface(I::iid, result.putVoid());
    if (hr != E_NOINTERFACE)
        kiv::com::check(hr);
    return result;
}

} // namespace kiv::playlistops
