#include "kivshell/atomicfile.h"
#include "kivshell/durable.h"
#include "kivshell/journal.h"
#include "kivshell/writerlock.h"

#include "kivcom/flushes.h"
#include "shelltest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kiv::shell;
using kiv::shell::test::readFile;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

// Every entry below `root`: files with their bytes, folders with "/".
std::map<std::string, std::string> snapshot(const std::string &root) {
    std::map<std::string, std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        entries[name] = entry.is_directory() ? "/" : readFile(entry.path());
    }
    return entries;
}

// A data folder with two book folders, and the change the tests make in it:
// a new book, one replaced, one deleted, a new folder with a copy in it.
class Journaled : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(m_data / "Movies");
        fs::create_directories(m_data / "MyLists");
        writeFile(m_data / "Movies/Old.fpl", "old");
        writeFile(m_data / "Movies/Gone.fpl", "gone");
        writeFile(m_data / "MyLists/Set.xml", "set");
        writeFile(m_outside / "source.swf", "movie");
    }
    void change() {
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/New.fpl", "new"));
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/Old.fpl", "replaced"));
        ASSERT_TRUE(removeFile(m_data / "Movies/Gone.fpl"));
        ASSERT_TRUE(fs::create_directory(m_data / "Movies/_Import"));
        recordMade(m_data / "Movies/_Import");
        ASSERT_TRUE(copyFileDurably(m_outside / "source.swf", m_data / "Movies/_Import/a.swf"));
        // Made and deleted by the same change: nothing to bring back.
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/Passing.fpl", "passing"));
        ASSERT_TRUE(removeFile(m_data / "Movies/Passing.fpl"));
    }
    std::map<std::string, std::string> after() const {
        return {{"Movies", "/"},
                {"Movies/New.fpl", "new"},
                {"Movies/Old.fpl", "replaced"},
                {"Movies/_Import", "/"},
                {"Movies/_Import/a.swf", "movie"},
                {"MyLists", "/"},
                {"MyLists/Set.xml", "set"}};
    }
    const std::string &data() const { return m_data.path(); }
    // The file steps taken in a flush batch and a journal while `work` runs,
    // named below the data folder.
    template <typename Work> std::vector<std::string> stepsOfAJournaledBatch(Work work) {
        std::vector<std::string> steps;
        kiv::com::setFileSteps([&](std::string_view step, const std::string &path) {
            steps.push_back(std::string(step) + " " + fs::relative(path, data()).string());
        });
        {
            FlushBatch batch;
            ChangeJournal changes(data(), "test");
            work(changes);
        }
        kiv::com::setFileSteps({});
        return steps;
    }

    TempFolder m_data;
    TempFolder m_outside;
};

TEST_F(Journaled, ACommittedChangeKeepsEverythingItMadeAndNothingItSetAside) {
    const std::string journal = m_data / JournalFileName;
    {
        ChangeJournal changes(data(), "test");
        ASSERT_TRUE(changes.opened());
        EXPECT_TRUE(fs::exists(journal));
        change();
        // Until it is done, what goes waits aside.
        EXPECT_FALSE(fs::exists(m_data / "Movies/Gone.fpl"));
        EXPECT_FALSE(fs::is_empty(m_data / AsideFolderName));
        ASSERT_TRUE(changes.commit());
    }
    EXPECT_EQ(snapshot(data()), after());
}

TEST_F(Journaled, AChangeNotCommittedLeavesEverythingAsItWas) {
    const auto before = snapshot(data());
    {
        ChangeJournal changes(data(), "test");
        change();
    }
    EXPECT_EQ(snapshot(data()), before);
    // Outside a journal, deletions are deletions again.
    ASSERT_TRUE(removeFile(m_data / "Movies/Gone.fpl"));
    EXPECT_FALSE(fs::exists(m_data / AsideFolderName));
}

// The order on disk: the journal before the first file set aside, a record
// before each file is set aside, what the change saved flushed in one pass
// with its folders before the mark, and the deletions after it.
TEST_F(Journaled, DeletionsComeAfterTheMarkAndTheMarkAfterTheFlush) {
    const std::vector<std::string> steps = stepsOfAJournaledBatch([&](ChangeJournal &changes) {
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/New.fpl", "new"));
        ASSERT_TRUE(removeFile(m_data / "Movies/Gone.fpl"));
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/Old.fpl", "replaced"));
        ASSERT_TRUE(changes.commit());
    });
    const std::vector<std::string> expected = {
        "rename Movies/New.fpl", "journal .kivjournal",    "aside Movies/Gone.fpl",
        "keep Movies/Old.fpl",   "fsync Movies/Old.fpl",   "rename Movies/Old.fpl",
        "fsync Movies/New.fpl",  "fsync Movies/Old.fpl",   "fsync folder Movies",
        "commit .kivjournal",    "unlink Movies/Gone.fpl", "unlink Movies/Old.fpl",
    };
    // Folder flushes other than the books' own are not asked about.
    std::vector<std::string> seen;
    for (const std::string &step : steps)
        if (!step.starts_with("fsync folder") || step == "fsync folder Movies")
            seen.push_back(step);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(readFile(m_data / "Movies/Old.fpl"), "replaced");
}

