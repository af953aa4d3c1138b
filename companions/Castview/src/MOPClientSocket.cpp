/*
 * Runs one TCP connection that sends a prepared message as soon as it is up and cuts the incoming
 * bytes into NUL-ended texts. A failed attempt ends in connectDone alone; a successful one gives
 * connectDone(0), then the texts, then closed. m_connected separates errors before and after
 * connecting, and m_finished keeps an ending from being reported twice. Neither flag is ever
 * reset, so another attempt needs a new object.
 */
#include "MOPClientSocket.h"

#include "kivtext/text.h"

#include <utility>

CMOPClientSocket::CMOPClientSocket(QObject *parent) : QObject(parent), m_socket(this) {
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        m_socket.write(m_message);
        emit connectDone(0);
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &CMOPClientSocket::readTexts);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!std::exchange(m_finished, true))
            emit closed();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &CMOPClientSocket::onError);
}

// Closing the socket on the way out must not report to anyone.
CMOPClientSocket::~CMOPClientSocket() {
    m_socket.disconnect(this);
}

QByteArray CMOPClientSocket::connectionMessage(const std::string &service,
                                               const std::string &entry) {
    const std::string text = "<mop><connection><name>" + service + "</name><entry>" + entry +
                             "</entry><encoding>ShiftJIS</encoding></connection></mop>";
    QByteArray bytes = QByteArray::fromStdString(kiv::text::utf8ToCp932(text));
    bytes.append('\0');
    return bytes;
}

void CMOPClientSocket::connectTo(const std::string &host, int port, QByteArray message) {
    m_message = std::move(message);
    m_socket.connectToHost(QString::fromStdString(host), quint16(port & 0xFFFF));
}

void CMOPClientSocket::readTexts() {
    m_pending.append(m_socket.readAll());
    qsizetype start = 0;
    // Reads holding "a", NUL, "b", NUL, "c" emit a and b here; c stays in m_pending until its NUL
    // arrives.
    for (qsizetype end; (end = m_pending.indexOf('\0', start)) >= 0; start = end + 1) {
        emit textReceived(m_pending.mid(start, end - start));
        // A receiver may have ended the connection.
        if (m_finished)
            return;
    }
    m_pending.remove(0, start);
    if (m_pending.size() > MaxTextSize) {
        // Set before abort(), which emits disconnected at once: that handler would otherwise emit
        // closed as well.
        m_finished = true;
        m_socket.abort();
        emit closed();
    }
}

void CMOPClientSocket::onError(QAbstractSocket::SocketError error) {
    if (m_finished)
        return;
    if (!m_connected) {
        m_finished = true;
        // Qt numbers a refused connection 0, so the added 1 keeps it apart from success.
        emit connectDone(int(error) + 1);
    } else if (error != QAbstractSocket::RemoteHostClosedError) {
        m_finished = true;
        emit closed();
    }
}
