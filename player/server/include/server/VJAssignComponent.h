// The connection handshake: a new client's first MOP document names a
// service, an entry and an encoding, and the client is handed to the
// segment of that service.
#pragma once

#include "server/MOPSockComponent.h"

#include <string_view>

class CVJAssignComponent : public CResponsibleImplementOfSet {
  public:
    // The answer to a connection document that names an encoding other
    // than "utf-8" or "ShiftJIS" (in any case); the connection then closes.
    static constexpr std::string_view kUnknownEncodingReply =
        "<moml><error>unknown encoding: use utf-8 or ShiftJIS</error></moml>";

    using CResponsibleImplementOfSet::CResponsibleImplementOfSet;
    std::string getName() const override;
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;
};
