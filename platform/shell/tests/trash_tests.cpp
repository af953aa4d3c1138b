/*
 * Moves real files, folders and links to trash folders inside temporary directories and then looks
 * at the disk to see what was done. moveToTrash is tested through a home trash, where the item
 * lands in files/ and a matching .trashinfo in info/, both for moves that succeed and for moves
 * that must leave everything in place. The remaining tests cover the paths recorded for volumes
 * and the choice of a trash folder on a volume. XDG_DATA_HOME and TZ belong to the whole process,
 * so tests that set them must not run at the same time in one process.
 */
#include "kivshell/trash.h"

#include "kivshell/folder.h"
#include "shelltest.h"
#include "trash_p.h"

#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kiv::shell;
using kiv::shell::test::readFile;
using kiv::shell::test::ScopedEnv;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

using Names = std::vector<std::string>;

// A home trash in a temporary XDG_DATA_HOME (made by the trash itself), a
// fixed clock and a fixed time zone.
class Trash : public ::testing::Test {
  protected:
    // The initialisers run in the order the members are declared, not the order written here, so
    // m_temp and m_dataHome must stay declared ahead of m_xdg, which reads them.
    Trash()
        : m_dataHome(m_temp.path() + "/data"), m_xdg("XDG_DATA_HOME", m_dataHome.c_str()),
          m_tz("TZ", "UTC0") {
        // TZ has just been changed by m_tz. The C library has to load it before the next line
        // turns a local date into the clock's time, or the result could depend on the zone of the
        // machine.
        tzset();
        // The month counts from one, unlike tm_mon: 12 here comes out as 12 in the info file. At
        // the last second of a year, a shift forward by even one second would change every part of
        // the date.
        m_clock.set(fromLocalDateTime({2010, 12, 31, 23, 59, 59}));
        // The data home is deliberately not created here, so the first move has to make it along
        // with the trash inside.
        std::filesystem::create_directory(work());
    }

    std::string work() const { return m_temp / "work"; }
    std::string files() const { return m_dataHome + "/Trash/files"; }
    std::string info() const { return m_dataHome + "/Trash/info"; }

    // Members are destroyed in reverse order, so the temporary folder goes last, after both
    // environment settings have been put back.
    TempFolder m_temp;
    std::string m_dataHome;
    ScopedEnv m_xdg;
    // Destroyed after m_tz has put TZ back, so the C library reads it again.
    struct ZoneReload {
        ~ZoneReload() { tzset(); }
    } m_zoneReload;
    ScopedEnv m_tz;
    FixedClock m_clock;
};

TEST_F(Trash, FileGoesToTheHomeTrashWithItsInfo) {
    const std::string folder = work() + "/my lists";
    std::filesystem::create_directory(folder);
    // Covers what the info file must escape: the percent sign becomes %25, the space %20 and the
    // three UTF-8 bytes %E3%81%82, while slashes stay. The dot after \x82 also ends that escape; a
    // hex digit there would be read as part of it.
    const std::string name = "100% \xE3\x81\x82.swf";
    writeFile(folder + "/" + name, "movie");

    // The original path is recorded resolved, whatever way the caller wrote it.
    const TrashResult result = moveToTrash(work() + "/./my lists/../my lists/" + name, m_clock);
    ASSERT_TRUE(result) << result.failedStep << ": " << result.error;

    // The names on disk keep their raw bytes; escaping applies to the Path value inside the info
    // file.
    EXPECT_EQ(result.trashedPath, files() + "/" + name);
    EXPECT_EQ(result.infoPath, info() + "/" + name + ".trashinfo");
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name));
    EXPECT_EQ(readFile(result.trashedPath), "movie");
    EXPECT_EQ(readFile(result.infoPath), "[Trash Info]\n"
                                         "Path=" +
                                             work() +
                                             "/my%20lists/100%25%20%E3%81%82.swf\n"
                                             "DeletionDate=2010-12-31T23:59:59\n");
    struct stat trashInfo {};
    ASSERT_EQ(stat((m_dataHome + "/Trash").c_str(), &trashInfo), 0);
    // The mask drops the file type and special bits, leaving the permissions: the trash is open to
    // its owner alone.
    EXPECT_EQ(trashInfo.st_mode & 0777, 0700u);
}

