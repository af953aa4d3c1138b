// Basic automation types of the component model: HRESULT, GUID, BSTR,
// VARIANT and SAFEARRAY, with the same sizes and values as on Windows so
// that stored data and dispatch ids keep their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Gives a function or class default symbol visibility, so it stays callable from outside the
// shared library even when the library is built with hidden visibility.
#define KIVCOM_API __attribute__((visibility("default")))

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using DATE = double;
using BOOL = int;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;
using BSTR = OLECHAR *;
using DISPID = LONG;
using MEMBERID = DISPID;
using LCID = DWORD;
using VARTYPE = std::uint16_t;

// True is -1 here, all 16 bits set, while TRUE below is 1. Testing a flag with == VARIANT_TRUE
// therefore misses a stored 1; comparing with VARIANT_FALSE works for both.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// The sign bit alone decides. S_FALSE is 1 and so counts as success; code that must tell it from
// S_OK has to compare the value itself.
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Zero stays S_OK, and a value whose top bit is already set passes through unchanged, so
// converting twice does no harm. Otherwise the low 16 bits are kept under facility 7 with the
// failure bit set: 2 becomes 0x80070002.
inline constexpr HRESULT HRESULT_FROM_WIN32(unsigned long x) {
    return static_cast<HRESULT>(x) <= 0
               ? static_cast<HRESULT>(x)
               : static_cast<HRESULT>((x & 0x0000FFFF) | (7 << 16) | 0x80000000);
}

