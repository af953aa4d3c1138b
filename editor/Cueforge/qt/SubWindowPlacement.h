// Where the main window's tool windows stand, as the profile keeps it:
// offsets from the main window's top-left corner and sizes in twips, turned
// into pixels with the screen's logical resolution and kept on the screen.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace cueforge::SubWindowPlacement {

// The number a sub-window setting holds; nothing when it holds none.
std::optional<double> setting(const char *key);
void store(const char *key, const std::string &value);

// Moves the window to the stored offsets (each only when stored), kept
// between the available area's edges for the window's present size.
void moveFromProfile(QWidget &form, const char *leftKey, const char *topKey);
// Stores the window's offsets from its owner.
void saveOffsets(const QWidget &form, const char *leftKey, const char *topKey);
// "True" or "False".
void saveVisible(const QWidget &form, const char *key);
// Whether the stored visibility is "True".
bool storedVisible(const char *key);

} // namespace cueforge::SubWindowPlacement
