// The page template manager on a temporary data folder: the template
// environment, the template projects of both template folders, the pages they
// build byte for byte, and what happens to bad projects and sources.
#include "TemplateTestSupport.h"

#include "settings/SettingsStore.h"

#include "kivtest/registry.h"

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace lumoratest {
namespace {

// With these settings a project in Pages/Templates names its sources relative to that folder and
// its outputs relative to Pages: port.html of site.tp lands in Pages/port.html.
constexpr std::string_view Profile = "<PAGES_PATH>Pages</PAGES_PATH>"
                                     "<TEMPLATE_FOLDER_NAME>Templates</TEMPLATE_FOLDER_NAME>";
constexpr const char *PageSource =
    R"(<page>Port=<environment name="PORT"/><return/>Name=<environment name="NAME" )"
    R"(URIEncoding="utf-8"/><return/>Jp=<environment name="JP"/></page>)";
// PORT comes from the server port option, NAME is URI-escaped, and each return element gives a
// CRLF. JP is the code page 932 form of its two characters; the first ends in 0x5C, the ASCII
// backslash, so the bytes must not be treated as ASCII text afterwards.
const std::string ExpectedPage = "Port=2000\r\nName=a%20b%2Fc\r\nJp=\x95\x5C\x8E\xA6";

// SERVER_PORT has an empty value on purpose: the option must fill it in. The page asks for it by
// its alias PORT, while the other two have no alias and are found by their keys.
const std::vector<EnvironmentRecord> PortNameJp{
    {"SERVER_PORT", "", "Option", "PORT"},
    {"NAME", "a b/c", "Define", ""},
    {"JP", "表示", "Define", ""},
};

// The environment value of the record of a key, as the file now holds it.
std::string storedValue(const fs::path &appFolder, const fs::path &file, std::string_view key) {
    CSettingsStore store;
    // The store needs the scheme from the application folder besides the data file. A failure
    // comes back as a text in parentheses, so it shows up in the message of the failed comparison.
    if (!store.open((appFolder / "Settings/Server/TemplateEnvironment_scheme.xml").string(),
                    file.string()))
        return "(does not open)";
    for (std::int32_t i = 0; i < store.getCount(); ++i) {
        // getString reads from the record chosen here, so the index must be set before the key and
        // the value are fetched.
        store.setIndex(i);
        std::string k;
        std::string value;
        store.getString("TEMPLATE_ENV_KEY", k);
        store.getString("TEMPLATE_ENV_VALUE", value);
        if (k == key)
            return value;
    }
    return "(no record)";
}

using PageTemplates = PageTemplateFixture;

// Two projects in different template folders use the same source text, so both pages must have the
// same bytes. The test also checks that the option's value reaches the environment file.
TEST_F(PageTemplates, BuildsThePagesOfBothTemplateFoldersByteForByte) {
    start(Profile);
    writeEnvironment(PortNameJp);
    writeProject("Pages/Templates/site.tp", {{"port.html", "port.templ"}});
    writeSource("Pages/Templates/port.templ", PageSource);
    // The script folder's project, its extension in capitals as Windows allowed.
    writeProject("Movies/Scripts/Templates/script.TP", {{"script.html", "script.templ"}});
    writeSource("Movies/Scripts/Templates/script.templ", PageSource);

    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());
    EXPECT_EQ(readData("Pages/port.html"), ExpectedPage);
    EXPECT_EQ(readData("Movies/Scripts/script.html"), ExpectedPage);
    // The record was written with an empty value, so "2000" can only have been stored by
    // initialize.
    EXPECT_EQ(storedValue(appFolder(),
                          dataFolder() / "Settings/PageTemplate/TemplateEnvironment.xml",
                          "SERVER_PORT"),
              "2000");
}

TEST_F(PageTemplates, WritesEveryLineEndAsOneCrLf) {
    start(Profile);
    // The value mixes a bare LF and a CRLF, as does the page source below; both routes must end in
    // single CRLFs.
    writeEnvironment({{"LINES", "x\ny\r\nz", "Define", ""}});
    writeProject("Pages/Templates/site.tp", {{"lines.html", "lines.templ"}});
    // The line ends are character references because an XML parser turns a literal CRLF into a
    // bare LF before the page sees it.
    writeSource("Pages/Templates/lines.templ",
                R"(<page>a&#10;b&#13;&#10;c<return/><environment name="LINES"/></page>)");
    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());
    EXPECT_EQ(readData("Pages/lines.html"), "a\r\nb\r\nc\r\nx\r\ny\r\nz");
}

