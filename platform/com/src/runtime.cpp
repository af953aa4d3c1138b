/*
 * Finds, loads and registers COM classes that live in shared libraries. To create an object, a
 * name or CLSID is resolved through the registry to a module path, the module is loaded once, its
 * DllGetClassObject gives a class factory, and the factory makes the object. createInstance and
 * CoCreateInstance both follow that path, and the first also remembers what names resolved to. On
 * the other side, a module answers through moduleGetClassObject and writes or removes its registry
 * keys with moduleRegister and moduleUnregister.
 */
#include "kivcom/object.h"
#include "kivcom/registry.h"

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "kivtext/text.h"

namespace kiv::com {

namespace {

thread_local int t_initCount = 0;

std::string clsidKey(REFCLSID clsid) {
    return std::string(registry::ClassesRoot) + "\\CLSID\\" + formatGuid(clsid);
}

// Loaded modules stay loaded for the life of the process: objects and
// factories handed out keep pointing into them. Each with its class object
// entry point, looked up once (none when the module lacks it).
std::mutex g_modulesMutex;
std::map<std::string, DllGetClassObjectFn, std::less<>> g_modules;

// The lock is held through dlopen, so two threads asking for one module load it once. Paths are
// compared as plain text. A failed load is not entered, so the next call tries again.
HRESULT loadModule(const std::string &path, DllGetClassObjectFn *getClassObject) {
    std::lock_guard lock(g_modulesMutex);
    auto it = g_modules.find(path);
    if (it != g_modules.end()) {
        *getClassObject = it->second;
        return S_OK;
    }
    // RTLD_NOW makes a module with missing functions fail here instead of at a later call;
    // RTLD_LOCAL keeps one module's symbols out of the lookups of others, which matters as modules
    // share the name DllGetClassObject.
    void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *err = ::dlerror();
        reportErrorUtf8(err ? err : "cannot load module", path, GUID_NULL);
        return ERROR_MOD_NOT_FOUND_HR;
    }
    auto entry = reinterpret_cast<DllGetClassObjectFn>(::dlsym(h, "DllGetClassObject"));
    g_modules.emplace(path, entry);
    *getClassObject = entry;
    return S_OK;
}

// The module file registered for the class; empty when it has none.
std::string serverPath(const registry::Key &root, REFCLSID clsid) {
    if (clsid == CLSID_NULL)
        return {};
    const registry::Key *key = root.find(clsidKey(clsid));
    const registry::Key *server = key ? key->find("InprocServer32") : nullptr;
    const registry::Value *v = server ? server->value("") : nullptr;
    return v ? v->text : std::string();
}

HRESULT classObjectFrom(const std::string &path, REFCLSID clsid, REFIID riid, void **ppv) {
    DllGetClassObjectFn getClassObject = nullptr;
    HRESULT hr = loadModule(path, &getClassObject);
    if (FAILED(hr))
        return hr;
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    return getClassObject(clsid, riid, ppv);
}

// What a name given to createInstance resolved to in one snapshot of the
// registry. Programs create many objects by the same few names; the
// lookups (names compared without case, key by key) are made once per name
// for as long as the registry file stays the same: a new snapshot, read
// after the file changed (kivregsvr), drops them all.
struct Resolved {
    CLSID clsid;
    std::string path;
};
std::mutex g_resolvedMutex;
std::shared_ptr<const registry::Key> g_resolvedFrom;
std::map<std::string, Resolved, std::less<>> g_resolved;

std::optional<Resolved> resolvedName(const std::shared_ptr<const registry::Key> &root,
                                     std::string_view name) {
    std::lock_guard lock(g_resolvedMutex);
    // Comparing the pointers is enough: an unchanged file gives back the same tree, and
    // g_resolvedFrom holds a reference, so a new tree cannot turn up at the old address.
    if (g_resolvedFrom != root)
        return std::nullopt;
    auto it = g_resolved.find(name);
    if (it == g_resolved.end())
        return std::nullopt;
    return it->second;
}

void rememberName(const std::shared_ptr<const registry::Key> &root, std::string_view name,
                  const Resolved &resolved) {
    std::lock_guard lock(g_resolvedMutex);
    if (g_resolvedFrom != root) {
        g_resolved.clear();
        g_resolvedFrom = root;
    }
    // If another thread was first with the same name, its entry stays. Names are keyed by exact
    // case here, so "Toy.Thing" and "toy.thing" take two entries.
    g_resolved.emplace(std::string(name), resolved);
}

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
  public:
    ClassFactory(HRESULT (*create)(REFIID, void **), std::atomic<long> *locks)
        : m_create(create), m_locks(locks) {}
    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        // Each lock must be matched by one unlock, since the count is not kept from going below
        // zero; without a counter the call does nothing.
        if (m_locks)
            lock ? ++*m_locks : --*m_locks;
        return S_OK;
    }

  private:
    HRESULT (*m_create)(REFIID, void **);
    std::atomic<long> *m_locks;
};

} // namespace

