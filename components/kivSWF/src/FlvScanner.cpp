#include "FlvScanner.h"

#include "BitStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kivSWF {

namespace {

constexpr std::uint8_t TagVideo = 9;
constexpr std::uint8_t TagScript = 18;
constexpr std::uint8_t CodecH263 = 2;
constexpr std::uint8_t CodecVp6 = 4;
constexpr std::uint8_t CodecVp6Alpha = 5;
constexpr std::size_t H263HeaderBytes = 11;

enum Amf0 : std::uint8_t {
    AmfNumber = 0,
    AmfBoolean = 1,
    AmfString = 2,
    AmfObject = 3,
    AmfNull = 5,
    AmfUndefined = 6,
    AmfEcmaArray = 8,
    AmfObjectEnd = 9,
    AmfStrictArray = 10,
    AmfDate = 11,
    AmfLongString = 12,
};

// Nested objects deeper than this end the reading rather than the stack.
constexpr int MaxAmfDepth = 32;

// A number cut to an integer the way a 32-bit conversion would, out-of-range
// and not-a-number values giving 0, then to the field's width.
std::int64_t truncated(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return 0;
    return std::int64_t(value);
}

class AmfReader {
  public:
    AmfReader(const std::uint8_t *data, std::size_t length) : m_data(data), m_length(length) {}
    bool atEnd() const { return m_pos >= m_length; }
    bool u8(std::uint8_t *v) {
        if (m_length - m_pos < 1)
            return false;
        *v = m_data[m_pos++];
        return true;
    }
    bool u16(std::uint16_t *v) {
        if (m_length - m_pos < 2)
            return false;
        *v = std::uint16_t(m_data[m_pos] << 8 | m_data[m_pos + 1]);
        m_pos += 2;
        return true;
    }
    bool u32(std::uint32_t *v) {
        if (m_length - m_pos < 4)
            return false;
        *v = std::uint32_t(m_data[m_pos]) << 24 | std::uint32_t(m_data[m_pos + 1]) << 16 |
             std::uint32_t(m_data[m_pos + 2]) << 8 | m_data[m_pos + 3];
        m_pos += 4;
        return true;
    }
    bool number(double *v) {
        if (m_length - m_pos < 8)
            return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | m_data[m_pos + i];
        m_pos += 8;
        *v = std::bit_cast<double>(bits);
        return true;
    }
    bool bytes(std::size_t count, std::string_view *v = nullptr) {
        if (m_length - m_pos < count)
            return false;
        if (v)
            *v = std::string_view(reinterpret_cast<const char *>(m_data + m_pos), count);
        m_pos += count;
        return true;
    }

    // Steps over one value whose type byte was read.
    bool skipValue(std::uint8_t type, int depth) {
        if (depth > MaxAmfDepth)
            return false;
        std::uint16_t length16;
        std::uint32_t length32;
        switch (type) {
        case AmfNumber:
            return bytes(8);
        case AmfBoolean:
            return bytes(1);
        case AmfString:
            return u16(&length16) && bytes(length16);
        case AmfObject:
            return skipProperties(depth);
        case AmfNull:
        case AmfUndefined:
            return true;
        case AmfEcmaArray:
            return u32(&length32) && skipProperties(depth);
        case AmfStrictArray:
            if (!u32(&length32))
                return false;
            // Every value takes at least its type byte, so a count larger than
            // the tag runs out of data instead of looping on.
            for (std::uint32_t i = 0; i < length32; ++i) {
                std::uint8_t element;
                if (!u8(&element) || !skipValue(element, depth + 1))
                    return false;
            }
            return true;
        case AmfDate:
            return bytes(10);
        case AmfLongString:
            return u32(&length32) && bytes(length32);
        default:
            return false;
        }
    }

  private:
    // Name-value pairs up to the empty name and the object-end marker.
    bool skipProperties(int depth) {
        for (;;) {
            std::uint16_t nameLength;
            std::uint8_t type;
            if (!u16(&nameLength) || !bytes(nameLength) || !u8(&type))
                return false;
            if (nameLength == 0 && type == AmfObjectEnd)
                return true;
            if (!skipValue(type, depth + 1))
                return false;
        }
    }

