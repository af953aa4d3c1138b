// The standard interfaces of the component model. Every interface type
// carries its id as `iid` and names its base as `Base`, which the object
// template uses to answer QueryInterface for the whole inheritance chain.
#pragma once

#include "kivcom/types.h"

// Expands to the type's static `iid`, so the argument must be a complete type. An interface that
// forgot to declare its own id would silently yield its base's.
#define KIV_UUIDOF(I) (I::iid)

// The root of each chain: `Base` is void here, which is what ends the recursion in findInChain.
// The virtual methods' declaration order fixes the vtable layout that separately built modules
// call through, so new or reordered virtuals break them.
struct IUnknown {
    static constexpr IID iid = kiv::com::guid("{00000000-0000-0000-C000-000000000046}");
    using Base = void;
    // ComObject clears `*ppvObject` first and calls AddRef before handing out a match, so the
    // caller owes one Release on success and sees null on E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // Takes the id from the pointer's type, so the two cannot disagree. Being a template it adds
    // no vtable slot. A class that overrides the two-argument form hides this one, so call it
    // through an interface pointer.
    template <class Q> HRESULT QueryInterface(Q **pp) {
        return QueryInterface(Q::iid, reinterpret_cast<void **>(pp));
    }

  protected:
    // Protected, so nobody can delete through an interface pointer; objects end in Release.
    // Non-virtual, so it takes no vtable slot.
    ~IUnknown() = default;
};

struct ITypeInfo; // never handed out: GetTypeInfo answers E_NOTIMPL

// With cArgs = 3, the first argument is rgvarg[2] and the last is rgvarg[0]; dispArgument does
// this conversion as cArgs - 1 - index.
struct DISPPARAMS {
    VARIANTARG *rgvarg; // arguments in reverse order: rgvarg[0] is the last one
    // Names the first cNamedArgs entries of rgvarg. A property put passes its new value this way,
    // under DISPID_PROPERTYPUT.
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// ComObject::Invoke fills this only when the call returns DISP_E_EXCEPTION and the caller passed a
// non-null pointer; after other results its contents mean nothing.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void *pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO *);
    SCODE scode;
};

// These are bits, so a caller may combine them: 0x1 | 0x2 = 0x3 asks for a method or a property
// read.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

struct IDispatch : IUnknown {
    static constexpr IID iid = kiv::com::guid("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT GetTypeInfoCount(UINT *pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                                  DISPID *rgDispId) = 0;
    // ComObject ignores riid, lcid and puArgErr, and passes the rest to the class's DispatchTable;
    // a class without one answers DISP_E_MEMBERNOTFOUND.
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo,
                           UINT *puArgErr) = 0;
};

struct IClassFactory : IUnknown {
    static constexpr IID iid = kiv::com::guid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObject) = 0;
    // Locks must be balanced: DllCanUnloadNow answers S_OK only while both the module's lock count
    // and its object count are zero.
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = kiv::com::guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    using Base = IUnknown;
    // The "no" answer is S_FALSE, which is also a success code, so compare with S_OK rather than
    // using SUCCEEDED.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IErrorInfo : IUnknown {
    static constexpr IID iid = kiv::com::guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;
    virtual HRESULT GetGUID(GUID *pGUID) = 0;
    virtual HRESULT GetSource(BSTR *pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR *pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR *pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD *pdwHelpContext) = 0;
};

// The writing half of an error object; its IErrorInfo side is what SetErrorInfo takes.
struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = kiv::com::guid("{22F03340-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

// Declared ahead because the enumerators, the connection point and its container refer to one
// another.
struct IConnectionPointContainer;
struct IConnectionPoint;

struct CONNECTDATA {
    IUnknown *pUnk;
    DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
    static constexpr IID iid = kiv::com::guid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA *rgcd, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections **ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = kiv::com::guid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint **ppCP, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints **ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID iid = kiv::com::guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetConnectionInterface(IID *pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer **ppCPC) = 0;
    // The connection point keeps a reference to the sink, so a sink that also holds the source
    // forms a cycle until Unadvise is called with this cookie.
    virtual HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections **ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid = kiv::com::guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints **ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) = 0;
};

// References to the ids inside the interfaces, not second copies, so the two spellings cannot
// drift apart.
inline constexpr const IID &IID_IUnknown = IUnknown::iid;
inline constexpr const IID &IID_IDispatch = IDispatch::iid;
inline constexpr const IID &IID_IClassFactory = IClassFactory::iid;
inline constexpr const IID &IID_ISupportErrorInfo = ISupportErrorInfo::iid;
inline constexpr const IID &IID_IErrorInfo = IErrorInfo::iid;
inline constexpr const IID &IID_ICreateErrorInfo = ICreateErrorInfo::iid;
inline constexpr const IID &IID_IConnectionPointContainer = IConnectionPointContainer::iid;
inline constexpr const IID &IID_IConnectionPoint = IConnectionPoint::iid;
inline constexpr const IID &IID_IEnumConnections = IEnumConnections::iid;

// Class contexts; only in-process servers exist here, the others are accepted
// and treated as in-process.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// 0x1 | 0x4 | 0x10 = 0x15; CLSCTX_ALL adds the handler bit, giving 0x17.
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
// Zero, so it cannot be tested with `&`; check for the absence of COINIT_APARTMENTTHREADED
// instead.
constexpr DWORD COINIT_MULTITHREADED = 0x0;

extern "C" {
KIVCOM_API HRESULT CoInitialize(void *pvReserved);
// Initialization nests per thread: each successful call, S_FALSE included, needs its own
// CoUninitialize.
KIVCOM_API HRESULT CoInitializeEx(void *pvReserved, DWORD dwCoInit);
KIVCOM_API void CoUninitialize();
KIVCOM_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID *lpclsid);
KIVCOM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR *lplpszProgID);
KIVCOM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext,
                                    REFIID riid, void **ppv);
KIVCOM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void *pvReserved,
                                    REFIID riid, void **ppv);
// Error information of the calling thread.
KIVCOM_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo *perrinfo);
KIVCOM_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo **pperrinfo);
KIVCOM_API HRESULT CreateErrorInfo(ICreateErrorInfo **pperrinfo);
}

// The four entry points every module exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void **);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

namespace kiv::com {
// Current CoInitialize nesting of the calling thread (for tests).
KIVCOM_API int initializeCount();
// Sets error info with description, source and interface, and returns
// DISP_E_EXCEPTION, as a method that fails with a message does.
KIVCOM_API HRESULT reportError(std::u16string_view description, std::u16string_view source,
                               REFIID iid = GUID_NULL, HRESULT hr = DISP_E_EXCEPTION);
// Passing another `hr` has a cost for late-bound callers: ComObject::Invoke copies the error into
// EXCEPINFO only for DISP_E_EXCEPTION.
KIVCOM_API HRESULT reportErrorUtf8(std::string_view description, std::string_view source,
                                   REFIID iid = GUID_NULL, HRESULT hr = DISP_E_EXCEPTION);
// Resolves "ProgID" or "{CLSID}" text to a class id.
KIVCOM_API HRESULT classIdFromText(std::string_view progIdOrClsid, CLSID *clsid);
// CoCreateInstance by ProgID or braced CLSID text.
KIVCOM_API HRESULT createInstance(std::string_view progIdOrClsid, REFIID riid, void **ppv);
} // namespace kiv::com
