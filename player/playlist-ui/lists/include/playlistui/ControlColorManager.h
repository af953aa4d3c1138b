// The colours of an owner-drawn list: colour sets taken by row in turn, each
// with its two checker patterns for the focus frame, built once when the set
// is added; and the interface through which custom colours reach a list.
#pragma once

#include "playlistui/ListGeometry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct ControlColorSet {
    playlistui::COLORREF background = 0;
    playlistui::COLORREF text = 0;
    playlistui::COLORREF focusFirst = 0;
    playlistui::COLORREF focusSecond = 0;
    playlistui::COLORREF highlightBackground = 0;
    playlistui::COLORREF highlightText = 0;
    playlistui::COLORREF highlightFocusFirst = 0;
    playlistui::COLORREF highlightFocusSecond = 0;
    playlistui::COLORREF limitBorder = 0;
    friend bool operator==(const ControlColorSet &, const ControlColorSet &) = default;
};

// The window system's colours a default set is made of.
struct SystemColors {
    playlistui::COLORREF window = 0;        // background
    playlistui::COLORREF windowText = 0;    // text
    playlistui::COLORREF highlight = 0;     // selected background
    playlistui::COLORREF highlightText = 0; // selected text
};
ControlColorSet makeDefaultColorSet(const SystemColors &system);

// A 2x2 checker as a packed device-independent bitmap: a 40-byte
// BITMAPINFOHEADER (32 bits per pixel, no compression) followed by the four
// pixels bottom row first, each stored blue, green, red, 0. With first colour
// A and second B the pixel at (x, y), y counted from the top, is A where
// x + y is even.
using CheckerPattern = std::array<std::uint8_t, 56>;
CheckerPattern makeCheckerPattern(playlistui::COLORREF first, playlistui::COLORREF second);
// The colour of a pattern at (x, y) counted from the top-left, both taken modulo 2.
playlistui::COLORREF checkerPixel(const CheckerPattern &pattern, int x, int y);

struct FocusPatternPair {
    std::unique_ptr<CheckerPattern> selected; // highlight focus colours
    std::unique_ptr<CheckerPattern> normal;   // focus colours
};

// Builds the pair's two patterns anew from the set.
void buildFocusPatterns(const ControlColorSet &set, FocusPatternPair &pair);

class CControlColorManager {
  public:
    explicit CControlColorManager(const ControlColorSet &defaults);
    CControlColorManager(const CControlColorManager &) = delete;
    CControlColorManager &operator=(const CControlColorManager &) = delete;

    void addColorSet(const ControlColorSet &set);
    // The added set of the row (row modulo their count), else the default set.
    const ControlColorSet &getColorSet(int row) const;
    // The pair of the row's set; the default pair is built when first asked for.
    const FocusPatternPair &getFocusPatterns(int row);
    // Builds the default patterns again, when both exist, from the default set.
    void rebuildDefaultPatterns();
    const ControlColorSet &getDefaultColorSet() const { return defaultColorSet; }
    int getColorSetCount() const { return int(colorSets.size()); }

  private:
    int slot(int row) const;

    ControlColorSet defaultColorSet;
    FocusPatternPair defaultPatterns;
    std::vector<ControlColorSet> colorSets;
    std::vector<FocusPatternPair> patternPairs;
};

// What custom colours need of a list: its default set (a record starts from
// it), a set added for rows in turn, and its own background.
class CControlColorTarget {
  public:
    virtual ~CControlColorTarget() = default;
    virtual ControlColorSet getDefaultColorSet() const = 0;
    virtual void addColorSet(const ControlColorSet &set) = 0;
    virtual void setBkColor(playlistui::COLORREF color) = 0;
};
