// Drawing one frame of the loaded movie into a BMP or JPEG file: the frame
// comes from a FrameRenderer, everything around it (checks, colour, the
// background under transparent pixels, the bitmap layout and both file
// writers) is here.
#pragma once

#include "kivflash/FrameRenderer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivSWF {

// Neither side of a thumbnail may exceed this many pixels.
inline constexpr long MaxThumbnailSide = 16384;

// OLE_COLOR to COLORREF (0x00BBGGRR): plain and palette-relative colours
// keep their RGB, system colours take the standard scheme's values, palette
// indexes the default palette's. False for anything else.
bool translateColor(std::uint32_t oleColor, std::uint32_t *colorRef);

// A packed device-independent bitmap: the 40-byte header followed by 24-bit
// blue-green-red rows, bottom row first, each padded to four bytes.
struct PackedDib {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> block;
    std::size_t stride() const { return std::size_t((24 * width + 31) / 32) * 4; }
    const std::uint8_t *row(int fromBottom) const {
        return block.data() + 40 + fromBottom * stride();
    }
};

// Lays the frame over the background colour and packs the result.
PackedDib packFrame(const kiv::flash::FrameImage &frame, std::uint32_t background);

// Both writers go through a temporary file beside destPath; nothing is left
// behind when they fail.
bool writeBmpFile(const std::string &destPath, const PackedDib &dib, std::string *error);
bool writeJpegFile(const std::string &destPath, const PackedDib &dib, std::string *error);

struct ThumbnailRequest {
    std::string moviePath; // the loaded movie; empty when nothing is loaded
    std::string destPath;
    long exportType = 0; // exportTypeBmp or exportTypeJpeg
    long frame = 0;
    long width = 0;
    long height = 0;
    std::uint32_t background = 0; // OLE_COLOR
};

// True when the picture was drawn and written; *error says why not.
bool exportThumbnail(kiv::flash::FrameRenderer &renderer, const ThumbnailRequest &request,
                     std::string *error);

} // namespace kivSWF
