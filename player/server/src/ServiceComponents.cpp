/*
 * Connects the command server's clients with the engines and repositories of the player document,
 * with one component class per kind of service and a factory for each. On connect a component runs
 * the base class first and then sends its greeting where it has one; requests are passed with a
 * CStandardSender to the engine or the repository, which answers through it. The display component
 * also keeps a state of its own, into which broadcasts are merged after they have gone out, so
 * that a newcomer is greeted with the current state. Failures in greetings and requests are mostly
 * logged at this level, so the connection survives them.
 */
#include "server/ServiceComponents.h"

#include "server/MOP.h"
#include "server/PlayerDocumentInterface.h"
#include "server/Repository.h"
#include "server/ServiceComponentFactories.h"
#include "server/StandardSender.h"
#include "server/VJServer.h"
#include "server/VJSockClient.h"
#include "server/XMLMOPParser.h"

#include "ServerLog.h"

#include <exception>
#include <vector>

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

// A COM error gets its result code added to the message, because the text alone would not tell
// which failure it was.
std::string describe(const std::exception &error) {
    if (const auto *com = dynamic_cast<const ComError *>(&error))
        return std::string(com->what()) + " " + kiv::com::formatHresult(com->hr());
    return error.what();
}

// One log line for a failure the component stops at.
void logFailure(std::string_view where, const std::string &entryName, std::string_view what) {
    qCWarning(lcKivServer).noquote() << QString::fromUtf8(where.data(), qsizetype(where.size()))
                                     << "entry" << QString::fromStdString("\"" + entryName + "\":")
                                     << QString::fromUtf8(what.data(), qsizetype(what.size()));
}

// Throws for a missing translator instead of returning an empty text, so that a display component
// is not built on half a state.
std::string initializeMOML(_kivVJMOPMethod *translator) {
    if (!translator)
        throw ComError(E_POINTER, "a translator of the engine is missing");
    Bstr moml;
    throwIfFailed(translator->getMOMLString(qmmInitialize, moml.put()));
    return moml.utf8();
}

void sendToAll(const CResponsibleImplementOfSet::ClientSet &clients, std::string_view text) {
    // A client may close while the text goes out (one that does not read
    // and passes its queue cap is dropped); it simply misses it, and a
    // closed client is freed only later, so the list stays valid. The text
    // is converted once per encoding, for all the clients that read it.
    const std::vector<CMOPSockClient *> copy(clients.begin(), clients.end());
    const COutgoingText message(text);
    for (CMOPSockClient *client : copy)
        client->sendMessage(message);
}

// Runs one request of `client` through `run`; a failure is logged (as far
// as the client's problems are) and ends the document there, keeping the
// connection.
template <class Run>
int runRequest(std::string_view where, const CVJComponentConnection &connection,
               CMOPSockClient *client, Run &&run) {
    try {
        run();
    } catch (const CSockClientException &) {
        // Rethrown ahead of the general handlers: this one concerns the connection itself and is
        // left to the caller, whereas those below log and carry on.
        throw;
    } catch (const std::exception &error) {
        if (client->admitsProblem())
            logFailure(where, connection.getEntryName(), describe(error));
    } catch (...) {
        if (client->admitsProblem())
            logFailure(where, connection.getEntryName(), "unknown error");
    }
    // Reached after success and after a logged failure alike, so in both cases the document counts
    // as dealt with and goes no further.
    return ChainStop;
}

} // namespace

// ---- COnAirComponent ---------------------------------------------------------

COnAirComponent::COnAirComponent(CMOPSockServer *server,
                                 std::unique_ptr<CVJComponentConnection> connection,
                                 CPlayerDocumentInterface &document)
    : CVJComponent(server, std::move(connection)), m_document(document) {
    // The entry name is read through getConnection because the parameter was moved into the base
    // class and is empty by now. A missing engine throws, as a constructor has no other way to
    // refuse; the factory turns that into a null component.
    CMOP *engine = m_document.getMOP(getConnection()->getEntryName(), true);
    if (!engine)
        throw ComError(E_POINTER, "the entry has no MOP engine");
    // Asked in this order; the load translator's text leads the document.
    const std::string selectEffect = initializeMOML(engine->getSelectEffectMOPMethod().get());
    const std::string effect = initializeMOML(engine->getEffectMOPMethod().get());
    const std::string load =
        initializeMOML(engine->getLoadMOPMethod(engine->getMovieConnect()).get());
    parseState("<moml>" + load + effect + selectEffect + "</moml>");
}

// getMOML first merges what still waits, so the greeting includes broadcasts sent earlier in the
// same notification, even though their merge had been put off.
int COnAirComponent::onConnect(CMOPSockClient *client) {
    CVJComponent::onConnect(client);
    client->sendText("<moml>" + getMOML() + "</moml>");
    return 0;
}

