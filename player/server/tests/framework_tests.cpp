// The socket framework with plain-text documents: chain codes, the client
// error, framing across reads, the end of the stream, capped buffers and
// freeing closed clients.
#include "TestSupport.h"

#include "server/MOPSockClient.h"
#include "server/MOPSockComponent.h"
#include "server/MOPSockServer.h"

#include "kivcom/comptr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>

using namespace servertest;
using namespace std::string_literals;

namespace {

// A document that is just the text.
struct TextDocument : CMOPParser {
    // Copies the bytes, so the document does not depend on the buffer behind the view.
    explicit TextDocument(std::string_view bytes) : text(bytes) {}
    std::string text;
};

// Makes text documents and reports two things the tests cannot see from outside: how many reads
// were handled, and that the object was deleted.
class TextClient : public CMOPSockClient {
  public:
    using CMOPSockClient::CMOPSockClient;
    ~TextClient() override {
        if (destroyed)
            *destroyed = true;
    }
    // "!none" gives no document, "!throw" fails to make one.
    std::unique_ptr<CMOPParser> createDocument(std::string_view bytes) override {
        // A null document and an exception are different outcomes: the first closes the
        // connection, the second is logged and the connection goes on.
        if (bytes == "!none")
            return nullptr;
        if (bytes == "!throw")
            throw std::runtime_error("no parser");
        return std::make_unique<TextDocument>(bytes);
    }
    // May stay null; otherwise the flag it points to has to outlive the client, whose destructor
    // writes to it.
    bool *destroyed = nullptr;
    int reads = 0;

  protected:
    void OnReceive() override {
        // Counted first, so no member is touched once the base class has handled the read, which
        // can close the client.
        ++reads;
        CMOPSockClient::OnReceive();
    }
};

// What a ScriptedComponent does with a document: the first four become return codes of
// onRequest(), the others exceptions.
enum class Action { Stop, Pass, Close, Unknown, ClientError0, ClientError1, Failure, ComFailure };

// One call of onRequest(): which component was asked, and with what text. The order of these
// records is the order of the walk.
struct Seen {
    std::string component;
    std::string text;
    bool operator==(const Seen &) const = default;
};

// Records each document and answers as scripted. Only A keeps the clients
// in its set: a client belongs to one component's set at a time.
class ScriptedComponent : public CResponsibleImplementOfSet {
  public:
    // `seen` is borrowed and shared by the components of one server, so it must outlive them.
    ScriptedComponent(CMOPSockServer *server, std::string name, std::vector<Seen> *seen)
        : CResponsibleImplementOfSet(server), m_name(std::move(name)), m_seen(seen) {}
    std::string getName() const override { return m_name; }
    int onConnect(CMOPSockClient *client) override {
        return m_name == "A" ? CResponsibleImplementOfSet::onConnect(client) : 0;
    }
    // Answering 0 says that this component does not hold the client, so detaching goes on to the
    // next one. B and C always answer so, because onConnect() did not put the client in their
    // sets.
    int onDisconnect(CMOPSockClient *client) override {
        return m_name == "A" ? CResponsibleImplementOfSet::onDisconnect(client) : 0;
    }
    // The order matters: the document is recorded first, then the reply is sent, then the scripted
    // answer is given. A failing component therefore still shows up in `seen`, and a closing one
    // has queued its reply before the close. The cast relies on TextClient making the documents.
    int onRequest(CMOPSockClient *client, CMOPParser *document) override {
        m_seen->push_back({m_name, static_cast<TextDocument *>(document)->text});
        // Calling an empty std::function would throw bad_function_call, and the chain would take
        // that for a failure of the component.
        if (m_reply)
            m_reply(client);
        switch (action) {
        case Action::Stop:
            return 0;
        case Action::Pass:
            return 1;
        case Action::Close:
            return 2;
        case Action::Unknown:
            return 7;
        case Action::ClientError0:
            throw CSockClientException(0);
        case Action::ClientError1:
            throw CSockClientException(1);
        case Action::Failure:
            throw std::runtime_error("component failed");
        case Action::ComFailure:
            kiv::com::throwIfFailed(E_FAIL);
        }
        return 0;
    }
    void onEveryRequest(std::function<void(CMOPSockClient *)> reply) { m_reply = std::move(reply); }
    // Stop is the default, so unless a test changes it A answers for the chain and B and C see
    // nothing.
    Action action = Action::Stop;

