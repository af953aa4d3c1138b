// The relay between the runtime's WebSocket proxy and TCP servers: it carries
// bytes for its own pages to the declared servers, and refuses everything
// else before any TCP connection is made.
#include "../src/SocketRelay.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVariantMap>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <functional>

using kiv::flash::SocketRelay;

namespace {

constexpr int Patience = 10000;
// The origin a browser gives for a page from a local file, sent as this very word.
const QString PageOrigin = "null";

// In the "host:port" form setTargets() takes. The server must be listening already, or the port is
// still 0.
QString target(const QTcpServer &server) {
    return QString("127.0.0.1:%1").arg(server.serverPort());
}

// The URL for the first declared target. With no targets, value() falls back to empty values and
// the result is an empty string, so setTargets() has to come first.
QString proxyUrl(const SocketRelay &relay) {
    return relay.socketProxies().value(0).toMap().value("proxyUrl").toString();
}

TEST(SocketRelay, TakesOnlyTargetsNamingAHostAndAPort) {
    SocketRelay relay(PageOrigin, nullptr);
    ASSERT_TRUE(relay.start());
    // The answer lists the accepted targets in the order given and in plain form: "player:00080"
    // comes back as "player:80". Port 0, 65536, a negative or non-numeric port, a missing port and
    // a missing host all drop out. "::1:6000" shows that the last colon divides host from port.
    EXPECT_EQ(relay.setTargets({"127.0.0.1:0", "player", ":8080", "player:65536", "player:x",
                                "player:-1", "player:8080", "::1:6000", "player:00080"}),
              QStringList({"player:8080", "::1:6000", "player:80"}));
    const QVariantList proxies = relay.socketProxies();
    ASSERT_EQ(proxies.size(), 3);
    const QVariantMap first = proxies[0].toMap();
    EXPECT_EQ(first.value("host").toString(), "player");
    EXPECT_EQ(first.value("port").toInt(), 8080);
    // The proxy's address is the local machine whatever host the target names. The relay's port
    // and the token vary, so only the two ends of the URL are compared.
    EXPECT_TRUE(first.value("proxyUrl").toString().startsWith("ws://127.0.0.1:"));
    EXPECT_TRUE(first.value("proxyUrl").toString().endsWith("/player/8080"));
    // A new list replaces the old one entirely, so an empty one withdraws every target.
    EXPECT_TRUE(relay.setTargets({}).isEmpty());
    EXPECT_TRUE(relay.socketProxies().isEmpty());
}

TEST(SocketRelay, CarriesBytesBetweenItsPageAndADeclaredServer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
            received += peer->readAll();
            // TCP may deliver the message in pieces; the answer goes out only once the closing
            // zero has come.
            if (received.endsWith('\0'))
                peer->write(QByteArray("world", 6));
        });
    });
    SocketRelay relay(PageOrigin, nullptr);
    ASSERT_TRUE(relay.start());
    relay.setTargets({target(server)});

    // The constructor's argument is sent as the Origin header, by which the relay knows its own
    // page.
    QWebSocket page(PageOrigin);
    QByteArray answer;
    QObject::connect(&page, &QWebSocket::binaryMessageReceived,
                     [&](const QByteArray &bytes) { answer += bytes; });
    // Sent from the signal because a message given to a socket that is not yet connected is not
    // delivered.
    QObject::connect(&page, &QWebSocket::connected,
                     [&] { page.sendBinaryMessage(QByteArray("hello", 6)); });
    page.open(QUrl(proxyUrl(relay)));
    // The server answers only a complete message, so a complete answer means `received` is
    // complete as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.endsWith('\0'); }, Patience));
    EXPECT_EQ(received, QByteArray("hello", 6));
    EXPECT_EQ(answer, QByteArray("world", 6));
}

TEST(SocketRelay, RefusesStrangersBeforeReachingAnyServer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    // Shared by both servers and compared once at the end, so a connection to either one during
    // any case fails the test.
    int connections = 0;
    for (QTcpServer *s : {&server, &other})
        QObject::connect(s, &QTcpServer::newConnection, [&] { ++connections; });

    struct Stranger {
        const char *what;
        QString origin;
        // Turns the valid URL into the one this stranger uses. The first two cases keep it and
        // differ only in origin; the others keep the origin and change one part of the URL.
        std::function<QString(const QString &)> url; // from the page's own URL
    };
    const auto same = [](const QString &url) { return url; };
    const QList<Stranger> strangers{
        {"a page of another origin", "http://127.0.0.1", same},
        {"a page of the control's scheme", "kivflash://host", same},
        {"a wrong token", PageOrigin,
         [](const QString &url) {
             QStringList parts = url.split('/');
             parts[3] = QString(parts[3].size(), 'f');
             return parts.join('/');
         }},
        {"an undeclared server", PageOrigin,
         [&](const QString &url) {
             // Drops the last segment, the declared port, and puts the port of `other` there;
             // token and host stay valid.
             return url.section('/', 0, -2) + '/' + QString::number(other.serverPort());
         }},
        {"no target at all", PageOrigin, [](const QString &url) { return url.section('/', 0, 3); }},
    };
    SocketRelay relay(PageOrigin, nullptr);
    ASSERT_TRUE(relay.start());
    relay.setTargets({target(server)});
    for (const Stranger &stranger : strangers) {
        SCOPED_TRACE(stranger.what);
        QWebSocket page(stranger.origin);
        bool closed = false;
        QObject::connect(&page, &QWebSocket::disconnected, [&] { closed = true; });
        page.open(QUrl(stranger.url(proxyUrl(relay))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, Patience));
        // The code shows that the relay itself turned the page away; a connection that merely
        // failed would close with another one.
        EXPECT_EQ(page.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
    // A target taken back is refused too.
    relay.setTargets({target(server)});
    // Taken while the target is still declared, since the relay lists no URL once the targets are
    // emptied.
    const QString url = proxyUrl(relay);
    relay.setTargets({});
    QWebSocket late(PageOrigin);
    bool closed = false;
    QObject::connect(&late, &QWebSocket::disconnected, [&] { closed = true; });
    late.open(QUrl(url));
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, Patience));
    EXPECT_EQ(connections, 0);
}

} // namespace
