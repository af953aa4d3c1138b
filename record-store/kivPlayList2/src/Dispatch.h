// Builders of the late-bound members of the module's dispatch tables: each
// member converts the arguments of IDispatch::Invoke to the parameter types
// of the vtable method, calls it on the interface it belongs to, and puts the
// out-parameter into the result.
#pragma once

#include "kivPlayList2.h"

#include "kivcom/object.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kivpl2::dispatch {

using kiv::com::ComPtr;
using kiv::com::DispatchMember;
using kiv::com::Variant;

constexpr WORD Get = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
constexpr WORD Method = DISPATCH_METHOD;
// Object properties accept both kinds of assignment from script callers.
constexpr WORD Put = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

inline bool isMissing(const VARIANT *v) {
    return !v || v->vt == VT_EMPTY || v->vt == VT_NULL ||
           (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// An in-parameter read from a VARIANT; a missing optional argument reads as
// null, 0 or false.
template <class T, class = void> struct In;

template <> struct In<BSTR> {
    Variant holder;
    BSTR value = nullptr;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v))
            return S_OK;
        return kiv::com::DispArg<BSTR>::get(*v, &holder, &value);
    }
    BSTR get() const { return value; }
};

template <> struct In<LONG> {
    LONG value = 0;
    HRESULT read(const VARIANT *v) {
        return isMissing(v) ? S_OK : kiv::com::DispArg<LONG>::get(*v, &value);
    }
    LONG get() const { return value; }
};

template <> struct In<VARIANT_BOOL> {
    VARIANT_BOOL value = VARIANT_FALSE;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v))
            return S_OK;
        Variant converted;
        HRESULT hr = VariantChangeType(&converted, v, 0, VT_BOOL);
        value = converted.boolVal;
        return hr;
    }
    VARIANT_BOOL get() const { return value; }
};

template <class I> struct In<I *, std::enable_if_t<std::is_class_v<I>>> {
    ComPtr<I> value;
    HRESULT read(const VARIANT *v) {
        if (isMissing(v))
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

template <> struct Out<LONG *> {
    LONG value = 0;
    LONG *ptr() { return &value; }
    void store(VARIANT *r) {
        r->vt = VT_I4;
        r->lVal = value;
    }
};

template <> struct Out<VARIANT_BOOL *> {
    VARIANT_BOOL value = VARIANT_FALSE;
    VARIANT_BOOL *ptr() { return &value; }
    void store(VARIANT *r) {
        r->vt = VT_BOOL;
        r->boolVal = value;
    }
};

// Every interface handed out by this module is dual, so an object result
// travels as VT_DISPATCH.
template <class I> struct Out<I **, std::enable_if_t<std::is_base_of_v<IDispatch, I>>> {
    ComPtr<I> value;
    I **ptr() { return value.put(); }
    void store(VARIANT *r) {
        r->vt = VT_DISPATCH;
        r->pdispVal = static_cast<IDispatch *>(value.detach());
    }
};

template <class I, class... Args, std::size_t... N>
HRESULT invokeWithResult(I *object, HRESULT (I::*method)(Args...), DISPPARAMS *params,
                         VARIANT *result, std::index_sequence<N...>) {
    using Types = std::tuple<Args...>;
    (void)params; // unused by members without in-parameters
    std::tuple<In<std::tuple_element_t<N, Types>>...> in;
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? std::get<N>(in).read(kiv::com::dispArgument(params, N)) : hr), ...);
    if (FAILED(hr))
        return hr;
    Out<std::tuple_element_t<sizeof...(Args) - 1, Types>> out;
    hr = (object->*method)(std::get<N>(in).get()..., out.ptr());
    if (SUCCEEDED(hr) && result)
        out.store(result);
    return hr;
}

// A method or property get whose last parameter is its out-parameter.
template <class I, class... Args>
DispatchMember call(const char16_t *name, DISPID id, WORD kind, HRESULT (I::*method)(Args...)) {
    static_assert(sizeof...(Args) >= 1);
    return {name, id, kind, [method](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
                ComPtr<I> object;
                HRESULT hr = self->QueryInterface(I::iid, object.putVoid());
                if (FAILED(hr))
                    return hr;
                return invokeWithResult(object.get(), method, params, result,
                                        std::make_index_sequence<sizeof...(Args) - 1>{});
            }};
}

