/*
 * Runs whole rules files against small folder trees and compares the data folder with an exact
 * listing afterwards. A test writes seed and installed files with chosen times, builds the rules
 * as XML text from Record values, and calls run, which loads them through the reader and
 * synchronises the two folders. Since the listings hold file contents, "shipped" and "installed"
 * tell which side won. Other tests inspect the loaded rules directly, use a rule made without XML,
 * or set up links and unreadable folders.
 */
#include "filesync/FileSyncOperator.h"
#include "filesync/FileSyncRules.h"

#include "FileSyncTestSupport.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filesynctest::listing;
using filesynctest::writeAt;
using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;
using Listing = std::map<std::string, std::string>;

// The path is built from KIV_SOURCE_DIR, a macro that must be defined when compiling, so the tests
// read the scheme files from the source tree and need it present at run time.
std::string schemeFile(const char *name) {
    return std::string(KIV_SOURCE_DIR) + "/app/Settings/Server/" + name;
}

// One record of a rules file; a field left out is not written at all.
struct Record {
    // The one field without a default value. Leaving it empty omits the element, which differs
    // from "": that writes an element with no text.
    std::optional<std::string> value;
    // These defaults describe a deep rule that copies newer files and removes nothing, so a test
    // names only the fields it is about. Designated initialisers must follow the order of
    // declaration.
    std::optional<std::string> deep = "True";
    std::optional<std::string> overwrite = "Newest";
    std::optional<std::string> remove = "NoOperate";
    // Raw XML, inserted as it stands. It needs its own Attributes element around the records.
    std::string attributes = "<Attributes/>";
};

// With the name A, the text "b" gives <A>b</A>, an empty text gives <A></A>, and no text gives
// nothing. The text is not escaped, so it must not contain markup characters.
std::string element(const char *name, const std::optional<std::string> &text) {
    return text ? "<" + std::string(name) + ">" + *text + "</" + name + ">" : std::string();
}

// The three fields are plain strings and so are always written, even when empty. A record that
// lacks one has to be spelled out by hand, as the test on the order of attribute records does.
std::string attribute(const std::string &extension, const std::string &overwrite,
                      const std::string &remove) {
    return "<FILE_SYNC_ATTRIBUTE>" + element("FILE_SYNC_ATTRIBUTE_VALUE", extension) +
           element("FILE_SYNC_ATTRIBUTE_OVER_WRITE_METHOD", overwrite) +
           element("FILE_SYNC_ATTRIBUTE_REMOVE_METHOD", remove) + "</FILE_SYNC_ATTRIBUTE>";
}

// Puts the records in the order given. An empty vector still yields a well-formed document, with a
// rule list that holds no rule.
std::string rulesXml(const std::vector<Record> &records) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FileSync><FILE_SYNC_RULES>";
    for (const Record &r : records)
        xml += "<FILE_SYNC_RULE>" + element("FILE_SYNC_VALUE", r.value) +
               element("FILE_SYNC_DEEP", r.deep) +
               element("FILE_SYNC_OVER_WRITE_METHOD", r.overwrite) +
               element("FILE_SYNC_REMOVE_METHOD", r.remove) + r.attributes + "</FILE_SYNC_RULE>";
    return xml + "</FILE_SYNC_RULES></FileSync>";
}

// Fixture trees under one temporary folder: the seed ("source"), the data
// folder ("destination") and a folder beside them that no rule may reach.
class FileSyncRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(destination());
        writeFile(folder / "outside/keep.txt", "keep");
        writeFile(folder / "outside/x/keep.txt", "keep");
        fileOperator.setLog([this](const std::string &text) { logged.push_back(text); });
        // The zeros go with file paths, as in load, where 0 is used with a path and 1 with the XML
        // text itself.
        reader = fileOperator.createRuleReader(schemeFile("FileSync_Scheme.xml"), 0,
                                               schemeFile("FileSyncAttribute_Scheme.xml"), 0);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // a null reader.
        ASSERT_NE(reader, nullptr);
    }
    fs::path source() const { return folder / "source"; }
    fs::path destination() const { return folder / "destination"; }
    // Reads the rules and runs them; false when no root came back.
    bool run(const std::string &rules) {
        std::unique_ptr<CFileSyncRuleInterface> root = reader->load(fileOperator, rules, 1);
        if (!root)
            return false;
        // The answer of synchronize is not passed on. True from run means only that a root was
        // loaded, so tests have to judge the outcome by the files.
        fileOperator.synchronize(root.get(), source().string(), destination().string());
        return true;
    }
    // Seed and data files: the seed's copy is newer unless told otherwise.
    void seed(const std::string &name, const std::string &contents = "shipped") {
        writeAt(source() / name, contents, 10s);
    }
    // The last argument is an offset from the base time and not a span into the past: -10 s is
    // older than the seed's 10 s, while the 20 s used by some tests is newer.
    void installed(const std::string &name, const std::string &contents = "installed",
                   std::chrono::milliseconds age = -10s) {
        writeAt(destination() / name, contents, age);
    }

    TempFolder folder;
    CFileSyncOperator fileOperator;
    std::unique_ptr<CFileSyncRuleReaderInterface> reader;
    std::vector<std::string> logged;
};

