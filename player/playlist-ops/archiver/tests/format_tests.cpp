// The bytes of the archive format: CRC, headers as written, entries as read.
#include "Names.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace KIVArchiver;
using namespace archivetest;
using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

namespace {

// Tests a writer and reader of level 2 LZH archives, mostly byte by byte. For the writing side,
// archiveTree puts a small tree on disk, archives it and decodes the result with the test's own
// readArchive, so the writer is not checked by its own reader. For the reading side, Entry objects
// are turned into bytes, often spoiled in one place, and handed to CLzhElementFactory,
// findFirstEntry or a full extract. The remaining tests cover the CRC, the error texts and the
// code page 932 name rules that both directions depend on. Tests that need the disk work in their
// own TempFolder.
TEST(ArchiverCrc16, IsCrc16ArcAndChainsAcrossPieces) {
    const CCrc16 crc;
    // 0xBB3D is the published check value of CRC-16/ARC for these nine digits; other 16-bit CRCs
    // give another value, so this pins the polynomial, the bit order and the start value of 0.
    EXPECT_EQ(crc.compute("123456789", 9), 0xBB3D);
    EXPECT_EQ(crc.compute("", 0), 0);
    // With nothing to add, update must hand back the running value unchanged. A negative length
    // counts as nothing, not as a huge unsigned size.
    EXPECT_EQ(crc.update(0x1234, "x", 0), 0x1234);
    EXPECT_EQ(crc.update(0x1234, "x", -5), 0x1234);
    // The fixed seed gives the same bytes on each run, so a failing length or split can be
    // reproduced.
    std::mt19937 random(7);
    std::string data(5000, '\0');
    for (char &c : data)
        c = char(random());
    // Lengths on both sides of each step of the fast forms (16 bytes, 64
    // bytes), from aligned and unaligned starts, split in three places,
    // against the bit-by-bit form.
    for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u,
                               129u, 255u, 1000u, 4999u})
        for (std::size_t start : {0u, 1u}) {
            // The longest piece just fits: 4999 bytes from start 1 end exactly at the 5000th byte.
            if (start + length > data.size())
                continue;
            const std::string_view piece(data.data() + start, length);
            EXPECT_EQ(crc.compute(piece.data(), std::int64_t(length)), crc16(piece)) << length;
            // Chaining must give the same CRC wherever the cut falls. For length 17 the cuts are
            // at 0, 5 and 16, so the second call gets 17, 12 and 1 bytes and enters the fast forms
            // at different offsets.
            for (std::size_t split : {std::size_t(0), length / 3, length - 1}) {
                const std::uint16_t first = crc.compute(piece.data(), std::int64_t(split));
                EXPECT_EQ(crc.update(first, piece.data() + split, std::int64_t(length - split)),
                          crc16(piece))
                    << length << " split at " << split;
            }
        }
}

// Writes `tree` (relative path -> contents, "/" at the end for a folder),
// archives it from its root and reads the result back by hand.
std::vector<ReadEntry> archiveTree(const TempFolder &temp,
                                   const std::vector<std::pair<std::string, std::string>> &tree,
                                   const std::vector<std::string> &readOnly = {}) {
    // The root itself gets no entry, only what lies below it: a tree of one file gives one entry.
    // The archive is written beside the root, not in it, so it can't become part of its own
    // listing.
    const fs::path root = temp / "root";
    fs::create_directories(root);
    for (const auto &[path, contents] : tree) {
        if (path.ends_with('/'))
            fs::create_directories(root / path);
        else
            writeFile(root / path, contents);
    }
    // Permissions change only after all files are written, because a file with mode 0444 can't
    // normally be opened for writing.
    for (const std::string &path : readOnly)
        chmod((root / path).c_str(), 0444);
    CSimpleArchive archive;
    CLzhElements elements;
    // EXPECT is used here since gtest's ASSERT macros return without a value and don't compile in
    // a function that returns one. Callers therefore check the entry count with ASSERT before they
    // index.
    EXPECT_TRUE(archive.addFolder(&elements, nullptr, root, root));
    EXPECT_TRUE(archive.create(temp / "a.qar", &elements, nullptr));
    EXPECT_TRUE(errorsOf(archive).empty());
    std::vector<ReadEntry> entries;
    std::string why;
    EXPECT_TRUE(readArchive(readFile(temp / "a.qar"), entries, &why)) << why;
    return entries;
}

