/*
 * Implements automation variants and one-dimensional safe arrays: setting up, releasing, deep
 * copying and converting between types. A conversion strips references from the source, reads it
 * into a neutral scalar and writes that in the target type, while interfaces and same-type copies
 * take shorter ways. Variants and arrays call into each other, since clearing a variant destroys
 * its array, which clears its elements, which may be variants again. Copies and conversions are
 * built in a temporary and stored last, so an error returned on the way leaves the destination as
 * it was.
 */
#include "kivcom/comptr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "kivtext/text.h"

namespace {

// Zero stands for a type that cannot be an array element or be read through a reference;
// SafeArrayCreateVector and VariantChangeType both refuse it. A type carrying VT_ARRAY or VT_BYREF
// matches no case and gives zero too.
std::size_t elementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void *);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// Releases what one slot owns and leaves text and interface slots null, so clearing such a slot
// twice does no harm. Plain numbers own nothing.
void clearElement(VARTYPE vt, void *p) {
    switch (vt) {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR *>(p));
        *static_cast<BSTR *>(p) = nullptr;
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (auto *u = *static_cast<IUnknown **>(p))
            u->Release();
        *static_cast<IUnknown **>(p) = nullptr;
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT *>(p));
        break;
    default:
        break;
    }
}

// Treats dst as raw storage: what it held is overwritten, not released. Callers pass scratch
// memory, a freshly zeroed slot or the caller's output.
HRESULT copyElement(VARTYPE vt, void *dst, const void *src) {
    switch (vt) {
    case VT_BSTR: {
        BSTR s = *static_cast<const BSTR *>(src);
        // Copying by length keeps embedded NULs. A null text stays null and is no error, so only a
        // null copy of a non-null text means that memory ran out.
        BSTR c = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        if (s && !c)
            return E_OUTOFMEMORY;
        *static_cast<BSTR *>(dst) = c;
        return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown *u = *static_cast<IUnknown *const *>(src);
        if (u)
            u->AddRef();
        *static_cast<IUnknown **>(dst) = u;
        return S_OK;
    }
    case VT_VARIANT:
        // VariantCopy clears its destination first, and on raw bytes that would release a garbage
        // pointer, so the slot is made an empty variant beforehand.
        VariantInit(static_cast<VARIANT *>(dst));
        return VariantCopy(static_cast<VARIANT *>(dst), static_cast<const VARIANT *>(src));
    default:
        std::memcpy(dst, src, elementSize(vt));
        return S_OK;
    }
}

// A scalar read out of a variant, before it is written in the target type.
struct Scalar {
    // Tells which one of the fields below holds the value. UInt is used for 8-byte unsigned values
    // alone; the smaller unsigned types fit in i and travel as Int.
    enum Kind { Int, UInt, Real, Bool, Text, Empty } kind = Empty;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    bool b = false;
    bool single = false; // a 4-byte real, which prints with fewer digits
    std::u16string s;
};

