// Add-in commands: the update modes over processes that stand in for the
// add-in and its updater, and the start and stop of a real program.
#include "ProcessTestSupport.h"

#include "process/ProcessCommand.h"
#include "process/ProcessFactory.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace KIVProcess;
using kivproctest::processExists;
using kivproctest::program;
using kivproctest::ReadyPipe;

namespace {

// The script and the record of one FakeProcess. It lives in the test, outside the process, so a
// test can change the answers midway and read the counts after the command has destroyed the
// process.
struct FakeState {
    bool enabled = true;
    bool canRun = true;
    // Atomic, like destroyed, because a command's stop calls destroy() from a thread of its own.
    std::atomic<bool> working{false};
    std::uint32_t exitCode = 0;
    int executed = 0;
    int created = 0;
    std::atomic<int> destroyed{0};
};

// Starts nothing: it answers from its FakeState and counts the calls. The state is held by
// reference and must outlive the command that owns this object.
class FakeProcess : public CProcess {
  public:
    explicit FakeProcess(FakeState &state) : m_state(state) {}
    bool initialize(const std::string &, std::unique_ptr<CProcessCommandLine>) override {
        return true;
    }
    void setThreadCloseTimeOut(std::uint32_t) override {}
    void setTerminateExitCode(std::uint32_t) override {}
    bool setListenener(std::unique_ptr<CProcessListener>) override { return true; }
    bool isEnabled() override { return m_state.enabled; }
    bool execute() override {
        ++m_state.executed;
        return m_state.canRun;
    }
    // A refused start is counted too, but leaves working false.
    bool create() override {
        ++m_state.created;
        m_state.working = m_state.canRun;
        return m_state.canRun;
    }
    bool isWorking() override { return m_state.working; }
    bool destroy() override {
        ++m_state.destroyed;
        m_state.working = false;
        return true;
    }
    std::uint32_t getExitCode() override { return m_state.exitCode; }
    bool terminate() override { return destroy(); }
    std::string getCommandLine() override { return {}; }
    std::string getExeFilePath() override { return {}; }
    std::uint32_t getTerminateExitCode() override { return 0; }
    std::uint32_t getThreadCloseTimeOut() override { return 0; }

