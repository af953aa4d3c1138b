// Building blocks for the classes of a module: the object template with its
// reference count and interface map, the table-driven IDispatch, connection
// points, class factories and the module's exported entry points.
#pragma once

#include "kivcom/comptr.h"

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace kiv::com {

// Objects and server locks alive in this module. Modules are built with
// hidden visibility, so every shared object gets its own counters.
inline std::atomic<long> &moduleObjectCount() {
    static std::atomic<long> count{0};
    return count;
}
inline std::atomic<long> &moduleLockCount() {
    static std::atomic<long> count{0};
    return count;
}

namespace detail {
template <class I> void *findInChain(I *self, REFIID riid) {
    if (riid == I::iid)
        return self;
    if constexpr (!std::is_same_v<typename I::Base, void>)
        return findInChain<typename I::Base>(self, riid);
    else
        return nullptr;
}
template <class First, class... Rest> struct FirstOf { using type = First; };
} // namespace detail

// ---- table-driven IDispatch ---------------------------------------------------

// Converts a VARIANT argument to the parameter type of a method.
template <class T> struct DispArg;
template <> struct DispArg<LONG> {
    static HRESULT get(const VARIANT &v, LONG *out) {
        Variant c;
        HRESULT hr = VariantChangeType(&c, &v, 0, VT_I4);
        *out = c.lVal;
        return hr;
    }
};
template <> struct DispArg<SHORT> {
    static HRESULT get(const VARIANT &v, SHORT *out) {
        Variant c;
        HRESULT hr = VariantChangeType(&c, &v, 0, VT_I2);
        *out = c.iVal;
        return hr;
    }
};
template <> struct DispArg<double> {
    static HRESULT get(const VARIANT &v, double *out) {
        Variant c;
        HRESULT hr = VariantChangeType(&c, &v, 0, VT_R8);
        *out = c.dblVal;
        return hr;
    }
};
template <> struct DispArg<BSTR> {
    // The BSTR stays owned by the holder for the length of the call.
    static HRESULT get(const VARIANT &v, Variant *holder, BSTR *out) {
        HRESULT hr = VariantChangeType(holder, &v, 0, VT_BSTR);
        *out = holder->bstrVal;
        return hr;
    }
};

struct DispatchMember {
    const char16_t *name;
    DISPID id;
    WORD kind; // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or
               // DISPATCH_PROPERTYPUTREF
    // Calls the member on the object that owns the table; null for members
    // that only exist to be named (event interfaces).
    std::function<HRESULT(IUnknown *self, DISPPARAMS *params, VARIANT *result)> invoke;
};

// The names and dispatch ids of one dual interface.
class KIVCOM_API DispatchTable {
  public:
    DispatchTable(std::initializer_list<DispatchMember> members);
    HRESULT idsOfNames(LPOLESTR *names, UINT count, DISPID *ids) const;
    HRESULT invoke(IUnknown *self, DISPID id, WORD flags, DISPPARAMS *params,
                   VARIANT *result) const;
    const std::vector<DispatchMember> &members() const { return m_members; }

  private:
    std::vector<DispatchMember> m_members;
};

// Reads DISPPARAMS argument `index` counted from the first argument
// (DISPPARAMS keeps them in reverse order).
inline const VARIANT *dispArgument(const DISPPARAMS *params, UINT index) {
    if (!params || !params->rgvarg || index >= params->cArgs)
        return nullptr;
    const VARIANT *v = &params->rgvarg[params->cArgs - 1 - index];
    while (v && v->vt == (VT_BYREF | VT_VARIANT))
        v = v->pvarVal;
    return v;
}

// ---- connection points ---------------------------------------------------------

// One outgoing interface of a connectable object. It lives inside its owner
// and shares the owner's reference count, so a client that holds the
// connection point keeps the owner alive.
class KIVCOM_API ConnectionPoint final : public IConnectionPoint {
  public:
    ConnectionPoint(IUnknown *owner, REFIID outgoing) : m_owner(owner), m_iid(outgoing) {}
    ConnectionPoint(const ConnectionPoint &) = delete;
    ~ConnectionPoint();

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }
    HRESULT GetConnectionInterface(IID *pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer **ppCPC) override;
    HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections **ppEnum) override;

    REFIID iid() const { return m_iid; }
    // Calls `id` on every sink through IDispatch::Invoke, in the order the
    // sinks connected; `args` are in natural order. A failing sink does not
    // stop the next one. Returns the number of sinks reached.
    int fire(DISPID id, std::initializer_list<Variant> args);
    int fire(DISPID id, std::span<const Variant> args);
    std::size_t sinkCount() const { return m_sinks.size(); }

  private:
    IUnknown *m_owner;
    IID m_iid;
    DWORD m_nextCookie = 1;
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> m_sinks;
};