// A rule value may name a file instead of a folder. Always for removal would then endanger its
// neighbours, yet stray.txt must stay, and Other.xml must not be copied along. Both kinds of slash
// have to lead to the same file.
TEST_F(FileSyncRuleTest, SingleFileRuleCopiesThatFileAndRemovesNothing) {
    for (const char *value : {"Settings/Server/Option.xml", "Settings\\Server\\Option.xml"}) {
        SCOPED_TRACE(value);
        seed("Settings/Server/Option.xml");
        seed("Settings/Server/Other.xml");
        installed("Settings/Server/Option.xml");
        installed("Settings/Server/stray.txt");
        ASSERT_TRUE(run(rulesXml({{.value = value, .overwrite = "Always", .remove = "Always"}})));
        EXPECT_EQ(listing(destination()), (Listing{{"Settings", "<dir>"},
                                                   {"Settings/Server", "<dir>"},
                                                   {"Settings/Server/Option.xml", "shipped"},
                                                   {"Settings/Server/stray.txt", "installed"}}));
        // The second spelling must start without the result of the first, or a rule that did
        // nothing would pass.
        fs::remove_all(destination() / "Settings");
    }
}

TEST_F(FileSyncRuleTest, RemoveAlwaysMakesTheFolderTheSeedsCopyAtEveryDepth) {
    seed("Movies/top.swf");
    seed("Movies/a/d.swf");
    seed("Movies/a/b/c.swf");
    // This file exists on both sides three levels down and is older than the seed, so the deep
    // rule has to replace it while it deletes the strays around it.
    installed("Movies/a/b/c.swf");
    installed("Movies/stray.swf");
    installed("Movies/strayfolder/x/y.swf");
    installed("Movies/a/stray.swf");
    installed("Movies/a/b/stray/y.swf");
    installed("Settings/keep.xml");
    ASSERT_TRUE(run(rulesXml({{.value = "Movies", .remove = "Always"}})));
    // The expected result starts as the seed's own listing. Only the Settings entries are added,
    // because that folder is not named by the rule and must survive the removal.
    Listing expected = listing(source());
    expected["Settings"] = "<dir>";
    expected["Settings/keep.xml"] = "installed";
    EXPECT_EQ(listing(destination()), expected);
}

// With the deep flag off, the stray directly in Movies goes, but the subfolder is left alone in
// both directions: a/d.swf is not copied and a/stray.swf is not removed.
TEST_F(FileSyncRuleTest, ShallowRuleRemovesStraysOfItsOwnFolderOnly) {
    seed("Movies/top.swf");
    seed("Movies/a/d.swf");
    installed("Movies/stray.swf");
    installed("Movies/a/stray.swf");
    ASSERT_TRUE(run(rulesXml({{.value = "Movies", .deep = "False", .remove = "Always"}})));
    EXPECT_EQ(listing(destination()), (Listing{{"Movies", "<dir>"},
                                               {"Movies/top.swf", "shipped"},
                                               {"Movies/a", "<dir>"},
                                               {"Movies/a/stray.swf", "installed"}}));
}

TEST_F(FileSyncRuleTest, AttributeRuleRemovesOnlyItsExtensionAtTheTopLevel) {
    seed("Logs/ok.txt");
    seed("Logs/sub/ok.txt");
    installed("Logs/x.log");
    installed("Logs/Y.LOG");
    installed("Logs/keep.txt");
    installed("Logs/sub/z.log");
    ASSERT_TRUE(run(rulesXml({{.value = "Logs",
                               .remove = "NoOperate",
                               .attributes = "<Attributes>" + attribute("log", "Newest", "Always") +
                                             "</Attributes>"}})));
    EXPECT_EQ(listing(destination()), (Listing{{"Logs", "<dir>"},
                                               {"Logs/ok.txt", "shipped"},
                                               {"Logs/keep.txt", "installed"},
                                               {"Logs/sub", "<dir>"},
                                               {"Logs/sub/ok.txt", "shipped"},
                                               {"Logs/sub/z.log", "installed"}}));
}