// Text outside ASCII next to line ends and plain text, a character code page
// 932 lacks and one beyond the 16-bit range: each comes out as the whole
// text converted at once would.
TEST_F(PageTemplates, CodePageTextBesideLineEnds) {
    start(Profile);
    // JP puts both kinds of line end directly beside double-byte characters. In NONE the euro sign
    // and the emoji each give one "?", although the emoji takes two UTF-16 units, so "a€b😀c"
    // becomes "a?b?c". EDGE begins with the line end, right after the plain "c" before it.
    writeEnvironment({{"JP", "表\n示\r\n表", "Define", ""},
                      {"NONE", "a€b😀c", "Define", ""},
                      {"EDGE", "\n表", "Define", ""}});
    writeProject("Pages/Templates/site.tp", {{"jp.html", "jp.templ"}});
    writeSource("Pages/Templates/jp.templ",
                R"(<page>表示<environment name="JP"/>x<return/><environment name="NONE"/>)"
                R"(<environment name="EDGE"/></page>)");
    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());
    EXPECT_EQ(readData("Pages/jp.html"), "\x95\x5C\x8E\xA6\x95\x5C\r\n\x8E\xA6\r\n\x95\x5Cx\r\n"
                                         "a?b?c\r\n\x95\x5C");
}

// The page element is taken from the loaded source as the record store finds
// it: the root's first child element named "page", with whatever stands before
// it; a source without one leaves the old page.
TEST_F(PageTemplates, ThePageElementOfTheSource) {
    struct Case {
        const char *name;
        const char *source;
        const char *page;
    };
    // "first" takes the earlier of two pages, and "after" skips a comment and another element.
    // "nested" has its page one level too deep and "none" has none at all, so both keep what was
    // there. &#x8868; is the character whose code page 932 bytes are 95 5C.
    const std::vector<Case> cases{
        {"first", "<page>one</page><page>two</page>", "one"},
        {"after", "<!-- c --><other>no</other>\n<page>p&amp;&#x8868;</page>", "p&\x95\x5C"},
        {"nested", "<other><page>deep</page></other>", "old page"},
        {"none", "<other/>", "old page"},
    };
    start(Profile);
    writeEnvironment({{"V", "v", "Define", ""}});
    std::vector<std::pair<std::string, std::string>> pages;
    for (const Case &c : cases) {
        const std::string name = c.name;
        // Every case starts from an existing page, so a source without a page element can be told
        // from one that expands to nothing or overwrites the file.
        writeData("Pages/" + name + ".html", "old page");
        writeSource("Pages/Templates/" + name + ".templ", c.source);
        pages.emplace_back(name + ".html", name + ".templ");
    }
    writeProject("Pages/Templates/site.tp", pages);
    auto manager = makeManager();
    // All four sources belong to one project; the two that yield no page neither stop the others
    // nor make initialize fail.
    EXPECT_TRUE(manager->initialize());
    for (const Case &c : cases)
        EXPECT_EQ(readData("Pages/" + std::string(c.name) + ".html"), c.page) << c.name;
}

