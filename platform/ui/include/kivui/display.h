// Programs with windows also run on a machine without a display, such as a
// player serving its clients over the network or a MIDI client driven by its
// controller alone: there Qt draws offscreen.
#pragma once

#include <cstdlib>

namespace kiv::ui {

// Chooses Qt's offscreen platform when no platform is named and there is
// neither an X nor a Wayland display. Called before the QApplication is made.
inline void useOffscreenWithoutDisplay() {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

} // namespace kiv::ui
