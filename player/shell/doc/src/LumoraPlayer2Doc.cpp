/*
 * Answers the document's resets, lookups, deliveries and state commands over three pieces of
 * shared state: the segment pointers, the engine map and the repository map. An accepted
 * OnNewDocument() saves the recent state, unregisters the old segments, registers new ones and
 * empties both maps. The factories are given the document itself, while engines get it together
 * with the context adapter. State commands go through stateCommand() and then to the "_default"
 * engine, the stored sessions and the two state managers. A restart of the servers needs
 * clearServices() first, then setServers(), then OnNewDocument().
 */
#include "doc/LumoraPlayer2Doc.h"

#include "doc/ConfirmInterface.h"
#include "doc/StateManagerInterfaces.h"

#include "app/LumoraPlayer2App.h"

#include "server/MOP.h"
#include "server/Repository.h"
#include "server/RepositoryManager.h"
#include "server/ServiceComponentFactories.h"
#include "server/ServiceComponents.h"
#include "server/SessionMOP.h"
#include "server/StandardSender.h"
#include "server/VJResource.h"
#include "server/VJSegment.h"
#include "server/VJServer.h"

#include "kivMOP.h"

#include <exception>

using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

constexpr int kDebug = 1;
constexpr int kError = 4;

// The profile key a confirmation's string id stands for.
const char *profileKeyOf(int id) {
    // The application's profile is asked by text key, so an id such as 439 has to become
    // "MAIN_WINDOW_QUERY_RESET" before it is of use.
    switch (id) {
    case CLumoraPlayer2Doc::QueryExit:
        return "MAIN_WINDOW_QUERY_EXIT";
    case CLumoraPlayer2Doc::ExitMessage:
        return "MAIN_WINDOW_EXIT_MESSAGE";
    case CLumoraPlayer2Doc::QueryReset:
        return "MAIN_WINDOW_QUERY_RESET";
    case CLumoraPlayer2Doc::ResetMessage:
        return "MAIN_WINDOW_RESET_MESSAGE";
    default:
        return "";
    }
}

// The parsed document of an object, or none when it is no MOP parser or was
// not parsed.
ComPtr<_MOPParser> parsedDocument(IUnknown *object) {
    ComPtr<_MOPParser> parser;
    // A null object, a refused interface and an unparsed document all end as none, so callers need
    // just one test.
    if (!object || FAILED(object->QueryInterface(_MOPParser::iid, parser.putVoid())) || !parser)
        return nullptr;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    throwIfFailed(parser->get_parsed(&parsed));
    // VARIANT_TRUE is -1, not 1, so the value is compared with the constant rather than used as a
    // plain condition.
    return parsed == VARIANT_TRUE ? parser : nullptr;
}

} // namespace

// Two id ranges share one mapping: 32905 and 32918 both give command state 2 and page state 0, and
// 32916 and 32929 both give 13 and 11. Ids 32917 and 32930 give command state 1 and leave the page
// state at -1. Any other id keeps both at -1, so the slot from commandSlot() is all that is left
// to act on.
CLumoraPlayer2Doc::StateCommand CLumoraPlayer2Doc::stateCommand(int id) {
    StateCommand command;
    command.slot = CSessionMOP::commandSlot(id);
    if (id >= 32905 && id <= 32916) {
        command.commandState = id - 32905 + 2;
        command.pageState = id - 32905;
    } else if (id >= 32918 && id <= 32929) {
        command.commandState = id - 32918 + 2;
        command.pageState = id - 32918;
    } else if (id == 32917 || id == 32930) {
        command.commandState = 1;
    }
    return command;
}

// The pointers are read once, here. Servers made later reach the document through setServers().
CLumoraPlayer2Doc::Services CLumoraPlayer2Doc::servicesOf(CLumoraPlayer2App &app) {
    Services services;
    services.vjServer = app.getVJServer();
    services.repositoryServer = app.getRepositoryServer();
    services.sessions = app.getSessionMOP();
    services.repositoryManager = app.getRepositoryManager();
    services.sessionContext = &app;
    return services;
}

