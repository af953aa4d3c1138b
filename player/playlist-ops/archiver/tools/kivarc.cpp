// kivarc: the archiver from the command line.
//
//   kivarc c ARCHIVE FOLDER   pack FOLDER's contents into ARCHIVE
//   kivarc l ARCHIVE          list the entries: METHOD SIZE PATH
//   kivarc t ARCHIVE          test the CRCs: ok|header-crc|data-crc PATH
//   kivarc x ARCHIVE TARGET   extract into the existing folder TARGET
//
// Exit 0 on success without any error, 1 on failure or any error (each one
// line "error<TAB>CODE<TAB>TARGET<TAB>MESSAGE" on stderr), 2 on bad usage.
#include "kivarchiver/Archiver.h"

#include <cstdio>
#include <string>
#include <string_view>

using namespace KIVArchiver;

namespace {

// Names come from archives: a tab or line end inside one must not split an
// output line.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

void printLine(const std::string &line) {
    std::fputs(printable(line).c_str(), stdout);
    std::fputc('\n', stdout);
}

int reportErrors(CLzhErrors *errors, bool ok) {
    for (int i = 0; i < errors->count(); ++i) {
        const CLzhError *error = errors->get(i);
        std::fprintf(stderr, "error\t%d\t%s\t%s\n", error->getCode(),
                     printable(error->getTarget()).c_str(), printable(error->getMessage()).c_str());
    }
    return ok && errors->count() == 0 ? 0 : 1;
}

// Reads every entry and extracts none; `each` sees them while the archive
// is open.
template <typename Each> class Visitor : public CLzhElementFilter {
  public:
    explicit Visitor(Each each) : m_each(each) {}
    bool accept(CLzhElement *element) override {
        m_each(*element);
        return false;
    }

  private:
    Each m_each;
};

// Prints each entry written or extracted.
class EntryPrinter : public CProgressListener {
  public:
    void begin(std::int64_t) override {}
    void progress(bool &, const std::string &, std::int64_t) override {}
    void end() override {}
    void entryDone(const CLzhElement &element) override { printLine(element.getDisplayPath()); }
};

int usage() {
    std::fputs("usage: kivarc c ARCHIVE FOLDER | l ARCHIVE | t ARCHIVE | x ARCHIVE TARGET\n",
               stderr);
    return 2;
}

int list(const std::string &archivePath, bool test) {
    CSimpleArchive archive;
    int damaged = 0;
    Visitor visitor([&](const CLzhElement &element) {
        const std::string path = element.getDisplayPath();
        if (test) {
            const char *state = !element.checkHeaderCrc() ? "header-crc"
                                : !element.checkDataCrc() ? "data-crc"
                                                          : "ok";
            if (std::string_view(state) != "ok")
                ++damaged;
            printLine(std::string(state) + " " + path);
        } else {
            printLine(element.base()->getMethod() + " " +
                      std::to_string(element.base()->getBlock().storedSize) + " " + path);
        }
    });
    const bool ok = archive.extract(archivePath, std::string(), &visitor, nullptr);
    const int result = reportErrors(archive.getErrors(), ok);
    return damaged > 0 ? 1 : result;
}

int extract(const std::string &archivePath, const std::string &target) {
    CSimpleArchive archive;
    CNullElementFilter all;
    EntryPrinter printer;
    const bool ok = archive.extract(archivePath, target, &all, &printer);
    return reportErrors(archive.getErrors(), ok);
}

int create(const std::string &archivePath, const std::string &folder) {
    CSimpleArchive archive;
    CLzhElements elements;
    const bool listed = archive.addFolder(&elements, nullptr, folder, folder);
    // The walk's errors are kept: the archive is written without those
    // entries, but the run does not count as clean.
    CLzhErrors walkErrors;
    walkErrors.takeAll(*archive.getErrors());
    if (!listed)
        return reportErrors(&walkErrors, false);
    EntryPrinter printer;
    const bool written = archive.create(archivePath, &elements, &printer);
    walkErrors.takeAll(*archive.getErrors());
    return reportErrors(&walkErrors, written);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return usage();
    const std::string_view command = argv[1];
    if (command == "c" && argc == 4)
        return create(argv[2], argv[3]);
    if ((command == "l" || command == "t") && argc == 3)
        return list(argv[2], command == "t");
    if (command == "x" && argc == 4)
        return extract(argv[2], argv[3]);
    return usage();
}