    const std::uint8_t *m_data;
    std::size_t m_length;
    std::size_t m_pos = 0;
};

void applyNumber(std::string_view name, double value, FlvInfo *info) {
    if (name == "width")
        info->width = std::uint16_t(truncated(value));
    else if (name == "height")
        info->height = std::uint16_t(truncated(value));
    else if (name == "videocodecid")
        info->codecId = std::uint8_t(truncated(value));
    else if (name == "framerate")
        info->frameRate = double(std::uint16_t(truncated(value)));
}

// The metadata array. False when the reading of the tag ends with it.
bool readEcmaArray(AmfReader &amf, FlvInfo *info) {
    std::uint32_t count;
    if (!amf.u32(&count))
        return false;
    int properties = 0;
    for (;;) {
        std::uint16_t nameLength;
        if (!amf.u16(&nameLength))
            return false;
        if (nameLength == 0) {
            std::uint8_t marker;
            if (!amf.u8(&marker) || marker == AmfObjectEnd)
                return false;
            return properties > 0;
        }
        std::string_view name;
        std::uint8_t type;
        if (!amf.bytes(nameLength, &name) || !amf.u8(&type))
            return false;
        if (type == AmfNumber) {
            double value;
            if (!amf.number(&value))
                return false;
            applyNumber(name, value, info);
        } else if (!amf.skipValue(type, 1)) {
            return false;
        }
        ++properties;
    }
}

std::uint32_t bigEndian24(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

} // namespace

FileReadBuffer::FileReadBuffer(CFileObject &file, std::size_t capacity)
    : m_file(file), m_buffer(capacity) {}

std::size_t FileReadBuffer::view(const std::uint8_t **data) {
    if (m_offset < m_bufferStart || m_offset >= m_bufferStart + std::int64_t(m_filled)) {
        m_file.seek(m_offset, SeekBegin);
        m_bufferStart = m_offset;
        m_filled = m_file.read(m_buffer.data(), m_buffer.size());
        if (m_filled == 0)
            return 0;
    }
    std::size_t at = std::size_t(m_offset - m_bufferStart);
    *data = m_buffer.data() + at;
    return m_filled - at;
}

bool FileReadBuffer::read(void *out, std::size_t count) {
    auto *p = static_cast<std::uint8_t *>(out);
    while (count > 0) {
        const std::uint8_t *data;
        std::size_t available = view(&data);
        if (available == 0)
            return false;
        std::size_t n = std::min(available, count);
        std::memcpy(p, data, n);
        p += n;
        count -= n;
        m_offset += std::int64_t(n);
    }
    return true;
}

void parseH263Size(const std::uint8_t header[11], std::uint16_t *width, std::uint16_t *height) {
    CBufferBitReader bits(header, H263HeaderBytes);
    bits.readUBits(17); // picture start code
    bits.readUBits(5);  // version
    bits.readUBits(8);  // temporal reference
    static constexpr std::uint16_t fixedSizes[8][2] = {
        {0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0}};
    unsigned pictureSize = bits.readUBits(3);
    if (pictureSize == 0 || pictureSize == 1) {
        int fieldBits = pictureSize == 0 ? 8 : 16;
        *width = std::uint16_t(bits.readUBits(fieldBits));
        *height = std::uint16_t(bits.readUBits(fieldBits));
    } else {
        *width = fixedSizes[pictureSize][0];
        *height = fixedSizes[pictureSize][1];
    }
}

void scanScriptData(const std::uint8_t *data, std::size_t length, FlvInfo *info) {
    AmfReader amf(data, length);
    while (!amf.atEnd()) {
        std::uint8_t type;
        amf.u8(&type);
        // The event name is a string and the metadata an ECMA array; any
        // other value at this level ends the tag.
        if (type == AmfString) {
            if (!amf.skipValue(type, 0))
                return;
        } else if (type != AmfEcmaArray || !readEcmaArray(amf, info)) {
            return;
        }
    }
}

void scanFlv(CFileObject &file, FlvInfo *info) {
    *info = FlvInfo{};
    const std::int64_t fileSize = file.getSize();
    FileReadBuffer in(file);
    // The 9-byte file header and PreviousTagSize0 are not examined.
    in.seek(13);
    std::vector<std::uint8_t> script;
    for (;;) {
        std::uint8_t tag[11];
        if (!in.read(tag, sizeof tag) || tag[0] == 0)
            return;
        const std::uint32_t dataSize = bigEndian24(tag + 1);
        const std::int64_t start = in.offset();
        const std::int64_t end = start + dataSize;
        if (end > fileSize)
            return;
        if (tag[0] == TagVideo && dataSize > 0) {
            std::uint8_t first;
            if (!in.read(&first, 1))
                return;
            const std::uint8_t codec = first & 0x0F;
            // VP6 packets carry one more byte before the picture data.
            bool hasPicture = (codec != CodecVp6 && codec != CodecVp6Alpha) || dataSize >= 2;
            if (hasPicture) {
                if (info->videoTags.size() == MaxVideoTags) {
                    info->tooManyFrames = true;
                    return;
                }
                info->videoTags.push_back({start, end, codec});
                if (info->codecId == 0) {
                    std::uint8_t header[H263HeaderBytes] = {};
                    if (!in.read(header, std::min<std::size_t>(dataSize - 1, H263HeaderBytes)))
                        return;
                    if (codec == CodecH263)
                        parseH263Size(header, &info->width, &info->height);
                    info->codecId = codec;
                }
            }
        } else if (tag[0] == TagScript) {
            script.resize(dataSize);
            if (!in.read(script.data(), dataSize))
                return;
            scanScriptData(script.data(), script.size(), info);
        }
        // Audio and every other tag are stepped over, and so is PreviousTagSize.
        in.seek(end + 4);
    }
}

} // namespace kivSWF
