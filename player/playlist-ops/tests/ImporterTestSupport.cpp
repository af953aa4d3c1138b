#include "ImporterTestSupport.h"

#include "kivtest/files.h"

namespace importertest {

namespace {

// Bits most significant first.
class Bits {
  public:
    void put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_used == 0)
                m_bytes.push_back('\0');
            if (value >> i & 1)
                m_bytes.back() = char(m_bytes.back() | 0x80 >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }
    std::string take() {
        m_used = 0;
        return std::move(m_bytes);
    }

  private:
    std::string m_bytes;
    int m_used = 0;
};

void le(std::string &out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(value >> 8 * i & 0xFF));
}

void be(std::string &out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char(value >> 8 * i & 0xFF));
}

class PageBuilderDouble : public CMoviePageBuilder {
  public:
    bool build(const std::string &pagePath, const std::string &moviePath) override {
        const std::filesystem::path page(pagePath);
        const std::filesystem::path folder = page.parent_path() / (page.stem().string() + ".files");
        std::filesystem::create_directories(folder);
        const std::filesystem::path movie(moviePath);
        std::filesystem::copy_file(movie, folder / movie.filename());
        kiv::test::writeFile(page, "page of " + movie.filename().string());
        return true;
    }
};

} // namespace

std::string swfMovie(int width, int height) {
    const int nbits = 16;
    Bits rect;
    rect.put(nbits, 5);
    rect.put(0, nbits);
    rect.put(std::uint32_t(width * 20), nbits);
    rect.put(0, nbits);
    rect.put(std::uint32_t(height * 20), nbits);
    std::string body = rect.take();
    le(body, 24 << 8, 2);               // frame rate 24
    le(body, 1, 2);                     // one frame
    body += std::string("\x40\x00", 2); // ShowFrame
    body += std::string("\x00\x00", 2); // End
    std::string movie("FWS\x08", 4);
    le(movie, std::uint32_t(8 + body.size()), 4);
    return movie + body;
}

std::string flvVideo(int width, int height) {
    Bits packet;
    packet.put(0x12, 8); // key frame, Sorenson H.263
    packet.put(1, 17);   // picture start code
    packet.put(0, 5);    // version
    packet.put(0, 8);    // temporal reference
    packet.put(1, 3);    // picture size: 16-bit width and height follow
    packet.put(std::uint32_t(width), 16);
    packet.put(std::uint32_t(height), 16);
    packet.put(0, 2); // intra picture
    packet.put(1, 1); // deblocking
    packet.put(0, 5); // quantizer
    packet.put(0, 1); // no extra information
    std::string data = packet.take() + std::string(16, '\0');

    std::string out("FLV\x01\x01\0\0\0\x09", 9);
    be(out, 0, 4);
    out.push_back('\x09');
    be(out, std::uint32_t(data.size()), 3);
    be(out, 0, 3);
    out.push_back('\0');
    be(out, 0, 3);
    out += data;
    be(out, std::uint32_t(11 + data.size()), 4);
    return out;
}

std::unique_ptr<CMoviePageBuilder>
WindowsDouble::createMoviePageBuilder(std::string_view extension) {
    for (const std::string &each : pageExtensions)
        if (each == extension)
            return std::make_unique<PageBuilderDouble>();
    return nullptr;
}

} // namespace importertest
