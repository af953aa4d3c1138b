#include "TestMovies.h"

#include "SwfBits.h"
#include "SwfOutStream.h"

#include <cstdlib>

namespace kiv::flash::testing {
namespace {

constexpr int Twips = 20;

constexpr int CoordBits = 20; // enough for every stage the tests use, in twips
constexpr int EdgeBits = 17;  // the most an edge's 4-bit size field allows

std::string rect(int xmin, int xmax, int ymin, int ymax) {
    BitWriter b;
    b.bits(CoordBits, 5);
    for (int v : {xmin, xmax, ymin, ymax})
        b.bits(std::uint32_t(v) & ((1u << CoordBits) - 1), CoordBits);
    return b.take();
}

std::string u16(unsigned v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

// A red rectangle of w x h twips with its top left corner at its origin.
std::string redShape(unsigned id, int w, int h) {
    std::string body = u16(id) + rect(0, w, 0, h);
    body += std::string{1, 0, char(255), 0, 0, 0}; // one solid red fill, no line styles
    BitWriter b;
    b.bits(1, 4);        // fill index bits
    b.bits(0, 4);        // line index bits
    b.bits(0b000101, 6); // style change: fill style 1 and move to
    b.bits(CoordBits, 5);
    b.bits(0, CoordBits);
    b.bits(0, CoordBits);
    b.bits(1, 1);
    const int edges[4][2] = {{w, 0}, {0, h}, {-w, 0}, {0, -h}};
    for (const auto &e : edges) {
        b.bits(0b11, 2); // straight edge
        b.bits(EdgeBits - 2, 4);
        b.bits(0, 1);                 // not general
        b.bits(e[0] == 0 ? 1 : 0, 1); // vertical?
        b.bits(std::uint32_t(e[0] == 0 ? e[1] : e[0]) & ((1u << EdgeBits) - 1), EdgeBits);
    }
    b.bits(0, 6); // end of shape
    return swfTag(2, body + b.take());
}

std::string place(unsigned id, int x, int y) {
    BitWriter m;
    m.bits(0, 2); // no scale, no rotation
    m.bits(CoordBits, 5);
    m.bits(std::uint32_t(x) & ((1u << CoordBits) - 1), CoordBits);
    m.bits(std::uint32_t(y) & ((1u << CoordBits) - 1), CoordBits);
    return swfTag(26, std::string{char(0x06)} + u16(1) + u16(id) + m.take());
}

} // namespace

void writeMovie(const std::string &path, int stageWidth, int stageHeight,
                const std::vector<MovieFrame> &frames, bool compress, bool actionScript3,
                int framesPerSecond) {
    std::string body = rect(0, stageWidth * Twips, 0, stageHeight * Twips);
    body += u16(unsigned(framesPerSecond) << 8) + u16(unsigned(frames.size()));
    if (actionScript3)
        body += swfTag(69, std::string{char(0x08), 0, 0, 0});
    body += swfTag(9, std::string{char(255), char(255), char(255)});
    unsigned id = 1;
    for (const MovieFrame &frame : frames) {
        body += redShape(id, frame.red.width * Twips, frame.red.height * Twips);
        if (id > 1)
            body += swfTag(28, u16(1)); // RemoveObject2 at depth 1
        body += place(id, frame.red.x * Twips, frame.red.y * Twips);
        if (!frame.actions.empty())
            body += swfTag(12, frame.actions + '\0');
        body += swfTag(1, {});
        ++id;
    }
    body += swfTag(0, {});
    kivSWF::CSwfOutStream out;
    out.initialize(path, 8, compress);
    out.write(body.data(), body.size());
    out.terminate();
}

Pixel pixelAt(const std::vector<std::uint8_t> &rgba, int width, int x, int y) {
    const std::uint8_t *p = rgba.data() + (std::size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool isRed(const Pixel &p) {
    return p.r > 220 && p.g < 35 && p.b < 35 && p.a > 220;
}
bool isClear(const Pixel &p) {
    return p.a < 20;
}

} // namespace kiv::flash::testing
