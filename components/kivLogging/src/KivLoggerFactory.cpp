#include "KivLoggerFactory.h"

#include "kivtext/text.h"

namespace kivLogging {

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// Resolves a ProgID and creates the class in any server context.
HRESULT createLogger(std::u16string_view progId, ComPtr<IKivLogger> *logger) {
    std::u16string terminated(progId);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(terminated.c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IKivLogger::iid, logger->putVoid());
}

} // namespace

CKivLoggerFactory::CKivLoggerFactory() {
    std::u16string server = kiv::text::utf8ToUtf16(ProgIdLoggingServer);
    ComPtr<IKivLogger> probe;
    m_serverFound = SUCCEEDED(createLogger(server, &probe));
}

HRESULT CKivLoggerFactory::createLog(BSTR LoggerName, BSTR CreationName, BSTR,
                                     IKivLogger **lpLogger) {
    if (!lpLogger)
        return E_POINTER;
    *lpLogger = nullptr;

    std::u16string_view name = kiv::com::bstrView(LoggerName);
    std::u16string progId(name);
    if (!name.empty()) {
        std::u16string lower = kiv::text::asciiLower(name);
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
    if (FAILED(logger->initializeLog(CreationName, &ready)) || ready != VARIANT_TRUE)
        return kiv::com::reportError(u"ログの初期化に失敗しました.",
                                     kiv::text::utf8ToUtf16(ProgIdKivLoggerFactory),
                                     IKivLoggerFactory::iid);
    *lpLogger = logger.detach();
    return S_OK;
}

const kiv::com::DispatchTable &CKivLoggerFactory::dispatchTable() {
    static const kiv::com::DispatchTable table{
        {u"createLog", 1, DISPATCH_METHOD,
         [](IUnknown *self, DISPPARAMS *params, VARIANT *result) -> HRESULT {
             if (!params || params->cArgs != 3)
                 return DISP_E_BADPARAMCOUNT;
             kiv::com::Variant holders[3];
             BSTR texts[3] = {};
             for (UINT i = 0; i < 3; ++i) {
                 HRESULT hr = kiv::com::DispArg<BSTR>::get(*kiv::com::dispArgument(params, i),
                                                           &holders[i], &texts[i]);
                 if (FAILED(hr))
                     return hr;
             }
             ComPtr<IKivLogger> logger;
             HRESULT hr = static_cast<IKivLoggerFactory *>(self)->createLog(texts[0], texts[1],
                                                                            texts[2], logger.put());
             if (SUCCEEDED(hr) && result) {
                 result->vt = VT_DISPATCH;
                 result->pdispVal = logger.detach();
             }
             return hr;
         }},
    };
    return table;
}

} // namespace kivLogging
