/*
 * Runs a program without capturing its output, in the background (create, later destroy) or to its
 * end within a time limit (execute). Both build argv with buildArguments() and spawn through the
 * backend; stopProgram() does the polite-then-forced stop for either. m_process names the
 * background program only: m_stateMutex guards short accesses to it, and m_lock keeps stops from
 * overlapping, so isWorking() can answer while a stop is waiting. Each id from a successful spawn
 * is released once its exit code has been dealt with.
 */
#include "process/ProcessImpl.h"

#include "process/ArgumentBuilder.h"

#include <sys/stat.h>

namespace KIVProcess {

// Fills arguments even when it returns false, replacing what was there, so a caller must test the
// result before using them. The text \"-a 1\" gives the two arguments -a and 1.
bool CProcessCommandLineImpl::getArguments(std::vector<std::string> &arguments) {
    CArgumentBuilder builder;
    builder.addText(m_text, false);
    arguments = builder.arguments();
    return builder.isValid();
}

CProcessImpl::CProcessImpl(std::shared_ptr<CProcessBackend> backend)
    : m_backend(std::move(backend)), m_listener(std::make_unique<NullProcessListener>()) {}

CProcessImpl::~CProcessImpl() {
    // Stops a background program still running, so destruction can block for both close time-outs
    // together.
    terminate();
}

void CProcessImpl::log(const char *operation, const std::string &text) const {
    m_log.write(std::string("CProcessImpl::") + operation + "(): " + text);
}

bool CProcessImpl::initialize(const std::string &exeFilePath,
                              std::unique_ptr<CProcessCommandLine> commandLine) {
    log("initialize", "call");
    m_strExeFilePath = exeFilePath;
    m_pCommandLine = std::move(commandLine);
    log("initialize", "finish");
    return true;
}

bool CProcessImpl::setListenener(std::unique_ptr<CProcessListener> listener) {
    m_listener = listener ? std::move(listener) : std::make_unique<NullProcessListener>();
    return true;
}

bool CProcessImpl::isEnabled() {
    struct stat info {};
    return !m_strExeFilePath.empty() && ::stat(m_strExeFilePath.c_str(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

std::string CProcessImpl::getCommandLine() {
    return m_pCommandLine ? m_pCommandLine->getCommandLine() : std::string();
}

// Serves the log only; the spawn gets the separate strings of buildArguments(), so the quoting
// here has no effect on the program. The path /opt/my tool with parameters -a 1 reads "/opt/my
// tool" -a 1.
std::string CProcessImpl::generateCmdLine() {
    std::string line = m_strExeFilePath.find(' ') != std::string::npos
                           ? "\"" + m_strExeFilePath + "\""
                           : m_strExeFilePath;
    const std::string parameters = getCommandLine();
    if (!parameters.empty())
        line += " " + parameters;
    return line;
}

bool CProcessImpl::buildArguments(std::vector<std::string> &argv) {
    std::vector<std::string> arguments;
    if (m_pCommandLine && !m_pCommandLine->getArguments(arguments)) {
        log("buildArguments",
            "コマンドラインの取得に失敗: NUL in the parameters of " + m_strExeFilePath);
        return false;
    }
    // A C string ends at its first NUL, so such a path would name a different file once handed to
    // the system. argv is touched only after this check, and stays as it was on failure.
    if (m_strExeFilePath.find('\0') != std::string::npos)
        return false;
    argv.clear();
    argv.push_back(m_strExeFilePath);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return true;
}

bool CProcessImpl::isWorking() {
    std::lock_guard state(m_stateMutex);
    return m_process && m_backend->isRunning(*m_process);
}

bool CProcessImpl::create() {
    log("create", "call");
    destroy();
    {
        std::lock_guard state(m_stateMutex);
        if (m_process) {
            log("create", "停止したはずのプロセスが有効なまま");
            return false;
        }
    }
    std::vector<std::string> argv;
    if (!buildArguments(argv))
        return false;
    log("create", generateCmdLine());
    ProcessId id = 0;
    if (!m_backend->spawn(argv,
                          {CProcessBackend::NullStream, CProcessBackend::InheritStream,
                           CProcessBackend::InheritStream},
                          id)) {
        log("create", "プロセスの生成に失敗");
        return false;
    }
    {
        // Published before the listener is called, so a listener asking isWorking() from
        // onCreate() already sees the new program.
        std::lock_guard state(m_stateMutex);
        m_process = id;
    }
    // The program runs once the spawn returns; nothing waits for it to become
    // idle, so a program that hangs at its start cannot hang the player.
    m_listener->onCreate();
    m_listener->onCreated();
    log("create", "finish");
    return true;
}

void CProcessImpl::stopProgram(ProcessId id, std::uint32_t firstWait, std::uint32_t secondWait) {
    // One request per program: a second SIGTERM or message only repeats it.
    m_backend->requestClose(id, m_closeMessage);
    // The second wait starts only if the first runs out. With waits of 200 and 300 the kill comes
    // after 500 at the earliest, and m_exitCode then takes the configured value, not one read from
    // the backend.
    if (!m_backend->waitFor(id, firstWait) && !m_backend->waitFor(id, secondWait)) {
        log("stopProgram", "プロセス終了のタイムアウト時間を経過した");
        m_backend->kill(id);
        m_exitCode = m_terminateExitCode;
        return;
    }
    std::uint32_t code = 0;
    if (m_backend->exitCode(id, code))
        m_exitCode = code;
}

bool CProcessImpl::destroy() {
    std::lock_guard lock(m_lock);
    log("destroy", "call");
    std::optional<ProcessId> id;
    {
        std::lock_guard state(m_stateMutex);
        id = m_process;
    }
    if (!id) {
        log("destroy", "finish");
        return true;
    }
    // A program that ended by itself needs no close request, but its code must still be read
    // before release() gives up the id.
    if (m_backend->isRunning(*id)) {
        stopProgram(*id, m_windowCloseTimeOut, m_threadCloseTimeOut);
    } else {
        std::uint32_t code = 0;
        if (m_backend->exitCode(*id, code))
            m_exitCode = code;
    }
    m_backend->release(*id);
    {
        std::lock_guard state(m_stateMutex);
        m_process.reset();
    }
    m_listener->onDestroyed();
    log("destroy", "finish");
    return true;
}

bool CProcessImpl::execute() {
    log("execute", "call");
    destroy();
    std::vector<std::string> argv;
    if (!buildArguments(argv))
        return false;
    log("execute", generateCmdLine());
    ProcessId id = 0;
    if (!m_backend->spawn(argv,
                          {CProcessBackend::NullStream, CProcessBackend::InheritStream,
                           CProcessBackend::InheritStream},
                          id)) {
        log("execute", "プロセスの生成に失敗");
        return false;
    }
    // The run itself is limited by m_threadCloseTimeOut, and stopProgram() may then use both
    // time-outs again: with 100 for the window and 300 for the thread, the waits add up to 300 +
    // 100 + 300 = 700. The result is true even after a kill.
    if (m_backend->waitFor(id, m_threadCloseTimeOut)) {
        std::uint32_t code = 0;
        if (m_backend->exitCode(id, code))
            m_exitCode = code;
    } else {
        stopProgram(id, m_windowCloseTimeOut, m_threadCloseTimeOut);
    }
    m_backend->release(id);
    log("execute", "finish");
    return true;
}

bool CProcessImpl::terminate() {
    destroy();
    return true;
}

} // namespace KIVProcess