TEST(ArchiveFormat, RootFileHeaderHasNameTimesAndCrcOnly) {
    TempFolder temp;
    const std::vector<ReadEntry> entries = archiveTree(temp, {{"ArchiveList.xml", "<list/>"}});
    ASSERT_EQ(entries.size(), 1u);
    const ReadEntry &e = entries[0];
    // 24 fixed bytes, 3 + 15 for the name header, 27 for the times, 5 for the CRC header and 2 for
    // the closing zero size make 76. Each extended header costs 3 bytes beyond its content: one
    // for the type, two for the size.
    EXPECT_EQ(e.headerSize, 76u);
    EXPECT_EQ(e.method, "-lh0-");
    // The types stand in chain order: name, times, header CRC. A plain file gets no 0x40 header;
    // the reader takes attributes of 0x20 when there is none.
    EXPECT_EQ((std::vector<std::uint8_t>{0x01, 0x41, 0x00}), e.types);
    EXPECT_EQ(e.name, "ArchiveList.xml");
    EXPECT_FALSE(e.attributes);
    EXPECT_EQ(e.storedSize, 7u);
    EXPECT_EQ(e.fileSize, 7u);
    EXPECT_EQ(e.data, "<list/>");
    EXPECT_TRUE(e.headerCrcOk);
    EXPECT_TRUE(e.dataCrcOk);
    EXPECT_FALSE(e.padded);
}

TEST(ArchiveFormat, FolderEntryHasEmptyNameItsPathAndFolderAttributes) {
    TempFolder temp;
    const std::vector<ReadEntry> entries = archiveTree(temp, {{"merge0001.files/", ""}});
    ASSERT_EQ(entries.size(), 1u);
    const ReadEntry &e = entries[0];
    // 24 + 3 for the empty name + (3 + 16) for the path with its closing 0xFF + 5 for the
    // attributes + 27 + 5 + 2 = 85.
    EXPECT_EQ(e.headerSize, 85u);
    EXPECT_EQ(e.method, "-lhd-");
    EXPECT_EQ((std::vector<std::uint8_t>{0x01, 0x02, 0x40, 0x41, 0x00}), e.types);
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.folder, "merge0001.files\xFF");
    EXPECT_EQ(e.attributes, 0x10);
    EXPECT_EQ(e.storedSize, 0u);
    // The CRC of no bytes is the start value 0, so a folder and an empty file both store 0.
    EXPECT_EQ(e.dataCrc, 0u);
    const std::string bytes = readFile(temp / "a.qar");
    // The first extended header's size sits at offset 24: 3 bytes, type 0x01, no content. The
    // empty name is thus written out, not left away.
    EXPECT_EQ(bytes.substr(24, 3), std::string("\x03\x00\x01", 3));
    // An attributes header in full: size 5, type 0x40, then 0x0010 with the low byte first, the
    // DOS directory bit.
    EXPECT_NE(bytes.find(std::string("\x05\x00\x40\x10\x00", 5)), std::string::npos);
}

TEST(ArchiveFormat, HeaderWhoseSizeEndsInZeroGetsThePaddingByte) {
    // 24 + (3 + name) + 27 + 5 + 2 = 256 for a name of 195 bytes; a read-only
    // file's 0x40 header makes it 190.
    TempFolder temp;
    const std::string plain(195, 'p');
    const std::string readOnly(190, 'r');
    const std::vector<ReadEntry> entries = archiveTree(
        temp, {{plain, "1"}, {readOnly, "2"}, {std::string(194, 'n'), "3"}}, {readOnly});
    // The three names land on both sides of the limit: 194 bytes give 255 and no padding, while
    // 195 bytes, or 190 with attributes, give 256 and so grow to 257. The size includes the
    // padding byte, and its low byte is then 1 instead of 0.
    ASSERT_EQ(entries.size(), 3u);
    // Listing order: "n..." < "p..." < "r...".
    EXPECT_EQ(entries[0].headerSize, 255u);
    EXPECT_FALSE(entries[0].padded);
    EXPECT_EQ(entries[1].headerSize, 257u);
    EXPECT_TRUE(entries[1].padded);
    EXPECT_EQ(entries[2].headerSize, 257u);
    EXPECT_TRUE(entries[2].padded);
    // 0x21 is the DOS read-only bit 0x01 together with the archive bit 0x20.
    EXPECT_EQ(entries[2].attributes, 0x21);
    for (const ReadEntry &e : entries)
        EXPECT_TRUE(e.headerCrcOk);
}

