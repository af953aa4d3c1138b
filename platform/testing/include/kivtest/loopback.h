// Blocking loopback TCP clients of the programs a test starts.
#pragma once

#include "kivtest/childprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::test {

// A socket connected to `port` on the loopback address; -1 when nothing
// accepts there.
inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client of a protocol of NUL-ended documents: sends documents with
// their NUL and keeps everything it reads.
class DocumentClient {
  public:
    explicit DocumentClient(int port) : m_fd(connectLoopback(port)) {}
    ~DocumentClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DocumentClient(const DocumentClient &) = delete;
    DocumentClient &operator=(const DocumentClient &) = delete;

    bool connected() const { return m_fd >= 0; }

    // Sends the document and its NUL; a failure to send fails the test.
    bool send(const std::string &document) {
        const std::string bytes = document + std::string(1, '\0');
        const bool sent = connected() && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                             ssize_t(bytes.size());
        if (!sent)
            ADD_FAILURE() << "could not send " << document;
        return sent;
    }
    // Sends the document and its NUL as far as the peer takes it; false when
    // the peer closed or reset the connection first, as a server does with a
    // document it refuses part-way.
    bool sendUntilClosed(const std::string &document) {
        const std::string bytes = document + std::string(1, '\0');
        std::size_t sent = 0;
        while (connected() && sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return sent == bytes.size();
    }
    // The next document not yet taken by next(); "" on a time-out or a
    // close.
    std::string next(std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t nul;
        while ((nul = m_received.find('\0', m_taken)) == std::string::npos) {
            if (!readSome(deadline))
                return {};
        }
        std::string document = m_received.substr(m_taken, nul - m_taken);
        m_taken = nul + 1;
        return document;
    }
    // Waits for `count` documents in all; false on a time-out or a close.
    bool waitMessages(std::size_t count, std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (messages().size() < count) {
            if (!readSome(deadline))
                return false;
        }
        return true;
    }
    // Waits until the peer closes; true when it did.
    bool waitClosed(std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_closed) {
            if (!readSome(deadline))
                return m_closed;
        }
        return true;
    }
    // Waits up to `timeout` for more bytes; false when none came.
    bool readFor(std::chrono::milliseconds timeout) {
        return readSome(std::chrono::steady_clock::now() + timeout);
    }
    // Every document read so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        for (std::size_t nul; (nul = m_received.find('\0', start)) != std::string::npos;
             start = nul + 1)
            result.push_back(m_received.substr(start, nul - start));
        return result;
    }
    // Every byte read so far.
    const std::string &received() const { return m_received; }

  private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        if (m_fd < 0 || m_closed)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, msUntil(deadline)) <= 0)
            return false;
        char buffer[8192];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_received.append(buffer, std::size_t(n));
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    std::size_t m_taken = 0;
    std::string m_received;
};

} // namespace kiv::test
