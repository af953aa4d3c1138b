// The connection handshake: a new client's first MOP document names a
// service, an entry and an encoding, and the client is handed to the
// segment of that service.
#pragma once

#include "server/MOPSockComponent.h"

class CVJAssignComponent : public CResponsibleImplementOfSet {
  public:
    using CResponsibleImplementOfSet::CResponsibleImplementOfSet;
    std::string getName() const override;
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;
};
