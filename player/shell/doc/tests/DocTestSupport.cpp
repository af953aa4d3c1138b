/*
 * Gives the document tests a running player around real sockets: a log capture, a raw client and a
 * fixture. DocFixture::start() prepares the application, opens two servers on local ports,
 * optionally adds stored sessions and repositories, and then makes the document and registers its
 * segments. Tests connect through RawClient, whose messages end with a zero byte in both
 * directions. TearDown() takes everything apart with the document first.
 */
#include "DocTestSupport.h"

#include <QCoreApplication>

#include <mutex>

namespace doctest {

namespace {

// Qt may call the message handler from any thread that logs, so each access to the captured lines
// takes this lock.
std::mutex g_logMutex;
std::vector<std::string> g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // The category is tested for null first, because a string_view must not be built from a null
    // pointer. Captured lines stop here and do not reach the previous handler.
    if (context.category && std::string_view(context.category) == "kiv.server") {
        std::lock_guard lock(g_logMutex);
        g_log.push_back(text.toStdString());
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The sockets need an application object; the first fixture makes it and it
// stays for the run.
void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are static rather than locals of this call.
    static int argc = 1;
    static char name[] = "LumoraPlayer2_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    (void)application;
}

} // namespace

// Both handlers capture this, so the client has to stay at one address while it is connected. The
// second one reads what is left before setting the closed flag, so that messages() is complete
// once waitClosed() returns.
RawClient::RawClient(quint16 port) {
    QObject::connect(&m_socket, &QIODevice::readyRead,
                     [this] { m_received.append(m_socket.readAll()); });
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, [this] {
        m_received.append(m_socket.readAll());
        m_closed = true;
    });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

RawClient::~RawClient() {
    // The handlers are detached first; otherwise abort() could emit disconnected and call into a
    // client being destroyed.
    m_socket.disconnect();
    m_socket.abort();
}

void RawClient::send(std::string_view bytes) {
    // connectToHost() returns before the connection stands, so the first send waits for it. A
    // failed expectation is recorded but does not stop the write.
    EXPECT_TRUE(waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
    std::string message(bytes);
    message.push_back('\0');
    m_socket.write(message.data(), qint64(message.size()));
}

// The count covers all messages since the connection was made, not those since the last wait:
// after two greetings, waiting for one reply means asking for 3.
bool RawClient::waitMessages(std::size_t count) {
    return waitUntil([this, count] { return messages().size() >= count; });
}

bool RawClient::waitClosed() {
    return waitUntil([this] { return m_closed; });
}

// Splits the whole buffer anew on each call. An unfinished tail is left out: with "ab", a zero
// byte and "c" received, the result is just "ab".
std::vector<std::string> RawClient::messages() const {
    std::vector<std::string> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_received.size(); ++i) {
        if (m_received[i] == '\0') {
            result.emplace_back(m_received.constData() + start, i - start);
            start = i + 1;
        }
    }
    return result;
}

// Lines of an earlier test are cleared before the handler goes in. Only one ServerLog may live at
// a time: a second would record captureMessage as its own previous handler, and a message of
// another category would then recurse without end.
ServerLog::ServerLog() {
    {
        std::lock_guard lock(g_logMutex);
        g_log.clear();
    }
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

ServerLog::~ServerLog() {
    qInstallMessageHandler(g_previousHandler);
}

std::vector<std::string> ServerLog::lines() const {
    std::lock_guard lock(g_logMutex);
    return g_log;
}

// The arguments are pasted in without XML escaping, so they must not contain markup characters. An
// empty notify leaves its element out altogether.
std::string connection(std::string_view service, std::string_view entry, std::string_view notify) {
    std::string document = "<mop><connection><name>";
    document += service;
    document += "</name><entry>";
    document += entry;
    document += "</entry><encoding>ShiftJIS</encoding>";
    if (!notify.empty()) {
        document += "<notify>";
        document += notify;
        document += "</notify>";
    }
    document += "</connection></mop>";
    return document;
}

// The assertions return from this function only, so a test that goes on after a failed start may
// find no document.
void DocFixture::start(const std::string &profile, bool stores) {
    ensureApplication();
    prepare(true, profile);
    kiv::com::ComPtr<IPlayListLibrary> library = app->initLibrary();
    ASSERT_TRUE(library);
    app->setLibrary(library.get());
    app->setContentsPath("");

    vjServer = std::make_unique<CVJServer>(&vjResource);
    repositoryServer = std::make_unique<CVJServer>(&repositoryResource);
    // Port 0 lets the system choose a free port, so test runs do not collide over a fixed one.
    ASSERT_TRUE(vjServer->listen(0, QHostAddress::LocalHost));
    ASSERT_TRUE(repositoryServer->listen(0, QHostAddress::LocalHost));

    CLumoraPlayer2Doc::Services services;
    // Without stores the sessions, the repository manager and the session context stay none, and
    // getRepository() then makes nothing.
    if (stores) {
        sessionContext = std::make_unique<servertest::FakeSessionContext>(
            std::filesystem::path(KIV_SOURCE_DIR) / "app", dataFolder());
        sessionContext->profile["REPOSITORY_PATH"] = "Repositories";
        sessionContext->profile["REPOSITORY_SERVICE_NAME"] = "REPOSITORY";
        // The slot paths have to be in the profile before the sessions load below.
        for (int slot : {CSessionMOP::kRecentSlot, CSessionMOP::kFirstUserSlot})
            sessionContext->profile[std::string(CSessionMOP::settingsKey(slot))] =
                "Sessions/slot" + std::to_string(slot) + ".xml";
        std::filesystem::create_directories(dataFolder() / "Repositories");
        // copy_file() without options fails when the target exists, so the data folder must not
        // already hold the sample.
        std::filesystem::copy_file(std::filesystem::path(KIV_SOURCE_DIR) / "app" / "SampleData" /
                                       "SampleRepository.xml",
                                   dataFolder() / "Repositories" / "SampleRepository.xml");
        repositories = std::make_unique<CRepositoryManager>(*sessionContext);
        ASSERT_TRUE(repositories->load());
        sessionContext->repositories = repositories.get();
        sessions = std::make_unique<CSessionMOP>(*sessionContext);
        ASSERT_TRUE(sessions->load());
        services.sessions = sessions.get();
        services.repositoryManager = repositories.get();
        services.sessionContext = sessionContext.get();
    }
    services.vjServer = vjServer.get();
    services.repositoryServer = repositoryServer.get();
    services.ui = &ui;
    services.commandStates = &states;
    services.pageStates = &states;
    doc = std::make_unique<CLumoraPlayer2Doc>(*app, services);
    // This is the document's first, so the segments are registered without a question to the ui
    // double.
    ASSERT_TRUE(doc->OnNewDocument());
}

void DocFixture::TearDown() {
    // The document leaves the servers before they go, as at the player's
    // shut-down; what the sockets left for the event loop goes with them.
    doc.reset();
    // The sessions and the repository manager were built on the session context, so it goes after
    // both.
    sessions.reset();
    repositories.reset();
    sessionContext.reset();
    vjServer.reset();
    repositoryServer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Zero greetings suits a connection expected to be refused: the client comes back right after
// sending, without waiting for an answer.
std::unique_ptr<RawClient> DocFixture::connect(quint16 port, const std::string &connectionDocument,
                                               std::size_t greetings) {
    auto client = std::make_unique<RawClient>(port);
    client->send(connectionDocument);
    if (greetings > 0) {
        EXPECT_TRUE(client->waitMessages(greetings)) << connectionDocument;
    }
    return client;
}

std::vector<std::string> DocFixture::segmentNames(CVJServer &server) const {
    std::vector<std::string> names;
    for (auto segments = server.enumerateSegments(); !segments->isEnd(); segments->next())
        names.push_back(segments->getName());
    return names;
}

} // namespace doctest
