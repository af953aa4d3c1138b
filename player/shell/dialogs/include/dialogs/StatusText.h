// The status information text: which playlist nodes the "_default" engine's
// translators target now. Collected from the engine into plain lists, then
// laid out; the layout is what people compare, byte for byte.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

class CMOP;

struct CStatusTargets {
    // The tag names of a translator's targets, "[Undefined]" for an empty
    // entry. None: the translator does not answer the interface.
    using Targets = std::optional<std::vector<std::string>>;

    std::array<Targets, 2> playLists;
    // One list per link movie of play-list translator 0.
    std::vector<std::vector<std::string>> linkMovies;
    // The first movie of the on-air contents translator.
    Targets onAirContents;
};

// Reads the targets of the engine's two play-list translators, their link
// movies and the on-air contents.
CStatusTargets collectStatusTargets(const CMOP &engine);

// "PlayList(0):a,b\r\nPlayList(1):c,dLinkMovie(0):e\r\nLinkMovie(1):f"
// "OnAirContents:g\r\n": a line break after the first play list, between two
// link movies and at the end, nowhere else.
std::string formatStatusText(const CStatusTargets &targets);
