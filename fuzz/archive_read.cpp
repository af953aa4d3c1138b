// The archive reader on any bytes: recognising, listing with both CRC
// checks, and extracting into a scratch folder that holds a link out of it.
// Nothing may be written outside the target.
#include "kivarchiver/Archiver.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root;
    fs::path archive;
    fs::path target;
    fs::path outside;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "kiv-fuzz-archive-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        archive = root / "in.qar";
        target = root / "target";
        outside = root / "outside";
        fs::create_directories(outside);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Scratch &scratch() {
    static Scratch s;
    return s;
}

class Lister : public KIVArchiver::CLzhElementFilter {
  public:
    bool accept(KIVArchiver::CLzhElement *element) override {
        element->checkHeaderCrc();
        element->checkDataCrc();
        element->getDisplayPath();
        element->getTotalSize();
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Scratch &s = scratch();
    {
        std::ofstream out(s.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    std::error_code ec;
    fs::remove_all(s.target, ec);
    fs::create_directories(s.target);
    fs::create_directory_symlink(s.outside, s.target / "link", ec);

    KIVArchiver::CSimpleArchive archive;
    archive.isArchive(s.archive);
    Lister lister;
    archive.extract(s.archive, s.target, &lister, nullptr);
    archive.extract(s.archive, s.target, nullptr, nullptr);
    for (int i = 0; i < archive.getErrors()->count(); ++i)
        archive.getErrors()->get(i)->getMessage();

    // The only things beside the target are the archive and the empty
    // folder the planted link points to.
    if (!fs::is_empty(s.outside))
        __builtin_trap();
    for (const auto &entry : fs::directory_iterator(s.root))
        if (entry.path() != s.archive && entry.path() != s.target && entry.path() != s.outside)
            __builtin_trap();
    return 0;
}
