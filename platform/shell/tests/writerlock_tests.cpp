/*
 * Checks the writer lock of a data folder from both sides: what the holding process sees and what
 * a second process is told. Since locks within one process share a hold, a real rival has to be a
 * forked child, which OtherHolder starts and steers over two pipes. Each test makes its own
 * temporary folder, takes or fakes a hold there, and compares take(), holder(), refusal() and
 * holdsWriterLock() with the lock file's content. The last tests cover the refusal wording and a
 * missing folder.
 */
#include "kivshell/writerlock.h"

#include "shelltest.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kiv::shell;
using kiv::shell::test::readFile;
using kiv::shell::test::TempFolder;
using kiv::shell::test::writeFile;

// Another process holding a data folder's lock until it is let go or killed.
// With an empty program name it takes the bare kernel lock without writing
// itself into the file, as a holder does for an instant after it took it.
class OtherHolder {
  public:
    // The constructor returns only after the child has tried the lock, because it blocks on one
    // byte from the ready pipe. The child then blocks on the go pipe, keeping its lock until the
    // parent closes the other end.
    OtherHolder(const std::string &folder, const std::string &program) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char answer = 0;
            if (program.empty()) {
                const int fd =
                    ::open((folder + '/' + WriterLockFileName).c_str(), O_RDWR | O_CREAT, 0600);
                // LOCK_NB makes a lock already held come back as answer 0; a blocking flock would
                // leave the parent waiting for its byte.
                answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            } else {
                // Never deleted, and _exit runs no destructors, so this lock lasts until the
                // process ends and the kernel drops it.
                static WriterLock *lock = new WriterLock(folder, program);
                answer = lock->take() == WriterLock::State::Taken ? 1 : 0;
            }
            (void)!::write(ready[1], &answer, 1);
            (void)!::read(go[0], &answer, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char answer = 0;
        // A child that dies before answering closes the pipe, so the read gives 0 bytes and this
        // counts as not taken.
        m_took = ::read(ready[0], &answer, 1) == 1 && answer == 1;
        ::close(ready[0]);
    }
    ~OtherHolder() { end(); }