int initializeCount() {
    return t_initCount;
}

HRESULT classIdFromText(std::string_view text, CLSID *clsid) {
    if (!clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    // A NUL would end the name early and let "Toy.Thing<NUL>junk" create a Toy.Thing.
    if (text.find('\0') != std::string_view::npos)
        return CO_E_CLASSSTRING;
    // A leading brace commits the text to being a CLSID; if it does not parse, it is not tried as
    // a ProgID. A CLSID without braces is looked up as a ProgID.
    if (!text.empty() && text.front() == '{')
        return parseGuid(text, clsid) ? S_OK : CO_E_CLASSSTRING;
    std::u16string progId = kiv::text::utf8ToUtf16(text);
    return CLSIDFromProgID(progId.c_str(), clsid);
}

HRESULT createInstance(std::string_view progIdOrClsid, REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const std::shared_ptr<const registry::Key> root = registry::snapshot();
    std::optional<Resolved> resolved = resolvedName(root, progIdOrClsid);
    if (!resolved) {
        CLSID clsid;
        HRESULT hr = classIdFromText(progIdOrClsid, &clsid);
        // A name that leads nowhere is reported as a class that is not registered. Failures are
        // not remembered, so a class registered later is found.
        if (FAILED(hr))
            return hr == CO_E_CLASSSTRING ? REGDB_E_CLASSNOTREG : hr;
        std::string path = serverPath(*root, clsid);
        if (path.empty())
            return REGDB_E_CLASSNOTREG;
        resolved = Resolved{clsid, std::move(path)};
        rememberName(root, progIdOrClsid, *resolved);
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr =
        classObjectFrom(resolved->path, resolved->clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, riid, ppv);
}

// dladdr finds the loaded file that contains the address, so a module passes the address of
// something of its own. If the path cannot be made canonical, the name the loader knows is used.
std::string modulePath(const void *addressInModule) {
    Dl_info info{};
    if (!::dladdr(addressInModule, &info) || !info.dli_fname)
        return {};
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : p.string();
}

HRESULT moduleGetClassObject(const ModuleInfo &info, REFCLSID rclsid, REFIID riid, void **ppv,
                             std::atomic<long> *lockCount) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (const ClassEntry &c : info.classes) {
        if (c.clsid != rclsid)
            continue;
        if (!c.create)
            return CLASS_E_CLASSNOTAVAILABLE;
        auto factory = makeCom<ClassFactory>(c.create, lockCount);
        if (!factory)
            return E_OUTOFMEMORY;
        // On success the caller's reference keeps the factory alive; if riid is not supported, the
        // factory goes away with the local pointer.
        return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT moduleRegister(const ModuleInfo &info, const void *addressInModule) {
    std::string path = modulePath(addressInModule);
    if (path.empty())
        return SELFREG_E_CLASS;
    // All classes and the type library go into one update, so other readers see the whole
    // registration or none of it.
    return registry::update([&](registry::Key &root) {
        registry::Key *hkcr = root.create(registry::ClassesRoot);
        for (const ClassEntry &c : info.classes) {
            std::string clsid = formatGuid(c.clsid);
            // The class key's ProgID names the versioned form when there is one. For progId
            // "Toy.Thing" and versionedProgId "Toy.Thing.1" it is "Toy.Thing.1", while
            // VersionIndependentProgID is "Toy.Thing".
            const char *progId = c.versionedProgId ? c.versionedProgId : c.progId;
            if (c.versionedProgId) {
                registry::Key *v = hkcr->create(c.versionedProgId);
                v->setString("", c.description);
                v->create("CLSID")->setString("", clsid);
            }
            registry::Key *vi = hkcr->create(c.progId);
            vi->setString("", c.description);
            vi->create("CLSID")->setString("", clsid);
            if (c.versionedProgId)
                vi->create("CurVer")->setString("", c.versionedProgId);
            // The class key is rebuilt from scratch so stale subkeys of an
            // earlier registration do not survive.
            hkcr->remove("CLSID\\" + clsid);
            registry::Key *k = hkcr->create("CLSID\\" + clsid);
            k->setString("", c.description);
            k->create("ProgID")->setString("", progId);
            k->create("VersionIndependentProgID")->setString("", c.progId);
            k->create("Programmable");
            registry::Key *server = k->create("InprocServer32");
            server->setString("", path);
            server->setString("ThreadingModel", c.threadingModel ? c.threadingModel : "Apartment");
            if (info.typeLib)
                k->create("TypeLib")->setString("", formatGuid(info.typeLib->libid));
        }
        if (const TypeLibEntry *t = info.typeLib) {
            registry::Key *lib =
                hkcr->create(std::string("TypeLib\\") + formatGuid(t->libid) + "\\" + t->version);
            lib->setString("", t->helpString ? t->helpString : "");
            lib->create(std::to_string(t->lcid) + "\\linux64")->setString("", path);
            lib->create("FLAGS")->setString("", "0");
            lib->create("HELPDIR")->setString("",
                                              std::filesystem::path(path).parent_path().string());
        }
    });
}

HRESULT moduleUnregister(const ModuleInfo &info, const void *) {
    return registry::update([&](registry::Key &root) {
        registry::Key *hkcr = root.find(registry::ClassesRoot);
        if (!hkcr)
            return;
        for (const ClassEntry &c : info.classes) {
            if (c.versionedProgId)
                hkcr->remove(c.versionedProgId);
            hkcr->remove(c.progId);
            hkcr->remove("CLSID\\" + formatGuid(c.clsid));
        }
        if (const TypeLibEntry *t = info.typeLib) {
            // Only this version of the library goes; the key above it goes too once it is empty,
            // so other registered versions stay.
            std::string lib = std::string("TypeLib\\") + formatGuid(t->libid);
            hkcr->remove(lib + "\\" + t->version);
            if (registry::Key *k = hkcr->find(lib); k && k->empty())
                hkcr->remove(lib);
        }
    });
}

} // namespace kiv::com

using namespace kiv::com;

extern "C" {

HRESULT CoInitialize(void *) {
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void *, DWORD) {
    // The first call on a thread gives S_OK and takes the count to 1; a second gives S_FALSE and
    // takes it to 2. Both are successes, and each is matched by one CoUninitialize.
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initCount > 0)
        --t_initCount;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID *clsid) {
    if (!lpszProgID || !clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    std::string progId = kiv::text::utf16ToUtf8(lpszProgID);
    // A backslash would turn the name into a path and reach keys below it; the CurVer value is
    // held to the same rule.
    if (progId.empty() || progId.find('\\') != std::string::npos)
        return CO_E_CLASSSTRING;
    // One snapshot for every lookup of the call: the registry file is
    // checked for changes once, not per key.
    auto root = registry::snapshot();
    const registry::Key *hkcr = root->find(registry::ClassesRoot);
    auto defaultValue = [&](const std::string &path) -> const std::string * {
        const registry::Key *k = hkcr ? hkcr->find(path) : nullptr;
        const registry::Value *v = k ? k->value("") : nullptr;
        return v && v->type == registry::Value::Type::String ? &v->text : nullptr;
    };
    // The name's own CLSID is tried first; failing that, CurVer is followed once and not further:
    // with CurVer "Toy.Thing.2" the key Toy.Thing.2\CLSID is read. The text pointers point into
    // root, which stays alive until the call ends.
    const std::string *text = defaultValue(progId + "\\CLSID");
    if (!text) {
        if (const std::string *cur = defaultValue(progId + "\\CurVer");
            cur && cur->find('\\') == std::string::npos)
            text = defaultValue(*cur + "\\CLSID");
    }
    if (!text || !parseGuid(*text, clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR *out) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // A class that is registered without a ProgID also gives REGDB_E_CLASSNOTREG. The string comes
    // from CoTaskMemAlloc, and the caller frees it with CoTaskMemFree.
    auto text = registry::readString(clsidKey(clsid) + "\\ProgID");
    if (!text)
        return REGDB_E_CLASSNOTREG;
    std::u16string s = kiv::text::utf8ToUtf16(*text);
    auto *p = static_cast<OLECHAR *>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    if (!p)
        return E_OUTOFMEMORY;
    std::copy(s.begin(), s.end(), p);
    p[s.size()] = 0;
    *out = p;
    return S_OK;
}

// The context flags are ignored, as each class is served from a module in this process. The path
// is looked up on each call; remembered names serve createInstance alone.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD, void *, REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const std::string path = serverPath(*registry::snapshot(), rclsid);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    return classObjectFrom(path, rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *outer, DWORD ctx, REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(rclsid, ctx, nullptr, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    // outer goes to the factory as it is, and the factory decides about aggregation;
    // createInstance passes null.
    return factory->CreateInstance(outer, riid, ppv);
}
}
