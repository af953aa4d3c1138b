// Registered window messages between programs. Each program that takes such
// messages listens on a local socket of its own, "kiv-ui-<pid>" in the user's
// runtime folder; a sender connects to the socket of the process it means and
// writes one line: the message name. There is no reply.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <string_view>

class QLocalServer;

namespace kiv::ui {

// The socket of a process's channel; "" when there is no runtime folder.
std::string registeredMessagePath(long long pid);

// Sends the name to the process. False when the process has no channel, or
// the name is empty or holds a line end or NUL (it would not arrive as one
// name). Blocks only for the connect and the write of one short line; safe on
// any thread.
bool sendRegisteredMessage(long long pid, std::string_view name);

// The receiving end for this process. Lives on a thread with an event loop.
class RegisteredMessageReceiver : public QObject {
    Q_OBJECT
  public:
    explicit RegisteredMessageReceiver(QObject *parent = nullptr);
    ~RegisteredMessageReceiver() override;

    // Starts listening on this process's socket (a stale socket of a process
    // that had the same id is replaced). False without a runtime folder or
    // when the socket cannot be made.
    bool listen();
    bool isListening() const;

  signals:
    // One per line received, in the order sent.
    void messageReceived(const QString &name);

  private:
    void acceptConnections();
    QLocalServer *m_server;
};

} // namespace kiv::ui
