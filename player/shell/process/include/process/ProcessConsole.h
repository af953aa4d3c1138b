// The process object of a console program: its standard streams go through
// a grabber, and a stop ends it by force after the time-out (a console
// program has no window to ask).
#pragma once

#include "process/GrabStdOut.h"
#include "process/Process.h"

#include <mutex>
#include <optional>

namespace KIVProcess {

class CProcessConsole : public CProcess {
  public:
    // Counted in bytes: 8192000 is below the 1 << 30 at which CGrabStdOutImpl::initialize() caps
    // the size it asks of the system.
    static constexpr std::size_t PipeSize = 8192000;

    explicit CProcessConsole(std::shared_ptr<CProcessBackend> backend = systemProcessBackend());
    ~CProcessConsole() override;
    // A copy would hold the id of the same started program, and two objects would then stop it.
    CProcessConsole(const CProcessConsole &) = delete;
    CProcessConsole &operator=(const CProcessConsole &) = delete;

    bool initialize(const std::string &exeFilePath,
                    std::unique_ptr<CProcessCommandLine> commandLine) override;
    void setThreadCloseTimeOut(std::uint32_t milliseconds) override { m_timeOut = milliseconds; }
    void setTerminateExitCode(std::uint32_t code) override { m_terminateExitCode = code; }
    bool setListenener(std::unique_ptr<CProcessListener> listener) override;
    bool isEnabled() override;
    bool execute() override;
    bool create() override;
    bool isWorking() override;
    bool destroy() override;
    // Gives the stored code without asking the backend, so it reads 0 until a code has been
    // stored.
    std::uint32_t getExitCode() override { return m_exitCode; }
    bool terminate() override;
    std::string getCommandLine() override;
    std::string getExeFilePath() override { return m_strExeFilePath; }
    std::uint32_t getTerminateExitCode() override { return m_terminateExitCode; }
    std::uint32_t getThreadCloseTimeOut() override { return m_timeOut; }

    // Takes the grabber.
    void setGrabStdOut(std::unique_ptr<CGrabStdOut> grab);

  private:
    bool start(ProcessId &id);
    void finish(ProcessId id);

    std::shared_ptr<CProcessBackend> m_backend;
    // Empty while there is no program; ProcessId is a plain integer with no value set aside for
    // that.
    std::optional<ProcessId> m_process;
    std::mutex m_stateMutex;
    std::string m_strExeFilePath;
    std::unique_ptr<CProcessCommandLine> m_pCommandLine;
    std::uint32_t m_exitCode = 0;
    // In milliseconds, so five seconds unless setThreadCloseTimeOut() changes it.
    std::uint32_t m_timeOut = 5000;
    std::uint32_t m_terminateExitCode = 0;
    // Recursive, so a method that holds it may call another that locks it on the same thread;
    // m_stateMutex does not allow that.
    std::recursive_mutex m_lock;
    std::unique_ptr<CProcessListener> m_listener;
    // Declared last and so destroyed first, while the listener, the command line and the backend
    // still exist.
    std::unique_ptr<CGrabStdOut> m_pGrabStdOut;
};

} // namespace KIVProcess