// The clients are served before the state is touched, so a slow or failing merge does not hold up
// the broadcast. Without the merge flag the text is sent and leaves no trace in the state that
// later clients receive.
void COnAirComponent::send(std::string_view text, bool merge) {
    sendToAll(getClients(), text);
    if (!merge)
        return;
    // Kept as a copy, since the view may be gone by the time the merge runs.
    m_waitingMerges.emplace_back(text);
    // When the call cannot be put off, the merge runs at once. Otherwise the server calls
    // afterSending after flushing its clients. It lists a component once, so three sends in one
    // notification leave three texts waiting and lead to one call that merges them in order.
    if (!callAfterSending())
        mergeWaiting();
}

void COnAirComponent::afterSending() {
    mergeWaiting();
}

void COnAirComponent::mergeWaiting() {
    // The list is emptied before the first text is parsed, so no text is merged twice. Each one
    // has its own handler: if the second of three fails, it is logged and the third is still
    // merged.
    for (const std::string &text : std::exchange(m_waitingMerges, {})) {
        try {
            m_state.parse(text);
        } catch (const std::exception &error) {
            logFailure("COnAirComponent::send():", getConnection()->getEntryName(),
                       "merge failed, the state stays as it was: " + describe(error));
        }
    }
}

// Waiting texts go in first, because they were sent earlier and must not overwrite the newer one.
// A parse error of the new text is not caught here but reaches the caller.
void COnAirComponent::parseState(std::string_view text) {
    mergeWaiting();
    m_state.parse(text);
}

// Reads must go through here: the state alone may lag behind what the clients have already been
// sent.
std::string COnAirComponent::getMOML() {
    mergeWaiting();
    return m_state.getMOML();
}

// ---- CStartupComponent -------------------------------------------------------

CStartupComponent::CStartupComponent(CMOPSockServer *server,
                                     std::unique_ptr<CVJComponentConnection> connection,
                                     CPlayerDocumentInterface &document)
    : CVJComponent(server, std::move(connection)), m_document(document) {}

int CStartupComponent::onConnect(CMOPSockClient *client) {
    CVJComponent::onConnect(client);
    try {
        // The greeting comes from the engine of a fixed entry, not from that of the connection. If
        // there is no such engine, nothing is sent.
        if (CMOP *engine = m_document.getMOP("_default", true))
            client->sendText(engine->getInitialMOML());
    } catch (const std::exception &error) {
        logFailure("CStartupComponent::onConnect():", getConnection()->getEntryName(),
                   describe(error));
    }
    return 0;
}

// ---- CTransmissionComponent --------------------------------------------------

CTransmissionComponent::CTransmissionComponent(CMOPSockServer *server,
                                               std::unique_ptr<CVJComponentConnection> connection,
                                               CPlayerDocumentInterface &document)
    : CVJComponent(server, std::move(connection)), m_document(document) {}

int CTransmissionComponent::onConnect(CMOPSockClient *client) {
    CVJComponent::onConnect(client);
    // These defaults hold for a client that is not a CVJSockClient: it gets the state but no
    // connection result.
    bool notifyState = true;
    bool notifyResult = false;
    if (auto *vjClient = dynamic_cast<CVJSockClient *>(client)) {
        notifyState = vjClient->getNotifyState();
        notifyResult = vjClient->getNotifyResult();
    }
    try {
        std::string state;
        // A client that does not want the state does not cause the engine to be fetched at all.
        if (notifyState) {
            CMOP *engine = m_document.getMOP(getConnection()->getEntryName(), true);
            ComPtr<_kivVJMOPGetCurrent> current = engine ? engine->getCurrentObject() : nullptr;
            // Without a current-state translator the greeting is silent,
            // the connection result included.
            if (!current)
                return 0;
            Bstr text;
            throwIfFailed(current->getCurrentString(m_document.getLibrary().get(),
                                                    Bstr::fromUtf8(""), text.put()));
            state = text.utf8();
        }
        const std::string result = notifyResult ? "<resultConnection/>" : "";
        // Whichever parts are present go out in one document, the state first. With the state
        // switched off and the result wanted, it holds just the result; with both empty, nothing
        // is sent.
        if (!state.empty() || !result.empty())
            client->sendText("<moml>" + state + result + "</moml>");
    } catch (const std::exception &error) {
        // A failed greeting is logged and the client stays connected, so it can still send
        // requests.
        logFailure("CTransmissionComponent::onConnect():", getConnection()->getEntryName(),
                   describe(error));
    }
    return 0;
}

// Only an XML document is handled; another kind is passed on untouched. The engine is fetched anew
// for each request rather than kept, and a missing one is thrown so that runRequest logs it under
// this entry.
int CTransmissionComponent::onRequest(CMOPSockClient *client, CMOPParser *document) {
    auto *xml = dynamic_cast<CXMLMOPParser *>(document);
    if (!xml)
        return ChainPass;
    return runRequest("CTransmissionComponent::onRequest():", *getConnection(), client, [&] {
        CMOP *engine = m_document.getMOP(getConnection()->getEntryName(), true);
        if (!engine)
            throw ComError(E_POINTER, "the entry has no MOP engine");
        // The sender lives on the stack and merely points to the document and the client, so it
        // must not be used after analyzeMOP has returned.
        CStandardSender sender(&m_document, client);
        engine->analyzeMOP(getConnection(), xml->getParser(), &sender);
    });
}