TEST(ArchiveFormat, EmptyAndReadOnlyFilesBelowTheRoot) {
    TempFolder temp;
    const std::vector<ReadEntry> entries = archiveTree(
        temp, {{"d/empty.txt", ""}, {"d/ro.txt", "x"}, {"d/rw.txt", "y"}}, {"d/ro.txt"});
    // The folder "d" comes first with an entry of its own, so the three files are at indexes 1 to
    // 3.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].name, "empty.txt");
    EXPECT_EQ(entries[1].folder, "d\xFF");
    EXPECT_EQ(entries[1].storedSize, 0u);
    EXPECT_EQ(entries[1].fileSize, 0u);
    EXPECT_EQ(entries[1].dataCrc, 0u);
    EXPECT_FALSE(entries[1].attributes);
    EXPECT_EQ(entries[2].attributes, 0x21);
    EXPECT_FALSE(entries[3].attributes);
}

TEST(ArchiveFormat, NamesAreCp932WithSeparatorsAsFF) {
    // "ソ" is 83 5C and "表" 95 5C: their second byte is no separator and
    // stays as it is.
    TempFolder temp;
    const std::vector<ReadEntry> entries =
        archiveTree(temp, {{"表/ソ.txt", "so"}, {"表/deep/x", "x"}});
    // The order is the folder, its file, the subfolder, then the subfolder's file. Files of a
    // folder are listed before its subfolders, although "deep" sorts before "ソ" by bytes.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].folder, "\x95\x5C\xFF");
    EXPECT_EQ(entries[1].name, "\x83\x5C.txt");
    EXPECT_EQ(entries[1].folder, "\x95\x5C\xFF");
    // The literal is split because a hex escape takes every hex digit that follows: "\xFFdeep"
    // would read "dee" as part of the number.
    EXPECT_EQ(entries[2].folder, "\x95\x5C\xFF"
                                 "deep\xFF");
}

TEST(ArchiveFormat, SecondBytesReadBackInEitherForm) {
    // Archives of this writer's older versions hold the second byte 5C of
    // "ソ" and "表" as 0xFF too; 0xFF is no byte of any character.
    Entry older = Entry::file("\x83\\.txt", "older", "\x95\\\\");
    // Entry::file turns each 5C into 0xFF, which is the older form. The current form has to be set
    // on the headers directly, past that replacement.
    Entry now = Entry::file("now.txt", "now", "x\\");
    now.headers[0].second = "\x83\x5C"
                            "2.txt";
    now.headers[1].second = "\x95\x5C\xFF";
    ASSERT_EQ(older.headers[0].second, "\x83\xFF.txt");
    ASSERT_EQ(older.headers[1].second, "\x95\xFF\xFF");
    TempFolder temp;
    // Both forms are in one archive and must lead to the same folder "表" on disk. Had the reader
    // taken the 0xFF after 95 as a separator, the first file would end up elsewhere.
    writeFile(temp / "a.qar", archiveBytes({older, now}));
    fs::create_directories(temp / "out");
    CSimpleArchive archive;
    ASSERT_TRUE(archive.extract(temp / "a.qar", temp / "out", nullptr, nullptr));
    EXPECT_EQ(archive.getErrors()->count(), 0);
    EXPECT_EQ(readFile(temp / "out/表/ソ.txt"), "older");
    EXPECT_EQ(readFile(temp / "out/表/ソ2.txt"), "now");
}

