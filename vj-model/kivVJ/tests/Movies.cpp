#include "Movies.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace vjtest {

namespace {

class Bits {
  public:
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_used == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= std::uint8_t(0x80 >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }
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
    body.put(std::uint32_t(width * 20), nbits);
    body.put(0, nbits);
    body.put(std::uint32_t(height * 20), nbits);
    body.u16(0x1800); // 24 frames a second
    body.u16(std::uint16_t(frames));
    for (int i = 0; i < frames; ++i)
        body.u16(0x0040); // ShowFrame
    body.u16(0x0000);     // End
    const std::string rest = body.bytes();
    const std::uint32_t length = std::uint32_t(8 + rest.size());
    std::string movie = "FWS";
    movie += char(8);
    for (int i = 0; i < 4; ++i)
        movie += char((length >> (8 * i)) & 0xFF);
    return movie + rest;
}

std::string jpegPicture(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[std::size_t(x) * 3] =
                static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(info.next_scanline * 255 /
                                                                     (height > 1 ? height - 1 : 1));
            row[std::size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string picture(reinterpret_cast<const char *>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return picture;
}

} // namespace vjtest
