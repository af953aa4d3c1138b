// One accepted connection and the ordered list of components it is
// attached to.
//
// Bytes are collected per client and cut into documents (see
// DocumentFramer); each document is offered to the components in list
// order, and each component's chain code decides whether it goes on to the
// next one, stops, or closes the connection. Messages to the client are
// queued and written as the socket takes them.
//
// A peer that closes its sending side (half-close) after its last request
// still gets every answer: what arrived runs, what is queued is sent, and
// only then does the connection close, within the send-queue cap and a
// time-out.
#pragma once

#include "server/DocumentFramer.h"
#include "server/SockComponentInterface.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMOPSockServer;

namespace kiv::server {
class ClientSocket;
}

// One message for one or many clients: the program's UTF-8 text and its
// NUL. Each encoding the clients ask for is made once, on first use, and
// shared by every client that reads it.
class COutgoingText {
  public:
    explicit COutgoingText(std::string_view utf8);

    // The text and its NUL as UTF-8.
    const std::string &utf8() const { return m_utf8; }
    // The text and its NUL in code page 932, characters it lacks as "?".
    const std::string &codePage932() const;
    // The same, characters it lacks as character references, for clients
    // that must read back every character they were given.
    const std::string &codePage932WithReferences() const;

  private:
    std::string m_utf8;
    mutable std::optional<std::string> m_codePage932;
    mutable std::optional<std::string> m_codePage932WithReferences;
};

class CMOPSockClient {
  public:
    // A document may not grow past this while it is being collected; a
    // client that tries is dropped.
    static constexpr std::size_t kReceiveLimit = 1024 * 1024;
    // Bytes waiting to be written to a client that does not read are
    // capped; a client past the cap is dropped.
    static constexpr std::size_t kSendQueueLimit = 4 * 1024 * 1024;
    // What one document may cost to read, since the server reads every
    // client on one thread: one element carries no more attributes than
    // this (a start tag costs the square of its attribute count), and a
    // document holds no more elements and attributes together than the
    // next limit (each costs the same few microseconds to read and hand
    // on). A document past either is refused (logged, the connection
    // kept). Both are far above what a request or a display document holds.
    static constexpr std::size_t kAttributeLimit = 256;
    static constexpr std::size_t kMarkupLimit = 8 * 1024;
    // Problems with one connection's documents that are logged; past them
    // one line says the rest are not, so that a client sending bad
    // documents without end cannot fill the log. The close of a connection
    // is always logged: it happens once.
    static constexpr int kProblemsLogged = 5;

    // Attaches the new client to the assign component (and so to the
    // assign component's server).
    explicit CMOPSockClient(CMOPSockComponent *assignComponent);
    CMOPSockClient(const CMOPSockClient &) = delete;
    CMOPSockClient &operator=(const CMOPSockClient &) = delete;
    // Detaches from every component without deletion and closes the
    // connection; bytes already queued are still written.
    virtual ~CMOPSockClient();

    // Takes over an accepted connection.
    bool Accept(qintptr socketDescriptor);

    // Leaves every component, then joins the enumerator's components in
    // order and calls their onConnect.
    void attachComponents(std::unique_ptr<CComponentEnumerator> components);
    // Leaves every component, last first, stopping at the first one that
    // held the client. With `deleteClient`, a held client is deleted; the
    // answer says whether it was.
    bool detachAll(bool deleteClient);
    const CComponentCollection &getComponents() const { return m_components; }

    // Writes bytes to the client: at once when the socket takes them, else
    // the rest is queued and written as the socket takes it. Inside a
    // socket notification of the server the bytes wait for its end, so the
    // answers to one read go out together, in one write per client.
    // Answers the count taken, or -1 when the connection is closed, fails,
    // or the queue would pass its cap (which closes the connection).
    virtual int Send(const char *bytes, int count, int flags = 0);
    // One message: the text followed by its NUL byte.
    int sendText(std::string_view text);
    // One message made for many clients, in this client's encoding.
    virtual int sendMessage(const COutgoingText &message);

    // Closes the connection from the server's side; the client is freed
    // after the current socket notification.
    void Close();
    bool isClosed() const { return m_closed; }
    // Whether a problem with this connection's documents is to be logged
    // (see kProblemsLogged).
    bool admitsProblem();

    // The document made of one received text, or none to close the
    // connection.
    virtual std::unique_ptr<CMOPParser> createDocument(std::string_view bytes) = 0;

  protected:
    // How the documents after the current one are cut: their text encoding
    // decides which bytes can be markup.
    void setDocumentEncoding(kiv::server::DocumentFramer::Encoding encoding) {
        m_framer.setEncoding(encoding);
    }
    // Bytes arrived.
    virtual void OnReceive();
    // The peer closed the connection.
    virtual void OnClose();

  private:
    friend class CMOPSockServer;

    // The peer ended its sending side (`reset`: the connection failed
    // instead).
    void handlePeerClose(bool reset);
    // Refuses a document past the cost limits, else runs it.
    void takeDocument(std::string_view bytes);
    void runDocument(std::string_view bytes);
    void logFailure(CMOPSockComponent *component, const std::string &what);
    // Disconnects the socket from this client. `flush`: queued bytes still
    // go out before the connection closes.
    void releaseSocket(bool flush);
    void closeConnection(bool flush);
    // Writes what waited for the end of a socket notification.
    void flushQueued();

    CMOPSockServer *m_server = nullptr;
    kiv::server::ClientSocket *m_socket = nullptr;
    CComponentCollection m_components;
    kiv::server::DocumentFramer m_framer;
    bool m_closed = false;
    int m_problems = 0;
    // Bytes wait for the end of the server's socket notification.
    bool m_flushPending = false;
};