TEST_F(PageTemplates, EnvironmentEntriesByType) {
    start(std::string(Profile) + "<CUSTOM_CAPTION>same</CUSTOM_CAPTION><CUSTOM2_CAPTION>new</"
                                 "CUSTOM2_CAPTION><BLANK_PATH>blank.html</BLANK_PATH>"
                                 "<SPLASH_MOVIECLIP_PATH>#1 50%?.swf</SPLASH_MOVIECLIP_PATH>",
          "<SERVER_PORT>2000</SERVER_PORT>");
    // One record for each way an entry is handled. The type is compared with its case, so "option"
    // is as unknown as "Bogus", and an unknown type drops the alias together with the key. An
    // option that isn't set still gives an entry, with an empty value. TWICE is there to see which
    // of two equal keys wins.
    writeEnvironment({
        {"LOWER", "1", "option", ""},
        {"SERVER_PORT", "2000", "Option", ""},
        {"MISSING_OPTION", "", "Option", ""},
        {"DEFINED", "d", "Define", "DEFINED_ALIAS"},
        {"UNKNOWN", "u", "Bogus", "UNKNOWN_ALIAS"},
        {"CUSTOM_CAPTION", "same", "ActiveProfile", ""},
        {"VERSION", "", "Resource", ""},
        {"PRODUCT_VERSION", "", "Resource", ""},
        {"BLANK_PAGE_PATH", "", "Resource", ""},
        {"ABOUT_PAGE_PATH", "", "Resource", ""},
        {"SPLASH_PATH", "", "Resource", ""},
        {"TWICE", "first", "Define", ""},
        {"TWICE", "second", "Define", ""},
    });
    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());

    std::string value;
    EXPECT_FALSE(manager->findEnvironment("LOWER", value));
    EXPECT_FALSE(manager->findEnvironment("UNKNOWN", value));
    EXPECT_FALSE(manager->findEnvironment("UNKNOWN_ALIAS", value));
    // Keys are compared with their case as well; SERVER_PORT itself is found below.
    EXPECT_FALSE(manager->findEnvironment("server_port", value));
    const std::vector<std::pair<std::string, std::string>> expected{
        {"SERVER_PORT", "2000"},
        {"MISSING_OPTION", ""},
        {"DEFINED", "d"},
        {"DEFINED_ALIAS", "d"},
        {"CUSTOM_CAPTION", "same"},
        {"VERSION", ""},
        {"BLANK_PAGE_PATH", "file://" + (dataFolder() / "Pages/blank.html").string()},
        {"ABOUT_PAGE_PATH", "file://"},
        // Characters that would end or change a URL's path are percent-encoded.
        {"SPLASH_PATH", "file://" + appFolder().string() + "/%231%2050%25%3F.swf"},
        {"TWICE", "second"},
    };
    for (const auto &[key, wanted] : expected) {
        SCOPED_TRACE(key);
        // value is shared by all rounds, so the loop stops on a missing key rather than compare
        // what an earlier round left in it.
        ASSERT_TRUE(manager->findEnvironment(key, value));
        EXPECT_EQ(value, wanted);
    }
    ASSERT_TRUE(manager->findEnvironment("PRODUCT_VERSION", value));
    // Checks the form and not a number, so a new version doesn't break the test: "1.2" matches, a
    // lone "1" does not.
    EXPECT_TRUE(std::regex_match(value, std::regex(R"(\d+(\.\d+)+)"))) << value;
}

TEST_F(PageTemplates, ActiveProfileValuesAreWrittenBackOnlyWhenTheyChanged) {
    start(std::string(Profile) +
          "<CUSTOM_CAPTION>same</CUSTOM_CAPTION><CUSTOM2_CAPTION>new</CUSTOM2_CAPTION>");
    writeEnvironment(
        {{"CUSTOM_CAPTION", "same", "ActiveProfile", ""}, {"KEPT", "k", "Define", ""}});
    const fs::path file = dataFolder() / "Settings/PageTemplate/TemplateEnvironment.xml";
    // The whole file is compared, not just its records, because even a rewrite with equal values
    // could change its layout.
    const std::string before = kiv::test::readFile(file);
    // The manager is a temporary and is destroyed at the end of this statement, before the file is
    // read again.
    EXPECT_TRUE(makeManager()->initialize());
    EXPECT_EQ(kiv::test::readFile(file), before);

    writeEnvironment({{"CUSTOM_CAPTION", "same", "ActiveProfile", ""},
                      {"CUSTOM2_CAPTION", "old", "ActiveProfile", ""},
                      {"KEPT", "k", "Define", ""}});
    EXPECT_TRUE(makeManager()->initialize());
    EXPECT_EQ(storedValue(appFolder(), file, "CUSTOM2_CAPTION"), "new");
    EXPECT_EQ(storedValue(appFolder(), file, "CUSTOM_CAPTION"), "same");
    EXPECT_EQ(storedValue(appFolder(), file, "KEPT"), "k");
}

TEST_F(PageTemplates, EnvironmentMarkersOfThePage) {
    start(Profile);
    writeEnvironment({{"V", "a b", "Define", ""}});
    writeProject("Pages/Templates/site.tp", {{"markers.html", "markers.templ"}});
    // The brackets make an empty expansion visible: NONE has no record and leaves "[]", and the
    // page is still built.
    writeSource("Pages/Templates/markers.templ",
                R"(<page>[<environment name="V" URIEncoding="UTF-8"/>][<environment )"
                R"(name="V" URIEncoding="utf-8"/>][<environment name="NONE"/>]</page>)");
    EXPECT_TRUE(makeManager()->initialize());
    EXPECT_EQ(readData("Pages/markers.html"), "[a b][a%20b][]");
}

