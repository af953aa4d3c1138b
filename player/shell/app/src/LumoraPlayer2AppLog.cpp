// The application object's logger: made once from the profile, written to at
// a numeric level by every part of the player.
#include "app/LumoraPlayer2App.h"

#include "kivLogging.h"
#include "kivcom/com.h"

using kiv::com::Bstr;

bool CLumoraPlayer2App::createLogger() {
    releaseLogger();
    const std::string factoryClass = getProfileString("LOGGING_LOGGER_FACTORY_CLSID");
    if (factoryClass.empty())
        return false;
    // A text in braces is a class id, anything else a ProgID.
    kiv::com::ComPtr<IKivLoggerFactory> factory;
    if (FAILED(kiv::com::createInstance(factoryClass, &factory)) || !factory)
        return false;
    kiv::com::ComPtr<IKivLogger> logger;
    // A factory that makes no logger leaves the player without one, as a
    // missing factory does: logging is off and the start goes on.
    if (SUCCEEDED(factory->createLog(Bstr::fromUtf8(getProfileString("LOGGING_LOGGER_NAME")),
                                     Bstr::fromUtf8(getProfileString("LOGGING_LOG_CREATION_NAME")),
                                     Bstr::fromUtf8(getProfileString("LOGGING_LOGGER_OPTION_CODE")),
                                     logger.put())))
        m_logger = std::move(logger);
    return bool(m_logger);
}

bool CLumoraPlayer2App::releaseLogger() {
    m_logger.reset();
    return true;
}

bool CLumoraPlayer2App::writeLog(int level, std::string_view text) {
    if (text.empty())
        return false;
    if (!m_logger)
        return true;
    HRESULT (IKivLogger::*write)(BSTR, VARIANT_BOOL *) = nullptr;
    switch (level) {
    case 0:
        write = &IKivLogger::trace;
        break;
    case 1:
        write = &IKivLogger::debug;
        break;
    case 2:
        write = &IKivLogger::info;
        break;
    case 3:
        write = &IKivLogger::warn;
        break;
    case 4:
        write = &IKivLogger::error;
        break;
    case 5:
        write = &IKivLogger::fatal;
        break;
    default:
        return false;
    }
    VARIANT_BOOL written = VARIANT_FALSE;
    kiv::com::check((m_logger.get()->*write)(Bstr::fromUtf8(text), &written));
    return written == VARIANT_TRUE;
}