// The adapter gets the same sessions as the services. No segment exists until OnNewDocument()
// runs, so constructing the document alone serves no client.
CLumoraPlayer2Doc::CLumoraPlayer2Doc(CLumoraPlayer2App &app, const Services &services)
    : m_app(app), m_services(services), m_context(app, services.sessions) {}

// Saving has to come before clearServices(), which frees the "_default" engine the state is taken
// from. The exception is caught because one leaving a destructor ends the program; the clearing
// then still runs.
CLumoraPlayer2Doc::~CLumoraPlayer2Doc() {
    try {
        saveRecentState();
    } catch (const std::exception &error) {
        writeLog(kError, std::string("CLumoraPlayer2Doc::~CLumoraPlayer2Doc(): ") + error.what());
    }
    clearServices();
}

void CLumoraPlayer2Doc::writeLog(int level, const std::string &text) {
    m_app.writeLog(level, text);
}

bool CLumoraPlayer2Doc::hasSegments() const {
    return m_vjinSegment || m_vjoutSegment || m_viewinSegment || m_repositorySegment;
}

bool CLumoraPlayer2Doc::OnNewDocument() {
    writeLog(kDebug, "CLumoraPlayer2Doc::OnNewDocument(): call");
    // The flag falls on the first call whatever follows, so from the second call on the question
    // depends on hasSegments().
    if (m_firstDocument) {
        m_firstDocument = false;
    } else if (hasSegments() && !confirmByProfile(QueryReset, ResetMessage)) {
        // With the segments gone (the servers were restarted) a declined
        // question would leave every handshake refused: register them.
        writeLog(kDebug, "CLumoraPlayer2Doc::OnNewDocument(): finish (declined)");
        return false;
    }
    // Comes after the question, so a declined reset leaves the recent slot untouched, and before
    // clearMOPs(), which would leave no engine to serialize.
    saveRecentState();

    // The factories are built while the old segments are still registered: if one throws, the
    // registration in place is not yet disturbed.
    std::unique_ptr<CVJComponentFactory> vjin, vjout, viewin, repository;
    if (m_services.vjServer) {
        vjin = std::make_unique<CPlayerComponentFactory>(0, m_services.vjServer, *this);
        vjout = std::make_unique<CControlComponentFactory>(1, m_services.vjServer, *this);
        viewin = std::make_unique<CViewInComponentFactory>(2, m_services.vjServer, *this);
    }
    if (m_services.repositoryServer)
        repository =
            std::make_unique<CRepositoryComponentFactory>(3, m_services.repositoryServer, *this);

    // Has to run before the members are assigned below, because it removes the segments they point
    // at.
    unregisterSegments();
    if (CVJServer *server = m_services.vjServer) {
        auto add = [server](std::unique_ptr<CVJComponentFactory> factory, const char *name) {
            auto segment = std::make_unique<CVJSegment>(server, std::move(factory), name);
            // The raw pointer is taken before the move empties the unique_ptr;
            // unregisterSegments() later names the segment to the server by it.
            CVJSegment *kept = segment.get();
            server->addSegment(std::move(segment));
            return kept;
        };
        m_vjinSegment = add(std::move(vjin), "VJIN");
        m_vjoutSegment = add(std::move(vjout), "VJOUT");
        m_viewinSegment = add(std::move(viewin), "VIEWIN");
    }
    // Old engines and repositories go only after their clients were dropped, the same order as in
    // clearServices().
    clearMOPs();
    clearRepositories();
    if (CVJServer *server = m_services.repositoryServer) {
        auto segment =
            std::make_unique<CVJSegment>(server, std::move(repository), getRepositoryServiceName());
        m_repositorySegment = segment.get();
        server->addSegment(std::move(segment));
    }
    writeLog(kDebug, "CLumoraPlayer2Doc::OnNewDocument(): finish");
    return true;
}

bool CLumoraPlayer2Doc::CanCloseFrame() {
    return confirmByProfile(QueryExit, ExitMessage);
}