// A change that only names new files has nothing to bring back: its journal
// needs no flush of its own before the mark, which flushes it with the files.
TEST_F(Journaled, AChangeOfNewFilesOnlyFlushesItsJournalWithTheMark) {
    const std::vector<std::string> steps = stepsOfAJournaledBatch([&](ChangeJournal &changes) {
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/New.fpl", "new"));
        ASSERT_TRUE(changes.commit());
    });
    const std::vector<std::string> expected = {"rename Movies/New.fpl", "fsync Movies/New.fpl",
                                               "fsync folder Movies", "commit .kivjournal"};
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(fs::exists(m_data / JournalFileName));
    EXPECT_EQ(readFile(m_data / "Movies/New.fpl"), "new");
}

// Folders its caller flushed once the first changes were made whole are not
// flushed again at the mark, unless a later change is in them.
TEST_F(Journaled, FoldersTheCallerFlushedAreFlushedAgainOnlyWhenChangedSince) {
    const std::vector<std::string> steps = stepsOfAJournaledBatch([&](ChangeJournal &changes) {
        ASSERT_TRUE(fs::create_directory(m_data / "Movies/_Import"));
        recordMade(m_data / "Movies/_Import");
        for (const char *copy : {"Movies/_Import/a.swf", "MyLists/a.swf"})
            ASSERT_TRUE(
                copyFileDurably(m_outside / "source.swf", m_data / copy, FolderFlush::Caller));
        const std::size_t since = changes.recorded();
        const std::set<std::string> flushed = {m_data / "Movies/_Import", m_data / "Movies",
                                               m_data / "MyLists"};
        for (const std::string &folder : flushed)
            ASSERT_TRUE(syncFolder(folder));
        ASSERT_TRUE(copyFileDurably(m_outside / "source.swf", m_data / "Movies/_Import/b.swf",
                                    FolderFlush::Caller));
        ASSERT_TRUE(changes.commit(flushed, since));
    });
    const std::vector<std::string> expected = {"fsync folder Movies/_Import", "commit .kivjournal"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(readFile(m_data / "Movies/_Import/b.swf"), "movie");
}

// A part of a change that fails undoes its own records only.
TEST_F(Journaled, AnInnerChangeThatFailsUndoesOnlyItself) {
    {
        ChangeJournal outer(data(), "test");
        ASSERT_TRUE(saveFileAtomically(m_data / "Movies/New.fpl", "new"));
        {
            ChangeJournal inner(data(), "inner");
            ASSERT_TRUE(inner.opened());
            ASSERT_TRUE(removeFile(m_data / "Movies/Gone.fpl"));
            ASSERT_TRUE(saveFileAtomically(m_data / "Movies/Old.fpl", "replaced"));
            ASSERT_TRUE(saveFileAtomically(m_data / "Movies/New.fpl", "newer"));
        }
        EXPECT_EQ(readFile(m_data / "Movies/Gone.fpl"), "gone");
        EXPECT_EQ(readFile(m_data / "Movies/Old.fpl"), "old");
        // The outer change made the file: the inner one's save over it is
        // its own to undo only as part of the whole.
        EXPECT_EQ(readFile(m_data / "Movies/New.fpl"), "newer");
        {
            ChangeJournal inner(data(), "inner");
            ASSERT_TRUE(removeFile(m_data / "MyLists/Set.xml"));
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_FALSE(fs::exists(m_data / "MyLists/Set.xml"));
        ASSERT_TRUE(outer.commit());
    }
    EXPECT_EQ(readFile(m_data / "Movies/New.fpl"), "newer");
    EXPECT_FALSE(fs::exists(m_data / "MyLists/Set.xml"));
    EXPECT_EQ(readFile(m_data / "Movies/Gone.fpl"), "gone");
    EXPECT_FALSE(fs::exists(m_data / JournalFileName));
}

// A run killed part-way: the next set-up finds everything as it was.
TEST_F(Journaled, AKilledChangeIsUndoneAtTheNextSetUp) {
    const auto before = snapshot(data());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ChangeJournal changes(data(), "test");
        change();
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(snapshot(data()), before);
    const std::vector<std::string> told = recoverChanges(data());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("undid the test of process " + std::to_string(child)))
        << told[0];
    EXPECT_EQ(snapshot(data()), before);
    EXPECT_TRUE(recoverChanges(data()).empty());
}

// Journals as a kill leaves them: without the mark undone, with it
// finished; a record cut short, or one naming anything outside the data
// folder, is not followed.
TEST_F(Journaled, LeftJournalsAreFinishedOrUndoneByTheirMark) {
    const std::string aside = m_data / AsideFolderName;
    const std::string journal = m_data / JournalFileName;
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        fs::create_directories(aside);
        writeFile(aside + "/1-1-Gone.fpl", "gone");
        ASSERT_TRUE(fs::remove(m_data / "Movies/Gone.fpl"));
        writeFile(m_data / "Movies/New.fpl", "new");
        writeFile(m_outside / "elsewhere.txt", "not ours");
        std::string text = "kivjournal\t1\t1\tbookimport\n"
                           "made\t" +
                           (m_data / "Movies/New.fpl") +
                           "\n"
                           "made\t" +
                           (m_outside / "elsewhere.txt") +
                           "\n"
                           "made\t" +
                           (m_data / "Movies/../../x") +
                           "\n"
                           "aside\t" +
                           aside + "/1-1-Gone.fpl\t" + (m_data / "Movies/Gone.fpl") + "\n";
        text += committed ? "commit\n" : "";
        text += "made\t" + (m_data / "MyLists/Set.xml");
        writeFile(journal, text);
        const std::vector<std::string> told = recoverChanges(data());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].starts_with(committed ? "finished the bookimport of process 1"
                                                  : "undid the bookimport of process 1"))
            << told[0];
        EXPECT_EQ(fs::exists(m_data / "Movies/New.fpl"), committed);
        EXPECT_EQ(fs::exists(m_data / "Movies/Gone.fpl"), !committed);
        EXPECT_EQ(readFile(m_data / "MyLists/Set.xml"), "set");
        EXPECT_EQ(readFile(m_outside / "elsewhere.txt"), "not ours");
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_FALSE(fs::exists(aside));
        if (committed)
            writeFile(m_data / "Movies/Gone.fpl", "gone");
        else
            fs::remove(m_data / "Movies/New.fpl");
    }
}

