// The steps of starting and stopping, over a backend that records them.
#include "process/ProcessImpl.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KIVProcess;

namespace {

// A program that ends at the wait given by `endsAtWait` (1 for the first,
// 0 never), or when killed.
class RecordingBackend : public CProcessBackend {
  public:
    // The attempt is logged even when it is refused, so a test can tell a failed start from one
    // never tried. A start that succeeds resets the wait count, which makes endsAtWait count from
    // the latest start.
    bool spawn(const std::vector<std::string> &argv, const Streams &, ProcessId &id) override {
        calls.push_back("spawn " + argv[0]);
        if (!canStart)
            return false;
        id = 42;
        running = true;
        waits = 0;
        return true;
    }
    bool isRunning(ProcessId) override { return running; }
    bool requestClose(ProcessId, const std::string &name) override {
        calls.push_back("close " + name);
        return true;
    }
    bool kill(ProcessId) override {
        calls.push_back("kill");
        running = false;
        // Differs from the fixture's terminate code 9, so a test sees which of the two the process
        // reports after a kill.
        code = 137;
        return true;
    }
    bool waitFor(ProcessId, std::uint32_t milliseconds) override {
        calls.push_back("wait " + std::to_string(milliseconds));
        // Counts only while the program runs. With endsAtWait 2 the first wait answers false and
        // the second true; with 0 the count, already 1 at the first comparison, never matches.
        if (running && ++waits == endsAtWait)
            running = false;
        return !running;
    }
    bool exitCode(ProcessId, std::uint32_t &exitCode) override {
        if (running)
            return false;
        exitCode = code;
        return true;
    }
    void release(ProcessId) override { calls.push_back("release"); }

    std::vector<std::string> calls;
    bool canStart = true;
    bool running = false;
    int waits = 0;
    int endsAtWait = 0;
    std::uint32_t code = 3;
};

class RecordingListener : public CProcessListener {
  public:
    explicit RecordingListener(std::vector<std::string> &calls) : m_calls(calls) {}
    void onCreate() override { m_calls.push_back("onCreate"); }
    void onCreated() override { m_calls.push_back("onCreated"); }
    void onDestroyed() override { m_calls.push_back("onDestroyed"); }

  private:
    std::vector<std::string> &m_calls;
};

// Backend and listener write into one log, so the tests can check the order of backend calls and
// notifications together. The listener refers to the log inside the backend, and the backend is
// declared before the process so that it is destroyed after it.
class FakeProcessTest : public ::testing::Test {
  protected:
    FakeProcessTest() : backend(std::make_shared<RecordingBackend>()), process(backend) {
        process.initialize("/opt/tool", nullptr);
        // The two time-outs differ so that the log shows which one a wait used: "wait 100" is the
        // window's, "wait 200" the thread's.
        process.setWindowCloseTimeOut(100);
        process.setThreadCloseTimeOut(200);
        process.setTerminateExitCode(9);
        process.setCloseMessage("CLOSE_TOOL");
        process.setListenener(std::make_unique<RecordingListener>(backend->calls));
    }
    using Calls = std::vector<std::string>;
    std::shared_ptr<RecordingBackend> backend;
    CProcessImpl process;
};

TEST_F(FakeProcessTest, AStopAsksOnceThenWaitsBothTimeOutsThenForces) {
    struct Case {
        int endsAtWait;
        Calls stop;
        std::uint32_t code;
    };
    // The program ends in the first wait, in the second, or not at all. Only the last is killed,
    // and it reports the configured 9 instead of the backend's 137.
    const Case cases[] = {
        {1, {"close CLOSE_TOOL", "wait 100", "release", "onDestroyed"}, 3},
        {2, {"close CLOSE_TOOL", "wait 100", "wait 200", "release", "onDestroyed"}, 3},
        {0, {"close CLOSE_TOOL", "wait 100", "wait 200", "kill", "release", "onDestroyed"}, 9},
    };
    for (const Case &c : cases) {
        // The same object starts again in each round, so a stop must leave it idle; otherwise more
        // than the three start entries would be logged.
        ASSERT_TRUE(process.create());
        EXPECT_EQ(backend->calls, (Calls{"spawn /opt/tool", "onCreate", "onCreated"}));
        backend->calls.clear();
        backend->endsAtWait = c.endsAtWait;
        EXPECT_TRUE(process.destroy());
        EXPECT_EQ(backend->calls, c.stop) << c.endsAtWait;
        EXPECT_EQ(process.getExitCode(), c.code);
        backend->calls.clear();
    }
}

TEST_F(FakeProcessTest, AnIdleObjectStopsAtOnceAndAFailedStartLeavesItIdle) {
    EXPECT_TRUE(process.destroy());
    EXPECT_TRUE(backend->calls.empty());

    backend->canStart = false;
    EXPECT_FALSE(process.create());
    EXPECT_EQ(backend->calls, (Calls{"spawn /opt/tool"}));
    EXPECT_FALSE(process.isWorking());
    EXPECT_TRUE(process.destroy());
    // Still only the spawn entry: after a failed start there is nothing to close, wait for or
    // release, and no notification is due.
    EXPECT_EQ(backend->calls.size(), 1u);
}

TEST_F(FakeProcessTest, AProgramThatEndedByItselfIsOnlyCollected) {
    ASSERT_TRUE(process.create());
    backend->running = false;
    backend->code = 5;
    backend->calls.clear();
    EXPECT_FALSE(process.isWorking());
    EXPECT_TRUE(process.destroy());
    // The log covers both isWorking() and destroy(), so the program is released exactly once
    // between them, with no close request, wait or kill.
    EXPECT_EQ(backend->calls, (Calls{"release", "onDestroyed"}));
    EXPECT_EQ(process.getExitCode(), 5u);
}

TEST_F(FakeProcessTest, ExecuteWaitsTheThreadTimeOutBeforeAskingAndNotifiesNoListener) {
    struct Case {
        int endsAtWait;
        Calls run;
        std::uint32_t code;
    };
    // Unlike a stop, the run begins with the thread time-out. A program that outlasts it goes
    // through the usual stop: close request, 100, 200, then kill.
    const Case cases[] = {
        {1, {"spawn /opt/tool", "wait 200", "release"}, 3},
        {2, {"spawn /opt/tool", "wait 200", "close CLOSE_TOOL", "wait 100", "release"}, 3},
        {0,
         {"spawn /opt/tool", "wait 200", "close CLOSE_TOOL", "wait 100", "wait 200", "kill",
          "release"},
         9},
    };
    for (const Case &c : cases) {
        backend->calls.clear();
        backend->endsAtWait = c.endsAtWait;
        EXPECT_TRUE(process.execute());
        EXPECT_EQ(backend->calls, c.run) << c.endsAtWait;
        EXPECT_EQ(process.getExitCode(), c.code);
        EXPECT_FALSE(process.isWorking());
    }
    backend->calls.clear();
    backend->canStart = false;
    // A failed start must not fetch a code: the 9 from the last round stays, where asking the
    // backend would give 1.
    backend->code = 1;
    EXPECT_FALSE(process.execute());
    EXPECT_EQ(process.getExitCode(), 9u);
}

} // namespace