bool CLumoraPlayer2Doc::confirmByProfile(int keyId, int messageId) {
    // With the key off, the answer is true and the message is not even read. For a reset,
    // QueryReset decides whether to ask and ResetMessage supplies the text.
    if (!m_app.getProfileBool(profileKeyOf(keyId)))
        return true;
    const std::string message = m_app.getProfileString(profileKeyOf(messageId));
    return !m_services.ui || m_services.ui->confirm(message);
}

// The map owns the engine; the returned pointer holds until clearMOPs(), so callers should look it
// up again rather than keep it across a reset. A failed construction leaves no entry, so the next
// call with create set tries again.
CMOP *CLumoraPlayer2Doc::getMOP(const std::string &entryName, bool create) {
    if (auto it = m_engines.find(entryName); it != m_engines.end())
        return it->second.get();
    if (!create)
        return nullptr;
    try {
        // Built before the map is touched, so an exception cannot leave an entry holding a null
        // engine.
        auto engine = std::make_unique<CMOP>(m_context, *this);
        return m_engines.emplace(entryName, std::move(engine)).first->second.get();
    } catch (const std::exception &error) {
        writeLog(kError, "CLumoraPlayer2Doc::getMOP(): the engine of \"" + entryName +
                             "\" was not made: " + error.what());
        return nullptr;
    }
}

// Unlike getMOP(), an exception from the construction is not caught here and reaches the caller.
// The name is set before the repository is entered, so a lookup never finds an unnamed one.
CRepository *CLumoraPlayer2Doc::getRepository(const std::string &name, bool create) {
    if (auto it = m_repositories.find(name); it != m_repositories.end())
        return it->second.get();
    if (!create || !m_services.sessionContext)
        return nullptr;
    auto repository = std::make_unique<CRepository>(*m_services.sessionContext);
    repository->setName(name);
    return m_repositories.emplace(name, std::move(repository)).first->second.get();
}

int CLumoraPlayer2Doc::sendToOnAir(std::string text, std::string entryName) {
    if (!m_services.vjServer || !m_services.vjServer->getResource())
        return 1;
    // The find result needs no null check of its own: dynamic_cast turns both a null pointer and a
    // component of another type into null.
    CVJComponent *component =
        m_services.vjServer->getResource()->find(CVJResource::KindVJIN, entryName);
    if (auto *onAir = dynamic_cast<COnAirComponent *>(component))
        onAir->send(text, true);
    return 1;
}

// Works like sendToOnAir() but searches the VIEWIN kind. The 1 says nothing about whether a client
// got the text.
int CLumoraPlayer2Doc::sendToViewIn(std::string text, std::string entryName) {
    if (!m_services.vjServer || !m_services.vjServer->getResource())
        return 1;
    CVJComponent *component =
        m_services.vjServer->getResource()->find(CVJResource::KindVIEWIN, entryName);
    if (auto *viewIn = dynamic_cast<CViewInComponent *>(component))
        viewIn->send(text);
    return 1;
}

ComPtr<IPlayListLibrary> CLumoraPlayer2Doc::getLibrary() const {
    return m_app.getLibrary();
}

std::string CLumoraPlayer2Doc::buildViewModeMOML() const {
    return m_app.buildViewModeMOML();
}

std::string CLumoraPlayer2Doc::getRepositoryServiceName() const {
    // The manager's name wins over the profile's, which serves only when there is no manager.
    if (m_services.repositoryManager)
        return m_services.repositoryManager->getServiceName();
    return m_app.getProfileString("REPOSITORY_SERVICE_NAME");
}

bool CLumoraPlayer2Doc::runMOP(IUnknown *document, const std::string &entryName) {
    ComPtr<_MOPParser> parser = parsedDocument(document);
    if (!parser)
        return false;
    // Asked without create, so running a document cannot bring an engine into being.
    CMOP *engine = getMOP(entryName, false);
    if (!engine)
        return false;
    // The connection stands in for a client of this entry and, like the sender, lives only for
    // this call.
    CVJComponentConnection connection(
        m_services.vjServer ? m_services.vjServer->getResource() : nullptr, entryName);
    CStandardSender sender(this, nullptr);
    return engine->analyzeMOP(&connection, parser.get(), &sender);
}

