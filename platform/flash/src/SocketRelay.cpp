/*
 * Joins WebSockets from the browser to TCP sockets. The host calls start to get a port and
 * setTargets to fill the list, then passes on the URLs from socketProxies. The path of each URL
 * carries the token, the host and the port, and accept checks a new connection against the same
 * members before it dials. From then on the signal handlers carry the bytes, and the end of either
 * socket ends the other.
 */
#include "SocketRelay.h"

#include <QTcpSocket>
#include <QUuid>
#include <QVariantMap>
#include <QWebSocket>
#include <QWebSocketServer>

namespace kiv::flash {
namespace {

// Splits at the last colon, so a host may hold colons itself. Without a colon the whole text is
// parsed as the number, but the position -1 refuses it. The outputs stay untouched on failure.
bool splitTarget(const QString &target, QString *host, quint16 *port) {
    const qsizetype colon = target.lastIndexOf(':');
    bool ok = false;
    const uint number = target.mid(colon + 1).toUInt(&ok);
    if (colon <= 0 || !ok || number == 0 || number > 65535)
        return false;
    *host = target.left(colon);
    *port = quint16(number);
    return true;
}

} // namespace

SocketRelay::SocketRelay(const QString &origin, QObject *parent)
    : QObject(parent), m_origin(origin), m_token(QUuid::createUuid().toString(QUuid::Id128)) {}

SocketRelay::~SocketRelay() = default;

bool SocketRelay::start() {
    m_server = new QWebSocketServer("kivflash", QWebSocketServer::NonSecureMode, this);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    connect(m_server, &QWebSocketServer::newConnection, this, &SocketRelay::accept);
    return true;
}

QStringList SocketRelay::setTargets(const QStringList &targets) {
    m_targets.clear();
    QString host;
    quint16 port = 0;
    for (const QString &target : targets) {
        // Rebuilding the text gives one form for each target: "localhost:0080" is kept as
        // "localhost:80", which is what proxyUrl writes and accept compares.
        if (splitTarget(target, &host, &port))
            m_targets << host + ':' + QString::number(port);
    }
    return m_targets;
}

QVariantList SocketRelay::socketProxies() const {
    QVariantList proxies;
    QString host;
    quint16 port = 0;
    for (const QString &target : m_targets) {
        // The result needs no check, as m_targets holds only entries that splitTarget took.
        splitTarget(target, &host, &port);
        proxies << QVariantMap{{"host", host}, {"port", port}, {"proxyUrl", proxyUrl(host, port)}};
    }
    return proxies;
}

QString SocketRelay::proxyUrl(const QString &host, quint16 port) const {
    return QString("ws://127.0.0.1:%1/%2/%3/%4")
        .arg(m_server ? m_server->serverPort() : 0)
        .arg(m_token, host)
        .arg(port);
}

void SocketRelay::accept() {
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QStringList parts = socket->requestUrl().path().split('/', Qt::SkipEmptyParts);
        const bool ours = parts.size() == 3 && parts[0] == m_token &&
                          socket->origin() == m_origin &&
                          m_targets.contains(parts[1] + ':' + parts[2]);
        if (!ours) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        // Owned by the WebSocket, so deleting that on disconnect takes the TCP socket along.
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
        // Dialled after the handlers are connected, so an early failure still closes the
        // WebSocket. The port text matched a target, so it lies within 1 to 65535.
        tcp->connectToHost(parts[1], quint16(parts[2].toUInt()));
    }
}

} // namespace kiv::flash
