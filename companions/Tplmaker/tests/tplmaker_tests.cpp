// The template project tool: its command line on its own, and the program run
// as a process from a copy in an application folder of the test's own, so
// that its scheme and empty project can be changed or taken away.
#include "TplmakerCommandLineInfo.h"
#include "kivshell/folder.h"
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Registered while static objects are initialised, so it is in place before the tests run;
// googletest owns the environment and deletes it.
auto *const env = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libkivmsxml.so", "libTrove2.so"}));

// One command line without the program name, and the two values the parser must hold afterwards.
// An empty command line leaves the target empty and the extension at "html".
struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string target;
    std::string extension;
};

class TplmakerCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(TplmakerCommandLine, TakesTheExtensionAfterTAndTheFirstOtherPlainParameter) {
    CTplmakerCommandLineInfo info;
    info.parse(GetParam().arguments);
    EXPECT_EQ(info.m_strFileName, GetParam().target);
    EXPECT_EQ(info.m_outputExtension, GetParam().extension);
}

// The less obvious cases: a "-t" that ends the line keeps "html"; "-tt" is not "-t", so the word
// after it is the target; in {"-t", "-X", "htm", "p.tp"} the "-t" still waits across "-X", so
// "htm" becomes the extension and "p.tp" the target. "/data/p.tp" starts with a slash like a
// switch but must still be taken as the target. Of two plain names the first wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, TplmakerCommandLine,
    ::testing::Values(CommandLineCase{{}, "", "html"}, CommandLineCase{{"p.tp"}, "p.tp", "html"},
                      CommandLineCase{{"-t", "htm", "p.tp"}, "p.tp", "htm"},
                      CommandLineCase{{"p.tp", "/T", "htm"}, "p.tp", "htm"},
                      CommandLineCase{{"-t", ".x", "p.tp"}, "p.tp", ".x"},
                      CommandLineCase{{"p.tp", "-t"}, "p.tp", "html"},
                      CommandLineCase{{"-X", "word"}, "word", "html"},
                      CommandLineCase{{"-tt", "word"}, "word", "html"},
                      CommandLineCase{{"-t", "-X", "htm", "p.tp"}, "p.tp", "htm"},
                      CommandLineCase{{"a.tp", "b.tp"}, "a.tp", "html"},
                      CommandLineCase{{"/data/p.tp", "/t", "htm"}, "/data/p.tp", "htm"}));

// The records of a written project in file order: (source, output).
using Pages = std::vector<std::pair<std::string, std::string>>;

// Returns the text of the first element `tag` found at or after `from`, and moves `from` to its
// closing tag. The opening tag must have no attributes to match. If it is not found the result is
// "(none)" and `from` stays put, so a missing field shows up in a comparison instead of passing
// for an empty one.
std::string between(const std::string &xml, const std::string &tag, std::size_t &from) {
    const std::string open = "<" + tag + ">";
    const auto start = xml.find(open, from);
    if (start == std::string::npos)
        return "(none)";
    const auto end = xml.find("</" + tag + ">", start);
    from = end;
    return xml.substr(start + open.size(), end - start - open.size());
}

// Walks the file from one "<PAGE>" to the next. Searching again from `at + 1` steps past the
// current match, which would otherwise be found for ever.
Pages pagesOf(const fs::path &project) {
    const std::string xml = kiv::test::readFile(project);
    Pages pages;
    for (std::size_t at = xml.find("<PAGE>"); at != std::string::npos;
         at = xml.find("<PAGE>", at + 1)) {
        std::size_t from = at;
        std::string source = between(xml, "SOURCE", from);
        // Both fields are looked up from the start of the record, so SOURCE and OUTPUT may stand
        // in either order.
        from = at;
        pages.emplace_back(std::move(source), between(xml, "OUTPUT", from));
    }
    return pages;
}

// Each test has a temporary folder with two parts: `app`, holding the program and its settings,
// and `site`, where templates are put and the project is written. A test can therefore damage the
// settings without touching the shipped ones or another test.
class TplmakerProgram : public ::testing::Test {
  protected:
    // Only app/bin and site are created here; the Settings folders depend on writeFile making
    // missing parents. The settings are written from their contents, not copied as files, so they
    // do not take over the permission bits of the source files.
    void SetUp() override {
        fs::create_directories(m_folder / "app/bin");
        fs::copy_file(fs::path(KIV_TEST_BIN_DIR) / "Tplmaker", program());
        const fs::path shipped = fs::path(KIV_SOURCE_DIR) / "app/Settings";
        kiv::test::writeFile(scheme(),
                             kiv::test::readFile(shipped / "Server/TemplateProject_scheme.xml"));
        kiv::test::writeFile(newProject(),
                             kiv::test::readFile(shipped / "Template/TemplateProject_New.xml"));
        fs::create_directories(site());
    }

