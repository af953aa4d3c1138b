/*
 * Builds configured CProcess objects, choosing by the path: none gives a NullProcess, an empty one
 * gives nullptr, and any other a CProcessImpl or, from createConsole(), a CProcessConsole with its
 * grabber. The overloads taking parameter text turn it into a command line object through wrap()
 * and pass it to those taking such an object. Each real process shares the factory's backend and
 * gets its logger.
 */
#include "process/ProcessFactory.h"

#include "process/ProcessConsole.h"
#include "process/ProcessImpl.h"

namespace KIVProcess {

namespace {

// No parameters and empty parameters differ: nullopt gives a null command line, which the
// processes test for, while an empty string gives an object whose getArguments() yields no
// arguments. Either way argv ends up holding just the executable path.
std::unique_ptr<CProcessCommandLine> wrap(const std::optional<std::string> &parameters) {
    if (!parameters)
        return nullptr;
    return std::make_unique<CProcessCommandLineImpl>(*parameters);
}

} // namespace

CProcessFactoryImpl::CProcessFactoryImpl(std::shared_ptr<CProcessBackend> backend)
    : m_backend(std::move(backend)) {}

std::unique_ptr<CProcess> CProcessFactoryImpl::create(const std::optional<std::string> &path,
                                                      const std::optional<std::string> &parameters,
                                                      std::uint32_t windowCloseTimeOut,
                                                      std::uint32_t threadCloseTimeOut,
                                                      std::uint32_t terminateExitCode,
                                                      const std::string &closeMessage) {
    return create(path, wrap(parameters), windowCloseTimeOut, threadCloseTimeOut, terminateExitCode,
                  closeMessage);
}

std::unique_ptr<CProcess>
CProcessFactoryImpl::create(const std::optional<std::string> &path,
                            std::unique_ptr<CProcessCommandLine> commandLine,
                            std::uint32_t windowCloseTimeOut, std::uint32_t threadCloseTimeOut,
                            std::uint32_t terminateExitCode, const std::string &closeMessage) {
    // A missing path is a valid choice, not an error: the caller gets an object it can call like
    // any other, whereas the nullptr returned further down means failure and has to be tested for.
    if (!path) {
        m_log.write("CProcessFactoryImpl::create(): NullProcess 作成指定");
        return std::make_unique<NullProcess>();
    }
    if (path->empty()) {
        m_log.write("CProcessFactoryImpl::create(): 実行パスは空白");
        return nullptr;
    }
    auto process = std::make_unique<CProcessImpl>(m_backend);
    // Set first because CProcessImpl::initialize() already logs.
    process->setLogger(m_log.logger());
    if (!process->initialize(*path, std::move(commandLine))) {
        m_log.write("CProcessFactoryImpl::create(): オブジェクトの初期化に失敗");
        return nullptr;
    }
    process->setWindowCloseTimeOut(windowCloseTimeOut);
    process->setThreadCloseTimeOut(threadCloseTimeOut);
    process->setTerminateExitCode(terminateExitCode);
    process->setCloseMessage(closeMessage);
    return process;
}

std::unique_ptr<CProcess> CProcessFactoryImpl::createConsole(
    const std::optional<std::string> &path, const std::optional<std::string> &parameters,
    std::unique_ptr<CInputStream> input, std::unique_ptr<CGrabStdOutListener> listener) {
    return createConsole(path, wrap(parameters), std::move(input), std::move(listener));
}

std::unique_ptr<CProcess> CProcessFactoryImpl::createConsole(
    const std::optional<std::string> &path, std::unique_ptr<CProcessCommandLine> commandLine,
    std::unique_ptr<CInputStream> input, std::unique_ptr<CGrabStdOutListener> listener) {
    if (!path) {
        m_log.write("CProcessFactoryImpl::createConsole(): NullProcess 作成指定");
        return std::make_unique<NullProcess>();
    }
    if (path->empty()) {
        m_log.write("CProcessFactoryImpl::createConsole(): 実行パスは空白");
        return nullptr;
    }
    // No time-out or terminate exit code is set here, so the console process keeps its own initial
    // values unless the caller changes them through CProcess.
    auto process = std::make_unique<CProcessConsole>(m_backend);
    process->setLogger(m_log.logger());
    if (!process->initialize(*path, std::move(commandLine))) {
        m_log.write("CProcessFactoryImpl::createConsole(): オブジェクトの初期化に失敗");
        return nullptr;
    }
    auto grab = std::make_unique<CGrabStdOut>();
    grab->setLogger(m_log.logger());
    // Both objects were taken by value, so after a failure the caller does not get them back. When
    // the input stream is refused, the listener is not even offered.
    if (!grab->setInputStream(std::move(input)) || !grab->setListsner(std::move(listener))) {
        m_log.write("CProcessFactoryImpl::create(): Grabの初期化に失敗");
        return nullptr;
    }
    process->setGrabStdOut(std::move(grab));
    return process;
}

} // namespace KIVProcess
