// The process object over real programs, with short time-outs.
#include "ProcessTestSupport.h"

#include "process/ProcessFactory.h"
#include "process/ProcessImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KIVProcess;
using kivproctest::processExists;
using kivproctest::program;
using kivproctest::ReadyPipe;

namespace {

constexpr std::uint32_t TimeOut = 200;
constexpr std::uint32_t TerminateCode = 99;

std::unique_ptr<CProcessImpl> makeProcess(const std::string &path, const std::string &parameters,
                                          const std::string &message = {},
                                          std::uint32_t timeOut = TimeOut) {
    auto process = std::make_unique<CProcessImpl>();
    process->initialize(path, std::make_unique<CProcessCommandLineImpl>(parameters));
    process->setWindowCloseTimeOut(timeOut);
    process->setThreadCloseTimeOut(timeOut);
    process->setTerminateExitCode(TerminateCode);
    process->setCloseMessage(message);
    return process;
}

class ProcessTest : public ::testing::Test {
  protected:
    kiv::test::TempFolder runtime;
    kiv::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ReadyPipe ready;
};

TEST_F(ProcessTest, TheProgramGetsExactlyItsPathAndArgumentsAndNoOtherDescriptor) {
    // A descriptor of ours without close-on-exec, as a listening socket may be.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    for (const std::string &path : {program("kivproc_argv"), program("with blank/kivproc argv")}) {
        auto process = makeProcess(path, "-a 1 \"two words\"");
        ASSERT_TRUE(process->isEnabled());
        ASSERT_TRUE(process->create()) << path;
        ReadyPipe::Report report;
        ASSERT_TRUE(ready.wait(report));
        EXPECT_EQ(report.argv, (std::vector<std::string>{path, "-a", "1", "two words"}));
        EXPECT_EQ(report.descriptors, 0);
        EXPECT_TRUE(process->isWorking());
        EXPECT_TRUE(process->destroy());
        EXPECT_FALSE(processExists(report.pid));
    }
    ::close(socket);

    auto blank = makeProcess(program("with blank/kivproc argv"), "-a 1");
    EXPECT_EQ(blank->generateCmdLine(), "\"" + program("with blank/kivproc argv") + "\" -a 1");
    auto plain = makeProcess(program("kivproc_argv"), "");
    EXPECT_EQ(plain->generateCmdLine(), program("kivproc_argv"));
}

TEST_F(ProcessTest, AProgramThatHonoursTheCloseRequestEndsWithItsOwnCode) {
    // By registered message, and by SIGTERM for the empty message name.
    // The program ends as soon as it is asked, but a sanitized build's exit
    // can take longer than the short time-out on a busy machine: wait as
    // long as it needs, it is never killed here.
    constexpr std::uint32_t Patient = 20000;
    for (const char *message : {"KIV_TEST_CLOSE", ""}) {
        auto process = makeProcess(program("kivproc_close"), "KIV_TEST_CLOSE", message, Patient);
        ASSERT_TRUE(process->create());
        long long pid = 0;
        ASSERT_TRUE(ready.wait(pid));
        EXPECT_TRUE(process->destroy());
        EXPECT_EQ(process->getExitCode(), 7u) << message;
        EXPECT_FALSE(process->isWorking());
        EXPECT_FALSE(processExists(pid));
    }
}

TEST_F(ProcessTest, AProgramThatIgnoresTheRequestIsKilledAfterBothTimeOuts) {
    auto process = makeProcess(program("kivproc_ignore"), "", "KIV_TEST_CLOSE");
    ASSERT_TRUE(process->create());
    long long pid = 0;
    ASSERT_TRUE(ready.wait(pid));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(process->destroy());
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2 * TimeOut));
    EXPECT_EQ(process->getExitCode(), TerminateCode);
    EXPECT_FALSE(processExists(pid));
    // Idle now: a second stop has nothing to do.
    EXPECT_TRUE(process->destroy());
}

