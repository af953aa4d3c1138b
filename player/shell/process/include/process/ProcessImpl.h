// The process object of a windowed program: started with its argument
// vector, stopped by a close request, then by force after the time-outs.
#pragma once

#include "process/Process.h"
#include "process/ProcessBackend.h"

#include <mutex>
#include <optional>

namespace KIVProcess {

class CProcessImpl : public CProcess {
  public:
    explicit CProcessImpl(std::shared_ptr<CProcessBackend> backend = systemProcessBackend());
    ~CProcessImpl() override;
    CProcessImpl(const CProcessImpl &) = delete;
    CProcessImpl &operator=(const CProcessImpl &) = delete;

    bool initialize(const std::string &exeFilePath,
                    std::unique_ptr<CProcessCommandLine> commandLine) override;
    void setThreadCloseTimeOut(std::uint32_t milliseconds) override {
        m_threadCloseTimeOut = milliseconds;
    }
    void setTerminateExitCode(std::uint32_t code) override { m_terminateExitCode = code; }
    bool setListenener(std::unique_ptr<CProcessListener> listener) override;
    bool isEnabled() override;
    bool execute() override;
    bool create() override;
    bool isWorking() override;
    bool destroy() override;
    std::uint32_t getExitCode() override { return m_exitCode; }
    bool terminate() override;
    std::string getCommandLine() override;
    std::string getExeFilePath() override { return m_strExeFilePath; }
    std::uint32_t getTerminateExitCode() override { return m_terminateExitCode; }
    std::uint32_t getThreadCloseTimeOut() override { return m_threadCloseTimeOut; }

    virtual void setWindowCloseTimeOut(std::uint32_t milliseconds) {
        m_windowCloseTimeOut = milliseconds;
    }
    virtual std::uint32_t getWindowCloseTimeOut() { return m_windowCloseTimeOut; }
    virtual std::string getCloseMessage() { return m_closeMessage; }
    virtual void setCloseMessage(const std::string &name) { m_closeMessage = name; }

    // What a log reader sees: the path (in quotes when it holds a blank)
    // and the parameter text.
    std::string generateCmdLine();

  private:
    // The path and the arguments of one start; false when they cannot be passed.
    bool buildArguments(std::vector<std::string> &argv);
    // Asks the program to close and waits as the time-outs allow, ending it by
    // force at the end; leaves its exit code in m_exitCode.
    void stopProgram(ProcessId id, std::uint32_t firstWait, std::uint32_t secondWait);
    void log(const char *operation, const std::string &text) const;

    std::shared_ptr<CProcessBackend> m_backend;
    // The started program; guarded by m_stateMutex, as a stop on another
    // thread clears it while the main thread asks whether it works.
    std::optional<ProcessId> m_process;
    std::mutex m_stateMutex;
    std::string m_strExeFilePath;
    std::unique_ptr<CProcessCommandLine> m_pCommandLine;
    std::uint32_t m_exitCode = 0;
    std::uint32_t m_windowCloseTimeOut = 5000;
    std::uint32_t m_threadCloseTimeOut = 5000;
    std::uint32_t m_terminateExitCode = 0;
    // Held for a whole stop, so that a start waits for a stop in progress.
    std::recursive_mutex m_lock;
    std::string m_closeMessage;
    std::unique_ptr<CProcessListener> m_listener;
};

} // namespace KIVProcess
