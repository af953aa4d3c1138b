// The base of every entry component, and its connection descriptor: the
// resource it is registered in and its entry name.
#pragma once

#include "server/MOPSockComponent.h"

#include <memory>
#include <string>

class CVJComponent;
class CVJResource;

class CVJComponentConnection {
  public:
    CVJComponentConnection(CVJResource *resource, std::string entryName);
    virtual ~CVJComponentConnection() = default;

    CVJResource *getResource() const { return m_resource; }
    const std::string &getEntryName() const { return m_entryName; }
    // Removes every entry of the resource, of all kinds, that names the
    // component.
    void unregisterComponent(CVJComponent *component);

  private:
    CVJResource *m_resource;
    std::string m_entryName;
};

class CVJComponent : public CResponsibleImplementOfSet {
  public:
    CVJComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection);
    // Leaves the resource before its clients are deleted.
    ~CVJComponent() override;

    CVJComponentConnection *getConnection() const { return m_connection.get(); }
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;

  private:
    std::unique_ptr<CVJComponentConnection> m_connection;
};
