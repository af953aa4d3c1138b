// The MOML client window's connection, without the window: a hand-driven
// client of the player's control service. The user connects to any host and
// port, the connection introduces itself for a chosen service and entry,
// and each typed MOP text goes out on its own. Every step and every reply
// is logged to the output window; which buttons may be pressed follows the
// connection.
#pragma once

#include <QObject>
#include <QTcpSocket>

#include <functional>
#include <optional>
#include <string>

namespace cueforge {

// A notify check box: it starts undetermined and, once clicked, is either
// ticked or cleared.
enum class NotifyCheck { Undetermined, Ticked, Cleared };

// What the window's controls hold, as typed (UTF-8).
struct MOMLClientFields {
    std::string address;
    std::string port;
    // The service name to send (see MOMLClientSession::serviceName).
    std::string service;
    std::string connectionName;
    NotifyCheck notifyState = NotifyCheck::Undetermined;
    NotifyCheck notifyResult = NotifyCheck::Undetermined;
    std::string data;
};

class MOMLClientSession : public QObject {
    Q_OBJECT
  public:
    // The service names of the service list, by position.
    static constexpr const char *ServiceNames[] = {"VJIN", "VJOUT", "VIEWIN", "REPOSITORY"};

    // The service of list item `listIndex`; a text that selects no item
    // (index outside the list) goes as typed.
    static std::string serviceName(int listIndex, const std::string &typed);
    // The connection message for the fields as they are now.
    static std::string connectionMessage(const MOMLClientFields &fields);
    // The port a port text names; nothing when it names none that can be
    // connected to (no number, 0, beyond 65535).
    static std::optional<quint16> portOf(const std::string &text);

    // `fields` is read whenever a button or the connection needs the
    // controls' values.
    explicit MOMLClientSession(std::function<MOMLClientFields()> fields, QObject *parent = nullptr);
    // Goes without a word: the window that would show it is going too.
    ~MOMLClientSession() override;

    // The three buttons.
    void connectToServer();
    void disconnectFromServer();
    void sendData();

    bool connectEnabled() const { return m_connectEnabled; }
    bool disconnectEnabled() const { return m_disconnectEnabled; }
    bool sendEnabled() const { return m_sendEnabled; }
    bool isClosed() const { return m_state == State::Closed; }

  signals:
    // One of the enabled states above changed.
    void buttonsChanged();

  private:
    enum class State { Closed, Connecting, Connected };

    // A socket that can be told of a failure found before it connects, so
    // that such a failure is reported as the socket's own.
    class Socket : public QTcpSocket {
      public:
        using QTcpSocket::QTcpSocket;
        void fail(SocketError error, const QString &description) {
            setSocketError(error);
            setErrorString(description);
        }
    };

    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void reportError();
    void closeHandling();
    void send(const std::string &text);
    void setButtons(bool connect, bool disconnect, bool send);

    Socket m_socket;
    std::function<MOMLClientFields()> m_fields;
    State m_state = State::Closed;
    bool m_connectEnabled = true;
    bool m_disconnectEnabled = false;
    bool m_sendEnabled = false;
};

} // namespace cueforge