TEST_F(Trash, FolderGoesWhole) {
    std::filesystem::create_directories(work() + "/clip.swf.files/images");
    writeFile(work() + "/clip.swf.files/images/a.jpg", "jpeg");

    // The trailing slash is part of the test. fileName answers an empty name for such a path, so
    // the slash has to be dropped before the trash name is taken.
    const TrashResult result = moveToTrash(work() + "/clip.swf.files/", m_clock);
    ASSERT_TRUE(result) << result.failedStep;
    EXPECT_FALSE(std::filesystem::exists(work() + "/clip.swf.files"));
    EXPECT_EQ(readFile(files() + "/clip.swf.files/images/a.jpg"), "jpeg");
    // The folder gets a single info file; nothing is recorded for the items inside it.
    EXPECT_EQ(listFolder(info()), Names{"clip.swf.files.trashinfo"});
}

TEST_F(Trash, LinkGoesWithoutItsTarget) {
    writeFile(work() + "/target.swf", "movie");
    ASSERT_EQ(symlink("target.swf", (work() + "/link.swf").c_str()), 0);

    ASSERT_TRUE(moveToTrash(work() + "/link.swf", m_clock));
    EXPECT_EQ(readFile(work() + "/target.swf"), "movie");
    struct stat trashed {};
    // The link's target is relative, so in files/ it points at nothing and stat would fail. lstat
    // looks at the link itself.
    ASSERT_EQ(lstat((files() + "/link.swf").c_str(), &trashed), 0);
    EXPECT_TRUE(S_ISLNK(trashed.st_mode));
}

TEST_F(Trash, NameClashesGetNamesOfTheirOwn) {
    // Three files of one name from three folders, and one folder name.
    for (const char *sub : {"a", "b", "c"}) {
        std::filesystem::create_directory(work() + "/" + sub);
        writeFile(work() + "/" + sub + "/show.fpl", sub);
        std::filesystem::create_directory(work() + "/" + sub + "/thumbs");
    }
    // An item in files/ without its info still holds its name.
    std::filesystem::create_directories(files());
    // Makes the numbering skip: thumbs from a keeps its name, the one from b finds thumbs and
    // thumbs.2 taken and becomes thumbs.3, and the one from c becomes thumbs.4.
    writeFile(files() + "/thumbs.2", "left over");

    // The order decides the names: a comes first and keeps the plain ones. Numbers start at 2 and
    // go before the extension, so the second show.fpl becomes show.2.fpl.
    for (const char *sub : {"a", "b", "c"}) {
        ASSERT_TRUE(moveToTrash(work() + "/" + sub + "/show.fpl", m_clock)) << sub;
        ASSERT_TRUE(moveToTrash(work() + "/" + sub + "/thumbs", m_clock)) << sub;
    }

    // The comparison depends on order, and digits sort before letters, which puts show.2.fpl ahead
    // of show.fpl.
    EXPECT_EQ(listFolder(files()), (Names{"show.2.fpl", "show.3.fpl", "show.fpl", "thumbs",
                                          "thumbs.2", "thumbs.3", "thumbs.4"}));
    EXPECT_EQ(listFolder(info()),
              (Names{"show.2.fpl.trashinfo", "show.3.fpl.trashinfo", "show.fpl.trashinfo",
                     "thumbs.3.trashinfo", "thumbs.4.trashinfo", "thumbs.trashinfo"}));
    struct Case {
        const char *trashName;
        const char *origin;
    };
    const Case cases[] = {{"show.fpl", "a"}, {"show.2.fpl", "b"}, {"show.3.fpl", "c"},
                          {"thumbs", "a"},   {"thumbs.3", "b"},   {"thumbs.4", "c"}};
    for (const Case &c : cases) {
        const std::string text = readFile(info() + "/" + c.trashName + ".trashinfo");
        // The info must hold the name the item had before the move, not its trash name: show.2.fpl
        // records /b/show.fpl.
        const std::string originalName =
            std::string(c.trashName).starts_with("show") ? "/show.fpl" : "/thumbs";
        // The line breaks on both sides make this match the whole Path line rather than part of a
        // longer one.
        EXPECT_NE(text.find("\nPath=" + work() + "/" + c.origin + originalName + "\n"),
                  std::string::npos)
            << c.trashName << ": " << text;
    }
    EXPECT_EQ(readFile(files() + "/show.3.fpl"), "c");
    EXPECT_EQ(readFile(files() + "/thumbs.2"), "left over");
}

