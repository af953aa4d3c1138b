// The first pass over an FLV file (tag walk, AMF0 metadata, H.263 header),
// on any content served from memory.
#include "FileObject.h"
#include "FlvScanner.h"

#include <algorithm>
#include <cstring>

namespace {

// Serves the fuzz bytes in place as a file: nothing is copied, so the buffer must outlive the
// object. The position may stand beyond the end, where reads give zero bytes.
class MemoryFile final : public kivSWF::CFileObject {
  public:
    MemoryFile(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    const std::string &getPath() const override { return m_path; }
    std::int64_t getSize() override { return std::int64_t(m_size); }
    int getHandle() const override { return -1; }
    // An origin that is neither begin nor current picks the size as base, but the range check then
    // throws for an unknown one. The position is assigned only after that check, so a refused seek
    // leaves it unchanged.
    std::int64_t seek(std::int64_t distance, int origin) override {
        std::int64_t base = origin == kivSWF::SeekBegin     ? 0
                            : origin == kivSWF::SeekCurrent ? m_pos
                                                            : std::int64_t(m_size);
        if (origin < kivSWF::SeekBegin || origin > kivSWF::SeekEnd || base + distance < 0)
            throw kivSWF::CFileObjectException(kivSWF::CFileObjectException::SeekFailed, 0);
        return m_pos = base + distance;
    }
    bool write(const void *, std::size_t) override {
        throw kivSWF::CFileObjectException(kivSWF::CFileObjectException::WriteFailed, 0);
    }
    std::int64_t tell() override { return m_pos; }
    std::int64_t seekToEnd() override { return m_pos = std::int64_t(m_size); }
    std::size_t read(void *buffer, std::size_t length) override {
        // Must come before the subtraction below, which would wrap round for a position past the
        // end. With 20 bytes and position 15, a read of 10 gives 5.
        if (m_pos >= std::int64_t(m_size))
            return 0;
        std::size_t n = std::min(length, m_size - std::size_t(m_pos));
        std::memcpy(buffer, m_data + m_pos, n);
        m_pos += std::int64_t(n);
        return n;
    }
    bool close() override { return true; }

  private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::int64_t m_pos = 0;
    std::string m_path = "memory.flv";
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MemoryFile file(data, size);
    kivSWF::FlvInfo info;
    // No exception is caught here, so one that leaves the scanner ends the run as a crash.
    kivSWF::scanFlv(file, &info);
    for (const kivSWF::FlvVideoTag &tag : info.videoTags) {
        // An FLV header takes 9 bytes and the first previous-tag-size field 4, so no tag can start
        // before byte 13. An end equal to the size is allowed, an empty range is not.
        if (tag.start < 13 || tag.end > std::int64_t(size) || tag.start >= tag.end)
            __builtin_trap();
    }
    return 0;
}
