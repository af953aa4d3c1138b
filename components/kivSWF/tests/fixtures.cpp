/*
 * Builds small SWF, FLV and H.263 inputs in memory and unpacks results, so the tests can state
 * their data byte by byte. BitPacker carries the SWF and H.263 builders: bit fields fill each byte
 * from the top, and byte-sized writes first move to a byte boundary. SWF numbers are written
 * little-endian, while FLV and AMF numbers go through be() and are big-endian. The metadata count
 * is written as given, so a test may make it disagree with the properties.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace fixtures {

// Writes the low count bits, highest first. m_used is the number of bits taken in the last byte,
// and 0 means that the next bit opens a new one: bits(5, 3) on an empty packer gives 0xA0 and
// leaves m_used at 3.
void BitPacker::bits(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (m_used == 0)
            m_out.push_back('\0');
        if ((value >> i) & 1)
            m_out.back() = char(std::uint8_t(m_out.back()) | (0x80 >> m_used));
        m_used = (m_used + 1) % 8;
    }
}

// The unused bits of the last byte are already zero, so resetting the position is enough to pad
// it.
void BitPacker::align() {
    m_used = 0;
}

void BitPacker::byte(std::uint8_t b) {
    align();
    m_out.push_back(char(b));
}

void BitPacker::u16(std::uint16_t v) {
    byte(std::uint8_t(v));
    byte(std::uint8_t(v >> 8));
}

void BitPacker::u32(std::uint32_t v) {
    u16(std::uint16_t(v));
    u16(std::uint16_t(v >> 16));
}

void BitPacker::raw(const std::string &bytes) {
    align();
    m_out += bytes;
}

std::string BitPacker::take() {
    m_used = 0;
    return std::exchange(m_out, {});
}

std::uint16_t le16(const std::string &s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s.at(at)) | std::uint8_t(s.at(at + 1)) << 8);
}

std::uint32_t le32(const std::string &s, std::size_t at) {
    return le16(s, at) | std::uint32_t(le16(s, at + 2)) << 16;
}

namespace {
// Width of a signed field that holds v: 6400 takes 13 bits plus one for the sign, so 14. Zero
// takes none.
int bitsFor(std::int64_t v) {
    if (v == 0)
        return 0;
    std::uint64_t m = v < 0 ? std::uint64_t(-v) : std::uint64_t(v);
    int n = 0;
    while (m) {
        ++n;
        m >>= 1;
    }
    return n + 1;
}
} // namespace

std::string swfBody(std::int32_t xmax, std::int32_t ymax, std::uint16_t rate88,
                    std::uint16_t frames, const std::string &tags, int nbits) {
    if (nbits < 0)
        nbits = std::max(bitsFor(xmax), bitsFor(ymax));
    BitPacker p;
    p.bits(std::uint64_t(nbits), 5);
    p.sbits(0, nbits);
    p.sbits(xmax, nbits);
    p.sbits(0, nbits);
    p.sbits(ymax, nbits);
    p.u16(rate88);
    p.u16(frames);
    p.raw(tags);
    return p.take();
}

std::string swfTag(int code, const std::string &body, bool longForm) {
    BitPacker p;
    // The low six bits hold the length, and 63 there announces a 32-bit length instead, so a body
    // of 63 bytes or more cannot use the short form. Code 9 with 3 bytes gives 0x0243.
    if (longForm || body.size() >= 63) {
        p.u16(std::uint16_t(code << 6 | 0x3F));
        p.u32(std::uint32_t(body.size()));
    } else {
        p.u16(std::uint16_t(code << 6 | body.size()));
    }
    p.raw(body);
    return p.take();
}

std::string deflate(const std::string &bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(bytes.data()), uLong(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string inflate(const std::string &bytes) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    std::string out;
    char buffer[4096];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef *>(buffer);
        s.avail_out = sizeof buffer;
        // The :: picks zlib's function over the one being defined. Any result but Z_OK ends the
        // loop, and only Z_STREAM_END counts as success, so input that is cut off throws.
        r = ::inflate(&s, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - s.avail_out);
    } while (r == Z_OK);
    inflateEnd(&s);
    if (r != Z_STREAM_END)
        throw std::runtime_error("inflate failed");
    return out;
}

std::string swfMovie(bool compressed, std::uint8_t version, const std::string &body) {
    BitPacker p;
    p.raw(compressed ? "CWS" : "FWS");
    p.byte(version);
    // Counts the 8 header bytes and the body before compression, also for CWS.
    p.u32(std::uint32_t(body.size() + 8));
    p.raw(compressed ? deflate(body) : body);
    return p.take();
}

Rgb decodeJpeg(const std::string &bytes) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Must sit between reading the header, which sets the default output colours, and starting
    // decompression, which applies the choice.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Rgb rgb;
    rgb.width = int(info.output_width);
    rgb.height = int(info.output_height);
    rgb.pixels.resize(std::size_t(rgb.width) * rgb.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.pixels.data() + std::size_t(info.output_scanline) * rgb.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

namespace {
void be(std::string &out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char(std::uint8_t(v >> (8 * i))));
}
} // namespace

std::string flvFile(const std::vector<FlvTag> &tags) {
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    std::string out("FLV\x01\x05\0\0\0\x09", 9);
    be(out, 0, 4);
    std::uint32_t timestamp = 0;
    for (const FlvTag &tag : tags) {
        out.push_back(char(tag.type));
        be(out, tag.data.size(), 3);
        be(out, timestamp, 3);
        out.push_back('\0');
        be(out, 0, 3);
        out += tag.data;
        // The 11 is the tag header written above: type 1, size 3, time 3, time extension 1, stream
        // 3.
        be(out, 11 + tag.data.size(), 4);
        timestamp += 40;
    }
    return out;
}

std::string amfName(const std::string &s) {
    std::string out;
    be(out, s.size(), 2);
    return out + s;
}

std::string amfString(const std::string &s) {
    return "\x02" + amfName(s);
}

std::string amfNumber(double v) {
    std::string out(1, '\0');
    be(out, std::bit_cast<std::uint64_t>(v), 8);
    return out;
}

std::string amfMetadata(const std::string &properties, int count) {
    std::string out = amfString("onMetaData");
    out.push_back('\x08');
    be(out, std::uint64_t(count), 4);
    out += properties;
    out += std::string("\0\0\x09", 3);
    return out;
}

std::string h263Packet(int pictureSize, int width, int height, const std::string &payload) {
    BitPacker p;
    p.byte(0x12);  // key frame, codec 2
    p.bits(1, 17); // picture start code
    p.bits(0, 5);  // version
    p.bits(7, 8);  // temporal reference
    p.bits(std::uint64_t(pictureSize), 3);
    // Only codes 0 and 1 carry explicit dimensions, in 8 or 16 bits each.
    if (pictureSize == 0 || pictureSize == 1) {
        int n = pictureSize == 0 ? 8 : 16;
        p.bits(std::uint64_t(width), n);
        p.bits(std::uint64_t(height), n);
    }
    p.bits(0, 2); // picture type
    p.bits(1, 1); // deblocking
    // raw() aligns first, so the 36 header bits of a code without dimensions are padded to 40
    // before the payload.
    p.raw(payload);
    return p.take();
}

} // namespace fixtures