// With an empty top folder the full path is kept. Otherwise the top folder is cut off, but just at
// a folder boundary: "/media/stick2/a.fpl" begins with the text "/media/stick" yet lies outside it
// and stays absolute. With "/" as top folder, the leading slash alone goes.
TEST(TrashNames, VolumeTrashesRecordPathsFromTheirTopFolder) {
    struct Case {
        const char *original;
        const char *topFolder;
        const char *recorded;
    };
    const Case cases[] = {
        {"/home/vj/show.fpl", "", "/home/vj/show.fpl"},
        {"/media/stick/shows/a.fpl", "/media/stick", "shows/a.fpl"},
        {"/media/stick2/a.fpl", "/media/stick", "/media/stick2/a.fpl"},
        {"/data/a.fpl", "/", "data/a.fpl"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recordedPath(c.original, c.topFolder), c.recorded) << c.original;
}

// The cases fail at different points, but the caller must see the same outcome: an error number,
// the name of the failed step, no trashed path, the item still in place and no info file.
TEST(TrashFailure, WhatCannotBeTrashedStays) {
    // Each case gets its own home trash and work folder.
    struct Folders {
        std::string dataHome;
        std::string work;
    };
    struct Case {
        const char *what;
        bool needsPermissions;
        std::function<std::string(const Folders &)> prepare; // answers the path to trash
    };
    const Case cases[] = {
        {"missing item", false, [](const Folders &f) { return f.work + "/clip.swf"; }},
        {"the folder that holds the trash", false,
         [](const Folders &f) {
             // Moving a folder into itself fails after the info file exists.
             std::filesystem::create_directories(f.dataHome + "/Trash/info");
             return f.dataHome;
         }},
        {"item in a read-only folder", true,
         [](const Folders &f) {
             const std::string folder = f.work + "/locked";
             std::filesystem::create_directory(folder);
             writeFile(folder + "/clip.swf", "movie");
             // Moving an item out needs write permission on the folder that holds it, so 0500
             // blocks the move while the file can still be found. TempFolder gives the permission
             // back before it removes the folder.
             chmod(folder.c_str(), 0500);
             return folder + "/clip.swf";
         }},
        {"trash folder taken by a file", false,
         [](const Folders &f) {
             std::filesystem::create_directories(f.dataHome + "/Trash");
             // A plain file holds the name that the files folder needs, so that folder cannot be
             // made.
             writeFile(f.dataHome + "/Trash/files", "not a folder");
             writeFile(f.work + "/clip.swf", "movie");
             return f.work + "/clip.swf";
         }},
    };
    const FixedClock clock;
    for (const Case &c : cases) {
        if (c.needsPermissions && !kiv::shell::test::permissionsApply())
            continue;
        TempFolder temp;
        const Folders folders{temp / "data", temp / "work"};
        std::filesystem::create_directory(folders.work);
        ScopedEnv xdg("XDG_DATA_HOME", folders.dataHome.c_str());
        const std::string path = c.prepare(folders);
        struct stat before {};
        // Remembered because the missing item never existed; the check after the call then asks
        // for no change instead of presence.
        const bool existed = lstat(path.c_str(), &before) == 0;

        const TrashResult result = moveToTrash(path, clock);
        EXPECT_FALSE(result) << c.what;
        EXPECT_NE(result.error, 0) << c.what;
        EXPECT_FALSE(result.failedStep.empty()) << c.what;
        EXPECT_TRUE(result.trashedPath.empty()) << c.what;
        struct stat after {};
        EXPECT_EQ(lstat(path.c_str(), &after) == 0, existed) << c.what;
        if (existed) {
            // The same inode shows that the item itself stayed, rather than a copy having been put
            // back in its place.
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        }
        // Matters most for the folder moved into itself: its info file had already been written
        // and has to be taken away again.
        EXPECT_EQ(listFolder(folders.dataHome + "/Trash/info"), Names{}) << c.what;
    }
}

// For user 1000 the candidates are .Trash/1000 and .Trash-1000. The shared one is chosen when
// .Trash is a real folder with the sticky bit and the user's folder in it is not a link. Otherwise
// the user's own is taken, and if that is a link or a file there is no answer.
TEST(VolumeTrash, SharedTrashOnlyWhenStickyAndReal) {
    const uid_t uid = getuid();
    const std::string own = ".Trash-" + std::to_string(uid);
    const std::string shared = ".Trash/" + std::to_string(uid);
    struct Case {
        const char *what;
        std::function<void(const TempFolder &)> prepare;
        std::optional<std::string> chosen; // below the top folder
    };
    const auto stickyShared = [](const TempFolder &top) {
        // The umask can cut the mode given to mkdir, so chmod sets the exact bits afterwards. A
        // failed ASSERT leaves this lambda, not the test that called it.
        ASSERT_EQ(mkdir((top / ".Trash").c_str(), 0777), 0);
        ASSERT_EQ(chmod((top / ".Trash").c_str(), 01777), 0);
    };
    const Case cases[] = {
        {"no shared trash", [](const TempFolder &) {}, own},
        {"sticky shared trash", stickyShared, shared},
        {"shared trash with our folder already in it",
         [&](const TempFolder &top) {
             stickyShared(top);
             ASSERT_EQ(mkdir((top / shared).c_str(), 0700), 0);
         },
         shared},
        {"shared trash without the sticky bit",
         [](const TempFolder &top) { ASSERT_EQ(mkdir((top / ".Trash").c_str(), 0777), 0); }, own},
        {"shared trash is a link",
         [](const TempFolder &top) {
             ASSERT_EQ(mkdir((top / "elsewhere").c_str(), 0777), 0);
             // The target has the sticky bit too, so a check that followed the link would accept
             // it. The case is turned down because .Trash is a link.
             ASSERT_EQ(chmod((top / "elsewhere").c_str(), 01777), 0);
             ASSERT_EQ(symlink("elsewhere", (top / ".Trash").c_str()), 0);
         },
         own},
        {"our folder in the shared trash is a link",
         [&](const TempFolder &top) {
             stickyShared(top);
             ASSERT_EQ(mkdir((top / "elsewhere").c_str(), 0700), 0);
             // A relative link is resolved from the folder that holds it, here .Trash, so
             // "../elsewhere" reaches the folder made on the line above.
             ASSERT_EQ(symlink("../elsewhere", (top / shared).c_str()), 0);
         },
         own},
        {"our own trash is a link",
         [&](const TempFolder &top) {
             ASSERT_EQ(mkdir((top / "elsewhere").c_str(), 0700), 0);
             ASSERT_EQ(symlink("elsewhere", (top / own).c_str()), 0);
         },
         std::nullopt},
        {"our own trash is a file", [&](const TempFolder &top) { writeFile(top / own, "x"); },
         std::nullopt},
    };
    for (const Case &c : cases) {
        TempFolder top;
        c.prepare(top);
        std::optional<std::string> expected;
        if (c.chosen)
            expected = top / *c.chosen;
        // The call also creates the folder it names: the first case prepares nothing, yet the
        // checks below expect a private folder on disk.
        EXPECT_EQ(volumeTrashFolder(top.path(), uid), expected) << c.what;
        if (expected) {
            struct stat made {};
            // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
            ASSERT_EQ(lstat(expected->c_str(), &made), 0) << c.what;
            EXPECT_TRUE(S_ISDIR(made.st_mode)) << c.what;
            EXPECT_EQ(made.st_mode & 0777, 0700u) << c.what;
        }
    }
}

// The device that holds the temporary folder varies between machines, so the test checks what must
// be true of the answer instead of a fixed path: it lies on the way to the folder, is on the same
// device, and its parent is not.
TEST(VolumeTrash, TopFolderIsTheHighestOnTheDevice) {
    TempFolder folder;
    struct stat info {};
    ASSERT_EQ(stat(folder.path().c_str(), &info), 0);
    const std::string top = volumeTopFolder(folder.path(), info.st_dev);

    ASSERT_TRUE(folder.path().starts_with(top));
    struct stat topInfo {};
    ASSERT_EQ(stat(top.c_str(), &topInfo), 0);
    EXPECT_EQ(topInfo.st_dev, info.st_dev);
    // The root has no folder above it to compare with. For any other answer, a parent on the same
    // device would mean that the search stopped too low.
    if (top != "/") {
        struct stat above {};
        ASSERT_EQ(stat(std::filesystem::path(top).parent_path().c_str(), &above), 0);
        EXPECT_NE(above.st_dev, info.st_dev);
    }
}

} // namespace
