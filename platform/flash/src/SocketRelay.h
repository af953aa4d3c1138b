// The runtime reaches TCP servers through a WebSocket proxy: this relay, on
// loopback, opens the TCP connection a movie's XMLSocket asks for and carries
// bytes both ways. It takes only connections that present the control's own
// token, to the targets the control declared, and closes with the page.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace kiv::flash {

class SocketRelay final : public QObject {
  public:
    explicit SocketRelay(QObject *parent = nullptr);
    ~SocketRelay() override;
    // False when no loopback port could be had.
    bool start();
    // The proxy URL for one target.
    QString proxyUrl(const QString &host, quint16 port) const;
    // Allows connections to host:port.
    void allow(const QString &host, quint16 port);

  private:
    void accept();
    QWebSocketServer *m_server = nullptr;
    QString m_token;
    QHash<QString, bool> m_allowed;
};

} // namespace kiv::flash
