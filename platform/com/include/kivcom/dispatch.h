// Builders of late-bound dispatch-table members from the early-bound methods,
// so that both paths run the same code. Each member converts the arguments of
// IDispatch::Invoke to the parameter types of the vtable method, calls it on
// the interface it belongs to (found by QueryInterface on the object), and
// puts the out-parameter into the result.
//
//   static const DispatchTable table{
//       disp::call(u"count", 103, disp::Get, &IList::get_count),
//       disp::put(u"name", 104, &IList::put_name),
//       disp::put(u"title", 106, disp::PutValue, &IList::put_title),
//       disp::command(u"clear", 105, &IList::clear),
//   };
#pragma once

#include "kivcom/object.h"

#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kiv::com::disp {

constexpr WORD Get = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
constexpr WORD Method = DISPATCH_METHOD;
// Object properties accept both kinds of assignment from script callers.
constexpr WORD Put = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
// A property that answers plain assignment only.
constexpr WORD PutValue = DISPATCH_PROPERTYPUT;

inline bool isMissing(const VARIANT *v) {
    return !v || v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// An in-parameter read from a VARIANT; a missing optional argument reads as
// null, 0 or false.
template <class T, class = void> struct In;

template <> struct In<BSTR> {
    Variant holder;
    BSTR value = nullptr;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v) || v->vt == VT_NULL)
            return S_OK;
        return DispArg<BSTR>::get(*v, &holder, &value);
    }
    BSTR get() const { return value; }
};

// An optional text passed by reference: the caller's own BSTR when it passed
// one by reference, else a converted copy that the holder owns (also when the
// callee replaces it); null when the argument is missing.
template <> struct In<BSTR *> {
    Variant holder;
    BSTR *value = nullptr;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v) || v->vt == VT_NULL)
            return S_OK;
        if (v->vt == (VT_BYREF | VT_BSTR)) {
            value = v->pbstrVal;
            return S_OK;
        }
        HRESULT hr = VariantChangeType(&holder, v, 0, VT_BSTR);
        if (SUCCEEDED(hr))
            value = &holder.bstrVal;
        return hr;
    }
    BSTR *get() const { return value; }
};

template <class T> struct ScalarIn {
    T value{};
    HRESULT read(const VARIANT *v, VARTYPE vt) {
        if (isMissing(v))
            return S_OK;
        Variant converted;
        HRESULT hr = VariantChangeType(&converted, v, 0, vt);
        if (SUCCEEDED(hr))
            std::memcpy(&value, &converted.llVal, sizeof(T));
        return hr;
    }
    T get() const { return value; }
};

template <> struct In<LONG> : ScalarIn<LONG> {
    HRESULT read(const VARIANT *v) { return ScalarIn::read(v, VT_I4); }
};
// Unsigned values (colours, sizes) arrive from script callers as VT_I4 as
// often as VT_UI4; a negative I4 keeps its bits.
template <> struct In<ULONG> : ScalarIn<ULONG> {
    HRESULT read(const VARIANT *v) {
        if (SUCCEEDED(ScalarIn::read(v, VT_UI4)))
            return S_OK;
        ScalarIn<LONG> asLong;
        HRESULT hr = asLong.read(v, VT_I4);
        value = static_cast<ULONG>(asLong.get());
        return hr;
    }
};
template <> struct In<double> : ScalarIn<double> {
    HRESULT read(const VARIANT *v) { return ScalarIn::read(v, VT_R8); }
};
// VARIANT_BOOL is a 16-bit integer, so 16-bit parameters read and travel as booleans.
template <> struct In<VARIANT_BOOL> : ScalarIn<VARIANT_BOOL> {
    HRESULT read(const VARIANT *v) { return ScalarIn::read(v, VT_BOOL); }
};
template <class E> struct In<E, std::enable_if_t<std::is_enum_v<E>>> {
    E value{};
    HRESULT read(const VARIANT *v) {
        In<LONG> n;
        HRESULT hr = n.read(v);
        value = static_cast<E>(n.get());
        return hr;
    }
    E get() const { return value; }
};

