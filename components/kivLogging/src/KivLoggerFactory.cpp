/*
 * Picks a logger class from a name, creates it, initialises it and hands it to the caller. The
 * constructor probes once for the logging server, and chooseLog relies on that answer for the
 * factory's whole life. createLog wraps chooseLog to clear the output pointer and turn a failed
 * allocation into an HRESULT.
 */
#include "KivLoggerFactory.h"

#include "kivcom/dispatch.h"
#include "kivtext/text.h"

#include <new>

namespace kivLogging {

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// Resolves a ProgID and creates the class in any server context.
HRESULT createLogger(std::u16string_view progId, ComPtr<IKivLogger> *logger) {
    // A view need not end in a null character, which CLSIDFromProgID requires, hence the copy.
    std::u16string terminated(progId);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(terminated.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IKivLogger::iid, logger->putVoid());
}

} // namespace

CKivLoggerFactory::CKivLoggerFactory() {
    // The factory comes up whatever the probe meets; without memory to look,
    // the server counts as absent.
    try {
        ComPtr<IKivLogger> probe;
        m_serverFound =
            SUCCEEDED(createLogger(kiv::text::utf8ToUtf16(ProgIdLoggingServer), &probe));
    } catch (const std::bad_alloc &) {
        m_serverFound = false;
    }
}

HRESULT CKivLoggerFactory::createLog(BSTR LoggerName, BSTR CreationName, BSTR,
                                     IKivLogger **lpLogger) {
    if (!lpLogger)
        return E_POINTER;
    *lpLogger = nullptr;
    try {
        return chooseLog(LoggerName, CreationName, lpLogger);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CKivLoggerFactory::chooseLog(BSTR LoggerName, BSTR CreationName, IKivLogger **lpLogger) {
    std::u16string_view name = kiv::com::bstrView(LoggerName);
    std::u16string progId(name);
    if (!name.empty()) {
        std::u16string lower = kiv::text::asciiLower(name);
        // Without a server every name that is not empty leads to the null logger, even a ProgID of
        // another class. With one, "Agent" is lowered to "agent" and selects the agent, while
        // other names are used as ProgIDs in their original spelling.
        if (lower == u"null" || !m_serverFound)
            progId = kiv::text::utf8ToUtf16(ProgIdKivLoggerNull);
        else if (lower == u"agent")
            progId = kiv::text::utf8ToUtf16(ProgIdKivLoggerAgent);
    }

    // No such class, or not a logger: the caller simply writes no log.
    ComPtr<IKivLogger> logger;
    if (progId.empty() || FAILED(createLogger(progId, &logger)))
        return S_OK;

    VARIANT_BOOL ready = VARIANT_FALSE;
    // For the agent, true means only that the initialisation was queued; a server created directly
    // by ProgID reports here whether its log file opened.
    if (FAILED(logger->initializeLog(CreationName, &ready)) || ready != VARIANT_TRUE)
        return kiv::com::reportError(u"ログの初期化に失敗しました.",
                                     kiv::text::utf8ToUtf16(ProgIdKivLoggerFactory),
                                     IKivLoggerFactory::iid);
    *lpLogger = logger.detach();
    return S_OK;
}

const kiv::com::DispatchTable &CKivLoggerFactory::dispatchTable() {
    namespace disp = kiv::com::disp;
    static const kiv::com::DispatchTable table{
        disp::call(u"createLog", 1, disp::Method, &IKivLoggerFactory::createLog),
    };
    return table;
}

} // namespace kivLogging