// The connection points of one object, found by interface id.
class KIVCOM_API ConnectionPointList {
  public:
    ConnectionPointList(IUnknown *owner, std::initializer_list<IID> outgoing);
    HRESULT find(REFIID riid, IConnectionPoint **ppCP);
    HRESULT enumerate(IEnumConnectionPoints **ppEnum);
    ConnectionPoint *point(REFIID riid);

  private:
    std::vector<std::unique_ptr<ConnectionPoint>> m_points;
};

// A sink for events arriving through IDispatch::Invoke, answering the given
// outgoing interface id; the handler receives the arguments in natural order.
class KIVCOM_API EventSink final : public IDispatch {
  public:
    using Handler = std::function<HRESULT(DISPID id, const std::vector<Variant> &args)>;
    static ComPtr<EventSink> create(REFIID outgoing, Handler handler);

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT *pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *result, EXCEPINFO *,
                   UINT *) override;

  private:
    EventSink(REFIID outgoing, Handler handler) : m_iid(outgoing), m_handler(std::move(handler)) {}
    virtual ~EventSink() = default;
    std::atomic<ULONG> m_ref{1};
    IID m_iid;
    Handler m_handler;
};

// ---- the object template ---------------------------------------------------------

// Base of every class: reference counting and QueryInterface over the listed
// interfaces (each with its whole base chain). Optional hooks in Derived:
//   static const DispatchTable &dispatchTable();      late-bound calls through IDispatch
//   ConnectionPointList &connectionPoints();          IConnectionPointContainer
//   static constexpr IID errorInfoIid = ...;          ISupportErrorInfo answers S_OK for it
//   void *queryExtra(REFIID);                         further interfaces
// The hooked methods are declared without `override` so that a class that
// does not list the interface simply gets an unused virtual.
template <class Derived, class... Interfaces> class ComObject : public Interfaces... {
    using First = typename detail::FirstOf<Interfaces...>::type;

  public:
    ComObject() { ++moduleObjectCount(); }
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;
    virtual ~ComObject() { --moduleObjectCount(); }

    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        void *p = nullptr;
        if (riid == IUnknown::iid) {
            p = static_cast<IUnknown *>(static_cast<First *>(this));
        } else {
            ((p = p ? p : detail::findInChain<Interfaces>(static_cast<Interfaces *>(this), riid)),
             ...);
            if (!p) {
                if constexpr (requires(Derived * d) { d->queryExtra(riid); })
                    p = static_cast<Derived *>(this)->queryExtra(riid);
            }
        }
        if (!p)
            return E_NOINTERFACE;
        AddRef();
        *ppv = p;
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        ULONG r = --m_ref;
        if (r == 0)
            delete static_cast<Derived *>(this);
        return r;
    }

    // COM identity of this object.
    IUnknown *identity() { return static_cast<IUnknown *>(static_cast<First *>(this)); }
    ULONG refCount() const { return m_ref; }

    // IDispatch, for classes whose interfaces are dual.
    virtual HRESULT GetTypeInfoCount(UINT *pctinfo) {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    virtual HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo) {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) {
        if constexpr (requires { Derived::dispatchTable(); })
            return Derived::dispatchTable().idsOfNames(names, count, ids);
        else
            return DISP_E_UNKNOWNNAME;
    }
    virtual HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                           EXCEPINFO *excep, UINT *) {
        if constexpr (requires { Derived::dispatchTable(); }) {
            HRESULT hr = Derived::dispatchTable().invoke(identity(), id, flags, params, result);
            if (hr == DISP_E_EXCEPTION && excep)
                fillExcepInfo(excep);
            return hr;
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
    }

    // IConnectionPointContainer.
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints **ppEnum) {
        if constexpr (requires(Derived * d) { d->connectionPoints(); })
            return static_cast<Derived *>(this)->connectionPoints().enumerate(ppEnum);
        else
            return E_NOTIMPL;
    }
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) {
        if constexpr (requires(Derived * d) { d->connectionPoints(); })
            return static_cast<Derived *>(this)->connectionPoints().find(riid, ppCP);
        else
            return E_NOTIMPL;
    }

    // ISupportErrorInfo.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) {
        if constexpr (requires { Derived::errorInfoIid; })
            return riid == Derived::errorInfoIid ? S_OK : S_FALSE;
        else
            return S_FALSE;
    }

  private:
    static void fillExcepInfo(EXCEPINFO *excep);
    std::atomic<ULONG> m_ref{1};
};

