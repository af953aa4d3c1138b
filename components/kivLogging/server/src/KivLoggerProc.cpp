/*
 * Turns each logging call into one timestamped text line at the end of a log file in the user's
 * state folder. The level methods all go through write, which opens the file if needed, builds the
 * whole line in memory and hands it to writeAll. The file descriptor and the name set by
 * initializeLog stay with the object between calls, and the destructor closes the descriptor.
 * Calling initializeLog first is optional: without it the lines carry the name Unknown and the
 * first write opens the file.
 */
#include "KivLoggerProc.h"

#include "KivLoggerDispatch.h"
#include "kivappdirs/appdirs.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace kivLoggingSvr {

namespace {

const char *levelName(LONG level) {
    switch (level) {
    case KivLogTrace:
        return "TRACE";
    case KivLogDebug:
        return "DEBUG";
    case KivLogInfo:
        return "INFO";
    case KivLogWarn:
        return "WARN";
    case KivLogError:
        return "ERROR";
    case KivLogFatal:
        return "FATAL";
    }
    return "?";
}

// One record is one line: line ends inside a text are written as \r and \n.
void appendEscaped(std::string &line, std::string_view text) {
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
}

std::string localTime() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The epoch count modulo 1000 is the millisecond part: a count ending in 7045 gives 45, which
    // the padded format below prints as .045.
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[40];
    // The date and time fill 19 characters, so the millisecond suffix starts at buffer + 19 and
    // overwrites the terminator.
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    std::snprintf(buffer + n, sizeof buffer - n, ".%03d", static_cast<int>(millis));
    return buffer;
}

// Continues after a short write from where it stopped and retries when a signal interrupts the
// call. A result of 0 counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

const kiv::com::DispatchTable &KivLoggerProc::dispatchTable() {
    return kivLogging::kivLoggerDispatchTable();
}

KivLoggerProc::~KivLoggerProc() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Does nothing once the file is open. A failed attempt leaves m_fd at -1, so the next record tries
// again.
bool KivLoggerProc::open() {
    if (m_fd >= 0)
        return true;
    std::string state = kiv::appdirs::stateFolder();
    if (state.empty())
        return false;
    std::filesystem::path folder = std::filesystem::path(state) / "KIV" / "log";
    std::error_code ec;
    // The error code overload keeps a folder failure from throwing, as the callers catch only
    // bad_alloc; the open that follows decides the result.
    std::filesystem::create_directories(folder, ec);
    // Records may name the user's files: readable by the user alone.
    m_fd = ::open((folder / LogFileName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return m_fd >= 0;
}

HRESULT KivLoggerProc::initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    try {
        std::string name = kiv::com::bstrToUtf8(CreationName);
        m_name = name.empty() ? "Unknown" : std::move(name);
        *pResult = kiv::com::toVariantBool(open());
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KivLoggerProc::write(LONG level, BSTR text, VARIANT_BOOL *pResult) {
    if (!pResult)
        return E_POINTER;
    *pResult = VARIANT_FALSE;
    // The agent's worker calls here: an exception would end the program.
    try {
        // A file that cannot be opened is not a COM error: the caller gets S_OK with
        // VARIANT_FALSE.
        if (!open())
            return S_OK;
        std::string line = localTime();
        line += ' ';
        line += levelName(level);
        line += " [";
        appendEscaped(line, m_name);
        line += "] ";
        appendEscaped(line, kiv::com::bstrToUtf8(text));
        line += '\n';
        // One write per line keeps lines of several processes whole in the
        // shared file (it is opened for appending).
        *pResult = kiv::com::toVariantBool(writeAll(m_fd, line));
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KivLoggerProc::fatal(BSTR LogString, VARIANT_BOOL *pResult) {
    return write(KivLogFatal, LogString, pResult);
}
HRESULT KivLoggerProc::error(BSTR LogString, VARIANT_BOOL *pResult) {
    return write(KivLogError, LogString, pResult);
}
HRESULT KivLoggerProc::warn(BSTR LogString, VARIANT_BOOL *pResult) {
    return write(KivLogWarn, LogString, pResult);
}
HRESULT KivLoggerProc::info(BSTR LogString, VARIANT_BOOL *pResult) {
    return write(KivLogInfo, LogString, pResult);
}
HRESULT KivLoggerProc::debug(BSTR LogString, VARIANT_BOOL *pResult) {
    return write(KivLogDebug, LogString, pResult);
}
HRESULT KivLoggerProc::trace(BSTR LogString, VARIANT_BOOL *pResult) {
    return write(KivLogTrace, LogString, pResult);
}

} // namespace kivLoggingSvr
