// The world of the document and service component tests: the application
// object over the sample books, the VJ and repository servers on loopback
// ephemeral ports, the player document with recording doubles for its
// question and its two state managers, raw loopback clients and the server's
// captured log lines.
#pragma once

#include "LibraryTestSupport.h"

#include "doc/ConfirmInterface.h"
#include "doc/LumoraPlayer2Doc.h"
#include "doc/StateManagerInterfaces.h"

#include "SessionContextFake.h"

#include "server/RepositoryManager.h"
#include "server/SessionMOP.h"
#include "server/VJResource.h"
#include "server/VJServer.h"

#include "kivtest/qtwait.h"

#include <QByteArray>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace doctest {

using kiv::test::waitUntil;

// A plain TCP connection to a server on loopback, collecting what arrives.
class RawClient {
  public:
    explicit RawClient(quint16 port);
    ~RawClient();

    void send(std::string_view bytes);
    bool waitMessages(std::size_t count);
    bool waitClosed();
    // The NUL-terminated messages so far, without their NULs.
    std::vector<std::string> messages() const;
    bool isClosed() const { return m_closed; }

  private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

// Lines the command server logged under "kiv.server" while it lives.
class ServerLog {
  public:
    ServerLog();
    ~ServerLog();
    std::vector<std::string> lines() const;
};

class RecordingConfirm : public CConfirmInterface {
  public:
    bool confirm(const std::string &text) override {
        asked.push_back(text);
        return answer;
    }
    bool answer = true;
    std::vector<std::string> asked;
};

// "load 2", "save 5", ... in call order.
class RecordingStates : public CCommandStateInterface, public CPageStateInterface {
  public:
    void loadCommandState(int index) override {
        commands.push_back("load " + std::to_string(index));
    }
    void saveCommandState(int index) override {
        commands.push_back("save " + std::to_string(index));
    }
    void loadPageState(int index) override { pages.push_back("load " + std::to_string(index)); }
    void savePageState(int index) override { pages.push_back("save " + std::to_string(index)); }
    std::vector<std::string> commands;
    std::vector<std::string> pages;
};

// The connection document of a client; `notify` is the inner markup of a
// notify element ("" for none).
std::string connection(std::string_view service, std::string_view entry = "_default",
                       std::string_view notify = "");

class DocFixture : public lumoratest::LibraryFixture {
  protected:
    // Builds and adopts the library, opens both servers and makes the
    // document; `profile` joins the test profile. With `stores`, the
    // document also gets stored sessions (slots 2 and 5 named) and the
    // repositories of the data folder, holding the sample repository
    // "sample", under the service "REPOSITORY".
    void start(const std::string &profile = {}, bool stores = false);
    void TearDown() override;

    quint16 vjPort() const { return vjServer->serverPort(); }
    quint16 repositoryPort() const { return repositoryServer->serverPort(); }
    // A client that sent its connection document and got `greetings`
    // messages.
    std::unique_ptr<RawClient> connect(quint16 port, const std::string &connectionDocument,
                                       std::size_t greetings);
    // The names of the segments of a server.
    std::vector<std::string> segmentNames(CVJServer &server) const;

    CVJResource vjResource;
    CVJResource repositoryResource;
    std::unique_ptr<CVJServer> vjServer;
    std::unique_ptr<CVJServer> repositoryServer;
    RecordingConfirm ui;
    RecordingStates states;
    std::unique_ptr<servertest::FakeSessionContext> sessionContext;
    std::unique_ptr<CRepositoryManager> repositories;
    std::unique_ptr<CSessionMOP> sessions;
    std::unique_ptr<CLumoraPlayer2Doc> doc;
};

} // namespace doctest
