/*
 * Runs a console program with its streams tied to a CGrabStdOut, either in the background (create,
 * later destroy) or through to its end (execute). Both ways go through start(), which prepares the
 * streams and spawns, then hand the id to the grabber, and end in finish(), which waits, collects
 * the exit code and releases the id. m_lock lets one destroy() run at a time, while m_stateMutex
 * covers just short accesses to m_process, so isWorking() need not wait for a stop.
 */
#include "process/ProcessConsole.h"

#include <sys/stat.h>

namespace KIVProcess {

CProcessConsole::CProcessConsole(std::shared_ptr<CProcessBackend> backend)
    : m_backend(std::move(backend)), m_listener(std::make_unique<NullProcessListener>()),
      m_pGrabStdOut(std::make_unique<CGrabStdOut>()) {}

CProcessConsole::~CProcessConsole() {
    // Must come before the reset, since destroy() reaches m_pGrabStdOut through finish(). A
    // program still running can hold this up for m_timeOut.
    terminate();
    m_pGrabStdOut.reset();
}

bool CProcessConsole::initialize(const std::string &exeFilePath,
                                 std::unique_ptr<CProcessCommandLine> commandLine) {
    m_strExeFilePath = exeFilePath;
    m_pCommandLine = std::move(commandLine);
    return true;
}

bool CProcessConsole::setListenener(std::unique_ptr<CProcessListener> listener) {
    m_listener = listener ? std::move(listener) : std::make_unique<NullProcessListener>();
    return true;
}

void CProcessConsole::setGrabStdOut(std::unique_ptr<CGrabStdOut> grab) {
    // A null argument keeps the present grabber, because start() and finish() use the pointer
    // untested.
    if (grab)
        m_pGrabStdOut = std::move(grab);
}

bool CProcessConsole::isEnabled() {
    struct stat info {};
    return !m_strExeFilePath.empty() && ::stat(m_strExeFilePath.c_str(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

std::string CProcessConsole::getCommandLine() {
    return m_pCommandLine ? m_pCommandLine->getCommandLine() : std::string();
}

bool CProcessConsole::isWorking() {
    std::lock_guard state(m_stateMutex);
    return m_process && m_backend->isRunning(*m_process);
}

bool CProcessConsole::start(ProcessId &id) {
    std::vector<std::string> argv{m_strExeFilePath};
    std::vector<std::string> arguments;
    if (m_pCommandLine && !m_pCommandLine->getArguments(arguments)) {
        m_log.write("CProcessConsole::start(): コマンドラインの取得に失敗");
        return false;
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CProcessBackend::Streams streams{};
    if (!m_pGrabStdOut->initialize(PipeSize) || !m_pGrabStdOut->setGrab(streams))
        return false;
    if (!m_backend->spawn(argv, streams, id)) {
        m_log.write("CProcessConsole::start(): プロセスの生成に失敗");
        // No thread was started for a program that did not start.
        m_pGrabStdOut->terminate();
        return false;
    }
    return true;
}

// Waits out the time-out, ends the program by force after it, keeps the exit code.
void CProcessConsole::finish(ProcessId id) {
    if (!m_backend->waitFor(id, m_timeOut)) {
        m_backend->kill(id);
        m_exitCode = m_terminateExitCode;
    } else {
        std::uint32_t code = 0;
        if (m_backend->exitCode(id, code))
            m_exitCode = code;
    }
    m_backend->release(id);
    m_pGrabStdOut->terminate();
}

bool CProcessConsole::create() {
    destroy();
    {
        std::lock_guard state(m_stateMutex);
        if (m_process)
            return false;
    }
    ProcessId id = 0;
    if (!start(id))
        return false;
    m_listener->onCreate();
    m_pGrabStdOut->execute(id);
    {
        std::lock_guard state(m_stateMutex);
        m_process = id;
    }
    m_listener->onCreated();
    return true;
}

// The id stays local: m_process is not set, so isWorking() is false during the run and the
// listener hears nothing. A program killed at the time-out still gives true; only m_exitCode, then
// equal to m_terminateExitCode, hints at it.
bool CProcessConsole::execute() {
    destroy();
    ProcessId id = 0;
    if (!start(id))
        return false;
    m_pGrabStdOut->execute(id);
    finish(id);
    return true;
}

bool CProcessConsole::destroy() {
    // Held through the whole wait, so a second caller blocks here and then normally finds
    // m_process empty, which keeps finish() and onDestroyed() from running twice for one program.
    std::lock_guard lock(m_lock);
    std::optional<ProcessId> id;
    {
        std::lock_guard state(m_stateMutex);
        id = m_process;
    }
    if (!id)
        return true;
    finish(*id);
    {
        std::lock_guard state(m_stateMutex);
        m_process.reset();
    }
    m_listener->onDestroyed();
    return true;
}

bool CProcessConsole::terminate() {
    destroy();
    return true;
}

} // namespace KIVProcess
