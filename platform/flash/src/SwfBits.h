// Writing SWF records: little-endian fields, bit-packed records and tags.
// Shared by the movies the control makes (pictures, patched actions) and the
// movies the tests make.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::flash {

inline void put16(std::string &out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

inline void put32(std::string &out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Bits written most significant first, as SWF records pack them.
class BitWriter {
  public:
    void bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = std::uint8_t(m_byte << 1 | ((value >> i) & 1));
            if (++m_used == 8)
                flush();
        }
    }
    void signedBits(std::int32_t value, int count) { bits(std::uint32_t(value), count); }
    void align() {
        while (m_used != 0)
            bits(0, 1);
    }
    void byte(unsigned value) {
        align();
        m_out += char(value & 0xFF);
    }
    void u16(unsigned value) {
        align();
        put16(m_out, value);
    }
    std::string take() {
        align();
        return std::move(m_out);
    }

  private:
    void flush() {
        m_out += char(m_byte);
        m_byte = 0;
        m_used = 0;
    }
    std::string m_out;
    std::uint8_t m_byte = 0;
    int m_used = 0;
};

// A tag in the long form, whatever the length of its body.
inline std::string swfTag(unsigned code, const std::string &body) {
    std::string out;
    put16(out, (code << 6) | 0x3F);
    put32(out, std::uint32_t(body.size()));
    return out + body;
}

} // namespace kiv::flash
