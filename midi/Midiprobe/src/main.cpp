// Midiprobe: answers through its exit code whether this computer has a MIDI
// input, the MIDI client's precondition: 1 when there is at least one, 0
// when there is none. It reads no argument and writes nothing.
#include "kivmidi/midiin.h"

int main() {
    return kiv::midi::midiInBackend().devices().empty() ? 0 : 1;
}