  private:
    FakeState &m_state;
};

struct Shown {
    bool enabled;
    std::int32_t check;
    std::string text;
};

// Performs one update of the menu item and returns what it shows. The check starts at 5, a value
// the command does not set in these tests, so a result of 5 proves that the command left it alone.
Shown show(CProcessCommand &command) {
    CCommandUIState state;
    state.SetCheck(5); // what the item showed before
    command.updateCmdUI(state);
    return {state.getEnabled(), state.getCheck(), state.getText()};
}

// Gives null when the factory refuses the combination. compare is the exit code of the updater
// that counts as a match.
std::unique_ptr<CProcessCommand> makeCommand(FakeState &addIn, FakeState &updater, int mode,
                                             std::int32_t compare) {
    CProcessCommandFactory factory;
    return factory.createCommand(std::make_unique<FakeProcess>(addIn),
                                 std::make_unique<FakeProcess>(updater), "Tool", mode, compare);
}

// Each case gets fresh states, so no verdict carries over. A match enables the item in both umOnce
// and umAlways and a difference disables it; an updater that cannot run separates them, enabling
// under umOnce and disabling under umAlways. umNone stays disabled throughout.
TEST(ProcessCommand, TheUpdateModeDecidesFromTheUpdatersExitCode) {
    enum Updater { Matches, Differs, CannotRun };
    struct Case {
        int mode;
        Updater updater;
        bool enabled;
    };
    const Case cases[] = {
        {umOnce, Matches, true},   {umOnce, Differs, false},   {umOnce, CannotRun, true},
        {umAlways, Matches, true}, {umAlways, Differs, false}, {umAlways, CannotRun, false},
        {umNone, Matches, false},  {umNone, CannotRun, false},
    };
    for (const Case &c : cases) {
        FakeState addIn, updater;
        // The commands compare with 3, so 0 differs. CannotRun also holds the matching 3, which
        // shows that the code of a failed run is not what decides.
        updater.exitCode = c.updater == Differs ? 0 : 3;
        updater.canRun = c.updater != CannotRun;
        auto command = makeCommand(addIn, updater, c.mode, 3);
        ASSERT_TRUE(command);
        const Shown shown = show(*command);
        EXPECT_EQ(shown.enabled, c.enabled) << c.mode << " " << c.updater;
        EXPECT_EQ(shown.check, 0);
        EXPECT_EQ(shown.text, "Tool");
    }
}

// Three updates under umOnce must run the updater once and keep its verdict. A run that fails does
// not count as the one run, so two updates try twice; umAlways runs at every update.
TEST(ProcessCommand, OnceRunsItsUpdaterUntilItHasRunOnceAndAlwaysAtEveryUpdate) {
    FakeState addIn, updater;
    updater.exitCode = 3;
    auto once = makeCommand(addIn, updater, umOnce, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(show(*once).enabled);
    EXPECT_EQ(updater.executed, 1);
    // The verdict stays, whatever the updater would say now.
    updater.exitCode = 0;
    EXPECT_TRUE(show(*once).enabled);

    FakeState addIn2, failing;
    failing.canRun = false;
    auto retried = makeCommand(addIn2, failing, umOnce, 0);
    show(*retried);
    show(*retried);
    EXPECT_EQ(failing.executed, 2);

    FakeState addIn3, every;
    auto always = makeCommand(addIn3, every, umAlways, 0);
    show(*always);
    show(*always);
    EXPECT_EQ(every.executed, 2);
    // An updater whose executable went away disables the command.
    every.enabled = false;
    EXPECT_FALSE(show(*always).enabled);
    // Still 2: the missing executable was noticed without trying to run it.
    EXPECT_EQ(every.executed, 2);
}

// At creation a missing add-in, a missing updater or an unknown mode such as 7 yields no command
// at all. Once the command exists, a vanished add-in only disables its item.
TEST(ProcessCommand, AMissingExecutableRefusesTheCommandOrLaterDisablesItsItem) {
    FakeState missing, updater;
    missing.enabled = false;
    EXPECT_FALSE(makeCommand(missing, updater, umOnce, 0));
    FakeState addIn, missingUpdater;
    missingUpdater.enabled = false;
    EXPECT_FALSE(makeCommand(addIn, missingUpdater, umOnce, 0));
    FakeState any;
    EXPECT_FALSE(makeCommand(addIn, any, 7, 0));

    FakeState later, fine;
    auto command = makeCommand(later, fine, umAlways, 0);
    ASSERT_TRUE(command);
    later.enabled = false;
    const Shown shown = show(*command);
    EXPECT_FALSE(shown.enabled);
    EXPECT_EQ(shown.check, 5); // left as it was
    EXPECT_FALSE(command->isWorking());
}

// A path of nullopt makes the factory return a NullProcess, which has to pass as an updater with
// nothing to object to, unlike the missing updater that gets a command refused.
TEST(ProcessCommand, WithoutAnUpdaterProgramTheCommandIsEnabled) {
    CProcessFactory processes;
    for (int mode : {umOnce, umAlways}) {
        FakeState addIn;
        CProcessCommandFactory factory;
        auto command = factory.createCommand(
            std::make_unique<FakeProcess>(addIn),
            processes.create(std::nullopt, std::nullopt, 0, 0, 0, {}), "Tool", mode, 0);
        ASSERT_TRUE(command);
        EXPECT_TRUE(show(*command).enabled);
    }
}

// The first execute() starts the add-in and the second, finding it working, stops it.
TEST(ProcessCommand, ChoosingStartsOrStopsAndAStopIsWaitedForBeforeTheCommandGoes) {
    FakeState addIn, updater;
    auto command = makeCommand(addIn, updater, umOnce, 0);
    command->execute();
    EXPECT_EQ(addIn.created, 1);
    EXPECT_TRUE(command->isWorking());
    EXPECT_EQ(show(*command).check, 1);
    command->execute();
    // Has to come before the checks: the stop may still be running until the command is destroyed,
    // so reading the count earlier would be a race.
    command.reset();
    // The stop ran on its own thread and was joined with the command.
    EXPECT_EQ(addIn.destroyed, 1);
    EXPECT_FALSE(addIn.working);
}

// The add-in ignores SIGTERM, so its stop uses up both time-outs of 200, 400 ms in all, before the
// kill. The second execute() must return sooner than that, and destroying the command must wait
// for the rest.
TEST(ProcessCommand, ARealAddInStartsAndAStopInProgressIsJoinedAtTheEnd) {
    kiv::test::TempFolder runtime;
    kiv::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    // Created before the program starts, since the program finds the FIFO through the environment
    // it inherits.
    ReadyPipe ready;
    CProcessFactory processes;
    CProcessCommandFactory factory;
    auto command = factory.createCommand(
        processes.create(program("kivproc_ignore"), std::string(), 200, 200, 0, "CLOSE"),
        processes.create(std::nullopt, std::nullopt, 0, 0, 0, {}), "Tool", umOnce, 0);
    ASSERT_TRUE(command);
    command->execute();
    long long pid = 0;
    // The program reports only after it has set SIGTERM to be ignored, so from here on the close
    // request cannot end it early.
    ASSERT_TRUE(ready.wait(pid));
    EXPECT_TRUE(command->isWorking());
    const auto began = std::chrono::steady_clock::now();
    command->execute(); // returns at once; the stop takes both time-outs
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(400));
    command.reset();
    // A killed program that nobody has collected still counts as existing, so this also shows that
    // it was reaped.
    EXPECT_FALSE(processExists(pid));
}

} // namespace
