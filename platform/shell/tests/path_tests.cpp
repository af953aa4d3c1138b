/*
 * Holds the path functions to tables of literal inputs and expected answers, without making files
 * of its own. Inputs mix both separators, while the expected paths use forward slashes, so each
 * table also shows which rewriting its function does. The functions are checked against each other
 * where they meet: isRelative against pathForm, isNormal against normalize, and combineInto
 * against combine. Each failure prints the input of its row, so a new rule can be tried by adding
 * a row.
 */
#include "kivshell/path.h"

#include <gtest/gtest.h>

namespace {

using namespace kiv::shell;

// Two leading separators in any mix mean Unc, and one alone means Rooted. A letter and a colon
// mean DriveLetter even with no separator after them, so "C:clip.swf" is not relative, while
// "1:clip" is, because a digit is no drive.
TEST(PathText, FormTellsRelativeFromForeignAndRooted) {
    struct Case {
        const char *path;
        PathForm form;
    };
    const Case cases[] = {
        {"", PathForm::Relative},
        {"clip.swf", PathForm::Relative},
        {"movies\\clip.swf", PathForm::Relative},
        {"./clip.swf", PathForm::Relative},
        {"..\\clip.swf", PathForm::Relative},
        // PathIsRelative says a URL is relative; callers test isUrl first.
        {"http://host/clip.swf", PathForm::Relative},
        {"1:clip", PathForm::Relative},
        {"/data/clip.swf", PathForm::Rooted},
        {"\\data\\clip.swf", PathForm::Rooted},
        {"C:\\data\\clip.swf", PathForm::DriveLetter},
        {"c:/data", PathForm::DriveLetter},
        {"C:clip.swf", PathForm::DriveLetter},
        {"\\\\server\\share\\clip.swf", PathForm::Unc},
        {"//server/share", PathForm::Unc},
        {"\\/server", PathForm::Unc},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pathForm(c.path), c.form) << c.path;
        EXPECT_EQ(isRelative(c.path), c.form == PathForm::Relative) << c.path;
    }
}

