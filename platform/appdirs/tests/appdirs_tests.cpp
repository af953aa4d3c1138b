/*
 * Checks the folder rules with literal paths and changed environment variables, and the module
 * tokens against the objects loaded in the test process. The token tests go from an address to a
 * token and from the token back to a path, which needs the object to remain loaded in between.
 */
#include "kivappdirs/appdirs.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using namespace kiv::appdirs;
using kiv::test::ScopedEnv;

// The folder name must match as a whole, so "binaries" is not taken for "bin". "/bin/tool" stays
// in "/bin" because nothing but the root lies above it.
TEST(ApplicationFolder, FollowsTheInstalledTree) {
    struct Case {
        const char *binary;
        const char *folder;
    };
    const Case cases[] = {
        {"/opt/kiv/app/bin/LumoraPlayer2", "/opt/kiv/app"},
        {"/opt/kiv/app/modules/libkivFile.so", "/opt/kiv/app"},
        {"/work/build/tests/kivFile_tests", "/work/build/tests"},
        {"/opt/kiv/binaries/tool", "/opt/kiv/binaries"},
        {"/bin/tool", "/bin"},
        {"/tool", "/"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(applicationFolderOf(c.binary), c.folder) << c.binary;
}

TEST(ApplicationFolder, OfTheRunningProgram) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(modulePath(0), exe);
    EXPECT_EQ(applicationFolder(), applicationFolderOf(exe));
}

TEST(ModuleToken, NamesTheLoadedObject) {
    // Static storage lies in a loaded segment of the program; a local variable on the stack would
    // belong to no object.
    static int inProgram = 0;
    EXPECT_EQ(moduleToken(&inProgram), 0);

    void *libm = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(libm, nullptr);
    void *cosine = dlsym(libm, "cos");
    ASSERT_NE(cosine, nullptr);
    // The path is looked up before dlclose, as unloading could shift the positions that tokens
    // stand for.
    std::int32_t token = moduleToken(cosine);
    EXPECT_GT(token, 0);
    std::string path = modulePath(token);
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("libm"), std::string::npos) << path;
    dlclose(libm);
}

TEST(ModuleToken, UnknownTokensAndAddressesNameNothing) {
    // Address 8 lies in no loaded segment, and 1 << 30 is far beyond the end of the object list,
    // so both walks finish without a match.
    EXPECT_EQ(moduleToken(reinterpret_cast<const void *>(std::uintptr_t(8))), -1);
    EXPECT_EQ(modulePath(-1), "");
    EXPECT_EQ(modulePath(1 << 30), "");
}

// A null entry stands for an unset variable. Unset, empty and relative values must all lead to the
// same fallback below HOME, and trailing slashes are removed from absolute ones.
TEST(UserFolders, XdgVariablesWhenAbsolute) {
    struct Case {
        const char *xdgData;
        const char *xdgState;
        const char *data;
        const char *state;
    };
    const Case cases[] = {
        {"/x/data", "/x/state", "/x/data", "/x/state"},
        {"/x/data//", "/x/state/", "/x/data", "/x/state"},
        {nullptr, nullptr, "/home/u/.local/share", "/home/u/.local/state"},
        {"", "", "/home/u/.local/share", "/home/u/.local/state"},
        {"relative/data", "relative", "/home/u/.local/share", "/home/u/.local/state"},
    };
    // HOME is fixed for all cases, so the expected fallbacks do not depend on the account that
    // runs the tests.
    ScopedEnv home("HOME", "/home/u");
    for (const Case &c : cases) {
        ScopedEnv data("XDG_DATA_HOME", c.xdgData);
        ScopedEnv state("XDG_STATE_HOME", c.xdgState);
        EXPECT_EQ(userDataFolder(), c.data) << (c.xdgData ? c.xdgData : "(unset)");
        EXPECT_EQ(stateFolder(), c.state) << (c.xdgState ? c.xdgState : "(unset)");
    }
}

// An empty name must leave neither a doubled nor a trailing slash.
TEST(UserFolders, DataFolderOfAProduct) {
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(dataFolder("KIV", "Lumora"), "/x/data/KIV/Lumora");
    EXPECT_EQ(dataFolder("KIV", ""), "/x/data/KIV");
    EXPECT_EQ(dataFolder("", ""), "/x/data");
}

} // namespace
