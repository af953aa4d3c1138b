// kivMMCtrl: a window control that opens one MIDI input device and turns its
// messages into events for the host. Include this header and create the
// class by ProgID or class id; never link the module. The host activates the
// control in a parent widget (IInPlaceControl of platform/ui) before opening
// an input: the input's messages reach the host through the control's window.
#pragma once

#include "kivcom/interfaces.h"

// Type library KIVMMCTRLLib 1.0.
inline constexpr GUID LIBID_KIVMMCTRLLib = kiv::com::guid("{D7906CA0-5A83-4032-988A-6621FF2AA9BD}");

// Every result is the automation boolean (VARIANT_TRUE when the step worked)
// with S_OK; only openMidiIn on a control without a window fails the call.
struct IkivMidiMonitor : IDispatch {
    static constexpr IID iid = kiv::com::guid("{78D09E25-9E56-473C-82A4-8D1EDC5792D4}");
    using Base = IDispatch;
    virtual HRESULT openMidiIn(LONG DeviceID, VARIANT_BOOL *bResult) = 0;
    virtual HRESULT startMidiIn(VARIANT_BOOL *bResult) = 0;
    virtual HRESULT closeMidiIn(VARIANT_BOOL *bResult) = 0;
};

enum IkivMidiMonitorDispIds : DISPID {
    DISPID_kivMidiMonitor_openMidiIn = 1,
    DISPID_kivMidiMonitor_startMidiIn = 2,
    DISPID_kivMidiMonitor_closeMidiIn = 3,
};

// Outgoing interface (dispatch only): MidiInOpen(), MidiInData(Status, Data1,
// Data2) as 4-byte integers, MidiInClose().
inline constexpr IID DIID__IkivMidiMonitorEvents =
    kiv::com::guid("{BBAE379C-943B-4E8D-B94F-424442DE5240}");
enum _IkivMidiMonitorEventsDispIds : DISPID {
    DISPID_kivMidiMonitor_MidiInOpen = 1,
    DISPID_kivMidiMonitor_MidiInData = 2,
    DISPID_kivMidiMonitor_MidiInClose = 3,
};

inline constexpr const IID &IID_IkivMidiMonitor = IkivMidiMonitor::iid;

inline constexpr CLSID CLSID_kivMidiMonitor =
    kiv::com::guid("{D425AEFD-CCE4-44D0-BFAD-0627042BD328}");

namespace kivMMCtrl {
inline constexpr const char *ProgIdMidiMonitor = "KivMMCtrl.kivMidiMonitor";
inline constexpr const char *ProgIdMidiMonitorVersion1 = "KivMMCtrl.kivMidiMonitor.1";
} // namespace kivMMCtrl
