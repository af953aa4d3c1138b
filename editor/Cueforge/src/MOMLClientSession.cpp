/*
 * Runs a hand-driven TCP client whose steps follow the socket's signals. connectToServer checks
 * the fields and starts connecting, onConnected sends the introduction, and sendData then sends
 * typed texts, converted to CP932 on the way out and back to UTF-8 on the way in. m_state decides
 * which signals and button presses still count, and closeHandling brings the state and the buttons
 * back to where they started. The fields are fetched afresh through m_fields at each step, so the
 * introduction uses what the controls hold once the connection stands.
 */
#include "MOMLClientSession.h"

#include "OutputLog.h"

#include "kivtext/text.h"
#include "kivtext/values.h"

#include <QString>

#include <algorithm>
#include <iterator>

namespace cueforge {

namespace {

// Strips all white space at both ends, line breaks and tabs included.
std::string trimmed(const std::string &text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// An undetermined box yields no element at all, which keeps it distinct from a cleared one sent as
// False.
std::string notifyPart(const char *element, NotifyCheck check) {
    switch (check) {
    case NotifyCheck::Ticked:
        return std::string("<") + element + ">True</" + element + ">";
    case NotifyCheck::Cleared:
        return std::string("<") + element + ">False</" + element + ">";
    case NotifyCheck::Undetermined:
        break;
    }
    return {};
}

// A number as the error line shows it: a leading blank, or the minus sign
// in its place.
std::string signedText(int number) {
    return number < 0 ? std::to_string(number) : " " + std::to_string(number);
}

} // namespace

std::string MOMLClientSession::serviceName(int listIndex, const std::string &typed) {
    // Index 3 gives REPOSITORY, while -1 or 4 falls through to the typed text.
    if (listIndex >= 0 && listIndex < int(std::size(ServiceNames)))
        return ServiceNames[listIndex];
    return typed;
}

std::string MOMLClientSession::connectionMessage(const MOMLClientFields &fields) {
    std::string notify;
    if (fields.notifyState != NotifyCheck::Undetermined ||
        fields.notifyResult != NotifyCheck::Undetermined)
        notify = "<notify>" + notifyPart("state", fields.notifyState) +
                 notifyPart("result", fields.notifyResult) + "</notify>";
    // The encoding named here has to match the CP932 bytes that send() produces; change both
    // together.
    return "<mop><connect><name>" + fields.service + "</name><entry>" +
           trimmed(fields.connectionName) + "</entry><encoding>ShiftJIS</encoding>" + notify +
           "</connect></mop>";
}

std::optional<quint16> MOMLClientSession::portOf(const std::string &text) {
    const std::optional<std::int32_t> number = kiv::text::numberAtStart(trimmed(text));
    // The range is tested before narrowing to 16 bits, where 65616 would turn into 80.
    if (!number || *number < 1 || *number > 65535)
        return std::nullopt;
    return quint16(*number);
}

MOMLClientSession::MOMLClientSession(std::function<MOMLClientFields()> fields, QObject *parent)
    : QObject(parent), m_socket(this), m_fields(std::move(fields)) {
    connect(&m_socket, &QTcpSocket::connected, this, &MOMLClientSession::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &MOMLClientSession::onReadyRead);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &MOMLClientSession::onBytesWritten);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &MOMLClientSession::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &MOMLClientSession::onDisconnected);
}

MOMLClientSession::~MOMLClientSession() {
    // Destroying an open socket can still emit disconnected, and the handler would then log and
    // emit from an object being torn down.
    disconnect(&m_socket, nullptr, this, nullptr);
}

