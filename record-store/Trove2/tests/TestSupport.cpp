#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace trove2test {
namespace {

std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trove2-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

int runRegsvr(const std::string &module) {
    std::string tool = std::string(KIV_TEST_BIN_DIR) + "/kivregsvr";
    std::vector<char *> argv{tool.data(), const_cast<char *>(module.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_FALSE(tempDir().empty());
        ::setenv("KIV_REGISTRY", (tempDir() / "registry.xml").c_str(), 1);
        for (const char *name : {"libTrove2.so", "libkivmsxml.so"}) {
            ASSERT_EQ(registerModule(name), 0) << name;
        }
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ec;
        std::filesystem::remove_all(tempDir(), ec);
    }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

} // namespace

int registerModule(const char *fileName) {
    return runRegsvr((std::filesystem::path(KIV_TEST_MODULE_DIR) / fileName).string());
}

const std::filesystem::path &tempDir() {
    static const std::filesystem::path dir = makeTempDir();
    return dir;
}

} // namespace trove2test