TEST(ArchiveFormat, TimesComeFromTheFileSystem) {
    TempFolder temp;
    writeFile(temp / "root/t.txt", "t");
    setMtime(temp / "root/t.txt", 1600000000);
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    ASSERT_TRUE(archive.create(temp / "a.qar", &elements, nullptr));
    std::vector<ReadEntry> entries;
    std::string why;
    ASSERT_TRUE(readArchive(readFile(temp / "a.qar"), entries, &why)) << why;
    EXPECT_EQ(entries[0].timeStamp, 1600000000u);
    // Windows file times count 100 ns steps from 1601, which is 11,644,473,600 seconds before the
    // Unix epoch; hence the shift first and then the factor of ten million.
    EXPECT_EQ(entries[0].lastWrite, (1600000000ull + 11644473600ull) * 10000000ull);
    // The access time expected is 100 seconds before the write time, so a writer that swapped the
    // two fields would fail. The creation time can't be set by the test and is only checked to be
    // present.
    EXPECT_EQ(entries[0].lastAccess, (1600000000ull - 100 + 11644473600ull) * 10000000ull);
    EXPECT_NE(entries[0].creation, 0u);
}

// ------------------------------------------------------------ reading

struct ReadCase {
    // Printed with each failed check, since all cases run in one test.
    const char *what;
    std::string bytes;
    int code; // -1: the entry reads
};

// The bytes are kept as built. Cases that alter the returned string afterwards, such as the cut
// data, are kept in their unaltered form.
std::string oneEntry(Entry e) {
    const std::string bytes = entryBytes(e);
    keepForCorpus(bytes);
    return bytes;
}

TEST(ArchiveFormat, EntriesAreReadOrRefusedByTheirBytes) {
    // Each case starts from a fresh entry and changes one thing before the bytes are made.
    // Unchanged, this header has 24 + (3 + 5) + 27 + 5 + 2 = 66 bytes, so a claimed size of 40
    // ends in the middle of the chain.
    const auto with = [](auto change) {
        Entry e = Entry::file("a.txt", "hello");
        change(e);
        return oneEntry(e);
    };
    // A name of 195 bytes brings the header to 257 with padding, which makes index 256 its last
    // byte, the padding itself.
    std::string padded = oneEntry(Entry::file(std::string(195, 'p'), "1"));
    std::string unpaddedButLong = padded;
    unpaddedButLong[256] = 'X'; // the padding byte must be zero
    // The stored size still says 5 while only four data bytes are left.
    std::string truncatedData = oneEntry(Entry::file("a.txt", "hello"));
    truncatedData.pop_back();
    const std::vector<ReadCase> cases = {
        {"plain entry", oneEntry(Entry::file("a.txt", "hello")), -1},
        {"padded header", padded, -1},
        {"padding byte not zero", unpaddedButLong, 2},
        {"compressing method", with([](Entry &e) { e.method = "-lh5-"; }), 1},
        {"level 1", with([](Entry &e) { e.level = 1; }), 1},
        {"level 0", with([](Entry &e) { e.level = 0; }), 1},
        {"data runs past the end", truncatedData, 2},
        {"stored size 0xFFFFFFF0", with([](Entry &e) { e.storedSize = 0xFFFFFFF0u; }), 2},
        {"header size past the end", with([](Entry &e) { e.headerSize = 0xFFFF; }), 2},
        {"header size shorter than the chain", with([](Entry &e) { e.headerSize = 40; }), 2},
        {"header size longer than the chain", with([](Entry &e) { e.headerSize = 80; }), 2},
        {"header size below the base", with([](Entry &e) { e.headerSize = 25; }), 2},
        {"short 0x00 header", with([](Entry &e) { e.headers.back().second = "x"; }), 2},
        {"short 0x41 header", with([](Entry &e) { e.headers[1].second = "short"; }), 2},
        {"short 0x40 header", with([](Entry &e) {
             // One byte of content where the attributes need two. Too short is refused, while too
             // long is accepted and ignored, as a later test shows.
             e.headers.insert(e.headers.begin(), {0x40, "1"});
         }),
         2},
        {"extended header of size 2",
         with([](Entry &e) { e.headers.clear(); }).substr(0, 24) +
             std::string("\x02\x00\x00\x00", 4),
         2},
        {"fewer than 24 bytes", std::string("\x30\x00-lh0-\x01\x02", 9), 2},
        {"other tools' headers skipped", with([](Entry &e) {
             // Unknown types must be stepped over by their size wherever they stand: one goes
             // before the name, the other after the CRC header. The header CRC still has to match
             // with them in place.
             e.headers.insert(e.headers.begin(), {0x54, le32(5)});
             e.headers.push_back({0x50, le16(0644)});
         }),
         -1},
    };
    for (const ReadCase &c : cases) {
        const auto *begin = reinterpret_cast<const std::uint8_t *>(c.bytes.data());
        // A new factory for each case starts with an empty error list, so exactly one error can be
        // expected per refusal.
        CLzhElementFactory factory;
        // The caller owns the returned element; a refusal gives null and leaves its reason in the
        // factory's errors.
        std::unique_ptr<CLzhElement> element(
            factory.createFromArchive(begin, begin + c.bytes.size()));
        if (c.code < 0) {
            ASSERT_TRUE(element) << c.what;
            EXPECT_TRUE(element->checkHeaderCrc()) << c.what;
            EXPECT_TRUE(element->checkDataCrc()) << c.what;
            EXPECT_EQ(factory.getErrors()->count(), 0) << c.what;
        } else {
            EXPECT_FALSE(element) << c.what;
            ASSERT_EQ(factory.getErrors()->count(), 1) << c.what;
            EXPECT_EQ(factory.getErrors()->get(0)->getCode(), c.code) << c.what;
            EXPECT_EQ(factory.getErrors()->get(0)->getMessage(),
                      c.code == 1 ? MessageUnsupported : MessageBadSize)
                << c.what;
        }
    }
}

