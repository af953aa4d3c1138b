/*
 * Runs a server on a loopback port whose components write what happens to them into a shared
 * journal. The fixture adds segments with recording factories; a factory makes a
 * RecordingComponent, and that component logs connections and requests, then answers with a
 * greeting or an echo. Tests connect through RawClient, wait on the journal and read replies from
 * the socket. The journal is reached by plain pointers, so it has to outlive the server and its
 * components, which the member order of the fixture provides.
 */
#include "VJTestSupport.h"

#include <gtest/gtest.h>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace servertest {

std::string describeDocument(CMOPParser *document) {
    // A null document, or one of another class, makes the cast give null and ends in "(not
    // parsed)".
    auto *xml = dynamic_cast<CXMLMOPParser *>(document);
    ComPtr<_MOPMethods> methods;
    if (xml && xml->getParser())
        xml->getParser()->get_methods(methods.put());
    if (!methods)
        return "(not parsed)";
    LONG count = 0;
    methods->get_Count(&count);
    std::string text;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> method;
        methods->get_Item(i, method.put());
        // Separators go between methods. A send of "a" followed by a connection to VJOUT reads
        // "a|connection:VJOUT".
        if (i > 0)
            text += "|";
        Bstr value;
        if (auto send = method.as<_MOPSendMOML>()) {
            send->get_Data(value.put());
            text += value.utf8();
        } else if (auto connection = method.as<_MOPConnectionMethod>()) {
            connection->get_ServiceName(value.put());
            text += "connection:" + value.utf8();
        } else {
            text += "method";
        }
    }
    return text;
}

RecordingComponent::RecordingComponent(CMOPSockServer *server,
                                       std::unique_ptr<CVJComponentConnection> connection,
                                       Journal *journal, std::string service)
    : CVJComponent(server, std::move(connection)), m_journal(journal),
      m_service(std::move(service)) {}

int RecordingComponent::onConnect(CMOPSockClient *client) {
    CVJComponent::onConnect(client);
    // The event is recorded before the greeting goes out, so a client that has read the greeting
    // can count on the event being in the journal.
    m_journal->events.push_back(
        {"connect", m_service, getConnection()->getEntryName(), client, {}});
    if (!m_journal->greeting.empty())
        client->sendText(m_journal->greeting);
    return 0;
}

int RecordingComponent::onRequest(CMOPSockClient *client, CMOPParser *document) {
    const std::string text = describeDocument(document);
    m_journal->events.push_back(
        {"request", m_service, getConnection()->getEntryName(), client, text});
    // The hook runs after the request is recorded and before the echo, so a test can act on the
    // client at a moment when no answer has been sent yet.
    if (m_journal->onRequest)
        m_journal->onRequest(client);
    if (m_journal->echo)
        client->sendText("<moml>" + text + "</moml>");
    return 0;
}

std::unique_ptr<CVJComponent>
RecordingFactory::create(const std::string &, CVJServer *server,
                         std::unique_ptr<CVJComponentConnection> connection) {
    // A refusing factory makes no component, which lets a test see how the server treats a service
    // that turns an entry down.
    if (m_refuse)
        return nullptr;
    return std::make_unique<RecordingComponent>(server, std::move(connection), m_journal,
                                                m_service);
}

namespace {

class CountedClient : public CVJSockClient {
  public:
    // The counter belongs to the server and is changed through a pointer, up on construction and
    // down on destruction, so it shows how many clients are alive.
    CountedClient(CMOPSockComponent *assignComponent, int *live)
        : CVJSockClient(assignComponent), m_live(live) {
        ++*m_live;
    }
    ~CountedClient() override { --*m_live; }

  private:
    int *m_live;
};

} // namespace

CMOPSockClient *CountingVJServer::createClient(CMOPSockComponent *assignComponent) {
    return new CountedClient(assignComponent, &liveClients);
}

VJServerFixture::VJServerFixture() {
    addSegment("VJIN", CVJResource::KindVJIN);
    addSegment("VJOUT", CVJResource::KindVJOUT);
    addSegment("VIEWIN", CVJResource::KindVIEWIN);
    // Port 0 lets the system pick a free port, which port() reports afterwards; parallel runs do
    // not collide.
    EXPECT_TRUE(server.listen(0, QHostAddress::LocalHost));
}

CVJSegment *VJServerFixture::addSegment(const std::string &service, int kind, bool refuse) {
    auto segment = std::make_unique<CVJSegment>(
        &server, std::make_unique<RecordingFactory>(kind, &server, &journal, service, refuse),
        service);
    // The pointer is taken before the move, since the server owns the segment from then on. The
    // segments list only observes.
    CVJSegment *raw = segment.get();
    server.addSegment(std::move(segment));
    segments.push_back(raw);
    return raw;
}

std::unique_ptr<RawClient> VJServerFixture::connect(const std::string &connectionDocument) {
    // The count is taken before anything is sent, so the wait below is for this client's own
    // connect event. With a refusing segment no such event is recorded and the expectation fails.
    const std::size_t before = journal.count("connect");
    auto client = std::make_unique<RawClient>(port());
    // The appended NUL ends the message. It is part of the string's length, so send transmits it
    // too.
    client->send(connectionDocument + '\0');
    EXPECT_TRUE(waitUntil([&] { return journal.count("connect") == before + 1; }));
    return client;
}

} // namespace servertest
