#include "kivmidi/midiin.h"
#include "logging.h"

#include <cstdlib>
#include <string_view>

namespace kiv::midi {

Q_LOGGING_CATEGORY(lcMidi, "kiv.midi")

MidiIn::~MidiIn() = default;
MidiInBackend::~MidiInBackend() = default;

MidiInBackend &midiInBackend() {
    const char *choice = std::getenv("KIV_MIDI_BACKEND");
    return choice && std::string_view(choice) == "fake" ? fakeBackend() : alsaBackend();
}

} // namespace kiv::midi
