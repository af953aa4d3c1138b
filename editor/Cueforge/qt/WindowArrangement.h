// The Window menu's arrangements that QMdiArea has no call for.
#pragma once

class QMdiArea;

namespace cueforge {

// The open, not minimised child windows one above the other, each as wide as
// the area.
void tileHorizontally(QMdiArea &area);
// The minimised child windows in a row along the bottom of the area, left to
// right, wrapping upwards when a row is full.
void arrangeIcons(QMdiArea &area);

} // namespace cueforge
