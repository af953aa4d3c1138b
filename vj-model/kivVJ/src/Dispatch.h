// Late-bound entries made from the early-bound methods, so that both paths
// run the same code. A method's parameters are read from DISPPARAMS in order;
// a last parameter that points at a value (BSTR*, LONG*, an interface
// pointer's address, ...) is the result. Arguments a late-bound caller leaves
// out take the value an omitted optional argument has: null, 0 or false.
// A class names its default interface as DefaultInterface, which is also the
// first interface of its ComObject.
#pragma once

#include "kivcom/com.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace kiv::vj {

using namespace kiv::com;

template <class C> C *objectOf(IUnknown *self) {
    return static_cast<C *>(static_cast<typename C::DefaultInterface *>(self));
}

namespace detail {

// An argument that was not passed (or passed as "missing").
inline bool isMissing(const VARIANT *v) {
    return !v || v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

template <class T, class = void> struct InArg;

template <> struct InArg<BSTR> {
    Variant holder;
    BSTR value = nullptr;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v))
            return S_OK;
        HRESULT hr = VariantChangeType(&holder, v, 0, VT_BSTR);
        value = holder.bstrVal;
        return hr;
    }
};

template <class T> struct InArg<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    T value{};
    HRESULT read(const VARIANT *v) {
        if (isMissing(v))
            return S_OK;
        Variant converted;
        if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
            HRESULT hr = VariantChangeType(&converted, v, 0, VT_BOOL);
            value = converted.boolVal;
            return hr;
        } else {
            HRESULT hr = VariantChangeType(&converted, v, 0, VT_I4);
            value = static_cast<T>(converted.lVal);
            return hr;
        }
    }
};

template <> struct InArg<VARIANT> {
    VARIANT value{};
    HRESULT read(const VARIANT *v) {
        if (v)
            value = *v;
        return S_OK;
    }
};

// Objects: an interface pointer of the parameter's type, null for an empty
// argument; an object without that interface is a type mismatch.
template <class I> struct InArg<I *, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    ComPtr<I> holder;
    I *value = nullptr;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v) || v->vt == VT_NULL)
            return S_OK;
        if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        IUnknown *unknown = v->vt == VT_DISPATCH ? v->pdispVal : v->punkVal;
        if (!unknown)
            return S_OK;
        if (FAILED(unknown->QueryInterface(I::iid, holder.putVoid())))
            return DISP_E_TYPEMISMATCH;
        value = holder.get();
        return S_OK;
    }
};

template <class T, class = void> struct OutArg;

template <> struct OutArg<BSTR> {
    BSTR value = nullptr;
    ~OutArg() { SysFreeString(value); }
    void store(VARIANT *result) {
        if (result) {
            result->vt = VT_BSTR;
            result->bstrVal = std::exchange(value, nullptr);
        }
    }
};

template <class T> struct OutArg<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
    T value{};
    void store(VARIANT *result) {
        if (!result)
            return;
        if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
            result->vt = VT_BOOL;
            result->boolVal = value;
        } else {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(value);
        }
    }
};

// Every object this library hands out answers IDispatch; no object is a
// null VT_DISPATCH, which late-bound callers test as "Nothing".
template <class I> struct OutArg<I *, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    I *value = nullptr;
    ~OutArg() {
        if (value)
            value->Release();
    }
    void store(VARIANT *result) {
        if (!result)
            return;
        IDispatch *dispatch = nullptr;
        if (value)
            value->QueryInterface(IDispatch::iid, reinterpret_cast<void **>(&dispatch));
        result->vt = VT_DISPATCH;
        result->pdispVal = dispatch;
    }
};

template <class T>
constexpr bool isResult = std::is_pointer_v<T> && !std::is_same_v<T, BSTR> &&
                          !std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

template <class... A> struct LastOf {
    using type = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
};

template <class C, class... A, std::size_t... I>
HRESULT invokeMethod(HRESULT (C::*method)(A...), IUnknown *self, DISPPARAMS *params,
                     VARIANT *result, std::index_sequence<I...>) {
    using Args = std::tuple<A...>;
    constexpr std::size_t inCount = sizeof...(I);
    constexpr bool hasResult = inCount < sizeof...(A);
    std::tuple<InArg<std::tuple_element_t<I, Args>>...> in;
    HRESULT hr = S_OK;
    (void)params;
    ((hr = SUCCEEDED(hr) ? std::get<I>(in).read(dispArgument(params, UINT(I))) : hr), ...);
    if (FAILED(hr))
        return hr;
    if constexpr (hasResult) {
        using Result = std::remove_pointer_t<std::tuple_element_t<inCount, Args>>;
        OutArg<Result> out;
        hr = (objectOf<C>(self)->*method)(std::get<I>(in).value..., &out.value);
        if (SUCCEEDED(hr))
            out.store(result);
        return hr;
    } else {
        return (objectOf<C>(self)->*method)(std::get<I>(in).value...);
    }
}

} // namespace detail

constexpr WORD kGet = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
// Objects set by reference; a plain put is taken too, as late-bound callers
// write `Set` either way.
constexpr WORD kPutRef = DISPATCH_PROPERTYPUTREF | DISPATCH_PROPERTYPUT;

// One entry of a dispatch table for any early-bound method of class C.
template <class C, class... A>
DispatchMember member(const char16_t *name, DISPID id, WORD kind, HRESULT (C::*method)(A...)) {
    constexpr std::size_t inCount = [] {
        if constexpr (sizeof...(A) == 0)
            return std::size_t(0);
        else
            return detail::isResult<typename detail::LastOf<A...>::type> ? sizeof...(A) - 1
                                                                         : sizeof...(A);
    }();
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                return detail::invokeMethod(method, self, params, result,
                                            std::make_index_sequence<inCount>());
            }};
}

} // namespace kiv::vj