KIVCOM_API void fillExcepInfoFromErrorInfo(EXCEPINFO *excep);
template <class Derived, class... Interfaces>
void ComObject<Derived, Interfaces...>::fillExcepInfo(EXCEPINFO *excep) {
    fillExcepInfoFromErrorInfo(excep);
}

// Creates an object holding one reference for the caller; null when out of memory.
template <class T, class... Args> ComPtr<T> makeCom(Args &&...args) {
    return ComPtr<T>::adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

// Creates T and returns interface `riid` of it (the class-factory path).
template <class T> HRESULT createObject(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<T> obj = makeCom<T>();
    if (!obj)
        return E_OUTOFMEMORY;
    return obj->QueryInterface(riid, ppv);
}

// Typed shortcut used inside a module: creates T and hands out interface I.
template <class T, class I> HRESULT createObjectAs(I **out) {
    return createObject<T>(I::iid, reinterpret_cast<void **>(out));
}

// ---- modules ------------------------------------------------------------------------

// One class of a module, as the registration writes it.
struct ClassEntry {
    CLSID clsid;
    const char *progId;                 // version-independent ProgID ("Trove2.Trove")
    const char *versionedProgId;        // "Trove2.Trove.1", or nullptr when the class has none
    const char *description;            // default value of the keys ("Trove Class")
    HRESULT (*create)(REFIID, void **); // null for registered but not creatable classes
    const char *threadingModel = "Apartment";
};

struct TypeLibEntry {
    GUID libid;
    const char *version;    // "2.0"
    const char *helpString; // "Trove2 version 2.0"
    LCID lcid = 0;
};

struct ModuleInfo {
    std::span<const ClassEntry> classes;
    const TypeLibEntry *typeLib = nullptr;
};

// The shared implementations behind the exported entry points.
KIVCOM_API HRESULT moduleGetClassObject(const ModuleInfo &info, REFCLSID rclsid, REFIID riid,
                                        void **ppv, std::atomic<long> *lockCount);
KIVCOM_API HRESULT moduleRegister(const ModuleInfo &info, const void *addressInModule);
KIVCOM_API HRESULT moduleUnregister(const ModuleInfo &info, const void *addressInModule);
// Path of the shared object that holds `addressInModule`.
KIVCOM_API std::string modulePath(const void *addressInModule);

} // namespace kiv::com

// Defines the four exported entry points of a module from a function that
// returns its ModuleInfo.
#define KIV_COM_MODULE(moduleInfoFunction)                                                         \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                   \
        REFCLSID rclsid, REFIID riid, void **ppv) {                                                \
        return kiv::com::moduleGetClassObject(moduleInfoFunction(), rclsid, riid, ppv,             \
                                              &kiv::com::moduleLockCount());                       \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                  \
        return kiv::com::moduleObjectCount() == 0 && kiv::com::moduleLockCount() == 0 ? S_OK       \
                                                                                      : S_FALSE;   \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                \
        return kiv::com::moduleRegister(moduleInfoFunction(),                                      \
                                        reinterpret_cast<const void *>(&DllRegisterServer));       \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {              \
        return kiv::com::moduleUnregister(moduleInfoFunction(),                                    \
                                          reinterpret_cast<const void *>(&DllUnregisterServer));   \
    }
