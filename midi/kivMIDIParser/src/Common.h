// Helpers every class of the library shares: property accessors with the
// usual out-parameter checks, key folding for the keyed collections, error
// reports, and the late-bound reading of arguments passed by reference.
#pragma once

#include "kivMIDIParser.h"
#include "kivcom/com.h"
#include "kivcom/dispatch.h"

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace kiv::midi {

using namespace kiv::com;

// A text property never reads as a null BSTR.
inline HRESULT readText(const Bstr &field, BSTR *out) {
    if (!out)
        return E_POINTER;
    *out = field.isNull() ? SysAllocStringLen(u"", 0) : field.copy();
    return *out ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT readText(std::u16string_view text, BSTR *out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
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

// Hands out one more reference of `field` as interface I (null stays null).
template <class I, class F> HRESULT readObject(const ComPtr<F> &field, I **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!field)
        return S_OK;
    return field->QueryInterface(I::iid, reinterpret_cast<void **>(out));
}

inline std::u16string_view textOf(BSTR b) {
    return bstrView(b);
}

// The class T of this module behind `object`, or null when the object comes
// from elsewhere: the hot paths of generation read such objects directly
// instead of through BSTR copies. T answers T::selfIid with itself (see
// SelfQuery). No reference is added; the object lives as long as `object`.
template <class T, class I> T *ownImplementation(I *object) {
    void *self = nullptr;
    if (!object || FAILED(object->QueryInterface(T::selfIid, &self)) || !self)
        return nullptr;
    T *own = static_cast<T *>(self);
    own->Release();
    return own;
}

// The queryExtra hook of ComObject answering T::selfIid with the object.
template <class T> class SelfQuery {
  public:
    void *queryExtra(REFIID riid) { return riid == T::selfIid ? static_cast<T *>(this) : nullptr; }
};

// Equality of two texts by their bytes: the character-wise comparison of
// char16_t strings is a loop, and generation compares long MOP texts.
inline bool sameText(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// The form under which keyed collections store and find a key: letter case
// does not tell keys apart.
std::u16string foldKey(std::u16string_view key);

// Fails the call with `description` in the error information, naming the
// class ("kivMIDIParser.<class>") as the source.
HRESULT fail(std::u16string_view description, const char16_t *className, REFIID iid,
             HRESULT hr = DISP_E_EXCEPTION);

} // namespace kiv::midi

namespace kiv::com::disp {

// A 32-bit integer passed by reference: the caller's own variable when it
// passed one by reference, else a converted copy held for the call.
template <> struct In<LONG *> {
    LONG copy = 0;
    LONG *value = nullptr;
    HRESULT read(const VARIANT *v) {
        if (v && v->vt == (VT_BYREF | VT_I4)) {
            value = v->plVal;
            return S_OK;
        }
        In<LONG> converted;
        HRESULT hr = converted.read(v);
        copy = converted.get();
        value = &copy;
        return hr;
    }
    LONG *get() const { return value; }
};

// An object passed by reference: a reference of the caller's object held
// for the call; the callee gets its address.
template <class I> struct In<I **, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    In<I *> object;
    I *pointer = nullptr;
    HRESULT read(const VARIANT *v) {
        HRESULT hr = object.read(v);
        pointer = object.get();
        return hr;
    }
    I **get() { return &pointer; }
};

} // namespace kiv::com::disp
