/*
 * Checks how CFileSyncOperator copies, deletes and creates on a real temporary file tree, both on
 * its own and while synchronize runs a rule. The plain fixture calls the operator directly, when
 * no roots are set; the synchronising fixture hands it a TestRule whose body is called from within
 * synchronize, so the same calls meet the root checks. What the body returns or notes down is
 * compared afterwards with the folders on disk. The closing tests take up the rule factory and the
 * rule list that the same operator hands out.
 */
#include "filesync/FileSyncOperator.h"
#include "filesync/FileSyncRules.h"

#include "FileSyncTestSupport.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filesynctest::baseTime;
using filesynctest::listing;
using filesynctest::writeAt;
using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

// A rule that runs a piece of test code inside a synchronisation, so the
// operator's guards can be watched while its roots are set.
class TestRule : public CFileSyncRuleInterface {
  public:
    using Body = std::function<bool(CFileSyncOperator &, const std::string &, const std::string &)>;
    // An empty body is accepted here, but std::function throws std::bad_function_call once execute
    // reaches it. A rule built from {} may therefore be passed around as a pointer and must not be
    // run.
    explicit TestRule(Body body) : m_body(std::move(body)) {}
    // The type, the flag and the absent child list are fixed answers that only fill in the
    // interface; what a test wants from the rule lies in its body.
    std::int32_t getType() const override { return FileSyncRuleType::Folder; }
    bool getFlag() const override { return false; }
    void setFlag(bool) override {}
    CFileSyncRuleListInterface *getRules() override { return nullptr; }
    bool execute(CFileSyncOperator &fileOperator, const std::string &source,
                 const std::string &destination) override {
        // The body's answer becomes the rule's answer, and synchronize gives it back to its
        // caller. That lets a test return the result of one operator call straight through.
        return m_body(fileOperator, source, destination);
    }

  private:
    Body m_body;
};

// The states a destination can be in before a copy. Older, SameSecond and Newer are relative to a
// source written 700 ms after the base time: their files get -10 s, 200 ms and 10 s.
enum class Destination { Missing, Older, SameSecond, Newer, Folder, Link };

// Labels a table row in the failure trace, because the whole table runs in one loop inside one
// test.
const char *nameOf(Destination d) {
    switch (d) {
    case Destination::Missing:
        return "missing";
    case Destination::Older:
        return "older";
    case Destination::SameSecond:
        return "same second";
    case Destination::Newer:
        return "newer";
    case Destination::Folder:
        return "folder";
    case Destination::Link:
        return "link (time unreadable)";
    }
    // Reached only by a value outside the enumeration, as each named one returns from the switch.
    return "";
}

// What lies under the destination's name afterwards.
std::string stateOf(const fs::path &path) {
    // symlink_status looks at the name itself. With fs::status a link would be reported as
    // whatever it points to, and a link with no target as missing.
    const fs::file_status status = fs::symlink_status(path);
    if (!fs::exists(status))
        return "missing";
    if (fs::is_symlink(status))
        return "link";
    if (fs::is_directory(status))
        return "folder";
    // Only a path that is neither link nor folder gets this far. Contents other than the two known
    // words are returned as they are, so a failed comparison shows what was really in the file.
    const std::string contents = readFile(path);
    return contents == "shipped" ? "new" : contents == "installed" ? "old" : contents;
}

// GoogleTest builds a new fixture object for each test, so the temporary folder and the operator
// with its state are never shared between tests.
class FileSyncOperatorTest : public ::testing::Test {
  protected:
    std::string path(const std::string &name) const { return (folder / name).string(); }

    TempFolder folder;
    CFileSyncOperator fileOperator;
    // Filled only when a fixture installs a log callback, as SynchronisingOperatorTest does in its
    // SetUp.
    std::vector<std::string> logged;
};