// Types with no scalar form here, VT_CY and VT_NULL among them, end in a type mismatch.
HRESULT readScalar(const VARIANT &v, Scalar *out) {
    switch (v.vt) {
    case VT_EMPTY:
        out->kind = Scalar::Empty;
        return S_OK;
    case VT_I1:
        out->kind = Scalar::Int, out->i = v.cVal;
        return S_OK;
    case VT_UI1:
        out->kind = Scalar::Int, out->i = v.bVal;
        return S_OK;
    case VT_I2:
        out->kind = Scalar::Int, out->i = v.iVal;
        return S_OK;
    case VT_UI2:
        out->kind = Scalar::Int, out->i = v.uiVal;
        return S_OK;
    case VT_I4:
    case VT_ERROR:
        out->kind = Scalar::Int, out->i = v.lVal;
        return S_OK;
    case VT_INT:
        out->kind = Scalar::Int, out->i = v.intVal;
        return S_OK;
    case VT_UI4:
        out->kind = Scalar::Int, out->i = v.ulVal;
        return S_OK;
    case VT_UINT:
        out->kind = Scalar::Int, out->i = v.uintVal;
        return S_OK;
    case VT_I8:
        out->kind = Scalar::Int, out->i = v.llVal;
        return S_OK;
    case VT_UI8:
        out->kind = Scalar::UInt, out->u = v.ullVal;
        return S_OK;
    case VT_R4:
        // Widening 0.1f gives about 0.100000001490116, so the flag is kept to let formatReal round
        // at seven digits and print 0.1 again.
        out->kind = Scalar::Real, out->d = v.fltVal, out->single = true;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        out->kind = Scalar::Real, out->d = v.dblVal;
        return S_OK;
    case VT_BOOL:
        out->kind = Scalar::Bool, out->b = v.boolVal != VARIANT_FALSE;
        return S_OK;
    case VT_BSTR:
        out->kind = Scalar::Text, out->s = std::u16string(kiv::com::bstrView(v.bstrVal));
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Decimal numbers only, with an optional sign, fraction and exponent. The
// C library's parsers are not used: they follow the process's locale (a
// program may switch to one with a decimal comma) and take hexadecimal text,
// infinities and NaNs, none of which the automation runtime accepts.
bool parseNumber(const std::u16string &text, double *d, bool *isInt, long long *i) {
    std::string s = kiv::text::utf16ToUtf8(text);
    std::size_t a = s.find_first_not_of(" \t\r\n");
    std::size_t b = s.find_last_not_of(" \t\r\n");
    // Empty or blank text is not a number, unlike an empty variant, which converts to zero.
    if (a == std::string::npos)
        return false;
    s = s.substr(a, b - a + 1);
    // std::from_chars takes a minus sign but no plus, so one leading plus is dropped. In "+-5" it
    // stays and makes the parse fail.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
        s.erase(0, 1);
    const char *first = s.data();
    const char *last = s.data() + s.size();
    long long iv = 0;
    // The whole text must be used up: "1e3" stops at the e here and is read as 1000 by the second
    // parse. Going through integers first keeps 9007199254740993 exact, which a double would turn
    // into 9007199254740992.
    if (auto r = std::from_chars(first, last, iv); r.ec == std::errc() && r.ptr == last) {
        *isInt = true;
        *i = iv;
        *d = double(iv);
        return true;
    }
    double dv = 0;
    auto r = std::from_chars(first, last, dv, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the finite test turns away. A value such as
    // 1e999 fails through the error code.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(dv))
        return false;
    *isInt = false;
    *d = dv;
    return true;
}

// Rounds half to even, as the automation runtime does when a real becomes an integer.
double roundEven(double d) {
    // nearbyint follows the current rounding mode, which is half to even by default: 2.5 gives 2
    // and 3.5 gives 4.
    return std::nearbyint(d);
}

// Brings the value to a whole number, then tests it against the inclusive range lo to hi. *out is
// written on success only.
HRESULT toInteger(const Scalar &s, long long lo, long long hi, long long *out) {
    // On platforms where long double has a 64-bit mantissa, as on x86 Linux, this holds signed and
    // unsigned 64-bit integers without loss, so one range test serves them all.
    long double v = 0;
    switch (s.kind) {
    case Scalar::Empty:
        v = 0;
        break;
    case Scalar::Int:
        v = s.i;
        break;
    case Scalar::UInt:
        v = s.u;
        break;
    case Scalar::Real:
        // A NaN would pass the range test below, as both comparisons are false for it, and reach a
        // cast with no defined result.
        if (!std::isfinite(s.d))
            return DISP_E_OVERFLOW;
        v = roundEven(s.d);
        break;
    case Scalar::Bool:
        // True is -1, as in VARIANT_TRUE, and not 1.
        v = s.b ? -1 : 0;
        break;
    case Scalar::Text: {
        std::u16string low = kiv::text::asciiLower(s.s);
        if (low == u"true" || low == u"#true#") {
            v = -1;
            break;
        }
        if (low == u"false" || low == u"#false#") {
            v = 0;
            break;
        }
        double d;
        bool isInt;
        long long i;
        if (!parseNumber(s.s, &d, &isInt, &i))
            return DISP_E_TYPEMISMATCH;
        // Integer text skips the double, so its low digits survive; only a real is rounded.
        v = isInt ? (long double)i : (long double)roundEven(d);
        break;
    }
    }
    // The range is tested after rounding and before the cast, which is undefined for values that
    // do not fit. For VT_I1, 127.4 becomes 127 and passes, while 127.5 becomes 128 and overflows.
    if (v < lo || v > hi)
        return DISP_E_OVERFLOW;
    *out = (long long)v;
    return S_OK;
}

HRESULT toReal(const Scalar &s, double *out) {
    switch (s.kind) {
    case Scalar::Empty:
        *out = 0;
        return S_OK;
    case Scalar::Int:
        *out = double(s.i);
        return S_OK;
    case Scalar::UInt:
        *out = double(s.u);
        return S_OK;
    case Scalar::Real:
        *out = s.d;
        return S_OK;
    case Scalar::Bool:
        *out = s.b ? -1 : 0;
        return S_OK;
    case Scalar::Text: {
        bool isInt;
        long long i;
        std::u16string low = kiv::text::asciiLower(s.s);
        if (low == u"true" || low == u"false") {
            *out = low == u"true" ? -1 : 0;
            return S_OK;
        }
        // The number goes straight to *out. Whether it was an integer does not matter here, since
        // parseNumber sets the double in both cases.
        return parseNumber(s.s, out, &isInt, &i) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// Fifteen significant digits for an 8-byte real and seven for a 4-byte one,
// with an upper-case exponent, as the automation runtime prints them; the
// same text whatever the process's locale.
std::u16string formatReal(double d, bool single) {
    char buf[64];
    // The general format picks plain or exponent form by magnitude and drops trailing zeros: 1.25
    // stays 1.25, while 1e20 gives 1e+20, whose e is raised below. Fifteen digits with sign, point
    // and exponent fit well within the buffer.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, single ? 7 : 15);
    std::u16string text(buf, r.ptr);
    for (char16_t &c : text)
        if (c == u'e')
            c = u'E';
    return text;
}

} // namespace

extern "C" {

// Overwrites without releasing, so it is meant for storage that owns nothing yet. Used on a live
// variant, it would leak the text, array or interface.
void VariantInit(VARIANT *v) {
    if (!v)
        return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT *v) {
    if (!v)
        return E_INVALIDARG;
    // A by-reference variant points at storage that belongs to someone else, so only the pointer
    // is dropped.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            // A locked array stays, and so does the variant that owns it.
            if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr))
                return hr;
        } else {
            switch (v->vt) {
            case VT_BSTR:
                SysFreeString(v->bstrVal);
                break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                if (v->punkVal)
                    v->punkVal->Release();
                break;
            default:
                break;
            }
        }
    }
    // Resetting after the release makes a second clear harmless.
    VariantInit(v);
    return S_OK;
}

// Texts and arrays are duplicated and interfaces gain a reference, while a by-reference variant is
// copied as a pointer to the same storage.
HRESULT VariantCopy(VARIANT *dst, const VARIANT *src) {
    if (!dst || !src)
        return E_INVALIDARG;
    if (dst == src)
        return S_OK;
    VARIANT tmp;
    VariantInit(&tmp);
    // Takes plain values and references over as they are. Owned pointers are only borrowed at this
    // point and are replaced or counted below.
    tmp = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            tmp.parray = nullptr;
            if (src->parray) {
                HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
                if (FAILED(hr))
                    return hr;
            }
        } else if (src->vt == VT_BSTR && src->bstrVal) {
            tmp.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!tmp.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    // Cleared only once the copy is complete, so src may lie inside something dst owns, such as an
    // element of its array.
    VariantClear(dst);
    *dst = tmp;
    return S_OK;
}

// dst may be the source itself, because the source is read completely before dst is cleared.
// VARIANT_ALPHABOOL is the one flag looked at, and only for a boolean turned into text.
HRESULT VariantChangeType(VARIANT *dst, const VARIANT *srcIn, USHORT flags, VARTYPE vt) {
    if (!dst || !srcIn)
        return E_INVALIDARG;
    const VARIANT *src = srcIn;
    // Follows a chain of variants referring to variants down to the one that holds a value.
    while (src->vt == (VT_BYREF | VT_VARIANT)) {
        if (!src->pvarVal)
            return E_INVALIDARG;
        src = src->pvarVal;
    }
    VARIANT deref;
    VariantInit(&deref);
    if (src->vt & VT_BYREF) {
        deref.vt = VARTYPE(src->vt & ~VT_BYREF);
        // Every scalar, text and interface is read through its reference.
        const std::size_t size = elementSize(deref.vt);
        // An array behind a reference has no element size here, so it is refused like an unknown
        // type.
        if (!size || deref.vt == VT_VARIANT)
            return DISP_E_BADVARTYPE;
        if (!src->byref)
            return E_INVALIDARG;
        // The members of the union start at the same address, so copying just the size of the type
        // fills the right one: four bytes for VT_I4, read back as lVal.
        std::memcpy(&deref.llVal, src->byref, size);
        src = &deref; // borrowed: copied below, never cleared
    }

    VARIANT result;
    VariantInit(&result);
    result.vt = vt;
    if (src->vt == vt) {
        // The copy gives the result its own text or reference even when src is the borrowed deref.
        HRESULT hr = VariantCopy(&result, src);
        if (FAILED(hr))
            return hr;
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (src->vt != VT_UNKNOWN && src->vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        if (!src->punkVal) {
            result.punkVal = nullptr;
        } else {
            // On success QueryInterface hands over a reference, which the result then owns. An
            // object without the wanted interface is reported as a type mismatch.
            HRESULT hr =
                src->punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                             reinterpret_cast<void **>(&result.punkVal));
            if (FAILED(hr))
                return DISP_E_TYPEMISMATCH;
        }
    } else if (vt == VT_EMPTY) {
        // nothing to write
    } else if (vt == VT_NULL) {
        if (src->vt != VT_EMPTY)
            return DISP_E_TYPEMISMATCH;
    } else {
        // VT_NULL has no value to convert, whereas VT_EMPTY reads as zero, false or an empty text.
        if (src->vt == VT_NULL || (src->vt & VT_ARRAY))
            return DISP_E_TYPEMISMATCH;
        Scalar s;
        if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        HRESULT hr = readScalar(*src, &s);
        if (FAILED(hr))
            return hr;
        // Both start at zero because the narrowing casts below run even when the conversion
        // failed; that result is thrown away at the check after the switch.
        long long i = 0;
        double d = 0;
        switch (vt) {
        case VT_I1:
            hr = toInteger(s, -128, 127, &i), result.cVal = char(i);
            break;
        case VT_UI1:
            hr = toInteger(s, 0, 255, &i), result.bVal = BYTE(i);
            break;
        case VT_I2:
            hr = toInteger(s, -32768, 32767, &i), result.iVal = SHORT(i);
            break;
        case VT_UI2:
            hr = toInteger(s, 0, 65535, &i), result.uiVal = USHORT(i);
            break;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            hr = toInteger(s, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max(), &i);
            result.lVal = LONG(i);
            break;
        case VT_UI4:
        case VT_UINT:
            hr = toInteger(s, 0, std::numeric_limits<std::uint32_t>::max(), &i),
            result.ulVal = ULONG(i);
            break;
        case VT_I8:
            hr = toInteger(s, std::numeric_limits<long long>::min(),
                           std::numeric_limits<long long>::max(), &i);
            result.llVal = i;
            break;
        case VT_UI8:
            hr = toInteger(s, 0, std::numeric_limits<long long>::max(), &i),
            result.ullVal = ULONGLONG(i);
            break;
        case VT_R4:
            hr = toReal(s, &d), result.fltVal = float(d);
            break;
        case VT_R8:
        case VT_DATE:
            hr = toReal(s, &d), result.dblVal = d;
            break;
        case VT_BOOL:
            // Text is tried as a word first and as a number next, where anything but zero is true:
            // "0.5" gives true, "0" gives false and "abc" is a type mismatch.
            if (s.kind == Scalar::Text) {
                std::u16string low = kiv::text::asciiLower(s.s);
                if (low == u"true" || low == u"#true#") {
                    result.boolVal = VARIANT_TRUE;
                    break;
                }
                if (low == u"false" || low == u"#false#") {
                    result.boolVal = VARIANT_FALSE;
                    break;
                }
            }
            hr = toReal(s, &d), result.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_BSTR: {
            std::u16string text;
            switch (s.kind) {
            // Leaves the text empty; the allocation below must still give a non-null BSTR for it,
            // as null is taken for lack of memory.
            case Scalar::Empty:
                break;
            case Scalar::Int:
                text = kiv::text::utf8ToUtf16(std::to_string(s.i));
                break;
            case Scalar::UInt:
                text = kiv::text::utf8ToUtf16(std::to_string(s.u));
                break;
            case Scalar::Real:
                text = formatReal(s.d, s.single);
                break;
            case Scalar::Bool:
                text =
                    (flags & VARIANT_ALPHABOOL) ? (s.b ? u"True" : u"False") : (s.b ? u"-1" : u"0");
                break;
            case Scalar::Text:
                text = s.s;
                break;
            }
            result.bstrVal = kiv::com::allocBstr(text);
            if (!result.bstrVal)
                hr = E_OUTOFMEMORY;
            break;
        }
        default:
            return DISP_E_BADVARTYPE;
        }
        if (FAILED(hr))
            return hr;
    }
    VariantClear(dst);
    *dst = result;
    return S_OK;
}

// Returns null both for an unsupported element type and when memory runs out.
SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    std::size_t size = elementSize(vt);
    if (!size)
        return nullptr;
    auto *sa = new (std::nothrow) SAFEARRAY{};
    if (!sa)
        return nullptr;
    sa->cDims = 1;
    sa->cbElements = ULONG(size);
    sa->vt = vt;
    sa->rgsabound[0].cElements = cElements;
    sa->rgsabound[0].lLbound = lLbound;
    // An array of no elements still gets a block, so null means failure alone. The zeroed memory
    // makes text and interface slots null, which clearElement relies on.
    sa->pvData = std::calloc(cElements ? cElements : 1, size);
    if (!sa->pvData) {
        delete sa;
        return nullptr;
    }
    if (vt == VT_VARIANT)
        for (ULONG i = 0; i < cElements; ++i)
            VariantInit(static_cast<VARIANT *>(sa->pvData) + i);
    return sa;
}

// A locked array is refused before anything is freed, so a pointer from SafeArrayAccessData stays
// good until it is given back.
HRESULT SafeArrayDestroy(SAFEARRAY *sa) {
    if (!sa)
        return S_OK;
    if (sa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    char *p = static_cast<char *>(sa->pvData);
    for (ULONG i = 0; i < sa->rgsabound[0].cElements; ++i)
        clearElement(sa->vt, p + std::size_t(i) * sa->cbElements);
    std::free(sa->pvData);
    delete sa;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *sa, UINT nDim, LONG *pl) {
    if (!sa || !pl)
        return E_INVALIDARG;
    // Dimensions count from 1, and these arrays have just one.
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *pl = sa->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *sa, UINT nDim, LONG *pl) {
    if (!sa || !pl)
        return E_INVALIDARG;
    if (nDim != 1)
        return DISP_E_BADINDEX;
    *pl = sa->rgsabound[0].lLbound + LONG(sa->rgsabound[0].cElements) - 1;
    return S_OK;
}

// Raises the lock count, which SafeArrayUnaccessData must lower again before the array can be
// destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY *sa, void **pp) {
    if (!sa || !pp)
        return E_INVALIDARG;
    ++sa->cLocks;
    *pp = sa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *sa) {
    // A call with no matching access is refused, so the count never goes below zero.
    if (!sa || !sa->cLocks)
        return E_UNEXPECTED;
    --sa->cLocks;
    return S_OK;
}

static void *elementAt(SAFEARRAY *sa, LONG *idx) {
    if (!sa || !idx)
        return nullptr;
    // Worked out in 64 bits, so the subtraction cannot overflow. With a lower bound of 1, index 1
    // gives offset 0 and index 0 gives -1, which is refused.
    long long i = (long long)*idx - sa->rgsabound[0].lLbound;
    if (i < 0 || i >= (long long)sa->rgsabound[0].cElements)
        return nullptr;
    return static_cast<char *>(sa->pvData) + std::size_t(i) * sa->cbElements;
}

HRESULT SafeArrayPutElement(SAFEARRAY *sa, LONG *idx, void *pv) {
    if (!sa || !idx)
        return E_INVALIDARG;
    // BSTRs and interfaces come as the pointer itself, which may be null;
    // every other type comes by address.
    const bool byValue = sa->vt == VT_BSTR || sa->vt == VT_UNKNOWN || sa->vt == VT_DISPATCH;
    if (!byValue && !pv)
        return E_INVALIDARG;
    void *p = elementAt(sa, idx);
    if (!p)
        return DISP_E_BADINDEX;
    // For texts and interfaces the address of the parameter is passed, so copyElement finds a slot
    // holding a pointer, just as it would in an array.
    const void *src = byValue ? &pv : pv;
    alignas(VARIANT) char tmp[sizeof(VARIANT)];
    // The copy is made before the old element is cleared, so a failure keeps the old value and an
    // element's own text can be put back into it. The memcpy below moves ownership into the array,
    // so tmp is not cleared.
    HRESULT hr = copyElement(sa->vt, tmp, src);
    if (FAILED(hr))
        return hr;
    clearElement(sa->vt, p);
    std::memcpy(p, tmp, sa->cbElements);
    return S_OK;
}

// The caller gets its own copy and must release it. Whatever *pv held is overwritten, so it should
// own nothing.
HRESULT SafeArrayGetElement(SAFEARRAY *sa, LONG *idx, void *pv) {
    if (!sa || !idx || !pv)
        return E_INVALIDARG;
    void *p = elementAt(sa, idx);
    if (!p)
        return DISP_E_BADINDEX;
    return copyElement(sa->vt, pv, p);
}

HRESULT SafeArrayCopy(SAFEARRAY *sa, SAFEARRAY **out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // A null array copies to null and counts as success.
    if (!sa)
        return S_OK;
    SAFEARRAY *c =
        SafeArrayCreateVector(sa->vt, sa->rgsabound[0].lLbound, sa->rgsabound[0].cElements);
    if (!c)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < sa->rgsabound[0].cElements; ++i) {
        HRESULT hr =
            copyElement(sa->vt, static_cast<char *>(c->pvData) + std::size_t(i) * c->cbElements,
                        static_cast<char *>(sa->pvData) + std::size_t(i) * sa->cbElements);
        if (FAILED(hr)) {
            // Slots not reached yet are still null or empty, so the half-filled copy can be
            // destroyed as usual.
            SafeArrayDestroy(c);
            return hr;
        }
    }
    *out = c;
    return S_OK;
}
}

namespace kiv::com {

// A failed conversion gives an empty text, so a VT_NULL variant and an empty one look the same
// here.
std::u16string Variant::toString() const {
    Variant c;
    if (FAILED(VariantChangeType(&c, this, VARIANT_ALPHABOOL, VT_BSTR)))
        return {};
    return std::u16string(bstrView(c.bstrVal));
}

// Gives 0 on failure; pass ok to tell that from a real zero.
LONG Variant::toLong(bool *ok) const {
    Variant c;
    bool good = SUCCEEDED(VariantChangeType(&c, this, 0, VT_I4));
    if (ok)
        *ok = good;
    return good ? c.lVal : 0;
}

// A value that cannot be converted counts as false.
bool Variant::toBool() const {
    Variant c;
    return SUCCEEDED(VariantChangeType(&c, this, 0, VT_BOOL)) && c.boolVal != VARIANT_FALSE;
}

} // namespace kiv::com
