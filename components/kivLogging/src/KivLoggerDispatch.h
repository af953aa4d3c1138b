// Late-bound calls of IKivLogger, for classes whose default interface is
// IKivLogger (so that the object's identity is its IKivLogger).
#pragma once

#include "kivLogging.h"

#include "kivcom/object.h"

namespace kivLogging {

inline const kiv::com::DispatchTable &kivLoggerDispatchTable() {
    using Method = HRESULT (IKivLogger::*)(BSTR, VARIANT_BOOL *);
    auto member = [](const char16_t *name, DISPID id, Method method) {
        return kiv::com::DispatchMember{
            name, id, DISPATCH_METHOD,
            [method](IUnknown *self, DISPPARAMS *params, VARIANT *result) -> HRESULT {
                const VARIANT *arg = kiv::com::dispArgument(params, 0);
                if (!arg)
                    return DISP_E_BADPARAMCOUNT;
                kiv::com::Variant holder;
                BSTR text = nullptr;
                HRESULT hr = kiv::com::DispArg<BSTR>::get(*arg, &holder, &text);
                if (FAILED(hr))
                    return hr;
                VARIANT_BOOL taken = VARIANT_FALSE;
                hr = (static_cast<IKivLogger *>(self)->*method)(text, &taken);
                if (SUCCEEDED(hr) && result) {
                    result->vt = VT_BOOL;
                    result->boolVal = taken;
                }
                return hr;
            }};
    };
    static const kiv::com::DispatchTable table{
        member(u"initializeLog", 1, &IKivLogger::initializeLog),
        member(u"fatal", 2, &IKivLogger::fatal),
        member(u"error", 3, &IKivLogger::error),
        member(u"warn", 4, &IKivLogger::warn),
        member(u"info", 5, &IKivLogger::info),
        member(u"debug", 6, &IKivLogger::debug),
        member(u"trace", 7, &IKivLogger::trace),
    };
    return table;
}

} // namespace kivLogging