// Every overwrite method against every kind of destination, outside a
// synchronisation. The source was written at the base time plus 700 ms.
TEST_F(FileSyncOperatorTest, CopyFileFollowsItsMethodForEachDestination) {
    // The answer and the state afterwards are separate columns because copyFile's answer does not
    // tell whether a copy was made. For a destination of the same second, NoOverWrite answers true
    // and Newest answers false, and both keep the old file.
    struct Case {
        Destination destination;
        std::int32_t method;
        bool result;
        const char *after;
    };
    using D = Destination;
    namespace O = FileSyncOverwrite;
    // Owner and the numbers 7 and -1 choose no way of copying here, so they answer false and
    // change nothing, while NoOperate also changes nothing but counts as success. In the
    // SameSecond rows the source is 700 - 200 = 500 ms later and Newest still refuses, so a lead
    // that small does not make a source newer.
    const Case cases[] = {
        {D::Missing, O::Owner, false, "missing"},
        {D::Missing, O::Always, true, "new"},
        {D::Missing, O::Newest, true, "new"},
        {D::Missing, O::NoOverWrite, true, "new"},
        {D::Missing, O::NoOperate, true, "missing"},
        {D::Missing, 7, false, "missing"},
        {D::Missing, -1, false, "missing"},

        {D::Older, O::Owner, false, "old"},
        {D::Older, O::Always, true, "new"},
        {D::Older, O::Newest, true, "new"},
        {D::Older, O::NoOverWrite, true, "old"},
        {D::Older, O::NoOperate, true, "old"},
        {D::Older, 7, false, "old"},
        {D::Older, -1, false, "old"},

        {D::SameSecond, O::Owner, false, "old"},
        {D::SameSecond, O::Always, true, "new"},
        {D::SameSecond, O::Newest, false, "old"},
        {D::SameSecond, O::NoOverWrite, true, "old"},
        {D::SameSecond, O::NoOperate, true, "old"},
        {D::SameSecond, 7, false, "old"},

        {D::Newer, O::Owner, false, "old"},
        {D::Newer, O::Always, true, "new"},
        {D::Newer, O::Newest, false, "old"},
        {D::Newer, O::NoOverWrite, true, "old"},
        {D::Newer, O::NoOperate, true, "old"},
        {D::Newer, -1, false, "old"},

        // Outside a synchronisation no folder may be removed to make room.
        {D::Folder, O::Owner, false, "folder"},
        {D::Folder, O::Always, false, "folder"},
        {D::Folder, O::Newest, false, "folder"},
        {D::Folder, O::NoOverWrite, true, "folder"},
        {D::Folder, O::NoOperate, true, "folder"},
        {D::Folder, 7, false, "folder"},

        // A link's time is not read through it: it counts as older, and is
        // replaced as a link; what it points to stays as it was.
        {D::Link, O::Owner, false, "link"},
        {D::Link, O::Always, true, "new"},
        {D::Link, O::Newest, true, "new"},
        {D::Link, O::NoOverWrite, true, "link"},
        {D::Link, O::NoOperate, true, "link"},
        {D::Link, 7, false, "link"},
    };
    // Each row builds its own tree, so a file copied by one row cannot become the starting state
    // of the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << nameOf(c.destination) << ", method " << c.method);
        TempFolder here;
        const fs::path source = here / "from/file.txt";
        const fs::path destination = here / "to/file.txt";
        const fs::path outside = here / "outside/target.txt";
        writeAt(source, "shipped", 700ms);
        // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so the
        // permission check further down notices a copy left with the default mode.
        fs::permissions(source,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // The link's target is 9.3 s newer than the source. If the link's time were read through
        // it, Newest would refuse the copy; the table expects true and "new", which holds only
        // when the link itself is judged.
        writeAt(outside, "outside", 10s);
        fs::create_directories(destination.parent_path());
        switch (c.destination) {
        case Destination::Missing:
            break;
        case Destination::Older:
            writeAt(destination, "installed", -10s);
            break;
        case Destination::SameSecond:
            writeAt(destination, "installed", 200ms);
            break;
        case Destination::Newer:
            writeAt(destination, "installed", 10s);
            break;
        case Destination::Folder:
            writeFile(destination / "inner.txt", "inner");
            // Writing inner.txt has just touched the folder's own time, so it is set back
            // afterwards. The folder then counts as older, and Newest fails because the folder may
            // not be removed, not because of its date.
            fs::last_write_time(destination, baseTime() - 10s);
            break;
        case Destination::Link:
            fs::create_symlink(outside, destination);
            break;
        }

        // No roots and no log callback are set on this operator. Copies between arbitrary paths
        // are allowed in that state, which is why the rows can expect true at all.
        CFileSyncOperator each;
        EXPECT_EQ(each.copyFile(source.string(), destination.string(), c.method), c.result);
        EXPECT_EQ(stateOf(destination), c.after);
        EXPECT_EQ(readFile(outside), "outside");
        EXPECT_EQ(readFile(source), "shipped");
        // The column is a plain character pointer, so it is wrapped in a string to compare text
        // and not addresses. Rows that copied nothing have no time or mode to compare.
        if (std::string(c.after) == "new") {
            EXPECT_EQ(fs::last_write_time(destination), fs::last_write_time(source))
                << "the copy keeps the source's time for the next comparison";
            EXPECT_EQ(fs::status(destination).permissions(), fs::status(source).permissions());
        }
        // For a missing destination that stayed missing the folder is empty and the loop checks
        // nothing; otherwise its single entry must be the destination itself.
        for (const fs::directory_entry &entry : fs::directory_iterator(here / "to"))
            EXPECT_EQ(entry.path().filename(), "file.txt") << "no temporary file is left";
    }
}

