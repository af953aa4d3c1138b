// The runtime reaches TCP servers through a WebSocket proxy: this relay, on
// loopback, opens the TCP connection a movie's XMLSocket asks for and carries
// bytes both ways. It takes only connections that present its own token,
// from pages of the origin it serves, to the targets its host declared, and
// closes with its owner.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QWebSocketServer;

namespace kiv::flash {

class SocketRelay final : public QObject {
  public:
    // `origin` is the origin the browser presents for the pages served.
    SocketRelay(const QString &origin, QObject *parent);
    ~SocketRelay() override;
    // False when no loopback port could be had.
    bool start();
    // The servers ("host:port") movies may reach from now on; malformed
    // ones (no host, no port, port 0 or past 65535) are left out. Answers
    // those taken.
    QStringList setTargets(const QStringList &targets);
    // The runtime's socketProxy setting for those targets: host, port and
    // the relay's URL for each.
    QVariantList socketProxies() const;

  private:
    void accept();
    QString proxyUrl(const QString &host, quint16 port) const;

    QWebSocketServer *m_server = nullptr;
    QString m_origin;
    QString m_token;
    QStringList m_targets;
};

} // namespace kiv::flash
