// The in-process fake MIDI input (KIV_MIDI_BACKEND=fake): devices that exist
// only in this process, which a test or a tool feeds with packed short
// messages. Everything here runs on the thread that owns the controls.
//
// For tests of whole programs the environment shapes the fake from outside:
// KIV_MIDI_BACKEND=fake:<n> gives n devices "Fake MIDI In 1".."Fake MIDI In n"
// in place of the list set here, and KIV_MIDI_FEED=<path> names a file or a
// FIFO whose lines "status data1 data2" (decimal or 0x.., missing data bytes
// 0) each input delivers, once started, as short messages in line order and
// as the lines arrive. Lines that are not such a message (a word, a negative
// number, a status above 0xFF or a data byte above 0x7F) are skipped.
#pragma once

#include "kivmidi/midiin.h"

#include <string_view>

namespace kiv::midi::fake {

// The fake devices, by number; two at first ("Fake MIDI In 1", "Fake MIDI In 2").
// KIV_MIDI_BACKEND=fake:<n> overrides them.
KIVMIDI_API void setDevices(std::vector<std::string> names);

// A step of an input that can be made to fail once.
enum class Step { Open, Start, Stop, Reset, Close };
// The next call of `step` on any fake input fails with `result`.
KIVMIDI_API void failNext(Step step, MMRESULT result = MMSYSERR_ERROR);

// Back to the first devices, with no step set to fail. Open inputs stay.
KIVMIDI_API void restore();

// Inputs open on the device, and how many of them are started.
KIVMIDI_API int openInputs(UINT deviceId);
KIVMIDI_API int startedInputs(UINT deviceId);

// Hands a packed short message to every started input of the device, as
// the device would on receiving it; the number of inputs it reached.
KIVMIDI_API int send(UINT deviceId, DWORD message);

// The packed short message of one feed line; false for a line that is none.
KIVMIDI_API bool parseFeedLine(std::string_view line, DWORD *message);

} // namespace kiv::midi::fake
