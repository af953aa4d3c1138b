// The build stepping tool: its command line on its own, and the program run as
// a process from a copy in an application folder of the test's own, so that
// its scheme can be taken away.
#include "StepwrightCommandLineInfo.h"
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The initializer runs before main, so the environment is registered by the time the tests start;
// the variable itself is not read. GoogleTest owns the object and deletes it, so it must not be
// deleted here.
auto *const env = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libkivmsxml.so", "libTrove2.so"}));

// The text goes in as given, without a check, so a test can also store something that is not a
// number, such as "abc".
std::string buildInfo(const std::string &stepping) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<buildInfo>\n"
           "  <BUILD_INFO_BUILD_STEPPING>" +
           stepping + "</BUILD_INFO_BUILD_STEPPING>\n</buildInfo>\n";
}

// The lines the tool prints: in UTF-8, the character set of the locale the
// tests run it under.
std::string linesOf(const std::vector<std::string> &utf8Lines) {
    std::string bytes;
    for (const std::string &line : utf8Lines)
        bytes += line + "\n";
    return bytes;
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string target;
};

class StepwrightCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(StepwrightCommandLine, TakesTheFirstPlainParameterAndIgnoresEverySwitch) {
    CStepwrightCommandLineInfo info;
    info.parse(GetParam().arguments);
    EXPECT_EQ(info.m_strFileName, GetParam().target);
    EXPECT_EQ(info.m_stepMode, 0);
}

// No switch takes a value, so after "-mode" the "1" is a plain parameter and becomes the target
// ahead of "a.xml". A lone "-" or "/" counts as a switch, while "/data/buildInfo.xml" is taken as
// a path despite its leading slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepwrightCommandLine,
    ::testing::Values(CommandLineCase{{}, ""}, CommandLineCase{{"a.xml"}, "a.xml"},
                      CommandLineCase{{"/x", "a.xml", "-mode"}, "a.xml"},
                      CommandLineCase{{"-mode", "1", "a.xml"}, "1"},
                      CommandLineCase{{"a.xml", "b.xml"}, "a.xml"},
                      CommandLineCase{{"/2", "-", "/"}, ""},
                      CommandLineCase{{"/x", "/data/buildInfo.xml"}, "/data/buildInfo.xml"}));

class StepwrightProgram : public ::testing::Test {
  protected:
    // The program looks for its scheme under its own application folder, so it is copied to
    // app/bin and the scheme to app/Settings. Run from the build folder it would not use this
    // copy, and the tests that remove the scheme would have no effect on it.
    void SetUp() override {
        fs::create_directories(m_folder / "app/bin");
        fs::copy_file(fs::path(KIV_TEST_BIN_DIR) / "Stepwright", program());
        kiv::test::writeFile(scheme(),
                             kiv::test::readFile(fs::path(KIV_SOURCE_DIR) /
                                                 "app/Settings/Server/buildInfo_scheme.xml"));
    }

    fs::path program() const { return m_folder / "app/bin/Stepwright"; }
    fs::path scheme() const { return m_folder / "app/Settings/Server/buildInfo_scheme.xml"; }
    fs::path target() const { return m_folder / "buildInfo.xml"; }

