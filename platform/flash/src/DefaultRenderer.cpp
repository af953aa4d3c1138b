/*
 * Renders one still frame from a file that is either a JPEG picture or an SWF movie, choosing by
 * the first three bytes and not by the file's name. A picture is handled in this process: libjpeg
 * decodes it, and it is scaled to fit and drawn centred on a transparent RGBA frame. A movie goes
 * to the batch helper together with the time limit. Failures come back as false with a message in
 * *error, and createDefaultRenderer is the way to get a renderer.
 */
#include "HelperRenderer.h"
#include "kivflash/FrameRenderer.h"
#include "kivflash/JpegError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace kiv::flash {
namespace {

// A decoded picture larger than this (after libjpeg's own downscaling) is
// refused rather than allocated.
constexpr std::size_t MaxDecodedPixels = std::size_t(64) << 20;

// Rows are packed without padding, three bytes a pixel, so pixel (x, y) starts at (y * width + x)
// * 3. decodeJpeg writes and drawInto reads by that formula.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Fits a picture into the frame keeping its aspect ("show all").
struct Placement {
    int x, y, width, height;
};
// The smaller ratio decides, so neither side leaves the frame: 800x600 into 400x400 gives a scale
// of 0.5 and 400x300 at (0, 50). The clamp keeps a very flat picture visible: 1000x1 into 100x100
// would otherwise round to a height of 0. All four sides passed in must be at least 1.
Placement fitInto(int frameWidth, int frameHeight, int pictureWidth, int pictureHeight) {
    double scale = std::min(double(frameWidth) / pictureWidth, double(frameHeight) / pictureHeight);
    int w = std::clamp(int(std::lround(pictureWidth * scale)), 1, frameWidth);
    int h = std::clamp(int(std::lround(pictureHeight * scale)), 1, frameHeight);
    return {(frameWidth - w) / 2, (frameHeight - h) / 2, w, h};
}

// Decodes the picture, letting libjpeg shrink it by 1/2, 1/4 or 1/8 while it
// stays at least as large as the target, so that the resampling below never
// skips more than every other pixel.
bool decodeJpeg(std::FILE *file, int frameWidth, int frameHeight, Picture *picture,
                Placement *placement, std::string *error) {
    jpeg_decompress_struct info;
    JpegError jerr;
    info.err = useJpegError(&jerr);
    // Everything the jump can skip over lives outside this frame's locals
    // that change after setjmp.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&info);
        *error = std::string("JPEG picture cannot be decoded: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Has to come before fitInto, which divides by both sides.
    if (info.image_width == 0 || info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        *error = "JPEG picture has no pixels";
        return false;
    }
    *placement = fitInto(frameWidth, frameHeight, int(info.image_width), int(info.image_height));
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    // The strongest reduction that still covers the target wins, hence the order 8, 4, 2. For
    // 4000x3000 drawn at 800x600, 8 gives only 500x375, while 4 gives 1000x750 and is taken. If
    // none fits, as when the picture is enlarged, the scale stays 1/1.
    for (unsigned denom : {8u, 4u, 2u}) {
        if (info.image_width / denom >= unsigned(placement->width) &&
            info.image_height / denom >= unsigned(placement->height)) {
            info.scale_denom = denom;
            break;
        }
    }
    jpeg_calc_output_dimensions(&info);
    // The output size is known only after jpeg_calc_output_dimensions, so the limit applies to the
    // reduced picture. The component test guards the buffer below, which has room for three bytes
    // a pixel.
    if (std::size_t(info.output_width) * info.output_height > MaxDecodedPixels ||
        info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        *error = "JPEG picture is too large to draw";
        return false;
    }
    picture->width = int(info.output_width);
    picture->height = int(info.output_height);
    picture->rgb.resize(std::size_t(picture->width) * picture->height * 3);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and selects the
        // next row's place in the buffer.
        JSAMPROW row = picture->rgb.data() + std::size_t(info.output_scanline) * picture->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Bilinear resampling of the picture into the placed rectangle; the rest of
// the frame stays transparent.
void drawInto(const Picture &picture, const Placement &at, FrameImage *image) {
    // Source pixels per target pixel. Sampling goes from pixel centre to pixel centre: with 1000
    // pixels drawn on 800, sx is 1.25 and x = 0 maps to 0.5 * 1.25 - 0.5 = 0.125, a mix of 7/8 of
    // column 0 and 1/8 of column 1. The clamps hold positions at the edges inside the picture.
    const double sx = double(picture.width) / at.width;
    const double sy = double(picture.height) / at.height;
    for (int y = 0; y < at.height; ++y) {
        double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(picture.height - 1));
        int y0 = int(fy);
        int y1 = std::min(y0 + 1, picture.height - 1);
        double wy = fy - y0;
        for (int x = 0; x < at.width; ++x) {
            double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(picture.width - 1));
            int x0 = int(fx);
            int x1 = std::min(x0 + 1, picture.width - 1);
            double wx = fx - x0;
            auto sample = [&](int px, int py, int c) {
                return double(picture.rgb[(std::size_t(py) * picture.width + px) * 3 + c]);
            };
            // No bounds check here: fitInto keeps the rectangle inside the frame.
            std::uint8_t *out =
                image->rgba.data() + (std::size_t(at.y + y) * image->width + at.x + x) * 4;
            for (int c = 0; c < 3; ++c) {
                double top = sample(x0, y0, c) * (1 - wx) + sample(x1, y0, c) * wx;
                double bottom = sample(x0, y1, c) * (1 - wx) + sample(x1, y1, c) * wx;
                out[c] = std::uint8_t(std::lround(top * (1 - wy) + bottom * wy));
            }
            out[3] = 255;
        }
    }
}

class DefaultRenderer final : public FrameRenderer {
  public:
    explicit DefaultRenderer(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) {}

