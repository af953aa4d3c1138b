#include "BitStream.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivSWF {

std::uint32_t CBitReader::readUBits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 1) | readBit();
    return value;
}

std::int32_t CBitReader::readSBits(int count) {
    if (count <= 0)
        return 0;
    std::uint32_t raw = readUBits(count);
    if (count < 32 && (raw & (1u << (count - 1))))
        raw |= ~0u << count;
    return std::int32_t(raw);
}

CBufferBitReader::CBufferBitReader(const std::uint8_t *data, std::size_t length)
    : m_data(data), m_length(length) {}

CBufferBitReader::CBufferBitReader(std::unique_ptr<CFileObject> file, void *mapping,
                                   std::size_t length)
    : m_data(static_cast<const std::uint8_t *>(mapping)), m_length(length), m_file(std::move(file)),
      m_mapping(mapping) {}

CBufferBitReader::~CBufferBitReader() {
    if (m_mapping)
        ::munmap(m_mapping, m_length);
}

std::uint8_t CBufferBitReader::loadByte() {
    if (m_read >= m_length) {
        m_failed = true;
        return 0;
    }
    return m_data[m_read++];
}

void CBufferBitReader::align() {
    if (m_nextBit != 0)
        m_nextBit = BitsInByte;
}

unsigned CBufferBitReader::readBit() {
    if (m_nextBit == 0 || m_nextBit == BitsInByte) {
        m_current = loadByte();
        m_nextBit = 0;
    }
    return (m_current >> (BitsInByte - 1 - m_nextBit++)) & 1u;
}

std::uint8_t CBufferBitReader::readByte() {
    align();
    m_current = loadByte();
    m_nextBit = BitsInByte;
    return m_current;
}

void CBufferBitReader::readBytes(void *out, std::size_t count) {
    align();
    std::size_t available = std::min(count, m_length - m_read);
    std::memcpy(out, m_data + m_read, available);
    std::memset(static_cast<std::uint8_t *>(out) + available, 0, count - available);
    m_read += available;
    if (available < count)
        m_failed = true;
}

void CBitWriter::writeUBits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i)
        writeBit((value >> i) & 1u);
}

void CBitWriter::writeSBits(std::int32_t value, int count) {
    writeUBits(std::uint32_t(value), count);
}

void CBitWriter::writeU16(std::uint16_t value) {
    std::uint8_t bytes[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    writeBytes(bytes, 2);
}

void CBitWriter::writeU32(std::uint32_t value) {
    std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8),
                             std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
    writeBytes(bytes, 4);
}

CFileBitWriter::CFileBitWriter(std::unique_ptr<CFileObject> file)
    : m_file(std::move(file)), m_buffer(BufferSize) {}

CFileBitWriter::~CFileBitWriter() {
    if (!m_file)
        return;
    std::int64_t size = -1;
    std::string path = m_file->getPath();
    try {
        flushPendingBits();
        flushBuffer();
        size = m_file->getSize();
        m_file->close();
    } catch (const CFileObjectException &) {
        // Nobody can hear it now; close() is how callers learn of errors.
    }
    m_file.reset();
    if (size == 0 && !path.empty())
        ::unlink(path.c_str());
}

void CFileBitWriter::put(std::uint8_t byte) {
    m_buffer[m_buffered++] = byte;
    if (m_buffered == BufferSize)
        flushBuffer();
}

void CFileBitWriter::flushBuffer() {
    if (m_buffered == 0)
        return;
    m_file->write(m_buffer.data(), m_buffered);
    m_buffered = 0;
}

void CFileBitWriter::flushPendingBits() {
    if (m_pendingBits == 0)
        return;
    std::uint8_t byte = std::uint8_t(m_pending << (BitsInByte - m_pendingBits));
    m_pending = 0;
    m_pendingBits = 0;
    put(byte);
}

void CFileBitWriter::flushIfFull() {
    if (m_pendingBits == BitsInByte)
        flushPendingBits();
}

void CFileBitWriter::writeBit(unsigned bit) {
    flushIfFull();
    m_pending = std::uint8_t((m_pending << 1) | (bit & 1u));
    ++m_pendingBits;
}

std::size_t CFileBitWriter::writeByte(std::uint8_t byte) {
    flushPendingBits();
    put(byte);
    return 1;
}

std::size_t CFileBitWriter::writeBytes(const void *data, std::size_t count) {
    flushPendingBits();
    auto *p = static_cast<const std::uint8_t *>(data);
    if (count > BufferSize - m_buffered)
        flushBuffer();
    if (count >= BufferSize) {
        m_file->write(p, count);
        return count;
    }
    std::memcpy(m_buffer.data() + m_buffered, p, count);
    m_buffered += count;
    if (m_buffered == BufferSize)
        flushBuffer();
    return count;
}

std::size_t CFileBitWriter::writeAt(std::int64_t position, int origin, const void *data,
                                    std::size_t count) {
    flushPendingBits();
    flushBuffer();
    m_file->seek(position, origin);
    m_file->write(data, count);
    m_file->seekToEnd();
    return count;
}

std::int64_t CFileBitWriter::tell() {
    return m_file->tell() + std::int64_t(m_buffered);
}

std::int64_t CFileBitWriter::getSize() {
    flushBuffer();
    return m_file->getSize();
}

void CFileBitWriter::close() {
    flushPendingBits();
    flushBuffer();
    std::int64_t size = m_file->getSize();
    std::string path = m_file->getPath();
    m_file->close();
    m_file.reset();
    if (size == 0 && !path.empty())
        ::unlink(path.c_str());
}

std::unique_ptr<CBitReader> CStreamFactory::openMappedFileReader(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    try {
        auto file = std::make_unique<CFileObjectImpl>(path, OpenRead);
        std::size_t length = std::size_t(file->getSize());
        void *mapping = nullptr;
        // An empty file has nothing to map; its reader fails on the first read.
        if (length > 0) {
            mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file->getHandle(), 0);
            if (mapping == MAP_FAILED)
                return nullptr;
        }
        return std::make_unique<CBufferBitReader>(std::move(file), mapping, length);
    } catch (const CFileObjectException &) {
        return nullptr;
    }
}

std::unique_ptr<CBitReader> CStreamFactory::createMemoryReader(const std::uint8_t *data,
                                                               std::size_t length) {
    return std::make_unique<CBufferBitReader>(data, length);
}

namespace {
template <class... Args> std::unique_ptr<CFileBitWriter> fileWriter(Args &&...args) {
    try {
        return std::make_unique<CFileBitWriter>(
            std::make_unique<CFileObjectImpl>(std::forward<Args>(args)...));
    } catch (const CFileObjectException &) {
        return nullptr;
    }
}
} // namespace

std::unique_ptr<CFileBitWriter> CStreamFactory::createFileWriter(const std::string &path) {
    return fileWriter(path, OpenWrite);
}

std::unique_ptr<CFileBitWriter> CStreamFactory::createDescriptorWriter(int handle) {
    return fileWriter(handle);
}

} // namespace kivSWF
