// The player's message boxes and confirmations. On the "offscreen" platform
// (no display) a text goes to standard error and a confirmation takes its
// default, OK, so that a headless player never waits for a click.
#pragma once

#include "doc/ConfirmInterface.h"

#include <string>

class CPlayerUI : public CConfirmInterface {
  public:
    CPlayerUI();
    void messageBox(const std::string &text);
    bool confirm(const std::string &text) override;

  private:
    bool m_headless;
};
