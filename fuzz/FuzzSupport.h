// Shared set-up of the fuzz targets that drive run-time modules: a registry
// of the target's own with the modules registered from KIV_FUZZ_MODULE_DIR,
// a scratch folder, and the split of one input into several texts.
#pragma once

#include "kivcom/com.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kivfuzz {

inline std::filesystem::path &scratchDir() {
    static std::filesystem::path dir;
    return dir;
}

// Registers each module (file names in the modules folder) in a registry
// under a fresh scratch folder; aborts when one cannot be registered, since
// then the target would test nothing.
inline void setUp(const char *target, std::initializer_list<const char *> modules) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kiv-" + std::string(target) + "-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    scratchDir() = dir;
    ::setenv("KIV_REGISTRY", (dir / "registry.xml").c_str(), 1);
    for (const char *fileName : modules) {
        std::string path = std::string(KIV_FUZZ_MODULE_DIR) + "/" + fileName;
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto registerServer =
            handle ? reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"))
                   : nullptr;
        if (!registerServer || registerServer() != S_OK) {
            std::fprintf(stderr, "%s: cannot register %s (%s)\n", target, path.c_str(),
                         handle ? "no DllRegisterServer" : ::dlerror());
            std::abort();
        }
    }
    CoInitialize(nullptr);
}

// Splits the input at each line "%%\n" into at most `parts` texts (the last
// one keeps the rest), so that one input carries several documents.
inline std::vector<std::string_view> split(const std::uint8_t *data, std::size_t size,
                                           std::size_t parts) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        auto at = rest.find("\n%%\n");
        if (at == std::string_view::npos)
            break;
        out.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 4);
    }
    out.push_back(rest);
    return out;
}

template <class I> kiv::com::ComPtr<I> create(const char *progId) {
    kiv::com::ComPtr<I> object;
    if (FAILED(kiv::com::createInstance(progId, &object)) || !object) {
        std::fprintf(stderr, "cannot create %s\n", progId);
        std::abort();
    }
    return object;
}

} // namespace kivfuzz
