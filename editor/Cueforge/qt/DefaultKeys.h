// The keys every window of the editor answers the same way (F2, F4): a key
// event of a window turned into the application's command for it.
#pragma once

#include "CueforgeCommand.h"

#include <memory>

class QEvent;
class QKeyEvent;

namespace cueforge {

// The key code of a Qt key as the application's key table counts keys
// (function keys from 112, letters and digits as their upper-case
// characters); 0 for a key the table has no code for.
int virtualKeyCode(int qtKey);

// The application's command for the key of the event, null when it has none.
std::unique_ptr<CueforgeCommand> defaultKeyCommand(const QKeyEvent &event);

// For a window's event filter: claims the key of a shortcut-override event
// that has an application command, so that the key reaches the window
// instead of some menu's shortcut, and runs the command (with no window) on
// the key press. True when the event was one of those and is dealt with.
bool handleDefaultKey(QEvent *event);

} // namespace cueforge