TEST(ArchiveFormat, ReadEntryKeepsItsPartsAndChecksItsCrcs) {
    Entry e = Entry::file("\x83\\.txt", "data", "\x95\\\\", 0x21);
    std::string bytes = entryBytes(e);
    const auto *begin = reinterpret_cast<const std::uint8_t *>(bytes.data());
    CLzhElementFactory factory;
    std::unique_ptr<CLzhElement> element(factory.createFromArchive(begin, begin + bytes.size()));
    ASSERT_TRUE(element);
    // The stored 0xFF comes back as a backslash, which also restores the second byte of "ソ" and
    // "表". The display path is the UTF-8 form with "/" between the parts.
    EXPECT_EQ(element->getArchiveName(), "\x83\\.txt");
    EXPECT_EQ(element->getArchiveFolder(), "\x95\\\\");
    EXPECT_EQ(element->getDisplayPath(), "表/ソ.txt");
    EXPECT_EQ(element->attributesHeader()->getAttributes(), 0x21);
    EXPECT_EQ(element->timesHeader()->getLastWriteTime(), 2u);
    EXPECT_EQ(element->getTotalSize(), std::int64_t(bytes.size()));
    EXPECT_TRUE(element->checkHeaderCrc());
    EXPECT_TRUE(element->checkDataCrc());

    // The element checks the caller's buffer and holds no copy of the data, as this change shows
    // through it. The buffer must therefore outlive the element and must not be reallocated.
    bytes[bytes.size() - 1] ^= 1; // data
    EXPECT_FALSE(element->checkDataCrc());
    bytes[30] ^= 1; // inside the name
    EXPECT_FALSE(element->checkHeaderCrc());
}

