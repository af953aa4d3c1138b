// The output window as a sub-window of the main window: it receives the
// editor's log lines and keeps its visibility in the profile.
#pragma once

#include "CueSubWindow.h"
#include "OutputLog.h"
#include "OutputText.h"

#include <memory>

class QWidget;

namespace cueforge {

class frmOutput;

// Sizes and places the window from the profile, kept on its screen.
void placeOutputWindow(QWidget &form);

class CueWndOutput final : public CueSubWindow, public IOutputLog {
  public:
    CueWndOutput();
    ~CueWndOutput() override;

    void initialize() override;
    void saveProfile() override;
    void outputString(const std::string &text) override;
    void clearOutput() override;

    frmOutput *form() const { return m_form.get(); }
    const OutputText &log() const { return m_text; }

  private:
    std::unique_ptr<frmOutput> m_form;
    OutputText m_text;
};

} // namespace cueforge