    fs::path program() const { return m_folder / "app/bin/Tplmaker"; }
    fs::path scheme() const { return m_folder / "app/Settings/Server/TemplateProject_scheme.xml"; }
    fs::path newProject() const {
        return m_folder / "app/Settings/Template/TemplateProject_New.xml";
    }
    fs::path site() const { return m_folder / "site"; }
    // SetUp does not create this file, so a test that finds it knows the program wrote it, unless
    // the test put something there itself.
    fs::path target() const { return site() / "proj.xml"; }
    void addTemplates(const std::vector<std::string> &names) const {
        for (const std::string &name : names)
            kiv::test::writeFile(site() / name, "<template/>");
    }

    // Runs in `folder` when one is given.
    int run(const std::vector<std::string> &arguments, const fs::path &folder = {}) {
        std::vector<std::string> argv{program().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The current folder belongs to the whole test process and is inherited by the program, so
        // it is changed only around the run and put back before the checks.
        const fs::path before = fs::current_path();
        if (!folder.empty())
            fs::current_path(folder);
        std::string out;
        const int status = kiv::test::runProgram(argv, &out);
        fs::current_path(before);
        // Holds for failing runs as well: the program reports its result through the exit status,
        // with nothing in the captured output. The check is not fatal, so the caller still gets
        // the status to compare.
        EXPECT_EQ(out, "");
        return status;
    }

    kiv::test::TempFolder m_folder;
};

// The templates are created out of order to show that the result is sorted. "b.TEMPL" shows that
// the extension matches in either case, "notes.txt" that other files are passed over, and
// "dir.templ" that a folder is no template even with the right name.
TEST_F(TplmakerProgram, ListsTheTemplatesBesideTheTargetInNameOrder) {
    addTemplates({"index.templ", "a.templ", "notes.txt", "b.TEMPL"});
    fs::create_directory(site() / "dir.templ");
    EXPECT_EQ(run({target().string()}), 0);
    EXPECT_EQ(pagesOf(target()),
              (Pages{{"a.templ", "a.html"}, {"b.TEMPL", "b.html"}, {"index.templ", "index.html"}}));
    // Looks through the whole file, not just its pages, for text that must not end up in a written
    // project.
    EXPECT_EQ(kiv::test::readFile(target()).find("sample"), std::string::npos);
}

struct ExtensionCase {
    std::vector<std::string> switches;
    // Expected OUTPUT of the single template "a.templ".
    std::string page;
};

class TplmakerExtension : public TplmakerProgram,
                          public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(TplmakerExtension, NamesThePages) {
    addTemplates({"a.templ"});
    std::vector<std::string> arguments = GetParam().switches;
    // The target goes before the switches, so that in the case {"-t"} the switch ends the command
    // line and has no word to take as its extension.
    arguments.insert(arguments.begin(), target().string());
    EXPECT_EQ(run(arguments), 0);
    EXPECT_EQ(pagesOf(target()), (Pages{{"a.templ", GetParam().page}}));
}

// An extension that brings its own dot does not get a second one: ".x" gives "a.x". An empty
// extension leaves the dot out too and gives "a", whereas a "-t" without any word falls back to
// "html".
INSTANTIATE_TEST_SUITE_P(Cases, TplmakerExtension,
                         ::testing::Values(ExtensionCase{{"-t", "htm"}, "a.htm"},
                                           ExtensionCase{{"-T", "htm"}, "a.htm"},
                                           ExtensionCase{{"-t", ".x"}, "a.x"},
                                           ExtensionCase{{"-t", ""}, "a"},
                                           ExtensionCase{{"-t"}, "a.html"}));

TEST_F(TplmakerProgram, NoTemplatesGiveAProjectWithoutPages) {
    EXPECT_EQ(run({target().string()}), 0);
    // Checked apart from the pages: having no templates is a success that still writes a project.
    EXPECT_TRUE(fs::exists(target()));
    EXPECT_EQ(pagesOf(target()), Pages{});
}

// An unknown switch is skipped alone and does not swallow the next word. The relative name "word"
// lands in the site folder because the program runs there.
TEST_F(TplmakerProgram, ASwitchsFollowingWordIsTheTarget) {
    addTemplates({"a.templ"});
    EXPECT_EQ(run({"-X", "word"}, site()), 0);
    EXPECT_EQ(pagesOf(site() / "word"), (Pages{{"a.templ", "a.html"}}));
}

// A target without a folder part must still have its templates looked up, here in the current
// folder.
TEST_F(TplmakerProgram, ABareNameIsWrittenIntoTheCurrentFolder) {
    addTemplates({"a.templ"});
    EXPECT_EQ(run({"proj.xml"}, site()), 0);
    EXPECT_EQ(pagesOf(target()), (Pages{{"a.templ", "a.html"}}));
}

// Without a target the name stays empty and saving ends with status 6. Comparing the entries
// before and after shows that no partial or temporary file is left behind.
TEST_F(TplmakerProgram, NoTargetFailsToSaveOverTheCurrentFolder) {
    addTemplates({"a.templ"});
    const auto entries = m_folder.entries();
    EXPECT_EQ(run({}, site()), 6);
    EXPECT_EQ(m_folder.entries(), entries);
    EXPECT_TRUE(fs::is_directory(site()));
}

// The names are compared as they stand in the file, so the project must hold the characters
// themselves and not numeric character references.
TEST_F(TplmakerProgram, ATemplateWithAJapaneseNameRoundTrips) {
    addTemplates({"目次.templ"});
    EXPECT_EQ(run({target().string()}), 0);
    EXPECT_EQ(pagesOf(target()), (Pages{{"目次.templ", "目次.html"}}));
}

// Broken settings of the application folder: each gives its code and the
// target keeps its bytes.
struct SettingsCase {
    // Selects the branch in breakSettings and also becomes the name of the test case. A new name
    // needs a branch of its own there, or the settings stay intact.
    const char *name;
    int status;
};

class TplmakerBrokenSettings : public TplmakerProgram,
                               public ::testing::WithParamInterface<SettingsCase> {
  protected:
    // Runs after SetUp has written good settings. The scheme without the keys is still well-formed
    // XML, so it gets past loading and fails later. The project that is not XML is 10 MiB (10 <<
    // 20 = 10485760 bytes) of 0x89, a byte that cannot begin a UTF-8 character.
    void breakSettings() const {
        const std::string name = GetParam().name;
        if (name == "no scheme")
            fs::remove(scheme());
        else if (name == "no empty project")
            fs::remove(newProject());
        else if (name == "scheme without the keys")
            kiv::test::writeFile(scheme(), "<?xml version=\"1.0\"?>\n<TemplateProject_scheme>"
                                           "<KWB_Target><KWB_Scan>PAGES</KWB_Scan>"
                                           "<KWB_Scan>PAGE</KWB_Scan></KWB_Target>"
                                           "<KWB_Mapping><KWB_Value Name=\"OUTPUT\" "
                                           "Alias=\"OUTPUT\"/></KWB_Mapping>"
                                           "</TemplateProject_scheme>\n");
        else if (name == "unreadable empty project")
            fs::permissions(newProject(), fs::perms::none);
        else if (name == "empty project not XML")
            kiv::test::writeFile(newProject(), std::string(10 << 20, '\x89'));
        else if (name == "empty project a folder") {
            // The file has to go first, as a folder cannot be created under a name that a file
            // holds.
            fs::remove(newProject());
            fs::create_directory(newProject());
        }
    }
};

TEST_P(TplmakerBrokenSettings, FailsAndLeavesTheTargetAlone) {
    // Root reads any file whatever its permission bits.
    if (std::string(GetParam().name) == "unreadable empty project" && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    addTemplates({"a.templ"});
    kiv::test::writeFile(target(), "old");
    breakSettings();
    // Listed after the old target is written, so any difference comes from the run, such as a
    // temporary file left beside the target.
    const auto entries = kiv::shell::listFolder(site().string());
    EXPECT_EQ(run({target().string()}), GetParam().status);
    EXPECT_EQ(kiv::test::readFile(target()), "old");
    EXPECT_EQ(kiv::shell::listFolder(site().string()), entries);
}

// A missing settings file gives 2, an empty project that exists but cannot be loaded gives 3, and
// a scheme that lacks its keys gives 5.
INSTANTIATE_TEST_SUITE_P(Cases, TplmakerBrokenSettings,
                         ::testing::Values(SettingsCase{"no scheme", 2},
                                           SettingsCase{"no empty project", 2},
                                           SettingsCase{"scheme without the keys", 5},
                                           SettingsCase{"unreadable empty project", 3},
                                           SettingsCase{"empty project not XML", 3},
                                           SettingsCase{"empty project a folder", 3}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so "no
                             // scheme" becomes "no_scheme".
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

TEST_F(TplmakerProgram, WithoutTheRecordDatabaseNothingIsWritten) {
    addTemplates({"a.templ"});
    const fs::path registry = m_folder / "empty-registry.xml";
    // The variable names a file that is never created here, so the program started below inherits
    // a registry without modules. The old value returns at the end of the test.
    kiv::test::ScopedEnv noModules("KIV_REGISTRY", registry.c_str());
    EXPECT_EQ(run({target().string()}), 4);
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(TplmakerProgram, ATargetThatIsAFolderIsNotReplaced) {
    addTemplates({"a.templ"});
    fs::create_directory(target());
    EXPECT_EQ(run({target().string()}), 6);
    EXPECT_TRUE(fs::is_directory(target()));
    // The folder must stay empty as well, so the project was not put inside it under some other
    // name.
    EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(TplmakerProgram, ATargetThatIsASymlinkLoopIsNotReplaced) {
    addTemplates({"a.templ"});
    // The link points to itself, so following it never reaches a file. The checks below look at
    // the link itself and therefore work on it.
    fs::create_symlink(target(), target());
    EXPECT_EQ(run({target().string()}), 6);
    EXPECT_TRUE(fs::is_symlink(target()));
    EXPECT_EQ(fs::read_symlink(target()), target());
}

// One template that cannot be resolved does not fail the run; the good one beside it is still
// listed.
TEST_F(TplmakerProgram, ATemplateThatIsASymlinkLoopIsSkipped) {
    addTemplates({"a.templ"});
    fs::create_symlink(site() / "loop.templ", site() / "loop.templ");
    EXPECT_EQ(run({target().string()}), 0);
    EXPECT_EQ(pagesOf(target()), (Pages{{"a.templ", "a.html"}}));
}

} // namespace