  private:
    std::string m_name;
    std::vector<Seen> *m_seen;
    std::function<void(CMOPSockClient *)> m_reply;
};

// Hands a client that sends "attach" to the components A, B and C, in
// this order; lets everything else pass.
class ChainAssign : public CResponsibleImplementOfSet {
  public:
    using CResponsibleImplementOfSet::CResponsibleImplementOfSet;
    int onRequest(CMOPSockClient *client, CMOPParser *document) override {
        if (static_cast<TextDocument *>(document)->text != "attach")
            return 1;
        // Gives the client its own copy of the list, owned by the enumerator, so `chain` stays as
        // it is for the next client that attaches.
        client->attachComponents(
            std::make_unique<CComponentEnumerator>(std::make_unique<CComponentCollection>(chain)));
        return 1;
    }
    CComponentCollection chain;
};

// A server on a free local port with a chain of three scripted components. `components` holds
// plain pointers for the tests to script, while the segments themselves belong to the server.
class TextServer : public CMOPServer {
  public:
    TextServer() {
        // setAssignComponent() hands back the component it replaces, which the caller then owns,
        // so it is deleted here.
        delete setAssignComponent(&m_assign);
        for (const char *name : {"A", "B", "C"}) {
            auto component = std::make_unique<ScriptedComponent>(this, name, &seen);
            // The pointer must be noted before the move below, which leaves `component` empty.
            components.push_back(component.get());
            m_assign.chain.push_back(component.get());
            addSegment(std::move(component));
        }
        // Port 0 lets the system pick a free port, which serverPort() then tells. EXPECT is used
        // because the ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(listen(0, QHostAddress::LocalHost));
    }
    ~TextServer() override {
        // m_assign is a member and is destroyed before the base class, so the server must let go
        // of it first. The segments are removed here too, while `seen`, which they write to, still
        // exists.
        setAssignComponent(nullptr);
        for (auto *component : components)
            removeSegment(component);
    }
    // Each new client shares the one flag, so lastClientDestroyed turns true when any of them is
    // deleted and is not set back. lastClient must not be used after its client is gone.
    CMOPSockClient *createClient(CMOPSockComponent *assign) override {
        auto *client = new TextClient(assign);
        client->destroyed = &lastClientDestroyed;
        lastClient = client;
        return client;
    }
    CResponsibleImplementOfSet &assign() { return m_assign; }
    // Of the three components only A fills its set, so a client is counted once, either under the
    // assign component or under A.
    std::size_t attachedClients() const {
        std::size_t count = m_assign.getClients().size();
        for (auto *component : components)
            count += component->getClients().size();
        return count;
    }

    std::vector<Seen> seen;
    std::vector<ScriptedComponent *> components;
    TextClient *lastClient = nullptr;
    bool lastClientDestroyed = false;