// A file created with mode 0777 under umask 022 ends up as 0755. The copy must come out as 0777,
// so the mode has to be applied to the file after its creation.
TEST_F(FileSyncOperatorTest, CopyKeepsPermissionsTheUmaskWouldStrip) {
    writeFile(folder / "shipped.sh", "#!/bin/sh\n");
    const fs::perms all = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    fs::permissions(folder / "shipped.sh", all);
    EXPECT_TRUE(
        fileOperator.copyFile(path("shipped.sh"), path("copy.sh"), FileSyncOverwrite::Always));
    EXPECT_EQ(fs::status(folder / "copy.sh").permissions(), all);
}

TEST_F(FileSyncOperatorTest, CopyFileNeedsASourceFileItCanRead) {
    fs::create_directories(folder / "source-folder");
    writeFile(folder / "installed.txt", "installed");
    // The destination copy.txt does not exist, so each of these three methods would go ahead with
    // a copy. The refusal can therefore come only from the source.
    for (std::int32_t method :
         {FileSyncOverwrite::Always, FileSyncOverwrite::Newest, FileSyncOverwrite::NoOverWrite}) {
        SCOPED_TRACE(method);
        EXPECT_FALSE(fileOperator.copyFile(path("source-folder"), path("copy.txt"), method));
        EXPECT_FALSE(fileOperator.copyFile(path("missing.txt"), path("copy.txt"), method));
        EXPECT_FALSE(fs::exists(folder / "copy.txt"));
    }
    // A folder source is refused before any destination is cleared.
    EXPECT_FALSE(fileOperator.copyFile(path("source-folder"), path("installed.txt"),
                                       FileSyncOverwrite::Always));
    EXPECT_EQ(readFile(folder / "installed.txt"), "installed");
}

TEST_F(FileSyncOperatorTest, SourceThatCannotBeReadIsNeverCopied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser opens any file";
    // The source leads by 20 s, so Newest picks the copy just as Always does. Both must then fail
    // on opening the source, and do so before the installed file is touched.
    writeAt(folder / "shipped.txt", "shipped", 10s);
    writeAt(folder / "installed.txt", "installed", -10s);
    fs::permissions(folder / "shipped.txt", fs::perms::none);
    for (std::int32_t method : {FileSyncOverwrite::Newest, FileSyncOverwrite::Always}) {
        EXPECT_FALSE(fileOperator.copyFile(path("shipped.txt"), path("installed.txt"), method));
        EXPECT_EQ(readFile(folder / "installed.txt"), "installed") << "nothing was cleared";
    }
    fs::permissions(folder / "shipped.txt", fs::perms::owner_all);
}

TEST_F(FileSyncOperatorTest, RemoveFolderOutsideASynchronisationDeletesNothing) {
    writeFile(folder / "tree/a/b.txt", "b");
    EXPECT_FALSE(fileOperator.removeFolder(path("tree"), true));
    EXPECT_FALSE(fileOperator.removeFolder(path("tree/a"), false));
    fs::create_directories(folder / "empty");
    // This is the telling call: an empty folder with false as second argument is removed during a
    // synchronisation, so the refusal here is due to the missing roots alone.
    EXPECT_FALSE(fileOperator.removeFolder(path("empty"), false));
    EXPECT_TRUE(fs::exists(folder / "tree/a/b.txt"));
    EXPECT_TRUE(fs::exists(folder / "empty"));
}

