// The entry components of the player's services: what a client talks to
// after its handshake. A VJIN (display) client is greeted with its entry's
// merged display state and then receives the display MOML sent to the
// entry; a "_startup" display client sees the "_default" engine's start-up
// document only; a VJOUT (controller) client's requests run through its
// entry's MOP engine; a VIEWIN client receives the view-mode document; a
// repository client's requests run through its entry's repository.
//
// Every component reaches the document through CPlayerDocumentInterface and
// runs on the servers' thread. Texts are UTF-8.
#pragma once

#include "server/MOMLParser.h"
#include "server/VJComponent.h"

#include <memory>
#include <string>
#include <vector>
#include <string_view>

class CPlayerDocumentInterface;

// A display entry: its clients and the merged MOML state a client that
// connects later starts from.
class COnAirComponent : public CVJComponent {
  public:
    // Primes the state with the initialise MOML of the entry's engine
    // (made when missing). Throws kiv::com::ComError when the state's parser,
    // the engine or one of its translators fails; the factory refuses the
    // client then.
    COnAirComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection,
                    CPlayerDocumentInterface &document);

    std::string getName() const override { return "VJIN"; }
    // Greets the client with the whole state in one document.
    int onConnect(CMOPSockClient *client) override;

    // Sends the text to every client; with `merge`, then merges it into the
    // state (also without clients). A merge that fails is logged and leaves
    // the state as it was before it. Inside a socket notification the merge
    // waits until the notification's bytes are written, so the clients are
    // not kept waiting for it; the state is read with every merge done.
    void send(std::string_view text, bool merge);
    // Merges the text into the state (after the merges still waiting);
    // throws what the parser throws.
    void parseState(std::string_view text);
    std::string getMOML();

  private:
    void afterSending() override;
    // Runs the merges still waiting, in order.
    void mergeWaiting();

    CPlayerDocumentInterface &m_document;
    CMOMLParser m_state;
    std::vector<std::string> m_waitingMerges;
};

// The "_startup" display entry: always the "_default" engine's start-up
// document, nothing later.
class CStartupComponent : public CVJComponent {
  public:
    CStartupComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection,
                      CPlayerDocumentInterface &document);
    int onConnect(CMOPSockClient *client) override;

  private:
    CPlayerDocumentInterface &m_document;
};

// A controller entry: greeted with the current state and/or the connection
// result as the client asked; its requests run through the entry's engine.
class CTransmissionComponent : public CVJComponent {
  public:
    CTransmissionComponent(CMOPSockServer *server,
                           std::unique_ptr<CVJComponentConnection> connection,
                           CPlayerDocumentInterface &document);
    std::string getName() const override { return "VJOUT"; }
    int onConnect(CMOPSockClient *client) override;
    // A request that fails inside the engine is logged and stops there: the
    // display texts already sent stay sent, nothing is replied, and the
    // connection stays open.
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;

  private:
    CPlayerDocumentInterface &m_document;
};

// A view entry: every client gets the view-mode document whenever one more
// connects.
class CViewInComponent : public CVJComponent {
  public:
    CViewInComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection,
                     CPlayerDocumentInterface &document);
    std::string getName() const override { return "VIEWIN"; }
    int onConnect(CMOPSockClient *client) override;
    // Sends the text to every client of the entry.
    void send(std::string_view text);

  private:
    CPlayerDocumentInterface &m_document;
};

// A repository entry: its requests read and write the repository of the
// entry name.
class CRepositoryComponent : public CVJComponent {
  public:
    CRepositoryComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection,
                         CPlayerDocumentInterface &document);
    // The repository service's name.
    std::string getName() const override;
    int onConnect(CMOPSockClient *client) override;
    // A request that fails inside the repository is logged and stops there;
    // the connection stays open.
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;

  private:
    CPlayerDocumentInterface &m_document;
};
