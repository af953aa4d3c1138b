/*
 * Decouples callers from the logging server: queue stores a command in a ring of slots and
 * returns, and the thread in run takes the commands out in order and executes them. The worker
 * creates the server, or the null logger in its place, inside its own COM apartment and releases
 * it there. The two sides share the counters m_queued and m_taken, while m_lock guards the state,
 * the stop request and the sleep flag. start must have reported Running before commands are
 * accepted, and stop lets the queue drain before it joins the thread.
 */
#include "KivLoggerAgent.h"

#include "kivtext/text.h"

#include <chrono>
#include <cstdio>

namespace kivLogging {

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// A release that waits longer than this for the server says so; it still
// waits, since every accepted record must reach the server.
constexpr std::chrono::seconds SlowReleaseWarning{10};

// Returns an empty pointer when the ProgID is unknown or the class cannot be created, which lets
// run try the next choice.
ComPtr<IKivLogger> createLoggerByProgId(const char *progId) {
    ComPtr<IKivLogger> logger;
    std::u16string name = kiv::text::utf8ToUtf16(progId);
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(name.c_str(), &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IKivLogger::iid, logger.putVoid());
    return logger;
}

} // namespace

// The outcome of a log line is dropped, because queue has already answered the caller. An unknown
// level makes no call.
bool CLogCommand::execute(IKivLogger *logger) const {
    VARIANT_BOOL result = VARIANT_FALSE;
    switch (level) {
    case Initialize:
        return SUCCEEDED(logger->initializeLog(text.get(), &result)) && result == VARIANT_TRUE;
    case KivLogTrace:
        logger->trace(text.get(), &result);
        break;
    case KivLogDebug:
        logger->debug(text.get(), &result);
        break;
    case KivLogInfo:
        logger->info(text.get(), &result);
        break;
    case KivLogWarn:
        logger->warn(text.get(), &result);
        break;
    case KivLogError:
        logger->error(text.get(), &result);
        break;
    case KivLogFatal:
        logger->fatal(text.get(), &result);
        break;
    default:
        break;
    }
    return true;
}

HRESULT CKivLoggerAgent::create(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<CKivLoggerAgent> agent = kiv::com::makeCom<CKivLoggerAgent>();
    if (!agent)
        return E_OUTOFMEMORY;
    // On failure the thread is already joined or was never started, so the destructor's stop finds
    // nothing to join.
    if (FAILED(agent->start()))
        return E_FAIL;
    return agent->QueryInterface(riid, ppv);
}

// Waits until the worker has either obtained a logger or given up, so create can report the
// failure to its caller. In the second case the thread is joined here.
HRESULT CKivLoggerAgent::start() {
    try {
        m_worker = std::thread(&CKivLoggerAgent::run, this);
    } catch (const std::system_error &) {
        return E_FAIL;
    }
    std::unique_lock lock(m_lock);
    m_stateChanged.wait(lock, [this] { return m_state != WorkerState::Starting; });
    if (m_state == WorkerState::Running)
        return S_OK;
    lock.unlock();
    m_worker.join();
    return E_FAIL;
}

CKivLoggerAgent::~CKivLoggerAgent() {
    stop();
}

void CKivLoggerAgent::stop() {
    if (!m_worker.joinable())
        return;
    std::unique_lock lock(m_lock);
    // Set under the lock, so the worker cannot miss it between its last check and its wait. From
    // here on queue refuses new commands.
    m_stopRequested = true;
    m_commandsQueued.notify_one();
    if (!m_stateChanged.wait_for(lock, SlowReleaseWarning,
                                 [this] { return m_state == WorkerState::Ended; })) {
        std::fprintf(stderr,
                     "kivLogging.KivLoggerAgent: still delivering %zu queued records to the "
                     "logging server after %lld s\n",
                     waiting(), static_cast<long long>(SlowReleaseWarning.count()));
        m_stateChanged.wait(lock, [this] { return m_state == WorkerState::Ended; });
    }
    lock.unlock();
    m_worker.join();
}

