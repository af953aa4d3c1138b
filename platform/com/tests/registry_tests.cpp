#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kivcom/com.h"

using namespace kiv::com;
namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kivreg-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        ::setenv("KIV_REGISTRY", (m_dir / "registry.xml").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KIV_REGISTRY");
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

TEST_F(RegistryTest, ValuesSurviveTheFileAndKeysCompareWithoutCase) {
    ASSERT_EQ(registry::update([](registry::Key &root) {
                  auto *k =
                      root.create("HKEY_CURRENT_USER\\Software\\KIV\\Lumora\\Recent File List");
                  k->setString("File1", "C:\\shows\\a&b <\"x\">.fpl");
                  k->setDword("Count", 3);
                  k->setString("", "default");
              }),
              S_OK);
    const char *key = "hkey_current_user\\SOFTWARE\\kiv\\lumora\\recent file list";
    EXPECT_EQ(registry::readString(key, "file1").value_or(""), "C:\\shows\\a&b <\"x\">.fpl");
    EXPECT_EQ(registry::readDword(key, "Count").value_or(0), 3u);
    EXPECT_EQ(registry::readString(key).value_or(""), "default");
    EXPECT_FALSE(registry::readString(key, "File2"));
    EXPECT_EQ(registry::subKeyNames("HKEY_CURRENT_USER\\Software\\KIV"),
              std::vector<std::string>{"Lumora"});
    ASSERT_EQ(registry::update(
                  [](registry::Key &root) { root.remove("HKEY_CURRENT_USER\\Software\\KIV"); }),
              S_OK);
    EXPECT_FALSE(registry::keyExists(key));
}

TEST_F(RegistryTest, AnyTextAKeyHoldsSurvivesTheFile) {
    // Recent-file entries are file names, which may hold any byte but NUL.
    struct Case {
        const char *label;
        std::string text;
    };
    const Case cases[] = {
        {"control character", "clip\x01.swf"},
        {"escape and bell", "\x1B[0m\x07"},
        {"not UTF-8", "/shows/\xFF\xFEold.fpl"},
        {"cut UTF-8 sequence", "\xE8\xA1"},
        {"non-character U+FFFF", "a\xEF\xBF\xBF"
                                 "b"},
        {"blank only", " "},
        {"line ends and tab", "\r\n\t"},
        {"empty", ""},
        {"markup", "<a href=\"x\">&amp;</a>"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(registry::update([&](registry::Key &root) {
                      registry::Key *k = root.create("HKEY_CURRENT_USER\\Texts\\" + c.text);
                      k->setString(c.text, c.text);
                  }),
                  S_OK)
            << c.label;
    }
    for (const Case &c : cases) {
        EXPECT_EQ(registry::readString("HKEY_CURRENT_USER\\Texts\\" + c.text, c.text),
                  std::optional<std::string>(c.text))
            << c.label;
    }
    // The file stays readable for the next writer. (The empty text named the
    // Texts key itself.)
    EXPECT_EQ(registry::update([](registry::Key &root) { root.create("HKEY_CLASSES_ROOT\\X"); }),
              S_OK);
    EXPECT_EQ(registry::subKeyNames("HKEY_CURRENT_USER\\Texts").size(), std::size(cases) - 1);
}

TEST_F(RegistryTest, AFileReplacedTwiceBetweenReadsIsReadAgain) {
    // Two writes in a row may give the second file the inode number the
    // first write freed; with the same size and a time stamp within the same
    // clock tick (set here by hand), only the inode tells the files apart.
    const std::string file = (m_dir / "registry.xml").string();
    const char *key = "HKEY_CURRENT_USER\\Software\\KIV";
    auto write = [&](const char *value) {
        return registry::update(
            [&](registry::Key &root) { root.create(key)->setString("Value", value); });
    };
    for (const char *next : {"two", "six"}) {
        ASSERT_EQ(write("one"), S_OK);
        ASSERT_EQ(registry::readString(key, "Value").value_or(""), "one");
        struct stat read {};
        ASSERT_EQ(::stat(file.c_str(), &read), 0);
        ASSERT_EQ(write("ten"), S_OK);
        ASSERT_EQ(write(next), S_OK);
        const timespec times[2] = {read.st_atim, read.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(registry::readString(key, "Value").value_or(""), next);
    }
}

TEST_F(RegistryTest, AnUnreadableFileIsNeverOverwritten) {
    fs::path file = m_dir / "registry.xml";
    { std::ofstream(file) << "<registry><key name="; }
    EXPECT_EQ(registry::update([](registry::Key &root) { root.create("HKEY_CLASSES_ROOT\\X"); }),
              REGDB_E_READREGDB);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "<registry><key name=");
}

TEST(RegistryPath, FollowsTheEnvironmentButNeverASharedFolder) {
    struct Saved {
        const char *name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char *name : {"KIV_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) {
        const char *v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    const passwd *user = ::getpwuid(::getuid());
    ASSERT_TRUE(user && user->pw_dir);
    const std::string fromPasswd = std::string(user->pw_dir) + "/.config/kiv/registry.xml";
    struct Case {
        const char *registry, *configHome, *home;
        std::string expected;
    };
    const Case cases[] = {
        {"/r/registry.xml", "/c", "/h", "/r/registry.xml"},
        {nullptr, "/c", "/h", "/c/kiv/registry.xml"},
        {nullptr, nullptr, "/h", "/h/.config/kiv/registry.xml"},
        {"", "", "/h", "/h/.config/kiv/registry.xml"},
        // Relative folders are ignored, and no home means the user's own.
        {nullptr, "config", "/h", "/h/.config/kiv/registry.xml"},
        {nullptr, nullptr, nullptr, fromPasswd},
        {nullptr, nullptr, "home", fromPasswd},
    };
    for (const Case &c : cases) {
        auto set = [](const char *name, const char *value) {
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        };
        set("KIV_REGISTRY", c.registry);
        set("XDG_CONFIG_HOME", c.configHome);
        set("HOME", c.home);
        EXPECT_EQ(registry::filePath(), c.expected)
            << (c.registry ? c.registry : "-") << " " << (c.configHome ? c.configHome : "-") << " "
            << (c.home ? c.home : "-");
    }
    for (const Saved &s : saved)
        s.value ? ::setenv(s.name, s.value->c_str(), 1) : ::unsetenv(s.name);
}

TEST_F(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
    constexpr int kProcesses = 6, kKeysEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kKeysEach; ++i)
                registry::update([&](registry::Key &root) {
                    root.create("HKEY_CLASSES_ROOT\\P" + std::to_string(p) + "K" +
                                std::to_string(i))
                        ->setString("", "x");
                });
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(registry::subKeyNames("HKEY_CLASSES_ROOT").size(),
              std::size_t(kProcesses * kKeysEach));
}

} // namespace
