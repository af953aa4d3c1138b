// Archive bytes made and read by hand, independently of the library, for
// fixtures, hostile archives and archives as other LHA tools write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace archivetest {

inline std::uint16_t crc16(std::string_view bytes, std::uint16_t crc = 0) {
    // Bit by bit, so that the library's table form is checked against it.
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

inline std::string le16(unsigned v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
inline std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
inline std::string le64(std::uint64_t v) {
    return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32));
}
inline unsigned get16(std::string_view s, std::size_t at) {
    return unsigned(std::uint8_t(s[at])) | (unsigned(std::uint8_t(s[at + 1])) << 8);
}
inline std::uint32_t get32(std::string_view s, std::size_t at) {
    return get16(s, at) | (std::uint32_t(get16(s, at + 2)) << 16);
}
inline std::uint64_t get64(std::string_view s, std::size_t at) {
    return get32(s, at) | (std::uint64_t(get32(s, at + 4)) << 32);
}

// One entry of a hand-made archive. Extended headers are written in the
// order given; a header of type 0x00 gets the header CRC.
struct Entry {
    std::string method = "-lh0-";
    std::string data;
    std::uint32_t timeStamp = 1700000000;
    char os = 'M';
    std::uint8_t level = 2;
    std::vector<std::pair<std::uint8_t, std::string>> headers;
    // Overrides for broken entries.
    std::optional<std::uint32_t> storedSize;
    std::optional<unsigned> headerSize;
    std::optional<std::uint16_t> dataCrc;
    bool breakHeaderCrc = false;

    // The usual headers of this system's writer: name, folder (with "\" as
    // 0xFF), attributes when not 0x20, times, CRC.
    static Entry file(std::string name, std::string data, std::string folder = {},
                      std::uint16_t attributes = 0x20) {
        Entry e;
        e.data = std::move(data);
        e.headers.push_back({0x01, toFF(name)});
        if (!folder.empty())
            e.headers.push_back({0x02, toFF(folder)});
        if (attributes != 0x20)
            e.headers.push_back({0x40, le16(attributes)});
        e.headers.push_back({0x41, le64(1) + le64(2) + le64(3)});
        e.headers.push_back({0x00, le16(0)});
        return e;
    }
    static Entry folder(std::string folder) {
        Entry e = file("", "", std::move(folder), 0x10);
        e.method = "-lhd-";
        return e;
    }
    static std::string toFF(std::string text) {
        for (char &c : text)
            if (c == '\\')
                c = '\xFF';
        return text;
    }
};

inline std::string entryBytes(const Entry &e) {
    std::string chain;
    std::size_t crcAt = std::string::npos;
    for (const auto &[type, body] : e.headers) {
        if (type == 0x00)
            crcAt = 24 + chain.size() + 3;
        chain += le16(unsigned(body.size() + 3));
        chain += char(type);
        chain += body;
    }
    chain += le16(0);
    unsigned size = unsigned(24 + chain.size());
    if ((size & 0xFF) == 0) {
        chain += '\0';
        ++size;
    }
    std::string header = le16(e.headerSize.value_or(size)) + e.method +
                         le32(e.storedSize.value_or(std::uint32_t(e.data.size()))) +
                         le32(std::uint32_t(e.data.size())) + le32(e.timeStamp) + '\x20' +
                         char(e.level) + le16(e.dataCrc.value_or(crc16(e.data))) + e.os + chain;
    if (crcAt != std::string::npos) {
        header.replace(crcAt, 2, le16(0));
        std::uint16_t crc = crc16(header);
        if (e.breakHeaderCrc)
            crc ^= 0x1234;
        header.replace(crcAt, 2, le16(crc));
    }
    return header + e.data;
}

// With KIV_ARCHIVE_CORPUS set to a folder, every archive the tests make or
// read is also saved there, as the seed corpus of the archive_read fuzzer.
inline void keepForCorpus(std::string_view bytes) {
    const char *folder = std::getenv("KIV_ARCHIVE_CORPUS");
    if (!folder || !*folder)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/%04x%08zx", unsigned(crc16(bytes)), bytes.size());
    std::ofstream(std::string(folder) + name, std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string archiveBytes(const std::vector<Entry> &entries) {
    std::string out;
    for (const Entry &e : entries)
        out += entryBytes(e);
    out += '\0';
    keepForCorpus(out);
    return out;
}

// An entry as read back by hand from this system's writer.
struct ReadEntry {
    unsigned headerSize = 0;
    std::string method;
    std::uint32_t storedSize = 0, fileSize = 0, timeStamp = 0;
    std::uint16_t dataCrc = 0;
    std::vector<std::uint8_t> types; // extended header types in order
    std::string name, folder;        // raw bodies (0xFF kept)
    std::optional<std::uint16_t> attributes;
    std::uint64_t creation = 0, lastWrite = 0, lastAccess = 0;
    bool padded = false;
    bool headerCrcOk = false;
    bool dataCrcOk = false;
    std::string data;
};

// Reads an archive as this system writes it; stops (returning false) at
// anything else.
inline bool readArchive(std::string_view bytes, std::vector<ReadEntry> &entries, std::string *why) {
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != '\0') {
        ReadEntry r;
        if (bytes.size() - at < 24)
            return *why = "short base header", false;
        const std::string_view h = bytes.substr(at);
        r.headerSize = get16(h, 0);
        r.method = std::string(h.substr(2, 5));
        r.storedSize = get32(h, 7);
        r.fileSize = get32(h, 11);
        r.timeStamp = get32(h, 15);
        if (h[19] != 0x20 || h[20] != 2 || h[23] != 'M')
            return *why = "reserved, level or OS byte", false;
        r.dataCrc = std::uint16_t(get16(h, 21));
        std::size_t p = 24;
        std::size_t crcAt = 0;
        std::uint16_t storedCrc = 0;
        for (;;) {
            const unsigned size = get16(h, p);
            if (size == 0)
                break;
            const std::uint8_t type = std::uint8_t(h[p + 2]);
            const std::string_view body = h.substr(p + 3, size - 3);
            r.types.push_back(type);
            if (type == 0x01)
                r.name = body;
            else if (type == 0x02)
                r.folder = body;
            else if (type == 0x40)
                r.attributes = std::uint16_t(get16(body, 0));
            else if (type == 0x41) {
                r.creation = get64(body, 0);
                r.lastWrite = get64(body, 8);
                r.lastAccess = get64(body, 16);
            } else if (type == 0x00) {
                crcAt = p + 3;
                storedCrc = std::uint16_t(get16(body, 0));
            }
            p += size;
        }
        p += 2;
        if (p + 1 == r.headerSize && h[p] == 0) {
            r.padded = true;
            ++p;
        }
        if (p != r.headerSize)
            return *why = "header size does not match the chain", false;
        std::string header(h.substr(0, r.headerSize));
        header.replace(crcAt, 2, le16(0));
        r.headerCrcOk = crcAt != 0 && crc16(header) == storedCrc;
        r.data = std::string(h.substr(r.headerSize, r.storedSize));
        r.dataCrcOk = crc16(r.data) == r.dataCrc;
        entries.push_back(std::move(r));
        at += entries.back().headerSize + entries.back().storedSize;
    }
    if (at + 1 != bytes.size())
        return *why = "no single end byte", false;
    return true;
}

} // namespace archivetest
