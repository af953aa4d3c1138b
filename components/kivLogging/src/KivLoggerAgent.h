// The queued logger: callers only append a command to a bounded queue; a
// worker thread of its own holds the logging server and runs the commands
// on it in order.
#pragma once

#include "kivLogging.h"

#include "kivcom/object.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kivLogging {

// One queued call on the logging server.
class CLogCommand {
  public:
    virtual ~CLogCommand() = default;
    virtual bool execute(IKivLogger *logger) = 0;
};

// A line at a level: 0 trace, 1 debug, 2 info, 3 warn, 4 error, 5 fatal.
class CLogCommandImpl final : public CLogCommand {
  public:
    CLogCommandImpl(LONG level, kiv::com::Bstr text) : m_level(level), m_text(std::move(text)) {}
    bool execute(IKivLogger *logger) override;

  private:
    LONG m_level;
    kiv::com::Bstr m_text;
};

class CLogCommandInitialize final : public CLogCommand {
  public:
    explicit CLogCommandInitialize(kiv::com::Bstr name) : m_name(std::move(name)) {}
    bool execute(IKivLogger *logger) override;

  private:
    kiv::com::Bstr m_name;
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
    HRESULT queueLine(LONG level, BSTR text, VARIANT_BOOL *pResult);
    HRESULT queue(std::unique_ptr<CLogCommand> command, VARIANT_BOOL *pResult);

    std::mutex m_lock;
    std::condition_variable m_stateChanged;
    std::condition_variable m_commandsQueued;
    std::deque<std::unique_ptr<CLogCommand>> m_queue;
    WorkerState m_state = WorkerState::Starting;
    bool m_stopRequested = false;
    std::thread m_worker;
};

} // namespace kivLogging
