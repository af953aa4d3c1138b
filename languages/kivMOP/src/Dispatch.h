// Late-bound entries made from the early-bound methods, so that both paths
// run the same code. A class names its default interface as
// DefaultInterface, which is also the first interface of its ComObject.
#pragma once

#include "kivcom/com.h"

#include <type_traits>

namespace kiv::mop {

using namespace kiv::com;

template <class C> C *objectOf(IUnknown *self) {
    return static_cast<C *>(static_cast<typename C::DefaultInterface *>(self));
}

// ---- arguments ------------------------------------------------------------------

// Holds what a converted argument needs for the length of the call.
template <class T> struct Argument;

template <> struct Argument<BSTR> {
    Variant holder;
    BSTR value = nullptr;
    HRESULT read(const VARIANT &v) {
        HRESULT hr = VariantChangeType(&holder, &v, 0, VT_BSTR);
        value = holder.bstrVal;
        return hr;
    }
};

template <> struct Argument<VARIANT_BOOL> {
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT read(const VARIANT &v) {
        Variant c;
        HRESULT hr = VariantChangeType(&c, &v, 0, VT_BOOL);
        value = c.boolVal;
        return hr;
    }
};

template <> struct Argument<LONG> {
    LONG value = 0;
    HRESULT read(const VARIANT &v) { return DispArg<LONG>::get(v, &value); }
};

template <class E>
requires std::is_enum_v<E>
struct Argument<E> {
    E value{};
    HRESULT read(const VARIANT &v) {
        LONG n = 0;
        HRESULT hr = DispArg<LONG>::get(v, &n);
        value = static_cast<E>(n);
        return hr;
    }
};

// Objects: an interface pointer of the member's type, or null for an empty
// argument.
template <class I>
requires std::is_base_of_v<IUnknown, I>
struct Argument<I *> {
    ComPtr<I> holder;
    I *value = nullptr;
    HRESULT read(const VARIANT &v) {
        if (v.vt == VT_EMPTY || v.vt == VT_NULL)
            return S_OK;
        if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        IUnknown *unknown = v.vt == VT_DISPATCH ? v.pdispVal : v.punkVal;
        if (!unknown)
            return S_OK;
        if (FAILED(unknown->QueryInterface(I::iid, holder.putVoid())))
            return DISP_E_TYPEMISMATCH;
        value = holder.get();
        return S_OK;
    }
};

template <class T> HRESULT readArgument(DISPPARAMS *params, UINT index, Argument<T> *arg) {
    const VARIANT *v = dispArgument(params, index);
    return v ? arg->read(*v) : DISP_E_BADPARAMCOUNT;
}

// ---- results --------------------------------------------------------------------

inline void setResult(VARIANT *result, BSTR value) {
    if (!result) {
        SysFreeString(value);
        return;
    }
    result->vt = VT_BSTR;
    result->bstrVal = value;
}

inline void setResult(VARIANT *result, VARIANT_BOOL value) {
    if (result) {
        result->vt = VT_BOOL;
        result->boolVal = value;
    }
}

template <class N>
requires(std::is_enum_v<N> || std::is_same_v<N, LONG>) void setResult(VARIANT *result, N value) {
    if (result) {
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(value);
    }
}

// Every object interface of this library is a dual one.
template <class I>
requires std::is_base_of_v<IDispatch, I>
void setResult(VARIANT *result, I *value) {
    if (!result) {
        if (value)
            value->Release();
        return;
    }
    result->vt = VT_DISPATCH;
    result->pdispVal = value;
}

// ---- table entries ------------------------------------------------------------

constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;

// A property get.
template <class C, class R>
DispatchMember get(const char16_t *name, DISPID id, HRESULT (C::*method)(R *)) {
    return {name, id, kGet, [method](IUnknown *self, DISPPARAMS *, VARIANT *result) {
                R value{};
                HRESULT hr = (objectOf<C>(self)->*method)(&value);
                if (SUCCEEDED(hr))
                    setResult(result, value);
                return hr;
            }};
}

// A property put (putref for objects; a plain put of an object is accepted
// too, as late-bound callers write `Set` either way).
template <class C, class T>
DispatchMember put(const char16_t *name, DISPID id, HRESULT (C::*method)(T)) {
    constexpr WORD kind = std::is_pointer_v<T> && !std::is_same_v<T, BSTR>
                              ? DISPATCH_PROPERTYPUTREF | DISPATCH_PROPERTYPUT
                              : DISPATCH_PROPERTYPUT;
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                Argument<T> arg;
                HRESULT hr = readArgument(params, 0, &arg);
                return FAILED(hr) ? hr : (objectOf<C>(self)->*method)(arg.value);
            }};
}

// A method (or a get with one argument) with one argument and a result.
template <class C, class T, class R>
DispatchMember call(const char16_t *name, DISPID id, WORD kind, HRESULT (C::*method)(T, R *)) {
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                Argument<T> arg;
                HRESULT hr = readArgument(params, 0, &arg);
                if (FAILED(hr))
                    return hr;
                R value{};
                hr = (objectOf<C>(self)->*method)(arg.value, &value);
                if (SUCCEEDED(hr))
                    setResult(result, value);
                return hr;
            }};
}

// A method with one argument and no result.
template <class C, class T>
DispatchMember command(const char16_t *name, DISPID id, HRESULT (C::*method)(T)) {
    return {name, id, DISPATCH_METHOD, [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                Argument<T> arg;
                HRESULT hr = readArgument(params, 0, &arg);
                return FAILED(hr) ? hr : (objectOf<C>(self)->*method)(arg.value);
            }};
}

} // namespace kiv::mop
