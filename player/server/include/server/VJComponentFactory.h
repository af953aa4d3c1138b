// Makes the entry components of one segment and registers them in the
// server's resource.
#pragma once

#include <memory>
#include <string>

class CVJComponent;
class CVJComponentConnection;
class CVJServer;

class CVJComponentFactory {
  public:
    // `kind`: 0 VJIN, 1 VJOUT, 2 VIEWIN, 3 repository.
    CVJComponentFactory(int kind, CVJServer *server);
    CVJComponentFactory(const CVJComponentFactory &) = delete;
    CVJComponentFactory &operator=(const CVJComponentFactory &) = delete;

    // A new component for the entry; it takes over the descriptor. The
    // base makes a plain CVJComponent.
    virtual std::unique_ptr<CVJComponent>
    create(const std::string &entryName, CVJServer *server,
           std::unique_ptr<CVJComponentConnection> connection);
    virtual ~CVJComponentFactory() = default;

    // Makes the component of an entry and registers it in the server's
    // resource: kinds 1 and 2 under their own kind, everything else under 0.
    std::unique_ptr<CVJComponent> createComponent(const std::string &entryName);

    int getKind() const { return m_kind; }
    CVJServer *getServer() const { return m_server; }

  private:
    int m_kind;
    CVJServer *m_server;
};
