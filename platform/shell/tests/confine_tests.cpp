/*
 * Checks how a relative path, with slashes or backslashes, is resolved below a base folder: which
 * real path it gives, or which error refuses it. The fixture sets a base folder beside an outside
 * one and joins them by links, so that a path can leave by its text or only by what is on disk.
 * The first tests pin down confine() itself; the later ones hold Confiner, which answers many
 * paths for one folder, against confine() and stat(), and then check what it may remember between
 * calls.
 */
#include "kivshell/confine.h"

#include "shelltest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace kiv::shell;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

// A folder to stay in, with links that stay inside and links that lead out.
class Confinement : public ::testing::Test {
  protected:
    // The base folder lies one level down, so that "up" and the links to "outside" leave it and
    // still end within the temporary folder. An ASSERT that fails directly in here keeps the test
    // body from running.
    void SetUp() override {
        ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
        ASSERT_EQ(mkdir((base() + "/movies").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_temp / "outside").c_str(), 0700), 0);
        writeFile(base() + "/movies/Clip.swf", "inside");
        writeFile(base() + "/file.txt", "inside");
        writeFile(m_temp / "outside/secret", "outside");
        link("movies", "inner");
        link(base() + "/movies", "innerAbsolute");
        link(".", "self");
        link("..", "up");
        link(m_temp / "outside", "out");
        link(m_temp / "outside/secret", "outFile");
        link(m_temp / "outside/nothing", "dangling");
        link("movies/nothing", "danglingInside");
        ASSERT_EQ(symlink(base().c_str(), (m_temp / "baseLink").c_str()), 0);
    }

    // Results are compared with this spelling, so the temporary folder must be given by its real
    // path.
    std::string base() const { return m_temp / "base"; }
    // The target is stored as written. The system reads a relative one from the folder that holds
    // the link, so "deep" under the name "movies/deepLink" leads to movies/deep.
    void link(const std::string &target, const std::string &name) {
        ASSERT_EQ(symlink(target.c_str(), (base() + '/' + name).c_str()), 0) << name;
    }

    TempFolder m_temp;
};

TEST_F(Confinement, PathsThatStayInside) {
    struct Case {
        std::string_view relative;
        NameMatch match;
        const char *resolved; // below the base folder
    };
    // The expected path has links resolved and names as they are on disk: "INNER/clip.swf" becomes
    // movies/Clip.swf. From the first missing part on, the rest stays as written, so that a path
    // for a file yet to be made is accepted.
    const Case cases[] = {
        {"movies\\Clip.swf", NameMatch::Exact, "movies/Clip.swf"},
        {"movies/Clip.swf", NameMatch::Exact, "movies/Clip.swf"},
        {"./movies//Clip.swf", NameMatch::Exact, "movies/Clip.swf"},
        {"movies/Clip.swf/", NameMatch::Exact, "movies/Clip.swf"},
        {"MOVIES\\clip.SWF", NameMatch::IgnoreCase, "movies/Clip.swf"},
        // Exact names only: a missing name is taken as written.
        {"movies/clip.SWF", NameMatch::Exact, "movies/clip.SWF"},
        {"new.swf", NameMatch::IgnoreCase, "new.swf"},
        {"movies/new/deeper.swf", NameMatch::IgnoreCase, "movies/new/deeper.swf"},
        {"inner/Clip.swf", NameMatch::Exact, "movies/Clip.swf"},
        {"INNER/clip.swf", NameMatch::IgnoreCase, "movies/Clip.swf"},
        {"innerAbsolute/Clip.swf", NameMatch::Exact, "movies/Clip.swf"},
        {"self/file.txt", NameMatch::Exact, "file.txt"},
    };
    for (const Case &c : cases) {
        const ConfinedPath confined = confine(base(), c.relative, c.match);
        EXPECT_TRUE(confined) << c.relative << ": " << describe(confined.error);
        EXPECT_EQ(confined.path, base() + '/' + c.resolved) << c.relative;
    }
}

