// What the player's view-mode MOML asks of the on-air window: web contents
// at a path below the data folder, or the picture of a capture device.
#pragma once

#include <functional>
#include <string_view>

class CCastviewApp;

// Reads one text (Shift_JIS, without its NUL) and changes the application's
// content path and view mode, posting the commands that bring the windows
// in line. A text that is not a well-formed document, or that carries a
// document type declaration, changes nothing.
void applyViewModeText(std::string_view text, CCastviewApp &app,
                       const std::function<void(int command)> &post);
