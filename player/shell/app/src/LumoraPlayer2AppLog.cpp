// The application object's logger: made once from the profile, written to at
// a numeric level by every part of the player.
#include "app/LumoraPlayer2App.h"

#include "kivLogging.h"
#include "kivcom/com.h"
#include "kivshell/path.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using kiv::com::Bstr;

namespace {

// Why the file system refuses writing `path`, as far as it tells without
// writing; "" when nothing refuses it.
std::string writeRefusal(const std::string &path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return "a folder stands in its place";
        if ((existing.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
            return "the file is read-only";
    }
    std::string folder = kiv::shell::folderOf(path);
    if (folder.empty())
        folder = ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "its folder " + folder + " cannot be written: " + std::strerror(errno);
    return {};
}

} // namespace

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
    if (m_logger) {
        for (const auto &[level, problem] : std::exchange(m_problemsToLog, {}))
            writeLog(level, problem);
    }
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

void CLumoraPlayer2App::reportProblem(std::string_view where, std::string_view text, int level) {
    std::fprintf(stderr, "LumoraPlayer2: %.*s\n", int(text.size()), text.data());
    std::fflush(stderr);
    std::string record(where);
    record += ": ";
    record += text;
    if (m_logger)
        writeLog(level, record);
    else
        m_problemsToLog.emplace_back(level, std::move(record));
}

namespace {

CLumoraPlayer2App *serverWarningsTaker = nullptr;
QtMessageHandler otherMessages = nullptr;

// The server warns of what it refuses and of the clients it drops; these
// are the clients' faults, not the player's, so they are warnings in the
// log. The server itself keeps one client from filling it.
void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (serverWarningsTaker && type == QtWarningMsg && context.category &&
        std::string_view(context.category) == "kiv.server") {
        serverWarningsTaker->reportProblem("kiv.server", text.toStdString(), 3);
        return;
    }
    otherMessages(type, context, text);
}

} // namespace

void CLumoraPlayer2App::takeServerWarnings(bool take) {
    if (take && !serverWarningsTaker) {
        serverWarningsTaker = this;
        otherMessages = qInstallMessageHandler(onQtMessage);
    } else if (!take && serverWarningsTaker == this) {
        qInstallMessageHandler(otherMessages);
        serverWarningsTaker = nullptr;
    }
}

void CLumoraPlayer2App::reportUnsaved(std::string_view where, const std::string &path) {
    if (!m_unsavedReported.insert(path).second)
        return;
    const std::string reason = writeRefusal(path);
    reportProblem(where, "the changes to " + path + " were not saved" +
                             (reason.empty() ? std::string() : ": " + reason) +
                             "; the file keeps what it held before");
}