TEST_F(FileSyncOperatorTest, SmallPrimitivesAnswerForWhatIsThere) {
    writeFile(folder / "file.txt", "x");
    fs::create_directories(folder / "folder");
    fs::create_directory_symlink(folder / "folder", folder / "link");

    // A missing path is no folder; nor is a link to one.
    EXPECT_FALSE(fileOperator.isFolder(path("missing")));
    EXPECT_FALSE(fileOperator.isFolder(path("file.txt")));
    EXPECT_TRUE(fileOperator.isFolder(path("folder")));
    EXPECT_FALSE(fileOperator.isFolder(path("link")));
    EXPECT_FALSE(fileOperator.isFolder(""));

    // False also means that the name is already taken, even by a folder. A caller that only needs
    // the folder to exist cannot read false as a failure without asking isFolder.
    EXPECT_FALSE(fileOperator.createFolder(path("folder")));
    EXPECT_FALSE(fileOperator.createFolder(path("file.txt")));
    EXPECT_FALSE(fileOperator.createFolder(path("a/b"))) << "one level only";
    EXPECT_FALSE(fileOperator.createFolder(""));
    EXPECT_TRUE(fileOperator.createFolder(path("new")));
    EXPECT_TRUE(fs::is_directory(folder / "new"));

    // The order matters from here on. The link is deleted while its target still exists, so the
    // check that follows can tell removing the link from removing the folder behind it.
    EXPECT_FALSE(fileOperator.deleteFile(path("folder")));
    EXPECT_FALSE(fileOperator.deleteFile(path("missing")));
    EXPECT_TRUE(fileOperator.deleteFile(path("link")));
    EXPECT_TRUE(fs::is_directory(folder / "folder")) << "a link goes, not what it names";
    EXPECT_TRUE(fileOperator.deleteFile(path("file.txt")));
    EXPECT_FALSE(fs::exists(folder / "file.txt"));
}

// Inside a synchronisation the operator writes and deletes only below the
// destination root and reads only below the source root.
class SynchronisingOperatorTest : public FileSyncOperatorTest {
  protected:
    // Both roots must exist before a test starts, because synchronize refuses to run a rule when
    // either folder is missing.
    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(destination());
        // The outside tree has a file at its top and another one level down, so a deletion or
        // overwrite that slips through a link shows in its listing at either depth.
        writeFile(folder / "outside/keep.txt", "keep");
        writeFile(folder / "outside/sub/keep.txt", "keep");
        // The callback captures this fixture. The operator holding it is a member of the same
        // object, so it does not outlive what it points to.
        fileOperator.setLog([this](const std::string &text) { logged.push_back(text); });
    }
    fs::path source() const { return folder / "source"; }
    fs::path destination() const { return folder / "destination"; }
    // Runs the body inside a synchronisation of the two folders.
    bool during(TestRule::Body body) {
        // The rule lives on the stack and synchronize borrows it through a raw pointer, so it is
        // valid for this one call only.
        TestRule rule(std::move(body));
        return fileOperator.synchronize(&rule, source().string(), destination().string());
    }
    // Tests take this listing before and after a synchronisation and compare the two; equal maps
    // mean that names and contents outside the roots did not change.
    std::map<std::string, std::string> outside() const { return listing(folder / "outside"); }
};

// The counterpart to the Folder rows of the method table. There Always answers false for a folder
// in the way; with the destination root set, the same call removes the folder and copies the file.
TEST_F(SynchronisingOperatorTest, FolderInTheWayOfACopyIsRemovedWithItsContent) {
    writeFile(source() / "movie.swf", "shipped");
    writeFile(destination() / "movie.swf/inner/deep.txt", "deep");
    // The link sits two levels down, where only the recursive removal meets it. Following it would
    // delete the files in the outside folder, so it has to be unlinked as an entry.
    fs::create_directory_symlink(folder / "outside", destination() / "movie.swf/inner/out");
    const auto before = outside();
    EXPECT_TRUE(during([](CFileSyncOperator &op, const std::string &from, const std::string &to) {
        return op.copyFile(from + "/movie.swf", to + "/movie.swf", FileSyncOverwrite::Always);
    }));
    EXPECT_EQ(readFile(destination() / "movie.swf"), "shipped");
    EXPECT_EQ(outside(), before);
}