TEST(ArchiveFormat, LongAttributeAndTimeHeadersAreAcceptedButNotTaken) {
    Entry e = Entry::file("a", "x");
    e.headers.insert(e.headers.begin(), {0x40, le16(0x21) + "zz"});
    // The insert at the front has moved the times from index 1 to 2.
    e.headers[2].second += "extra"; // 0x41
    const std::string bytes = entryBytes(e);
    const auto *begin = reinterpret_cast<const std::uint8_t *>(bytes.data());
    CLzhElementFactory factory;
    std::unique_ptr<CLzhElement> element(factory.createFromArchive(begin, begin + bytes.size()));
    ASSERT_TRUE(element);
    // The values are the defaults, 0x20 and 0, not the 0x21 and the 2 that the entry's bytes hold.
    // The header CRC covers the extra bytes and still matches.
    EXPECT_EQ(element->attributesHeader()->getAttributes(), 0x20);
    EXPECT_EQ(element->timesHeader()->getLastWriteTime(), 0u);
    EXPECT_TRUE(element->checkHeaderCrc());
}

TEST(ArchiveFormat, FirstEntryStartsAtZeroForAnyEntryMethodElseAtTheFirstStoredFile) {
    // Gives the offset instead of the pointer, because the bytes are often a temporary that is
    // gone after the call.
    const auto first = [](const std::string &bytes) -> long {
        const auto *begin = reinterpret_cast<const std::uint8_t *>(bytes.data());
        const std::uint8_t *found = findFirstEntry(begin, begin + bytes.size());
        return found ? long(found - begin) : -1;
    };
    EXPECT_EQ(first(archiveBytes({Entry::folder("d\\"), Entry::file("a", "1")})), 0);
    EXPECT_EQ(first(archiveBytes({Entry::file("a", "1")})), 0);
    EXPECT_EQ(first("SFX stub" + archiveBytes({Entry::file("a", "1")})), 8);
    // The method follows two size bytes, so an entry starts 2 before it. Here there is no room for
    // them, while "xx-lh0-" has them and starts at 0. The search looks at the method only; whether
    // a whole entry follows is for createFromArchive to decide.
    EXPECT_EQ(first("-lh0-"), -1);
    EXPECT_EQ(first("xx-lh0-"), 0);
    EXPECT_EQ(first(""), -1);
    EXPECT_EQ(first("plain text"), -1);
}

// ------------------------------------------------------------ errors

TEST(ArchiverErrors, FactoryGivesTableMessagesAndCutsLongTextsOnCharacters) {
    CLzhErrorFactory factory;
    std::unique_ptr<CLzhError> unsupported(factory.createError(1, "a.qar"));
    EXPECT_EQ(unsupported->getMessage(), MessageUnsupported);
    EXPECT_EQ(unsupported->getTarget(), "a.qar");
    EXPECT_EQ(std::unique_ptr<CLzhError>(factory.createError(2, "t"))->getMessage(),
              MessageBadSize);
    // A code without a text in the table gives an empty message, not a null or a failure.
    EXPECT_EQ(std::unique_ptr<CLzhError>(factory.createError(5, "t"))->getMessage(), "");

    // "表" is three bytes of UTF-8: after "a", 1,023 bytes end inside the
    // 341st, which goes.
    std::string kanji;
    for (int i = 0; i < 400; ++i)
        kanji += "表";
    std::unique_ptr<CLzhError> cut(factory.createFormattedError(6, "x", "a%s", kanji.c_str()));
    // 1 + 340 × 3 = 1,021 bytes remain of the 1,201.
    EXPECT_EQ(cut->getMessage(), "a" + kanji.substr(0, 1020));
    // Bytes that are not UTF-8 in a short text (a folder name from the disk)
    // stay as they are.
    std::unique_ptr<CLzhError> raw(factory.createFormattedError(6, "x", "a%sb", "\xFF"));
    EXPECT_EQ(raw->getMessage(), "a\xFF"
                                 "b");
    std::unique_ptr<CLzhError> copy(raw->clone());
    EXPECT_EQ(copy->getCode(), 6);
    EXPECT_EQ(copy->getTarget(), "x");
    EXPECT_EQ(copy->getMessage(), raw->getMessage());
}

// ------------------------------------------------------------ names

