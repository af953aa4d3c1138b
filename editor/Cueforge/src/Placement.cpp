/*
 * Converts window placements between twips and pixels, reads and writes them as text, and keeps a
 * window edge on the screen.
 */
#include "Placement.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cueforge::Placement {

int twipsToPixels(double twips, double dotsPerInch) {
    return int(std::lround(twips * dotsPerInch / TwipsPerInch));
}

double pixelsToTwips(int pixels, double dotsPerInch) {
    return dotsPerInch > 0 ? std::round(pixels * TwipsPerInch / dotsPerInch) : 0.0;
}

std::optional<double> parse(const std::string &text) {
    const char *begin = text.c_str();
    char *end = nullptr;
    // Skips leading blanks, such as the one format writes, and ignores text after the number.
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The narrowing to float keeps the text short: 12.5 gives " 12.5", with a blank where a minus
// would stand.
std::string format(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, float(value));
    std::string text(buffer, result.ptr);
    return value < 0 ? text : " " + text;
}

// With size 300 on a screen from 0 to 1000, 800 becomes 700 and -20 becomes 0.
int clampEdge(int position, int size, int screenStart, int screenSize) {
    if (position < screenStart)
        return screenStart;
    if (position >= screenStart + screenSize - size)
        return screenStart + screenSize - size;
    return position;
}

} // namespace cueforge::Placement
