// Console programs: their output through the grabber's receiver thread.
#include "ProcessTestSupport.h"

#include "process/ProcessConsole.h"
#include "process/ProcessFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using namespace KIVProcess;
using kivproctest::program;

namespace {

// Filled by the listener and read by the test body. The tests read it without taking the mutex,
// and do so only after terminate() or execute() has returned.
struct Received {
    std::mutex mutex;
    std::string out;
    std::string err;
    std::size_t largest = 0;
    bool terminated = true;
};

// Keeps a reference, not a copy, so the Received must outlive the grabber or process that owns the
// listener. The tests declare it first, so it is destroyed last.
class RecordingListener : public CGrabStdOutListener {
  public:
    explicit RecordingListener(Received &received) : m_received(received) {}
    void onStdOut(const char *text, std::size_t length) override {
        add(m_received.out, text, length);
    }
    void onStdErr(const char *text, std::size_t length) override {
        add(m_received.err, text, length);
    }

  private:
    void add(std::string &to, const char *text, std::size_t length) {
        std::lock_guard lock(m_received.mutex);
        to.append(text, length);
        m_received.largest = std::max(m_received.largest, length);
        // Looks one place past the counted text, so each piece must come with a zero there. A
        // single piece without one leaves the flag false for good.
        m_received.terminated = m_received.terminated && text[length] == '\0';
    }
    Received &m_received;
};

TEST(GrabStdOut, OutputBeyondTheBufferArrivesInPiecesUpToTheProgramsEnd) {
    Received received;
    CGrabStdOut grab;
    grab.setListsner(std::make_unique<RecordingListener>(received));
    // Far smaller than the 5000 bytes written, so the text has to arrive in many pieces. One of
    // the 64 places goes to the closing zero, hence the limit of 63 below.
    ASSERT_TRUE(grab.initialize(64));
    CProcessBackend::Streams streams{};
    ASSERT_TRUE(grab.setGrab(streams));
    std::shared_ptr<CProcessBackend> backend = systemProcessBackend();
    ProcessId id = 0;
    // Writes 5000 bytes and ends at once: the last of it comes after the end.
    ASSERT_TRUE(backend->spawn({program("kivproc_exit"), "0", "5000"}, streams, id));
    ASSERT_TRUE(grab.execute(id));
    EXPECT_TRUE(backend->waitFor(id, 10000));
    backend->release(id);
    // Must come before the checks: the program's end alone does not mean its last output has
    // reached the listener.
    EXPECT_TRUE(grab.terminate());
    EXPECT_EQ(received.out, std::string(5000, 'x'));
    EXPECT_LE(received.largest, 63u);
    EXPECT_TRUE(received.terminated);
    EXPECT_TRUE(received.err.empty());
}

TEST(ProcessConsole, RunsToCompletionWithTheNullInputEndingAtOnce) {
    Received received;
    CProcessFactory factory;
    std::unique_ptr<CProcess> console =
        factory.createConsole(program("kivproc_exit"), std::string("4 100"), nullptr,
                              std::make_unique<RecordingListener>(received));
    ASSERT_TRUE(console);
    console->setThreadCloseTimeOut(10000);
    // Differs from the program's own code 4, so the exit code tells a forced end from a normal
    // one.
    console->setTerminateExitCode(99);
    // The program reads its input to the end before it exits: without the
    // null input's end it would be killed at the time-out with 99.
    EXPECT_TRUE(console->execute());
    EXPECT_EQ(console->getExitCode(), 4u);
    EXPECT_EQ(received.out, std::string(100, 'x'));

    EXPECT_TRUE(console->create());
    EXPECT_TRUE(console->destroy());
    EXPECT_EQ(console->getExitCode(), 4u);
}

TEST(ProcessConsole, AFailedStartLeavesNoThreadWaiting) {
    CProcessFactory factory;
    std::unique_ptr<CProcess> console =
        factory.createConsole(std::string("/nonexistent/program"), std::string(), nullptr, nullptr);
    ASSERT_TRUE(console);
    EXPECT_FALSE(console->create());
    EXPECT_FALSE(console->execute());
    EXPECT_FALSE(console->isWorking());
    // Destruction would wait for a thread that never ran; it returns.
    console.reset();

    // A missing path still gives an object, the null process, while an empty path gives no object
    // at all.
    EXPECT_TRUE(dynamic_cast<NullProcess *>(
        factory.createConsole(std::nullopt, std::nullopt, nullptr, nullptr).get()));
    EXPECT_FALSE(factory.createConsole(std::string(), std::nullopt, nullptr, nullptr));
}

} // namespace