  private:
    ChainAssign m_assign{this};
};

// A client of `server` handed to A, B and C.
std::unique_ptr<RawClient> attachedClient(TextServer &server) {
    // Waiting for one more than before lets a test attach several clients to the same server.
    const std::size_t before = server.components[0]->getClients().size();
    auto client = std::make_unique<RawClient>(server.serverPort());
    client->send("attach\0"s);
    EXPECT_TRUE(waitUntil([&] { return server.components[0]->getClients().size() == before + 1; }));
    return client;
}

// `a`, `b` and `c` are the answers of the three components, `reached` the components that see the
// document, in order, and `closes` whether the connection ends.
struct ChainCase {
    const char *name;
    Action a, b, c;
    std::vector<std::string> reached;
    bool closes;
};

TEST(SocketFramework, ChainCodesAndClientErrors) {
    const ChainCase cases[] = {
        {"0 stops", Action::Stop, Action::Stop, Action::Stop, {"A"}, false},
        {"1 passes", Action::Pass, Action::Pass, Action::Stop, {"A", "B", "C"}, false},
        {"2 stops and closes", Action::Pass, Action::Close, Action::Stop, {"A", "B"}, true},
        {"an unknown code passes", Action::Unknown, Action::Stop, Action::Stop, {"A", "B"}, false},
        {"client error 0 closes", Action::ClientError0, Action::Stop, Action::Stop, {"A"}, true},
        {"client error 1 stops, stays open",
         Action::Pass,
         Action::ClientError1,
         Action::Stop,
         {"A", "B"},
         false},
        {"any other error stops, stays open",
         Action::Failure,
         Action::Stop,
         Action::Stop,
         {"A"},
         false},
        {"a COM error stops, stays open",
         Action::Pass,
         Action::ComFailure,
         Action::Stop,
         {"A", "B"},
         false},
    };
    for (const ChainCase &c : cases) {
        SCOPED_TRACE(c.name);
        TextServer server;
        LogCapture log;
        auto client = attachedClient(server);
        // The answers are set after attaching, so the handover itself runs with the defaults, and
        // clearing `seen` drops anything it recorded.
        server.components[0]->action = c.a;
        server.components[1]->action = c.b;
        server.components[2]->action = c.c;
        server.seen.clear();
        client->send("doc\0"s);
        // Waits with >= so that a walk going too far is not a timeout here but a difference in the
        // comparison of `reached` below.
        ASSERT_TRUE(waitUntil([&] { return server.seen.size() >= c.reached.size(); }));
        if (c.closes) {
            ASSERT_TRUE(client->waitClosed());
            // Checked without another wait: once the peer has seen the close, the client object
            // must already be gone.
            EXPECT_TRUE(server.lastClientDestroyed) << "a closed client is freed after the walk";
            EXPECT_EQ(server.attachedClients(), 0u);
        } else {
            // Still open: the next document arrives.
            server.components[0]->action = Action::Stop;
            // Besides showing that the connection is open, this marks the end of the first walk:
            // documents of a connection are handled in order, so whatever "doc" reached is
            // recorded before "next".
            client->send("next\0"s);
            ASSERT_TRUE(waitUntil([&] { return server.seen.size() == c.reached.size() + 1; }));
            EXPECT_EQ(server.seen.back(), (Seen{"A", "next"}));
            // Takes "next" off again, so the comparison below sees the walk of "doc" alone.
            server.seen.pop_back();
            EXPECT_FALSE(client->isClosed());
        }
        std::vector<std::string> reached;
        for (const Seen &s : server.seen)
            reached.push_back(s.component);
        EXPECT_EQ(reached, c.reached);
        // The two component failures must leave a line with "failed" in the log; closing codes and
        // client errors must not.
        const bool failed = c.a == Action::Failure || c.b == Action::ComFailure;
        EXPECT_EQ(log.contains("failed"), failed);
    }
}

TEST(SocketFramework, DocumentsAreCutAcrossReads) {
    TextServer server;
    auto client = attachedClient(server);
    server.seen.clear();

    client->send("one\0two\0"s); // one send, two documents
    ASSERT_TRUE(waitUntil([&] { return server.seen.size() == 2; }));

    std::string big = "<mop><send>";
    while (big.size() < 10 * 1024)
        big += "<item>0123456789</item>";
    big += "</send></mop>";
    // Three reads at least: each piece is read before the next is sent.
    // No NUL: the root's end completes it.
    const std::size_t third = big.size() / 3;
    // The last piece runs to the end of the string and so takes up what the division by three left
    // over.
    for (std::string piece :
         {big.substr(0, third), big.substr(third, third), big.substr(2 * third)}) {
        // Holds before each piece is sent, so an unfinished document must not reach a component
        // early.
        EXPECT_EQ(server.seen.size(), 2u);
        const int reads = server.lastClient->reads;
        client->send(piece);
        // Waiting for the read counter keeps the system from joining two pieces into one read,
        // which would leave nothing to put together.
        ASSERT_TRUE(waitUntil([&] { return server.lastClient->reads > reads; }));
    }
    ASSERT_TRUE(waitUntil([&] { return server.seen.size() == 3; }));

    // There is neither a NUL nor a root to end this text, so it becomes a document only through
    // the end of the stream.
    client->send("tail without NUL");
    client->finish();
    ASSERT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
    EXPECT_EQ(server.seen, (std::vector<Seen>{
                               {"A", "one"}, {"A", "two"}, {"A", big}, {"A", "tail without NUL"}}));
    EXPECT_EQ(server.attachedClients(), 0u);
}

TEST(SocketFramework, EndOfStreamRunsWhatArrivedWithIt) {
    TextServer server;
    auto client = attachedClient(server);
    server.seen.clear();
    // Bytes and the end of the stream in quick succession; a blank rest is
    // no document.
    client->send("last\0  \r\n"s);
    client->finish();
    // The client is deleted only after the rest of its stream was handled, so a blank document,
    // had one been run, would be in `seen` by now.
    ASSERT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
    EXPECT_EQ(server.seen, (std::vector<Seen>{{"A", "last"}}));
}

// A peer that ends its sending side right after its request still gets
// every answer, even one larger than the socket buffers, before the
// connection closes.
TEST(SocketFramework, HalfClosedPeerGetsItsAnswersBeforeTheClose) {
    const std::string big(3 * 1024 * 1024, 'b');
    // With the NUL the request is complete as soon as it is read; without it, it is run at the end
    // of the stream, when the peer has already stopped sending. The answers must arrive whole
    // either way.
    for (const std::string &last : {"reply\0"s, "reply"s}) {
        SCOPED_TRACE(last.back() ? "without NUL" : "with NUL");
        TextServer server;
        auto client = attachedClient(server);
        server.components[0]->onEveryRequest([&](CMOPSockClient *c) {
            c->sendText("first");
            // 3 MiB must fit in the send queue together with the two short messages, or the client
            // would be dropped instead of answered.
            c->sendText(big);
            c->sendText("last");
        });
        client->send(last);
        client->finish();
        ASSERT_TRUE(client->waitClosed());
        EXPECT_EQ(client->messages(), (std::vector<std::string>{"first", big, "last"}));
        EXPECT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
    }
}

// The server closing a connection sends what it queued first.
TEST(SocketFramework, CloseFromTheServerSendsWhatIsQueued) {
    TextServer server;
    auto client = attachedClient(server);
    const std::string big(2 * 1024 * 1024, 'c');
    // The reply is queued before onRequest() returns the closing code, so 2 MiB are still waiting
    // when the close is asked for.
    server.components[0]->action = Action::Close;
    server.components[0]->onEveryRequest([&](CMOPSockClient *c) { c->sendText(big); });
    client->send("bye\0"s);
    ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(client->messages(), std::vector<std::string>{big});
}

// The names a0, a1 and so on differ, as XML demands within one element. Each value is itself a
// '=', so a count of equals signs would come to twice the number of attributes.
std::string elementWithAttributes(std::size_t count) {
    std::string document = "<mop";
    for (std::size_t i = 0; i < count; ++i)
        document += " a" + std::to_string(i) + "='='";
    return document + "/>";
}

// The root is one of the counted elements, hence the start at 1: a count of 3 gives the root and
// two <a/>.
std::string documentWithElements(std::size_t count) {
    std::string document = "<mop>";
    for (std::size_t i = 1; i < count; ++i)
        document += "<a/>";
    return document + "</mop>";
}

// What one document may cost is bounded: an element with more attributes
// than allowed (a start tag costs the square of them), or more elements and
// attributes than allowed, is refused before it is parsed, with a log line,
// and the connection serves the next document.
TEST(SocketFramework, DocumentsPastTheCostLimitsAreRefusedAndTheConnectionKept) {
    struct Case {
        const char *name;
        std::string atTheBound;
        std::string past;
        const char *logged;
    };
    // The logged numbers are one past the limits of 256 and 8192. The element with 257 attributes
    // makes 258 in all, far below the second limit, so each row trips just one of the two.
    const Case cases[] = {
        {"attributes of one element", elementWithAttributes(CMOPSockClient::kAttributeLimit),
         elementWithAttributes(CMOPSockClient::kAttributeLimit + 1),
         "257 attributes on one element"},
        {"elements and attributes of a document",
         documentWithElements(CMOPSockClient::kMarkupLimit),
         documentWithElements(CMOPSockClient::kMarkupLimit + 1), "8193 elements and attributes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextServer server;
        LogCapture log;
        auto client = attachedClient(server);
        server.seen.clear();
        // Four documents in one send: one at the limit, which is served, one past it, a short one
        // that shows the connection goes on, and one more past the limit at the end of the stream.
        client->send(c.atTheBound + '\0' + c.past + '\0' + "next\0"s + c.past);
        client->finish();
        // Waits for the client to be deleted, so all four documents are dealt with before `seen`
        // is compared.
        ASSERT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
        EXPECT_EQ(server.seen, (std::vector<Seen>{{"A", c.atTheBound}, {"A", "next"}}));
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST(SocketFramework, NoDocumentClosesBeforeAnyComponent) {
    TextServer server;
    auto client = attachedClient(server);
    server.seen.clear();
    client->send("!none\0"s);
    ASSERT_TRUE(client->waitClosed());
    // A is attached and would have recorded the document, so an empty list shows that the close
    // came before the walk.
    EXPECT_TRUE(server.seen.empty());
    EXPECT_TRUE(server.lastClientDestroyed);
}

TEST(SocketFramework, FailureToMakeADocumentIsLoggedAndTheConnectionKept) {
    TextServer server;
    LogCapture log;
    auto client = attachedClient(server);
    server.seen.clear();
    // Both documents go out together, so the failure of the first must not lose the second from
    // the same bytes.
    client->send("!throw\0after\0"s);
    ASSERT_TRUE(waitUntil([&] { return server.seen.size() == 1; }));
    EXPECT_EQ(server.seen[0], (Seen{"A", "after"}));
    EXPECT_TRUE(log.contains("no document: no parser"));
    EXPECT_FALSE(client->isClosed());
}

// A connection that sends bad documents without end: its first problems are
// logged, then one line says the rest are not; its close is still logged,
// and another connection's problems are logged as before.
TEST(SocketFramework, OneConnectionsProblemsCannotFillTheLog) {
    TextServer server;
    LogCapture log;
    // Counts lines rather than asking whether the text occurs, since the test is about how often a
    // message is logged.
    auto count = [&log](std::string_view text) {
        const std::vector<std::string> lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [text](const std::string &line) {
            return line.find(text) != std::string::npos;
        });
    };
    auto flooding = attachedClient(server);
    std::string documents;
    for (int i = 0; i < 50; ++i)
        documents += "!throw\0"s;
    // After 50 documents that fail comes an element without an end, 11 bytes longer than the
    // receive limit, which forces the close.
    flooding->send(documents + "<mop><send>" + std::string(CMOPSockClient::kReceiveLimit, 'x'));
    ASSERT_TRUE(flooding->waitClosed());
    EXPECT_EQ(count("no document: no parser"), CMOPSockClient::kProblemsLogged);
    EXPECT_EQ(count("further problems are not logged"), 1);
    // The line about the close is logged although the connection has used up its share of problem
    // lines.
    EXPECT_EQ(count("without ending a document"), 1);

    auto other = attachedClient(server);
    other->send("!throw\0"s);
    // The total rises by exactly one, so the count of logged problems belongs to the connection
    // and not to the server.
    EXPECT_TRUE(waitUntil(
        [&] { return count("no document: no parser") == CMOPSockClient::kProblemsLogged + 1; }));
}

TEST(SocketFramework, ReceiveBufferIsCapped) {
    TextServer server;
    LogCapture log;
    auto client = attachedClient(server);
    server.seen.clear();
    // An element that never ends, past the cap.
    const std::string endless = "<mop><send>" + std::string(CMOPSockClient::kReceiveLimit, 'x');
    // The opening tags alone carry the data past the limit, and without a NUL or a closing root no
    // document can be cut from it.
    client->send(endless);
    ASSERT_TRUE(client->waitClosed());
    EXPECT_TRUE(server.seen.empty());
    EXPECT_TRUE(log.contains("without ending a document"));
    ASSERT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
}

TEST(SocketFramework, SendQueueIsCappedAndTheClientDropped) {
    TextServer server;
    LogCapture log;
    auto client = attachedClient(server);
    // One byte short of 1 MiB, because sendText() adds a NUL: it returns message.size() + 1, so
    // four messages fill exactly 4 MiB.
    const std::string message(1024 * 1024 - 1, 'm');
    std::vector<int> results;
    // Five messages of 1 MiB with their NULs, queued in one go: the fifth
    // passes the cap.
    server.components[0]->onEveryRequest([&](CMOPSockClient *c) {
        for (int i = 0; i < 5; ++i)
            results.push_back(c->sendText(message));
        // Once the queue has overflowed, even a short message is refused. The client must still
        // exist here, as the component is in the middle of using it.
        results.push_back(c->sendText("after"));
    });
    client->send("flood\0"s);
    ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(results,
              (std::vector<int>{int(message.size() + 1), int(message.size() + 1),
                                int(message.size() + 1), int(message.size() + 1), -1, -1}));
    EXPECT_TRUE(log.contains("does not read its messages"));
    EXPECT_TRUE(server.lastClientDestroyed);
}

TEST(SocketFramework, ClientClosedOutsideANotificationIsFreedFromTheEventLoop) {
    TextServer server;
    auto client = attachedClient(server);
    ScriptedComponent *a = server.components[0];
    // A broadcast from elsewhere in the program overflows the queue.
    const std::string message(CMOPSockClient::kSendQueueLimit, 'm');
    // Walks a copy of the set, so the loop stays valid even if a client leaves the set while it
    // runs.
    for (CMOPSockClient *c : CResponsibleImplementOfSet::ClientSet(a->getClients()))
        EXPECT_EQ(c->sendText(message), -1);
    // The caller still holds the pointer after sendText() has failed, so deletion has to wait for
    // the event loop; until then the client also stays in the set of A.
    EXPECT_FALSE(server.lastClientDestroyed) << "still inside the broadcast";
    EXPECT_EQ(a->getClients().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
    EXPECT_TRUE(a->getClients().empty());
    EXPECT_TRUE(client->waitClosed());
}

TEST(SocketFramework, RepliesGoOutInOrderAndWhole) {
    TextServer server;
    auto client = attachedClient(server);
    std::string big(300 * 1024, 'b');
    // Small, large, small: the last message must wait behind the large one and not overtake it
    // when that is written in parts.
    server.components[0]->onEveryRequest([&](CMOPSockClient *c) {
        c->sendText("first");
        c->sendText(big);
        c->sendText("last");
    });
    client->send("go\0"s);
    ASSERT_TRUE(client->waitMessages(3));
    EXPECT_EQ(client->messages(), (std::vector<std::string>{"first", big, "last"}));
}

TEST(SocketFramework, PeerCloseOfAnUnassignedClientFreesIt) {
    TextServer server;
    {
        // Sends nothing, so the client stays with the assign component; leaving the block destroys
        // the RawClient and ends the connection.
        RawClient client(server.serverPort());
        ASSERT_TRUE(waitUntil([&] { return server.assign().getClients().size() == 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return server.lastClientDestroyed; }));
    EXPECT_TRUE(server.assign().getClients().empty());
}

// Segments removed while a read is being handled (from a component, or
// from anything a component calls) stay until the read is done: the walk
// still reaches every component of the list it started with, and a client
// whose component went is closed and freed afterwards.
TEST(SocketFramework, SegmentsRemovedDuringAWalkGoWhenTheReadIsDone) {
    struct Case {
        const char *name;
        std::size_t removed; // index into A, B, C
        bool closes;
        std::vector<std::string> next; // who sees the next document
    };
    const Case cases[] = {
        {"A removes itself, the holder of the client", 0, true, {}},
        {"A removes B, later in the walk", 1, false, {"A", "C"}},
        {"A removes C, the last in the walk", 2, false, {"A", "B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextServer server;
        auto client = attachedClient(server);
        // Fetched before the document is sent, because the callback erases from `components` and
        // the indexes would then shift.
        ScriptedComponent *removed = server.components[c.removed];
        server.components[0]->action = Action::Pass;
        server.components[1]->action = Action::Pass;
        server.components[2]->action = Action::Stop;
        server.components[0]->onEveryRequest([&](CMOPSockClient *) {
            // The callback runs for the second document too, when the segment is already gone and
            // removeSegment() returns false. Erasing the pointer keeps the destructor of
            // TextServer from handing it over again.
            if (server.removeSegment(removed))
                std::erase(server.components, removed);
        });
        server.seen.clear();
        client->send("doc\0"s);
        // All three must be reached even though one was removed by A, the first in the walk,
        // because the removal waits until the read is done.
        ASSERT_TRUE(waitUntil([&] { return server.seen.size() == 3; }));
        EXPECT_EQ(server.seen, (std::vector<Seen>{{"A", "doc"}, {"B", "doc"}, {"C", "doc"}}));
        if (c.closes) {
            ASSERT_TRUE(client->waitClosed());
            EXPECT_TRUE(server.lastClientDestroyed);
            // The connection is gone with its holder, so there is nothing to send a second
            // document on.
            continue;
        }
        server.seen.clear();
        client->send("next\0"s);
        ASSERT_TRUE(waitUntil([&] { return server.seen.size() == c.next.size(); }));
        std::vector<std::string> reached;
        for (const Seen &s : server.seen)
            reached.push_back(s.component);
        EXPECT_EQ(reached, c.next) << "a removed component leaves the lists of its clients";
        EXPECT_FALSE(client->isClosed());
    }
}

// The backlog the kernel keeps for the listening socket on `port` (a
// listening socket reports it as tcpi_sacked), or -1.
int listenBacklogOf(quint16 port) {
    // Goes through the open descriptors of this process, since the server does not hand out its
    // listening socket here.
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files)) {
        const int fd = name.toInt();
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        // getsockname() fails for descriptors that are not sockets. SO_ACCEPTCONN is needed
        // besides the port, because accepted connections have the same local port as the listener.
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0 || !listening)
            continue;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) != 0)
            return -1;
        return static_cast<int>(info.tcpi_sacked);
    }
    return -1;
}

// Many clients connecting at once are all accepted and served: the
// listening socket asks for the system's largest backlog (Linux drops what
// does not fit, and the dropped peers wait for seconds).
TEST(SocketFramework, ListensWithTheSystemsLargestBacklogAndServesManyAtOnce) {
    TextServer server;
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    // A result of -1, when no listener is found, differs from the system's limit as well and fails
    // the test.
    EXPECT_EQ(listenBacklogOf(server.serverPort()), limit.readAll().trimmed().toInt());

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 200; ++i)
        clients.push_back(std::make_unique<RawClient>(server.serverPort()));
    for (auto &client : clients)
        client->send("attach\0"s);
    // Every one of the 200 must arrive in the set of A, so a single connection dropped and not
    // served in time fails the test.
    ASSERT_TRUE(waitUntil([&] { return server.components[0]->getClients().size() == 200; }));
}

// A port already taken fails the listen and says why; a later listen that
// works clears the reason.
TEST(SocketFramework, AFailedListenKeepsItsReason) {
    struct IdleServer : CMOPServer {
        CMOPSockClient *createClient(CMOPSockComponent *assign) override {
            return new TextClient(assign);
        }
    };
    TextServer taken;
    IdleServer server;
    EXPECT_EQ(server.listenError(), "");
    // Same address and port as the running server, so the system refuses the bind.
    EXPECT_FALSE(server.listen(taken.serverPort(), QHostAddress::LocalHost));
    // Looks for a part of the message only, so the rest of its wording may change.
    EXPECT_NE(server.listenError().find("in use"), std::string::npos) << server.listenError();
    EXPECT_TRUE(server.listen(0, QHostAddress::LocalHost));
    EXPECT_EQ(server.listenError(), "");
}

TEST(SocketFramework, ServerWithoutAnAssignComponentRefusesConnections) {
    struct BareServer : CMOPServer {
        CMOPSockClient *createClient(CMOPSockComponent *assign) override {
            ++created;
            return new TextClient(assign);
        }
        int created = 0;
    } server;
    ASSERT_TRUE(server.listen(0, QHostAddress::LocalHost));
    // removeSegment() also takes the assign component, here the one the server came with, and
    // leaves none in its place.
    ASSERT_TRUE(server.removeSegment(server.getAssignComponent()));
    EXPECT_EQ(server.getAssignComponent(), nullptr);
    RawClient client(server.serverPort());
    EXPECT_TRUE(client.waitClosed());
    // The connection is refused before createClient() is called, so no client object exists that
    // nobody would hold.
    EXPECT_EQ(server.created, 0);
}

TEST(SocketFramework, RemovingASegmentClosesItsClients) {
    TextServer server;
    auto first = attachedClient(server);
    auto second = attachedClient(server);
    ASSERT_EQ(server.components[0]->getClients().size(), 2u);
    ScriptedComponent *a = server.components[0];
    EXPECT_TRUE(server.removeSegment(a));
    // A second removal of the same component finds nothing and reports that with false.
    EXPECT_FALSE(server.removeSegment(a));
    EXPECT_TRUE(first->waitClosed());
    EXPECT_TRUE(second->waitClosed());
}

TEST(SocketFramework, DestroyingTheServerClosesEveryConnection) {
    auto server = std::make_unique<TextServer>();
    auto assigned = attachedClient(*server);
    RawClient unassigned(server->serverPort());
    // One client under the assign component and one under A, so the destructor has to deal with
    // both kinds of holder.
    ASSERT_TRUE(waitUntil([&] { return server->assign().getClients().size() == 1; }));
    server.reset();
    EXPECT_TRUE(assigned->waitClosed());
    EXPECT_TRUE(unassigned.waitClosed());
}

// ---- attaching and detaching without a connection ------------------------------

class HoldingComponent : public CMOPSockComponent {
  public:
    // `answer` is what onDisconnect() returns: nonzero marks the component as the holder of the
    // client, 0 lets the detaching go on. `calls` is shared, so it shows the order across
    // components.
    HoldingComponent(std::string name, int answer, std::vector<std::string> *calls)
        : CMOPSockComponent(nullptr), m_name(std::move(name)), m_answer(answer), m_calls(calls) {}
    bool attach(CMOPSockClient *, CMOPParser *) override { return false; }
    std::string getName() const override { return m_name; }
    std::unique_ptr<CComponentEnumerator> getComponents() override {
        return CSockClientProvideHelper::enumerateSelf(this);
    }
    int onConnect(CMOPSockClient *) override {
        m_calls->push_back("connect " + m_name);
        return 0;
    }
    int onRequest(CMOPSockClient *, CMOPParser *) override { return 0; }
    int onDisconnect(CMOPSockClient *) override {
        m_calls->push_back("disconnect " + m_name);
        return m_answer;
    }

