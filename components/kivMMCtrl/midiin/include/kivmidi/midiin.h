// MIDI input as the multimedia system offered it: numbered input devices,
// opened with a callback that receives the open, data and close messages,
// started, stopped, reset and closed. The module that owns the control links
// this library, as a Windows module links the multimedia system; so does a
// test that feeds the fake devices.
//
// Which backend answers is chosen at each open by KIV_MIDI_BACKEND: "fake"
// is the in-process fake (tests, machines without a sound card), anything
// else the ALSA sequencer.
#pragma once

#include "kivcom/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#define KIVMIDI_API __attribute__((visibility("default")))

namespace kiv::midi {

// Messages an input delivers (the MM_MIM_* numbers).
inline constexpr UINT MM_MIM_OPEN = 0x3C1;
inline constexpr UINT MM_MIM_CLOSE = 0x3C2;
inline constexpr UINT MM_MIM_DATA = 0x3C3;

// Results, with the multimedia system's numbers.
using MMRESULT = UINT;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;

// Receives an input's messages on the thread that opened it: MM_MIM_OPEN and
// MM_MIM_CLOSE with 0, MM_MIM_DATA with the packed short message (status in
// bits 0-7, first data byte in bits 8-15, second in bits 16-23).
using MidiInCallback = std::function<void(UINT message, DWORD param)>;

// One open input device: the handle. Destroying it without a successful
// close() lets the device go without any message.
class KIVMIDI_API MidiIn {
  public:
    virtual ~MidiIn();
    virtual MMRESULT start() = 0;
    virtual MMRESULT stop() = 0;
    virtual MMRESULT reset() = 0;
    // On success the input is finished and MM_MIM_CLOSE has been delivered.
    virtual MMRESULT close() = 0;
};

class KIVMIDI_API MidiInBackend {
  public:
    virtual ~MidiInBackend();
    // The input devices by number: device n is devices()[n].
    virtual std::vector<std::string> devices() = 0;
    // Opens device `deviceId`; MM_MIM_OPEN is delivered before this returns.
    virtual MMRESULT open(UINT deviceId, MidiInCallback callback,
                          std::unique_ptr<MidiIn> *input) = 0;
};

// The backend KIV_MIDI_BACKEND chooses now.
KIVMIDI_API MidiInBackend &midiInBackend();
KIVMIDI_API MidiInBackend &alsaBackend();
KIVMIDI_API MidiInBackend &fakeBackend();

// A packed short message from its bytes.
constexpr DWORD packShortMessage(BYTE status, BYTE data1 = 0, BYTE data2 = 0) {
    return DWORD(status) | DWORD(data1) << 8 | DWORD(data2) << 16;
}

} // namespace kiv::midi