// Here the extension is written with a dot, which matches as well as the form without one. Unlike
// removal, the overwrite method of an attribute rule holds in subfolders too: sub/d.xml is kept.
// NoOverWrite still lets new.xml in, as it has nothing to overwrite.
TEST_F(FileSyncRuleTest, ExtensionRuleKeepsItsFilesWhileTheRestFollowNewest) {
    for (const char *name : {"Movies/a.xml", "Movies/C.XML", "Movies/b.swf", "Movies/new.xml",
                             "Movies/sub/d.xml", "Movies/sub/e.swf"})
        seed(name);
    for (const char *name :
         {"Movies/a.xml", "Movies/C.XML", "Movies/b.swf", "Movies/sub/d.xml", "Movies/sub/e.swf"})
        installed(name);
    // At 20 s against the seed's 10 s this file is the newer one, so the folder's Newest must keep
    // it, although its extension has no rule of its own.
    installed("Movies/newer.swf", "installed", 20s);
    seed("Movies/newer.swf");
    ASSERT_TRUE(run(
        rulesXml({{.value = "Movies",
                   .attributes = "<Attributes>" + attribute(".xml", "NoOverWrite", "NoOperate") +
                                 "</Attributes>"}})));
    EXPECT_EQ(listing(destination()), (Listing{{"Movies", "<dir>"},
                                               {"Movies/a.xml", "installed"},
                                               {"Movies/C.XML", "installed"},
                                               {"Movies/b.swf", "shipped"},
                                               {"Movies/new.xml", "shipped"},
                                               {"Movies/newer.swf", "installed"},
                                               {"Movies/sub", "<dir>"},
                                               {"Movies/sub/d.xml", "installed"},
                                               {"Movies/sub/e.swf", "shipped"}}));
}

// Owner in an attribute rule hands the decision back to the folder rule. Thus notes.txt is
// replaced by the folder's Always although it is newer, and old.txt is removed. The html rule has
// a method of its own for overwriting and keeps index.html.
TEST_F(FileSyncRuleTest, OwnerAttributeLeavesTheFolderMethodInForce) {
    seed("Pages/index.html");
    seed("Pages/notes.txt");
    installed("Pages/index.html", "installed", 20s);
    installed("Pages/notes.txt", "installed", 20s);
    installed("Pages/old.txt");
    ASSERT_TRUE(run(
        rulesXml({{.value = "Pages",
                   .overwrite = "Always",
                   .remove = "Always",
                   .attributes = "<Attributes>" + attribute("txt", "Owner", "Owner") +
                                 attribute("html", "NoOverWrite", "Owner") + "</Attributes>"}})));
    EXPECT_EQ(listing(destination()), (Listing{{"Pages", "<dir>"},
                                               {"Pages/index.html", "installed"},
                                               {"Pages/notes.txt", "shipped"}}));
}

// Method words are compared with their case, so "newest" and "noOperate" are both unknown. The
// kept newer.txt shows that overwriting fell back to Newest and not to Always; the vanished
// stray.txt shows that removal fell back to Always.
TEST_F(FileSyncRuleTest, UnknownMethodWordsFallBackToNewestAndAlways) {
    seed("Pages/older.txt");
    seed("Pages/newer.txt");
    installed("Pages/older.txt");
    installed("Pages/newer.txt", "installed", 20s);
    installed("Pages/stray.txt");
    ASSERT_TRUE(run(rulesXml({{.value = "Pages", .overwrite = "newest", .remove = "noOperate"}})));
    EXPECT_EQ(listing(destination()), (Listing{{"Pages", "<dir>"},
                                               {"Pages/older.txt", "shipped"},
                                               {"Pages/newer.txt", "installed"}}));
}

