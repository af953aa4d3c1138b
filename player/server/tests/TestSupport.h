// Shared set-up of the server tests: a Qt application object, a temporary
// registry with the DOM and the MOP and MOML parsers registered, waiting on the event
// loop with a time-out, raw loopback clients and captured log lines.
#pragma once

#include "kivtest/qtwait.h"

#include <QByteArray>
#include <QTcpSocket>

#include <functional>
#include <string>
#include <vector>

namespace servertest {

using kiv::test::waitUntil;

// Deletes what deleteLater left for the event loop.
void flushDeferredDeletes();

// A plain TCP connection to the server on loopback.
class RawClient {
  public:
    explicit RawClient(quint16 port);
    ~RawClient();

    bool waitConnected();
    void send(std::string_view bytes);
    // Closes the sending side; the server sees the end of the stream.
    void finish();
    // Waits until the server closed the connection.
    bool waitClosed();
    // Waits until at least `count` NUL-terminated messages arrived.
    bool waitMessages(std::size_t count);
    // The messages so far, without their NULs.
    std::vector<std::string> messages() const;
    const QByteArray &received() const { return m_received; }
    bool isClosed() const { return m_closed; }
    QTcpSocket &socket() { return m_socket; }

  private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

// Log lines of the "kiv.server" category while it lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;
};

// A MOP connection document.
std::string connectionDocument(std::string_view service, std::string_view entry = "_default",
                               std::string_view encoding = "ShiftJIS");

} // namespace servertest
