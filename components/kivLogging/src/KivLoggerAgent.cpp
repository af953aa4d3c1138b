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

ComPtr<IKivLogger> createLoggerByProgId(const char *progId) {
    ComPtr<IKivLogger> logger;
    std::u16string name = kiv::text::utf8ToUtf16(progId);
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(name.c_str(), &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IKivLogger::iid, logger.putVoid());
    return logger;
}

} // namespace

bool CLogCommandImpl::execute(IKivLogger *logger) {
    VARIANT_BOOL ignored = VARIANT_FALSE;
    switch (m_level) {
    case KivLogTrace:
        logger->trace(m_text.get(), &ignored);
        break;
    case KivLogDebug:
        logger->debug(m_text.get(), &ignored);
        break;
    case KivLogInfo:
        logger->info(m_text.get(), &ignored);
        break;
    case KivLogWarn:
        logger->warn(m_text.get(), &ignored);
        break;
    case KivLogError:
        logger->error(m_text.get(), &ignored);
        break;
    case KivLogFatal:
        logger->fatal(m_text.get(), &ignored);
        break;
    default:
        break;
    }
    return true;
}

bool CLogCommandInitialize::execute(IKivLogger *logger) {
    VARIANT_BOOL ready = VARIANT_FALSE;
    return SUCCEEDED(logger->initializeLog(m_name.get(), &ready)) && ready == VARIANT_TRUE;
}

HRESULT CKivLoggerAgent::create(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<CKivLoggerAgent> agent = kiv::com::makeCom<CKivLoggerAgent>();
    if (!agent)
        return E_OUTOFMEMORY;
    if (FAILED(agent->start()))
        return E_FAIL;
    return agent->QueryInterface(riid, ppv);
}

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
    m_stopRequested = true;
    m_commandsQueued.notify_one();
    if (!m_stateChanged.wait_for(lock, SlowReleaseWarning,
                                 [this] { return m_state == WorkerState::Ended; })) {
        std::fprintf(stderr,
                     "kivLogging.KivLoggerAgent: still delivering %zu queued records to the "
                     "logging server after %lld s\n",
                     m_queue.size(), static_cast<long long>(SlowReleaseWarning.count()));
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

    std::unique_lock lock(m_lock);
    for (;;) {
        m_commandsQueued.wait(lock, [this] { return !m_queue.empty() || m_stopRequested; });
        // The lock is never held while the server runs a command, so callers
        // are not held up by a slow server.
        while (!m_queue.empty()) {
            std::unique_ptr<CLogCommand> command = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            command->execute(logger.get());
            command.reset();
            lock.lock();
        }
        if (m_stopRequested)
            break;
    }
    lock.unlock();

    logger.reset();
    CoUninitialize();
    end();
}

HRESULT CKivLoggerAgent::queue(std::unique_ptr<CLogCommand> command, VARIANT_BOOL *pResult) {
    bool accepted = false;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.size() < MaxQueuedCommands && m_state == WorkerState::Running &&
            !m_stopRequested) {
            m_queue.push_back(std::move(command));
            accepted = true;
        }
    }
    if (accepted)
        m_commandsQueued.notify_one();
    *pResult = kiv::com::toVariantBool(accepted);
    return S_OK;
}

HRESULT CKivLoggerAgent::queueLine(LONG level, BSTR text, VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    try {
        Bstr copy = Bstr::copyOf(text);
        if (text && copy.isNull())
            return E_OUTOFMEMORY;
        return queue(std::make_unique<CLogCommandImpl>(level, std::move(copy)), pResult);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CKivLoggerAgent::initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    try {
        Bstr copy = Bstr::copyOf(CreationName);
        if (CreationName && copy.isNull())
            return E_OUTOFMEMORY;
        return queue(std::make_unique<CLogCommandInitialize>(std::move(copy)), pResult);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CKivLoggerAgent::fatal(BSTR LogString, VARIANT_BOOL *pResult) {
    return queueLine(KivLogFatal, LogString, pResult);
}
HRESULT CKivLoggerAgent::error(BSTR LogString, VARIANT_BOOL *pResult) {
    return queueLine(KivLogError, LogString, pResult);
}
HRESULT CKivLoggerAgent::warn(BSTR LogString, VARIANT_BOOL *pResult) {
    return queueLine(KivLogWarn, LogString, pResult);
}
HRESULT CKivLoggerAgent::info(BSTR LogString, VARIANT_BOOL *pResult) {
    return queueLine(KivLogInfo, LogString, pResult);
}
HRESULT CKivLoggerAgent::debug(BSTR LogString, VARIANT_BOOL *pResult) {
    return queueLine(KivLogDebug, LogString, pResult);
}
HRESULT CKivLoggerAgent::trace(BSTR LogString, VARIANT_BOOL *pResult) {
    return queueLine(KivLogTrace, LogString, pResult);
}

} // namespace kivLogging