// A property put or putref with its one value.
template <class I, class T>
DispatchMember put(const char16_t *name, DISPID id, HRESULT (I::*method)(T)) {
    return {name, id, Put, [method](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                ComPtr<I> object;
                HRESULT hr = self->QueryInterface(I::iid, object.putVoid());
                if (FAILED(hr))
                    return hr;
                In<T> value;
                hr = value.read(kiv::com::dispArgument(params, 0));
                if (FAILED(hr))
                    return hr;
                return (object.get()->*method)(value.get());
            }};
}

// The put of a typed child-list property (shelves, books, chapters, rows):
// any node list becomes the child list, anything else (null too) is ignored.
inline DispatchMember childListPut(const char16_t *name, DISPID id) {
    return {name, id, Put, [](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                ComPtr<IPlayListNode> node;
                HRESULT hr = self->QueryInterface(IPlayListNode::iid, node.putVoid());
                if (FAILED(hr))
                    return hr;
                In<IUnknown *> value;
                hr = value.read(kiv::com::dispArgument(params, 0));
                if (FAILED(hr))
                    return hr;
                ComPtr<IPlayListNodeList> list;
                if (!value.get() ||
                    FAILED(value.get()->QueryInterface(IPlayListNodeList::iid, list.putVoid())))
                    return S_OK;
                return node->putref_childNodes(list.get());
            }};
}

// The members of IPlayListNode, which every node's table starts with.
#define KIVPL2_NODE_DISPATCH_MEMBERS                                                               \
    kivpl2::dispatch::call(u"tagName", 201, kivpl2::dispatch::Get, &IPlayListNode::get_tagName),   \
        kivpl2::dispatch::put(u"tagName", 201, &IPlayListNode::put_tagName),                       \
        kivpl2::dispatch::call(u"childNodes", 202, kivpl2::dispatch::Get,                          \
                               &IPlayListNode::get_childNodes),                                    \
        kivpl2::dispatch::put(u"childNodes", 202, &IPlayListNode::putref_childNodes),              \
        kivpl2::dispatch::call(u"playListLibrary", 203, kivpl2::dispatch::Get,                     \
                               &IPlayListNode::get_playListLibrary),                               \
        kivpl2::dispatch::call(u"cloneNode", 204, kivpl2::dispatch::Method,                        \
                               &IPlayListNode::cloneNode),                                         \
        kivpl2::dispatch::call(u"creationIdentifier", 205, kivpl2::dispatch::Get,                  \
                               &IPlayListNode::get_creationIdentifier)

} // namespace kivpl2::dispatch

// The members of IPlayListNodeList, which every list's table ends with.
#define KIVPL2_NODE_LIST_DISPATCH_MEMBERS                                                          \
    kivpl2::dispatch::call(                                                                        \
        u"add", 101, kivpl2::dispatch::Method,                                                     \
        static_cast<HRESULT (IPlayListNodeList::*)(IPlayListNode *, IPlayListNode **)>(            \
            &IPlayListNodeList::add)),                                                             \
        kivpl2::dispatch::call(                                                                    \
            u"item", 102, kivpl2::dispatch::Get,                                                   \
            static_cast<HRESULT (IPlayListNodeList::*)(LONG, IPlayListNode **)>(                   \
                &IPlayListNodeList::get_item)),                                                    \
        kivpl2::dispatch::call(u"count", 103, kivpl2::dispatch::Get,                               \
                               &IPlayListNodeList::get_count),                                     \
        kivpl2::dispatch::call(                                                                    \
            u"remove", 104, kivpl2::dispatch::Method,                                              \
            static_cast<HRESULT (IPlayListNodeList::*)(IPlayListNode *, IPlayListNode **)>(        \
                &IPlayListNodeList::remove)),                                                      \
        kivpl2::dispatch::call(u"insertBefore", 105, kivpl2::dispatch::Method,                     \
                               static_cast<HRESULT (IPlayListNodeList::*)(                         \
                                   IPlayListNode *, IPlayListNode *, IPlayListNode **)>(           \
                                   &IPlayListNodeList::insertBefore)),                             \
        kivpl2::dispatch::call(u"clone", 106, kivpl2::dispatch::Method, &IPlayListNodeList::clone)
