// kivMidiMonitor: opens one MIDI input with the control's window as the
// target of its messages, and fires MidiInOpen, MidiInData and MidiInClose
// from that window, in the order the messages arrived.
#pragma once

#include "kivMMCtrl.h"

#include "kivcom/object.h"
#include "kivmidi/midiin.h"
#include "kivui/control.h"

#include <memory>

class CkivMidiMonitor final
    : public kiv::com::ComObject<CkivMidiMonitor, IkivMidiMonitor, IConnectionPointContainer,
                                 ISupportErrorInfo, IInPlaceControl>,
      private kiv::ui::WindowHandler {
  public:
    static constexpr IID errorInfoIid = IkivMidiMonitor::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    CkivMidiMonitor() = default;
    ~CkivMidiMonitor() override;

    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT openMidiIn(LONG DeviceID, VARIANT_BOOL *bResult) override;
    HRESULT startMidiIn(VARIANT_BOOL *bResult) override;
    HRESULT closeMidiIn(VARIANT_BOOL *bResult) override;

    HRESULT InPlaceActivate(QWidget *parent) override { return m_window.activate(parent); }
    HRESULT InPlaceDeactivate() override { return m_window.deactivate(); }
    HRESULT GetWindow(QWidget **window) override { return m_window.getWindow(window); }

  private:
    void windowDestroyed() override;
    void windowMessage(UINT message, kiv::ui::WPARAM wParam, kiv::ui::LPARAM lParam) override;
    // The input's callback.
    void deliver(UINT message, DWORD param);
    // Reset, stop and close, stopping at the first step that fails.
    bool closeInput();
    void fire(DISPID id, std::initializer_list<kiv::com::Variant> args);

    kiv::com::ConnectionPointList m_points{identity(), {DIID__IkivMidiMonitorEvents}};
    std::unique_ptr<kiv::midi::MidiIn> m_input;
    bool m_windowGoing = false;
    bool m_finalRelease = false;
    kiv::ui::InPlaceWindow m_window{*this, kiv::ui::Background::ButtonFace};
};
