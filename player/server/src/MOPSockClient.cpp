#include "server/MOPSockClient.h"

#include "ServerLog.h"
#include "server/MOPSockComponent.h"
#include "server/MOPSockServer.h"

#include "kivcom/comptr.h"
#include "kivtext/text.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads are taken in pieces of this size, one per notification, so a client
// that sends without pause does not starve the others.
constexpr std::size_t kReadChunk = 64 * 1024;
// A connection closing from our side gets this long to take what is queued
// for it and to close its side in turn.
constexpr int kCloseTimeoutMs = 10000;

QString addressOfPeer(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("(unknown peer)");
    char text[INET6_ADDRSTRLEN] = {};
    quint16 port = 0;
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return QString::fromLatin1(text) + QLatin1Char(':') + QString::number(port);
}

} // namespace

namespace kiv::server {

// The descriptor of one accepted connection with its own send queue.
//
// Qt's TCP socket closes both directions when the peer ends its sending
// side and drops what it had not yet written, so answers to a peer that
// half-closes after its last request were lost. This socket keeps the
// sending side open until the queue is written; once the client lets go
// of it, it finishes on its own and deletes itself.
class ClientSocket final : public QObject {
  public:
    enum class Read { Data, WouldBlock, End, Failed };

    ClientSocket(int fd, QObject *parent)
        : QObject(parent), m_fd(fd), m_peer(addressOfPeer(fd)),
          m_reader(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
          m_writer(new QSocketNotifier(fd, QSocketNotifier::Write, this)) {
        m_writer->setEnabled(false);
        connect(m_reader, &QSocketNotifier::activated, this, [this] { readable(); });
        connect(m_writer, &QSocketNotifier::activated, this, [this] { writeQueued(); });
    }
    ~ClientSocket() override { closeDescriptor(); }

    const QString &peer() const { return m_peer; }
    std::size_t queued() const { return m_queue.size() - m_sent; }

    // Called when bytes or the end of the stream can be read.
    void setOnReadable(std::function<void()> onReadable) { m_onReadable = std::move(onReadable); }

    // Reads up to `most` bytes into `buffer`; `got` is the count read.
    Read read(char *buffer, std::size_t most, std::size_t &got) {
        got = 0;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, most, 0);
            if (n > 0) {
                got = static_cast<std::size_t>(n);
                return Read::Data;
            }
            if (n == 0) {
                peerEnded();
                return Read::End;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Read::WouldBlock;
            fail();
            return Read::Failed;
        }
    }

    bool failed() const { return m_failed; }

    // Writes what the socket takes now and queues the rest, behind what
    // is queued already.
    void write(const char *bytes, std::size_t count) {
        if (m_failed || count == 0)
            return;
        if (queued() > 0) {
            m_queue.append(bytes, count);
            writeQueued();
            return;
        }
        const std::size_t sent = sendSome(bytes, count);
        if (m_failed || sent == count)
            return;
        m_queue.append(bytes + sent, count - sent);
        m_writer->setEnabled(true);
    }

    // Queues the bytes for the next flush.
    void queue(const char *bytes, std::size_t count) {
        if (!m_failed)
            m_queue.append(bytes, count);
    }

    // Writes what the socket takes now.
    void flush() { writeQueued(); }

    // The client lets go: with `flush`, what is queued is still written and
    // the sending side closed; the descriptor closes when the peer has
    // closed too, or after the time-out.
    void release(bool flush) {
        m_onReadable = nullptr;
        if (!flush || m_failed) {
            finish();
            return;
        }
        m_releasing = true;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] { finish(); });
        timer->start(kCloseTimeoutMs);
        writeQueued();
    }

  private:
    void readable() {
        if (!m_releasing) {
            if (m_onReadable)
                m_onReadable();
            return;
        }
        // Releasing: what the peer still sends is read and dropped, so that
        // closing does not reset the connection under the last answers.
        char sink[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, sink, sizeof sink, 0);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                peerEnded();
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                fail();
            break;
        }
        if (m_failed || (m_peerEnded && m_shutDown))
            finish();
    }

    // Writes as much of the bytes as the socket takes without waiting;
    // answers the count written. A broken connection fails the socket.
    std::size_t sendSome(const char *bytes, std::size_t count) {
        std::size_t sent = 0;
        while (!m_failed && sent < count) {
            const ssize_t n = ::send(m_fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            failWrite();
        }
        return sent;
    }

    void writeQueued() {
        if (!m_failed && queued() > 0) {
            const std::size_t sent = sendSome(m_queue.data() + m_sent, queued());
            if (!m_failed)
                m_sent += sent;
        }
        if (queued() == 0) {
            m_queue.clear();
            m_sent = 0;
        } else if (m_sent > kReadChunk && m_sent > m_queue.size() / 2) {
            m_queue.erase(0, m_sent);
            m_sent = 0;
        }
        if (m_fd >= 0)
            m_writer->setEnabled(!m_failed && queued() > 0);
        if (!m_releasing)
            return;
        if (m_failed) {
            finish();
        } else if (queued() == 0 && !m_shutDown) {
            ::shutdown(m_fd, SHUT_WR);
            m_shutDown = true;
            if (m_peerEnded)
                finish();
        }
    }

    void peerEnded() {
        m_peerEnded = true;
        // The end of the stream stays readable; nothing more will come.
        m_reader->setEnabled(false);
    }

    void fail() {
        failWrite();
        m_reader->setEnabled(false);
    }

    // Writing failed: nothing more is written. The reader stays on, so the
    // client learns of the broken connection from its next read.
    void failWrite() {
        m_failed = true;
        m_queue.clear();
        m_sent = 0;
        m_writer->setEnabled(false);
    }

    void finish() {
        closeDescriptor();
        deleteLater();
    }

    void closeDescriptor() {
        if (m_fd < 0)
            return;
        m_reader->setEnabled(false);
        m_writer->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    QString m_peer;
    QSocketNotifier *m_reader;
    QSocketNotifier *m_writer;
    std::function<void()> m_onReadable;
    std::string m_queue;
    std::size_t m_sent = 0; // bytes of m_queue already written
    bool m_peerEnded = false;
    bool m_failed = false;
    bool m_releasing = false;
    bool m_shutDown = false;
};

} // namespace kiv::server

