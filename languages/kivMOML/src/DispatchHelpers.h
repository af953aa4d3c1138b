// Entries of the late-bound dispatch tables, made from the early-bound
// methods so that both paths share one implementation.
#pragma once

#include "kivcom/com.h"

namespace kiv::moml {

using namespace kiv::com;

// The object behind the identity that the dispatch table hands back.
template <class C> C *objectOf(IUnknown *self) {
    // The two casts retrace one fixed path, from IUnknown down to the default interface and from
    // there to C, so the result stays right when C has more than one base with an IUnknown in it.
    // Neither cast is checked at run time: self must be the IUnknown of the default interface of a
    // real C.
    return static_cast<C *>(static_cast<typename C::DefaultInterface *>(self));
}

// The caller supplies holder so that storage needed for a converted text can outlive this
// function; it has to stay in scope until the last use of *out. An absent argument gives
// DISP_E_BADPARAMCOUNT and leaves *out as it was.
inline HRESULT textArgument(DISPPARAMS *params, UINT index, Variant *holder, BSTR *out) {
    const VARIANT *arg = dispArgument(params, index);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    return DispArg<BSTR>::get(*arg, holder, out);
}

inline HRESULT longArgument(DISPPARAMS *params, UINT index, LONG *out) {
    const VARIANT *arg = dispArgument(params, index);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    return DispArg<LONG>::get(*arg, out);
}

// Accepts an argument only when its variant type is VT_DISPATCH or VT_UNKNOWN, so a number or a
// text ends in DISP_E_TYPEMISMATCH before any pointer is read from the union.
template <class I> HRESULT objectArgument(DISPPARAMS *params, UINT index, ComPtr<I> *out) {
    const VARIANT *arg = dispArgument(params, index);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    if (arg->vt != VT_DISPATCH && arg->vt != VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    IUnknown *unknown = arg->vt == VT_DISPATCH ? arg->pdispVal : arg->punkVal;
    // A null object is a valid argument: it reaches the method as null with S_OK, and the method
    // decides whether null makes sense.
    if (!unknown) {
        *out = nullptr;
        return S_OK;
    }
    // On success the reference added by QueryInterface belongs to *out. Every other answer,
    // whatever its code, becomes a type mismatch, because to the late-bound caller the argument is
    // simply of the wrong kind.
    return unknown->QueryInterface(I::iid, out->putVoid()) == S_OK ? S_OK : DISP_E_TYPEMISMATCH;
}

// Takes over the string: it moves into the variant, or is freed when the caller wants no result.
// The variant is overwritten without being cleared, so it must not own anything on entry.
inline void setResult(VARIANT *result, BSTR value) {
    if (result) {
        result->vt = VT_BSTR;
        result->bstrVal = value;
    } else {
        SysFreeString(value);
    }
}

// Takes over one reference in the same way. A BSTR is a pointer too and would fit this template,
// but the plain overload above wins an equal match, which keeps strings away from Release. A null
// object is still stored as VT_DISPATCH.
template <class I> void setResult(VARIANT *result, I *value) {
    if (result) {
        result->vt = VT_DISPATCH;
        result->pdispVal = value;
    } else if (value) {
        value->Release();
    }
}

// VARIANT_BOOL and LONG are distinct integer types, so the R of the wrapped method alone picks
// between VT_BOOL and VT_I4.
inline void setResult(VARIANT *result, VARIANT_BOOL value) {
    if (result) {
        result->vt = VT_BOOL;
        result->boolVal = value;
    }
}

inline void setResult(VARIANT *result, LONG value) {
    if (result) {
        result->vt = VT_I4;
        result->lVal = value;
    }
}

// A property get, or a method without arguments, whose result is one
// out-parameter.
template <class C, class R>
DispatchMember getter(const char16_t *name, DISPID id, HRESULT (C::*method)(R *), WORD kind) {
    // The method pointer is captured by value because the table entry lives on after this function
    // returns. The parameters are unnamed and unread, so surplus arguments are ignored.
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *, VARIANT *result) {
                R value{};
                HRESULT hr = (objectOf<C>(self)->*method)(&value);
                // A failed call leaves the caller's variant alone and drops value without
                // releasing it, so a method must not hand out a string or reference together with
                // a failure code.
                if (SUCCEEDED(hr))
                    setResult(result, value);
                return hr;
            }};
}