TEST_F(PageTemplates, EmptyExpansionKeepsTheOldPageAndTheLaterProjectWins) {
    start(Profile);
    // An empty value makes the whole page expand to nothing, which must not wipe out the page
    // already there.
    writeEnvironment({{"V", "", "Define", ""}});
    writeData("Pages/empty.html", "old page");
    writeSource("Pages/Templates/empty.templ", R"(<page><environment name="V"/></page>)");
    writeSource("Pages/Templates/one.templ", "<page>one</page>");
    writeSource("Pages/Templates/two.templ", "<page>two</page>");
    // same.html is claimed by both projects. a.tp is taken before b.tp, so the page from b.tp is
    // written last and stays.
    writeProject("Pages/Templates/a.tp",
                 {{"empty.html", "empty.templ"}, {"same.html", "one.templ"}});
    writeProject("Pages/Templates/b.tp", {{"same.html", "two.templ"}});
    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());
    EXPECT_EQ(readData("Pages/empty.html"), "old page");
    EXPECT_EQ(readData("Pages/same.html"), "two");
    // The list keeps both claims on same.html, two entries from a.tp and one from b.tp, so index 2
    // is the source from b.tp.
    ASSERT_EQ(manager->pages().size(), 3u);
    EXPECT_EQ(manager->pages()[2].second, (dataFolder() / "Pages/Templates/two.templ").string());
}

TEST_F(PageTemplates, APageThatComesOutTheSameIsLeftAsItIs) {
    start(Profile);
    writeEnvironment({{"V", "same", "Define", ""}});
    writeProject("Pages/Templates/site.tp", {{"page.html", "page.templ"}});
    writeSource("Pages/Templates/page.templ", R"(<page><environment name="V"/></page>)");
    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());
    const fs::path page = dataFolder() / "Pages/page.html";
    // Setting the time back an hour makes a rewrite show even where the file system keeps coarse
    // time stamps.
    const auto past = fs::last_write_time(page) - std::chrono::hours(1);
    fs::last_write_time(page, past);
    EXPECT_TRUE(manager->generatePages());
    EXPECT_EQ(fs::last_write_time(page), past);
    // The counterpart: once the content differs, the next run must write the page again.
    kiv::test::writeFile(page, "changed by hand");
    EXPECT_TRUE(manager->generatePages());
    EXPECT_EQ(readData("Pages/page.html"), "same");
}

TEST_F(PageTemplates, BadProjectsAndSourcesAreSkippedWithALogLine) {
    start(Profile);
    writeEnvironment({{"V", "v", "Define", ""}});
    kiv::test::TempFolder outside;
    writeSource("Pages/Templates/good.templ", R"(<page><environment name="V"/></page>)");
    // A page source that is not well-formed does not open.
    writeData("Pages/Templates/text.templ", "<Template><page>unclosed</Template>");
    // The first entry climbs out by its output, the second has an absolute output, and the third
    // climbs out by its source. Then come a source that is not well-formed and one that doesn't
    // exist. The good entry stands last, so it is built only if none of the others ends the
    // project.
    writeProject("Pages/Templates/bad.tp", {{"../../x.html", "good.templ"},
                                            {(outside.path() / "abs.html").string(), "good.templ"},
                                            {"passwd.html", "../../../etc/passwd"},
                                            {"text.html", "text.templ"},
                                            {"missing.html", "missing.templ"},
                                            {"good.html", "good.templ"}});
    writeData("Pages/Templates/broken.tp", "this is no XML");

    auto manager = makeManager();
    // Bad entries and a whole unreadable project are logged, but initialize still succeeds.
    EXPECT_TRUE(manager->initialize());
    EXPECT_EQ(readData("Pages/good.html"), "v");
    // Two of the six entries remain, so the others are left out of the list and don't merely fail
    // to build.
    ASSERT_EQ(manager->pages().size(), 2u);
    // Taken from Pages, "../../x.html" would land beside the data folder, so that is where the
    // test looks.
    EXPECT_FALSE(fs::exists(dataFolder().parent_path() / "x.html"));
    EXPECT_FALSE(fs::exists(outside.path() / "abs.html"));
    EXPECT_FALSE(fs::exists(dataFolder() / "Pages/passwd.html"));
    EXPECT_FALSE(fs::exists(dataFolder() / "Pages/text.html"));
    EXPECT_TRUE(logged({"bad.tp", "../../x.html"}));
    EXPECT_TRUE(logged({"bad.tp", "abs.html"}));
    EXPECT_TRUE(logged({"bad.tp", "../../../etc/passwd"}));
    EXPECT_TRUE(logged({"text.html", "text.templ does not load"}));
    EXPECT_TRUE(logged({"broken.tp", "does not load"}));
}

// The project and its source are in order and only the environment file is absent. That alone
// makes initialize fail, and the movie builders are missing too.
TEST_F(PageTemplates, WithoutTemplateEnvironmentNothingIsBuilt) {
    start(Profile);
    writeProject("Pages/Templates/site.tp", {{"page.html", "page.templ"}});
    writeSource("Pages/Templates/page.templ", "<page>text</page>");
    auto manager = makeManager();
    EXPECT_FALSE(manager->initialize());
    EXPECT_FALSE(fs::exists(dataFolder() / "Pages/page.html"));
    EXPECT_EQ(manager->createMoviePageBuilder(".swf"), nullptr);
    EXPECT_TRUE(logged({"TemplateEnvironment.xml", "does not load"}));
}