TEST_F(SynchronisingOperatorTest, RemoveFolderStaysInsideTheDestinationRoot) {
    writeFile(destination() / "tree/a/b/c.txt", "c");
    writeFile(destination() / "tree/d.txt", "d");
    fs::create_directory_symlink(folder / "outside", destination() / "tree/a/out");
    fs::create_directory_symlink(folder / "outside", destination() / "linked");
    fs::create_directories(destination() / "full/x");
    fs::create_directories(destination() / "empty");
    const auto before = outside();
    // The answers are gathered in the body and checked after synchronize has returned. The fields
    // start as false through the empty braces, so those expecting true also prove that the body
    // ran.
    struct Results {
        bool outsideFolder, parentStep, root, linked, full, empty, tree, missing;
    } results{};
    during([&](CFileSyncOperator &op, const std::string &, const std::string &to) {
        results.outsideFolder = op.removeFolder((folder / "outside").string(), true);
        // As text this path begins with the destination root, so comparing prefixes alone would
        // let it pass. The parent step has to be resolved before the check.
        results.parentStep = op.removeFolder(to + "/../outside", true);
        // The root itself is refused too: the operator removes what lies below it, not the folder
        // the synchronisation works in.
        results.root = op.removeFolder(to, true);
        results.linked = op.removeFolder(to + "/linked", true);
        // The second argument decides about content. With false, "full" stays because it holds
        // "x", while "empty" goes; with true, "tree" goes together with what it holds.
        results.full = op.removeFolder(to + "/full", false);
        results.empty = op.removeFolder(to + "/empty", false);
        results.tree = op.removeFolder(to + "/tree", true);
        results.missing = op.removeFolder(to + "/missing", true);
        return true;
    });
    EXPECT_FALSE(results.outsideFolder);
    EXPECT_FALSE(results.parentStep);
    EXPECT_FALSE(results.root);
    EXPECT_TRUE(results.linked) << "the link itself is removed";
    EXPECT_FALSE(results.full);
    EXPECT_TRUE(results.empty);
    EXPECT_TRUE(results.tree);
    EXPECT_FALSE(results.missing);
    EXPECT_EQ(outside(), before);
    // What is left is the folder that was refused for its content. The links, the empty folder and
    // the tree are gone, and the entry for "full/x" shows that nothing was half deleted.
    EXPECT_EQ(listing(destination()),
              (std::map<std::string, std::string>{{"full", "<dir>"}, {"full/x", "<dir>"}}));
    EXPECT_FALSE(logged.empty()) << "refusals are logged";
}

TEST_F(SynchronisingOperatorTest, CopiesAndDeletionsOutsideTheRootsAreRefused) {
    // The source file is real and readable, so the first two copies are refused for their
    // destination and not for a source that fails to open.
    writeFile(source() / "shipped.txt", "shipped");
    fs::create_directory_symlink(folder / "outside", destination() / "out");
    fs::create_directory_symlink(folder / "outside", source() / "out");
    const auto before = outside();
    std::vector<bool> results;
    during([&](CFileSyncOperator &op, const std::string &from, const std::string &to) {
        const std::string away = (folder / "outside").string();
        // Braced initialisers are evaluated from left to right, so the answers stand in call
        // order. The copies try a plain outside path and a link, first as destination and then as
        // source; the deletions and folder creations try a link and a path that leaves the root
        // directly.
        results = {
            op.copyFile(from + "/shipped.txt", away + "/new.txt", FileSyncOverwrite::Always),
            op.copyFile(from + "/shipped.txt", to + "/out/keep.txt", FileSyncOverwrite::Always),
            op.copyFile(away + "/keep.txt", to + "/keep.txt", FileSyncOverwrite::Always),
            op.copyFile(from + "/out/keep.txt", to + "/keep.txt", FileSyncOverwrite::Always),
            op.deleteFile(away + "/keep.txt"),
            op.deleteFile(to + "/out/keep.txt"),
            op.createFolder(to + "/out/made"),
            op.createFolder(to + "/../made"),
        };
        return true;
    });
    EXPECT_EQ(results, std::vector<bool>(8, false));
    EXPECT_EQ(outside(), before);
    EXPECT_FALSE(fs::exists(destination() / "keep.txt"));
    EXPECT_FALSE(fs::exists(folder / "made"));
    // One log entry for each of the eight calls: a refusal is reported once, neither silently
    // dropped nor repeated.
    EXPECT_EQ(logged.size(), 8u);
}