using kiv::server::ClientSocket;

namespace {

QString peerOf(const ClientSocket *socket) {
    return socket ? socket->peer() : QStringLiteral("(closed)");
}

} // namespace

CMOPSockClient::CMOPSockClient(CMOPSockComponent *assignComponent)
    : m_server(assignComponent ? assignComponent->getServer() : nullptr) {
    if (m_server)
        m_server->clientCreated(this);
    if (assignComponent)
        attachComponents(assignComponent->getComponents());
}

CMOPSockClient::~CMOPSockClient() {
    detachAll(false);
    releaseSocket(true);
    if (m_server)
        m_server->clientDestroyed(this);
}

bool CMOPSockClient::Accept(qintptr socketDescriptor) {
    const int fd = static_cast<int>(socketDescriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    m_socket = new ClientSocket(fd, m_server ? m_server->socketParent() : nullptr);
    m_socket->setOnReadable([this] {
        CMOPSockServer::NotificationScope scope(m_server);
        OnReceive();
    });
    return true;
}

void CMOPSockClient::attachComponents(std::unique_ptr<CComponentEnumerator> components) {
    detachAll(false);
    if (!components)
        return;
    for (; !components->isEnd(); components->next())
        m_components.push_back(components->getComponent());
    const CComponentCollection joined = m_components;
    for (CMOPSockComponent *component : joined)
        component->onConnect(this);
}

bool CMOPSockClient::detachAll(bool deleteClient) {
    const CComponentCollection reversed(m_components.rbegin(), m_components.rend());
    m_components.clear();
    bool held = false;
    for (CMOPSockComponent *component : reversed) {
        if (component->onDisconnect(this) == 1) {
            held = true;
            break;
        }
    }
    if (held && deleteClient) {
        delete this;
        return true;
    }
    return false;
}

int CMOPSockClient::Send(const char *bytes, int count, int) {
    if (m_closed || !m_socket || count < 0)
        return -1;
    if (m_socket->queued() + static_cast<std::size_t>(count) > kSendQueueLimit) {
        qCWarning(lcKivServer).noquote()
            << "CMOPSockClient::Send():" << peerOf(m_socket)
            << "does not read its messages; more than" << kSendQueueLimit
            << "bytes are waiting, the connection is closed";
        closeConnection(false);
        return -1;
    }
    if (m_server && m_server->inNotification()) {
        m_socket->queue(bytes, static_cast<std::size_t>(count));
        if (!m_flushPending) {
            m_flushPending = true;
            m_server->flushLater(this);
        }
    } else {
        m_socket->write(bytes, static_cast<std::size_t>(count));
    }
    return m_socket->failed() ? -1 : count;
}

void CMOPSockClient::flushQueued() {
    m_flushPending = false;
    if (m_socket)
        m_socket->flush();
}

int CMOPSockClient::sendText(std::string_view text) {
    return sendMessage(COutgoingText(text));
}

int CMOPSockClient::sendMessage(const COutgoingText &message) {
    return Send(message.utf8().data(), static_cast<int>(message.utf8().size()), 0);
}

COutgoingText::COutgoingText(std::string_view utf8) {
    m_utf8.reserve(utf8.size() + 1);
    m_utf8.append(utf8);
    m_utf8.push_back('\0');
}

const std::string &COutgoingText::codePage932() const {
    if (!m_codePage932)
        m_codePage932 = kiv::text::utf8ToCp932(m_utf8);
    return *m_codePage932;
}

const std::string &COutgoingText::codePage932WithReferences() const {
    if (!m_codePage932WithReferences)
        m_codePage932WithReferences =
            kiv::text::utf8ToCp932(m_utf8, kiv::text::Cp932Fallback::CharacterReference);
    return *m_codePage932WithReferences;
}

void CMOPSockClient::Close() {
    closeConnection(true);
}

void CMOPSockClient::closeConnection(bool flush) {
    if (m_closed)
        return;
    m_closed = true;
    releaseSocket(flush);
    if (m_server)
        m_server->releaseLater(this);
}

void CMOPSockClient::releaseSocket(bool flush) {
    if (ClientSocket *socket = std::exchange(m_socket, nullptr))
        socket->release(flush);
}

void CMOPSockClient::OnReceive() {
    if (m_closed || !m_socket)
        return;
    // One buffer for every read of the thread: the bytes go into the
    // framer before anything else can run.
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<char[]>(kReadChunk);
    std::size_t got = 0;
    switch (m_socket->read(buffer.get(), kReadChunk, got)) {
    case ClientSocket::Read::WouldBlock:
        return;
    case ClientSocket::Read::End:
        handlePeerClose(false);
        return;
    case ClientSocket::Read::Failed:
        handlePeerClose(true);
        return;
    case ClientSocket::Read::Data:
        break;
    }
    m_framer.append(std::string_view(buffer.get(), got));
    while (!m_closed) {
        std::optional<std::string> document = m_framer.next();
        if (!document)
            break;
        takeDocument(*document);
    }
    if (!m_closed && m_framer.pending() > kReceiveLimit) {
        qCWarning(lcKivServer).noquote()
            << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "sent more than"
            << kReceiveLimit
            << "bytes without ending a document (the most one document may hold); the "
               "connection is closed";
        closeConnection(false);
    }
    // Answers to what this read held go out together when the
    // notification ends.
}

void CMOPSockClient::OnClose() {
    // Answers already queued still reach a peer that only ended its
    // sending side.
    releaseSocket(true);
    if (!detachAll(true))
        closeConnection(true);
}

void CMOPSockClient::handlePeerClose(bool reset) {
    // A last document the peer sent without its NUL still counts, unless
    // the connection broke.
    if (!reset && !m_closed) {
        if (std::optional<std::string> rest = m_framer.takeRemainder())
            takeDocument(*rest);
    }
    if (!m_closed)
        OnClose();
}

bool CMOPSockClient::admitsProblem() {
    if (m_problems > kProblemsLogged)
        return false;
    if (++m_problems <= kProblemsLogged)
        return true;
    qCWarning(lcKivServer).noquote()
        << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "had" << kProblemsLogged
        << "problems; its further problems are not logged";
    return false;
}

// An error other than the client error ends the document, not the
// connection.
void CMOPSockClient::logFailure(CMOPSockComponent *component, const std::string &what) {
    if (!admitsProblem())
        return;
    qCWarning(lcKivServer).noquote() << "CMOPSockClient::OnReceive():" << peerOf(m_socket)
                                     << "component" << QString::fromStdString(component->getName())
                                     << "failed:" << QString::fromStdString(what);
}

void CMOPSockClient::takeDocument(std::string_view bytes) {
    const std::size_t attributes = m_framer.mostAttributes();
    const std::size_t markup = m_framer.markupCount();
    if (attributes > kAttributeLimit) {
        if (admitsProblem())
            qCWarning(lcKivServer).noquote()
                << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "sent a document with"
                << attributes << "attributes on one element, more than" << kAttributeLimit
                << "; the document is refused";
        return;
    }
    if (markup > kMarkupLimit) {
        if (admitsProblem())
            qCWarning(lcKivServer).noquote()
                << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "sent a document with"
                << markup << "elements and attributes, more than" << kMarkupLimit
                << "; the document is refused";
        return;
    }
    runDocument(bytes);
}

void CMOPSockClient::runDocument(std::string_view bytes) {
    std::unique_ptr<CMOPParser> document;
    try {
        document = createDocument(bytes);
    } catch (const std::exception &e) {
        if (admitsProblem())
            qCWarning(lcKivServer).noquote()
                << "CMOPSockClient::OnReceive():" << peerOf(m_socket) << "no document:" << e.what();
        return;
    } catch (...) {
        if (admitsProblem())
            qCWarning(lcKivServer).noquote() << "CMOPSockClient::OnReceive():" << peerOf(m_socket)
                                             << "no document: unknown error";
        return;
    }
    if (!document) {
        Close();
        return;
    }
    // The walk covers the list as it stood when the document arrived: a
    // handshake that moves the client on does not hand it the document too.
    const CComponentCollection components = m_components;
    bool close = false;
    for (CMOPSockComponent *component : components) {
        int code = ChainPass;
        try {
            code = component->onRequest(this, document.get());
        } catch (const CSockClientException &e) {
            close = e.getFlag() == 0;
            break;
        } catch (const kiv::com::ComError &e) {
            logFailure(component, e.what() + (" " + kiv::com::formatHresult(e.hr())));
            break;
        } catch (const std::exception &e) {
            logFailure(component, e.what());
            break;
        } catch (...) {
            logFailure(component, "unknown error");
            break;
        }
        if (code == ChainClose) {
            close = true;
            break;
        }
        if (code == ChainStop)
            break;
    }
    if (close)
        Close();
}
