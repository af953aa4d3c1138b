// Bit-level readers and writers: SWF and the H.263 picture header pack
// their fields most significant bit first.
#pragma once

#include "FileObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivSWF {

// Reads bits, most significant first, from a buffer of known length. A read
// past the end gives zero bits and leaves the reader failed, so a parser can
// read a whole structure and check once.
class CBitReader {
  public:
    virtual bool isAligned() const = 0;
    virtual void align() = 0;
    virtual unsigned readBit() = 0;
    virtual bool readFlag() = 0;
    virtual std::uint8_t readByte() = 0;
    // Copies count bytes; past the end the rest of out is zero-filled.
    virtual void readBytes(void *out, std::size_t count) = 0;
    // Bytes consumed from the start of the buffer.
    virtual std::size_t position() const = 0;
    virtual bool failed() const = 0;
    virtual ~CBitReader() = default;

    std::uint32_t readUBits(int count);
    // Two's complement field of count bits (at most 32).
    std::int32_t readSBits(int count);
};

class CBufferBitReader final : public CBitReader {
  public:
    // Reads the caller's buffer, which must outlive the reader.
    CBufferBitReader(const std::uint8_t *data, std::size_t length);
    // Reads a read-only mapping of the whole file; unmaps it and closes the
    // file when destroyed.
    CBufferBitReader(std::unique_ptr<CFileObject> file, void *mapping, std::size_t length);
    ~CBufferBitReader() override;
    CBufferBitReader(const CBufferBitReader &) = delete;
    CBufferBitReader &operator=(const CBufferBitReader &) = delete;

    bool isAligned() const override { return m_nextBit == 0 || m_nextBit == BitsInByte; }
    void align() override;
    unsigned readBit() override;
    bool readFlag() override { return readBit() != 0; }
    std::uint8_t readByte() override;
    void readBytes(void *out, std::size_t count) override;
    std::size_t position() const override { return m_read; }
    bool failed() const override { return m_failed; }

  private:
    std::uint8_t loadByte();
    static constexpr int BitsInByte = 8;
    const std::uint8_t *m_data;
    std::size_t m_length;
    std::size_t m_read = 0;
    std::uint8_t m_current = 0;
    int m_nextBit = 0; // 0: no byte loaded; BitsInByte: the loaded byte is used up
    bool m_failed = false;
    std::unique_ptr<CFileObject> m_file;
    void *m_mapping = nullptr;
};

// Writes bits, most significant first, and bytes. File errors arrive as
// CFileObjectException.
class CBitWriter {
  public:
    virtual bool isAligned() const = 0;
    virtual void flushIfFull() = 0;
    virtual void writeBit(unsigned bit) = 0;
    virtual void writeFlag(bool flag) = 0;
    virtual std::size_t writeByte(std::uint8_t byte) = 0;
    virtual std::size_t writeBytes(const void *data, std::size_t count) = 0;
    // Writes at (position, origin) and moves back to the end of the file.
    virtual std::size_t writeAt(std::int64_t position, int origin, const void *data,
                                std::size_t count) = 0;
    virtual std::int64_t tell() = 0;
    virtual std::int64_t getSize() = 0;
    virtual ~CBitWriter() = default;

    void writeUBits(std::uint32_t value, int count);
    void writeSBits(std::int32_t value, int count);
    void writeU16(std::uint16_t value); // little-endian
    void writeU32(std::uint32_t value); // little-endian
};

// A bit writer over a file object it owns. Bytes are gathered in a buffer
// of fixed size before they reach the file.
class CFileBitWriter final : public CBitWriter {
  public:
    explicit CFileBitWriter(std::unique_ptr<CFileObject> file);
    // Flushes and closes; a file opened by path and left empty is deleted.
    // Errors here cannot be reported: call close() to learn them.
    ~CFileBitWriter() override;
    CFileBitWriter(const CFileBitWriter &) = delete;
    CFileBitWriter &operator=(const CFileBitWriter &) = delete;

    bool isAligned() const override { return m_pendingBits == 0; }
    void flushIfFull() override;
    void writeBit(unsigned bit) override;
    void writeFlag(bool flag) override { writeBit(flag ? 1 : 0); }
    std::size_t writeByte(std::uint8_t byte) override;
    std::size_t writeBytes(const void *data, std::size_t count) override;
    std::size_t writeAt(std::int64_t position, int origin, const void *data,
                        std::size_t count) override;
    std::int64_t tell() override;
    std::int64_t getSize() override;

    // Writes everything pending and closes the file, raising any error; a
    // file opened by path and left empty is deleted. The writer is unusable
    // afterwards.
    void close();

  private:
    void flushPendingBits();
    void flushBuffer();
    void put(std::uint8_t byte);
    static constexpr int BitsInByte = 8;
    static constexpr std::size_t BufferSize = 64 * 1024;
    std::unique_ptr<CFileObject> m_file;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_buffered = 0;
    std::uint8_t m_pending = 0;
    int m_pendingBits = 0;
};

class CStreamFactory {
  public:
    // Null when the path names no regular file or it cannot be opened or mapped.
    std::unique_ptr<CBitReader> openMappedFileReader(const std::string &path);
    std::unique_ptr<CBitReader> createMemoryReader(const std::uint8_t *data, std::size_t length);
    // Truncates or creates the file; null when that fails.
    std::unique_ptr<CFileBitWriter> createFileWriter(const std::string &path);
    // Writes through a duplicate of `handle`, an open file the caller keeps
    // and puts in place itself; null when it cannot be duplicated.
    std::unique_ptr<CFileBitWriter> createDescriptorWriter(int handle);
};

} // namespace kivSWF
