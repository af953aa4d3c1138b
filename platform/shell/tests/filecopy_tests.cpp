/*
 * Checks on real files that copying, moving and batch copying never replace a target, and leave
 * neither a torn nor a temporary file behind when they fail. Single copies go through a table of
 * two functions held to the same results, and FailingWriter hooks into the copier's writes to make
 * them fail after a set number of bytes. In the batch tests, add writes a copy, commit settles the
 * names, and result and path answer by the index of the add.
 */
#include "kivshell/filecopy.h"

#include "shelltest.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Sorted because directory_iterator promises no order. Hidden names are included, so a leftover
// temporary file would break a comparison.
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
    // The count lives in the lambda, so it runs on over all writes while the writer lives,
    // whichever file they go to. With 4096 allowed, a first write of 65536 is cut to 4096 and the
    // next one fails.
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

// The pattern repeats every 23 bytes, which shares no factor with block sizes that are powers of
// two. A block written in the wrong place therefore shows: byte 0 is 'a', while byte 4096 is 'c',
// since 4096 % 23 is 2.
std::string bytes(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = char('a' + i % 23);
    return text;
}

// The copies that are flushed to disk and those for temporary folders that
// are not name their results alike.
using CopyFunction = FileTransfer (*)(const std::string &, const std::string &);
// copyFileDurably takes a further argument with a default, which a call through a function pointer
// could not leave out, so a lambda without captures stands in for it.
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
    // Opening a FIFO for reading normally waits until something opens it for writing, so a copy
    // that opened first and checked later would hang here. The link to it checks that the type is
    // judged behind the link as well.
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
    // Each allowance is below the 204800 bytes of the source, so every copy fails: in the first
    // case before a byte is written, in the others part-way.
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
    // A plain rename would replace the taken name without a word, so the move itself has to
    // refuse, with both files left as they were.
    EXPECT_FALSE(moveFile(folder / "a.swf", folder / "taken.swf"));
    EXPECT_EQ(readFile(folder / "a.swf"), "movie");
    EXPECT_EQ(readFile(folder / "taken.swf"), "other");
    ASSERT_TRUE(moveFile(folder / "a.swf", folder / "b.swf"));
    EXPECT_FALSE(fs::exists(folder / "a.swf"));
    EXPECT_EQ(readFile(folder / "b.swf"), "movie");
}

// More copies than the batches here keep waiting unnamed, so that some are
// named while others are still added.
constexpr int BatchFiles = 9;
constexpr std::size_t BatchWaiting = 3;

std::string batchName(int n) {
    return "clip" + std::to_string(n) + ".swf";
}

// A source folder of BatchFiles files of different contents, and an empty
// target folder.
struct BatchFolders {
    BatchFolders() {
        fs::create_directory(root / "in");
        fs::create_directory(root / "out");
        // File n has n * 997 bytes of pattern and then its number, so no two are alike and none is
        // empty: file 0 is just "0", file 7 has 6980 bytes. The root is already built here, though
        // declared last, since members are built before the constructor's body runs.
        for (int n = 0; n < BatchFiles; ++n)
            writeFile(in(n), bytes(std::size_t(n) * 997) + std::to_string(n));
    }
    std::string in(int n) const { return root / ("in/" + batchName(n)); }
    std::string out(int n) const { return root / ("out/" + batchName(n)); }
    std::vector<std::string> outEntries() const { return entries(root / "out"); }
    TempFolder root;
};

TEST(CopyBatch, NamesCompleteCopiesInOrder) {
    for (FolderFlush flush : {FolderFlush::Each, FolderFlush::Caller}) {
        BatchFolders folders;
        CopyBatch batch(flush, BatchWaiting);
        for (int n = 0; n < BatchFiles; ++n)
            ASSERT_TRUE(batch.add(folders.in(n), folders.out(n))) << n;
        ASSERT_TRUE(batch.commit());
        ASSERT_EQ(batch.size(), std::size_t(BatchFiles));
        std::vector<std::string> expected;
        for (int n = 0; n < BatchFiles; ++n) {
            EXPECT_EQ(batch.path(std::size_t(n)), folders.out(n));
            EXPECT_EQ(readFile(folders.out(n)), readFile(folders.in(n))) << n;
            expected.push_back(batchName(n));
        }
        // Nothing else: no temporary file is left.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folders.outEntries(), expected);
    }
}