void CKivLoggerAgent::run() {
    auto end = [this] {
        std::lock_guard lock(m_lock);
        m_state = WorkerState::Ended;
        m_stateChanged.notify_all();
    };
    // The server belongs to this thread's apartment and is used only here.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        end();
        return;
    }
    ComPtr<IKivLogger> logger = createLoggerByProgId(ProgIdLoggingServer);
    if (!logger)
        logger = createLoggerByProgId(ProgIdKivLoggerNull);
    if (!logger) {
        CoUninitialize();
        end();
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_state = WorkerState::Running;
        m_stateChanged.notify_all();
    }

    std::uint64_t taken = 0;
    for (;;) {
        // Pairs with the release store in queue: once the new count is seen, the text and level of
        // the slots below it are visible too.
        const std::uint64_t queued = m_queued.load(std::memory_order_acquire);
        // The lock is never held while the server runs a command, so callers
        // are not held up by a slow server.
        while (taken != queued) {
            const CLogCommand &command = m_slots[taken % m_slots.size()];
            // Counting the command before running it keeps its slot reserved. While command 0
            // runs, m_taken is 1 and callers can fill slots 1 to 1000, bringing m_queued to 1001;
            // waiting() is then 1000 and queue refuses. Slot 0 (1001 % 1001) comes free only when
            // m_taken reaches 2, after command 0 has finished.
            m_taken.store(++taken, std::memory_order_release);
            command.execute(logger.get());
        }
        std::unique_lock lock(m_lock);
        // Looks again under the lock, as a command may have arrived since the last load. The stop
        // request counts only once the queue is empty, so accepted commands still run.
        if (m_queued.load(std::memory_order_relaxed) != taken)
            continue;
        if (m_stopRequested)
            break;
        m_workerAsleep = true;
        m_commandsQueued.wait(lock, [&] {
            return m_queued.load(std::memory_order_relaxed) != taken || m_stopRequested;
        });
        m_workerAsleep = false;
    }

    // The server has to be released before its apartment closes, and both before Ended is
    // announced.
    logger.reset();
    CoUninitialize();
    end();
}

std::size_t CKivLoggerAgent::waiting() const {
    return static_cast<std::size_t>(m_queued.load(std::memory_order_relaxed) -
                                    m_taken.load(std::memory_order_acquire));
}

// Never waits for room: a full queue, a stopping agent or an ended worker gives S_OK with
// VARIANT_FALSE.
HRESULT CKivLoggerAgent::queue(LONG level, BSTR text, VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    bool accepted = false;
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        if (waiting() < MaxQueuedCommands && m_state == WorkerState::Running && !m_stopRequested) {
            const std::uint64_t queued = m_queued.load(std::memory_order_relaxed);
            CLogCommand &slot = m_slots[queued % m_slots.size()];
            slot.text = Bstr::copyOf(text);
            // Tells a failed copy from a null text, which is allowed. Returning here leaves
            // m_queued unchanged, so the worker never sees the half-filled slot.
            if (text && slot.text.isNull())
                return E_OUTOFMEMORY;
            slot.level = level;
            m_queued.store(queued + 1, std::memory_order_release);
            accepted = true;
            // A worker that is still draining finds the command by itself;
            // waking it per record would cost every caller a system call.
            wake = m_workerAsleep;
            // Cleared by the first caller, so others that queue before the worker gets going do
            // not notify it again.
            m_workerAsleep = false;
        }
    }
    if (wake)
        m_commandsQueued.notify_one();
    *pResult = kiv::com::toVariantBool(accepted);
    return S_OK;
}

HRESULT CKivLoggerAgent::initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) {
    return queue(CLogCommand::Initialize, CreationName, pResult);
}

HRESULT CKivLoggerAgent::fatal(BSTR LogString, VARIANT_BOOL *pResult) {
    return queue(KivLogFatal, LogString, pResult);
}
HRESULT CKivLoggerAgent::error(BSTR LogString, VARIANT_BOOL *pResult) {
    return queue(KivLogError, LogString, pResult);
}
HRESULT CKivLoggerAgent::warn(BSTR LogString, VARIANT_BOOL *pResult) {
    return queue(KivLogWarn, LogString, pResult);
}
HRESULT CKivLoggerAgent::info(BSTR LogString, VARIANT_BOOL *pResult) {
    return queue(KivLogInfo, LogString, pResult);
}
HRESULT CKivLoggerAgent::debug(BSTR LogString, VARIANT_BOOL *pResult) {
    return queue(KivLogDebug, LogString, pResult);
}
HRESULT CKivLoggerAgent::trace(BSTR LogString, VARIANT_BOOL *pResult) {
    return queue(KivLogTrace, LogString, pResult);
}

} // namespace kivLogging