bool CLumoraPlayer2Doc::saveRecentState() {
    CMOP *engine = getMOP("_default", false);
    std::string state;
    // The order of the tests matters: nothing is serialized without sessions to store it in, and
    // an empty text does not overwrite the recent state already kept.
    if (engine && m_services.sessions && engine->serializeState(state) && !state.empty())
        m_services.sessions->store(CSessionMOP::kRecentSlot, state);
    return true;
}

// Must run while m_services still names the servers that hold the segments, hence before
// setServers(). The pointers end as null, so a second call removes nothing twice and hasSegments()
// turns false.
void CLumoraPlayer2Doc::unregisterSegments() {
    if (CVJServer *server = m_services.vjServer) {
        for (CVJSegment *segment : {m_vjinSegment, m_vjoutSegment, m_viewinSegment})
            if (segment)
                server->removeSegment(segment);
        if (server->getResource())
            server->getResource()->clear();
    }
    if (CVJServer *server = m_services.repositoryServer) {
        if (m_repositorySegment)
            server->removeSegment(m_repositorySegment);
        if (server->getResource())
            server->getResource()->clear();
    }
    m_vjinSegment = m_vjoutSegment = m_viewinSegment = m_repositorySegment = nullptr;
}

void CLumoraPlayer2Doc::clearMOPs() {
    // Engines reach each other through the document: none may be left
    // pointing at one already freed while the map empties.
    std::map<std::string, std::unique_ptr<CMOP>> engines;
    engines.swap(m_engines);
}

void CLumoraPlayer2Doc::clearRepositories() {
    std::map<std::string, std::unique_ptr<CRepository>> repositories;
    // Swapped out first, as with the engines: a getRepository() call made during the destruction
    // finds an empty map instead of a repository half gone.
    repositories.swap(m_repositories);
}

// Afterwards hasSegments() is false, which lets the next OnNewDocument() register without asking.
void CLumoraPlayer2Doc::clearServices() {
    unregisterSegments();
    clearMOPs();
    clearRepositories();
}

// The three parts are independent: a missing slot or a refused document does not keep the command
// and page states from loading. runMOP() needs the "_default" engine to exist already; the update
// handlers make it.
void CLumoraPlayer2Doc::OnLoadState(int commandId) {
    const StateCommand command = stateCommand(commandId);
    if (command.slot != 0 && m_services.sessions) {
        if (_MOPParser *slot = m_services.sessions->getSlot(command.slot))
            runMOP(slot, "_default");
    }
    if (command.commandState >= 0 && m_services.commandStates)
        m_services.commandStates->loadCommandState(command.commandState);
    if (command.pageState >= 0 && m_services.pageStates)
        m_services.pageStates->loadPageState(command.pageState);
}

void CLumoraPlayer2Doc::OnSaveState(int commandId) {
    CMOP *engine = getMOP("_default", false);
    // Without the engine nothing at all is saved, not even the command and page states.
    if (!engine)
        return;
    const StateCommand command = stateCommand(commandId);
    std::string state;
    // The state is serialized before the slot is looked at; a slot of 0 means that the text is
    // dropped.
    if (engine->serializeState(state) && command.slot != 0 && m_services.sessions)
        m_services.sessions->store(command.slot, state);
    if (command.commandState >= 0 && m_services.commandStates)
        m_services.commandStates->saveCommandState(command.commandState);
    if (command.pageState >= 0 && m_services.pageStates)
        m_services.pageStates->savePageState(command.pageState);
}

// Only the stored slot and the engine count. Whether a command-state or page-state file exists
// plays no part, and a slot of 0 always disables the command.
bool CLumoraPlayer2Doc::OnUpdateLoadState(int commandId) {
    const StateCommand command = stateCommand(commandId);
    bool enabled = command.slot != 0 && m_services.sessions &&
                   parsedDocument(m_services.sessions->getSlot(command.slot));
    // Asked after the slot, and always: updating the commands makes the
    // "_default" engine.
    enabled = getMOP("_default", true) && enabled;
    return enabled;
}

// The command id is not used: every save command is enabled as soon as the engine exists or can be
// made.
bool CLumoraPlayer2Doc::OnUpdateSaveState(int) {
    return getMOP("_default", true) != nullptr;
}