TEST(ArchiveNames, DiskNamesWithoutACodePage932FormAreRefused) {
    using detail::toArchiveName;
    EXPECT_EQ(toArchiveName("ソ表.txt"), std::optional<std::string>("\x83\x5C\x95\x5C.txt"));
    EXPECT_EQ(toArchiveName("①～"), std::optional<std::string>("\x87\x40\x81\x60"));
    EXPECT_FALSE(toArchiveName("\xF0\x9F\x98\x80.txt")); // an emoji
    // A backslash is legal in a Unix file name but would be read back as a folder separator.
    EXPECT_FALSE(toArchiveName("a\\b"));
    EXPECT_FALSE(toArchiveName("\xFF\xFE"));     // not UTF-8
    EXPECT_FALSE(toArchiveName("\xEF\xA3\xB3")); // U+F8F3 would be 0xFF
}

TEST(ArchiveNames, DiskNamesWhoseCodePage932FormReadsBackOtherwiseAreRefused) {
    using detail::toArchiveName;
    // Each pair shares one code page 932 form, which reads back as the
    // second name: only that one may be stored.
    struct Pair {
        const char *refused;
        const char *kept;
        const char *cp932;
    };
    for (const Pair &pair :
         {Pair{"\u301C.swf", "\uFF5E.swf", "\x81\x60.swf"}, Pair{"\u2212", "\uFF0D", "\x81\x7C"},
          Pair{"c\u2016.swf", "c\u2225.swf", "c\x81\x61.swf"}, Pair{"\u2014", "\u2015", "\x81\x5C"},
          Pair{"\u00A2", "\uFFE0", "\x81\x91"}, Pair{"\u00AC", "\uFFE2", "\x81\xCA"}}) {
        // Stored anyway, U+301C would come out of the archive as U+FF5E, and the file would have
        // changed its name.
        EXPECT_FALSE(toArchiveName(pair.refused)) << pair.refused;
        EXPECT_EQ(toArchiveName(pair.kept), std::optional<std::string>(pair.cp932)) << pair.kept;
    }
}

TEST(ArchiveNames, ArchiveNamesMustDecodeBackToTheSameBytes) {
    using detail::fromArchiveName;
    EXPECT_EQ(fromArchiveName("\x83\x5C"), std::optional<std::string>("ソ"));
    EXPECT_FALSE(fromArchiveName("\x81"));     // lone lead byte
    EXPECT_FALSE(fromArchiveName("\x81\x20")); // lead byte before a space
    EXPECT_FALSE(fromArchiveName("\x85\x40")); // unmapped pair
}

TEST(ArchiveNames, FolderSplitsOnlyOnWholeCharacters) {
    using detail::splitFolder;
    EXPECT_EQ(splitFolder("\x95\x5C\\sub\\"), (std::vector<std::string_view>{"\x95\x5C", "sub"}));
    // Leading separators give empty parts, which are kept so that isSafeComponent can refuse them;
    // dropping them would turn a network path into a harmless looking relative one. The closing
    // separator adds no part.
    EXPECT_EQ(splitFolder("\\\\srv\\"), (std::vector<std::string_view>{"", "", "srv"}));
    EXPECT_TRUE(splitFolder("").empty());
}

TEST(ArchiveNames, ComponentsThatMayNotBeMade) {
    using detail::isSafeComponent;
    // Device names count in upper or lower case, and with an extension, a closing dot or a space:
    // "Com1.tar.gz" is judged by "Com1". A colon is refused wherever a drive or stream could be
    // meant.
    for (const char *bad : {"", ".", "..", "CON", "con", "con.txt", "Com1.tar.gz", "LPT9", "aux ",
                            "nul.", "PRN.x", "C:", "c:x", "a/b", "a\\b"})
        EXPECT_FALSE(isSafeComponent(bad)) << bad;
    // The length is given because a view made from the bare literal would end at the zero byte and
    // see only "a".
    EXPECT_FALSE(isSafeComponent(std::string_view("a\0b", 3)));
    // Near misses must stay usable: device numbers run from 1 to 9, so "lpt0" and "com10" are
    // ordinary names, as is "COM" without a number.
    for (const char *good : {"a", "...", ".hidden", "console", "com10", "lpt0", "COM", "表"})
        EXPECT_TRUE(isSafeComponent(good)) << good;
}

} // namespace
