/*
 * Checks on the real file system that a save either replaces its target whole or leaves the folder
 * as it was. The AtomicSave tests write through AtomicFile or saveFileAtomically, then compare
 * listings, contents, mode bits and error numbers; one follows links to the file a save would
 * replace. The SaveTemporaryNames tests take up what an interrupted save leaves: its name tells a
 * temporary file and its process, and the sweep must remove leftovers of ended saves and nothing
 * beside them.
 */
#include "kivshell/atomicfile.h"

#include "kivshell/folder.h"
#include "shelltest.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kiv::shell;
using kiv::shell::test::readFile;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

// The mask drops the file type bits from st_mode, so that the result compares directly with an
// octal value such as 0640. A failed stat marks the test as failed but does not end it.
mode_t modeOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The umask belongs to the whole process, so the old one, which umask() returns as it sets the
// new, must come back even when an ASSERT leaves the test early.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }

  private:
    mode_t m_old;
};

TEST(AtomicSave, WritesBesideTheTargetThenRenames) {
    ScopedUmask mask(027);
    TempFolder folder;
    const std::string target = folder / "Option.xml";

    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    // Writers that want a descriptor (the XML serialiser) write to it directly.
    ASSERT_EQ(::write(file.handle(), "<a", 2), 2);
    ASSERT_TRUE(file.write("/>"));
    // Until the commit the target does not exist and the bytes sit in a
    // temporary file in the same folder, so the rename cannot cross volumes.
    const std::vector<std::string> during = listFolder(folder.path());
    ASSERT_EQ(during.size(), 1u);
    // Named so that a start can tell it from anything else, with its process.
    pid_t process = 0;
    EXPECT_TRUE(isSaveTemporaryName(during[0], &process)) << during[0];
    EXPECT_EQ(process, ::getpid());
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(file.commit());

    EXPECT_EQ(readFile(target), "<a/>");
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"Option.xml"});
    // A new file gets what a plain create would give: 0666 without the bits of the umask 027 is
    // 0640. A temporary file left at 0600 would fail here.
    EXPECT_EQ(modeOf(target), 0640u);
}

TEST(AtomicSave, ReplacingKeepsThePermissions) {
    TempFolder folder;
    const std::string target = folder / "book.fpl";
    // With a shorter new text, a write in place that did not truncate would leave the old tail and
    // show up in the comparison below.
    writeFile(target, "old contents, longer than the new");
    // Under the common umask 022 a new file would be 0644, so 0604 afterwards can only come from
    // the file replaced.
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);

    int error = -1;
    ASSERT_TRUE(saveFileAtomically(target, "new", &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0604u);
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"book.fpl"});
}

TEST(AtomicSave, FailureLeavesNothingBehind) {
    struct Case {
        const char *what;
        bool needsPermissions;
        // Prepares the folder and answers the target to save to.
        std::function<std::string(const TempFolder &)> prepare;
        // Saves as a caller would; false when the save reported failure.
        std::function<bool(const std::string &)> save;
    };
    const auto plainSave = [](const std::string &target) {
        return saveFileAtomically(target, "new");
    };
    const Case cases[] = {
        {"missing folder", false, [](const TempFolder &f) { return f / "missing/book.fpl"; },
         plainSave},
        {"target is a folder", false,
         [](const TempFolder &f) {
             std::filesystem::create_directory(f / "book.fpl");
             writeFile(f / "book.fpl/inside", "old");
             return f / "book.fpl";
         },
         plainSave},
        {"writer reports failure", false,
         [](const TempFolder &f) {
             writeFile(f / "book.fpl", "old");
             return f / "book.fpl";
         },
         [](const std::string &target) {
             AtomicFile file(target);
             // The answer true makes the check in the loop fail: a save that breaks down before
             // the point under test must not pass for the expected failure.
             if (!file.open() || !file.write("half"))
                 return true;
             // The bytes went in without error, so commit() can only refuse because of this
             // report.
             file.setFailed(ENOSPC);
             return file.commit();
         }},
        {"dropped without commit", false,
         [](const TempFolder &f) {
             writeFile(f / "book.fpl", "old");
             return f / "book.fpl";
         },
         [](const std::string &target) {
             AtomicFile file(target);
             // False stands for a save that got under way. The AtomicFile is destroyed on return,
             // before the loop lists the folder, so its destructor has to remove the temporary
             // file.
             return !(file.open() && file.write("half"));
         }},
        {"unwritable folder", true,
         [](const TempFolder &f) {
             writeFile(f / "book.fpl", "old");
             // Reading and entering stay allowed, so the listings before and after still work;
             // only making a new entry fails.
             chmod(f.path().c_str(), 0500);
             return f / "book.fpl";
         },
         plainSave},
    };
    for (const Case &c : cases) {
        if (c.needsPermissions && !kiv::shell::test::permissionsApply())
            continue;
        TempFolder folder;
        const std::string target = c.prepare(folder);
        const std::vector<std::string> before = listFolder(folder.path());
        const std::string contentsBefore = readFile(target);

        EXPECT_FALSE(c.save(target)) << c.what;
        EXPECT_EQ(listFolder(folder.path()), before) << c.what;
        EXPECT_EQ(readFile(target), contentsBefore) << c.what;
    }
}

