#include "kivshell/atomicfile.h"

#include "kivshell/folder.h"
#include "shelltest.h"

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

mode_t modeOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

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
    EXPECT_EQ(listFolder(folder.path()).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(file.commit());

    EXPECT_EQ(readFile(target), "<a/>");
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"Option.xml"});
    EXPECT_EQ(modeOf(target), 0640u);
}

TEST(AtomicSave, ReplacingKeepsThePermissions) {
    TempFolder folder;
    const std::string target = folder / "book.fpl";
    writeFile(target, "old contents, longer than the new");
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
             if (!file.open() || !file.write("half"))
                 return true;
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
             return !(file.open() && file.write("half"));
         }},
        {"unwritable folder", true,
         [](const TempFolder &f) {
             writeFile(f / "book.fpl", "old");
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
    EXPECT_FALSE(saveFileAtomically(folder / "dir", "x", &error));
    EXPECT_EQ(error, EISDIR);
}

} // namespace