template <> struct In<VARIANT> {
    Variant value;
    HRESULT read(const VARIANT *v) {
        if (v)
            value = Variant(*v);
        return S_OK;
    }
    VARIANT get() const { return value; } // shallow: the callee only reads it
};

template <class I> struct In<I *, std::enable_if_t<std::is_class_v<I>>> {
    ComPtr<I> value;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v) || v->vt == VT_NULL)
            return S_OK;
        if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        IUnknown *object = v->vt == VT_DISPATCH ? v->pdispVal : v->punkVal;
        if (!object)
            return S_OK;
        return SUCCEEDED(object->QueryInterface(I::iid, value.putVoid())) ? S_OK
                                                                          : DISP_E_TYPEMISMATCH;
    }
    I *get() const { return value.get(); }
};

// An out-parameter and how it goes into the result VARIANT.
template <class T, class = void> struct Out;

template <> struct Out<BSTR *> {
    BSTR value = nullptr;
    ~Out() { SysFreeString(value); }
    BSTR *ptr() { return &value; }
    void store(VARIANT *r) {
        r->vt = VT_BSTR;
        r->bstrVal = std::exchange(value, nullptr);
    }
};

template <class T, VARTYPE VT> struct ScalarOut {
    T value{};
    T *ptr() { return &value; }
    void store(VARIANT *r) {
        r->vt = VT;
        std::memcpy(&r->llVal, &value, sizeof(T));
    }
};
template <> struct Out<LONG *> : ScalarOut<LONG, VT_I4> {};
template <> struct Out<double *> : ScalarOut<double, VT_R8> {};
template <> struct Out<ULONG *> : ScalarOut<ULONG, VT_UI4> {};
template <> struct Out<VARIANT_BOOL *> : ScalarOut<VARIANT_BOOL, VT_BOOL> {};
template <class E> struct Out<E *, std::enable_if_t<std::is_enum_v<E>>> {
    E value{};
    E *ptr() { return &value; }
    void store(VARIANT *r) {
        r->vt = VT_I4;
        r->lVal = static_cast<LONG>(value);
    }
};

template <> struct Out<VARIANT *> {
    Variant value;
    VARIANT *ptr() { return &value; }
    void store(VARIANT *r) { *r = value.detach(); }
};

// Dual interfaces travel as VT_DISPATCH, plain ones as VT_UNKNOWN.
template <class I> struct Out<I **, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    ComPtr<I> value;
    I **ptr() { return value.put(); }
    void store(VARIANT *r) {
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            r->vt = VT_DISPATCH;
            r->pdispVal = static_cast<IDispatch *>(value.detach());
        } else {
            r->vt = VT_UNKNOWN;
            r->punkVal = static_cast<IUnknown *>(value.detach());
        }
    }
};

// Whether a late-bound caller must pass every parameter that is not a VARIANT
// or an optional text, or may leave any of them out (read as null, 0, false),
// for interfaces whose parameters are all optional.
enum class Arguments { Required, AllOptional };

