// The ALSA sequencer side of MIDI input, open to the tests: how sequencer
// events become short messages, and which ports are the input devices.
#pragma once

#include "kivmidi/midiin.h"

#include <alsa/asoundlib.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv::midi::alsa {

// Turns sequencer events back into packed short messages, each with its own
// status byte.
class KIVMIDI_API ShortMessageDecoder {
  public:
    ShortMessageDecoder();
    ~ShortMessageDecoder();
    ShortMessageDecoder(const ShortMessageDecoder &) = delete;
    ShortMessageDecoder &operator=(const ShortMessageDecoder &) = delete;

    // Null for SysEx and for every event that does not come out as one to
    // three bytes of MIDI, as long data never reached the short messages.
    std::optional<DWORD> decode(const snd_seq_event_t &event);

  private:
    snd_midi_event_t *m_parser = nullptr;
};

struct Port {
    int client;
    int port;
    std::string name; // "client name:port name"
};

// The ports other programs can be subscribed to for reading, which are the
// input devices in this order: by client, then by port. The system's own
// client and the caller's client are left out.
KIVMIDI_API std::vector<Port> readablePorts(snd_seq_t *seq);

} // namespace kiv::midi::alsa
