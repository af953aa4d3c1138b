#include "MovieInfo.h"

#include "BitStream.h"
#include "Paths.h"
#include "kivflash/JpegError.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace kivSWF {

namespace {

constexpr std::size_t SwfFileHeaderSize = 8;
// The frame rectangle is read through a window of this many bytes; bits past
// it read as 0. It holds the frame rate and count after the widest rectangle
// too (17 + 4 bytes), so it is all of a compressed body that is inflated.
constexpr std::size_t RectWindow = 32;

// Inflates the start of what follows the 8-byte header into `out`, and no
// more: a large movie's stream is not inflated past its header. A damaged or
// unreadable start fails; a stream cut short gives what it can.
bool inflateStart(const std::uint8_t *data, std::size_t length, std::uint8_t *out,
                  std::size_t capacity, std::size_t *produced) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = uInt(length);
    stream.next_out = out;
    stream.avail_out = uInt(capacity);
    int result = inflate(&stream, Z_NO_FLUSH);
    *produced = stream.total_out;
    inflateEnd(&stream);
    return result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
}

} // namespace

bool parseSwfHeader(const std::uint8_t *data, std::size_t length, MovieInfo *info) {
    *info = MovieInfo{};
    if (length < SwfFileHeaderSize || data[1] != 'W' || data[2] != 'S')
        return false;
    if (data[0] == 'C')
        info->compressed = true;
    else if (data[0] != 'F')
        return false;
    info->version = data[3];
    info->fileLength = std::int32_t(std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8 |
                                    std::uint32_t(data[6]) << 16 | std::uint32_t(data[7]) << 24);

    std::uint8_t window[RectWindow] = {};
    const std::uint8_t *body = data + SwfFileHeaderSize;
    std::size_t bodyLength = std::min(length, SwfHeaderReadSize) - SwfFileHeaderSize;
    if (info->compressed) {
        if (!inflateStart(body, bodyLength, window, RectWindow, &bodyLength))
            return false;
        body = window;
    } else {
        std::memcpy(window, body, std::min(bodyLength, RectWindow));
    }
    if (bodyLength < 1)
        return false;
    CBufferBitReader bits(window, RectWindow);
    int nbits = int(bits.readUBits(5));
    std::int64_t xmin = bits.readSBits(nbits);
    std::int64_t xmax = bits.readSBits(nbits);
    std::int64_t ymin = bits.readSBits(nbits);
    std::int64_t ymax = bits.readSBits(nbits);
    std::size_t rectBytes = (5 + 4 * std::size_t(nbits) + 7) / 8;
    // The rectangle, the frame rate and the frame count must all be there.
    if (bodyLength < rectBytes + 4)
        return false;
    info->width = std::int32_t((xmax - xmin + 19) / 20);
    info->height = std::int32_t((ymax - ymin + 19) / 20);
    const std::uint8_t *after = body + rectBytes;
    info->frameRate = after[0] | after[1] << 8;
    info->frameCount = after[2] | after[3] << 8;
    return true;
}

bool readSwfHeader(const std::string &path, MovieInfo *info) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> head(SwfHeaderReadSize);
    std::size_t got = 0;
    // One read of the header block; only a short read from the kernel makes
    // us ask again for the rest of it.
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    return parseSwfHeader(head.data(), got, info);
}

bool readJpegSize(const std::string &path, std::int32_t *width, std::int32_t *height) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct decoder;
    kiv::flash::JpegError error;
    decoder.err = kiv::flash::useJpegError(&error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&decoder);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    *width = std::int32_t(decoder.image_width);
    *height = std::int32_t(decoder.image_height);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    return true;
}

bool hasSwfExtension(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot));
    // Only a name without lower-case letters is turned to lower case.
    if (std::none_of(extension.begin(), extension.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; }))
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return extension == ".swf";
}

bool loadMovieInfo(const std::string &path, MovieInfo *info, std::string *file) {
    *info = MovieInfo{};
    const std::string found = existingPath(path);
    if (found.empty() || !isRegularFile(found))
        return false;
    if (hasSwfExtension(path)) {
        if (!readSwfHeader(found, info))
            return false;
    } else {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (!readJpegSize(found, &width, &height))
            return false;
        info->width = width;
        info->height = height;
        info->frameCount = 1;
    }
    if (file)
        *file = found;
    return true;
}

} // namespace kivSWF
