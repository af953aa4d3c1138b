// Placements of the tool windows as the profile keeps them: twips (1/1440
// inch) written as single-precision decimal text with a leading blank when
// not negative, turned into pixels with the screen's logical resolution and
// kept on the screen.
#pragma once

#include <optional>
#include <string>

namespace cueforge::Placement {

constexpr double TwipsPerInch = 1440.0;

int twipsToPixels(double twips, double dotsPerInch);
double pixelsToTwips(int pixels, double dotsPerInch);
// The number a stored text starts with; nothing for an empty text or one
// that does not start with a number.
std::optional<double> parse(const std::string &text);
// " 1234", "-15", " 12.5".
std::string format(double value);
// An edge at `position`, for a window of `size` on a screen of `screenSize`
// starting at `screenStart`: below the start it goes to the start; at or
// past the far end it goes flush with it.
int clampEdge(int position, int size, int screenStart, int screenSize);

} // namespace cueforge::Placement
