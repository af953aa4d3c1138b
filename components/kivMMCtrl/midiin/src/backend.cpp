/*
 * Picks the backend from the environment on each call and defines the shared log category.
 */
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
    if (!choice)
        return alsaBackend();
    const std::string_view name(choice);
    // "fake" and "fake:3" pick the fake; "faker" goes to ALSA.
    return name == "fake" || name.starts_with("fake:") ? fakeBackend() : alsaBackend();
}

} // namespace kiv::midi
