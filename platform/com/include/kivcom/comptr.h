// Owning smart pointer for interfaces, plus owning wrappers for BSTR and
// VARIANT, and the throwing call helper used by program code.
#pragma once

#include "kivcom/interfaces.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kiv::com {

// Owns one COM reference, or none when null. A raw pointer given to the constructor or to
// assignment gets a reference of its own, so the caller still has to release the one it holds;
// adopt and attach take the caller's reference without AddRef, and detach gives it up without
// Release.
template <class T> class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T *p) : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr &o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    // Takes part only where U* converts to T* implicitly, as from a derived interface to its base.
    // Other interfaces need as or queryInterface.
    template <class U>
    requires std::is_convertible_v<U *, T *> ComPtr(const ComPtr<U> &o)
        : ComPtr(static_cast<T *>(o.get())) {}
    ~ComPtr() { reset(); }

    ComPtr &operator=(const ComPtr &o) {
        // The new reference is taken before the old one is released, when the temporary dies.
        // Assigning a pointer to itself therefore never drops the count to zero in between.
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr &operator=(ComPtr &&o) noexcept {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ComPtr &operator=(T *p) {
        ComPtr(p).swap(*this);
        return *this;
    }
    ComPtr &operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Takes over a reference the caller already owns.
    static ComPtr adopt(T *p) {
        ComPtr r;
        r.m_p = p;
        return r;
    }
    void attach(T *p) {
        reset();
        m_p = p;
    }
    T *detach() { return std::exchange(m_p, nullptr); }
    void reset() {
        // The member is null before Release runs, so code that the release sets off and that comes
        // back here finds nothing to release a second time.
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void swap(ComPtr &o) noexcept { std::swap(m_p, o.m_p); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Address for an out-parameter; releases what is held first.
    T **put() {
        // The callee overwrites the pointer without releasing it, so a reference still held here
        // would leak.
        reset();
        return &m_p;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }
    // Hands out one more reference.
    HRESULT copyTo(T **pp) const {
        if (!pp)
            return E_POINTER;
        *pp = m_p;
        if (m_p)
            m_p->AddRef();
        return S_OK;
    }
    template <class U> ComPtr<U> as() const {
        // Empty both when this pointer is null and when the object lacks the interface; use
        // queryInterface where the HRESULT matters.
        ComPtr<U> r;
        if (m_p)
            m_p->QueryInterface(U::iid, r.putVoid());
        return r;
    }
    template <class U> HRESULT queryInterface(ComPtr<U> *out) const {
        // Returns before put is called, so the target keeps what it held when this pointer is
        // null.
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(U::iid, out->putVoid());
    }
    // Compares interface addresses only. Two interfaces of one object may have different
    // addresses; sameObject compares identity.
    bool operator==(const ComPtr &o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

  private:
    T *m_p = nullptr;
};

// True when both pointers are the same object (COM identity through IUnknown).
KIVCOM_API bool sameObject(IUnknown *a, IUnknown *b);

// Owning BSTR. Keeps the difference between null and empty.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::u16string_view s) : m_b(allocBstr(s)) {}
    // Reads up to the terminating zero, and a null pointer stays a null BSTR instead of becoming
    // an empty one.
    explicit Bstr(const char16_t *s) : m_b(s ? SysAllocString(s) : nullptr) {}
    static Bstr fromUtf8(std::string_view s) { return adopt(allocBstrUtf8(s)); }
    static Bstr adopt(BSTR b) {
        Bstr r;
        r.m_b = b;
        return r;
    }
    static Bstr copyOf(const OLECHAR *b) {
        // The length comes from the BSTR's own prefix, so embedded zeros are copied too. The
        // argument must therefore be a real BSTR and not a plain literal, which has no prefix.
        return b ? adopt(SysAllocStringLen(b, SysStringLen(const_cast<BSTR>(b)))) : Bstr();
    }
    Bstr(const Bstr &o) : m_b(o.m_b ? SysAllocStringLen(o.m_b, SysStringLen(o.m_b)) : nullptr) {}
    Bstr(Bstr &&o) noexcept : m_b(std::exchange(o.m_b, nullptr)) {}
    // The parameter is already a copy or a moved value; after the swap it holds the old string and
    // frees it on return.
    Bstr &operator=(Bstr o) noexcept {
        std::swap(m_b, o.m_b);
        return *this;
    }
    ~Bstr() { SysFreeString(m_b); }

    BSTR get() const { return m_b; }
    BSTR *put() {
        SysFreeString(std::exchange(m_b, nullptr));
        return &m_b;
    }
    BSTR detach() { return std::exchange(m_b, nullptr); }
    // A new copy for an out-parameter.
    BSTR copy() const { return m_b ? SysAllocStringLen(m_b, SysStringLen(m_b)) : nullptr; }
    bool isNull() const { return m_b == nullptr; }
    UINT length() const { return SysStringLen(m_b); }
    // True for null as well as for a zero-length text, since SysStringLen gives 0 for both; isNull
    // tells them apart.
    bool empty() const { return length() == 0; }
    std::u16string_view view() const { return bstrView(m_b); }
    std::u16string str() const { return std::u16string(view()); }
    std::string utf8() const { return bstrToUtf8(m_b); }
    // Lends the string: this object still frees it, so a callee that takes ownership needs copy or
    // detach.
    operator BSTR() const { return m_b; }

  private:
    BSTR m_b = nullptr;
};

// Owning VARIANT.
class Variant : public VARIANT {
  public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT &v) {
        // VariantCopy clears its destination first, so the type must be valid by then; an
        // uninitialised one could make it free a random pointer.
        VariantInit(this);
        VariantCopy(this, &v);
    }
    Variant(const Variant &v) : Variant(static_cast<const VARIANT &>(v)) {}
    Variant(Variant &&v) noexcept {
        *static_cast<VARIANT *>(this) = v;
        // After the bitwise copy both variants name the same string or object. Marking the source
        // empty, without clearing it, leaves a single owner.
        VariantInit(&v);
    }
    Variant &operator=(const Variant &v) {
        // Without this test, assigning a variant to itself would clear the value before copying
        // it.
        if (this != &v) {
            VariantClear(this);
            VariantCopy(this, &v);
        }
        return *this;
    }
    Variant &operator=(Variant &&v) noexcept {
        if (this != &v) {
            VariantClear(this);
            *static_cast<VARIANT *>(this) = v;
            VariantInit(&v);
        }
        return *this;
    }
    ~Variant() { VariantClear(this); }

    static Variant fromLong(LONG v) {
        Variant r;
        r.vt = VT_I4;
        r.lVal = v;
        return r;
    }
    static Variant fromShort(SHORT v) {
        Variant r;
        r.vt = VT_I2;
        r.iVal = v;
        return r;
    }
    static Variant fromDouble(double v) {
        Variant r;
        r.vt = VT_R8;
        r.dblVal = v;
        return r;
    }
    static Variant fromBool(bool v) {
        Variant r;
        r.vt = VT_BOOL;
        // VARIANT_TRUE is -1, all 16 bits set, so a C++ true, which converts to 1, must not be
        // stored directly.
        r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
        return r;
    }
    static Variant fromString(std::u16string_view s) {
        Variant r;
        r.vt = VT_BSTR;
        r.bstrVal = allocBstr(s);
        return r;
    }
    static Variant fromUtf8(std::string_view s) {
        Variant r;
        r.vt = VT_BSTR;
        r.bstrVal = allocBstrUtf8(s);
        return r;
    }
    static Variant fromBstr(const OLECHAR *b) {
        Variant r;
        r.vt = VT_BSTR;
        // A null text still gives type VT_BSTR, with a null string, and not VT_EMPTY.
        r.bstrVal = b ? SysAllocStringLen(b, SysStringLen(const_cast<BSTR>(b))) : nullptr;
        return r;
    }
    static Variant fromUnknown(IUnknown *p) {
        Variant r;
        r.vt = VT_UNKNOWN;
        r.punkVal = p;
        // Pays for the Release that VariantClear makes later. A null pointer keeps the type
        // VT_UNKNOWN.
        if (p)
            p->AddRef();
        return r;
    }
    static Variant fromDispatch(IDispatch *p) {
        Variant r;
        r.vt = VT_DISPATCH;
        r.pdispVal = p;
        if (p)
            p->AddRef();
        return r;
    }
    void clear() { VariantClear(this); }
    // Copies into a caller's out-parameter.
    HRESULT copyTo(VARIANT *out) const { return out ? VariantCopy(out, this) : E_POINTER; }
    VARIANT detach() {
        // A bitwise copy that takes the ownership along: the caller must clear the returned value
        // or pass it on, as this object is empty afterwards.
        VARIANT v = *this;
        VariantInit(this);
        return v;
    }
    // The value as text (empty on failure), long (0 on failure) or bool.
    KIVCOM_API std::u16string toString() const;
    KIVCOM_API LONG toLong(bool *ok = nullptr) const;
    KIVCOM_API bool toBool() const;
};

// "0x80004005" for logs and messages.
KIVCOM_API std::string formatHresult(HRESULT hr);

// A failed call in program code: HRESULT plus the error info of the call.
class ComError : public std::runtime_error {
  public:
    KIVCOM_API explicit ComError(HRESULT hr, std::string description = {}, std::string source = {});
    HRESULT hr() const { return m_hr; }
    const std::string &description() const { return m_description; }
    const std::string &source() const { return m_source; }

  private:
    HRESULT m_hr;
    std::string m_description;
    std::string m_source;
};

// Throws ComError when hr failed, with the thread's error info if any.
KIVCOM_API void throwIfFailed(HRESULT hr);
inline HRESULT check(HRESULT hr) {
    // Only negative values fail. Success codes such as S_FALSE, which is 1, are returned, so the
    // caller can still tell them from S_OK.
    if (FAILED(hr))
        throwIfFailed(hr);
    return hr;
}

// CoCreateInstance by ProgID or "{CLSID}" into a typed pointer.
template <class T> HRESULT createInstance(std::string_view progIdOrClsid, ComPtr<T> *out) {
    // The interface id comes from the pointer's own type, so the two cannot disagree. What the
    // pointer held is released before the creation is tried.
    return createInstance(progIdOrClsid, T::iid, out->putVoid());
}

inline VARIANT_BOOL toVariantBool(bool b) {
    return b ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace kiv::com
