// The first pass over an FLV file: where its video tags lie, and the picture
// size, codec and frame rate from the metadata or the first video packet.
#pragma once

#include "FileObject.h"

#include <cstdint>
#include <vector>

namespace kivSWF {

// Sequential reads through a fixed-size buffer over a file object, with
// seeking; memory use does not depend on the file.
class FileReadBuffer {
  public:
    explicit FileReadBuffer(CFileObject &file, std::size_t capacity = 64 * 1024);
    // Reads exactly count bytes; false when the file ends first.
    bool read(void *out, std::size_t count);
    // The bytes available at the current offset without another file read
    // (reading them first when none are): 0 at the end of the file.
    std::size_t view(const std::uint8_t **data);
    void skip(std::size_t count) { m_offset += std::int64_t(count); }
    void seek(std::int64_t offset) { m_offset = offset; }
    std::int64_t offset() const { return m_offset; }

  private:
    CFileObject &m_file;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_bufferStart = 0;
    std::size_t m_filled = 0;
    std::int64_t m_offset = 0;
};

struct FlvVideoTag {
    std::int64_t start; // first data byte
    std::int64_t end;   // one past the last
    std::uint8_t codec; // of this packet
};

// The SWF frame counter has 16 bits.
inline constexpr std::size_t MaxVideoTags = 65535;

struct FlvInfo {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t codecId = 0;
    double frameRate = 12.0;
    std::vector<FlvVideoTag> videoTags;
    bool tooManyFrames = false; // the scan stopped at MaxVideoTags + 1
};

// Walks the tags of the file. A tag cut off by the end of the file ends the
// walk; video tags without picture data are left out. File errors arrive as
// CFileObjectException.
void scanFlv(CFileObject &file, FlvInfo *info);

// Reads the AMF0 values of one script-data tag: top-level strings are
// stepped over, and of a top-level ECMA array "width", "height",
// "videocodecid" and "framerate" are taken while its other values are
// stepped over by their encoding. Any other top-level value, or anything that
// does not fit in the tag, ends the reading.
void scanScriptData(const std::uint8_t *data, std::size_t length, FlvInfo *info);

// Width and height from a Sorenson H.263 picture header (the bytes after the
// packet's first byte, zero-filled to 11).
void parseH263Size(const std::uint8_t header[11], std::uint16_t *width, std::uint16_t *height);

} // namespace kivSWF