// Rules files that give no root leave the data folder as it was.
TEST_F(FileSyncRuleTest, RulesWithoutAFolderRuleGiveNoRoot) {
    seed("Movies/a.swf");
    installed("Movies/stray.swf");
    installed("keep.txt");
    // Taken once before the loop. Since no case may change the folder, the same listing serves for
    // each of them.
    const Listing before = listing(destination());
    struct Case {
        const char *name;
        std::string rules;
    };
    // Several of these rules ask for removal with Always, so running one by mistake would delete
    // stray.swf. A value alone is not enough either: without the deep flag the record gives no
    // rule.
    for (const Case &c : {
             Case{"no value", rulesXml({{.value = std::nullopt, .remove = "Always"},
                                        {.value = std::nullopt, .overwrite = "Always"}})},
             Case{"empty value", rulesXml({{.value = "", .remove = "Always"}})},
             Case{"no deep flag",
                  rulesXml({{.value = "Movies", .deep = std::nullopt, .remove = "Always"}})},
             Case{"no records", rulesXml({})},
             Case{"not XML", "FILE_SYNC_VALUE=Movies"},
             Case{"another document", "<Option><SERVER_PORT>2000</SERVER_PORT></Option>"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run(c.rules));
        EXPECT_EQ(listing(destination()), before);
    }
    // With 0 the text is taken as a path, and this one leads nowhere. In the call after it the XML
    // is good but the kind 2 is not known; both must give a null root.
    EXPECT_EQ(reader->load(fileOperator, (folder / "missing.xml").string(), 0), nullptr);
    EXPECT_EQ(reader->load(fileOperator, rulesXml({{.value = "Movies"}}), 2), nullptr);
}

// A record without a value does not spoil the ones after it. Pages is still copied, and Movies,
// which no remaining rule names, is not.
TEST_F(FileSyncRuleTest, RecordsWithoutValueAreSkippedOneByOne) {
    seed("Movies/a.swf");
    seed("Pages/b.html");
    ASSERT_TRUE(run(rulesXml({{.value = std::nullopt, .remove = "Always"}, {.value = "Pages"}})));
    EXPECT_EQ(listing(destination()), (Listing{{"Pages", "<dir>"}, {"Pages/b.html", "shipped"}}));
}

// The middle record has no value and is dropped, so the FPL record moves up to index 1. Its word
// "bogus" is unknown and becomes Always for removal.
TEST_F(FileSyncRuleTest, AttributeRecordsAreReadInOrderAndLaterOnesWin) {
    std::unique_ptr<CFileSyncRuleInterface> root = reader->load(
        fileOperator,
        rulesXml({{.value = "Movies",
                   .attributes = "<Attributes>" + attribute("fpl", "NoOverWrite", "Owner") +
                                 "<FILE_SYNC_ATTRIBUTE><FILE_SYNC_ATTRIBUTE_OVER_WRITE_METHOD>"
                                 "Always</FILE_SYNC_ATTRIBUTE_OVER_WRITE_METHOD>"
                                 "</FILE_SYNC_ATTRIBUTE>" +
                                 attribute("FPL", "Always", "bogus") + "</Attributes>"}}),
        1);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getRules()->count(), 1);
    auto *folderRule = dynamic_cast<CFileSyncFolderRuleInterface *>(root->getRules()->item(0));
    ASSERT_NE(folderRule, nullptr);
    ASSERT_EQ(folderRule->getAttributeRules()->count(), 2) << "the record without a value is none";
    auto *second =
        dynamic_cast<CFileSyncAttributeRuleInterface *>(folderRule->getAttributeRules()->item(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getValue(), "FPL");
    EXPECT_EQ(second->getOverwriteMethod(), FileSyncOverwrite::Always);
    EXPECT_EQ(second->getRemoveMethod(), FileSyncRemove::Always);

    // The installed file is newer by 10 s, so NoOverWrite from the first record would keep it and
    // so would the folder's Newest. Only Always from the FPL record replaces it, which also shows
    // that the extensions match without regard to case.
    seed("Movies/list.fpl");
    installed("Movies/list.fpl", "installed", 20s);
    fileOperator.synchronize(root.get(), source().string(), destination().string());
    EXPECT_EQ(readFile(destination() / "Movies/list.fpl"), "shipped")
        << "the later record for the same extension replaced the earlier one";
}

TEST_F(FileSyncRuleTest, SeedFolderThatCannotBeReadRemovesNothing) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads any folder";
    seed("Movies/a.swf");
    installed("Movies/a.swf");
    installed("Movies/mine.swf");
    // Without read permission the folder cannot be listed, though files in it can still be opened
    // by name. If a failed listing were taken for an empty seed folder, the removal method Always
    // would delete both installed files.
    fs::permissions(source() / "Movies", fs::perms::owner_write | fs::perms::owner_exec);
    const bool ran =
        run(rulesXml({{.value = "Movies", .overwrite = "Always", .remove = "Always"}}));
    // Permissions are given back before the first assertion, because a fatal one leaves the test
    // at once and the folder would stay unreadable.
    fs::permissions(source() / "Movies", fs::perms::owner_all);
    ASSERT_TRUE(ran);
    EXPECT_EQ(listing(destination()), (Listing{{"Movies", "<dir>"},
                                               {"Movies/a.swf", "installed"},
                                               {"Movies/mine.swf", "installed"}}));
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(FileSyncRuleTest, DestinationThatCannotBeCreatedAnswersFalse) {
    seed("Blocked/inner/a.swf");
    installed("Blocked", "a file where the folder would go");
    FileSyncRuleParameters parameters;
    // The same mask that the factory test accepts for a folder rule. The rule is made directly
    // here because run hides the answer of synchronize, which is what this test is about.
    parameters.validFields = 0x1f;
    parameters.type = FileSyncRuleType::Folder;
    parameters.flag = true;
    parameters.overwriteMethod = FileSyncOverwrite::Always;
    parameters.removeMethod = FileSyncRemove::Always;
    parameters.value = "Blocked/inner";
    std::unique_ptr<CFileSyncRuleInterface> rule = fileOperator.createRule(parameters);
    ASSERT_NE(rule, nullptr);
    // The folder "Blocked/inner" cannot be made while a file holds the name Blocked. Even with
    // Always for both methods the rule may not clear that file away; it has to answer false.
    EXPECT_FALSE(fileOperator.synchronize(rule.get(), source().string(), destination().string()));
    EXPECT_EQ(listing(destination()), (Listing{{"Blocked", "a file where the folder would go"}}));

    // The same rule where the folder can be made answers true.
    fs::remove(destination() / "Blocked");
    // Only the outer folder is provided, so the rule still has to make "inner" itself before it
    // can copy the file.
    fs::create_directories(destination() / "Blocked");
    EXPECT_TRUE(fileOperator.synchronize(rule.get(), source().string(), destination().string()));
    EXPECT_EQ(readFile(destination() / "Blocked/inner/a.swf"), "shipped");
}

// Rule values and links that lead out of either root touch nothing outside.
TEST_F(FileSyncRuleTest, ValuesAndLinksLeadingOutsideLeaveItUntouched) {
    // Gives the rule for "x" something to copy. Followed through the link made below, it would
    // replace the text "keep" in the outside folder with "shipped".
    seed("x/keep.txt", "shipped");
    seed("Movies/a.swf");
    seed("Movies/linked/b.swf");
    fs::create_directory_symlink(folder / "outside", destination() / "x");
    // Movies is a real folder, so its rule does run, and the ways out are the links inside it: one
    // for a subfolder, one stray and one in place of a file.
    fs::create_directories(destination() / "Movies");
    fs::create_directory_symlink(folder / "outside", destination() / "Movies/linked");
    fs::create_directory_symlink(folder / "outside/x", destination() / "Movies/stray-link");
    fs::create_symlink(folder / "outside/keep.txt", destination() / "Movies/a.swf");
    const Listing outsideBefore = listing(folder / "outside");
    const std::string rooted = (folder / "outside").string();
    // Five rules try to get out: by a parent step with each kind of slash, by an absolute path, by
    // a value that is itself a link, and by links met on the way through Movies.
    ASSERT_TRUE(run(rulesXml({
        {.value = "../outside", .overwrite = "Always", .remove = "Always"},
        {.value = "..\\outside\\x", .overwrite = "Always", .remove = "Always"},
        {.value = rooted, .overwrite = "Always", .remove = "Always"},
        {.value = "x", .overwrite = "Always", .remove = "Always"},
        {.value = "Movies", .overwrite = "Always", .remove = "Always"},
    })));
    EXPECT_EQ(listing(folder / "outside"), outsideBefore);
    // Inside, the links are replaced or deleted as links.
    const Listing after = listing(destination());
    // Writing through the link would have put "shipped" into outside/keep.txt. The listing now
    // shows the contents of a plain file here, so the link was replaced.
    EXPECT_EQ(after.at("Movies/a.swf"), "shipped");
    EXPECT_EQ(after.count("Movies/stray-link"), 0u);
    // The listing gives a link as an arrow followed by its target, so the first three characters
    // are enough to tell that the link is still there.
    EXPECT_EQ(after.at("Movies/linked").substr(0, 3), "-> ") << "a linked folder is skipped";
    // Only a lower bound, so the test does not depend on how many messages a single rule writes.
    EXPECT_GE(logged.size(), 5u);
}

} // namespace
