// Set-up shared by the module tests: a temporary folder and a temporary
// registry for the whole test program, with the modules it needs registered
// as an installed application has them.
//
//   static auto *const env = ::testing::AddGlobalTestEnvironment(
//       new kiv::test::RegistryEnvironment({"libkivmsxml.so", "libTrove2.so"}));
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <initializer_list>
#include <stdlib.h>
#include <string>
#include <vector>

#include "kivcom/com.h"

namespace kiv::test {

// A folder of its own for this test program, removed by the environment.
inline const std::filesystem::path &tempDir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }();
    return dir;
}

// Calls DllRegisterServer of a module in the build's module folder.
inline HRESULT registerModule(const std::string &fileName) {
    std::string path = std::string(KIV_TEST_MODULE_DIR) + "/" + fileName;
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return E_FAIL;
    auto registerServer =
        reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    return registerServer ? registerServer() : E_FAIL;
}

class RegistryEnvironment : public ::testing::Environment {
  public:
    explicit RegistryEnvironment(std::initializer_list<const char *> modules)
        : m_modules(modules.begin(), modules.end()) {}

    void SetUp() override {
        ASSERT_FALSE(tempDir().empty());
        ::setenv("KIV_REGISTRY", (tempDir() / "registry.xml").c_str(), 1);
        for (const std::string &module : m_modules)
            ASSERT_EQ(registerModule(module), S_OK) << module;
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ec;
        std::filesystem::remove_all(tempDir(), ec);
    }

  private:
    std::vector<std::string> m_modules;
};

// Creates a class by ProgID or braced CLSID through the registry; null on failure.
template <class I> kiv::com::ComPtr<I> create(std::string_view progIdOrClsid) {
    kiv::com::ComPtr<I> p;
    kiv::com::createInstance(progIdOrClsid, &p);
    return p;
}

} // namespace kiv::test