    int run(const std::vector<std::string> &arguments) {
        std::vector<std::string> argv{program().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return kiv::test::runProgram(argv, &m_out);
    }
    // The value the target holds, as text.
    std::string stepping() const {
        // Plain text search, so the check does not depend on the XML code the tool itself uses.
        // The value runs to the next "<"; a self-closed element does not match the opening tag and
        // gives "(none)".
        const std::string xml = kiv::test::readFile(target());
        const std::string open = "<BUILD_INFO_BUILD_STEPPING>";
        const auto start = xml.find(open);
        if (start == std::string::npos)
            return "(none)";
        const auto end = xml.find('<', start + open.size());
        return xml.substr(start + open.size(), end - start - open.size());
    }
    // main prints the first and last line whatever the status, so a run that reports something has
    // exactly one line between them.
    static std::string framed(const std::string &line) {
        return linesOf({"Stepwright:開始", line, "Stepwright:終了"});
    }

    kiv::test::TempFolder m_folder;
    std::string m_out;
    // A UTF-8 terminal, as Debian's: the locale comes from LANG alone.
    kiv::test::ScopedEnv m_lang{"LANG", "C.UTF-8"};
    // LC_ALL and LC_CTYPE outrank LANG, so a value inherited from the caller's shell would
    // otherwise choose the character set and change the bytes compared with m_out.
    kiv::test::ScopedEnv m_all{"LC_ALL", nullptr};
    kiv::test::ScopedEnv m_ctype{"LC_CTYPE", nullptr};
};

TEST_F(StepwrightProgram, NoTargetIsReportedMissingWithAnEmptyName) {
    // An empty target takes the same path as a file that does not exist, so the message has
    // nothing between its two halves.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(m_out, framed("ファイル が見つかりません."));
}

TEST_F(StepwrightProgram, RaisesTheNumberByTwoEachRun) {
    kiv::test::writeFile(target(), buildInfo("7"));
    EXPECT_EQ(run({target().string()}), 0);
    EXPECT_EQ(m_out, framed("書き込み完了"));
    EXPECT_EQ(stepping(), "9");
    // The second run starts from the 9 that the first one saved, which shows that the new number
    // really reached the file.
    EXPECT_EQ(run({target().string()}), 0);
    EXPECT_EQ(stepping(), "11");
}

TEST_F(StepwrightProgram, ANumberItCannotReadCountsAsNothing) {
    // "abc" is not empty, so holdsNumber lets it through; the reader then counts it as 0, and the
    // step saves 2.
    kiv::test::writeFile(target(), buildInfo("abc"));
    EXPECT_EQ(run({target().string()}), 0);
    EXPECT_EQ(stepping(), "2");
}

TEST_F(StepwrightProgram, SwitchesAroundTheTargetChangeNothing) {
    kiv::test::writeFile(target(), buildInfo("7"));
    EXPECT_EQ(run({"/x", target().string(), "-mode"}), 0);
    EXPECT_EQ(m_out, framed("書き込み完了"));
    EXPECT_EQ(stepping(), "9");
}

TEST_F(StepwrightProgram, ARelativeTargetIsTakenFromTheCurrentFolder) {
    kiv::test::writeFile(target(), buildInfo("4"));
    const fs::path before = fs::current_path();
    // The child process inherits the current folder, so it has to be changed in the test process
    // itself. The status is kept and the old folder restored before the checks, or later tests in
    // this process would start from this test's folder.
    fs::current_path(m_folder.path());
    const int status = run({"buildInfo.xml"});
    fs::current_path(before);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stepping(), "6");
}

