// The take socket of one document window: a connection to the player's
// control service per take. It introduces itself, waits for the player's
// first reply, sends the pending take text and closes once that text has
// gone out. Every step is logged to the output window.
#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <string>

namespace cueforge {

class TakeSession : public QObject {
    Q_OBJECT
  public:
    static constexpr const char *ConnectionMessage =
        "<mop><connection><name>VJOUT</name><entry>_default</entry><encoding>ShiftJIS</encoding>"
        "</connection></mop>";

    // `refreshMenus` runs whenever the take items may have changed state.
    explicit TakeSession(std::function<void()> refreshMenus, QObject *parent = nullptr);
    // Goes without a word: the window that refreshes is going too.
    ~TakeSession() override;

    // The player's address; "localhost" port 2000 unless changed.
    void setEndpoint(QString host, quint16 port);
    // Starts a take of `text`: logs the connection attempt and connects.
    // The text is pending before any event of the connection is handled.
    void start(std::string text);
    // No take is under way.
    bool isClosed() const;
    const std::string &pendingText() const { return m_pending; }

  signals:
    // The connection is gone, whatever ended it.
    void closed();

  private:
    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void send(const std::string &text);
    // Closes the socket from this end, with no close notice of its own.
    void closeSocket();
    void refresh();

    QTcpSocket m_socket;
    std::function<void()> m_refreshMenus;
    QString m_host = QStringLiteral("localhost");
    quint16 m_port = 2000;
    std::string m_pending;
    bool m_closing = false;
};

} // namespace cueforge