TEST(AtomicSave, FailureReportsTheError) {
    TempFolder folder;
    int error = 0;
    EXPECT_FALSE(saveFileAtomically(folder / "missing/book.fpl", "x", &error));
    EXPECT_EQ(error, ENOENT);

    std::filesystem::create_directory(folder / "dir");
    writeFile(folder / "dir/inside", "x");
    // The same variable still holds ENOENT from the first save, so EISDIR shows that the second
    // one stored its own error.
    EXPECT_FALSE(saveFileAtomically(folder / "dir", "x", &error));
    EXPECT_EQ(error, EISDIR);
}

// A save through a link writes the file the link leads to, as cp does; a
// link that leads nowhere, or not to a file, is no target.
TEST(AtomicSave, TargetOfALinkIsTheFileItLeadsTo) {
    TempFolder folder;
    writeFile(folder / "real.qar", "old");
    ::mkdir((folder / "sub").c_str(), 0777);
    struct Case {
        const char *link;
        std::string leadsTo;
        std::string target;
        int error;
    };
    const std::string real = std::filesystem::canonical(folder / "real.qar").string();
    // The order matters: chain.qar leads to link.qar, which the row before it makes. An empty
    // leadsTo makes no link, so plain.qar does not exist and comes back as spelled, without error,
    // while links come back as the real path of their end.
    const Case cases[] = {
        {"plain.qar", "", folder / "plain.qar", 0}, {"link.qar", "real.qar", real, 0},
        {"chain.qar", "link.qar", real, 0},         {"dangling.qar", "missing.qar", "", ENOENT},
        {"folder.qar", "sub", "", EISDIR},          {"device.qar", "/dev/null", "", EINVAL},
    };
    for (const Case &c : cases) {
        if (!c.leadsTo.empty())
            ASSERT_EQ(::symlink(c.leadsTo.c_str(), (folder / c.link).c_str()), 0) << c.link;
        int error = 0;
        EXPECT_EQ(saveTargetOf(folder / c.link, &error), c.target) << c.link;
        EXPECT_EQ(error, c.error) << c.link;
    }
}