TEST_F(SynchronisingOperatorTest, RootsAreSetOnlyWhileTheRuleRuns) {
    fs::create_directories(destination() / "empty");
    EXPECT_FALSE(fileOperator.synchronize(nullptr, source().string(), destination().string()));
    // The rule's own false comes back through synchronize. This run also sets up the next check,
    // which shows that the roots are cleared after a rule that failed.
    EXPECT_FALSE(during(
        [](CFileSyncOperator &, const std::string &, const std::string &) { return false; }));
    EXPECT_FALSE(fileOperator.removeFolder((destination() / "empty").string(), false))
        << "after the synchronisation the roots are gone";
    EXPECT_TRUE(fs::exists(destination() / "empty"));

    // This body must not be reached. Its failure is recorded by the test itself, so it would show
    // even if synchronize still answered false.
    TestRule rule([](CFileSyncOperator &, const std::string &, const std::string &) {
        ADD_FAILURE() << "no rule runs without both roots";
        return true;
    });
    EXPECT_FALSE(fileOperator.synchronize(&rule, path("no-such-folder"), destination().string()));
    EXPECT_FALSE(fileOperator.synchronize(&rule, source().string(), path("no-such-folder")));
}

TEST(FileSyncRuleFactoryTest, RulesAreMadeOnlyWithTheFieldsTheirTypeNeeds) {
    using P = FileSyncRuleParameters;
    // One row of the factory table: a rule type, the bit mask of fields marked as given, and
    // whether a rule should come back.
    struct Case {
        std::int32_t type;
        std::uint32_t fields;
        bool made;
    };
    // A folder rule is made with 0x1f and refused when 0x10, 0x02 or 0x01 is taken away. An
    // attribute rule does without 0x02 but not without 0x04 or 0x08, and a group needs 0x02 beside
    // 0x01. The additional bit in 0x3f does no harm, while types 3 and -1 are refused even with
    // it.
    for (const Case &c :
         {Case{FileSyncRuleType::Folder, 0x1f, true}, Case{FileSyncRuleType::Folder, 0x3f, true},
          Case{FileSyncRuleType::Folder, 0x0f, false}, Case{FileSyncRuleType::Folder, 0x1d, false},
          Case{FileSyncRuleType::Folder, 0x1e, false},
          Case{FileSyncRuleType::Attribute, 0x1d, true},
          Case{FileSyncRuleType::Attribute, 0x19, false},
          Case{FileSyncRuleType::Attribute, 0x15, false}, Case{FileSyncRuleType::Group, 0x03, true},
          Case{FileSyncRuleType::Group, 0x01, false}, Case{3, 0x3f, false},
          Case{-1, 0x3f, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", fields " << c.fields);
        CFileSyncOperator fileOperator;
        P parameters;
        // The values below are filled in for every row and only the mask and the type differ, so a
        // null rule is due to one of those two and not to a bad value.
        parameters.validFields = c.fields;
        parameters.type = c.type;
        parameters.flag = true;
        parameters.overwriteMethod = FileSyncOverwrite::NoOverWrite;
        parameters.removeMethod = FileSyncRemove::NoOperate;
        parameters.value = "Movies/VJMovieClip";
        std::unique_ptr<CFileSyncRuleInterface> rule = fileOperator.createRule(parameters);
        ASSERT_EQ(bool(rule), c.made);
        if (!rule)
            continue;
        EXPECT_EQ(rule->getType(), c.type);
        // The checks are chosen by the interface the rule really has. A group matches neither cast
        // and is examined by its type further down.
        if (auto *folder = dynamic_cast<CFileSyncFolderRuleInterface *>(rule.get())) {
            EXPECT_TRUE(folder->getFlag());
            // A folder rule turns forward slashes into backslashes in its stored value, whereas
            // the attribute rule below leaves the same text alone.
            EXPECT_EQ(folder->getValue(), "Movies\\VJMovieClip");
            EXPECT_EQ(folder->getOverwriteMethod(), FileSyncOverwrite::NoOverWrite);
            EXPECT_EQ(folder->getRemoveMethod(), FileSyncRemove::NoOperate);
            ASSERT_NE(folder->getAttributeRules(), nullptr);
            EXPECT_EQ(folder->getAttributeRules()->count(), 0);
        }
        if (auto *attribute = dynamic_cast<CFileSyncAttributeRuleInterface *>(rule.get())) {
            EXPECT_FALSE(attribute->getFlag()) << "an attribute rule has no flag";
            EXPECT_EQ(attribute->getValue(), "Movies/VJMovieClip") << "kept as given";
            EXPECT_EQ(attribute->getRules(), nullptr);
        }
        if (rule->getType() == FileSyncRuleType::Group) {
            EXPECT_TRUE(rule->getFlag());
            ASSERT_NE(rule->getRules(), nullptr);
        }
    }
}

TEST(FileSyncRuleListTest, ListKeepsOrderAndOwnsItsRules) {
    CFileSyncOperator fileOperator;
    std::unique_ptr<CFileSyncRuleListInterface> list = fileOperator.createRuleList();
    std::vector<std::string> ran;
    // Makes a rule that writes its name into "ran" when executed, so that vector records which
    // rules ran and in what order. It is captured by reference and must outlive the rules.
    auto ruleNamed = [&ran](std::string name) {
        return std::make_unique<TestRule>(
            [&ran, name](CFileSyncOperator &, const std::string &, const std::string &) {
                ran.push_back(name);
                return true;
            });
    };
    EXPECT_FALSE(list->add(nullptr));
    ASSERT_TRUE(list->add(ruleNamed("b")));
    // A borrowed pointer: the list owns the rule. It serves as the position for the insertion and
    // later as the rule to remove, and must not be used after that.
    CFileSyncRuleInterface *b = list->item(0);
    EXPECT_TRUE(list->insertBefore(ruleNamed("a"), b));
    EXPECT_TRUE(list->add(ruleNamed("c")));
    // A rule that was never added. The list has to search for the pointer and refuse it; the body
    // is empty because this rule is never executed.
    TestRule stranger({});
    EXPECT_FALSE(list->insertBefore(ruleNamed("x"), &stranger));
    EXPECT_FALSE(list->remove(&stranger));
    // The order is now a, b, c: "a" went in before "b" and "c" was added at the end. The refused
    // null rule and "x" did not count, and valid positions run from 0 to 2.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(3), nullptr);
    EXPECT_EQ(list->item(-1), nullptr);

    FileSyncRuleParameters group;
    group.validFields = FileSyncRuleParameters::FieldType | FileSyncRuleParameters::FieldFlag;
    group.type = FileSyncRuleType::Group;
    group.flag = false;
    std::unique_ptr<CFileSyncRuleInterface> root = fileOperator.createRule(group);
    root->getRules()->add(ruleNamed("0"));
    root->getRules()->add(ruleNamed("1"));
    EXPECT_TRUE(list->remove(b));
    // Both paths may be empty because these rules ignore their arguments. With "b" removed, the
    // two that remain must still run in their order.
    for (std::int32_t i = 0; i < list->count(); ++i)
        list->item(i)->execute(fileOperator, "", "");
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "c"}));

    // From here on only the group's children may write to the vector. The group answers false
    // whether disabled or enabled, so the recorded names are the only proof that it ran them.
    ran.clear();
    EXPECT_FALSE(root->execute(fileOperator, "", "")) << "a disabled group runs nothing";
    EXPECT_TRUE(ran.empty());
    root->setFlag(true);
    EXPECT_FALSE(root->execute(fileOperator, "", "")) << "a group always answers false";
    EXPECT_EQ(ran, (std::vector<std::string>{"0", "1"}));
}

} // namespace
