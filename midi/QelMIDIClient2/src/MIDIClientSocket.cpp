#include "MIDIClientSocket.h"

#include "MIDIClientApp.h"
#include "MIDIClientDlg.h"

#include "kivtext/text.h"

#include <QTimer>

namespace {

constexpr qint64 ReceiveBufferSize = 4096;

} // namespace

CMIDIClientSocket::CMIDIClientSocket(CMIDIClientApp &app, CMIDIClientDlg &dialog)
    : m_app(app), m_dialog(dialog) {
    connect(&m_socket, &QTcpSocket::connected, this, [this] { OnConnect(); });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { OnReceive(); });
    connect(&m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { OnError(error); });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { OnClose(); });
}

CMIDIClientSocket::~CMIDIClientSocket() {
    m_socket.disconnect(this);
    // What the socket still holds goes out before the connection closes.
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.flush();
    m_socket.abort();
}

void CMIDIClientSocket::connectTo(const std::string &address, unsigned port) {
    if (port == 0 || port > 65535) {
        OnError(QAbstractSocket::SocketAddressNotAvailableError);
        return;
    }
    m_socket.connectToHost(QString::fromStdString(address), quint16(port));
}

void CMIDIClientSocket::sendMop(std::string_view text) {
    if (text.empty())
        return;
    const std::string mop = "<mop>" + std::string(text) + "</mop>";
    std::string bytes = kiv::text::utf8ToCp932(mop);
    bytes.push_back('\0');
    // The socket keeps what the network does not take at once and sends it
    // when it can, so a message never reaches the player cut short.
    m_socket.write(bytes.data(), qint64(bytes.size()));
    m_app.log("データ送信: " + mop);
}

void CMIDIClientSocket::OnConnect() {
    // Connected once, introduced once: a second connection message would
    // reach the player as a command on a live connection.
    if (m_ready)
        return;
    m_app.log("サーバへの接続完了。MOML送信開始");
    sendMop("<connection><name>" + m_dialog.getServiceName() + "</name><entry>" +
            m_dialog.getEntry() + "</entry><encoding>ShiftJIS</encoding></connection>");
    m_ready = true;
}

void CMIDIClientSocket::OnReceive() {
    char buffer[ReceiveBufferSize];
    const qint64 n = m_socket.read(buffer, ReceiveBufferSize);
    if (n == ReceiveBufferSize) {
        m_app.log("受信データサイズが大きすぎます。");
    } else if (n > 0) {
        const std::string_view received(buffer, std::size_t(n));
        const std::string_view text = received.substr(0, received.find('\0'));
        m_app.log("MOPメソッド受信 :" + kiv::text::cp932ToUtf8(text));
    }
    // One read per notification; what is left is the next notification's.
    if (m_socket.bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] { OnReceive(); });
}

void CMIDIClientSocket::OnError(QAbstractSocket::SocketError error) {
    if (!m_ready) {
        if (const std::string text = failureText(error); !text.empty())
            m_app.log(text);
    }
    requestDisconnect();
}

void CMIDIClientSocket::OnClose() {
    requestDisconnect();
}

void CMIDIClientSocket::requestDisconnect() {
    if (m_disconnectRequested)
        return;
    m_disconnectRequested = true;
    m_dialog.postDisconnected();
}

std::string CMIDIClientSocket::failureText(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return "ホスト アドレスが無効です。";
    case QAbstractSocket::SocketAddressNotAvailableError:
        return "指定したアドレスは、ローカル マシンからは利用できません。";
    case QAbstractSocket::AddressInUseError:
        return "指定したアドレスは使用中です。";
    case QAbstractSocket::UnsupportedSocketOperationError:
        return "指定したアドレス ファミリは、このソケットではサポートしていません。";
    case QAbstractSocket::SocketResourceError:
        return "利用できるバッファ領域がありません。ソケットは作成できません。";
    default:
        return {};
    }
}