TEST(SaveTemporaryNames, OnlyTheFormsOfTheSavesAreTheirs) {
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool ours;
        pid_t process;
    };
    // Two forms count: ".kivsave-", a process number, "-" and six letters or digits, or ".kivtmp",
    // a process number, "." and a counter. The refused names miss by one detail, such as five or
    // seven characters at the end, a leading zero in "0123" or "01", or a further ending. A name
    // without a process number gives process 0.
    const Case cases[] = {
        {".kivsave-" + self + "-aZ09xY", true, ::getpid()},
        {".kivsave-123-abcdef", true, 123},
        {".kivsave-Ab3dE9", true, 0}, // an earlier build's form
        {".kivtmp" + self + ".0", true, ::getpid()},
        {".kivtmp4321.4294967295", true, 4321},
        {".kivsave-notes.txt", false, 0},
        {".kivsave-abcde", false, 0},
        {".kivsave-abcdefg", false, 0},
        {".kivsave-123-abcde", false, 0},
        {".kivsave-0123-abcdef", false, 0},
        {".kivsave--abcdef", false, 0},
        {".kivsave-12a-abcdef", false, 0},
        {".kivsave-123-abc_ef", false, 0},
        {"kivsave-123-abcdef", false, 0},
        {".kivsave-123-abcdef.bak", false, 0},
        {".kivtmp", false, 0},
        {".kivtmp12", false, 0},
        {".kivtmp12.", false, 0},
        {".kivtmp12.01", false, 0},
        {".kivtmp-mine.xml", false, 0},
        {".kivtmp12.3.xml", false, 0},
        {".kivcopy-abcdef", false, 0},
        {"Option.xml", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No process has the number -1, so finding it again shows that a refused name leaves the
        // variable untouched.
        pid_t process = -1;
        EXPECT_EQ(isSaveTemporaryName(c.name, &process), c.ours);
        EXPECT_EQ(process, c.ours ? c.process : -1);
    }
    EXPECT_TRUE(atomicSaveTemplate("/data").starts_with("/data/.kivsave-" + self + "-"));
    EXPECT_EQ(documentSaveTemporaryPath("/data/", 7), "/data/.kivtmp" + self + ".7");
    // An empty folder gives a bare relative name; a slash put in front would point to the root
    // folder.
    EXPECT_EQ(documentSaveTemporaryPath("", 7), ".kivtmp" + self + ".7");
}

// What interrupted saves left goes; a save still running, links, folders and
// files that only look like ours stay.
TEST(SaveTemporaryNames, LeftoversOfEndedSavesAreRemoved) {
    namespace fs = std::filesystem;
    TempFolder folder;
    TempFolder outside;
    // No process has a number this high.
    const std::string ended = "999999999";
    const std::string running = std::to_string(::getpid());
    fs::create_directories(folder / "Settings/Server");
    // "folder" has six letters, so this name fits the form in full and only being a folder keeps
    // it.
    fs::create_directories(folder / (".kivsave-" + ended + "-folder"));
    writeFile(outside / (".kivsave-" + ended + "-abcdef"), "outside");
    writeFile(outside / "target.xml", "linked");
    fs::create_directory_symlink(outside.path(), folder / "Linked");

    // The second name carries no process number, so nothing can show its save as running, and it
    // goes too.
    const std::vector<std::string> leftovers = {
        ".kivsave-" + ended + "-abcdef",
        "Settings/.kivsave-Ab3dE9",
        "Settings/Server/.kivtmp" + ended + ".12",
    };
    // This process stands for a save still running, so the names with its number stay. The others
    // differ from the forms by an ending, a missing dot or a tail that does not fit.
    const std::vector<std::string> kept = {
        ".kivsave-" + running + "-abcdef",
        "Settings/Server/.kivtmp" + running + ".3",
        ".kivsave-notes.txt",
        "Settings/Server/.kivtmp" + ended + ".12.xml",
        "Settings/Server/Option.xml",
        "kivsave-" + ended + "-abcdef",
    };
    for (const std::string &name : leftovers)
        writeFile(folder / name, "");
    for (const std::string &name : kept)
        writeFile(folder / name, "kept");
    // Name and process number fit a leftover, but it is a link: neither it nor the file it leads
    // to may go.
    fs::create_symlink(outside / "target.xml", folder / (".kivtmp" + ended + ".1"));

    std::vector<std::string> removed = removeSaveLeftovers(folder.path());
    // The order in which the folders are walked is no part of the check, so both lists are sorted
    // before they are compared.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    for (const std::string &name : leftovers)
        expected.push_back(folder / name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const std::string &name : leftovers)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string &name : kept)
        EXPECT_EQ(readFile(folder / name), "kept") << name;
    EXPECT_TRUE(fs::is_symlink(folder / (".kivtmp" + ended + ".1")));
    EXPECT_TRUE(fs::is_directory(folder / (".kivsave-" + ended + "-folder")));
    EXPECT_EQ(readFile(outside / (".kivsave-" + ended + "-abcdef")), "outside");
    EXPECT_EQ(readFile(outside / "target.xml"), "linked");
    // The folder behind the link holds a file that fits, so an empty answer means that the
    // starting folder is not followed either when it is a link.
    EXPECT_TRUE(removeSaveLeftovers(folder / "Linked").empty()) << "a link is not entered";
    EXPECT_TRUE(removeSaveLeftovers(folder / "missing").empty());
}

} // namespace
