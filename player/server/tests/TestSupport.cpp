/*
 * Sets up the process for the server tests and gives them a raw client and a log reader. A global
 * test environment, registered during static initialisation, brings up the registry and then the
 * Qt application, and takes them down in reverse. RawClient collects incoming bytes through socket
 * signals, so its waits work by running the event loop until a condition holds. LogCapture swaps
 * in a message handler that writes to a list shared by the whole file, which means one capture
 * should live at a time.
 */
#include "TestSupport.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <mutex>
#include <sys/socket.h>

namespace servertest {

namespace {

// The shared registry with the DOM, the MOP and MOML parsers and the modules
// the MOP engine reaches (the record store, the playlist tree and kivVJ with
// what it creates), plus the Qt application the sockets need, which is gone
// again before COM shuts down.
class ServerEnvironment : public kiv::test::RegistryEnvironment {
  public:
    ServerEnvironment()
        : RegistryEnvironment({"libkivmsxml.so", "libkivMOP.so", "libkivMOML.so", "libTrove2.so",
                               "libkivPlayList2.so", "libkivSWF.so", "libkivLogging.so",
                               "libkivVJ.so"}) {}
    void SetUp() override {
        RegistryEnvironment::SetUp();
        // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are
        // static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "kivserver_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        // Pending deletions must run while the application object still exists.
        flushDeferredDeletes();
        delete m_app;
        RegistryEnvironment::TearDown();
    }

  private:
    QCoreApplication *m_app = nullptr;
};

// The initialiser runs before main, early enough for the environment to be in place when the tests
// start. The test framework takes ownership of the object.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::mutex g_logMutex;
std::vector<std::string> g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Lines of this category are kept and not passed on; other messages go to the handler that was
    // installed before. The lock allows logging from more than one thread.
    if (context.category && std::string_view(context.category) == "kiv.server") {
        std::lock_guard lock(g_logMutex);
        g_log.push_back(text.toStdString());
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

void flushDeferredDeletes() {
    // A null receiver means the deferred deletions of every object in this thread, delivered at
    // once without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

RawClient::RawClient(quint16 port) {
    QObject::connect(&m_socket, &QIODevice::readyRead,
                     [this] { m_received.append(m_socket.readAll()); });
    // What is left in the socket is read before the flag is set, so once isClosed is true the
    // received bytes are complete.
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, [this] {
        m_received.append(m_socket.readAll());
        m_closed = true;
    });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

RawClient::~RawClient() {
    // Drops the signal connections before the abort, which can emit disconnected. The lambdas
    // would then write to members of an object that is being destroyed.
    m_socket.disconnect();
    m_socket.abort();
}

bool RawClient::waitConnected() {
    return waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
}

void RawClient::send(std::string_view bytes) {
    EXPECT_TRUE(waitConnected());
    m_socket.write(bytes.data(), qint64(bytes.size()));
}

void RawClient::finish() {
    // Bytes still in Qt's own buffer would be lost by the shutdown, so it waits for them to be
    // written. Closing just the sending half keeps replies readable.
    EXPECT_TRUE(waitUntil([this] { return m_socket.bytesToWrite() == 0; }));
    ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR);
}

bool RawClient::waitClosed() {
    return waitUntil([this] { return m_closed; });
}

bool RawClient::waitMessages(std::size_t count) {
    return waitUntil([this, count] { return messages().size() >= count; });
}

std::vector<std::string> RawClient::messages() const {
    std::vector<std::string> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_received.size(); ++i) {
        // A message counts once its NUL has arrived. Bytes "a", NUL, "b" give the one message "a";
        // the "b" waits for its own NUL.
        if (m_received[i] == '\0') {
            result.emplace_back(m_received.constData() + start, i - start);
            start = i + 1;
        }
    }
    return result;
}

LogCapture::LogCapture() {
    {
        // The list is emptied before the handler goes in, so lines of an earlier capture are not
        // seen.
        std::lock_guard lock(g_logMutex);
        g_log.clear();
    }
    g_previousHandler = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(g_previousHandler);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(g_logMutex);
    return g_log;
}

bool LogCapture::contains(std::string_view text) const {
    // The text must lie within one line; a match across two lines is not found.
    for (const std::string &line : lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::string connectionDocument(std::string_view service, std::string_view entry,
                               std::string_view encoding) {
    // The arguments go in unescaped and no NUL is added; the sender of the document appends it.
    std::string document = "<mop><connection><name>";
    document += service;
    document += "</name><entry>";
    document += entry;
    document += "</entry><encoding>";
    document += encoding;
    document += "</encoding></connection></mop>";
    return document;
}

} // namespace servertest
