/*
 * Carries out a menu item's command on two process objects, the program itself and an updater
 * whose exit code decides whether the item is enabled. execute() starts the program, or stops a
 * running one on a thread of its own, so the caller does not wait out the time-outs. Those threads
 * use the program's object through a plain pointer, so they are joined before it is deleted. The
 * factory picks the command class by update mode, and a command is usable only after initialize()
 * has succeeded.
 */
#include "process/ProcessCommand.h"

namespace KIVProcess {

CProcessCommandImpl::CProcessCommandImpl() = default;

CProcessCommandImpl::~CProcessCommandImpl() {
    for (Stop &stop : m_stops)
        stop.thread.join();
    m_stops.clear();
    // The add-in's own object stops a program still running as it goes.
    m_pProcess.reset();
    m_pProcessCmdUI.reset();
}

bool CProcessCommandImpl::initialize(std::unique_ptr<CProcess> process,
                                     std::unique_ptr<CProcess> updater, const std::string &caption,
                                     std::int32_t compareValue) {
    // Ownership is taken before the checks, so refused objects are deleted with the command.
    m_pProcess = std::move(process);
    m_pProcessCmdUI = std::move(updater);
    m_caption = caption;
    m_compareValue = compareValue;
    const char *failure = nullptr;
    // The order matters: both pointers are tested before isEnabled() is called through them.
    if (!m_pProcess)
        failure = "m_pProcess が無効";
    else if (!m_pProcessCmdUI)
        failure = "m_pProcessCmdUI が無効";
    else if (!m_pProcess->isEnabled())
        failure = "m_pProcess->isEnabled() = false";
    else if (!m_pProcessCmdUI->isEnabled())
        failure = "m_pProcessCmdUI->isEnabled() = false";
    if (failure) {
        m_log.write(std::string("CProcessCommandImpl::initialize(): ") + failure);
        return false;
    }
    doInitilalize();
    return true;
}

void CProcessCommandImpl::updateCmdUI(CCommandUI &commandUI) {
    commandUI.SetText(m_caption);
    if (m_pProcess->isEnabled()) {
        doUpdateCmdUI(commandUI);
        commandUI.SetCheck(m_pProcess->isWorking() ? 1 : 0);
    } else {
        commandUI.Enable(false);
    }
}

bool CProcessCommandImpl::runUpdater(bool &matches) {
    if (!m_pProcessCmdUI || !m_pProcessCmdUI->isEnabled() || !m_pProcessCmdUI->execute())
        return false;
    // The cast allows negative compare values: an exit code of 4294967295 becomes -1.
    matches = std::int32_t(m_pProcessCmdUI->getExitCode()) == m_compareValue;
    return true;
}

void CProcessCommandImpl::joinFinishedStops() {
    for (auto it = m_stops.begin(); it != m_stops.end();) {
        // Only finished stops are joined, which returns almost at once; the others stay for a
        // later call or the destructor.
        if (it->done) {
            it->thread.join();
            it = m_stops.erase(it);
        } else {
            ++it;
        }
    }
}

void CProcessCommandImpl::execute() {
    joinFinishedStops();
    if (m_pProcess->isWorking()) {
        // The stop with its time-outs runs beside the main thread.
        Stop &stop = m_stops.emplace_back();
        CProcess *process = m_pProcess.get();
        stop.thread = std::thread([process, &stop] {
            process->destroy();
            // Set last, because the element may be joined and erased once this is seen.
            stop.done = true;
        });
        return;
    }
    // A failed start shows only in the log, as execute() returns nothing.
    const bool created = m_pProcess->create();
    m_log.write(std::string("CProcessCommandImpl::execute(): m_pProcess->create()=") +
                (created ? "true" : "false"));
}

bool CProcessCommandImpl::isWorking() {
    m_log.write("CProcessCommandImpl::isWorking(): call", 0);
    return m_pProcess->isEnabled() && m_pProcess->isWorking();
}

// The first updater run that succeeds fixes the answer for this command's lifetime: with compare
// value 0, an exit code of 1 keeps the item disabled from then on.
bool CProcessCommandOnce::isEnabled() {
    if (m_bInitialized)
        return m_bEnabled;
    bool matches = false;
    // An updater that cannot run decides nothing: enabled, and tried again next time.
    if (!runUpdater(matches))
        return true;
    m_bInitialized = true;
    m_bEnabled = matches;
    return m_bEnabled;
}

void CProcessCommandAlways::doUpdateCmdUI(CCommandUI &commandUI) {
    bool matches = false;
    // Runs the updater at each update and, unlike CProcessCommandOnce, disables the item when it
    // cannot run.
    commandUI.Enable(runUpdater(matches) && matches);
}

std::unique_ptr<CProcessCommand> CProcessCommandFactoryImpl::createCommand(
    std::unique_ptr<CProcess> process, std::unique_ptr<CProcess> updater,
    const std::string &caption, int updateMode, std::int32_t compareValue) {
    // Held as the implementation type, since setLogger() and initialize() are not part of
    // CProcessCommand.
    std::unique_ptr<CProcessCommandImpl> command;
    switch (updateMode) {
    case umNone:
        m_log.write("CProcessCommandFactoryImpl::createCommand(): 引数:umNone");
        command = std::make_unique<CProcessCommandNull>();
        break;
    case umOnce:
        m_log.write("CProcessCommandFactoryImpl::createCommand(): 引数:umOnce");
        command = std::make_unique<CProcessCommandOnce>();
        break;
    case umAlways:
        m_log.write("CProcessCommandFactoryImpl::createCommand(): 引数:umAlways");
        command = std::make_unique<CProcessCommandAlways>();
        break;
    default:
        return nullptr;
    }
    // Set before initialize(), so that the reason for a refusal reaches the log.
    command->setLogger(m_log.logger());
    if (!command->initialize(std::move(process), std::move(updater), caption, compareValue)) {
        m_log.write("CProcessCommandFactoryImpl::createCommand(): "
                    "pProcessCommandImpl->initialize() 呼び出しに失敗");
        return nullptr;
    }
    return command;
}

} // namespace KIVProcess
