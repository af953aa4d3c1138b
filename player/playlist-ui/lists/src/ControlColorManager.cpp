/*
 * Supplies the colours and checker patterns of owner-drawn rows. Colour sets are assigned to rows
 * cyclically: addColorSet stores a set together with its pair of focus patterns, and slot turns a
 * row number into the index both lists share. Until a set is added, every row gets the default
 * set, whose patterns are built on first use.
 */
#include "playlistui/ControlColorManager.h"

using namespace playlistui;

ControlColorSet makeDefaultColorSet(const SystemColors &system) {
    ControlColorSet set;
    set.background = system.window;
    set.text = system.windowText;
    set.focusFirst = system.windowText;
    set.focusSecond = system.window;
    set.highlightBackground = system.highlight;
    set.highlightText = system.highlightText;
    set.highlightFocusFirst = system.windowText;
    set.highlightFocusSecond = system.window;
    set.limitBorder = system.windowText;
    return set;
}

namespace {

void put32(std::uint8_t *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

// A COLORREF keeps red in its low byte, while the bitmap stores blue first, so the channels swap
// ends here; checkerPixel swaps them back.
void putPixel(std::uint8_t *at, COLORREF colour) {
    at[0] = std::uint8_t(GetBValue(colour));
    at[1] = std::uint8_t(GetGValue(colour));
    at[2] = std::uint8_t(GetRValue(colour));
    at[3] = 0;
}

} // namespace

CheckerPattern makeCheckerPattern(COLORREF first, COLORREF second) {
    CheckerPattern bytes{};
    put32(&bytes[0], 40); // biSize
    put32(&bytes[4], 2);  // biWidth
    put32(&bytes[8], 2);  // biHeight: bottom-up
    bytes[12] = 1;        // biPlanes
    bytes[14] = 32;       // biBitCount; biCompression BI_RGB and the rest stay 0
    // The rows are stored bottom-up: the first two pixels are the lower row, the last two the
    // upper. The top-left pixel is therefore first, at offset 48, and its right neighbour second,
    // at 52.
    putPixel(&bytes[40], second);
    putPixel(&bytes[44], first);
    putPixel(&bytes[48], first);
    putPixel(&bytes[52], second);
    return bytes;
}

COLORREF checkerPixel(const CheckerPattern &pattern, int x, int y) {
    const int column = x & 1;
    const int storedRow = 1 - (y & 1); // bottom row first
    const std::uint8_t *at = &pattern[std::size_t(40 + (storedRow * 2 + column) * 4)];
    return RGB(at[2], at[1], at[0]);
}

void buildFocusPatterns(const ControlColorSet &set, FocusPatternPair &pair) {
    pair.normal =
        std::make_unique<CheckerPattern>(makeCheckerPattern(set.focusFirst, set.focusSecond));
    pair.selected = std::make_unique<CheckerPattern>(
        makeCheckerPattern(set.highlightFocusFirst, set.highlightFocusSecond));
}

CControlColorManager::CControlColorManager(const ControlColorSet &defaults)
    : defaultColorSet(defaults) {}

// The count must not be zero, so callers test for an empty list first. The remainder of a negative
// row is negative in C++ and is shifted up: with three sets, row 4 gives 1 and row -1 gives 2.
int CControlColorManager::slot(int row) const {
    const int count = int(colorSets.size());
    const int index = row % count;
    return index < 0 ? index + count : index;
}

void CControlColorManager::addColorSet(const ControlColorSet &set) {
    colorSets.push_back(set);
    patternPairs.emplace_back();
    buildFocusPatterns(set, patternPairs.back());
}

const ControlColorSet &CControlColorManager::getColorSet(int row) const {
    if (colorSets.empty())
        return defaultColorSet;
    return colorSets[std::size_t(slot(row))];
}

const FocusPatternPair &CControlColorManager::getFocusPatterns(int row) {
    if (!patternPairs.empty())
        return patternPairs[std::size_t(slot(row))];
    if (!defaultPatterns.selected || !defaultPatterns.normal)
        buildFocusPatterns(defaultColorSet, defaultPatterns);
    return defaultPatterns;
}

// Patterns not built yet need nothing, as getFocusPatterns will build them from the current
// default set.
void CControlColorManager::rebuildDefaultPatterns() {
    if (defaultPatterns.selected && defaultPatterns.normal)
        buildFocusPatterns(defaultColorSet, defaultPatterns);
}