    bool renderFrame(const FrameRequest &request, FrameImage *image, std::string *error) override {
        if (request.width <= 0 || request.height <= 0) {
            *error = "frame size must be positive";
            return false;
        }
        // Not blocking: a pipe with no writer must not hold the caller.
        const int fd = ::open(request.moviePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::FILE *file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!file) {
            // A successful fdopen owns the descriptor and fclose closes it; only when fdopen
            // itself failed is it still ours to close.
            if (fd >= 0)
                ::close(fd);
            *error = "cannot open " + request.moviePath + ": " + std::strerror(errno);
            return false;
        }
        unsigned char magic[3] = {};
        std::size_t got = std::fread(magic, 1, sizeof magic, file);
        bool ok = false;
        if (got == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
            // The decoder has to see the file from its first byte, and three have been read.
            std::rewind(file);
            ok = renderJpeg(file, request, image, error);
        } else if (got == 3 && (magic[0] == 'F' || magic[0] == 'C' || magic[0] == 'Z') &&
                   magic[1] == 'W' && magic[2] == 'S') {
            // The helper gets the request with its path, not this stream, so the file is closed
            // here and the shared fclose below is not reached.
            std::fclose(file);
            return renderWithBatchHelper(frameHelperPath(), request, m_timeLimit, image, error);
        } else {
            *error = request.moviePath + " is neither a JPEG picture nor an SWF movie";
        }
        std::fclose(file);
        return ok;
    }

  private:
    static bool renderJpeg(std::FILE *file, const FrameRequest &request, FrameImage *image,
                           std::string *error) {
        try {
            Picture picture;
            Placement at{};
            if (!decodeJpeg(file, request.width, request.height, &picture, &at, error))
                return false;
            // The frame is touched only after decoding succeeded, so a broken picture leaves
            // *image as the caller passed it.
            image->width = request.width;
            image->height = request.height;
            image->rgba.assign(std::size_t(request.width) * request.height * 4, 0);
            drawInto(picture, at, image);
            return true;
        } catch (const std::bad_alloc &) {
            *error = "out of memory drawing the picture";
            return false;
        }
    }

    // Bounds the movie helper only; drawing a JPEG picture ignores it.
    std::chrono::milliseconds m_timeLimit;
};

} // namespace

std::unique_ptr<FrameRenderer> createDefaultRenderer(std::chrono::milliseconds timeLimit) {
    return std::make_unique<DefaultRenderer>(timeLimit);
}

} // namespace kiv::flash