// Pastes a u onto the literal so that it is unsigned before the cast, which then turns it into a
// negative HRESULT: 0x80004005 becomes -2147467259. It serves only the list below and is undefined
// after it.
#define KIV_HR(x) static_cast<HRESULT>(x##u)
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = KIV_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = KIV_HR(0x80004002);
constexpr HRESULT E_POINTER = KIV_HR(0x80004003);
constexpr HRESULT E_ABORT = KIV_HR(0x80004004);
constexpr HRESULT E_FAIL = KIV_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = KIV_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = KIV_HR(0x80070005);
constexpr HRESULT E_HANDLE = KIV_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = KIV_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = KIV_HR(0x80070057);
constexpr HRESULT E_BOUNDS = KIV_HR(0x8000000B);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = KIV_HR(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = KIV_HR(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = KIV_HR(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = KIV_HR(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = KIV_HR(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = KIV_HR(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = KIV_HR(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = KIV_HR(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = KIV_HR(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = KIV_HR(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = KIV_HR(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = KIV_HR(0x8002000F);
constexpr HRESULT CLASS_E_NOAGGREGATION = KIV_HR(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = KIV_HR(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = KIV_HR(0x80040154);
constexpr HRESULT REGDB_E_READREGDB = KIV_HR(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = KIV_HR(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = KIV_HR(0x80040152);
constexpr HRESULT CO_E_CLASSSTRING = KIV_HR(0x800401F3);
constexpr HRESULT CO_E_NOTINITIALIZED = KIV_HR(0x800401F0);
constexpr HRESULT CO_E_DLLNOTFOUND = KIV_HR(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = KIV_HR(0x800401F9);
constexpr HRESULT CONNECT_E_NOCONNECTION = KIV_HR(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = KIV_HR(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = KIV_HR(0x80040202);
constexpr HRESULT CONNECT_E_OVERRIDDEN = KIV_HR(0x80040203);
// This value equals CONNECT_E_ADVISELIMIT, and SELFREG_E_TYPELIB equals CONNECT_E_NOCONNECTION.
// Such a code can only be read together with the call that returned it, and the pairs cannot both
// be cases of one switch.
constexpr HRESULT SELFREG_E_CLASS = KIV_HR(0x80040201);
constexpr HRESULT SELFREG_E_TYPELIB = KIV_HR(0x80040200);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = KIV_HR(0x8002802B);
constexpr HRESULT STG_E_FILENOTFOUND = KIV_HR(0x80030002);
constexpr HRESULT STG_E_ACCESSDENIED = KIV_HR(0x80030005);
// These four are the Win32 codes 2, 3, 126 and 127 in the form HRESULT_FROM_WIN32 gives them, so
// results from either source compare equal.
constexpr HRESULT ERROR_FILE_NOT_FOUND_HR = KIV_HR(0x80070002);
constexpr HRESULT ERROR_PATH_NOT_FOUND_HR = KIV_HR(0x80070003);
constexpr HRESULT ERROR_MOD_NOT_FOUND_HR = KIV_HR(0x8007007E);
constexpr HRESULT ERROR_PROC_NOT_FOUND_HR = KIV_HR(0x8007007F);
#undef KIV_HR

// ---- GUID -------------------------------------------------------------------
struct GUID {
    // The fields add up to 16 bytes without padding. The first three are integers in the machine's
    // byte order, so on a little-endian machine the raw bytes do not follow the order of the
    // printed text.
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    constexpr bool operator==(const GUID &o) const {
        if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (Data4[i] != o.Data4[i])
                return false;
        return true;
    }
    // Orders field by field, then byte by byte, with the first difference deciding. Equal ids give
    // false both ways, as the keys of a std::map or std::set need.
    constexpr bool operator<(const GUID &o) const {
        if (Data1 != o.Data1)
            return Data1 < o.Data1;
        if (Data2 != o.Data2)
            return Data2 < o.Data2;
        if (Data3 != o.Data3)
            return Data3 < o.Data3;
        for (int i = 0; i < 8; ++i)
            if (Data4[i] != o.Data4[i])
                return Data4[i] < o.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID &;
using REFIID = const IID &;
using REFCLSID = const CLSID &;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = GUID_NULL;
inline constexpr IID IID_NULL = GUID_NULL;
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

namespace kiv::com {
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, any case).
KIVCOM_API bool parseGuid(std::string_view text, GUID *out);
// Formats in the registry's form: braced, upper-case hex.
KIVCOM_API std::string formatGuid(REFGUID g);
// Compile-time GUID from its braced text, for interface and class ids.
consteval GUID guid(const char (&s)[39]) {
    // Accepts both cases. A throw cannot be evaluated in a constant expression, so a bad digit
    // stops the build instead of raising an exception at run time.
    auto hex = [](char c) -> unsigned {
        return c >= '0' && c <= '9'   ? unsigned(c - '0')
               : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
               : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                      : throw "bad hex digit in GUID";
    };
    // Reads digits from the left, the most significant first: "1F" gives 1 * 16 + 15 = 31.
    auto field = [&](int pos, int digits) {
        unsigned long long v = 0;
        for (int i = 0; i < digits; ++i)
            v = v * 16 + hex(s[pos + i]);
        return v;
    };
    // The parameter type admits exactly 38 characters and a NUL. With the braces and dashes
    // checked here, the fixed positions used below are known to hold digits only.
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "bad GUID text";
    GUID g{};
    g.Data1 = std::uint32_t(field(1, 8));
    g.Data2 = std::uint16_t(field(10, 4));
    g.Data3 = std::uint16_t(field(15, 4));
    // The first two bytes come from the fourth group. The other six start at position 25, two
    // digits apiece, so the last one reads positions 35 and 36, just before the closing brace.
    g.Data4[0] = std::uint8_t(field(20, 2));
    g.Data4[1] = std::uint8_t(field(22, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = std::uint8_t(field(25 + 2 * i, 2));
    return g;
}
} // namespace kiv::com

extern "C" {
KIVCOM_API HRESULT CoCreateGuid(GUID *pguid);
KIVCOM_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID *pclsid);
KIVCOM_API HRESULT IIDFromString(LPCOLESTR lpsz, IID *piid);
// Writes a new BSTR-free string allocated with CoTaskMemAlloc.
KIVCOM_API HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR *lplpsz);
KIVCOM_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Memory from here goes back through CoTaskMemFree, not free or delete. That includes the text
// StringFromCLSID hands to its caller.
KIVCOM_API void *CoTaskMemAlloc(std::size_t cb);
KIVCOM_API void CoTaskMemFree(void *pv);
}

// ---- BSTR -------------------------------------------------------------------
// Length-prefixed UTF-16: a 32-bit byte count before the first character and
// a terminating NUL after the last. A null BSTR and an empty one are different
// values; SysStringLen of either is 0.
extern "C" {
// Copies up to the first NUL, so text with embedded NULs needs SysAllocStringLen. A null pointer
// gives a null BSTR, not an empty one.
KIVCOM_API BSTR SysAllocString(const OLECHAR *psz);
// Counts characters, not bytes, and copies embedded NULs as they are. A null source gives a
// zero-filled string of that length, which the caller can then fill in place.
KIVCOM_API BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui);
// Counts bytes, and the length may be odd: a string of 5 bytes reports 5 from SysStringByteLen but
// 2 from SysStringLen.
KIVCOM_API BSTR SysAllocStringByteLen(const char *psz, UINT len);
// The new string is made before the old one is freed, so psz may point into the old one, and when
// memory runs out *pbstr is left untouched and FALSE returned. A null psz leaves a null BSTR and
// returns TRUE.
KIVCOM_API int SysReAllocString(BSTR *pbstr, const OLECHAR *psz);
// Keeps the same order as SysReAllocString, but a null psz gives a zero-filled string of len
// characters, not a null BSTR.
KIVCOM_API int SysReAllocStringLen(BSTR *pbstr, const OLECHAR *psz, UINT len);
// Ignores null. The length prefix decides how the block is released or kept for reuse by this
// thread, so nobody may alter the prefix to shorten a string.
KIVCOM_API void SysFreeString(BSTR bstrString);
KIVCOM_API UINT SysStringLen(BSTR pbstr);
KIVCOM_API UINT SysStringByteLen(BSTR bstr);
}

namespace kiv::com {
// New BSTRs from our internal encodings (null only when out of memory).
KIVCOM_API BSTR allocBstr(std::u16string_view s);
// Pure ASCII is widened straight into the new string; other text is converted to UTF-16 first.
// Empty input gives an empty BSTR, not a null one.
KIVCOM_API BSTR allocBstrUtf8(std::string_view utf8);
// Views and copies of a BSTR; a null BSTR reads as empty.
inline std::u16string_view bstrView(const OLECHAR *b) {
    // The length comes from the prefix, so embedded NULs stay in the view. Although the parameter
    // type allows it, a plain literal must not be passed, as the four bytes before it would be
    // read as its length. The view is valid only until the BSTR is freed.
    return b ? std::u16string_view(b, SysStringLen(const_cast<BSTR>(b))) : std::u16string_view();
}
KIVCOM_API std::string bstrToUtf8(const OLECHAR *b);
} // namespace kiv::com

// ---- VARIANT ----------------------------------------------------------------
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    // The next two are flag bits joined to an element type, and VT_TYPEMASK strips them: VT_ARRAY
    // | VT_UI1 is 0x2011, and masking with 0x0fff leaves 0x11, which is VT_UI1.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff,
};

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

// A plain struct: assigning one copies the pointers inside without duplicating the string or
// adding a reference. Both copies then name the same resource, and only one may be cleared;
// VariantCopy makes an independent value.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    // The members share the same storage and vt tells which one is valid, so set both together.
    // The four 16-bit fields above put the union at offset 8, where its 64-bit members are
    // aligned.
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        // Currency is an integer scaled by 10000, so 1.25 is held as 12500.
        LONGLONG cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SAFEARRAY *parray;
        char cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        // The pointer members from here on go with VT_BYREF and refer to storage that belongs to
        // someone else.
        BYTE *pbVal;
        SHORT *piVal;
        LONG *plVal;
        VARIANT_BOOL *pboolVal;
        BSTR *pbstrVal;
        IUnknown **ppunkVal;
        IDispatch **ppdispVal;
        VARIANT *pvarVal;
        void *byref;
    };
};
using VARIANTARG = VARIANT;

// The last valid index is lLbound + cElements - 1: three elements from lower bound 1 end at index
// 3, and an empty array from 0 ends at -1.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
// One-dimensional arrays are all the suite needs; the layout follows the
// platform's so that code reading pvData keeps working.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
    VARTYPE vt; // element type (VT_VARIANT, VT_BSTR, VT_UI1, VT_I4, VT_UNKNOWN, VT_DISPATCH)
};

// Bits for the wFlags argument of VariantChangeType; they do not overlap and can be combined.
constexpr USHORT VARIANT_NOVALUEPROP = 1;
constexpr USHORT VARIANT_ALPHABOOL = 2;

extern "C" {
// Marks the value empty without releasing what it held, so it suits fresh storage. Use
// VariantClear on a value that may own a string or an object.
KIVCOM_API void VariantInit(VARIANT *pvarg);
KIVCOM_API HRESULT VariantClear(VARIANT *pvarg);
KIVCOM_API HRESULT VariantCopy(VARIANT *pvargDest, const VARIANT *pvargSrc);
// Conversions between the scalar types, BSTR and BOOL ("True"/"False" and
// numbers, as the automation runtime does); objects convert only to themselves.
KIVCOM_API HRESULT VariantChangeType(VARIANT *pvargDest, const VARIANT *pvarSrc, USHORT wFlags,
                                     VARTYPE vt);

KIVCOM_API SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
KIVCOM_API HRESULT SafeArrayDestroy(SAFEARRAY *psa);
KIVCOM_API HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound);
// The bound is inclusive, so the element count is upper minus lower plus 1. Dimensions are
// numbered from 1.
KIVCOM_API HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound);
// Pair a successful call with SafeArrayUnaccessData once the pointer is no longer used.
KIVCOM_API HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData);
KIVCOM_API HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);
// Copies the element in (BSTRs and interfaces are duplicated / AddRef'ed).
KIVCOM_API HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);
KIVCOM_API HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *rgIndices, void *pv);
KIVCOM_API HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut);
}
