/*
 * Connects a console program's standard streams to an input stream and a listener through three
 * pipes. initialize() makes the pipes, setGrab() lends the program's ends for the start, and
 * execute() then closes those ends here and starts one thread that sends input and one that
 * receives output. The listener is called on the receiving thread. terminate() joins both threads
 * before it closes the remaining pipe ends.
 */
#include "process/GrabStdOut.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace KIVProcess {

// Owns the write end it is given; closing it at once lets the program read end of input instead of
// waiting.
bool NullInputStream::open(int pipe) {
    if (pipe >= 0)
        ::close(pipe);
    return true;
}

// The null objects stand in from the start, so the threads can use both pointers without a check.
CGrabStdOutImpl::CGrabStdOutImpl()
    : m_inputStream(std::make_unique<NullInputStream>()),
      m_listener(std::make_unique<NullGrabStdOutListener>()) {}

CGrabStdOutImpl::~CGrabStdOutImpl() {
    terminate();
}

void CGrabStdOutImpl::closeHandle(int &handle) {
    if (handle >= 0)
        ::close(handle);
    // Marks the handle as closed; a second close could hit an unrelated file that has since been
    // given the same number.
    handle = -1;
}

bool CGrabStdOutImpl::setInputStream(std::unique_ptr<CInputStream> stream) {
    m_inputStream = stream ? std::move(stream) : std::make_unique<NullInputStream>();
    return true;
}

bool CGrabStdOutImpl::setListsner(std::unique_ptr<CGrabStdOutListener> listener) {
    m_listener = listener ? std::move(listener) : std::make_unique<NullGrabStdOutListener>();
    return true;
}

bool CGrabStdOutImpl::initialize(std::size_t pipeSize) {
    terminate();
    // At least 2, as the receiver keeps one byte of its buffer for a closing zero and must still
    // read one or more.
    m_pipeSize = pipeSize < 2 ? 2 : pipeSize;
    auto make = [this](int &read, int &write) {
        int ends[2];
        // Close-on-exec keeps these ends out of other programs; a stray copy of a write end would
        // hold off the end of the output.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read = ends[0];
        write = ends[1];
        // A larger pipe than the system allows stays at its default size.
        ::fcntl(write, F_SETPIPE_SZ, int(std::min<std::size_t>(m_pipeSize, 1 << 30)));
        return true;
    };
    make(m_hStdInReadPipe, m_hStdInWritePipe);
    const bool out = make(m_hStdOutReadPipe, m_hStdOutWritePipe);
    const bool err = make(m_hErrReadPipe, m_hErrWritePipe);
    return out && err;
}

// Lends the descriptors without giving them up; execute() closes them after the start.
bool CGrabStdOutImpl::setGrab(CProcessBackend::Streams &streams) {
    if (m_hStdInReadPipe < 0 || m_hStdOutWritePipe < 0 || m_hErrWritePipe < 0)
        return false;
    streams = {m_hStdInReadPipe, m_hStdOutWritePipe, m_hErrWritePipe};
    return true;
}

bool CGrabStdOutImpl::execute(ProcessId process) {
    // Only the program may hold the write ends, or its output would never end.
    closeHandle(m_hStdInReadPipe);
    closeHandle(m_hStdOutWritePipe);
    closeHandle(m_hErrWritePipe);
    m_pThreadStdOut = std::thread([this, process] { receive(process); });
    const int input = m_hStdInWritePipe;
    // The sending thread now owns this end, so terminate() must not close it too.
    m_hStdInWritePipe = -1;
    m_pThreadStdIn = std::thread([this, input] { sendInput(input); });
    return true;
}

bool CGrabStdOutImpl::terminate() {
    // Threads exist only for a program that started, so none is waited for in vain.
    const bool started = m_pThreadStdIn.joinable() || m_pThreadStdOut.joinable();
    if (m_pThreadStdIn.joinable())
        m_pThreadStdIn.join();
    // The receiver still reads from these descriptors, so it has to finish before the loop below
    // closes them.
    if (m_pThreadStdOut.joinable())
        m_pThreadStdOut.join();
    for (int *handle : {&m_hStdInReadPipe, &m_hStdInWritePipe, &m_hErrReadPipe, &m_hErrWritePipe,
                        &m_hStdOutReadPipe, &m_hStdOutWritePipe})
        closeHandle(*handle);
    return started;
}

void CGrabStdOutImpl::sendInput(int pipe) {
    if (pipe < 0)
        return;
    // Works on a clone, which leaves the configured stream as it is for another run.
    std::unique_ptr<CInputStream> stream = m_inputStream->clone();
    // A stream that fails to open leaves the pipe to us; one that opens takes it over.
    if (!stream->open(pipe)) {
        ::close(pipe);
        return;
    }
    while (!stream->isEnd()) {
        stream->read();
        stream->send();
    }
}

void CGrabStdOutImpl::receive(ProcessId process) {
    std::vector<char> buffer(m_pipeSize);
    // With a pipe size of 4096, up to 4095 bytes are read and the zero lands at index 4095 at
    // most.
    const std::size_t chunk = m_pipeSize - 1;
    // Watching the program's end as well: a program that leaves a child
    // holding its output must not keep the receiver waiting for ever.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(process), 0));
    bool open[2] = {m_hStdOutReadPipe >= 0, m_hErrReadPipe >= 0};
    const int pipes[2] = {m_hStdOutReadPipe, m_hErrReadPipe};
    // Reads what is there now; false at the end of the pipe.
    auto drain = [&](int which) {
        for (;;) {
            const ssize_t n = ::read(pipes[which], buffer.data(), chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                open[which] = false;
                return;
            }
            // Usually the pipe is just empty for now (EAGAIN), so it stays marked open.
            if (n < 0)
                return;
            buffer[std::size_t(n)] = '\0';
            if (which == 0)
                m_listener->onStdOut(buffer.data(), std::size_t(n));
            else
                m_listener->onStdErr(buffer.data(), std::size_t(n));
        }
    };
    for (int which : {0, 1}) {
        // drain() reads until nothing is left; a blocking read would hang there and keep the loop
        // from seeing the program's end.
        if (open[which])
            ::fcntl(pipes[which], F_SETFL, ::fcntl(pipes[which], F_GETFL) | O_NONBLOCK);
    }
    bool ended = false;
    while ((open[0] || open[1]) && !ended) {
        // poll skips negative descriptors, which drops a finished pipe, or a missing pidfd, from
        // the watch.
        pollfd watched[3] = {{open[0] ? pipes[0] : -1, POLLIN, 0},
                             {open[1] ? pipes[1] : -1, POLLIN, 0},
                             {pidfd, POLLIN, 0}};
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int which : {0, 1}) {
            // Any event counts: a hang-up can come without POLLIN, and only the read that returns
            // 0 marks the pipe as ended.
            if (open[which] && watched[which].revents)
                drain(which);
        }
        ended = pidfd >= 0 && (watched[2].revents & POLLIN);
    }
    // What the program wrote just before its end.
    for (int which : {0, 1}) {
        if (open[which])
            drain(which);
    }
    if (pidfd >= 0)
        ::close(pidfd);
}

} // namespace KIVProcess