// A file set aside is named after its place, so that it goes back even when
// the kill came before its record reached the disk.
TEST_F(Journaled, FilesSetAsideGoBackByTheirNames) {
    const std::string aside = m_data / AsideFolderName;
    fs::create_directories(aside);
    ASSERT_TRUE(fs::remove(m_data / "Movies/Gone.fpl"));
    writeFile(aside + "/2-Movies%2FGone.fpl", "gone");
    writeFile(m_data / "Movies/Old.fpl", "replaced");
    writeFile(aside + "/3-Movies%2FOld.fpl", "old");
    writeFile(aside + "/4-..%2Felsewhere", "not followed");
    writeFile(m_data / JournalFileName, "kivjournal\t1\t1\trestore\n");
    ASSERT_EQ(recoverChanges(data()).size(), 1u);
    EXPECT_EQ(readFile(m_data / "Movies/Gone.fpl"), "gone");
    EXPECT_EQ(readFile(m_data / "Movies/Old.fpl"), "old");
    EXPECT_FALSE(fs::exists(m_data / "../elsewhere"));
    EXPECT_FALSE(fs::exists(m_data / JournalFileName));
}

// A journal of a run that still holds the folder's writer lock is its own:
// it stays untouched.
TEST_F(Journaled, AJournalOfARunningWriterIsLeftAlone) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WriterLock lock(data());
        if (lock.take() != WriterLock::State::Taken)
            ::_exit(1);
        ChangeJournal changes(data(), "test");
        if (!removeFile(m_data / "Movies/Gone.fpl"))
            ::_exit(1);
        char c = 0;
        (void)::write(ready[1], &c, 1);
        (void)::read(done[0], &c, 1);
        ::_exit(changes.commit() ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(recoverChanges(data()).empty());
    EXPECT_TRUE(fs::exists(m_data / JournalFileName));
    EXPECT_FALSE(fs::exists(m_data / "Movies/Gone.fpl"));
    ASSERT_EQ(::write(done[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(m_data / "Movies/Gone.fpl"));
    EXPECT_FALSE(fs::exists(m_data / JournalFileName));
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

} // namespace
