#include "SocketRelay.h"

#include <QTcpSocket>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace kiv::flash {

SocketRelay::SocketRelay(QObject *parent)
    : QObject(parent), m_token(QUuid::createUuid().toString(QUuid::Id128)) {}

SocketRelay::~SocketRelay() = default;

bool SocketRelay::start() {
    m_server = new QWebSocketServer("kivflash", QWebSocketServer::NonSecureMode, this);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    connect(m_server, &QWebSocketServer::newConnection, this, &SocketRelay::accept);
    return true;
}

QString SocketRelay::proxyUrl(const QString &host, quint16 port) const {
    return QString("ws://127.0.0.1:%1/%2/%3/%4")
        .arg(m_server ? m_server->serverPort() : 0)
        .arg(m_token, host)
        .arg(port);
}

void SocketRelay::allow(const QString &host, quint16 port) {
    m_allowed.insert(host + ":" + QString::number(port), true);
}

void SocketRelay::accept() {
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QStringList parts = socket->requestUrl().path().split('/', Qt::SkipEmptyParts);
        const bool ours = parts.size() == 3 && parts[0] == m_token &&
                          socket->origin().startsWith("kivflash:") &&
                          m_allowed.contains(parts[1] + ":" + parts[2]);
        if (!ours) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        auto *tcp = new QTcpSocket(socket);
        connect(socket, &QWebSocket::binaryMessageReceived, tcp,
                [tcp](const QByteArray &bytes) { tcp->write(bytes); });
        connect(socket, &QWebSocket::textMessageReceived, tcp,
                [tcp](const QString &text) { tcp->write(text.toUtf8()); });
        connect(tcp, &QTcpSocket::readyRead, socket,
                [tcp, socket] { socket->sendBinaryMessage(tcp->readAll()); });
        connect(tcp, &QTcpSocket::disconnected, socket, [socket] { socket->close(); });
        connect(tcp, &QTcpSocket::errorOccurred, socket, [socket] { socket->close(); });
        connect(socket, &QWebSocket::disconnected, socket, [socket] { socket->deleteLater(); });
        tcp->connectToHost(parts[1], quint16(parts[2].toUInt()));
    }
}

} // namespace kiv::flash
