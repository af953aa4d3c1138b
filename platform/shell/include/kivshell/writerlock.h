// One writer per data folder. Every program that changes the library or the
// playlist sets of a data folder takes the folder's writer lock before it
// reads what it will change, and keeps it until it has saved: otherwise a
// program that saves later writes its stale copy over the other's edits.
//
// The lock is a kernel lock (flock) on the file ".kivwriter.lock" of the data
// folder, so a holder that is killed never leaves a stale lock behind. While
// it holds the lock, the holder keeps its program name and process id in the
// file, so that a refusal can name it; it removes the file as it lets go.
#pragma once

#include <string>
#include <sys/types.h>

namespace kiv::shell {

inline constexpr const char *WriterLockFileName = ".kivwriter.lock";

struct WriterLockHolder {
    std::string program; // empty when the holder could not be told
    pid_t pid = 0;       // 0 when the holder could not be told
};

class WriterLock {
  public:
    enum class State {
        NotTaken,      // take() not called yet, or released
        Taken,         // this process holds the lock
        HeldElsewhere, // another process holds it: holder() says which
        Unavailable,   // no lock file can be opened there (error() says why)
    };

    // Nothing happens until take(). `program` is the name a refusal gives to
    // other programs; empty means this program's file name.
    explicit WriterLock(std::string dataFolder, std::string program = {});
    // Releases the lock when this object took it.
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    // Takes the lock without waiting. When this process holds it already
    // (another WriterLock, in this module or another), the answer is Taken
    // and this object shares that hold: it releases nothing.
    State take();
    void release();

    State state() const { return m_state; }
    const WriterLockHolder &holder() const { return m_holder; }
    // The errno of an Unavailable answer.
    int error() const { return m_error; }
    // The one line that tells the user who holds the lock (HeldElsewhere).
    std::string refusal() const { return writerLockRefusal(m_holder); }

    static std::string writerLockRefusal(const WriterLockHolder &holder);

  private:
    std::string m_folder;
    std::string m_path;
    std::string m_program;
    int m_fd = -1;
    State m_state = State::NotTaken;
    WriterLockHolder m_holder;
    int m_error = 0;
};

// Whether this process holds the writer lock of `dataFolder`, through any
// WriterLock of any module.
bool holdsWriterLock(const std::string &dataFolder);

} // namespace kiv::shell