TEST_F(Confinement, PathsThatLeaveAreRefused) {
    struct Case {
        std::string_view relative;
        ConfineError error;
    };
    using namespace std::string_view_literals;
    // A ".." is refused by its text even where it would stay inside, as in
    // "movies/../movies/Clip.swf"; a link that goes up is found only on disk and counts as
    // Escapes. The name with a zero byte needs the sv suffix: as a plain literal it would end at
    // the zero and read as the valid movies/Clip.swf.
    const Case cases[] = {
        {"", ConfineError::Empty},
        {".", ConfineError::Empty},
        {".\\", ConfineError::Empty},
        {"/etc/passwd", ConfineError::NotRelative},
        {"\\etc\\passwd", ConfineError::NotRelative},
        {"C:\\movies\\Clip.swf", ConfineError::NotRelative},
        {"C:movies", ConfineError::NotRelative},
        {"\\\\server\\share\\Clip.swf", ConfineError::NotRelative},
        {"//server/share/Clip.swf", ConfineError::NotRelative},
        {"..\\outside\\secret", ConfineError::ParentStep},
        {"movies/../movies/Clip.swf", ConfineError::ParentStep},
        {"movies/..", ConfineError::ParentStep},
        {"http://host/Clip.swf", ConfineError::BadName},
        {"movies/Clip.swf:stream", ConfineError::BadName},
        {"movies/Clip.swf\0/../x"sv, ConfineError::BadName},
        {"out/secret", ConfineError::Escapes},
        {"OUT/secret", ConfineError::Escapes},
        {"outFile", ConfineError::Escapes},
        {"up/outside/secret", ConfineError::Escapes},
        {"dangling", ConfineError::Escapes},
        {"danglingInside", ConfineError::Escapes},
        // The folder itself is not strictly inside it.
        {"self", ConfineError::Escapes},
        {"file.txt/more", ConfineError::Unreadable},
    };
    for (const Case &c : cases) {
        // No match is given, and "OUT/secret" shows that the default ignores case: with exact
        // names "OUT" would be missing and taken as written instead of leading outside.
        const ConfinedPath confined = confine(base(), c.relative);
        EXPECT_EQ(confined.error, c.error) << c.relative << ": " << describe(confined.error);
        EXPECT_FALSE(confined) << c.relative;
        // A refusal carries no path, so a caller that overlooks the error has nothing to open.
        EXPECT_TRUE(confined.path.empty()) << c.relative;
    }
}

TEST_F(Confinement, FolderIsTakenByItsRealPath) {
    // A folder whose name ends as the name of a removed one reads.
    const std::string marked = base() + "/movies (deleted)";
    ASSERT_EQ(mkdir(marked.c_str(), 0700), 0);
    writeFile(marked + "/Clip.swf", "inside");
    ASSERT_EQ(symlink(marked.c_str(), (m_temp / "markedLink").c_str()), 0);
    // Unlike the relative path, the folder may hold ".." and links. For the fourth row,
    // innerAbsolute leads to base/movies, ".." goes up to base and "movies" down again, so the
    // path asked for lands in base/movies/movies.
    const struct {
        std::string folder;
        std::string resolved;
    } cases[] = {
        {m_temp / "baseLink", base() + "/movies/Clip.swf"},
        {m_temp / "baseLink/", base() + "/movies/Clip.swf"},
        {base() + "//inner/..//", base() + "/movies/Clip.swf"},
        // A "movies" below movies does not exist: taken as written.
        {base() + "/innerAbsolute/../movies", base() + "/movies/movies/Clip.swf"},
        {m_temp / "markedLink", marked + "/movies/Clip.swf"},
    };
    for (const auto &c : cases) {
        const ConfinedPath confined = confine(c.folder, "movies/Clip.swf");
        EXPECT_TRUE(confined) << c.folder << ": " << describe(confined.error);
        EXPECT_EQ(confined.path, c.resolved) << c.folder;
    }
    EXPECT_EQ(confine(m_temp / "markedLink", "Clip.swf").path, marked + "/Clip.swf");

    EXPECT_EQ(confine(m_temp / "missing", "Clip.swf").error, ConfineError::FolderMissing);
    EXPECT_EQ(confine(m_temp / "baseLink/file.txt", "x").error, ConfineError::FolderMissing);
    EXPECT_EQ(confine(base() + "/dangling", "x").error, ConfineError::FolderMissing);
    // An empty folder name is an error and does not stand for the current folder.
    EXPECT_EQ(confine("", "x").error, ConfineError::FolderMissing);
}

TEST_F(Confinement, UnexaminablePartIsRefused) {
    if (!kiv::shell::test::permissionsApply())
        GTEST_SKIP() << "a superuser can examine every folder";
    // Without search permission nothing below movies can be looked at. That must not pass for a
    // missing name, which would be taken as written.
    ASSERT_EQ(chmod((base() + "/movies").c_str(), 0), 0);
    EXPECT_EQ(confine(base(), "movies/Clip.swf").error, ConfineError::Unreadable);
}

