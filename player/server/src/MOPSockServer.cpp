#include "server/MOPSockServer.h"

#include "ServerLog.h"
#include "server/MOPSockClient.h"
#include "server/MOPSockComponent.h"

#include <QTcpServer>

#include <QFile>

#include <algorithm>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcKivServer, "kiv.server")

namespace {

// The largest backlog the system grants. Linux silently drops connections
// past a full backlog (the peer sees itself connected but is not accepted
// for seconds), where Windows refused them; with many clients starting at
// once, a small backlog stalls them.
int systemListenBacklog() {
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (limit.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int value = limit.readAll().trimmed().toInt(&ok);
        if (ok && value > 0)
            return value;
    }
    return SOMAXCONN;
}

} // namespace

// Hands each pending connection to the server instead of queueing a
// QTcpSocket, so the client exists before the connection is taken over.
class CMOPSockServer::Listener final : public QTcpServer {
  public:
    explicit Listener(CMOPSockServer &server) : m_server(server) {}

  protected:
    void incomingConnection(qintptr socketDescriptor) override {
        m_server.OnAccept(socketDescriptor);
    }

  private:
    CMOPSockServer &m_server;
};

CMOPSockServer::CMOPSockServer() : m_listener(std::make_unique<Listener>(*this)) {
    m_listener->setListenBacklogSize(systemListenBacklog());
    auto assign = std::make_unique<CMOPAssignComponent>(this);
    m_assign = assign.get();
    addSegment(std::move(assign));
}

CMOPSockServer::~CMOPSockServer() {
    std::set<CMOPSockComponent *> segments;
    segments.swap(m_segments);
    for (CMOPSockComponent *segment : segments) {
        if (segment == m_assign)
            m_assign = nullptr;
        delete segment;
    }
    // Removed inside a notification that never ended: only when the server
    // itself goes from within one.
    for (CMOPSockComponent *segment : std::exchange(m_removedSegments, {}))
        delete segment;
    m_listener->close();
    // Clients no component held any more (none in normal operation).
    while (!m_clients.empty())
        delete *m_clients.begin();
}

bool CMOPSockServer::listen(quint16 port, const QHostAddress &address) {
    if (!m_listener->listen(address, port)) {
        m_listenError = m_listener->errorString().toStdString();
        qCWarning(lcKivServer).noquote() << "CMOPSockServer::listen(): cannot listen on port"
                                         << port << ":" << m_listener->errorString();
        return false;
    }
    m_listenError.clear();
    return true;
}

quint16 CMOPSockServer::serverPort() const {
    return m_listener->serverPort();
}

bool CMOPSockServer::addSegment(std::unique_ptr<CMOPSockComponent> component) {
    // Adding a segment twice keeps the one entry.
    if (CMOPSockComponent *segment = component.release())
        m_segments.insert(segment);
    return true;
}

bool CMOPSockServer::removeSegment(CMOPSockComponent *component) {
    if (!m_segments.erase(component))
        return false;
    if (component == m_assign)
        m_assign = nullptr;
    if (m_notificationDepth > 0)
        m_removedSegments.push_back(component);
    else
        delete component;
    return true;
}

std::unique_ptr<CComponentEnumerator> CMOPSockServer::enumerateSegments() const {
    return std::make_unique<CComponentEnumerator>(
        std::make_unique<CComponentCollection>(m_segments.begin(), m_segments.end()));
}

CMOPSockComponent *CMOPSockServer::setAssignComponent(CMOPSockComponent *component) {
    CMOPSockComponent *previous = std::exchange(m_assign, component);
    m_segments.erase(previous);
    return previous;
}

void CMOPSockServer::OnAccept(qintptr socketDescriptor) {
    NotificationScope scope(this);
    CMOPSockClient *client = nullptr;
    // A client needs the assign component: through it the server frees the
    // client again.
    if (m_assign) {
        try {
            client = createClient(m_assign);
        } catch (const std::exception &e) {
            qCWarning(lcKivServer) << "CMOPSockServer::OnAccept(): no client:" << e.what();
        } catch (...) {
            qCWarning(lcKivServer) << "CMOPSockServer::OnAccept(): no client: unknown error";
        }
    }
    if (!client) {
        ::close(static_cast<int>(socketDescriptor));
        return;
    }
    if (!client->Accept(socketDescriptor)) {
        qCWarning(lcKivServer) << "CMOPSockServer::OnAccept(): the connection was not taken over";
        ::close(static_cast<int>(socketDescriptor));
        client->Close();
    }
}

QObject *CMOPSockServer::socketParent() const {
    return m_listener.get();
}

void CMOPSockServer::clientCreated(CMOPSockClient *client) {
    m_clients.insert(client);
}

void CMOPSockServer::clientDestroyed(CMOPSockClient *client) {
    m_clients.erase(client);
    if (client->m_flushPending)
        std::erase(m_unflushed, client);
    m_closedClients.erase(std::remove(m_closedClients.begin(), m_closedClients.end(), client),
                          m_closedClients.end());
}

void CMOPSockServer::componentDestroyed(CMOPSockComponent *component) {
    std::erase(m_afterSending, component);
    for (CMOPSockClient *client : m_clients)
        std::erase(client->m_components, component);
}

void CMOPSockServer::releaseLater(CMOPSockClient *client) {
    if (std::find(m_closedClients.begin(), m_closedClients.end(), client) == m_closedClients.end())
        m_closedClients.push_back(client);
    if (m_notificationDepth > 0 || m_releasePosted)
        return;
    // Closed outside a socket notification (a broadcast from elsewhere in
    // the program): free it once control is back in the event loop.
    m_releasePosted = true;
    QMetaObject::invokeMethod(
        m_listener.get(),
        [this] {
            m_releasePosted = false;
            if (m_notificationDepth == 0)
                releaseClosedClients();
        },
        Qt::QueuedConnection);
}

void CMOPSockServer::notificationDone() {
    // What the notification sent goes out first, in the order the clients
    // were first written to.
    for (CMOPSockClient *client : std::exchange(m_unflushed, {}))
        client->flushQueued();
    // Then the work that waited for them (a display state's merge), in the
    // order it was asked for. Whatever it sends is written at once.
    // A component destroyed meanwhile leaves the list.
    while (!m_afterSending.empty()) {
        CMOPSockComponent *component = m_afterSending.front();
        m_afterSending.erase(m_afterSending.begin());
        component->afterSending();
    }
    // A removed segment takes its clients with it, closed ones included.
    for (CMOPSockComponent *segment : std::exchange(m_removedSegments, {}))
        delete segment;
    releaseClosedClients();
}

void CMOPSockServer::callAfterSending(CMOPSockComponent *component) {
    if (std::find(m_afterSending.begin(), m_afterSending.end(), component) ==
        m_afterSending.end())
        m_afterSending.push_back(component);
}

void CMOPSockServer::releaseClosedClients() {
    // Each destructor takes its client out of the list.
    while (!m_closedClients.empty()) {
        CMOPSockClient *client = m_closedClients.back();
        client->detachAll(false);
        delete client;
    }
}
