#include "server/MOPSockClient.h"

#include "ServerLog.h"
#include "server/MOPSockComponent.h"
#include "server/MOPSockServer.h"

#include "kivcom/comptr.h"

#include <QTcpSocket>

#include <exception>

namespace {

// Reads are taken in pieces of this size; Qt holds no more than this for a
// client between two notifications.
constexpr qint64 kReadChunk = 64 * 1024;

QString peerOf(const QTcpSocket *socket) {
    if (!socket)
        return QStringLiteral("(closed)");
    return socket->peerAddress().toString() + QLatin1Char(':') +
           QString::number(socket->peerPort());
}

} // namespace

CMOPSockClient::CMOPSockClient(CMOPSockComponent *assignComponent)
    : m_server(assignComponent ? assignComponent->getServer() : nullptr) {
    if (m_server)
        m_server->clientCreated(this);
    if (assignComponent)
        attachComponents(assignComponent->getComponents());
}

CMOPSockClient::~CMOPSockClient() {
    detachAll(false);
    releaseSocket(true);
    if (m_server)
        m_server->clientDestroyed(this);
}

bool CMOPSockClient::Accept(qintptr socketDescriptor) {
    auto *socket = new QTcpSocket(m_server ? m_server->socketParent() : nullptr);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return false;
    }
    socket->setReadBufferSize(kReadChunk);
    m_socket = socket;
    m_connections.push_back(QObject::connect(socket, &QIODevice::readyRead, socket, [this] {
        CMOPSockServer::NotificationScope scope(m_server);
        OnReceive();
    }));
    m_connections.push_back(
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this] {
            CMOPSockServer::NotificationScope scope(m_server);
            handlePeerClose();
        }));
    return true;
}

void CMOPSockClient::attachComponents(std::unique_ptr<CComponentEnumerator> components) {
    detachAll(false);
    if (!components)
        return;
    for (; !components->isEnd(); components->next())
        m_components.push_back(components->getComponent());
    const CComponentCollection joined = m_components;
    for (CMOPSockComponent *component : joined)
        component->onConnect(this);
}

bool CMOPSockClient::detachAll(bool deleteClient) {
    const CComponentCollection reversed(m_components.rbegin(), m_components.rend());
    m_components.clear();
    bool held = false;
    for (CMOPSockComponent *component : reversed) {
        if (component->onDisconnect(this) == 1) {
            held = true;
            break;
        }
    }
    if (held && deleteClient) {
        delete this;
        return true;
    }
    return false;
}

int CMOPSockClient::Send(const char *bytes, int count, int) {
    if (m_closed || !m_socket || count < 0)
        return -1;
    if (static_cast<std::size_t>(m_socket->bytesToWrite()) + static_cast<std::size_t>(count) >
        kSendQueueLimit) {
        qCWarning(lcKivServer).noquote()
            << "CMOPSockClient::Send():" << peerOf(m_socket)
            << "does not read its messages; more than" << kSendQueueLimit
            << "bytes are waiting, the connection is closed";
        closeConnection(false);
        return -1;
    }
    return static_cast<int>(m_socket->write(bytes, count));
}

int CMOPSockClient::sendText(std::string_view text) {
    std::string message(text);
    message.push_back('\0');
    return Send(message.data(), static_cast<int>(message.size()), 0);
}

void CMOPSockClient::Close() {
    closeConnection(true);
}

void CMOPSockClient::closeConnection(bool flush) {
    if (m_closed)
        return;
    m_closed = true;
    releaseSocket(flush);
    if (m_server)
        m_server->releaseLater(this);
}

void CMOPSockClient::releaseSocket(bool flush) {
    for (const auto &connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    if (flush && socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void CMOPSockClient::OnReceive() {
    while (!m_closed && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        m_framer.append(std::string_view(chunk.constData(), chunk.size()));
        while (!m_closed) {
            std::optional<std::string> document = m_framer.next();
            if (!document)
                break;
            runDocument(*document);
        }
        if (!m_closed && m_framer.pending() > kReceiveLimit) {
            qCWarning(lcKivServer).noquote()
                << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "sent more than"
                << kReceiveLimit << "bytes without ending a document; the connection is closed";
            closeConnection(false);
        }
    }
}

void CMOPSockClient::OnClose() {
    releaseSocket(false);
    if (!detachAll(true))
        closeConnection(false);
}

void CMOPSockClient::handlePeerClose() {
    // What arrived with the end of the stream still counts, and so does a
    // last document the peer sent without its NUL.
    OnReceive();
    if (!m_closed) {
        if (std::optional<std::string> rest = m_framer.takeRemainder())
            runDocument(*rest);
    }
    if (!m_closed)
        OnClose();
}

// An error other than the client error ends the document, not the
// connection.
void CMOPSockClient::logFailure(CMOPSockComponent *component, const std::string &what) const {
    qCWarning(lcKivServer).noquote() << "CMOPSockClient::OnReceive():" << peerOf(m_socket)
                                     << "component" << QString::fromStdString(component->getName())
                                     << "failed:" << QString::fromStdString(what);
}

void CMOPSockClient::runDocument(std::string_view bytes) {
    std::unique_ptr<CMOPParser> document;
    try {
        document = createDocument(bytes);
    } catch (const std::exception &e) {
        qCWarning(lcKivServer).noquote()
            << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "no document:" << e.what();
        return;
    } catch (...) {
        qCWarning(lcKivServer).noquote()
            << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "no document: unknown error";
        return;
    }
    if (!document) {
        Close();
        return;
    }
    // The walk covers the list as it stood when the document arrived: a
    // handshake that moves the client on does not hand it the document too.
    const CComponentCollection components = m_components;
    bool close = false;
    for (CMOPSockComponent *component : components) {
        int code = ChainPass;
        try {
            code = component->onRequest(this, document.get());
        } catch (const CSockClientException &e) {
            close = e.getFlag() == 0;
            break;
        } catch (const kiv::com::ComError &e) {
            logFailure(component, e.what() + (" " + kiv::com::formatHresult(e.hr())));
            break;
        } catch (const std::exception &e) {
            logFailure(component, e.what());
            break;
        } catch (...) {
            logFailure(component, "unknown error");
            break;
        }
        if (code == ChainClose) {
            close = true;
            break;
        }
        if (code == ChainStop)
            break;
    }
    if (close)
        Close();
}
