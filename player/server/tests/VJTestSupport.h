// A VJ server on loopback whose segments make recording components: each
// records connections and requests, greets on connect when asked, and
// echoes the data of a request's send method.
#pragma once

#include "TestSupport.h"

#include "server/VJComponent.h"
#include "server/VJComponentFactory.h"
#include "server/VJResource.h"
#include "server/VJSegment.h"
#include "server/VJServer.h"
#include "server/VJSockClient.h"
#include "server/XMLMOPParser.h"

#include <functional>
#include <string>
#include <vector>

namespace servertest {

struct Event {
    std::string what; // "connect" or "request"
    std::string service;
    std::string entry;
    CMOPSockClient *client;
    std::string text; // request: the send data, or what the document held
};

struct Journal {
    std::vector<Event> events;
    std::size_t count(std::string_view what) const {
        std::size_t n = 0;
        for (const Event &e : events)
            n += e.what == what;
        return n;
    }
    std::string greeting; // sent to every client on connect when not empty
    bool echo = true;
    std::function<void(CMOPSockClient *)> onRequest; // before the echo
};

// The send data of the document's methods, "|"-separated; "connection:NAME"
// for a connection method; "(not parsed)" for a text that was no XML.
std::string describeDocument(CMOPParser *document);

class RecordingComponent : public CVJComponent {
  public:
    RecordingComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection,
                       Journal *journal, std::string service);
    std::string getName() const override { return m_service; }
    int onConnect(CMOPSockClient *client) override;
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;

  private:
    Journal *m_journal;
    std::string m_service;
};

class RecordingFactory : public CVJComponentFactory {
  public:
    RecordingFactory(int kind, CVJServer *server, Journal *journal, std::string service,
                     bool refuse = false)
        : CVJComponentFactory(kind, server), m_journal(journal), m_service(std::move(service)),
          m_refuse(refuse) {}
    std::unique_ptr<CVJComponent>
    create(const std::string &entryName, CVJServer *server,
           std::unique_ptr<CVJComponentConnection> connection) override;

  private:
    Journal *m_journal;
    std::string m_service;
    bool m_refuse;
};

// A VJ server that counts its living clients.
class CountingVJServer : public CVJServer {
  public:
    using CVJServer::CVJServer;
    CMOPSockClient *createClient(CMOPSockComponent *assignComponent) override;
    int liveClients = 0;
};

// A VJ server with the segments "VJIN" (kind 0), "VJOUT" (1), "VIEWIN" (2).
class VJServerFixture {
  public:
    VJServerFixture();
    CVJSegment *addSegment(const std::string &service, int kind, bool refuse = false);
    quint16 port() const { return server.serverPort(); }
    // A client that has sent its connection document and been attached.
    std::unique_ptr<RawClient> connect(const std::string &connectionDocument);

    Journal journal;
    CVJResource resource;
    CountingVJServer server{&resource};
    std::vector<CVJSegment *> segments;
};

} // namespace servertest
