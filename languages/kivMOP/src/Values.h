// Accessors shared by the value-holding classes: texts, flags, enumerations
// and object references, each with the usual out-parameter checks.
#pragma once

#include "kivcom/com.h"

namespace kiv::mop {

using namespace kiv::com;

// A text property never reads as a null BSTR, so that callers may treat the
// result as a string without testing it.
inline HRESULT readText(const Bstr &field, BSTR *out) {
    if (!out)
        return E_POINTER;
    *out = field.isNull() ? SysAllocStringLen(u"", 0) : field.copy();
    return *out ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT writeText(Bstr *field, BSTR value) {
    Bstr copy = Bstr::copyOf(value);
    if (value && copy.isNull())
        return E_OUTOFMEMORY;
    *field = std::move(copy);
    return S_OK;
}

template <class T> HRESULT readValue(T field, T *out) {
    if (!out)
        return E_POINTER;
    *out = field;
    return S_OK;
}

template <class T, class V> HRESULT assign(T *field, V value) {
    *field = value;
    return S_OK;
}

} // namespace kiv::mop
