// The listener of the player's VJ port and of its repository port: each
// with its own resource, where the entry components of its segments are
// registered.
#pragma once

#include "server/MOPSockServer.h"

#include <memory>

class CVJAssignComponent;
class CVJResource;

class CVJServer : public CMOPServer {
  public:
    // `resource` must outlive every component registered in it.
    explicit CVJServer(CVJResource *resource);
    ~CVJServer() override;

    CVJResource *getResource() const { return m_resource; }
    CMOPSockClient *createClient(CMOPSockComponent *assignComponent) override;

  private:
    CVJResource *m_resource;
    std::unique_ptr<CVJAssignComponent> m_assign;
};
