// One connection of the on-air window to the player's VJ service. Once
// connected it announces itself with the connection message, then hands on
// every NUL-ended text the player sends, in order, however the bytes were
// cut into reads.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

#include <string>

class CMOPClientSocket : public QObject {
    Q_OBJECT

  public:
    // A text that grows past this without its NUL ends the connection.
    static constexpr qsizetype MaxTextSize = 1024 * 1024;

    explicit CMOPClientSocket(QObject *parent = nullptr);
    ~CMOPClientSocket() override;

    // The connection message for a service and an entry, with its NUL, in
    // Shift_JIS; the names go in as they are.
    static QByteArray connectionMessage(const std::string &service, const std::string &entry);

    // The port is taken modulo 65536, so -1 is 65535. The outcome arrives
    // as connectDone.
    void connectTo(const std::string &host, int port, QByteArray message);

  signals:
    // 0 when connected; otherwise the socket error, and the socket is dead.
    void connectDone(int error);
    // One text, without its NUL.
    void textReceived(const QByteArray &text);
    // The player closed the connection, or it broke after connecting.
    void closed();

  private:
    void readTexts();
    void onError(QAbstractSocket::SocketError error);

    QTcpSocket m_socket;
    QByteArray m_message;
    QByteArray m_pending;
    bool m_connected = false;
    bool m_finished = false;
};
