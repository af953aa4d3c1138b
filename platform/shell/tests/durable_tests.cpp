#include "kivshell/atomicfile.h"
#include "kivshell/durable.h"

#include "kivcom/flushes.h"
#include "shelltest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kiv::shell;
using kiv::shell::test::readFile;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

// The steps of the file layer, as "step path" lines, while it lives.
class StepLog {
  public:
    StepLog() {
        kiv::com::setFileSteps([this](std::string_view step, const std::string &path) {
            m_steps.push_back(std::string(step) + " " + path);
        });
    }
    ~StepLog() { kiv::com::setFileSteps({}); }
    std::vector<std::string> take() { return std::exchange(m_steps, {}); }

  private:
    std::vector<std::string> m_steps;
};

bool save(const std::string &path, const std::string &bytes) {
    return saveFileAtomically(path, bytes);
}

// Alone, a save is flushed, named, and its folder flushed, in that order.
TEST(DurableSave, ASaveIsOnDiskBeforeItAnswers) {
    TempFolder folder;
    StepLog log;
    const std::string target = folder / "Option.xml";
    ASSERT_TRUE(save(target, "new"));
    ASSERT_TRUE(save(target, "newer"));
    EXPECT_EQ(readFile(target), "newer");
    const std::vector<std::string> once = {"fsync " + target, "rename " + target,
                                           "fsync folder " + folder.path()};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(log.take(), twice);
}

// In a batch, a file that replaces another is flushed before its rename; a
// new one is named at once and flushed with the others, then their folders,
// before anything is deleted and at the batch's end; a file renamed away
// meanwhile is passed over.
TEST(DurableSave, ABatchFlushesOnceBeforeAnyDeletion) {
    TempFolder folder;
    TempFolder other;
    writeFile(folder / "old.fpl", "old");
    writeFile(folder / "gone.fpl", "to be deleted");
    StepLog log;
    const std::string a = folder / "a.fpl", b = other / "b.fpl", old = folder / "old.fpl",
                      moved = folder / "moved.fpl";
    {
        FlushBatch batch;
        ASSERT_TRUE(save(a, "a"));
        ASSERT_TRUE(save(b, "b"));
        ASSERT_TRUE(save(old, "replaced"));
        ASSERT_TRUE(save(moved, "moved"));
        ASSERT_EQ(::rename(moved.c_str(), (folder / "moved2.fpl").c_str()), 0);
        EXPECT_EQ(log.take(),
                  (std::vector<std::string>{"rename " + a, "rename " + b, "fsync " + old,
                                            "rename " + old, "rename " + moved}));
        ASSERT_TRUE(removeFile(folder / "gone.fpl"));
        // The folders in the order of their names.
        const std::string first = std::min(folder.path(), other.path());
        const std::string second = std::max(folder.path(), other.path());
        EXPECT_EQ(log.take(),
                  (std::vector<std::string>{"fsync " + a, "fsync " + b, "fsync " + old,
                                            "fsync folder " + first, "fsync folder " + second,
                                            "unlink " + (folder / "gone.fpl")}));
        // A nested batch leaves the flush to the outermost.
        {
            FlushBatch inner;
            ASSERT_TRUE(save(folder / "c.fpl", "c"));
        }
        EXPECT_EQ(log.take(), std::vector<std::string>{"rename " + (folder / "c.fpl")});
    }
    EXPECT_EQ(log.take(), (std::vector<std::string>{"fsync " + (folder / "c.fpl"),
                                                    "fsync folder " + folder.path()}));
    EXPECT_EQ(readFile(a), "a");
    EXPECT_EQ(readFile(old), "replaced");
    // Outside a batch again, each save is flushed on its own.
    ASSERT_TRUE(save(a, "again"));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"fsync " + a, "rename " + a,
                                                    "fsync folder " + folder.path()}));
}

// Saves into a temporary folder are named without any flush, while a file
// they replace is still flushed first.
TEST(DurableSave, ScratchSavesAreNeverFlushed) {
    TempFolder folder;
    writeFile(folder / "kept.xml", "old");
    StepLog log;
    {
        ScratchSaves scratch;
        ASSERT_TRUE(save(folder / "list.xml", "list"));
        ASSERT_TRUE(save(folder / "kept.xml", "new"));
    }
    EXPECT_EQ(readFile(folder / "list.xml"), "list");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"rename (scratch) " + (folder / "list.xml"),
                                                    "fsync " + (folder / "kept.xml"),
                                                    "rename " + (folder / "kept.xml"),
                                                    "fsync folder " + folder.path()}));
}

// A deletion that fails leaves the file, and says why.
TEST(DurableSave, RemovingWhatIsNotThereFails) {
    TempFolder folder;
    errno = 0;
    EXPECT_FALSE(removeFile(folder / "none.fpl"));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