TEST(CopyBatch, NeverReplacesAndTakesTheNextFreeName) {
    BatchFolders folders;
    writeFile(folders.out(1), "other");
    CopyBatch batch;
    // Taken when added: refused at once, before anything is written.
    const FileTransfer refused = batch.add(folders.in(0), folders.out(1));
    // A refused add still takes an index: this one is 0, so the copies of files 2 to 6 are 1 to 5
    // below.
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, EEXIST);
    // Taken after it was added: refused when it is named.
    ASSERT_TRUE(batch.add(folders.in(2), folders.out(2)));
    writeFile(folders.out(2), "came first");
    // Numbered names: the first free one, in the order the copies were added.
    const std::string out = folders.root / "out";
    // Gives clip1.swf for attempt 0, then clip1(1).swf to clip1(3).swf; the empty name after that
    // ends the search.
    const auto numbered = [&out](int attempt) {
        return attempt > 3 ? std::string()
                           : out + "/" +
                                 (attempt == 0 ? std::string("clip1")
                                               : "clip1(" + std::to_string(attempt) + ")") +
                                 ".swf";
    };
    for (int n : {3, 4, 5})
        ASSERT_TRUE(batch.add(folders.in(n), out, numbered)) << n;
    // Written after files 3 to 5 were added, yet it still blocks the name, because a numbered name
    // is picked when the copy is named and not when it is added. File 3 gets clip1(1), file 4
    // passes over this one to clip1(3), and files 5 and 6 find none left.
    writeFile(out + "/clip1(2).swf", "taken");
    ASSERT_TRUE(batch.add(folders.in(6), out, numbered));

    EXPECT_FALSE(batch.commit());
    EXPECT_EQ(batch.result(1).error, EEXIST);
    EXPECT_TRUE(batch.path(1).empty());
    EXPECT_EQ(readFile(folders.out(1)), "other");
    EXPECT_EQ(readFile(folders.out(2)), "came first");
    EXPECT_EQ(batch.path(2), out + "/clip1(1).swf");
    EXPECT_EQ(readFile(out + "/clip1(1).swf"), readFile(folders.in(3)));
    EXPECT_EQ(batch.path(3), out + "/clip1(3).swf");
    EXPECT_EQ(readFile(out + "/clip1(3).swf"), readFile(folders.in(4)));
    EXPECT_EQ(readFile(out + "/clip1(2).swf"), "taken");
    // No name left for the last one: it leaves nothing.
    EXPECT_FALSE(batch.result(4));
    EXPECT_EQ(batch.result(4).error, EEXIST);
    EXPECT_EQ(folders.outEntries(),
              (std::vector<std::string>{"clip1(1).swf", "clip1(2).swf", "clip1(3).swf", "clip1.swf",
                                        "clip2.swf"}));
}

TEST(CopyBatch, FailedCopiesLeaveNothingAndTheOthersGoOn) {
    BatchFolders folders;
    fs::create_directory(folders.root / "in/folder.swf");
    ASSERT_EQ(::mkfifo((folders.root / "in/fifo.swf").c_str(), 0600), 0);
    CopyBatch batch;
    ASSERT_TRUE(batch.add(folders.in(1), folders.out(1)));
    for (const char *name : {"folder.swf", "fifo.swf", "missing.swf"})
        EXPECT_FALSE(batch.add(folders.root / (std::string("in/") + name),
                               folders.root / (std::string("out/") + name)))
            << name;
    {
        // File 7 has more than the 4096 bytes let through, so its add fails part-way. The scope
        // ends the writer before file 8 is added.
        const FailingWriter writer(4096, ENOSPC);
        const FileTransfer full = batch.add(folders.in(7), folders.out(7));
        EXPECT_FALSE(full);
        EXPECT_EQ(full.error, ENOSPC);
    }
    ASSERT_TRUE(batch.add(folders.in(8), folders.out(8)));
    EXPECT_FALSE(batch.commit());
    // The three refused sources took the indexes 1 to 3, so 4 is the copy that ran out of space
    // and 5 the one after it.
    EXPECT_FALSE(batch.result(4));
    EXPECT_TRUE(batch.result(5));
    EXPECT_EQ(folders.outEntries(), (std::vector<std::string>{"clip1.swf", "clip8.swf"}));
    EXPECT_EQ(readFile(folders.out(8)), readFile(folders.in(8)));
}

