// The sender of a stored-state replay: the translators take the state, and
// nothing reaches a client.
#pragma once

#include "server/MOMLSender.h"

class CNullSender : public CMOMLSender {
  public:
    int send(std::string, std::string) override { return 1; }
    int reply(std::string) override { return 1; }
    bool discardsDisplay() const override { return true; }
};