// Many paths through one Confiner come out as confine() gives each, also a
// path looked up a second time, and with what was found of the file; also
// where the Confiner answers from its listings.
TEST_F(Confinement, ConfinerAnswersAsConfineDoes) {
    ASSERT_EQ(mkdir((base() + "/movies/deep").c_str(), 0700), 0);
    writeFile(base() + "/movies/deep/Take.swf", "taken");
    // This name and the next differ only in case, so "movies/Clips.Swf" fits both and the choice
    // between them has to be a fixed one.
    writeFile(base() + "/movies/CLIPS.swf", "first");
    writeFile(base() + "/movies/clips.SWF", "second");
    writeFile(base() + "/movies/\xff\xfe.swf", "not UTF-8");
    writeFile(base() + "/Caf\xc3\xa9.swf", "accented");
    ASSERT_EQ(mkdir((base() + "/empty").c_str(), 0700), 0);
    link("Clip.swf", "movies/clipLink.swf");
    link("deep", "movies/deepLink");
    // The name has 304 bytes, over the usual limit of 255, so looking it up fails with another
    // error than a missing file does.
    const std::string tooLong = "movies/" + std::string(300, 'a') + ".swf";
    const struct {
        std::string_view relative;
        NameMatch match;
    } cases[] = {
        {"movies/Clip.swf", NameMatch::IgnoreCase},
        {"MOVIES/clip.swf", NameMatch::IgnoreCase},
        {"MOVIES/clip.swf", NameMatch::Exact},
        {"movies/Clips.Swf", NameMatch::IgnoreCase},
        // Missing from a folder listed by now.
        {"movies/Gone.swf", NameMatch::IgnoreCase},
        {"movies/Gone.swf", NameMatch::Exact},
        {"movies/\xff.swf", NameMatch::IgnoreCase},
        {tooLong, NameMatch::IgnoreCase},
        {"movies/DEEP/take.SWF", NameMatch::IgnoreCase},
        {"Movies\\Deep\\Take.swf", NameMatch::IgnoreCase},
        {"movies/deepLink/Take.swf", NameMatch::IgnoreCase},
        {"movies/clipLink.swf", NameMatch::IgnoreCase},
        {"movies/CLIPLINK.swf", NameMatch::IgnoreCase},
        {"inner/deep/Take.swf", NameMatch::IgnoreCase},
        {"movies/\xff\xfe.swf", NameMatch::IgnoreCase},
        {"movies/\xff\xfe.SWF", NameMatch::IgnoreCase},
        {"CAF\xc3\x89.swf", NameMatch::IgnoreCase},
        {"movies/missing/deeper.swf", NameMatch::IgnoreCase},
        {"missing/deeper.swf", NameMatch::IgnoreCase},
        {"empty/nothing.swf", NameMatch::IgnoreCase},
        {"movies", NameMatch::IgnoreCase},
        {"out/secret", NameMatch::IgnoreCase},
        {"OUT/secret", NameMatch::IgnoreCase},
        {"outFile", NameMatch::IgnoreCase},
        {"dangling", NameMatch::IgnoreCase},
        {"danglingInside", NameMatch::IgnoreCase},
        {"up/outside/secret", NameMatch::IgnoreCase},
        {"self", NameMatch::IgnoreCase},
        {"self/movies/Clip.swf", NameMatch::IgnoreCase},
        {"file.txt/more", NameMatch::IgnoreCase},
        {"FILE.TXT/more", NameMatch::IgnoreCase},
        {"../base/file.txt", NameMatch::IgnoreCase},
        {"/etc/passwd", NameMatch::IgnoreCase},
        {"movies/a:b", NameMatch::IgnoreCase},
        {"./", NameMatch::IgnoreCase},
    };
    for (const Confiner::Entries entries :
         {Confiner::Entries::MayChange, Confiner::Entries::Stay}) {
        Confiner confiner(m_temp / "baseLink", entries);
        // The second round asks for paths the Confiner has met before, so what it kept from the
        // first must give the same answers.
        for (int round = 0; round < 2; ++round) {
            for (const auto &c : cases) {
                const ConfinedPath expected = confine(m_temp / "baseLink", c.relative, c.match);
                ConfinedFile file;
                const ConfinedPath confined = confiner.confine(c.relative, c.match, &file);
                EXPECT_EQ(confined.error, expected.error) << round << ": " << c.relative;
                EXPECT_EQ(confined.path, expected.path) << round << ": " << c.relative;
                struct stat info {};
                // A refused path counts as not there, so the checks below also ask that a refusal
                // reports no file, size or time.
                const bool there = confined && stat(confined.path.c_str(), &info) == 0;
                EXPECT_EQ(file.exists, there) << c.relative;
                EXPECT_EQ(file.regular, there && S_ISREG(info.st_mode)) << c.relative;
                // Only a regular file has a size here; a folder such as "movies" reports 0 but
                // still gives its time of change.
                EXPECT_EQ(file.size,
                          there && S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0)
                    << c.relative;
                EXPECT_EQ(file.modified.tv_sec, there ? info.st_mtim.tv_sec : 0) << c.relative;
                EXPECT_EQ(file.modified.tv_nsec, there ? info.st_mtim.tv_nsec : 0) << c.relative;
                struct stat own {};
                // The path is looked up as written, so one with backslashes or in another case may
                // not be found and then goes unchecked. Where a link is found the flag must be
                // set; that it stays clear for a plain file is checked after the rounds.
                const bool link =
                    confined && file.exists &&
                    lstat((base() + '/' + std::string(c.relative)).c_str(), &own) == 0 &&
                    S_ISLNK(own.st_mode);
                if (link) {
                    EXPECT_TRUE(file.link) << c.relative;
                }
            }
        }
        // The first of names alike without case in listing order: the smallest bytes.
        EXPECT_EQ(confiner.confine("movies/Clips.Swf").path, base() + "/movies/CLIPS.swf");
        ConfinedFile file;
        EXPECT_TRUE(confiner.confine("movies/clipLink.swf", NameMatch::Exact, &file));
        EXPECT_TRUE(file.link);
        // Six bytes is the length of "inside", the contents of Clip.swf; the link itself would
        // measure eight, the length of its target's name.
        EXPECT_EQ(file.size, 6u);
        EXPECT_TRUE(confiner.confine("movies/Clip.swf", NameMatch::Exact, &file));
        // The same object still says "link" from the call before, so the flag has to be cleared as
        // well as set.
        EXPECT_FALSE(file.link);
    }

    Confiner missing(m_temp / "missing");
    EXPECT_EQ(missing.confine("x").error, ConfineError::FolderMissing);
    // The constructor reports nothing about a missing folder; the error comes with a path, and
    // again with the next one.
    EXPECT_EQ(missing.confine("x").error, ConfineError::FolderMissing);
}

