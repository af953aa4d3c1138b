/*
 * Draws one movie frame and saves it as a BMP or JPEG picture. exportThumbnail checks the request
 * and has the renderer produce an RGBA image; packFrame blends that onto the background into a
 * bottom-up 24-bit bitmap. Both writers start from this bitmap and go through an AtomicFile, so
 * the destination name is taken only at the commit. Failures come back as false with a message in
 * *error.
 */
#include "ThumbnailExport.h"

#include "DuplicateStream.h"
#include "kivSWF.h"
#include "kivflash/JpegError.h"
#include "kivshell/atomicfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace kivSWF {

namespace {

// The standard colour scheme, by system colour index (COLOR_SCROLLBAR ...
// COLOR_MENUBAR), as 0x00BBGGRR.
constexpr std::uint32_t rgb(int r, int g, int b) {
    // Red sits in the lowest byte: rgb(0, 120, 215) is 0xD77800.
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}
constexpr std::uint32_t SystemColors[] = {
    rgb(200, 200, 200), rgb(0, 0, 0),       rgb(153, 180, 209), rgb(191, 205, 219),
    rgb(240, 240, 240), rgb(255, 255, 255), rgb(100, 100, 100), rgb(0, 0, 0),
    rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(180, 180, 180), rgb(244, 247, 252),
    rgb(171, 171, 171), rgb(0, 120, 215),   rgb(255, 255, 255), rgb(240, 240, 240),
    rgb(160, 160, 160), rgb(109, 109, 109), rgb(0, 0, 0),       rgb(0, 0, 0),
    rgb(255, 255, 255), rgb(105, 105, 105), rgb(227, 227, 227), rgb(0, 0, 0),
    rgb(255, 255, 225), rgb(0, 0, 0),       rgb(0, 102, 204),   rgb(185, 209, 234),
    rgb(215, 228, 242), rgb(0, 120, 215),   rgb(240, 240, 240),
};

// The default palette's twenty colours.
constexpr std::uint32_t DefaultPalette[] = {
    rgb(0, 0, 0),       rgb(128, 0, 0),     rgb(0, 128, 0),     rgb(128, 128, 0),
    rgb(0, 0, 128),     rgb(128, 0, 128),   rgb(0, 128, 128),   rgb(192, 192, 192),
    rgb(192, 220, 192), rgb(166, 202, 240), rgb(255, 251, 240), rgb(160, 160, 164),
    rgb(128, 128, 128), rgb(255, 0, 0),     rgb(0, 255, 0),     rgb(255, 255, 0),
    rgb(0, 0, 255),     rgb(255, 0, 255),   rgb(0, 255, 255),   rgb(255, 255, 255),
};

constexpr std::size_t DibHeaderSize = 40;
constexpr std::size_t BmpFileHeaderSize = 14;

void putU16(std::uint8_t *p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void putU32(std::uint8_t *p, std::uint32_t v) {
    putU16(p, v);
    putU16(p + 2, v >> 16);
}

// Blends one channel for a colour not premultiplied by its alpha; adding 127 rounds to the nearest
// value. Source 200 at alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150. Alpha 255
// returns the source exactly and alpha 0 the background.
std::uint8_t over(std::uint8_t source, std::uint8_t alpha, std::uint8_t background) {
    return std::uint8_t((source * alpha + background * (255 - alpha) + 127) / 255);
}

std::string systemError(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Compresses the bitmap into an open file: baseline, quality 100, all tables
// written, top row first in red-green-blue order.
bool compressJpeg(std::FILE *file, const PackedDib &dib, std::vector<JSAMPLE> *row,
                  std::string *error) {
    jpeg_compress_struct encoder;
    kiv::flash::JpegError jerr;
    encoder.err = kiv::flash::useJpegError(&jerr);
    // libjpeg errors come back to this point as a non-zero setjmp result. It has to be armed
    // before the first libjpeg call that can fail, and the handler is installed even earlier.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&encoder);
        *error = std::string("JPEG compression failed: ") + jerr.message;
        return false;
    }
    jpeg_create_compress(&encoder);
    jpeg_stdio_dest(&encoder, file);
    encoder.image_width = JDIMENSION(dib.width);
    encoder.image_height = JDIMENSION(dib.height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so the input description must be complete by now.
    // It also resets the quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 100, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        // The bitmap holds its bottom row first while JPEG takes the top row first: at height 3,
        // scanline 0 reads row 2. The loop below swaps blue and red into JPEG order.
        const std::uint8_t *bgr = dib.row(dib.height - 1 - int(encoder.next_scanline));
        for (int x = 0; x < dib.width; ++x) {
            (*row)[x * 3] = bgr[x * 3 + 2];
            (*row)[x * 3 + 1] = bgr[x * 3 + 1];
            (*row)[x * 3 + 2] = bgr[x * 3];
        }
        JSAMPROW p = row->data();
        jpeg_write_scanlines(&encoder, &p, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    return true;
}

} // namespace

// Turns an OLE_COLOR into a plain 0x00BBGGRR value, with the top byte selecting the form. On false
// *colorRef is left as it was.
bool translateColor(std::uint32_t oleColor, std::uint32_t *colorRef) {
    std::uint32_t low = oleColor & 0xFFFFFF;
    switch (oleColor >> 24) {
    case 0x00:
    // The 0x02 form also carries its colour in the low 24 bits, so it needs no palette lookup.
    case 0x02:
        *colorRef = low;
        return true;
    // The low bits are a palette index: 0x01000013 is entry 19, white, and 0x01000014 is refused.
    case 0x01:
        if (low >= std::size(DefaultPalette))
            return false;
        *colorRef = DefaultPalette[low];
        return true;
    // The low bits are a system colour index: 0x8000000F picks entry 15, which is 0xF0F0F0. With
    // 31 entries, 0x8000001E is the last one accepted.
    case 0x80:
        if (low >= std::size(SystemColors))
            return false;
        *colorRef = SystemColors[low];
        return true;
    default:
        return false;
    }
}

// Builds header and pixels in one block, so that writeBmpFile only has to put a file header in
// front. It reads width * height * 4 bytes from frame.rgba without checking, which is why
// exportThumbnail compares the sizes first.
PackedDib packFrame(const kiv::flash::FrameImage &frame, std::uint32_t background) {
    PackedDib dib;
    dib.width = frame.width;
    dib.height = frame.height;
    const std::size_t stride = dib.stride();
    const std::size_t imageSize = stride * std::size_t(frame.height);
    // The zero fill also supplies the header fields not set below and any bytes by which stride
    // exceeds width * 3.
    dib.block.assign(DibHeaderSize + imageSize, 0);
    std::uint8_t *h = dib.block.data();
    putU32(h, DibHeaderSize);
    putU32(h + 4, std::uint32_t(frame.width));
    putU32(h + 8, std::uint32_t(frame.height)); // positive: bottom row first
    putU16(h + 12, 1);                          // planes
    putU16(h + 14, 24);                         // bits per pixel
    putU32(h + 16, 0);                          // BI_RGB
    putU32(h + 20, std::uint32_t(imageSize));
    const std::uint8_t bgR = std::uint8_t(background);
    const std::uint8_t bgG = std::uint8_t(background >> 8);
    const std::uint8_t bgB = std::uint8_t(background >> 16);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t *src = frame.rgba.data() + std::size_t(y) * frame.width * 4;
        // Flips the picture: at height 3, source row 0 goes to block offset 40 + 2 * stride and
        // source row 2 to offset 40.
        std::uint8_t *dst = h + DibHeaderSize + std::size_t(frame.height - 1 - y) * stride;
        for (int x = 0; x < frame.width; ++x, src += 4, dst += 3) {
            // Channels change from red-green-blue-alpha to blue-green-red, and the alpha is used
            // up by the blend.
            dst[0] = over(src[2], src[3], bgB);
            dst[1] = over(src[1], src[3], bgG);
            dst[2] = over(src[0], src[3], bgR);
        }
    }
    return dib;
}

// A picture is on disk complete before it has its name, but its folder is
// not flushed for it: a thumbnail is drawn again from its movie when it is
// missing, and its one writer (the movie utility) draws into a temporary
// file and renames that into place itself, so a flush here would only keep
// the temporary name. Importing a few hundred movies saves as many journal
// commits.
constexpr kiv::shell::FolderFlush ThumbnailFolderFlush = kiv::shell::FolderFlush::Caller;

bool writeBmpFile(const std::string &destPath, const PackedDib &dib, std::string *error) {
    kiv::shell::AtomicFile file(destPath);
    if (!file.open()) {
        *error = systemError("cannot create a file beside the destination", file.error());
        return false;
    }
    std::uint8_t header[BmpFileHeaderSize] = {'B', 'M'};
    // A block of 30040 bytes gives a file size of 30054. The pixel offset at byte 10 is 14 + 40 =
    // 54, and the reserved bytes between the two stay zero from the initializer.
    putU32(header + 2, std::uint32_t(BmpFileHeaderSize + dib.block.size()));
    putU32(header + 10, std::uint32_t(BmpFileHeaderSize + DibHeaderSize));
    if (!file.write({reinterpret_cast<const char *>(header), sizeof header}) ||
        !file.write({reinterpret_cast<const char *>(dib.block.data()), dib.block.size()})) {
        *error = systemError("cannot write the bitmap", file.error());
        return false;
    }
    if (!file.commit(ThumbnailFolderFlush)) {
        *error = systemError("cannot put the bitmap in place", file.error());
        return false;
    }
    return true;
}

// libjpeg's stdio output needs a FILE, so the encoder writes through a stream opened from the
// temporary file's handle, while AtomicFile keeps its own handle for the commit.
bool writeJpegFile(const std::string &destPath, const PackedDib &dib, std::string *error) {
    kiv::shell::AtomicFile file(destPath);
    if (!file.open()) {
        *error = systemError("cannot create a file beside the destination", file.error());
        return false;
    }
    std::FILE *stream = openDuplicateStream(file.handle());
    if (!stream) {
        *error = systemError("cannot open the temporary file", errno);
        return false;
    }
    std::vector<JSAMPLE> row(std::size_t(dib.width) * 3);
    bool compressed = compressJpeg(stream, dib, &row, error);
    // Asked before fclose, since the stream cannot be queried afterwards.
    bool flushed = std::ferror(stream) == 0;
    int writeError = errno;
    // Closing comes before the results are judged, so the stream is released on failure too, and
    // before the commit, so buffered bytes have reached the file. A failed close counts as a
    // failed write.
    if (std::fclose(stream) != 0) {
        flushed = false;
        writeError = errno;
    }
    // compressJpeg has already filled in *error.
    if (!compressed)
        return false;
    if (!flushed) {
        *error = systemError("cannot write the JPEG picture", writeError);
        return false;
    }
    if (!file.commit(ThumbnailFolderFlush)) {
        *error = systemError("cannot put the JPEG picture in place", file.error());
        return false;
    }
    return true;
}

bool exportThumbnail(kiv::flash::FrameRenderer &renderer, const ThumbnailRequest &request,
                     std::string *error) {
    std::uint32_t background = 0;
    if (!translateColor(request.background, &background)) {
        *error = "invalid background colour";
        return false;
    }
    if (request.exportType != exportTypeBmp && request.exportType != exportTypeJpeg) {
        *error = "only BMP and JPEG pictures are written";
        return false;
    }
    if (request.moviePath.empty() || request.destPath.empty() || request.frame < 0 ||
        request.width <= 0 || request.height <= 0) {
        *error = "no movie loaded, no destination, or a negative frame or empty size";
        return false;
    }
    // Limits the size before the renderer is asked to draw and the pixel buffers are allocated.
    if (request.width > MaxThumbnailSide || request.height > MaxThumbnailSide) {
        *error = "picture too large";
        return false;
    }
    try {
        kiv::flash::FrameImage frame;
        kiv::flash::FrameRequest draw{request.moviePath, request.frame, int(request.width),
                                      int(request.height), background};
        if (!renderer.renderFrame(draw, &frame, error))
            return false;
        // packFrame and the writers take their loop bounds from the frame, so its sides and buffer
        // length must agree. A 100 x 50 picture must bring exactly 20000 bytes.
        if (frame.width != request.width || frame.height != request.height ||
            frame.rgba.size() != std::size_t(frame.width) * frame.height * 4) {
            *error = "the renderer gave a picture of another size";
            return false;
        }
        PackedDib dib = packFrame(frame, background);
        return request.exportType == exportTypeBmp ? writeBmpFile(request.destPath, dib, error)
                                                   : writeJpegFile(request.destPath, dib, error);
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
        return false;
    }
}

} // namespace kivSWF
