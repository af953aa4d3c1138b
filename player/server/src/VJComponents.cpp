/*
 * Routes a client's connection request to the component for the service and entry it names. The
 * assign component reads the first method of the document, applies the client's options and looks
 * for a segment with the service name. That segment reuses its component for the entry or has its
 * factory make one, then attaches the client to it. The factory also enters the component in the
 * server's resource, and the component's destructor takes it out again.
 */
#include "server/VJAssignComponent.h"
#include "server/VJComponent.h"
#include "server/VJComponentFactory.h"
#include "server/VJResource.h"
#include "server/VJSegment.h"
#include "server/VJServer.h"
#include "server/VJSockClient.h"
#include "server/XMLMOPParser.h"

#include "ServerLog.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

// The first method of a parsed document, as a connection method; none when
// the document is not parsed, holds no method, or starts with another one.
ComPtr<_MOPConnectionMethod> firstConnectionMethod(_MOPMethods *methods) {
    LONG count = 0;
    throwIfFailed(methods->get_Count(&count));
    if (count <= 0)
        return nullptr;
    ComPtr<IDispatch> first;
    throwIfFailed(methods->get_Item(0, first.put()));
    return first.as<_MOPConnectionMethod>();
}

ComPtr<_MOPMethods> methodsOf(CMOPParser *document) {
    // The cast also yields null for a null document, so callers get the same empty result for no
    // document, another parser type and a missing parser.
    auto *xml = dynamic_cast<CXMLMOPParser *>(document);
    if (!xml || !xml->getParser())
        return nullptr;
    ComPtr<_MOPMethods> methods;
    throwIfFailed(xml->getParser()->get_methods(methods.put()));
    return methods;
}

} // namespace

// ---- CVJComponent ------------------------------------------------------------

CVJComponent::CVJComponent(CMOPSockServer *server,
                           std::unique_ptr<CVJComponentConnection> connection)
    : CResponsibleImplementOfSet(server), m_connection(std::move(connection)) {}

CVJComponent::~CVJComponent() {
    // The resource holds a bare pointer to this component, so the entry has to go while the
    // connection still exists; otherwise a later find could return a destroyed component.
    if (m_connection)
        m_connection->unregisterComponent(this);
    m_connection.reset();
}

int CVJComponent::onRequest(CMOPSockClient *, CMOPParser *) {
    return ChainStop;
}

// ---- CVJComponentFactory -----------------------------------------------------

CVJComponentFactory::CVJComponentFactory(int kind, CVJServer *server)
    : m_kind(kind), m_server(server) {}

std::unique_ptr<CVJComponent>
CVJComponentFactory::create(const std::string &, CVJServer *server,
                            std::unique_ptr<CVJComponentConnection> connection) {
    return std::make_unique<CVJComponent>(server, std::move(connection));
}

std::unique_ptr<CVJComponent> CVJComponentFactory::createComponent(const std::string &entryName) {
    // The repository factory (kind 3) registers under 0, in the repository
    // server's own resource.
    const int kind = m_kind == CVJResource::KindVJOUT || m_kind == CVJResource::KindVIEWIN
                         ? m_kind
                         : CVJResource::KindVJIN;
    CVJResource *resource = m_server->getResource();
    std::unique_ptr<CVJComponent> component =
        create(entryName, m_server, std::make_unique<CVJComponentConnection>(resource, entryName));
    // Registration passes on no ownership: the resource gets a bare pointer and the caller
    // receives the component. A server without a resource still gets its component, just
    // unregistered.
    if (component && resource)
        resource->add(kind, entryName, component.get());
    return component;
}

// ---- CVJSegment --------------------------------------------------------------

CVJSegment::CVJSegment(CVJServer *server, std::unique_ptr<CVJComponentFactory> factory,
                       std::string name)
    : CResponsibleImplementOfSet(server), m_factory(std::move(factory)), m_name(std::move(name)) {}

CVJSegment::~CVJSegment() = default;