// A scheme starts with a letter, may go on with plus, minus and dot, and ends at the colon. One
// letter before the colon is a drive, so "C:\page.html" is no URL, while "a+b-c.d:rest" is. A
// separator before the colon rules a scheme out, as in "movies/a:b".
TEST(PathText, UrlNeedsASchemeOfTwoCharactersOrMore) {
    struct Case {
        const char *text;
        bool url;
    };
    const Case cases[] = {
        {"http://host/page.html", true},
        {"https://host", true},
        {"file:///tmp/page.html", true},
        {"rsc://movie.swf", true},
        {"HTTP://HOST", true},
        {"mailto:someone@example.org", true},
        {"a+b-c.d:rest", true},
        {"C:\\page.html", false},
        {"c:/page.html", false},
        {"page.html", false},
        {"/data/page.html", false},
        {"movies/a:b", false},
        {"1http://host", false},
        {":page", false},
        {"http", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isUrl(c.text), c.url) << c.text;
}

// A ".." cancels the name before it. In "a/../../b" the first cancels a and the second has nothing
// left to cancel, so it stays and gives "../b". Under a root it is dropped instead: "/a/../.."
// gives "/". Server and share count as root and survive, but "C:" without a separator does not,
// hence "C:..". The empty path stays empty, though "a/.." becomes ".".
TEST(PathText, NormalizeFoldsDotsAndKeepsRoots) {
    struct Case {
        const char *path;
        const char *normal;
    };
    const Case cases[] = {
        {"", ""},
        {"a\\b", "a/b"},
        {"a/./b", "a/b"},
        {"a//b\\\\c", "a/b/c"},
        {"a/../b", "b"},
        {"a/..", "."},
        {"../a", "../a"},
        {"a/../../b", "../b"},
        {"/a/b/", "/a/b"},
        {"/", "/"},
        {"/a/../..", "/"},
        {"\\a\\..\\..\\b", "/b"},
        {"C:\\", "C:/"},
        {"C:\\a\\..\\..\\b", "C:/b"},
        {"C:a\\..\\..", "C:.."},
        {"\\\\server\\share\\..\\..\\x", "//server/share/x"},
        // Paths in normal form already come back as they are.
        {"a/b", "a/b"},
        {"/a/b.c", "/a/b.c"},
        {"a/.b/c..", "a/.b/c.."},
        {"C:/a", "C:/a"},
        {"C:", "C:"},
        {"C:a", "C:a"},
        {"//server/share", "//server/share"},
        {"a/b/", "a/b"},
        {"///a", "//a"},
        {"..", ".."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(normalize(c.path), c.normal) << c.path;
        // What is known to be normal is what normalising leaves as it is.
        if (isNormal(c.path)) {
            EXPECT_EQ(normalize(c.path), c.path) << c.path;
        }
    }
}

// False does not mean that normalize would change the path: it leaves "" and ".." as they are, yet
// both are expected to be false here. True is the binding answer, and the test above checks it
// against normalize.
TEST(PathText, NormalFormIsKnownWithoutNormalising) {
    struct Case {
        const char *path;
        bool normal;
    };
    const Case cases[] = {
        {"a/b", true},       {"/", true},         {"C:/", true},     {"C:", true},
        {"//server/share", true}, {"a/.b/c..", true}, {"", false},   {"a\\b", false},
        {"a//b", false},     {"a/./b", false},    {"a/../b", false}, {"a/", false},
        {"..", false},       {"///a", false},     {"C:/a/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isNormal(c.path), c.normal) << c.path;
}

// A second path with a root, drive or server of its own replaces the folder, and an empty one
// leaves the folder, normalised. Otherwise the two are joined and then folded: "relative" with
// "../../clip.swf" loses "relative" to the first ".." and keeps the second, giving "../clip.swf".
TEST(PathText, CombineAsPathCombine) {
    struct Case {
        const char *folder;
        const char *path;
        const char *combined;
    };
    const Case cases[] = {
        {"/data", "movies\\clip.swf", "/data/movies/clip.swf"},
        {"/data/", "clip.swf", "/data/clip.swf"},
        {"\\data\\", "clip.swf", "/data/clip.swf"},
        {"/data", "", "/data"},
        {"", "a\\b", "a/b"},
        {"", "", ""},
        {"/data", "/other/clip.swf", "/other/clip.swf"},
        {"/data", "C:\\x\\clip.swf", "C:/x/clip.swf"},
        {"/data", "\\\\server\\share\\clip.swf", "//server/share/clip.swf"},
        {"/data/sub", "..\\clip.swf", "/data/clip.swf"},
        {"/data", "..\\..\\..\\clip.swf", "/clip.swf"},
        {"/data", ".\\clip.swf", "/data/clip.swf"},
        {"C:\\data", "clip.swf", "C:/data/clip.swf"},
        {"relative", "../../clip.swf", "../clip.swf"},
    };
    // combineInto gives the same into a string that held a longer path.
    std::string into = "/a/path/longer/than/any/of/the/cases/above/it.swf";
    // The string is carried from row to row, so text left from an earlier result would show. The
    // row with two empty inputs, for instance, has to clear the "a/b" of the row before it.
    for (const Case &c : cases) {
        EXPECT_EQ(combine(c.folder, c.path), c.combined) << c.folder << " + " << c.path;
        combineInto(into, c.folder, c.path);
        EXPECT_EQ(into, c.combined) << c.folder << " + " << c.path;
    }
}

// The extension runs from the last dot of the name and includes it, so "archive.tar.gz" splits
// into "archive.tar" and ".gz", and ".cache" is all extension with an empty base. A dot in a
// folder name does not count. Base and extension joined give the name back in each row.
TEST(PathText, NameExtensionAndFolder) {
    struct Case {
        const char *path;
        const char *name;
        const char *extension;
        const char *base;
        // Roots keep their separator ("/", "C:/") while other folders lose theirs. A bare name has
        // an empty folder.
        const char *folder;
    };
    const Case cases[] = {
        {"movies\\clip.swf", "clip.swf", ".swf", "clip", "movies"},
        {"/data/movies/clip.swf", "clip.swf", ".swf", "clip", "/data/movies"},
        {"a\\b/c.swf", "c.swf", ".swf", "c", "a/b"},
        {"clip.swf", "clip.swf", ".swf", "clip", ""},
        {"archive.tar.gz", "archive.tar.gz", ".gz", "archive.tar", ""},
        {"README", "README", "", "README", ""},
        {".cache", ".cache", ".cache", "", ""},
        {"dir.d/file", "file", "", "file", "dir.d"},
        {"folder/", "", "", "", "folder"},
        {"/clip.swf", "clip.swf", ".swf", "clip", "/"},
        {"/", "", "", "", "/"},
        {"C:\\clip.swf", "clip.swf", ".swf", "clip", "C:/"},
        {"C:clip.swf", "clip.swf", ".swf", "clip", "C:"},
        {"\\\\server\\share", "share", "", "share", "//server"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fileName(c.path), c.name) << c.path;
        EXPECT_EQ(extension(c.path), c.extension) << c.path;
        EXPECT_EQ(baseName(c.path), c.base) << c.path;
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
    }
}

// The first path is taken as a folder, even without a trailing slash. From "/data/x" to
// "/data/web/page.html" the shared part is "/data", so one ".." leaves x and "web/page.html"
// follows. Case is ignored in the drive and server rows, unlike the rooted ones.
TEST(PathText, RelativePathToAsPathRelativePathTo) {
    struct Case {
        const char *from;
        const char *to;
        // No value means that no relative path can be given: the drives or shares differ, or the
        // inputs are not absolute, as with "data" and "C:data". The same folder twice is an
        // answer, ".".
        std::optional<std::string> relative;
    };
    const Case cases[] = {
        {"/data", "/data/web/page.html", "./web/page.html"},
        {"/data/", "/data/page.html", "./page.html"},
        {"\\data", "\\data\\page.html", "./page.html"},
        {"/data/x", "/data/web/page.html", "../web/page.html"},
        {"/data/x/y", "/data", "../.."},
        {"/data", "/data", "."},
        {"/data", "/other/page.html", "../other/page.html"},
        {"/", "/a/b", "./a/b"},
        {"/data/./sub/..", "/data/page.html", "./page.html"},
        // Names here are case-sensitive: /Data is another folder.
        {"/Data", "/data/page.html", "../data/page.html"},
        {"C:\\Data", "c:\\data\\page.html", "./page.html"},
        {"C:\\data", "D:\\data\\page.html", std::nullopt},
        {"\\\\srv\\share\\a", "\\\\SRV\\Share\\b\\c", "../b/c"},
        {"\\\\srv\\one", "\\\\srv\\two\\page.html", std::nullopt},
        {"/data", "C:\\data\\page.html", std::nullopt},
        {"C:data", "C:data\\page.html", std::nullopt},
        {"data", "data/page.html", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(relativePathTo(c.from, c.to), c.relative) << c.from << " -> " << c.to;
}

} // namespace