  private:
    std::string m_name;
    int m_answer;
    std::vector<std::string> *m_calls;
};

TEST(SocketFramework, AttachInListOrderDetachLastFirstUntilTheHolder) {
    std::vector<std::string> calls;
    // B alone answers as the holder.
    HoldingComponent a("A", 0, &calls), b("B", 1, &calls), c("C", 0, &calls);
    bool destroyed = false;
    // Made with new because detachAll(true) deletes the client once a holder is found.
    auto *client = new TextClient(nullptr);
    client->destroyed = &destroyed;
    client->attachComponents(std::make_unique<CComponentEnumerator>(
        std::make_unique<CComponentCollection>(CComponentCollection{&a, &b, &c})));
    EXPECT_EQ(calls, (std::vector<std::string>{"connect A", "connect B", "connect C"}));
    EXPECT_EQ(client->getComponents(), (CComponentCollection{&a, &b, &c}));

    calls.clear();
    // The walk runs backwards: C answers 0, B answers 1 and ends it, so A is not asked at all, and
    // the client is deleted.
    EXPECT_TRUE(client->detachAll(true));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(calls, (std::vector<std::string>{"disconnect C", "disconnect B"}));

    // Nobody holds it: not deleted.
    calls.clear();
    destroyed = false;
    auto *loose = new TextClient(nullptr);
    loose->destroyed = &destroyed;
    loose->attachComponents(std::make_unique<CComponentEnumerator>(
        std::make_unique<CComponentCollection>(CComponentCollection{&a, &c})));
    calls.clear();
    // C and A both answer 0, so there is no holder and the result is false. The list is emptied
    // all the same, but the client stays with the caller, who deletes it below.
    EXPECT_FALSE(loose->detachAll(true));
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(loose->getComponents().empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"disconnect C", "disconnect A"}));
    delete loose;
}

TEST(SocketFramework, EnumeratorAndSegmentSet) {
    TextServer server;
    auto segments = server.enumerateSegments();
    std::vector<CMOPSockComponent *> listed;
    for (; !segments->isEnd(); segments->next())
        listed.push_back(segments->getComponent());
    // The segments come in the order of their addresses, not in the order they were added.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(listed.size(), 3u); // the replaced assign component is not a segment
    // Past the end the enumerator stays usable: it gives null and an empty name, and a further
    // next() leaves it at the end.
    EXPECT_EQ(segments->getComponent(), nullptr);
    EXPECT_EQ(segments->getName(), "");
    segments->next();
    EXPECT_TRUE(segments->isEnd());

    // An enumerator without a collection behaves like one over an empty collection.
    CComponentEnumerator none(nullptr);
    EXPECT_TRUE(none.isEnd());
}

} // namespace
