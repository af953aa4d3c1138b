/*
 * Passes message names between processes over Unix stream sockets, with both ends deriving the
 * socket path from a process id through registeredMessagePath. The sending side opens a plain
 * socket, writes the name and a newline, and closes. The receiving side wraps a QLocalServer, cuts
 * what arrives into lines and emits one signal for each non-empty name. Nothing is received until
 * listen() has succeeded.
 */
#include "kivui/RegisteredMessage.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiv::ui {

namespace {

// A message name is short; a peer that sends more on one line is not one of ours.
constexpr qint64 MaxLine = 1024;

} // namespace

std::string registeredMessagePath(long long pid) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    return std::string(runtime) + "/kiv-ui-" + std::to_string(pid);
}

bool sendRegisteredMessage(long long pid, std::string_view name) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    if (name.empty() || name.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
        return false;
    const std::string path = registeredMessagePath(pid);
    sockaddr_un address{};
    // The path must leave room for its NUL in sun_path: with Linux's 108 bytes, 107 characters are
    // the longest accepted.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    bool sent = false;
    if (::connect(handle, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
        std::string line(name);
        line += '\n';
        std::size_t done = 0;
        while (done < line.size()) {
            // A stream socket may take only part of the line, so the loop resumes at done.
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
            // the process.
            const ssize_t n = ::send(handle, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        sent = done == line.size();
    }
    ::close(handle);
    return sent;
}

RegisteredMessageReceiver::RegisteredMessageReceiver(QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this,
            &RegisteredMessageReceiver::acceptConnections);
}

RegisteredMessageReceiver::~RegisteredMessageReceiver() {
    // Closing removes the socket file, so no later sender reaches a dead name.
    m_server->close();
}

bool RegisteredMessageReceiver::listen() {
    const std::string path = registeredMessagePath(QCoreApplication::applicationPid());
    if (path.empty())
        return false;
    // Tested before removeServer, which would otherwise delete the socket file this server is
    // still listening on.
    if (m_server->isListening())
        return true;
    const QString name = QString::fromStdString(path);
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool RegisteredMessageReceiver::isListening() const {
    return m_server->isListening();
}

void RegisteredMessageReceiver::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readLines = [this, socket] {
            while (socket->canReadLine()) {
                // Room for 1024 bytes and the newline; a longer line comes back without its
                // newline and ends the connection.
                const QByteArray line = socket->readLine(MaxLine + 1);
                if (!line.endsWith('\n')) {
                    socket->abort();
                    return;
                }
                const QByteArray name = line.chopped(1);
                if (!name.isEmpty())
                    emit messageReceived(QString::fromUtf8(name));
            }
            if (socket->bytesAvailable() > MaxLine)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readLines);
        // Bytes may have arrived before readyRead was connected, so what is already buffered is
        // read here.
        readLines();
    }
}

} // namespace kiv::ui
