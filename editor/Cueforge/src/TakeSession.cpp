/*
 * Sends one take over a TCP socket and reports its end through closed(). start() stores the text
 * and connects, onConnected sends the introduction, the first reply releases the stored text, and
 * onBytesWritten closes once the write queue is empty. A filled m_pending means the take is still
 * to be sent; m_closing keeps signals raised by an abort from reporting the same end twice.
 */
#include "TakeSession.h"

#include "OutputLog.h"

#include "kivtext/text.h"

#include <algorithm>

namespace cueforge {

TakeSession::TakeSession(std::function<void()> refreshMenus, QObject *parent)
    : QObject(parent), m_socket(this), m_refreshMenus(std::move(refreshMenus)) {
    connect(&m_socket, &QTcpSocket::connected, this, &TakeSession::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TakeSession::onReadyRead);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &TakeSession::onBytesWritten);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &TakeSession::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &TakeSession::onDisconnected);
}

TakeSession::~TakeSession() {
    // The socket is destroyed after m_refreshMenus and can still signal while it goes, so its
    // signals are cut first.
    disconnect(&m_socket, nullptr, this, nullptr);
}

void TakeSession::setEndpoint(QString host, quint16 port) {
    m_host = std::move(host);
    m_port = port;
}

void TakeSession::start(std::string text) {
    Output::outputString("サーバへの接続開始 ホスト:" + m_host.toStdString() +
                         " ポート:" + std::to_string(m_port));
    m_pending = std::move(text);
    // Still set from the previous take; left so, it would stop the handlers from ending this one.
    m_closing = false;
    m_socket.connectToHost(m_host, m_port);
}

bool TakeSession::isClosed() const {
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

void TakeSession::onConnected() {
    Output::outputString("サーバへの接続完了MOML送信開始");
    Output::outputString(ConnectionMessage);
    send(ConnectionMessage);
    refresh();
}

void TakeSession::onReadyRead() {
    const QByteArray bytes = m_socket.readAll();
    // Replies end with a NUL; it is no part of the text.
    std::string reply = kiv::text::cp932ToUtf8(std::string_view(bytes.constData(), bytes.size()));
    reply.erase(std::remove(reply.begin(), reply.end(), '\0'), reply.end());
    Output::outputString("MOPメソッド受信 :" + reply);
    Output::outputString("");
    if (m_pending.empty())
        return;
    // Emptied before the write, because onBytesWritten closes only when nothing is pending. Later
    // replies are then just logged.
    const std::string take = std::exchange(m_pending, std::string());
    send(take);
    Output::outputString(take);
    refresh();
}

void TakeSession::onBytesWritten() {
    // The queue also runs empty after the introduction, but the pending text keeps the socket open
    // then. An empty take has nothing to wait for and closes right after the introduction.
    if (m_socket.bytesToWrite() > 0 || !m_pending.empty() || m_closing)
        return;
    Output::outputString("MOMLの送信を完了しました。");
    closeSocket();
    refresh();
    emit closed();
}

void TakeSession::onError(QAbstractSocket::SocketError error) {
    if (m_closing)
        return;
    // The player closing its end is no failure: the close notice follows.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    Output::outputString("MOMLの送信に失敗しました");
    closeSocket();
    Output::outputString("サーバへの接続終了");
    refresh();
    emit closed();
}

void TakeSession::onDisconnected() {
    if (m_closing)
        return;
    m_closing = true;
    Output::outputString("サーバへの接続終了");
    m_socket.abort();
    refresh();
    emit closed();
}

void TakeSession::send(const std::string &text) {
    const std::string bytes = kiv::text::utf8ToCp932(text);
    m_socket.write(bytes.data(), qint64(bytes.size()));
}

void TakeSession::closeSocket() {
    // Set before abort(), which can emit disconnected at once; onDisconnected would otherwise emit
    // closed() as well.
    m_closing = true;
    m_socket.abort();
}

void TakeSession::refresh() {
    if (m_refreshMenus)
        m_refreshMenus();
}

} // namespace cueforge