// Every way out without a commit that stands leaves the target folder as it
// was, whether copies were still waiting or had been named already.
TEST(CopyBatch, AbandonedBatchesLeaveTheFoldersAsBefore) {
    enum class Way { AbandonAfterCommit, AbandonWhileAdding, Destroyed };
    for (Way way : {Way::AbandonAfterCommit, Way::AbandonWhileAdding, Way::Destroyed}) {
        BatchFolders folders;
        writeFile(folders.out(0), "kept");
        {
            // Eight copies against a limit of 3 waiting, so both named and waiting ones have to
            // go. The inner block ends the batch before the folder is checked, which is all that
            // the Destroyed case relies on.
            CopyBatch batch(FolderFlush::Each, BatchWaiting);
            for (int n = 1; n < BatchFiles; ++n) {
                ASSERT_TRUE(batch.add(folders.in(n), folders.out(n)));
            }
            if (way == Way::AbandonAfterCommit) {
                ASSERT_TRUE(batch.commit());
            }
            if (way != Way::Destroyed)
                batch.abandon();
            if (way == Way::AbandonWhileAdding) {
                // Abandoned copies count as failed.
                EXPECT_FALSE(batch.result(0));
                EXPECT_TRUE(batch.path(0).empty());
            }
        }
        EXPECT_EQ(folders.outEntries(), std::vector<std::string>{batchName(0)}) << int(way);
        EXPECT_EQ(readFile(folders.out(0)), "kept");
        for (int n = 1; n < BatchFiles; ++n)
            EXPECT_FALSE(readFile(folders.in(n)).empty());
    }
}

// Another file system than the temporary folder's, for moves that must copy.
// Only a regular file reached without a link has its writing started; a FIFO
// must answer at once rather than wait for a writer. The flush of files
// refuses a missing file, a link, a FIFO and a folder as well, the FIFO at once.
TEST(FileCopy, StartsWritebackOnlyForRegularFiles) {
    TempFolder folder;
    writeFile(folder / "file.swf", bytes(70 << 10));
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((folder / "file.swf").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0700), 0);
    const struct {
        const char *name;
        bool started;
    } cases[] = {
        {"file.swf", true}, {"missing", false}, {"sub", false}, {"fifo", false}, {"link", false}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(startWriteback(folder / each.name), each.started);
    }
    // One bad name makes the whole call fail, whether it stands last or first, so a result
    // overwritten by a later good file would not pass.
    EXPECT_TRUE(syncFiles({folder / "file.swf"}));
    EXPECT_FALSE(syncFiles({folder / "file.swf", folder / "missing"}));
    EXPECT_FALSE(syncFiles({folder / "link", folder / "file.swf"}));
    EXPECT_FALSE(syncFiles({folder / "fifo", folder / "file.swf"}));
    EXPECT_FALSE(syncFiles({folder / "sub"}));
    EXPECT_EQ(readFile(folder / "file.swf"), bytes(70 << 10));
}

// Answers /dev/shm when its device number differs from the given folder's, since a rename cannot
// cross file systems and the move then has to copy. When it is missing, not writable or on the
// same device there is no answer, and the test is skipped.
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
    // mkdtemp writes the chosen characters over the six X in place, so pattern holds the real
    // folder name afterwards.
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const std::string away = pattern;
    const std::string content = bytes(100 << 10);

    writeFile(folder / "a.swf", content);
    {
        // Only 1000 of the 102400 bytes get through. The source may go only once its copy is
        // complete, so a failed move must leave it whole and the other side empty.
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
