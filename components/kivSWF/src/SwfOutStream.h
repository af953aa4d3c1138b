// Writes an SWF file: signature, version, and a body that is deflated when
// asked; the header's FileLength (the uncompressed length of the whole movie)
// is filled in at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace kivSWF {

class CStreamException : public std::runtime_error {
  public:
    explicit CStreamException(const std::string &message, int code = 0)
        : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

  private:
    int m_code;
};

class CSwfOutStream {
  public:
    CSwfOutStream() = default;
    // Terminates a stream still open, swallowing its errors: call
    // terminate() to learn them.
    ~CSwfOutStream();
    CSwfOutStream(const CSwfOutStream &) = delete;
    CSwfOutStream &operator=(const CSwfOutStream &) = delete;

    // Creates (truncates) the file and writes the 8-byte header with a
    // FileLength placeholder. Raises CStreamException.
    bool initialize(const std::string &path, std::uint8_t version, bool compress);
    // The same through a duplicate of `handle`, an open empty file the
    // caller keeps and puts in place itself.
    bool initialize(int handle, std::uint8_t version, bool compress);
    bool isInitialized() const { return m_initialized; }
    // Appends body bytes. Raises CStreamException.
    bool write(const void *data, std::size_t length);
    // Finishes the body, writes FileLength, flushes and closes. Raises
    // CStreamException.
    bool terminate();

  private:
    bool start(std::FILE *file, std::uint8_t version, bool compress);
    void deflateLoop(const void *data, std::size_t length, int flush);
    void closeFile();
    std::FILE *m_file = nullptr;
    bool m_initialized = false;
    bool m_compress = false;
    bool m_deflating = false;
    bool m_terminated = false;
    std::uint8_t m_version = 0;
    std::uint32_t m_total = 0;
    z_stream m_zstream{};
    unsigned char m_output[1024];
};

} // namespace kivSWF
