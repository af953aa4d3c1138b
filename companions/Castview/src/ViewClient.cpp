/*
 * Keeps the connection to the player through a fresh CMOPClientSocket for each attempt. Its
 * signals lead to onConnectDone and onClosed, which drop the socket on an ending and let
 * scheduleReconnect start the timer; onTick then begins the next attempt. Received texts go
 * straight to applyViewModeText.
 */
#include "ViewClient.h"

#include "CastviewApp.h"
#include "MOPClientSocket.h"
#include "ViewModeText.h"

#include <QRandomGenerator>

#include <utility>

CViewClient::CViewClient(CCastviewApp &app, Post post, QObject *parent)
    : QObject(parent), m_app(app), m_post(std::move(post)) {
    connect(&m_timer, &QTimer::timeout, this, &CViewClient::onTick);
}

CViewClient::~CViewClient() {
    dropSocket();
}

void CViewClient::setReconnectInterval(int baseMs, int spreadMs) {
    m_baseMs = baseMs;
    m_spreadMs = spreadMs;
}

void CViewClient::onRemoteConnect() {
    m_timer.stop();
    if (m_connected)
        closeConnection();
    else
        startAttempt();
}

void CViewClient::startAttempt() {
    if (m_connected)
        closeConnection();
    dropSocket();
    auto *socket = new CMOPClientSocket(this);
    m_socket = socket;
    connect(socket, &CMOPClientSocket::connectDone, this, &CViewClient::onConnectDone);
    connect(socket, &CMOPClientSocket::closed, this, &CViewClient::onClosed);
    // Passing this as the context lets dropSocket cut this connection along with the other two.
    connect(socket, &CMOPClientSocket::textReceived, this, [this](const QByteArray &text) {
        applyViewModeText(std::string_view(text.constData(), std::size_t(text.size())), m_app,
                          m_post);
    });
    socket->connectTo(m_app.host(), m_app.port(),
                      CMOPClientSocket::connectionMessage(m_app.serviceName(), m_app.entryName()));
}

// Leaves the timer alone: callers stop or start it themselves.
void CViewClient::closeConnection() {
    dropSocket();
    m_connected = false;
}

void CViewClient::shutdown() {
    // Switched off first, so that scheduleReconnect does nothing from here on.
    m_app.setReconnect(false);
    m_timer.stop();
    closeConnection();
}

void CViewClient::onConnectDone(int error) {
    if (error == 0) {
        m_timer.stop();
        m_connected = true;
        return;
    }
    // A failure at once (a name that cannot be looked up yet) and a refusal
    // later are the same to the user: with the switch, try again.
    closeConnection();
    scheduleReconnect();
}

void CViewClient::onClosed() {
    closeConnection();
    scheduleReconnect();
}

void CViewClient::onTick() {
    // A slow attempt is still under way: let it finish or fail.
    if (m_connected || m_socket)
        return;
    startAttempt();
}

void CViewClient::dropSocket() {
    if (!m_socket)
        return;
    // Signals are cut before the socket goes, so closing it ourselves does not come back as
    // onClosed and schedule a reconnect.
    m_socket->disconnect(this);
    // Deletion has to wait, because onConnectDone and onClosed get here from inside a signal the
    // socket is still emitting.
    m_socket->deleteLater();
    m_socket = nullptr;
}

void CViewClient::scheduleReconnect() {
    if (!m_app.reconnect())
        return;
    // bounded() excludes its limit, so the defaults give waits of 2000 to 2999 ms.
    const int spread = m_spreadMs > 0 ? int(QRandomGenerator::global()->bounded(m_spreadMs)) : 0;
    m_timer.start(m_baseMs + spread);
}
