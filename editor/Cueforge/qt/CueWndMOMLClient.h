// The MOML client window as a sub-window of the main window: it is made at
// start-up, placed from the profile and keeps its place and visibility
// there. Its size is its own.
#pragma once

#include "CueSubWindow.h"

#include <memory>

namespace cueforge {

class frmMOMLClient;

class CueWndMOMLClient final : public CueSubWindow {
  public:
    CueWndMOMLClient();
    ~CueWndMOMLClient() override;

    void initialize() override;
    void saveProfile() override;

    frmMOMLClient *form() const { return m_form.get(); }

  private:
    std::unique_ptr<frmMOMLClient> m_form;
};

} // namespace cueforge
