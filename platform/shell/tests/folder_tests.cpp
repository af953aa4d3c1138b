/*
 * Checks that names are compared, sorted and looked up without case in the way Windows does, on a
 * file system that must itself keep names differing only in case apart. Comparison, match key,
 * listing and lookup have to agree: a listing follows fileNameLess, and a lookup without an exact
 * hit takes the first fit in listing order. Names outside ASCII are spelled as UTF-8 bytes.
 */
#include "kivshell/folder.h"

#include "shelltest.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace kiv::shell;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

TEST(FileNames, SameWithoutCaseAsWindowsCompares) {
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    // A hex escape takes in every hex digit that follows, and "a" is one, so the last pair is
    // split into two literals. In a name that is not UTF-8 even the ASCII letters keep their case
    // apart.
    const Case cases[] = {
        {"Show.fpl", "show.FPL", true},
        {"show.fpl", "show.fpl", true},
        {"\xEF\xBC\xA2.swf", "\xEF\xBD\x82.swf", true}, // full-width B and b
        {"\xC3\xA4", "\xC3\x84", true},                 // a and A with diaeresis
        {"\xE3\x81\x82", "\xE3\x82\xA2", false},        // hiragana and katakana a
        {"show.fpl", "show.fp1", false},
        {"\xC3\x9F", "SS", false}, // no one-to-many folding
        {"\xFF", "\xFF", true},    // invalid UTF-8 equals itself only
        {"\xFF"
         "a",
         "\xFF"
         "A",
         false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sameFileName(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(sameFileName(c.b, c.a), c.same) << c.b << " / " << c.a;
        // Keys must be equal exactly when the names count as the same, so that comparing keys can
        // replace comparing names.
        EXPECT_EQ(fileNameMatchKey(c.a) == fileNameMatchKey(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(FolderListing, SortedAsWindowsListsThem) {
    TempFolder folder;
    // Digits compare as characters, so 10.txt comes before 2.txt, and the folder made below sorts
    // among the files.
    const char *files[] = {"b.txt", "a.txt",  "A.txt", "_under",
                           "Zed",   "10.txt", "2.txt", "\xE3\x81\x82.txt"};
    for (const char *name : files)
        writeFile(folder / name, "x");
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0700), 0);

    // Upper-cased, "_" comes after the letters; names equal without case
    // keep one order by their bytes.
    const std::vector<std::string> expected = {
        "10.txt", "2.txt", "A.txt", "a.txt", "b.txt", "sub", "Zed", "_under", "\xE3\x81\x82.txt"};
    EXPECT_EQ(listFolder(folder.path()), expected);
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_TRUE(fileNameLess(expected[i - 1], expected[i])) << expected[i];

    // A listing of ASCII names only keeps the same order.
    ASSERT_EQ(unlink((folder / "\xE3\x81\x82.txt").c_str()), 0);
    // A name that begins another comes first, whatever the case: A.tx before A.txt, and a.txt~
    // after both A.txt and a.txt. Bytes break the tie only between names that are equal without
    // case.
    writeFile(folder / "A.tx", "x");
    writeFile(folder / "a.txt~", "x");
    const std::vector<std::string> ascii = {"10.txt", "2.txt", "A.tx", "A.txt", "a.txt",
                                            "a.txt~", "b.txt", "sub",  "Zed",   "_under"};
    EXPECT_EQ(listFolder(folder.path()), ascii);
    for (std::size_t i = 1; i < ascii.size(); ++i)
        EXPECT_TRUE(fileNameLess(ascii[i - 1], ascii[i])) << ascii[i];
}

TEST(FolderListing, FilesAndFoldersFollowLinks) {
    TempFolder folder;
    writeFile(folder / "file", "x");
    ASSERT_EQ(mkdir((folder / "dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink("file", (folder / "linkToFile").c_str()), 0);
    ASSERT_EQ(symlink("dir", (folder / "linkToDir").c_str()), 0);
    ASSERT_EQ(symlink("missing", (folder / "dangling").c_str()), 0);

    using Names = std::vector<std::string>;
    // A link is judged by what it leads to, so the dangling one is neither file nor folder and
    // only All lists it.
    EXPECT_EQ(listFolder(folder.path(), FolderEntries::Files), (Names{"file", "linkToFile"}));
    EXPECT_EQ(listFolder(folder.path(), FolderEntries::Folders), (Names{"dir", "linkToDir"}));
    EXPECT_EQ(listFolder(folder.path(), FolderEntries::All),
              (Names{"dangling", "dir", "file", "linkToDir", "linkToFile"}));
}

TEST(FolderListing, MissingFolderGivesNothingAndSaysWhy) {
    TempFolder folder;
    std::error_code error;
    EXPECT_TRUE(listFolder(folder / "missing", FolderEntries::All, &error).empty());
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);

    // The variable still holds the failure from above, so a listing that succeeds has to clear it.
    listFolder(folder.path(), FolderEntries::All, &error);
    EXPECT_FALSE(error);
}

TEST(FolderWalk, VisitsEachEntryUntilAskedToStop) {
    TempFolder folder;
    for (const char *name : {"a", "b", "c", "d"})
        writeFile(folder / name, "x");
    std::vector<std::string> seen;
    EXPECT_TRUE(forEachFolderEntry(folder.path(), [&](std::string_view name) {
        seen.emplace_back(name);
        return true;
    }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));

    int visits = 0;
    // The first visit answers 1 < 2 and goes on, the second 2 < 2 and stops. A walk stopped on
    // request still returns true, unlike one of a missing folder.
    EXPECT_TRUE(forEachFolderEntry(folder.path(), [&](std::string_view) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);

    errno = 0;
    EXPECT_FALSE(forEachFolderEntry(folder.path() + "/missing", [&](std::string_view) {
        ADD_FAILURE() << "a missing folder has no entries";
        return true;
    }));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FolderLookup, ExactFirstThenWithoutCase) {
    TempFolder folder;
    // Dotless i upper-cases to an ASCII I; a name that is not UTF-8 reads as
    // a replacement character but only ever matches itself.
    for (const char *name :
         {"Show.fpl", "show.FPL", "Clip.SWF", "\xEF\xBC\xA2.swf", "\xC4\xB1nfo.txt", "bad\xFF"})
        writeFile(folder / name, name);
    ASSERT_EQ(symlink("missing", (folder / "Dangling").c_str()), 0);

    struct Case {
        const char *name;
        std::optional<std::string> found;
    };
    // Show.fpl comes before show.FPL in listing order because S has the smaller byte. Empty names,
    // dot names and names with a slash or backslash find nothing, as only a single entry of the
    // folder is looked for.
    const Case cases[] = {
        {"show.FPL", "show.FPL"},
        {"Show.fpl", "Show.fpl"},
        // Two names fit without case: the first in listing order wins.
        {"SHOW.fpl", "Show.fpl"},
        {"clip.swf", "Clip.SWF"},
        {"\xEF\xBD\x82.SWF", "\xEF\xBC\xA2.swf"},
        // A link is an entry even when it leads nowhere.
        {"dangling", "Dangling"},
        {"INFO.TXT", "\xC4\xB1nfo.txt"},
        {"\xC4\xB0nfo.txt", std::nullopt}, // dotted capital I stays apart
        {"BAD\xEF\xBF\xBD", std::nullopt},
        {"missing.swf", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"sub/Clip.SWF", std::nullopt},
        {"sub\\Clip.SWF", std::nullopt},
    };
    for (const Case &c : cases) {
        // The answer is the full path in the spelling on disk, not the one asked for: clip.swf
        // gives the path of Clip.SWF.
        std::optional<std::string> expected;
        if (c.found)
            expected = folder / *c.found;
        EXPECT_EQ(findInFolder(folder.path(), c.name), expected) << c.name;
    }
    EXPECT_EQ(findInFolder(folder / "missing", "Show.fpl"), std::nullopt);
}

} // namespace
