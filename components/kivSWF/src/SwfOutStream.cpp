/*
 * Produces an SWF file through stdio, deflating the body on the way if asked. Both initialize()
 * overloads end in start(), which writes the header; write() then counts and appends body bytes,
 * and terminate() drains zlib, goes back to fill in FileLength and closes. m_file is non-null
 * while a stream is open, and m_deflating tells whether zlib state is still to be freed. The
 * destructor runs terminate() as well, so a caller who needs the result must call it first.
 */
#include "SwfOutStream.h"

#include "DuplicateStream.h"

#include <unistd.h>

namespace kivSWF {

namespace {
std::string zlibMessage(const z_stream &stream) {
    return stream.msg ? stream.msg : "???";
}
} // namespace

CSwfOutStream::~CSwfOutStream() {
    try {
        terminate();
    } catch (const CStreamException &) {
        // The caller that wanted the outcome called terminate() itself.
    }
    // Needed even after terminate(): when that throws midway, the file or the deflate state can
    // still be held. After a success both tests in closeFile() fail and nothing happens.
    closeFile();
}

void CSwfOutStream::closeFile() {
    if (m_deflating) {
        deflateEnd(&m_zstream);
        m_deflating = false;
    }
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CSwfOutStream::initialize(const std::string &path, std::uint8_t version, bool compress) {
    if (m_file)
        throw CStreamException("ファイルは既に開いています");
    return start(std::fopen(path.c_str(), "wb"), version, compress);
}

bool CSwfOutStream::initialize(int handle, std::uint8_t version, bool compress) {
    if (m_file)
        throw CStreamException("ファイルは既に開いています");
    return start(openDuplicateStream(handle), version, compress);
}

bool CSwfOutStream::start(std::FILE *file, std::uint8_t version, bool compress) {
    // Stored before anything can throw, so that the destructor closes the file if a later header
    // step fails.
    m_file = file;
    if (!m_file)
        throw CStreamException("ファイルのオープンに失敗しました。");
    m_version = version;
    m_compress = compress;
    m_total = 0;
    m_terminated = false;
    if (std::fwrite(compress ? "CWS" : "FWS", 1, 3, m_file) != 3)
        throw CStreamException("ファイルへのMagicNumber書き込みに失敗しました。");
    if (std::fwrite(&version, 1, 1, m_file) != 1)
        throw CStreamException("ファイルへのVersion書き込みに失敗しました。");
    if (compress) {
        m_zstream = z_stream{};
        if (deflateInit(&m_zstream, Z_DEFAULT_COMPRESSION) != Z_OK)
            throw CStreamException(zlibMessage(m_zstream));
        m_deflating = true;
        m_zstream.next_out = m_output;
        m_zstream.avail_out = sizeof m_output;
    }
    // The length is known only once the body has been written, so zeros hold its place at offset
    // 4. They go through fwrite directly because the header is not deflated.
    static const unsigned char placeholder[4] = {};
    if (std::fwrite(placeholder, 1, 4, m_file) != 4)
        throw CStreamException("ファイルへのFileLength書き込みに失敗しました。");
    // Set last: terminate() on a stream whose header failed then skips the body and length steps
    // and just closes the file.
    m_initialized = true;
    return true;
}

// Runs deflate until the input is consumed or, with Z_FINISH, until the stream ends. Only full
// output buffers are written; a partly filled one stays in m_output for the next call, and
// terminate() writes the remainder.
void CSwfOutStream::deflateLoop(const void *data, std::size_t length, int flush) {
    m_zstream.next_in = static_cast<Bytef *>(const_cast<void *>(data));
    m_zstream.avail_in = uInt(length);
    for (;;) {
        int result = deflate(&m_zstream, flush);
        if (result == Z_STREAM_ERROR)
            throw CStreamException(zlibMessage(m_zstream));
        bool full = m_zstream.avail_out == 0;
        if (full) {
            if (std::fwrite(m_output, 1, sizeof m_output, m_file) != sizeof m_output)
                throw CStreamException(zlibMessage(m_zstream));
            m_zstream.next_out = m_output;
            m_zstream.avail_out = sizeof m_output;
        }
        // With Z_NO_FLUSH all input must be taken before returning, since next_in points into the
        // caller's buffer, which convertMovie reuses for its next piece.
        if (result == Z_STREAM_END || (flush == Z_NO_FLUSH && m_zstream.avail_in == 0))
            return;
        // No progress although there was room: the stream is broken.
        if (result == Z_BUF_ERROR && !full)
            throw CStreamException(zlibMessage(m_zstream));
    }
}

bool CSwfOutStream::write(const void *data, std::size_t length) {
    if (!m_initialized)
        throw CStreamException("オブジェクトに整合性がありません。");
    if (!m_file)
        throw CStreamException("ファイルが開かれていません");
    // Counts bytes before compression, because FileLength describes the uncompressed movie.
    m_total += std::uint32_t(length);
    if (length == 0)
        return true;
    if (!m_compress) {
        if (std::fwrite(data, 1, length, m_file) != length)
            throw CStreamException("ファイルへのbuffer書き出しに失敗しました。");
        return true;
    }
    deflateLoop(data, length, Z_NO_FLUSH);
    return true;
}

bool CSwfOutStream::terminate() {
    if (m_terminated || !m_file)
        return true;
    if (m_initialized && m_compress) {
        deflateLoop(nullptr, 0, Z_FINISH);
        // What deflateLoop left below a full buffer. If the stream ended exactly on a full one,
        // this is 0 and the fwrite below has nothing to do.
        std::size_t waiting = sizeof m_output - m_zstream.avail_out;
        // Cleared before deflateEnd, so closeFile() does not free the state again if the call
        // reports an error.
        m_deflating = false;
        if (deflateEnd(&m_zstream) != Z_OK)
            throw CStreamException(zlibMessage(m_zstream));
        if (std::fwrite(m_output, 1, waiting, m_file) != waiting)
            throw CStreamException("ファイルバッファの末尾書き出しエラー");
    }
    if (m_initialized) {
        // The 8 header bytes count too. A body of 1000 bytes gives 1008, or 0x3F0, stored low byte
        // first as F0 03 00 00.
        std::uint32_t length = m_total + 8;
        unsigned char bytes[4] = {std::uint8_t(length), std::uint8_t(length >> 8),
                                  std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
        if (std::fseek(m_file, 4, SEEK_SET) != 0 || std::fwrite(bytes, 1, 4, m_file) != 4)
            throw CStreamException("ファイルえのFileLength書き出しに失敗。");
    }
    // Buffered bytes that cannot reach the file are as lost as a failed write.
    std::FILE *file = m_file;
    // fclose gives up the stream even when it fails, so the member is cleared first and
    // closeFile() cannot close it twice.
    m_file = nullptr;
    if (std::fclose(file) != 0)
        throw CStreamException("ファイルバッファの末尾書き出しエラー");
    m_terminated = true;
    return true;
}

} // namespace kivSWF
