// A stand-in for the player's control service in tests of its clients: a
// loopback TCP server on a free port that keeps every connection's bytes
// and answers each read with the next scripted reply. Runs on the test's Qt
// event loop; the consumer links Qt6::Network.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <memory>
#include <vector>

namespace kiv::test {

class FakePlayer {
  public:
    struct Connection {
        QByteArray received;
        // The client closed its end.
        bool closed = false;
    };

    FakePlayer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    // Replies sent in order, one per read of any connection.
    void addReply(QByteArray reply) { m_replies.push_back(std::move(reply)); }
    // Closes a connection after its first read instead of replying.
    void closeOnRead(bool close) { m_closeOnRead = close; }

    const std::vector<std::shared_ptr<Connection>> &connections() const { return m_connections; }

  private:
    void accept() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            m_connections.push_back(connection);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
                connection->received += socket->readAll();
                if (m_closeOnRead) {
                    socket->disconnectFromHost();
                } else if (!m_replies.empty()) {
                    socket->write(m_replies.front());
                    m_replies.pop_front();
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, connection] {
                connection->received += socket->readAll();
                connection->closed = true;
            });
        }
    }

    QTcpServer m_server;
    std::deque<QByteArray> m_replies;
    bool m_closeOnRead = false;
    std::vector<std::shared_ptr<Connection>> m_connections;
};

} // namespace kiv::test
