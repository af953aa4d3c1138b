// CkivMidiMonitor: the host side of the MIDI monitor control (kivMMCtrl) as
// the dialog programs place it: created by its class id, activated in a
// window of the dialog, driven by its dispatch ids and heard through its
// event interface.
#pragma once

#include "kivui/control.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// What a host hears of the control, on the thread that owns its window.
class CkivMidiMonitorEvents {
  public:
    virtual void onMidiInOpen() = 0;
    virtual void onMidiInData(long status, long data1, long data2) = 0;
    virtual void onMidiInClose() = 0;

  protected:
    ~CkivMidiMonitorEvents() = default;
};

class CkivMidiMonitor {
  public:
    CkivMidiMonitor() = default;
    ~CkivMidiMonitor();
    CkivMidiMonitor(const CkivMidiMonitor &) = delete;
    CkivMidiMonitor &operator=(const CkivMidiMonitor &) = delete;

    // Creates the control inside `parent` (its window takes `geometry`)
    // and sends its events to `events`; true when the control's window
    // exists. The object name of the window is the control id.
    bool Create(QWidget *parent, const QRect &geometry, int controlId,
                CkivMidiMonitorEvents *events);
    // Deactivates and releases the control, closing an open input silently.
    void destroy();

    // Dispatch ids 1, 2 and 3 of the control. A failing call (no control,
    // or the control refusing it) answers false.
    bool openMidiIn(long deviceId);
    bool startMidiIn();
    bool closeMidiIn();

    QWidget *window() const { return m_host.window(); }

  private:
    bool call(long dispid, const std::vector<long> &arguments);

    kiv::ui::ControlHost m_host;
};

// The MIDI input devices by number, as the control's backend sees them.
std::vector<std::string> midiInputNames();
