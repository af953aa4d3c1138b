// A temporary registry for the whole test process, with the XML DOM and
// this library registered, as an installed application has them.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "kivcom/com.h"

namespace kiv::test {

class RegistryEnvironment : public ::testing::Environment {
  public:
    explicit RegistryEnvironment(std::initializer_list<const char *> modules)
        : m_modules(modules) {}

    // The process id in the directory name keeps test processes that run at the same time apart.
    // KIV_REGISTRY is set before any module is loaded, so that registration goes to the temporary
    // file.
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() / ("kiv-registry-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ::setenv("KIV_REGISTRY", (m_dir / "registry.xml").c_str(), 1);
        for (const char *module : m_modules)
            registerModule(std::string(KIV_TEST_MODULE_DIR) + "/" + module);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

  private:
    static void registerModule(const std::string &path) {
        // The handle is not closed, so the module stays loaded for the rest of the process.
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call.
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed ASSERT leaves only this function; SetUp still goes on to the next module.
        ASSERT_NE(handle, nullptr) << ::dlerror();
        auto registerServer =
            reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr) << path;
        ASSERT_EQ(registerServer(), S_OK) << path;
    }

    std::vector<const char *> m_modules;
    std::filesystem::path m_dir;
};

} // namespace kiv::test
