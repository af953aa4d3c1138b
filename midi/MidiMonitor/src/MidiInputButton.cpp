/*
 * The button's caption is the one record of whether the input runs, and a text other than "開始"
 * counts as running.
 */
#include "midimonitor/MidiInputButton.h"

namespace kiv::midi {

void clickStartButton(IMidiInputControls &controls, int port,
                      const std::function<void(std::string_view)> &log,
                      const std::function<void()> &beforeOpen) {
    if (controls.startText() == StartText) {
        beforeOpen();
        if (controls.openMidiIn(port)) {
            controls.startMidiIn();
            controls.setStartText(StopText);
            controls.setMidiPortEnabled(false);
        } else {
            log("Err");
            controls.closeMidiIn();
        }
    } else if (controls.closeMidiIn()) {
        controls.setStartText(StartText);
        controls.setMidiPortEnabled(true);
    } else {
        // Button and combo stay as they are, so the next click tries to close again.
        log("クローズエラー");
    }
}

} // namespace kiv::midi
