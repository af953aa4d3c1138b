/*
 * Gives sock components their shared plumbing: walking a collection, owning child nodes and
 * tracking attached clients. An attach goes through CSockClientProvideHelper, which hands the
 * client an enumerator made by the component's own getComponents. The responsible component keeps
 * its clients as bare pointers, added in onConnect and dropped in onDisconnect, and deletes those
 * still in the set when it is destroyed.
 */
#include "server/MOPSockClient.h"
#include "server/MOPSockComponent.h"
#include "server/MOPSockServer.h"

CComponentEnumerator::CComponentEnumerator(std::unique_ptr<CComponentCollection> collection)
    : m_collection(std::move(collection)) {}

bool CComponentEnumerator::isEnd() const {
    return !m_collection || m_position >= m_collection->size();
}

CMOPSockComponent *CComponentEnumerator::getComponent() const {
    return isEnd() ? nullptr : (*m_collection)[m_position];
}

std::string CComponentEnumerator::getName() const {
    CMOPSockComponent *component = getComponent();
    return component ? component->getName() : std::string();
}

void CComponentEnumerator::next() {
    if (!isEnd())
        ++m_position;
}

CNodeImplementOfList::~CNodeImplementOfList() {
    for (auto &node : m_nodes)
        node.reset();
}

void CNodeImplementOfList::add(std::unique_ptr<CMOPSockComponent> node) {
    m_nodes.push_back(std::move(node));
}

CMOPSockComponent::CMOPSockComponent(CMOPSockServer *server) : m_server(server) {}

CMOPSockComponent::~CMOPSockComponent() {
    if (m_server)
        m_server->componentDestroyed(this);
}

bool CMOPSockComponent::callAfterSending() {
    // The request is passed on only while the server is inside a notification; otherwise false
    // tells the caller that nothing was queued with the server.
    if (!m_server || !m_server->inNotification())
        return false;
    m_server->callAfterSending(this);
    return true;
}

CResponsibleImplementOfSet::~CResponsibleImplementOfSet() {
    ClientSet clients;
    // The set is emptied before the first delete, so an onDisconnect that arrives while a client
    // is being destroyed finds nothing to erase and cannot invalidate the iterator of this loop.
    clients.swap(m_clients);
    for (CMOPSockClient *client : clients)
        delete client;
}

bool CResponsibleImplementOfSet::attach(CMOPSockClient *client, CMOPParser *) {
    CSockClientProvideHelper::attachClient(client, this);
    return false;
}

std::unique_ptr<CComponentEnumerator> CResponsibleImplementOfSet::getComponents() {
    return CSockClientProvideHelper::enumerateSelf(this);
}

int CResponsibleImplementOfSet::onConnect(CMOPSockClient *client) {
    m_clients.insert(client);
    return 0;
}

int CResponsibleImplementOfSet::onDisconnect(CMOPSockClient *client) {
    return m_clients.erase(client) ? 1 : 0;
}

std::string CMOPAssignComponent::getName() const {
    return "AssignComponent";
}

int CMOPAssignComponent::onRequest(CMOPSockClient *, CMOPParser *) {
    return ChainPass;
}

std::unique_ptr<CComponentEnumerator>
CSockClientProvideHelper::enumerateSelf(CMOPSockComponent *component) {
    return std::make_unique<CComponentEnumerator>(
        std::make_unique<CComponentCollection>(1, component));
}

void CSockClientProvideHelper::attachClient(CMOPSockClient *client, CMOPSockComponent *component) {
    client->attachComponents(component->getComponents());
}