// ---- CViewInComponent --------------------------------------------------------

CViewInComponent::CViewInComponent(CMOPSockServer *server,
                                   std::unique_ptr<CVJComponentConnection> connection,
                                   CPlayerDocumentInterface &document)
    : CVJComponent(server, std::move(connection)), m_document(document) {}

int CViewInComponent::onConnect(CMOPSockClient *client) {
    CVJComponent::onConnect(client);
    // The clients already there get it again with the newcomer.
    const std::string moml = m_document.buildViewModeMOML();
    // An empty text means there is nothing to announce, so no client is written to.
    if (!moml.empty())
        send(moml);
    return 0;
}

// Nothing is kept for later clients here; onConnect builds the text from the document each time.
void CViewInComponent::send(std::string_view text) {
    sendToAll(getClients(), text);
}

// ---- CRepositoryComponent ----------------------------------------------------

CRepositoryComponent::CRepositoryComponent(CMOPSockServer *server,
                                           std::unique_ptr<CVJComponentConnection> connection,
                                           CPlayerDocumentInterface &document)
    : CVJComponent(server, std::move(connection)), m_document(document) {}

// The name is asked from the document on each call, so a changed service name shows without
// rebuilding the component.
std::string CRepositoryComponent::getName() const {
    return m_document.getRepositoryServiceName();
}

int CRepositoryComponent::onConnect(CMOPSockClient *client) {
    CVJComponent::onConnect(client);
    auto *vjClient = dynamic_cast<CVJSockClient *>(client);
    // What is put here is read back later, by clients of either encoding.
    if (vjClient)
        vjClient->setKeepsEveryCharacter(true);
    // There is no state to greet with, so only a client that asked for connection results receives
    // anything.
    if (vjClient && vjClient->getNotifyResult())
        client->sendText("<moml><resultConnection/></moml>");
    return 0;
}

int CRepositoryComponent::onRequest(CMOPSockClient *client, CMOPParser *document) {
    auto *xml = dynamic_cast<CXMLMOPParser *>(document);
    if (!xml)
        return ChainPass;
    return runRequest("CRepositoryComponent::onRequest():", *getConnection(), client, [&] {
        CRepository *repository = m_document.getRepository(getConnection()->getEntryName(), true);
        if (!repository)
            throw ComError(E_POINTER, "the entry has no repository");
        CStandardSender sender(&m_document, client);
        // The returned bool is not looked at: a document that the repository does not handle ends
        // the chain without a reply or a log line.
        repository->analyzeMOP(getConnection(), xml->getParser(), &sender);
    });
}

// ---- factories ---------------------------------------------------------------

std::unique_ptr<CVJComponent>
CPlayerComponentFactory::create(const std::string &entryName, CVJServer *server,
                                std::unique_ptr<CVJComponentConnection> connection) {
    // This one entry name selects the startup greeting; other names get a display component with a
    // state of its own.
    if (entryName == "_startup")
        return std::make_unique<CStartupComponent>(server, std::move(connection), m_document);
    // The display component's constructor throws when the engine or a translator is missing. The
    // caller gets null instead of the exception, and the connection object, already moved in, is
    // gone with the failed component.
    try {
        return std::make_unique<COnAirComponent>(server, std::move(connection), m_document);
    } catch (const std::exception &error) {
        logFailure("CPlayerComponentFactory::create():", entryName,
                   "the display component was not made: " + describe(error));
    } catch (...) {
        logFailure("CPlayerComponentFactory::create():", entryName,
                   "the display component was not made: unknown error");
    }
    return nullptr;
}

// The entry name plays no part in the choice, and the engine is not needed yet: the component
// looks it up on connect or on a request, so a missing one does not prevent its creation.
std::unique_ptr<CVJComponent>
CControlComponentFactory::create(const std::string &, CVJServer *server,
                                 std::unique_ptr<CVJComponentConnection> connection) {
    return std::make_unique<CTransmissionComponent>(server, std::move(connection), m_document);
}

std::unique_ptr<CVJComponent>
CViewInComponentFactory::create(const std::string &, CVJServer *server,
                                std::unique_ptr<CVJComponentConnection> connection) {
    return std::make_unique<CViewInComponent>(server, std::move(connection), m_document);
}

std::unique_ptr<CVJComponent>
CRepositoryComponentFactory::create(const std::string &, CVJServer *server,
                                    std::unique_ptr<CVJComponentConnection> connection) {
    return std::make_unique<CRepositoryComponent>(server, std::move(connection), m_document);
}

// ---- CStandardSender ---------------------------------------------------------

int CStandardSender::send(std::string text, std::string entryName) {
    if (m_document)
        m_document->sendToOnAir(std::move(text), std::move(entryName));
    return 1;
}

// Reaches just the client whose request is being handled. Without a client the text is dropped,
// and the result is still 1.
int CStandardSender::reply(std::string text) {
    if (m_client)
        m_client->sendText(text);
    return 1;
}
