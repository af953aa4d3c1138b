// The queued logger: callers only append a command to a bounded queue; a
// worker thread of its own holds the logging server and runs the commands
// on it in order.
#pragma once

#include "kivLogging.h"

#include "kivcom/object.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kivLogging {

// One queued call on the logging server: a line at a level (0 trace, 1 debug,
// 2 info, 3 warn, 4 error, 5 fatal) or the server's initialisation with a
// creation name.
struct CLogCommand {
    static constexpr LONG Initialize = -1;

    // Runs the call on `logger`; false when an initialisation failed.
    bool execute(IKivLogger *logger) const;

    LONG level = Initialize;
    kiv::com::Bstr text;
};

class CKivLoggerAgent final
    : public kiv::com::ComObject<CKivLoggerAgent, IKivLoggerAgent, IKivLogger> {
  public:
    static constexpr std::size_t MaxQueuedCommands = 1000;

    // Creates the agent with its worker; fails when the worker cannot create
    // the logging server nor the null logger.
    static HRESULT create(REFIID riid, void **ppv);
    // Runs every accepted command before returning.
    ~CKivLoggerAgent() override;

    HRESULT initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) override;
    HRESULT fatal(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT error(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT warn(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT info(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT debug(BSTR LogString, VARIANT_BOOL *pResult) override;
    HRESULT trace(BSTR LogString, VARIANT_BOOL *pResult) override;

  private:
    enum class WorkerState { Starting, Running, Ended };

    HRESULT start();
    void stop();
    void run();
    HRESULT queue(LONG level, BSTR text, VARIANT_BOOL *pResult);
    std::size_t waiting() const;

    // The commands live in a ring of slots: the callers fill slot `m_queued`
    // under the lock, the worker runs them without it. A slot's text is
    // replaced by the next caller that fills the slot, so every text is
    // allocated and freed on the callers' side and nothing is allocated per
    // record across the two threads. One slot more than the bound keeps the
    // slot the worker is running apart from the ones callers may fill.
    std::array<CLogCommand, MaxQueuedCommands + 1> m_slots;

    std::mutex m_lock;
    std::condition_variable m_stateChanged;
    std::condition_variable m_commandsQueued;
    WorkerState m_state = WorkerState::Starting;
    bool m_stopRequested = false;
    // Set by the worker while it waits for commands; the caller that clears it
    // wakes the worker. A worker that is still draining is not woken per record.
    bool m_workerAsleep = false;
    // Commands queued so far; written under the lock, read by the worker.
    alignas(64) std::atomic<std::uint64_t> m_queued{0};
    // Commands the worker has taken off the queue so far; written by the
    // worker alone, each before it runs the command, and after the one before
    // has run.
    alignas(64) std::atomic<std::uint64_t> m_taken{0};
    std::thread m_worker;
};

} // namespace kivLogging