// False means that the document has no usable connection method or that the factory made nothing;
// the client is then left unattached, and the assign component turns the result into an exception.
bool CVJSegment::attach(CMOPSockClient *client, CMOPParser *document) {
    ComPtr<_MOPMethods> methods = methodsOf(document);
    if (!methods)
        return false;
    ComPtr<_MOPConnectionMethod> connection = firstConnectionMethod(methods.get());
    if (!connection)
        return false;
    Bstr entry;
    throwIfFailed(connection->get_EntryName(entry.put()));
    const std::string entryName = entry.utf8();

    CVJComponent *component = nullptr;
    // Clients naming the same entry share one component. If two clients ask for "A" in turn, the
    // first request creates the component and the second finds its pointer here without calling
    // the factory.
    if (auto it = m_entries.find(entryName); it != m_entries.end()) {
        component = it->second;
    } else {
        std::unique_ptr<CVJComponent> made = m_factory->createComponent(entryName);
        if (!made)
            return false;
        component = made.get();
        // The node list becomes the owner while m_entries keeps a bare pointer for lookup. The
        // pointer is taken before the move, which leaves made empty.
        getNodes().add(std::move(made));
        m_entries.emplace(entryName, component);
    }
    client->attachComponents(component->getComponents());
    return true;
}

int CVJSegment::onRequest(CMOPSockClient *, CMOPParser *) {
    return ChainStop;
}

// ---- CVJAssignComponent ------------------------------------------------------

std::string CVJAssignComponent::getName() const {
    return "AssignComponent";
}

int CVJAssignComponent::onRequest(CMOPSockClient *client, CMOPParser *document) {
    auto *xml = dynamic_cast<CXMLMOPParser *>(document);
    if (!xml)
        return ChainPass;
    // A text that did not load as XML: the client stays unassigned.
    ComPtr<_MOPMethods> methods = methodsOf(document);
    if (!methods)
        return ChainStop;
    ComPtr<_MOPConnectionMethod> connection = firstConnectionMethod(methods.get());
    if (!connection)
        return ChainPass;

    Bstr service;
    throwIfFailed(connection->get_ServiceName(service.put()));
    const std::string serviceName = service.utf8();
    // Other client types skip these options but are still matched to a segment below.
    if (auto *vjClient = dynamic_cast<CVJSockClient *>(client)) {
        EncodingType encoding = etShiftJIS;
        VARIANT_BOOL notifyState = VARIANT_FALSE;
        VARIANT_BOOL notifyResult = VARIANT_FALSE;
        throwIfFailed(connection->get_Encoding(&encoding));
        throwIfFailed(connection->get_notifyState(&notifyState));
        throwIfFailed(connection->get_notifyResult(&notifyResult));
        // A client whose texts would be read in the wrong encoding is told
        // so, instead of having them garbled.
        if (encoding == etUnknownEncoding) {
            // This check comes before any option is set and before the segment search, so a
            // refused client reaches no component; the reply is sent before the close is
            // requested.
            qCWarning(lcKivServer).noquote()
                << "CVJAssignComponent::onRequest(): a connection to"
                << QString::fromStdString(serviceName) << "names an unknown encoding; refused";
            client->sendText(kUnknownEncodingReply);
            return ChainClose;
        }
        // Only UTF-8 changes the client's setting; any other known encoding leaves it as it was.
        if (encoding == etUTF8)
            vjClient->setEncoding(CVJSockClient::EncodingUtf8);
        // VARIANT_TRUE is -1, so the flags are compared with VARIANT_FALSE rather than with 1.
        vjClient->setNotifyState(notifyState != VARIANT_FALSE);
        vjClient->setNotifyResult(notifyResult != VARIANT_FALSE);
    }

    // Service names are compared byte for byte: "vjout" is not "VJOUT".
    std::unique_ptr<CComponentEnumerator> segments = getServer()->enumerateSegments();
    for (; !segments->isEnd(); segments->next()) {
        if (segments->getName() != serviceName)
            continue;
        if (segments->getComponent()->attach(client, document))
            return ChainPass; // the client's walk ends at this component
        // The first segment with the right name decides: when its attach fails, the exception ends
        // the search and no later segment is tried.
        throw CSockClientException(0);
    }
    // Unknown service: closed without a word.
    return ChainClose;
}

// ---- CVJServer ---------------------------------------------------------------

CVJServer::CVJServer(CVJResource *resource)
    : m_resource(resource), m_assign(std::make_unique<CVJAssignComponent>(this)) {
    // The server gets only a bare pointer to the new assign component, which m_assign owns;
    // whatever component the call hands back is deleted here.
    delete setAssignComponent(m_assign.get());
}

CVJServer::~CVJServer() {
    // Unassigned clients go first, with the assign component; then the
    // framework deletes the segments and closes the listening socket.
    setAssignComponent(nullptr);
    // The component is destroyed only after the server has let go of its pointer. Its base
    // destructor still calls componentDestroyed on the server, which works because the server's
    // base part is alive during this body.
    m_assign.reset();
}

CMOPSockClient *CVJServer::createClient(CMOPSockComponent *assignComponent) {
    return new CVJSockClient(assignComponent);
}