// kivXML unregistered for one test: the pages are not built and the
// movie-import templates not loaded; everything else stays.
class WithoutMultiText {
  public:
    // Tied to a scope, so the component is registered again even if the test leaves the block
    // early; the registration is shared with the tests that follow.
    WithoutMultiText() { call("DllUnregisterServer"); }
    ~WithoutMultiText() { call("DllRegisterServer"); }

  private:
    // A separate function returning void because gtest's ASSERT macros can't be used in a
    // constructor or destructor.
    static void call(const char *entry) {
        const std::string path = std::string(KIV_TEST_MODULE_DIR) + "/libkivXML.so";
        void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr);
        auto function = reinterpret_cast<HRESULT (*)()>(::dlsym(module, entry));
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function(), S_OK);
    }
};

TEST_F(PageTemplates, WithoutMultiTextNoPageIsBuilt) {
    start(Profile);
    writeEnvironment({{"V", "v", "Define", ""}});
    writeProject("Pages/Templates/site.tp", {{"page.html", "page.templ"}});
    writeSource("Pages/Templates/page.templ", "<page>text</page>");
    // Made while the component is still registered; only initialize runs without it.
    auto manager = makeManager();
    {
        WithoutMultiText unregistered;
        EXPECT_FALSE(manager->initialize());
    }
    EXPECT_FALSE(fs::exists(dataFolder() / "Pages/page.html"));
    EXPECT_TRUE(logged({"kivXML.MultiText"}));
    std::string value;
    // The environment was loaded although no page could be built, which is why generatePages alone
    // is enough below, without a second initialize.
    EXPECT_TRUE(manager->findEnvironment("V", value));
    // Registered again, a later run builds the page.
    EXPECT_TRUE(manager->generatePages());
    EXPECT_EQ(readData("Pages/page.html"), "text");
}

TEST_F(PageTemplates, MovieImportTemplatesOfTheApplicationFolder) {
    start(Profile);
    // An environment without records is enough here, but the file has to exist, or initialize
    // would fail.
    writeEnvironment({});
    auto manager = makeManager();
    EXPECT_TRUE(manager->initialize());
    EXPECT_NE(manager->createMoviePageBuilder(".swf"), nullptr);
    EXPECT_NE(manager->createMoviePageBuilder(".flv"), nullptr);
    // The extension asked for must match exactly, in lower case and with its dot.
    EXPECT_EQ(manager->createMoviePageBuilder(".SWF"), nullptr);
    EXPECT_EQ(manager->createMoviePageBuilder("swf"), nullptr);
}

TEST_F(PageTemplates, MovieImportExtensionsAreReadInLowerCase) {
    start(Profile);
    writeEnvironment({});
    kiv::test::TempFolder installed;
    // Works on a copy of the settings, so that MovieImport.xml can be replaced without touching
    // the application folder the other tests use.
    fs::copy(appFolder() / "Settings", installed.path() / "Settings", fs::copy_options::recursive);
    kiv::test::writeFile(installed.path() / "Movie/template.tt", "<page>movie</page>");
    // ".SWF" must be stored as ".swf", while ".mov" names a folder that doesn't exist.
    kiv::test::writeFile(installed.path() / "Settings/Server/MovieImport.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MovieImport><TEMPLATES>"
                         "<TEMPLATE><EXTENSION>.SWF</EXTENSION><FOLDER>Movie</FOLDER></TEMPLATE>"
                         "<TEMPLATE><EXTENSION>.mov</EXTENSION><FOLDER>Nowhere</FOLDER></TEMPLATE>"
                         "</TEMPLATES></MovieImport>\n");
    auto manager = makeManager(installed.path().string());
    EXPECT_TRUE(manager->initialize());
    EXPECT_NE(manager->createMoviePageBuilder(".swf"), nullptr);
    // Only the extension read from the file is lowered, not the one asked for, so capitals find
    // nothing even though the file has them.
    EXPECT_EQ(manager->createMoviePageBuilder(".SWF"), nullptr);
    // The entry with the missing folder gives no builder, yet it neither fails initialize nor
    // takes the .swf entry with it.
    EXPECT_EQ(manager->createMoviePageBuilder(".mov"), nullptr);
}

} // namespace
} // namespace lumoratest
