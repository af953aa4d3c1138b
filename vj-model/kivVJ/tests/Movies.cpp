/*
 * Makes small movies and pictures in memory as byte strings. swfMovie packs the stage rectangle
 * with Bits, appends frame rate, frame count and tags, and puts the file header in front last,
 * because it contains the total length. jpegPicture gives a pixel function to the shared JPEG
 * helper.
 */
#include "Movies.h"

#include "kivtest/images.h"

#include <cstdint>
#include <vector>

namespace vjtest {

namespace {

class Bits {
  public:
    // Writes the highest bit first. put(20, 5) writes 10100, leaving the byte 0xA0 with m_used at
    // 5.
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_used == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= std::uint8_t(0x80 >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }
    // Starts on a fresh byte, low byte first; unused bits before it stay zero.
    void u16(std::uint16_t v) {
        m_used = 0;
        m_bytes.push_back(std::uint8_t(v));
        m_bytes.push_back(std::uint8_t(v >> 8));
    }
    std::string bytes() const { return std::string(m_bytes.begin(), m_bytes.end()); }

  private:
    std::vector<std::uint8_t> m_bytes;
    int m_used = 0;
};

} // namespace

std::string swfMovie(int width, int height, int frames) {
    const int nbits = 20; // enough for any stage up to 26,000 pixels
    Bits body;
    body.put(nbits, 5);
    body.put(0, nbits);
    // SWF measures in twentieths of a pixel: 320 pixels become 6400.
    body.put(std::uint32_t(width * 20), nbits);
    body.put(0, nbits);
    body.put(std::uint32_t(height * 20), nbits);
    body.u16(0x1800); // 24 frames a second
    body.u16(std::uint16_t(frames));
    for (int i = 0; i < frames; ++i)
        body.u16(0x0040); // ShowFrame
    body.u16(0x0000);     // End
    const std::string rest = body.bytes();
    // The 8 counts the signature, version and length field themselves.
    const std::uint32_t length = std::uint32_t(8 + rest.size());
    std::string movie = "FWS";
    movie += char(8);
    for (int i = 0; i < 4; ++i)
        movie += char((length >> (8 * i)) & 0xFF);
    return movie + rest;
}

std::string jpegPicture(int width, int height) {
    return kiv::test::jpegPicture(
        width, height,
        [width, height](int x, int y) {
            // The guard avoids dividing by zero for a single column.
            const auto red = std::uint32_t(x * 255 / (width > 1 ? width - 1 : 1));
            const auto green = std::uint32_t(y * 255 / (height > 1 ? height - 1 : 1));
            return red << 16 | green << 8 | 128;
        },
        75);
}

} // namespace vjtest
