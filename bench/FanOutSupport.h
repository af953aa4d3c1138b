// What the fan-out benchmarks share: loopback readers of NUL-ended documents
// on one epoll set, the bare relay both benchmarks hold the server to (one
// thread, epoll, one send per reader of the bytes one read brought), the
// CPU time a process or thread has used, and the percentiles of a run's
// latencies.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kiv::bench {

// The loopback clients connect with Nagle off, as display clients do.
inline int connectNoDelay(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

inline bool sendAll(int fd, const char *bytes, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += std::size_t(n);
    }
    return true;
}

inline bool sendDocument(int fd, const std::string &document) {
    return sendAll(fd, document.c_str(), document.size() + 1);
}

// Nanoseconds of CPU the tasks of a process used, from the scheduler's
// own account (finer than the clock ticks of /proc/<pid>/stat).
inline std::uint64_t taskCpuNs(const std::filesystem::path &task) {
    std::ifstream in(task / "schedstat");
    std::uint64_t ns = 0;
    in >> ns;
    return ns;
}

inline std::uint64_t processCpuNs(pid_t pid) {
    std::uint64_t ns = 0;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec))
        ns += taskCpuNs(task.path());
    return ns;
}

// The `fraction` percentile (0.5, 0.99) of the samples, nearest rank.
inline double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t rank = std::size_t(fraction * double(samples.size()) + 0.999999);
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// Loopback connections on one epoll set, each counting the NUL-ended
// documents it reads and keeping the last one. Connections added
// uncounted (a controller's) are read and their bytes dropped, so their
// answers never fill a buffer.
class Readers {
  public:
    Readers() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~Readers() {
        for (const Reader &reader : m_readers)
            ::close(reader.fd);
        ::close(m_epoll);
    }
    Readers(const Readers &) = delete;
    Readers &operator=(const Readers &) = delete;

    // Takes over a connected socket; false for none.
    bool add(int fd, bool counted = true) {
        if (fd < 0)
            return false;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = m_readers.size();
        Reader reader;
        reader.fd = fd;
        reader.counted = counted;
        m_readers.push_back(std::move(reader));
        return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    }
    int fd(std::size_t i) const { return m_readers[i].fd; }
    // The epoll set: readable while a connection is.
    int pollFd() const { return m_epoll; }

    // From now on, how many counted readers hold fewer than `count`.
    void expect(std::int64_t count) {
        m_target = count;
        m_behind = 0;
        for (const Reader &reader : m_readers)
            m_behind += reader.counted && reader.documents < count;
    }
    bool done() const { return m_behind == 0; }
    bool failed() const { return m_failed; }

    // Reads what has come, waiting up to `timeoutMs` for it; false on a
    // close.
    bool drain(int timeoutMs) {
        epoll_event events[256];
        const int n = ::epoll_wait(m_epoll, events, 256, timeoutMs);
        for (int i = 0; i < n; ++i)
            read(m_readers[events[i].data.u64]);
        return !m_failed;
    }
    // Reads until every counted reader holds the expected count; false on a
    // close or after `timeout`.
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !drain(100))
                return false;
        }
        return true;
    }
    // Every counted reader holds exactly `count` documents, the last one
    // `last`.
    bool holdExactly(std::int64_t count, const std::string &last) const {
        for (const Reader &reader : m_readers)
            if (reader.counted && (reader.documents != count || reader.last != last))
                return false;
        return true;
    }

  private:
    struct Reader {
        int fd = -1;
        bool counted = true;
        std::int64_t documents = 0;
        std::string partial;
        std::string last;
    };

    void read(Reader &reader) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(reader.fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return; // EAGAIN: all read
            if (n == 0) {
                m_failed = true;
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, reader.fd, nullptr);
                return;
            }
            if (!reader.counted)
                continue;
            const char *at = buffer;
            const char *end = buffer + n;
            while (const char *nul = static_cast<const char *>(std::memchr(at, 0, end - at))) {
                reader.partial.append(at, nul);
                reader.last.swap(reader.partial);
                reader.partial.clear();
                if (++reader.documents == m_target)
                    --m_behind;
                at = nul + 1;
            }
            reader.partial.append(at, end);
        }
    }

    int m_epoll;
    std::vector<Reader> m_readers;
    std::int64_t m_target = 0;
    std::size_t m_behind = 0;
    bool m_failed = false;
};

// The floor: one thread on epoll that reads NUL-ended documents from the
// source connection and writes the complete ones each read brought to
// every reader, one send per reader.
class Relay {
  public:
    Relay() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        m_source = listenLoopback(m_sourcePort);
        m_fan = listenLoopback(m_fanPort);
        if (m_source < 0 || m_fan < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        ::fcntl(m_fan, F_SETFL, ::fcntl(m_fan, F_GETFL) | O_NONBLOCK);
        for (int fd : {m_stop[0], m_source, m_fan}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Relay() {
        if (m_thread.joinable()) {
            const char byte = 1;
            [[maybe_unused]] ssize_t n = ::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
        for (int fd : {m_source, m_fan, m_stop[0], m_stop[1], m_epoll})
            if (fd >= 0)
                ::close(fd);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    bool ok() const { return m_thread.joinable(); }
    int sourcePort() const { return m_sourcePort; }
    int fanPort() const { return m_fanPort; }
    // The CPU the relay's thread has used so far.
    std::uint64_t cpuNs() const {
        const pid_t tid = m_tid.load();
        return tid > 0 ? taskCpuNs("/proc/self/task/" + std::to_string(tid)) : 0;
    }

  private:
    static int listenLoopback(int &port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(fd, 4096) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            ::close(fd);
            return -1;
        }
        port = ntohs(address.sin_port);
        return fd;
    }

    void acceptReaders() {
        for (int fd; (fd = ::accept4(m_fan, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_readers.push_back(fd);
        }
    }

    void run() {
        m_tid = pid_t(::syscall(SYS_gettid));
        int source = -1;
        std::string buffer;
        bool running = true;
        while (running) {
            epoll_event events[8];
            const int n = ::epoll_wait(m_epoll, events, 8, -1);
            if (n < 0 && errno != EINTR)
                break;
            for (int i = 0; i < n && running; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_stop[0]) {
                    running = false;
                } else if (fd == m_fan) {
                    acceptReaders();
                } else if (fd == m_source) {
                    source = ::accept4(m_source, nullptr, nullptr, SOCK_CLOEXEC);
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.fd = source;
                    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, source, &event);
                } else if (fd == source) {
                    // A reader whose connect returned before the sender's
                    // is taken in before the sender's first document.
                    acceptReaders();
                    char chunk[65536];
                    const ssize_t got = ::recv(source, chunk, sizeof chunk, 0);
                    if (got <= 0) {
                        running = false;
                        break;
                    }
                    buffer.append(chunk, std::size_t(got));
                    const std::size_t end = buffer.rfind('\0');
                    if (end == std::string::npos)
                        continue;
                    for (int reader : m_readers)
                        sendAll(reader, buffer.data(), end + 1);
                    buffer.erase(0, end + 1);
                }
            }
        }
        for (int fd : m_readers)
            ::close(fd);
        if (source >= 0)
            ::close(source);
    }

    int m_epoll;
    int m_source = -1;
    int m_fan = -1;
    int m_sourcePort = 0;
    int m_fanPort = 0;
    int m_stop[2] = {-1, -1};
    std::vector<int> m_readers; // the relay thread's own
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

} // namespace kiv::bench
