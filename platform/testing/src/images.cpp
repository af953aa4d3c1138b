/*
 * Asks a colour function for each pixel, compresses the rows with libjpeg in memory and returns
 * the bytes; the file writer stores the same bytes and fails the current test when the stream
 * cannot take them.
 */
#include "kivtest/images.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include <jpeglib.h>

namespace kiv::test {

std::string jpegPicture(int width, int height, const PixelColour &pixel, int quality) {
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
    // The defaults depend on in_color_space and bring a quality of their own, so this call stands
    // between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = pixel(x, int(info.next_scanline));
            // The colour is read as 0xRRGGBB: 0x102030 gives the bytes 0x10, 0x20 and 0x30.
            row[std::size_t(x) * 3] = JSAMPLE(colour >> 16);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(colour >> 8);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(colour);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer's final address and size are set on finishing, so the copy waits for that;
    // libjpeg leaves freeing the buffer to the caller.
    std::string picture(reinterpret_cast<const char *>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return picture;
}

void writeJpeg(const std::filesystem::path &path, int width, int height, const PixelColour &pixel,
               int quality) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << jpegPicture(width, height, pixel, quality);
    EXPECT_TRUE(out.flush()) << "cannot write " << path;
}

} // namespace kiv::test