// A folder that could not be read whole tells nothing of the names missing
// from it.
TEST_F(Confinement, ConfinerOfStayingFilesTrustsOnlyWholeListings) {
    if (!kiv::shell::test::permissionsApply())
        GTEST_SKIP() << "a superuser reads every folder";
    ASSERT_EQ(mkdir((base() + "/locked").c_str(), 0700), 0);
    writeFile(base() + "/locked/Real.swf", "real");
    // Write and search without read: a name can be looked up, but the folder cannot be listed.
    ASSERT_EQ(chmod((base() + "/locked").c_str(), 0300), 0);
    Confiner confiner(base(), Confiner::Entries::Stay);
    ConfinedFile file;
    EXPECT_TRUE(confiner.confine("locked/gone.swf", NameMatch::IgnoreCase, &file));
    EXPECT_FALSE(file.exists);
    // No listing shows this file, so it is found only when the Confiner looks up the name itself
    // instead of calling it missing.
    EXPECT_TRUE(confiner.confine("locked/Real.swf", NameMatch::IgnoreCase, &file));
    EXPECT_TRUE(file.exists);
    // Read permission comes back so that the folder can be listed and emptied when the test's
    // files are removed.
    chmod((base() + "/locked").c_str(), 0700);
}

// The last part is looked at afresh each time; folders on the way are not.
TEST_F(Confinement, ConfinerSeesTheLastPartChange) {
    Confiner confiner(base());
    ConfinedFile file;
    EXPECT_TRUE(confiner.confine("movies/New.swf", NameMatch::IgnoreCase, &file));
    EXPECT_FALSE(file.exists);
    writeFile(base() + "/movies/New.swf", "new");
    // With exact names the new file does not answer to "new.SWF": the path stays as written and
    // nothing is there.
    const ConfinedPath confined = confiner.confine("movies/new.SWF", NameMatch::Exact, &file);
    EXPECT_EQ(confined.path, base() + "/movies/new.SWF");
    EXPECT_FALSE(file.exists);
    // The same path was missing at the first call, so that answer must not have been kept.
    EXPECT_TRUE(confiner.confine("movies/New.swf", NameMatch::IgnoreCase, &file));
    EXPECT_TRUE(file.exists);
    EXPECT_TRUE(file.regular);
    EXPECT_EQ(file.size, 3u);
}

} // namespace