    bool took() const { return m_took; }
    pid_t pid() const { return m_pid; }
    // Lets the holder end normally, releasing the lock.
    void end() {
        // m_go doubles as the mark that the child is still to be reaped. Closing it ends the
        // child's read, and setting it to -1 makes a second call, such as the destructor's after
        // an explicit end(), do nothing.
        if (m_go >= 0) {
            ::close(m_go);
            m_go = -1;
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void kill() {
        ::kill(m_pid, SIGKILL);
        // Reaps the child, so the lock is already gone when kill() returns.
        end();
    }

  private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_took = false;
};

TEST(WriterLock, AnotherProcessIsRefusedWithTheHoldersNameUntilTheHolderEnds) {
    TempFolder folder;
    OtherHolder player(folder.path(), "LumoraPlayer2");
    ASSERT_TRUE(player.took());

    WriterLock lock(folder.path(), "playlisttool");
    EXPECT_EQ(lock.take(), WriterLock::State::HeldElsewhere);
    EXPECT_EQ(lock.holder().program, "LumoraPlayer2");
    EXPECT_EQ(lock.holder().pid, player.pid());
    EXPECT_EQ(lock.refusal(), "LumoraPlayer2 (pid " + std::to_string(player.pid()) +
                                  ") is using this data folder; close it or make the change in its "
                                  "My List window");
    EXPECT_FALSE(holdsWriterLock(folder.path()));

    player.end();
    // The same object that was refused may try again; a refusal is not final.
    EXPECT_EQ(lock.take(), WriterLock::State::Taken);
    EXPECT_TRUE(holdsWriterLock(folder.path()));
    EXPECT_EQ(readFile(folder / WriterLockFileName),
              "playlisttool\n" + std::to_string(::getpid()) + "\n");

    lock.release();
    EXPECT_FALSE(holdsWriterLock(folder.path()));
    // Releasing removes the file as well as the hold.
    EXPECT_FALSE(std::filesystem::exists(folder / WriterLockFileName));
    OtherHolder next(folder.path(), "mylistctl");
    EXPECT_TRUE(next.took());
}

TEST(WriterLock, AKilledHolderLeavesNoLockAndIsNotNamedByTheNextRefusal) {
    TempFolder folder;
    OtherHolder killed(folder.path(), "playlistarchive");
    ASSERT_TRUE(killed.took());
    killed.kill();

    // The file still names the killed holder while the next one has taken
    // the lock but not yet written itself in.
    OtherHolder unnamed(folder.path(), "");
    ASSERT_TRUE(unnamed.took());
    WriterLock refused(folder.path());
    EXPECT_EQ(refused.take(), WriterLock::State::HeldElsewhere);
    // Pid 0 with the general wording is expected although the file still names playlistarchive,
    // whose process is gone.
    EXPECT_EQ(refused.holder().pid, 0);
    EXPECT_EQ(refused.refusal(),
              "Another program is using this data folder; try again when it has ended");
    unnamed.end();

    WriterLock lock(folder.path());
    EXPECT_EQ(lock.take(), WriterLock::State::Taken);
    EXPECT_TRUE(holdsWriterLock(folder.path()));
}

TEST(WriterLock, LocksOfOneProcessShareTheHoldOfTheFirst) {
    TempFolder folder;
    auto first = std::make_unique<WriterLock>(folder.path(), "LumoraPlayer2");
    ASSERT_EQ(first->take(), WriterLock::State::Taken);
    {
        // The trailing slash spells the same folder differently and must still find the first
        // hold. Leaving the block destroys second, which must not end that hold.
        WriterLock second(folder.path() + '/', "mylistctl");
        EXPECT_EQ(second.take(), WriterLock::State::Taken);
    }
    EXPECT_TRUE(holdsWriterLock(folder.path()));
    // The fork copies this process's memory, first included, so the child must not take the
    // inherited hold for its own.
    OtherHolder refused(folder.path(), "bookimport");
    EXPECT_FALSE(refused.took());
    refused.end();

    first.reset();
    EXPECT_FALSE(holdsWriterLock(folder.path()));
}

TEST(WriterLock, AFileNamingThisProcessWithoutTheLockIsNoHold) {
    // An earlier process of the same id was killed holding the lock.
    TempFolder folder;
    // Name and pid match a real hold, but no kernel lock stands behind them, so the text alone
    // must not count.
    writeFile(folder / WriterLockFileName, "LumoraPlayer2\n" + std::to_string(::getpid()) + "\n");
    EXPECT_FALSE(holdsWriterLock(folder.path()));
    WriterLock lock(folder.path(), "booktoalbum");
    EXPECT_EQ(lock.take(), WriterLock::State::Taken);
    EXPECT_TRUE(holdsWriterLock(folder.path()));
}

TEST(WriterLock, RefusalLines) {
    struct Case {
        WriterLockHolder holder;
        const char *line;
    };
    // The player's name brings the advice about its window, another name the advice to wait, and
    // an empty name drops the pid too.
    const Case cases[] = {
        {{"LumoraPlayer2", 12},
         "LumoraPlayer2 (pid 12) is using this data folder; close it or make the change in its My "
         "List window"},
        {{"playlisttool", 7},
         "playlisttool (pid 7) is using this data folder; try again when it has ended"},
        {{"", 0}, "Another program is using this data folder; try again when it has ended"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WriterLock::writerLockRefusal(c.holder), c.line);
}

TEST(WriterLock, AFolderThatIsNotThereIsUnavailable) {
    TempFolder folder;
    WriterLock lock(folder / "missing");
    EXPECT_EQ(lock.take(), WriterLock::State::Unavailable);
    // take() does not create the folder; it reports the system's error number.
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_FALSE(holdsWriterLock(folder / "missing"));
}

} // namespace
