// The component classes of the socket framework: the component base with
// its server and owned child objects, the set of attached clients, and the
// default assign component that every new client starts with.
#pragma once

#include "server/SockComponentInterface.h"

#include <set>

class CMOPSockServer;

class CMOPSockComponent : public CSockClientCatcher, public CSockComponentInterface {
  public:
    // `server` (none for a component of no server) must outlive the
    // component.
    explicit CMOPSockComponent(CMOPSockServer *server);
    CMOPSockComponent(const CMOPSockComponent &) = delete;
    CMOPSockComponent &operator=(const CMOPSockComponent &) = delete;
    // Leaves the component list of every client of the server.
    ~CMOPSockComponent() override;

    CMOPSockServer *getServer() const { return m_server; }
    // The owned child objects, deleted with this component.
    CComponentNodeInterface &getNodes() { return m_nodes; }

  protected:
    // Inside a socket notification of the server: afterSending() is called
    // once what the notification sent has been written, and the answer is
    // true. Outside one (or without a server) nothing is arranged: false.
    bool callAfterSending();
    // Work that waited for the bytes of a notification to go out.
    virtual void afterSending() {}

  private:
    friend class CMOPSockServer;

    CMOPSockServer *m_server;
    CNodeImplementOfList m_nodes;
};

class CMOPSockResponsibleComponent : public CMOPSockComponent {
  public:
    using CMOPSockComponent::CMOPSockComponent;
};

// Base of every concrete component: the set of clients attached to it,
// which it owns. Ordered by pointer value, as the components' broadcasts
// walk it in set order.
class CResponsibleImplementOfSet : public CMOPSockResponsibleComponent {
  public:
    using ClientSet = std::set<CMOPSockClient *>;

    using CMOPSockResponsibleComponent::CMOPSockResponsibleComponent;
    // Deletes every attached client, which closes its connection.
    ~CResponsibleImplementOfSet() override;

    // Attaches the client to this component alone; answers false.
    bool attach(CMOPSockClient *client, CMOPParser *document) override;
    std::unique_ptr<CComponentEnumerator> getComponents() override;
    int onConnect(CMOPSockClient *client) override;
    int onDisconnect(CMOPSockClient *client) override;

    const ClientSet &getClients() const { return m_clients; }

  private:
    ClientSet m_clients;
};

// The component every new client is attached to until a handshake hands
// it on. Lets every document pass.
class CMOPAssignComponent : public CResponsibleImplementOfSet {
  public:
    using CResponsibleImplementOfSet::CResponsibleImplementOfSet;
    std::string getName() const override;
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;
};

// Builds a component's one-element enumerator and hands clients to
// components.
class CSockClientProvideHelper {
  public:
    static std::unique_ptr<CComponentEnumerator> enumerateSelf(CMOPSockComponent *component);
    static void attachClient(CMOPSockClient *client, CMOPSockComponent *component);
};
