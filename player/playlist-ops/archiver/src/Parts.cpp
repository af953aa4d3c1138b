// Errors, the CRC and the header parts: the bytes of one entry header.
#include "kivarchiver/Archiver.h"

#include "kivtext/text.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KIVArchiver {

namespace {

std::uint16_t get16(const std::uint8_t *p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
std::uint64_t get64(const std::uint8_t *p) {
    return std::uint64_t(get32(p)) | (std::uint64_t(get32(p + 4)) << 32);
}
void put16(std::uint8_t *p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
void put64(std::uint8_t *p, std::uint64_t v) {
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// Sixteen tables so that the data CRC runs sixteen bytes per step; table 0
// is the classic byte-wise table and gives the same result one byte at a
// time.
constexpr int CrcSlices = 16;

struct CrcTables {
    std::array<std::array<std::uint16_t, 256>, CrcSlices> t{};
    CrcTables() {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t c = std::uint16_t(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? std::uint16_t((c >> 1) ^ 0xA001) : std::uint16_t(c >> 1);
            t[0][i] = c;
        }
        for (unsigned i = 0; i < 256; ++i)
            for (int k = 1; k < CrcSlices; ++k)
                t[k][i] = std::uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};

const CrcTables &crcTables() {
    static const CrcTables tables;
    return tables;
}

std::uint16_t tableUpdate(std::uint16_t crc, const std::uint8_t *p, std::uint64_t n) {
    const auto &t = crcTables().t;
    while (n >= CrcSlices) {
        const std::uint16_t low = std::uint16_t(crc ^ (p[0] | (p[1] << 8)));
        crc = std::uint16_t(t[15][low & 0xFF] ^ t[14][low >> 8] ^ t[13][p[2]] ^ t[12][p[3]] ^
                            t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^
                            t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^
                            t[1][p[14]] ^ t[0][p[15]]);
        p += CrcSlices;
        n -= CrcSlices;
    }
    while (n-- > 0)
        crc = std::uint16_t((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)
// Carry-less multiplication folds the data sixteen bytes at a time, so that
// the CRC of a copied file costs a fraction of the copy itself; what is left
// at the end (one folded block and the last few bytes) goes through the
// tables.
//
// The data are the reflected bits of a polynomial M; the CRC is M * x^16
// mod P (P = 0x18005 with a start value of zero). A 128-bit block A read in
// little-endian order holds its earlier 64 bits H in the low half and the
// later 64 bits L in the high half, A = H * x^64 + L. Moving it D bits on,
// A * x^D = H * x^(D+64) + L * x^D, keeps its value mod P when H and L are
// multiplied by those powers mod P; carry-less products of reflected
// operands come out one bit shifted (times x), hence x^(D+63) and x^(D-1).
constexpr std::uint32_t CrcPolynomial = 0x18005;

// x^n mod P placed as a reflected 64-bit operand (x^d at bit 63 - d).
std::uint64_t foldConstant(int n) {
    std::uint32_t value = 1;
    for (int i = 0; i < n; ++i) {
        value <<= 1;
        if (value & 0x10000)
            value ^= CrcPolynomial;
    }
    std::uint64_t reflected = 0;
    for (int d = 0; d < 16; ++d)
        if (value & (1u << d))
            reflected |= std::uint64_t(1) << (63 - d);
    return reflected;
}

struct FoldConstants {
    std::uint64_t by128[2];
    std::uint64_t by512[2];
    FoldConstants()
        : by128{foldConstant(128 + 63), foldConstant(128 - 1)}, by512{foldConstant(512 + 63),
                                                                      foldConstant(512 - 1)} {}
};

const FoldConstants &foldConstants() {
    static const FoldConstants constants;
    return constants;
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// At least 64 bytes.
__attribute__((target("pclmul,sse2"))) std::uint16_t
foldUpdate(std::uint16_t crc, const std::uint8_t *p, std::uint64_t n) {
    const FoldConstants &c = foldConstants();
    const __m128i k512 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.by512));
    const __m128i k128 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.by128));
    const auto load = [](const std::uint8_t *at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    };
    // A start value is the same as its bytes xored into the first two.
    __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
    __m128i a1 = load(p + 16);
    __m128i a2 = load(p + 32);
    __m128i a3 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        a0 = _mm_xor_si128(fold(a0, k512), load(p));
        a1 = _mm_xor_si128(fold(a1, k512), load(p + 16));
        a2 = _mm_xor_si128(fold(a2, k512), load(p + 32));
        a3 = _mm_xor_si128(fold(a3, k512), load(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i a = _mm_xor_si128(fold(a0, k128), a1);
    a = _mm_xor_si128(fold(a, k128), a2);
    a = _mm_xor_si128(fold(a, k128), a3);
    while (n >= 16) {
        a = _mm_xor_si128(fold(a, k128), load(p));
        p += 16;
        n -= 16;
    }
    // The folded block stands for everything before it: its CRC from zero,
    // carried on over the rest.
    std::uint8_t block[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(block), a);
    return tableUpdate(tableUpdate(0, block, 16), p, n);
}

bool hasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}
#endif

} // namespace

// ---------------------------------------------------------------- errors

CLzhError::CLzhError(int code, std::string target, std::string message)
    : m_code(code), m_message(std::move(message)), m_target(std::move(target)) {}

CLzhError *CLzhError::clone() const {
    return new CLzhError(m_code, m_target, m_message);
}

void CLzhErrors::add(CLzhError *error) {
    if (error)
        m_errors.emplace_back(error);
}

CLzhError *CLzhErrors::get(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return m_errors[std::size_t(index)].get();
}

void CLzhErrors::takeAll(CLzhErrors &other, const std::string *target) {
    for (auto &error : other.m_errors) {
        if (target)
            error->setTarget(*target);
        m_errors.push_back(std::move(error));
    }
    other.m_errors.clear();
}

CLzhError *CLzhErrorFactory::createFormattedError(int code, const std::string &target,
                                                  const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string message(buffer);
    // A cut in the middle of a UTF-8 character would leave half of it.
    if (length >= int(sizeof buffer)) {
        std::size_t start = message.size();
        while (start > 0 && message.size() - start < 4 &&
               (static_cast<unsigned char>(message[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && !kiv::text::isValidUtf8(std::string_view(message).substr(start - 1)))
            message.resize(start - 1);
    }
    return new CLzhError(code, target, std::move(message));
}

CLzhError *CLzhErrorFactory::createError(int code, const std::string &target) {
    const char *message = code == ErrorUnsupportedMethod ? MessageUnsupported
                          : code == ErrorBadSize         ? MessageBadSize
                                                         : "";
    return new CLzhError(code, target, message);
}

// ---------------------------------------------------------------- CRC

std::uint16_t CCrc16::update(std::uint16_t crc, const void *data, std::int64_t length) const {
    if (length <= 0 || !data)
        return crc;
    const auto *p = static_cast<const std::uint8_t *>(data);
#if defined(__x86_64__)
    if (length >= 64 && hasCarrylessMultiply())
        return foldUpdate(crc, p, std::uint64_t(length));
#endif
    return tableUpdate(crc, p, std::uint64_t(length));
}

// ---------------------------------------------------------------- parts

bool CDataStream::parse(const std::uint8_t *raw, std::size_t length) {
    m_data = raw;
    m_size = std::int64_t(length);
    return true;
}

bool CBaseHeader::parse(const std::uint8_t *raw, std::size_t length) {
    if (length < Size)
        return false;
    m_headerSize = get16(raw);
    m_method.assign(reinterpret_cast<const char *>(raw + 2), 5);
    m_block.storedSize = get32(raw + 7);
    m_block.fileSize = get32(raw + 11);
    m_block.timeStamp = get32(raw + 15);
    m_block.reserved = raw[19];
    m_block.level = raw[20];
    m_block.dataCrc = get16(raw + 21);
    m_block.os = raw[23];
    return true;
}

void CBaseHeader::write(std::uint8_t *out) const {
    put16(out, m_headerSize);
    std::memcpy(out + 2, m_method.data(), 5);
    put32(out + 7, m_block.storedSize);
    put32(out + 11, m_block.fileSize);
    put32(out + 15, m_block.timeStamp);
    out[19] = m_block.reserved;
    out[20] = m_block.level;
    put16(out + 21, m_block.dataCrc);
    out[23] = m_block.os;
}

void CBaseHeader::setMethod(std::string_view method) {
    m_method.assign(method.substr(0, 5));
    m_method.resize(5, '\0');
}

bool CStringHeader::parse(const std::uint8_t *raw, std::size_t length) {
    if (length < 3 || raw[2] != m_type)
        return false;
    m_text.assign(reinterpret_cast<const char *>(raw + 3), length - 3);
    std::replace(m_text.begin(), m_text.end(), '\xFF', '\\');
    return true;
}

void CStringHeader::write(std::uint8_t *out) const {
    put16(out, std::uint16_t(getSize()));
    out[2] = m_type;
    std::uint8_t *body = out + 3;
    std::memcpy(body, m_text.data(), m_text.size());
    // Only a separator becomes 0xFF: the text is walked by code page 932
    // characters, so the second byte of one such as "表" (95 5C) stays.
    // 0xFF is no byte of any character, so reading takes both forms back.
    for (std::size_t i = kiv::text::cp932Find(m_text, '\\'); i != std::string::npos;
         i = kiv::text::cp932Find(m_text, '\\', i + 1))
        body[i] = 0xFF;
}

bool CFileAttributsHeader::parse(const std::uint8_t *raw, std::size_t length) {
    // A longer header of this type is accepted, but its value is not taken.
    if (length == 5 && raw[2] == 0x40)
        m_attributes = get16(raw + 3);
    return true;
}

void CFileAttributsHeader::write(std::uint8_t *out) const {
    put16(out, 5);
    out[2] = 0x40;
    put16(out + 3, m_attributes);
}

bool CFileTimeHeader::parse(const std::uint8_t *raw, std::size_t length) {
    if (length == 27 && raw[2] == 0x41) {
        m_creation = get64(raw + 3);
        m_lastWrite = get64(raw + 11);
        m_lastAccess = get64(raw + 19);
    }
    return true;
}

void CFileTimeHeader::write(std::uint8_t *out) const {
    put16(out, 27);
    out[2] = 0x41;
    put64(out + 3, m_creation);
    put64(out + 11, m_lastWrite);
    put64(out + 19, m_lastAccess);
}

bool CGenericHeader::parse(const std::uint8_t *raw, std::size_t length) {
    if (length < 5 || raw[2] != 0x00)
        return false;
    m_raw = raw;
    m_size = std::int64_t(length);
    m_crc = get16(raw + 3);
    return true;
}

void CGenericHeader::write(std::uint8_t *out) const {
    put16(out, 5);
    out[2] = 0x00;
    put16(out + 3, m_crc);
}

void CHeaderTerminate::write(std::uint8_t *out) const {
    out[0] = 0;
    out[1] = 0;
    if (m_padding)
        out[2] = 0;
}

void CLzhMappers::set(int index, CLzhMapper *mapper) {
    auto found = m_parts.find(index);
    if (found != m_parts.end() && found->second.get() == mapper)
        return;
    if (!mapper) {
        if (found != m_parts.end())
            m_parts.erase(found);
        return;
    }
    m_parts[index].reset(mapper);
}

CLzhMapper *CLzhMappers::get(int index) const {
    auto found = m_parts.find(index);
    return found == m_parts.end() ? nullptr : found->second.get();
}

CLzhElements::~CLzhElements() {
    clear();
}

void CLzhElements::clear() {
    for (CLzhElement *element : m_elements)
        delete element;
    m_elements.clear();
}

CLzhElement *CLzhElements::get(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return m_elements[std::size_t(index)];
}

void CLzhElements::add(CLzhElement *element) {
    if (element)
        m_elements.push_back(element);
}

void CLzhElements::insertBefore(CLzhElement *element, CLzhElement *before) {
    if (!element)
        return;
    auto found =
        before ? std::find(m_elements.begin(), m_elements.end(), before) : m_elements.end();
    m_elements.insert(found, element);
}

const std::uint8_t *findFirstEntry(const std::uint8_t *begin, const std::uint8_t *end) {
    const std::size_t size = std::size_t(end - begin);
    if (size >= 7 &&
        (std::memcmp(begin + 2, "-lh0-", 5) == 0 || std::memcmp(begin + 2, "-lhd-", 5) == 0))
        return begin;
    if (size < 7)
        return nullptr;
    const void *found = memmem(begin + 2, size - 2, "-lh0-", 5);
    return found ? static_cast<const std::uint8_t *>(found) - 2 : nullptr;
}

} // namespace KIVArchiver