void MOMLClientSession::connectToServer() {
    const MOMLClientFields fields = m_fields();
    const std::string address = trimmed(fields.address);
    if (address.empty()) {
        Output::outputString("Error: サーバのアドレスが指定されていません。");
        return;
    }
    if (trimmed(fields.port).empty()) {
        Output::outputString("Error: ポート番号が指定されていません。");
        return;
    }
    if (trimmed(fields.connectionName).empty()) {
        Output::outputString("Error: コネクション名が指定されていません。");
        return;
    }
    Output::outputString("サーバ: " + fields.address + " ポート: " + fields.port + " へ接続開始。");
    // The state leaves Closed before the socket is used, because onError and onDisconnected ignore
    // signals that arrive in Closed.
    m_state = State::Connecting;
    setButtons(false, m_disconnectEnabled, m_sendEnabled);
    // A port text that names no port must not reach the socket, which would
    // take its number modulo 65536 and connect somewhere else.
    const std::optional<quint16> port = portOf(fields.port);
    if (!port) {
        // fail() only records the error and emits no signal, so reportError is called directly.
        m_socket.fail(QAbstractSocket::UnknownSocketError,
                      QStringLiteral("ポート番号が正しくありません: %1")
                          .arg(QString::fromStdString(trimmed(fields.port))));
        reportError();
        return;
    }
    m_socket.connectToHost(QString::fromStdString(address), *port);
}

void MOMLClientSession::disconnectFromServer() {
    closeHandling();
}

void MOMLClientSession::sendData() {
    if (m_state != State::Connected)
        return;
    setButtons(m_connectEnabled, m_disconnectEnabled, false);
    const std::string data = trimmed(m_fields().data);
    if (data.empty()) {
        Output::outputString("送信データが指定されていません。");
        return;
    }
    Output::outputString("データ送信: " + data);
    send(data);
}

void MOMLClientSession::onConnected() {
    // Connected must be set before the introduction is sent, or onBytesWritten would ignore its
    // completion and Send would stay disabled.
    m_state = State::Connected;
    Output::outputString("サーバへの接続完了。MOML送信開始");
    const std::string message = connectionMessage(m_fields());
    Output::outputString(message);
    send(message);
    setButtons(false, true, false);
}

void MOMLClientSession::onReadyRead() {
    const QByteArray bytes = m_socket.readAll();
    // The player ends each text with a NUL; it is no part of the text.
    std::string text = kiv::text::cp932ToUtf8(std::string_view(bytes.constData(), bytes.size()));
    // The conversion above gets an explicit length, so text after an embedded NUL is kept and only
    // the NULs are dropped.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    Output::outputString("MOPメソッド受信 :" + text);
    Output::outputString("");
}

void MOMLClientSession::onBytesWritten() {
    // The signal can come several times for one text; only an empty write buffer counts as sent.
    // The state test keeps a late signal from enabling Send on a closed connection.
    if (m_state != State::Connected || m_socket.bytesToWrite() > 0)
        return;
    Output::outputString("送信完了");
    setButtons(m_connectEnabled, m_disconnectEnabled, true);
}

void MOMLClientSession::onError(QAbstractSocket::SocketError error) {
    if (m_state == State::Closed)
        return;
    // The server closing its end is no failure: the close notice follows.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    reportError();
}

void MOMLClientSession::onDisconnected() {
    if (m_state != State::Closed)
        closeHandling();
}

void MOMLClientSession::reportError() {
    Output::outputString("MOMLの送信に失敗しました。エラー番号" + signedText(m_socket.error()) +
                         " :" + m_socket.errorString().toStdString());
    closeHandling();
}

void MOMLClientSession::closeHandling() {
    // Closed is set before abort(), which can emit disconnected at once; onDisconnected would
    // otherwise run this close a second time.
    m_state = State::Closed;
    m_socket.abort();
    Output::outputString("サーバへの接続終了");
    setButtons(true, false, false);
}

void MOMLClientSession::send(const std::string &text) {
    const std::string bytes = kiv::text::utf8ToCp932(text);
    // write() only queues the bytes; onBytesWritten reports when they have gone out.
    m_socket.write(bytes.data(), qint64(bytes.size()));
}

void MOMLClientSession::setButtons(bool connect, bool disconnect, bool send) {
    if (connect == m_connectEnabled && disconnect == m_disconnectEnabled && send == m_sendEnabled)
        return;
    // All three values are stored before the one signal, so a listener that reads them back sees a
    // matching set.
    m_connectEnabled = connect;
    m_disconnectEnabled = disconnect;
    m_sendEnabled = send;
    emit buttonsChanged();
}

} // namespace cueforge
