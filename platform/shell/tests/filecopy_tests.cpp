#include "kivshell/filecopy.h"

#include "shelltest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

using namespace kiv::shell;
using kiv::shell::test::readFile;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;
namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lets `allowed` bytes through, then fails every write with `error`.
class FailingWriter {
  public:
    FailingWriter(std::size_t allowed, int error) {
        setCopyWriter([allowed, error, written = std::size_t(0)](int fd, const void *bytes,
                                                                 std::size_t size) mutable {
            if (written >= allowed) {
                errno = error;
                return ssize_t(-1);
            }
            const std::size_t n = std::min(size, allowed - written);
            written += n;
            return ::write(fd, bytes, n);
        });
    }
    ~FailingWriter() { setCopyWriter({}); }
};

std::string bytes(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = char('a' + i % 23);
    return text;
}

// The copies that are flushed to disk and those for temporary folders that
// are not name their results alike.
using CopyFunction = FileTransfer (*)(const std::string &, const std::string &);
const CopyFunction copyFunctions[] = {
    [](const std::string &from, const std::string &to) { return copyFileDurably(from, to); },
    copyFileUnflushed};

TEST(FileCopy, CopiesCompleteFilesAndNeverReplaces) {
    for (CopyFunction copy : copyFunctions) {
        TempFolder folder;
        const std::string content = bytes(300 << 10);
        writeFile(folder / "a.swf", content);
        ASSERT_TRUE(copy(folder / "a.swf", folder / "b.swf"));
        EXPECT_EQ(readFile(folder / "b.swf"), content);

        writeFile(folder / "c.swf", "other");
        const FileTransfer refused = copy(folder / "a.swf", folder / "c.swf");
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.error, EEXIST);
        EXPECT_EQ(readFile(folder / "c.swf"), "other");
        // An empty file is a file too.
        writeFile(folder / "empty", "");
        EXPECT_TRUE(copy(folder / "empty", folder / "empty2"));
        EXPECT_TRUE(fs::is_regular_file(folder / "empty2"));
        EXPECT_EQ(entries(folder.path()),
                  (std::vector<std::string>{"a.swf", "b.swf", "c.swf", "empty", "empty2"}));
    }
}

TEST(FileCopy, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    TempFolder folder;
    fs::create_directory(folder / "sub");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder / "fifo", folder / "link-to-fifo");
    for (CopyFunction copy : copyFunctions)
        for (const char *name : {"sub", "fifo", "link-to-fifo", "missing"}) {
            EXPECT_FALSE(copy(folder / name, folder / "out")) << name;
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "out"))) << name;
        }
}

TEST(FileCopy, AFailedWriteLeavesNoTornFile) {
    struct Case {
        std::size_t allowed;
        int error;
    };
    for (const Case &c :
         {Case{0, ENOSPC}, Case{64 << 10, ENOSPC}, Case{4096, EROFS}, Case{100, EDQUOT}}) {
        TempFolder folder;
        const std::string content = bytes(200 << 10);
        writeFile(folder / "a.swf", content);
        for (CopyFunction copy : copyFunctions) {
            const FailingWriter writer(c.allowed, c.error);
            const FileTransfer copied = copy(folder / "a.swf", folder / "b.swf");
            EXPECT_FALSE(copied) << c.allowed;
            EXPECT_EQ(copied.error, c.error);
            EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"a.swf"}) << c.allowed;
            EXPECT_EQ(readFile(folder / "a.swf"), content);
        }
    }
}

TEST(FileCopy, MovesWithoutReplacing) {
    TempFolder folder;
    writeFile(folder / "a.swf", "movie");
    writeFile(folder / "taken.swf", "other");
    EXPECT_FALSE(moveFile(folder / "a.swf", folder / "taken.swf"));
    EXPECT_EQ(readFile(folder / "a.swf"), "movie");
    EXPECT_EQ(readFile(folder / "taken.swf"), "other");
    ASSERT_TRUE(moveFile(folder / "a.swf", folder / "b.swf"));
    EXPECT_FALSE(fs::exists(folder / "a.swf"));
    EXPECT_EQ(readFile(folder / "b.swf"), "movie");
}

// Another file system than the temporary folder's, for moves that must copy.
std::optional<std::string> otherFileSystem(const std::string &than) {
    struct stat here {
    }, there{};
    if (::stat(than.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    return std::string("/dev/shm");
}

TEST(FileCopy, MovesAcrossFileSystemsByCopying) {
    TempFolder folder;
    const auto other = otherFileSystem(folder.path());
    if (!other)
        GTEST_SKIP() << "/dev/shm is missing or on the temporary folder's file system";
    std::string pattern = *other + "/kivshell-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const std::string away = pattern;
    const std::string content = bytes(100 << 10);

    writeFile(folder / "a.swf", content);
    {
        const FailingWriter writer(1000, ENOSPC);
        EXPECT_FALSE(moveFile(folder / "a.swf", away + "/a.swf"));
    }
    EXPECT_EQ(readFile(folder / "a.swf"), content);
    EXPECT_TRUE(entries(away).empty());

    ASSERT_TRUE(moveFile(folder / "a.swf", away + "/a.swf"));
    EXPECT_FALSE(fs::exists(folder / "a.swf"));
    EXPECT_EQ(readFile(away + "/a.swf"), content);
    fs::remove_all(away);
}

} // namespace
