// The listening socket of one port: its segments (one component per named
// service, owned), the assign component every new client starts with, and
// the clients accepted through it.
//
// Everything runs on the thread that owns the server, inside its event
// loop: accepting, reading and every component call happen one at a time,
// without locks.
#pragma once

#include "server/SockComponentInterface.h"

#include <QHostAddress>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QObject;

class CMOPSockServer {
  public:
    CMOPSockServer();
    CMOPSockServer(const CMOPSockServer &) = delete;
    CMOPSockServer &operator=(const CMOPSockServer &) = delete;
    // Deletes every segment (and so every client attached to them), then
    // closes the listening socket.
    virtual ~CMOPSockServer();

    // Listens on `port` (0: any free port) of `address` with the largest
    // backlog the system allows.
    bool listen(quint16 port, const QHostAddress &address = QHostAddress::AnyIPv4);
    quint16 serverPort() const;
    // Why the last listen failed (the system's words, e.g. the port is in
    // use); empty after a successful one.
    std::string listenError() const { return m_listenError; }

    // Takes the component into the segment set (the server owns it from now
    // on); answers true.
    bool addSegment(std::unique_ptr<CMOPSockComponent> component);
    // Deletes the component when it is a segment of this server. Inside a
    // socket notification it leaves the segment set at once and is deleted
    // when the notification is done: a client may be walking it.
    bool removeSegment(CMOPSockComponent *component);
    // Over a copy of the segment set, in set order.
    std::unique_ptr<CComponentEnumerator> enumerateSegments() const;

    CMOPSockComponent *getAssignComponent() const { return m_assign; }
    // Makes `component` the assign component without inserting it into the
    // segment set. Answers the previous one, taken out of the segment set
    // when it was there; the caller deletes it.
    CMOPSockComponent *setAssignComponent(CMOPSockComponent *component);

    // A new client attached to the assign component.
    virtual CMOPSockClient *createClient(CMOPSockComponent *assignComponent) = 0;

  protected:
    // A connection is pending on the listening socket.
    virtual void OnAccept(qintptr socketDescriptor);

  private:
    friend class CMOPSockClient;
    friend class CMOPSockComponent;
    class Listener;

    // Marks the handling of one socket notification; removed segments and
    // closed clients are freed when the outermost one ends.
    class NotificationScope {
      public:
        explicit NotificationScope(CMOPSockServer *server) : m_server(server) {
            if (m_server)
                ++m_server->m_notificationDepth;
        }
        NotificationScope(const NotificationScope &) = delete;
        NotificationScope &operator=(const NotificationScope &) = delete;
        ~NotificationScope() {
            if (m_server && --m_server->m_notificationDepth == 0)
                m_server->notificationDone();
        }

      private:
        CMOPSockServer *m_server;
    };

    // The parent of the client sockets, so none outlives the server.
    QObject *socketParent() const;
    void clientCreated(CMOPSockClient *client);
    void clientDestroyed(CMOPSockClient *client);
    // Takes a destroyed component out of every client's list.
    void componentDestroyed(CMOPSockComponent *component);
    // A closed client is freed once the current socket notification is
    // done: components may still be walking their client sets.
    void releaseLater(CMOPSockClient *client);
    // Inside a socket notification: what is sent waits for its end.
    bool inNotification() const { return m_notificationDepth > 0; }
    // The client's queued bytes are written when the notification ends.
    void flushLater(CMOPSockClient *client) { m_unflushed.push_back(client); }
    // The component's afterSending() runs when the notification's bytes
    // are written.
    void callAfterSending(CMOPSockComponent *component);
    void releaseClosedClients();
    void notificationDone();

    std::unique_ptr<Listener> m_listener;
    std::string m_listenError;
    std::set<CMOPSockComponent *> m_segments;
    std::vector<CMOPSockComponent *> m_removedSegments;
    CMOPSockComponent *m_assign = nullptr;
    std::set<CMOPSockClient *> m_clients;
    std::vector<CMOPSockClient *> m_closedClients;
    std::vector<CMOPSockClient *> m_unflushed;
    std::vector<CMOPSockComponent *> m_afterSending;
    int m_notificationDepth = 0;
    bool m_releasePosted = false;
};

class CMOPServer : public CMOPSockServer {};
