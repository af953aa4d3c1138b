// kivregsvr: registers COM modules into the registry file, like regsvr32 in
// silent mode. Exit codes: 0 done, 1 bad arguments, 3 module not loadable,
// 4 entry point missing, 5 the entry point failed.
// "kivregsvr -l" lists the registered classes: ProgID, CLSID and module.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kivcom/com.h"

namespace {
// Walks the subkeys of CLSID under the classes root. A class without a ProgID or InprocServer32
// value still gets its row, with "-" in that column, and an empty registry prints nothing and
// still returns 0.
int listClasses() {
    using namespace kiv::com;
    const std::string classes = std::string(registry::ClassesRoot) + "\\CLSID";
    for (const std::string &clsid : registry::subKeyNames(classes)) {
        std::string key = classes + "\\" + clsid;
        std::string progId = registry::readString(key + "\\ProgID").value_or("-");
        std::string module = registry::readString(key + "\\InprocServer32").value_or("-");
        std::printf("%-40s %s %s\n", progId.c_str(), clsid.c_str(), module.c_str());
    }
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    // Taken only when -l is the sole argument; beside others it falls through to the loop below
    // and counts as a module name.
    if (argc == 2 && !std::strcmp(argv[1], "-l"))
        return listClasses();
    // Holds for the whole run wherever the switch stands, since arguments are all parsed before
    // any module is loaded: "a.so -u b.so" unregisters both.
    bool unregister = false;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-u") || !std::strcmp(argv[i], "/u"))
            unregister = true;
        else if (!std::strcmp(argv[i], "-s") || !std::strcmp(argv[i], "/s"))
            continue; // always silent
        else
            modules.emplace_back(argv[i]);
    }
    if (modules.empty()) {
        std::fprintf(stderr, "usage: kivregsvr [-u] MODULE.so... | kivregsvr -l\n");
        return 1;
    }
    // Modules are handled in the order given and the first failure ends the run; those before it
    // stay registered or unregistered.
    for (const std::string &m : modules) {
        std::error_code ec;
        // dlopen searches the library path for a name without a slash, so a bare "a.so" is made
        // absolute to mean the one in the current folder.
        std::string path = std::filesystem::absolute(m, ec).string();
        // RTLD_NOW makes unresolved functions fail here, with exit code 3, instead of in the
        // middle of registration.
        void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char *err = ::dlerror();
            std::fprintf(stderr, "kivregsvr: cannot load %s: %s\n", m.c_str(), err ? err : "");
            return 3;
        }
        const char *entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
        auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, entry));
        if (!fn) {
            std::fprintf(stderr, "kivregsvr: %s has no entry point %s\n", m.c_str(), entry);
            return 4;
        }
        HRESULT hr = fn();
        // FAILED looks at the sign only, so S_FALSE counts as success.
        if (FAILED(hr)) {
            std::fprintf(stderr, "kivregsvr: %s in %s failed with %s\n", entry, m.c_str(),
                         kiv::com::formatHresult(hr).c_str());
            return 5;
        }
    }
    return 0;
}
