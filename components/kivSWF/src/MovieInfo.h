// What a movie header (or a JPEG picture) tells about its movie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivSWF {

struct MovieInfo {
    bool compressed = false;
    std::int32_t version = 0;
    std::int32_t fileLength = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frameRate = 0; // raw 8.8 fixed point
    std::int32_t frameCount = 0;
};

// The header is read from the first bytes of the file only, with one read,
// so that large movies answer at once.
inline constexpr std::size_t SwfHeaderReadSize = 32768;

// Parses an SWF header from the first bytes of a file ("FWS" or "CWS", the
// latter inflated as far as those bytes allow). False for a short, foreign
// or damaged header.
bool parseSwfHeader(const std::uint8_t *data, std::size_t length, MovieInfo *info);
bool readSwfHeader(const std::string &path, MovieInfo *info);
// Width and height of a JPEG picture; false when libjpeg cannot read them.
bool readJpegSize(const std::string &path, std::int32_t *width, std::int32_t *height);
// ".swf" and ".SWF" (an extension in capitals is read in lower case) mark a
// movie; every other extension, ".Swf" included, a JPEG picture.
bool hasSwfExtension(std::string_view path);
// Reads the movie or picture at path (a UTF-8 file-system path) the way
// SWFParser.load does: the extension of path as given chooses the reading,
// and the file is found as Windows finds it, without regard to letter case.
// *file, when given, receives the path of the file read.
bool loadMovieInfo(const std::string &path, MovieInfo *info, std::string *file = nullptr);

} // namespace kivSWF
