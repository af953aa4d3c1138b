// Starting and stopping an add-in program through the process object, beside
// the bare system calls for the same program: posix_spawn, SIGTERM, waitpid.
// The program ends on SIGTERM at once, so what is measured is the start, the
// close request and the collection of the child.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include "BenchSupport.h"
#include "RatioReporter.h"
#include "process/ProcessImpl.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The program's message socket goes to a runtime folder of the benchmark's own.
const kiv::bench::TempFolder &runtimeFolder() {
    static const kiv::bench::TempFolder folder("kiv-process-bench");
    static const bool set = ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1) == 0;
    (void)set;
    return folder;
}

const std::string &program() {
    runtimeFolder();
    static const std::string path = std::string(KIVPROC_PROGRAM_DIR) + "/kivproc_close";
    return path;
}

void BM_ProcessCreateDestroy(benchmark::State &state) {
    KIVProcess::CProcessImpl process;
    process.initialize(program(), nullptr);
    process.setWindowCloseTimeOut(5000);
    process.setThreadCloseTimeOut(5000);
    for (auto _ : state) {
        if (!process.create()) {
            state.SkipWithError("create failed");
            break;
        }
        process.destroy();
    }
}
BENCHMARK(BM_ProcessCreateDestroy)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareSpawnKillWait(benchmark::State &state) {
    std::string path = program();
    char *argv[] = {path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            break;
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_BareSpawnKillWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(argc, argv,
                               {{"process create + destroy / bare spawn, SIGTERM, waitpid",
                                 "BM_ProcessCreateDestroy", "BM_BareSpawnKillWait", 1.5}});
}
