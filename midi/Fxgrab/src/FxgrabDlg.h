// CFxgrabDlg: the decisions of the capture tool's dialog. Each MIDI message
// is shown as the effector it drives (type, entry name, value), with the
// value before when the same effector moved again, so that a user can write
// effector definitions for a controller by moving its controls.
#pragma once

#include "FxgrabView.h"
#include "midimonitor/MidiKeyDerivation.h"
#include "midimonitor/kivMidiMonitor.h"

#include <deque>
#include <string>

class CFxgrabApp;

class CFxgrabDlg : public CkivMidiMonitorEvents {
  public:
    CFxgrabDlg(CFxgrabApp &app, IFxgrabView &view);
    ~CFxgrabDlg();
    CFxgrabDlg(const CFxgrabDlg &) = delete;
    CFxgrabDlg &operator=(const CFxgrabDlg &) = delete;

    void onInitDialog();
    void onStartClicked(); // button 1014
    // The window is going: a listening input is closed first.
    void onDestroy();

    void onMidiInOpen() override;
    void onMidiInData(long status, long data1, long data2) override;
    void onMidiInClose() override;

    // Shows a captured message. The previous value is the value field's
    // text when the type and entry fields (as they read now) name the same
    // effector; otherwise it is empty.
    void showCapture(const std::string &type, const std::string &entryName, int value);
    void addLogLine(const std::string &line);
    void clearLog();

    const kiv::midi::MidiKeyDerivation &keys() const { return m_keys; }
    const std::deque<std::string> &logLines() const { return m_logLines; }

  private:
    CFxgrabApp &m_app;
    IFxgrabView &m_view;
    int m_midiPortIndex = 0;
    kiv::midi::MidiKeyDerivation m_keys;
    std::deque<std::string> m_logLines;
};

namespace fxgrab {
using kiv::midi::StartText;
using kiv::midi::StopText;
} // namespace fxgrab
