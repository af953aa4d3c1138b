// Late-bound calls as a script makes them, for the tests of dispatch tables.
#pragma once

#include <utility>
#include <vector>

#include "kivcom/com.h"

namespace kiv::test {

// Calls member `id` through IDispatch::Invoke with `args` in natural order
// (a put passes its value as the named DISPID_PROPERTYPUT argument). A
// non-null result is cleared first, as Invoke writes over it; a null one
// goes to Invoke as it is.
inline HRESULT invoke(IDispatch *object, DISPID id, WORD flags, std::vector<kiv::com::Variant> args,
                      kiv::com::Variant *result) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    if (result)
        result->clear();
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr,
                          nullptr);
}

// The same for the member called `name`; GetIDsOfNames's failure when the
// name is unknown.
inline HRESULT invoke(IDispatch *object, const char16_t *name, WORD flags,
                      std::vector<kiv::com::Variant> args, kiv::com::Variant *result) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    return invoke(object, id, flags, std::move(args), result);
}

} // namespace kiv::test