// The permission bits decide, so this holds also when the tests run as root.
TEST_F(StepwrightProgram, AReadOnlyTargetIsReportedAndLeftAlone) {
    const std::string original = buildInfo("7");
    kiv::test::writeFile(target(), original);
    // Write permission is taken from everyone, because the tool calls a file read-only only when
    // none of the three write bits is set.
    fs::permissions(target(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(run({target().string()}), 3);
    EXPECT_EQ(m_out, framed("ファイル " + target().string() + "に書き込みできません."));
    EXPECT_EQ(kiv::test::readFile(target()), original);
}

TEST_F(StepwrightProgram, AMissingSchemeIsNamed) {
    const std::string original = buildInfo("7");
    kiv::test::writeFile(target(), original);
    // The target stays present and writable, because both are tested before the scheme; otherwise
    // the run would end with 2 or 3.
    fs::remove(scheme());
    EXPECT_EQ(run({target().string()}), 4);
    EXPECT_EQ(m_out, framed("スキーマファイル" + scheme().string() + "が見つかりません."));
    EXPECT_EQ(kiv::test::readFile(target()), original);
}

// The scheme is read through the record database; without one it cannot be.
TEST_F(StepwrightProgram, WithoutTheRecordDatabaseTheSchemeCannotBeRead) {
    const std::string original = buildInfo("7");
    kiv::test::writeFile(target(), original);
    const fs::path registry = m_folder / "empty-registry.xml";
    // No file is written at this path, and the child process gets the variable with its
    // environment. The scheme itself is still there, yet the outcome is the same as when it is
    // missing: the reader cannot open it, and the tool has one message for both.
    kiv::test::ScopedEnv noModules("KIV_REGISTRY", registry.c_str());
    EXPECT_EQ(run({target().string()}), 4);
    EXPECT_EQ(m_out, framed("スキーマファイル" + scheme().string() + "が見つかりません."));
    EXPECT_EQ(kiv::test::readFile(target()), original);
}

// The scheme names no record path, so any XML document opens; one without the
// number (another kind of settings file among them) is not stepped.
class StepwrightWithoutNumber : public StepwrightProgram,
                                public ::testing::WithParamInterface<const char *> {};

// A failed step returns its status without a message, so only the opening and closing lines
// appear. framed() does not fit here, since an empty line between them would be an extra line of
// output.
TEST_P(StepwrightWithoutNumber, FailsTheStepSilently) {
    const std::string original = GetParam();
    kiv::test::writeFile(target(), original);
    EXPECT_EQ(run({target().string()}), 6);
    EXPECT_EQ(m_out, linesOf({"Stepwright:開始", "Stepwright:終了"}));
    EXPECT_EQ(kiv::test::readFile(target()), original);
}

// The first and third documents lack the element and the second has it empty. All of them load,
// and holdsNumber stops them before the step, which would otherwise count from 0 and give the file
// a number it never had.
INSTANTIATE_TEST_SUITE_P(
    Files, StepwrightWithoutNumber,
    ::testing::Values(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<buildInfo>\n</buildInfo>\n",
        "<?xml version=\"1.0\"?>\n<buildInfo><BUILD_INFO_BUILD_STEPPING/></buildInfo>\n",
        "<?xml version=\"1.0\"?>\n<library><book/></library>\n"));

// Targets that are no build-information file: each gives its failure and
// stays as it was, and nothing else appears beside it.
struct HostileCase {
    // Chooses the branch in make() and also names the test, so it must match one of the strings
    // compared there; with any other text no target would be made.
    const char *name;
    int status;
    const char *line; // after "ファイル " and the target
};

class StepwrightHostileTarget : public StepwrightProgram,
                                public ::testing::WithParamInterface<HostileCase> {
  protected:
    // The symbolic link points to itself, so the existence test fails and the status is 2, as for
    // a missing file. The other three exist and get as far as loading, which gives 5. The last is
    // 10 << 20, or 10485760, equal bytes: large input that is not XML from its first byte on.
    void make() {
        const std::string name = GetParam().name;
        if (name == "broken XML")
            kiv::test::writeFile(
                target(), "<?xml version=\"1.0\"?>\n<buildInfo><BUILD_INFO_BUILD_STEPPING>7");
        else if (name == "folder")
            fs::create_directory(target());
        else if (name == "symlink loop")
            fs::create_symlink(target(), target());
        else if (name == "not XML")
            kiv::test::writeFile(target(), std::string(10 << 20, '\x89'));
    }
};

TEST_P(StepwrightHostileTarget, FailsAndLeavesItAsItWas) {
    make();
    std::error_code ec;
    // The error code keeps the self-referring link from throwing here; it then counts as no
    // folder.
    const bool folder = fs::is_directory(target(), ec);
    const std::string before = folder ? std::string() : kiv::test::readFile(target());
    // Taken after make(), so that the target itself is among the entries and only what the run
    // adds or removes makes a difference.
    const auto entries = m_folder.entries();
    EXPECT_EQ(run({target().string()}), GetParam().status);
    // Holds for all the cases because each of these failures prints its line, unlike a failed
    // step.
    EXPECT_EQ(m_out, framed("ファイル " + target().string() + GetParam().line));
    if (fs::is_symlink(target()))
        EXPECT_EQ(fs::read_symlink(target()), target());
    else if (folder)
        EXPECT_TRUE(fs::is_empty(target()));
    else
        EXPECT_EQ(kiv::test::readFile(target()), before);
    // Catches a temporary or backup file left beside the target by a save that should not have
    // begun.
    EXPECT_EQ(m_folder.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepwrightHostileTarget,
                         ::testing::Values(HostileCase{"broken XML", 5, "のロードに失敗しました."},
                                           HostileCase{"folder", 5, "のロードに失敗しました."},
                                           HostileCase{"symlink loop", 2, "が見つかりません."},
                                           HostileCase{"not XML", 5, "のロードに失敗しました."}),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, so "broken XML" becomes "broken_XML".
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