template <class C, class R>
DispatchMember propertyGet(const char16_t *name, DISPID id, HRESULT (C::*method)(R *)) {
    // Carries both flags because a late-bound caller may write the same member as a property read
    // or as a call.
    return getter(name, id, method, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
}

template <class C>
DispatchMember textPut(const char16_t *name, DISPID id, HRESULT (C::*method)(BSTR)) {
    return {name, id, DISPATCH_PROPERTYPUT,
            [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                // Declared outside the conversion so that it lives through the method call that
                // uses value.
                Variant holder;
                BSTR value = nullptr;
                HRESULT hr = textArgument(params, 0, &holder, &value);
                return FAILED(hr) ? hr : (objectOf<C>(self)->*method)(value);
            }};
}

template <class C, class I>
DispatchMember objectPutRef(const char16_t *name, DISPID id, HRESULT (C::*method)(I *)) {
    // Registered for both kinds of assignment, with and without reference semantics, since script
    // languages differ in which one they send for an object.
    return {name, id, DISPATCH_PROPERTYPUTREF | DISPATCH_PROPERTYPUT,
            [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                ComPtr<I> value;
                HRESULT hr = objectArgument(params, 0, &value);
                // The reference in value ends with this lambda, so a method that keeps the object
                // must add its own.
                return FAILED(hr) ? hr : (objectOf<C>(self)->*method)(value.get());
            }};
}

// A method with one text argument and one out-parameter.
template <class C, class R>
DispatchMember textMethod(const char16_t *name, DISPID id, HRESULT (C::*method)(BSTR, R *)) {
    return {name, id, DISPATCH_METHOD,
            [method](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                Variant holder;
                BSTR text = nullptr;
                HRESULT hr = textArgument(params, 0, &holder, &text);
                if (FAILED(hr))
                    return hr;
                // Starts as null or zero, so a method that succeeds without writing its
                // out-parameter still yields a defined result.
                R value{};
                hr = (objectOf<C>(self)->*method)(text, &value);
                if (SUCCEEDED(hr))
                    setResult(result, value);
                return hr;
            }};
}

template <class C, class R>
DispatchMember indexMethod(const char16_t *name, DISPID id, HRESULT (C::*method)(LONG, R *),
                           WORD kind) {
    // The kind is left to the caller, so an indexed member can be offered as a property read, as a
    // method or as both.
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                LONG index = 0;
                HRESULT hr = longArgument(params, 0, &index);
                if (FAILED(hr))
                    return hr;
                R value{};
                hr = (objectOf<C>(self)->*method)(index, &value);
                if (SUCCEEDED(hr))
                    setResult(result, value);
                return hr;
            }};
}

template <class C>
DispatchMember indexCommand(const char16_t *name, DISPID id, HRESULT (C::*method)(LONG)) {
    // There is no out-parameter, so the caller's result variant stays untouched and only the
    // HRESULT tells the outcome.
    return {name, id, DISPATCH_METHOD, [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                LONG index = 0;
                HRESULT hr = longArgument(params, 0, &index);
                return FAILED(hr) ? hr : (objectOf<C>(self)->*method)(index);
            }};
}

template <class C>
DispatchMember textCommand(const char16_t *name, DISPID id, HRESULT (C::*method)(BSTR)) {
    return {name, id, DISPATCH_METHOD, [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                Variant holder;
                BSTR text = nullptr;
                HRESULT hr = textArgument(params, 0, &holder, &text);
                // A failed conversion returns its own code and the method is not called, so bad
                // arguments cannot change the object.
                return FAILED(hr) ? hr : (objectOf<C>(self)->*method)(text);
            }};
}

} // namespace kiv::moml
