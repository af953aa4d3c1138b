// CFxgrabApp: the capture tool's application object: the MIDI inputs and
// the log, which has no suppression.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CFxgrabDlg;

class CFxgrabApp {
  public:
    // Lists the MIDI inputs by device number.
    void initInstance();

    // Appends the line (at most 511 bytes of the code page, cut at a whole
    // character) to the dialog's log.
    void log(std::string_view text);
    void clearLog();
    void setDialog(CFxgrabDlg *dialog) { m_dialog = dialog; }

    const std::vector<std::string> &midiInputs() const { return m_midiInputs; }

  private:
    std::vector<std::string> m_midiInputs;
    CFxgrabDlg *m_dialog = nullptr;
};
