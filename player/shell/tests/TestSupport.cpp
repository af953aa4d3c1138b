// The one test environment of the player's tests: a temporary registry with
// every module a part of the player names registered into it.
#include "kivtest/registry.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PlayerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_FALSE(kiv::test::tempDir().empty());
        ::setenv("KIV_REGISTRY", (kiv::test::tempDir() / "registry.xml").c_str(), 1);
        std::istringstream files(LUMORA_TEST_MODULE_FILES);
        for (std::string file; std::getline(files, file, ',');)
            ASSERT_EQ(kiv::test::registerModule(file), S_OK) << file;
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ec;
        std::filesystem::remove_all(kiv::test::tempDir(), ec);
    }
};

[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new PlayerEnvironment);

} // namespace
