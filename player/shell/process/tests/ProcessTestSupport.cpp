/*
 * Lets a test wait for a started program through a FIFO instead of sleeping. The constructor makes
 * the FIFO, opens its read end and puts its path in the environment; wait() then reads until the
 * writer closes, reopens the read end and parses the report.
 */
#include "ProcessTestSupport.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivproctest {

std::string program(const std::string &name) {
    return std::string(KIVPROC_PROGRAM_DIR) + "/" + name;
}

ReadyPipe::ReadyPipe() : m_path((m_folder.path() / "ready").string()) {
    ::mkfifo(m_path.c_str(), 0600);
    reopen();
    m_env = std::make_unique<kiv::test::ScopedEnv>("KIV_PROC_READY", m_path.c_str());
}

ReadyPipe::~ReadyPipe() {
    m_env.reset();
    if (m_handle >= 0)
        ::close(m_handle);
}

void ReadyPipe::reopen() {
    if (m_handle >= 0)
        ::close(m_handle);
    // Non-blocking, so the open succeeds before any writer exists; a program's blocking open for
    // writing then finds a reader. Close-on-exec keeps this handle out of the started programs,
    // which count the descriptors they inherit.
    m_handle = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool ReadyPipe::wait(Report &report, std::chrono::milliseconds timeOut) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeOut;
    std::string text;
    bool got = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{m_handle, POLLIN, 0};
        if (::poll(&watched, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_handle, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            got = true;
        } else if (n == 0 && got) {
            break; // the writer closed: one report is complete
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    // A fresh read end, so the next report does not find this one's end.
    reopen();
    report = Report();
    std::size_t start = 0;
    bool first = true;
    // Pieces are separated by NUL: 123:0, prog and -a give pid 123, 0 descriptors and argv {prog,
    // -a}. A report with a bare pid has no colon, so descriptors stays -1 and argv empty.
    for (;;) {
        const std::size_t end = text.find('\0', start);
        const std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
        if (first) {
            report.pid = std::stoll(piece);
            if (const std::size_t colon = piece.find(':'); colon != std::string::npos)
                report.descriptors = std::stoi(piece.substr(colon + 1));
        } else {
            report.argv.push_back(piece);
        }
        first = false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool processExists(long long pid) {
    // Signal 0 delivers nothing and only checks the target. Any error but ESRCH, such as EPERM,
    // means the process is there.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace kivproctest
