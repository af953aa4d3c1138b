/*
 * Rewrites an SWF movie for the other ActionScript machine, streaming the body through a 1024-byte
 * buffer. convertMovie checks the source header, reads the body either raw or through
 * InflatingSource, and hands the pieces to CSwfOutStream, which writes into the temporary file
 * held by AtomicFile. patchFileAttributes gets the first piece only. The output has to be
 * terminated before the commit, and a failure ahead of the commit returns without asking for the
 * movie to be replaced.
 */
#include "SwfConvert.h"

#include "Paths.h"
#include "SwfOutStream.h"
#include "kivshell/atomicfile.h"

#include <cstdio>
#include <memory>

#include <zlib.h>

namespace kivSWF {

namespace {

constexpr std::size_t ChunkSize = 1024;
constexpr int FileAttributesCode = 69;
constexpr std::uint8_t ActionScript3Flag = 0x08;

// zlib leaves msg null for some errors, and building a std::string from a null pointer is
// undefined, hence the fallback text.
std::string zlibMessage(const z_stream &stream) {
    return stream.msg ? stream.msg : "不明なエラー";
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Inflates the source's body (after its 8-byte header) one chunk at a time.
class InflatingSource {
  public:
    InflatingSource(std::FILE *file, std::string readError)
        : m_file(file), m_readError(std::move(readError)) {}
    // Frees the inflate state when the conversion returns early. After end() m_started is false,
    // so inflateEnd does not run a second time.
    ~InflatingSource() {
        if (m_started)
            inflateEnd(&m_stream);
    }
    bool start(std::string *message) {
        if (inflateInit(&m_stream) != Z_OK) {
            *message = "inflateInit - zlib : " + zlibMessage(m_stream);
            return false;
        }
        m_started = true;
        return true;
    }
    // Fills the chunk as far as the stream allows; false with a message when
    // the stream is damaged, cut short or unreadable.
    bool next(std::uint8_t *chunk, std::size_t *length, bool *last, std::string *message) {
        m_stream.next_out = chunk;
        m_stream.avail_out = uInt(ChunkSize);
        while (m_stream.avail_out > 0) {
            // Input is refilled only when used up, so bytes left over from one call serve the
            // next. At the end of the file n is 0, and inflate returns Z_BUF_ERROR once it can
            // make no progress; that is how a stream cut short becomes a failure below.
            if (m_stream.avail_in == 0) {
                std::size_t n = std::fread(m_input, 1, sizeof m_input, m_file);
                if (n == 0 && std::ferror(m_file)) {
                    *message = m_readError;
                    return false;
                }
                m_stream.next_in = m_input;
                m_stream.avail_in = uInt(n);
            }
            int result = inflate(&m_stream, Z_NO_FLUSH);
            // If the body ends just as the chunk fills, the loop can stop before zlib reports the
            // end. The next call then returns length 0 with *last set, so callers must accept an
            // empty final piece.
            if (result == Z_STREAM_END) {
                *last = true;
                break;
            }
            if (result != Z_OK) {
                *message = "inflate - zlib: " + zlibMessage(m_stream);
                return false;
            }
        }
        *length = ChunkSize - m_stream.avail_out;
        return true;
    }
    bool end(std::string *message) {
        m_started = false;
        if (inflateEnd(&m_stream) != Z_OK) {
            *message = "inflateEnd - zlib: " + zlibMessage(m_stream);
            return false;
        }
        return true;
    }

  private:
    std::FILE *m_file;
    std::string m_readError;
    z_stream m_stream{};
    bool m_started = false;
    std::uint8_t m_input[ChunkSize];
};

} // namespace

// Walks the tag list by hand, checking the remaining length before it reads or skips. A false
// result leaves the chunk unchanged; convertMovie ignores it, so a movie without the tag still
// gets its new version number.
bool patchFileAttributes(std::uint8_t *chunk, std::size_t length, bool toAvm2) {
    if (length < 1)
        return false;
    std::size_t nbits = chunk[0] >> 3;
    // The rectangle is a 5-bit width followed by four fields of that width, rounded up to whole
    // bytes; the 4 bytes after it are frame rate and frame count. With chunk[0] = 0x78, nbits is
    // 15, the rectangle takes 65 bits or 9 bytes, and the first tag starts at 13.
    std::size_t pos = (5 + 4 * nbits + 7) / 8 + 4;
    while (pos + 2 <= length) {
        unsigned header = chunk[pos] | unsigned(chunk[pos + 1]) << 8;
        pos += 2;
        // The upper 10 bits are the tag code and the lower 6 its length: bytes 44 11 make 0x1144,
        // which is code 69 with length 4. A length of 0x3F means that a 32-bit length follows.
        unsigned code = header >> 6;
        std::size_t tagLength = header & 0x3F;
        if (tagLength == 0x3F) {
            if (length - pos < 4)
                return false;
            tagLength = std::size_t(chunk[pos]) | std::size_t(chunk[pos + 1]) << 8 |
                        std::size_t(chunk[pos + 2]) << 16 | std::size_t(chunk[pos + 3]) << 24;
            pos += 4;
        }
        if (code == FileAttributesCode) {
            // Only the flag byte has to lie inside the piece, not the whole tag.
            if (tagLength < 1 || pos >= length)
                return false;
            if (toAvm2)
                chunk[pos] |= ActionScript3Flag;
            else
                chunk[pos] &= std::uint8_t(~ActionScript3Flag);
            return true;
        }
        // Comparing with the bytes left, rather than adding to pos first, keeps a huge tagLength
        // from wrapping; pos never exceeds length here.
        if (tagLength > length - pos)
            return false;
        pos += tagLength;
    }
    return false;
}

ConvertOutcome convertMovie(const std::string &path, bool toAvm2, std::string *message) {
    if (path.empty()) {
        *message = "変換ファイルが未指定です。";
        return ConvertOutcome::Failed;
    }
    const std::string source = qualifiedPath(existingPath(path));
    if (!isRegularFile(source)) {
        *message = "元Swfファイル" + source + " が見つかりません。";
        return ConvertOutcome::Failed;
    }
    File in(std::fopen(source.c_str(), "rb"));
    if (!in) {
        *message = "元Swfファイル" + source + " を開けませんでした。";
        return ConvertOutcome::Failed;
    }
    std::uint8_t header[8];
    // A file shorter than 8 bytes fails on the read count before its header bytes are examined. On
    // success the file position is at the body, where both reading paths below begin.
    bool isSwf = std::fread(header, 1, sizeof header, in.get()) == sizeof header &&
                 (header[0] == 'F' || header[0] == 'C') && header[1] == 'W' && header[2] == 'S';
    if (!isSwf) {
        *message = "元Swfファイル" + source + " はSWFムービーではありません。";
        return ConvertOutcome::Failed;
    }
    const bool compressed = header[0] == 'C';
    const std::uint8_t version = header[3];
    // Version 9 is the dividing line: a version 10 movie is left alone towards AVM2 but becomes
    // version 8 towards AVM1. Returning here comes before any temporary file is opened.
    if (toAvm2 ? version >= 9 : version < 9)
        return ConvertOutcome::AlreadyOnTarget;

    const std::string readError = "元Swfファイル" + source + " の読み込みに失敗しました。";
    InflatingSource inflating(in.get(), readError);
    if (compressed && !inflating.start(message))
        return ConvertOutcome::Failed;
    // Declared before out, so out is destroyed first and closes its own stream while temp still
    // exists.
    kiv::shell::AtomicFile temp(source);
    CSwfOutStream out;
    try {
        if (!temp.open())
            throw CStreamException("ファイルのオープンに失敗しました。");
        out.initialize(temp.handle(), toAvm2 ? 9 : 8, compressed);
    } catch (const CStreamException &e) {
        *message = std::string("CSwfOutStream::initialize(): ") + e.what();
        return ConvertOutcome::Failed;
    }

    std::uint8_t chunk[ChunkSize];
    bool first = true;
    bool last = false;
    while (!last) {
        std::size_t length = 0;
        if (compressed) {
            if (!inflating.next(chunk, &length, &last, message))
                return ConvertOutcome::Failed;
        } else {
            length = std::fread(chunk, 1, ChunkSize, in.get());
            if (std::ferror(in.get())) {
                *message = readError;
                return ConvertOutcome::Failed;
            }
            // A short read marks the end. A body of exactly 2048 bytes takes three reads, of 1024,
            // 1024 and 0 bytes, and write() accepts the empty one.
            last = length < ChunkSize;
        }
        // The tag is looked for in the first piece only, which is a full 1024 bytes unless the
        // body is shorter.
        if (first)
            patchFileAttributes(chunk, length, toAvm2);
        first = false;
        try {
            out.write(chunk, length);
        } catch (const CStreamException &e) {
            *message = std::string("CSwfOutStream::write() : ") + e.what();
            return ConvertOutcome::Failed;
        }
    }
    if (compressed && !inflating.end(message))
        return ConvertOutcome::Failed;
    try {
        // Must come before the commit: it pushes out the remaining deflated and buffered bytes and
        // fills in FileLength. Left to the destructor, it would run after the rename and its
        // errors would be lost.
        out.terminate();
    } catch (const CStreamException &e) {
        *message = std::string("CSwfOutStream::terminate(): ") + e.what();
        return ConvertOutcome::Failed;
    }
    in.reset();
    if (!temp.commit()) {
        *message = "元Swfファイル" + source + " を置き換えられませんでした。";
        return ConvertOutcome::Failed;
    }
    return ConvertOutcome::Converted;
}

} // namespace kivSWF