TEST_F(ProcessTest, ExecuteRunsToCompletionAndClosesOrKillsAnOverrunningProgram) {
    struct Case {
        std::string program;
        std::string parameters;
        // Long enough for the program to be up (its signal handling in place)
        // on a busy machine; the one that ends by itself may take all it needs.
        std::uint32_t threadTimeOut;
        // The one that honours the close request is given all the time its
        // (sanitized) exit takes; the one that ignores it is killed.
        std::uint32_t windowTimeOut;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"kivproc_exit", "3", 10000, TimeOut, 3},
        {"kivproc_close", "KIV_TEST_CLOSE", 1000, 20000, 7},
        {"kivproc_ignore", "", 1000, TimeOut, TerminateCode},
    };
    for (const Case &c : cases) {
        auto process = makeProcess(program(c.program), c.parameters, "KIV_TEST_CLOSE");
        process->setThreadCloseTimeOut(c.threadTimeOut);
        process->setWindowCloseTimeOut(c.windowTimeOut);
        EXPECT_TRUE(process->execute()) << c.program;
        EXPECT_EQ(process->getExitCode(), c.code) << c.program;
        EXPECT_FALSE(process->isWorking());
        long long pid = 0;
        ASSERT_TRUE(ready.wait(pid));
        EXPECT_FALSE(processExists(pid)) << c.program;
    }
}

TEST_F(ProcessTest, CreatingTwiceStopsTheFirstProgram) {
    auto process = makeProcess(program("kivproc_argv"), "");
    ASSERT_TRUE(process->create());
    long long first = 0;
    ASSERT_TRUE(ready.wait(first));
    ASSERT_TRUE(process->create());
    long long second = 0;
    ASSERT_TRUE(ready.wait(second));
    EXPECT_NE(first, second);
    EXPECT_FALSE(processExists(first));
    EXPECT_TRUE(processExists(second));
    process.reset();
    EXPECT_FALSE(processExists(second));
}

TEST_F(ProcessTest, AProgramThatEndsByItselfIsCollectedAndItsCodeKept) {
    auto process = makeProcess(program("kivproc_exit"), "5");
    ASSERT_TRUE(process->create());
    long long pid = 0;
    ASSERT_TRUE(ready.wait(pid));
    // Wait for its end without collecting it: that is the process object's job.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(process->isWorking());
    EXPECT_FALSE(processExists(pid));
    EXPECT_TRUE(process->destroy());
    EXPECT_EQ(process->getExitCode(), 5u);
}

TEST_F(ProcessTest, StartsThatCannotHappenFail) {
    auto missing = makeProcess((runtime.path() / "no such program").string(), "");
    EXPECT_FALSE(missing->isEnabled());
    EXPECT_FALSE(missing->create());
    EXPECT_FALSE(missing->execute());
    EXPECT_FALSE(missing->isWorking());

    auto nul = makeProcess(program("kivproc_argv"), std::string("a\0b", 3));
    EXPECT_FALSE(nul->create());
    EXPECT_FALSE(nul->isWorking());
}

TEST(ProcessFactory, NoPathGivesTheNullProcessAndAnEmptyPathNone) {
    CProcessFactory factory;
    std::unique_ptr<CProcess> none = factory.create(std::nullopt, std::string("x"), 1, 2, 3, "M");
    ASSERT_TRUE(none);
    EXPECT_TRUE(dynamic_cast<NullProcess *>(none.get()));
    EXPECT_TRUE(none->isEnabled());
    EXPECT_TRUE(none->execute());
    EXPECT_EQ(none->getExitCode(), 0u);
    EXPECT_FALSE(none->isWorking());
    EXPECT_EQ(none->getThreadCloseTimeOut(), 0u);

    EXPECT_FALSE(factory.create(std::string(), std::string("x"), 1, 2, 3, "M"));

    std::unique_ptr<CProcess> made =
        factory.create(std::string("/bin/true"), std::string("-a 1"), 10, 20, 30, "CLOSE");
    auto *process = dynamic_cast<CProcessImpl *>(made.get());
    ASSERT_TRUE(process);
    EXPECT_EQ(process->getWindowCloseTimeOut(), 10u);
    EXPECT_EQ(process->getThreadCloseTimeOut(), 20u);
    EXPECT_EQ(process->getTerminateExitCode(), 30u);
    EXPECT_EQ(process->getCloseMessage(), "CLOSE");
    EXPECT_EQ(process->getCommandLine(), "-a 1");
    EXPECT_EQ(process->getExeFilePath(), "/bin/true");
}

} // namespace