namespace detail {
// Parameters a late-bound caller may leave out: VARIANTs and optional texts.
template <class T>
constexpr bool isOptional = std::is_same_v<T, VARIANT> || std::is_same_v<T, BSTR *>;

// The argument count must cover the required parameters and not exceed all of them.
inline HRESULT checkCount(const DISPPARAMS *params, std::size_t required, std::size_t total) {
    std::size_t given = params ? params->cArgs : 0;
    return given < required || given > total ? DISP_E_BADPARAMCOUNT : S_OK;
}

template <class I, class... Args, std::size_t... N>
HRESULT invokeWithResult(I *object, HRESULT (I::*method)(Args...), DISPPARAMS *params,
                         VARIANT *result, Arguments arguments, std::index_sequence<N...>) {
    using Types = std::tuple<Args...>;
    (void)params; // unused by members without in-parameters
    std::tuple<In<std::tuple_element_t<N, Types>>...> in;
    const std::size_t required =
        arguments == Arguments::AllOptional
            ? 0
            : (std::size_t{0} + ... + (isOptional<std::tuple_element_t<N, Types>> ? 0 : 1));
    HRESULT hr = checkCount(params, required, sizeof...(N));
    ((hr = SUCCEEDED(hr) ? std::get<N>(in).read(dispArgument(params, N)) : hr), ...);
    if (FAILED(hr))
        return hr;
    Out<std::tuple_element_t<sizeof...(Args) - 1, Types>> out;
    hr = (object->*method)(std::get<N>(in).get()..., out.ptr());
    if (SUCCEEDED(hr) && result)
        out.store(result);
    return hr;
}

template <class I, class... Args, std::size_t... N>
HRESULT invokeWithoutResult(I *object, HRESULT (I::*method)(Args...), DISPPARAMS *params,
                            Arguments arguments, std::index_sequence<N...>) {
    using Types = std::tuple<Args...>;
    (void)params;
    std::tuple<In<std::tuple_element_t<N, Types>>...> in;
    const std::size_t required =
        arguments == Arguments::AllOptional
            ? 0
            : (std::size_t{0} + ... + (isOptional<std::tuple_element_t<N, Types>> ? 0 : 1));
    HRESULT hr = checkCount(params, required, sizeof...(N));
    ((hr = SUCCEEDED(hr) ? std::get<N>(in).read(dispArgument(params, N)) : hr), ...);
    if (FAILED(hr))
        return hr;
    return (object->*method)(std::get<N>(in).get()...);
}

template <class I> HRESULT interfaceOf(IUnknown *self, ComPtr<I> *out) {
    return self->QueryInterface(I::iid, out->putVoid());
}
} // namespace detail

// A method or property get whose last parameter is its out-parameter.
template <class I, class... Args>
DispatchMember call(const char16_t *name, DISPID id, WORD kind, HRESULT (I::*method)(Args...),
                    Arguments arguments = Arguments::Required) {
    static_assert(sizeof...(Args) >= 1);
    return {name, id, kind,
            [method, arguments](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                ComPtr<I> object;
                HRESULT hr = detail::interfaceOf(self, &object);
                if (FAILED(hr))
                    return hr;
                return detail::invokeWithResult(object.get(), method, params, result, arguments,
                                                std::make_index_sequence<sizeof...(Args) - 1>{});
            }};
}

// A method without an out-parameter.
template <class I, class... Args>
DispatchMember command(const char16_t *name, DISPID id, HRESULT (I::*method)(Args...),
                       Arguments arguments = Arguments::Required) {
    return {name, id, Method, [method, arguments](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                ComPtr<I> object;
                HRESULT hr = detail::interfaceOf(self, &object);
                if (FAILED(hr))
                    return hr;
                return detail::invokeWithoutResult(object.get(), method, params, arguments,
                                                   std::make_index_sequence<sizeof...(Args)>{});
            }};
}

// A property put or putref with its one value; `kind` is Put or PutValue.
template <class I, class T>
DispatchMember put(const char16_t *name, DISPID id, WORD kind, HRESULT (I::*method)(T)) {
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                ComPtr<I> object;
                HRESULT hr = detail::interfaceOf(self, &object);
                if (FAILED(hr))
                    return hr;
                if (FAILED(hr = detail::checkCount(params, 1, 1)))
                    return hr;
                In<T> value;
                hr = value.read(dispArgument(params, 0));
                if (FAILED(hr))
                    return hr;
                return (object.get()->*method)(value.get());
            }};
}

template <class I, class T>
DispatchMember put(const char16_t *name, DISPID id, HRESULT (I::*method)(T)) {
    return put(name, id, Put, method);
}

} // namespace kiv::com::disp
