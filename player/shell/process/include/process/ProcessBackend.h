// What the process objects need of the system: start a program from an
// argument vector, ask it to close, end it by force, wait for it and read its
// exit code. The system one runs real programs; tests give a double.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KIVProcess {

using ProcessId = std::int64_t;

class CProcessBackend {
  public:
    // The program's standard streams: a descriptor of the caller's to hand
    // over, or NullStream for /dev/null (input) and InheritStream to share
    // the caller's.
    static constexpr int NullStream = -1;
    static constexpr int InheritStream = -2;
    using Streams = std::array<int, 3>;

    virtual ~CProcessBackend() = default;
    // Starts argv[0] (a path, never searched for) with the arguments after
    // it, in a process group of its own, with no descriptor beyond the three
    // streams. Returns once the program runs (or has failed to); false when
    // it could not be started.
    virtual bool spawn(const std::vector<std::string> &argv, const Streams &streams,
                       ProcessId &id) = 0;
    // Whether the program still runs; one that has ended is collected and
    // its exit code kept.
    virtual bool isRunning(ProcessId id) = 0;
    // Asks the program to close: the registered message of that name when
    // the program takes messages, else (and for an empty name) SIGTERM to its
    // group. False when nothing could be delivered.
    virtual bool requestClose(ProcessId id, const std::string &messageName) = 0;
    // Ends the program's group by force.
    virtual bool kill(ProcessId id) = 0;
    // Waits up to `milliseconds` for the program to end; true once it has.
    virtual bool waitFor(ProcessId id, std::uint32_t milliseconds) = 0;
    // The exit code of an ended program; a program ended by a signal gives
    // 128 and the signal number. False while it runs.
    virtual bool exitCode(ProcessId id, std::uint32_t &code) = 0;
    // Forgets the program, collecting it first (waiting for it if it runs).
    virtual void release(ProcessId id) = 0;
};

// The backend over posix_spawn, shared by every process object that is not
// given another.
std::shared_ptr<CProcessBackend> systemProcessBackend();

} // namespace KIVProcess
