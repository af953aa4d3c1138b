/*
 * Tests the bit writer, the bit readers, the file object and its read buffer on small memory
 * blocks and on real files in a temporary folder. Writer cases pass a script to written(), which
 * reads the file back after the writer has gone, so buffered bytes and an unfinished last byte are
 * part of what is compared. The two reading sides report trouble differently: a reader sets a
 * failed flag and goes on giving zeros, while the file object throws, and expectFileError checks
 * both numbers in that exception.
 */
#include "BitStream.h"
#include "FileObject.h"
#include "FlvScanner.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace kivSWF;
using namespace fixtures;

namespace {

// Runs a write script on a file writer and gives the file once the writer is gone.
std::string written(const TempFolder &dir, const std::function<void(CBitWriter &)> &script) {
    fs::path path = dir / "bits.bin";
    {
        auto writer = CStreamFactory().createFileWriter(path.string());
        EXPECT_NE(writer, nullptr);
        script(*writer);
    }
    return readFile(path);
}

// Returning without an exception counts as a failure, and an exception of another type passes
// straight through. Pass 0 as systemError where no errno value belongs to the error.
template <class F> void expectFileError(F f, int code, int systemError) {
    try {
        f();
        ADD_FAILURE() << "no CFileObjectException";
    } catch (const CFileObjectException &e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(e.systemError(), systemError);
    }
}

} // namespace

TEST(BitWriter, PacksBitsMostSignificantFirstAndFlushesBeforeBytes) {
    struct Case {
        const char *name;
        std::function<void(CBitWriter &)> script;
        std::string bytes;
    } cases[] = {
        {"1 0 1 then FF",
         [](CBitWriter &w) {
             // The three bits make 101, and the byte write first pads them with five zeros: 1010
             // 0000 is 0xA0.
             w.writeBit(1);
             w.writeBit(0);
             w.writeFlag(true);
             w.writeByte(0xFF);
         },
         "\xA0\xFF"},
        {"eight ones then 00",
         [](CBitWriter &w) {
             // Eight bits end exactly on a byte boundary, so no padding byte may appear between FF
             // and 00.
             for (int i = 0; i < 8; ++i)
                 w.writeBit(1);
             w.writeByte(0x00);
         },
         std::string("\xFF\x00", 2)},
        {"nine ones, flushed by the destructor",
         [](CBitWriter &w) {
             // The ninth bit opens a second byte, 1000 0000. No later write pushes it out, so it
             // reaches the file only if the destructor flushes it.
             for (int i = 0; i < 9; ++i)
                 w.writeBit(1);
         },
         "\xFF\x80"},
        {"signed and unsigned fields",
         [](CBitWriter &w) {
             // The fields take 17 bits: 00101 110 is 0x2E, the next eight are 0xD8, and the last
             // zero is padded to 0x00. The 16-bit value then follows low byte first.
             w.writeUBits(5, 5);   // 00101
             w.writeSBits(-2, 3);  // 110
             w.writeSBits(-80, 9); // 1 1011 0000
             w.writeU16(0x1234);
         },
         std::string("\x2E\xD8\x00\x34\x12", 5)},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(dir, c.script), c.bytes);
    }
}

TEST(BitWriter, LeavesNoFileWhenNothingWasWritten) {
    TempFolder dir;
    { auto writer = CStreamFactory().createFileWriter((dir / "empty.bin").string()); }
    // A writer that is destroyed unused leaves no file, not even an empty one, and a folder that
    // does not exist gives a null writer at once instead of an error on the first write.
    EXPECT_FALSE(fs::exists(dir / "empty.bin"));
    EXPECT_EQ(CStreamFactory().createFileWriter((dir / "no/such/folder/x.bin").string()), nullptr);
}

// Bytes pass through the writer's buffer: large and small writes, the
// position and a patch at the start must all land where they belong.
TEST(BitWriter, BufferedWritesPatchesAndPositions) {
    TempFolder dir;
    std::string big(200000, '\0');
    // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so lost, doubled or
    // shifted bytes show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    std::string expected = "HEAD" + big.substr(0, 70000) + "x" + big;
    expected.replace(0, 4, "head");
    std::string got = written(dir, [&](CBitWriter &w) {
        w.writeBytes("HEAD", 4);
        w.writeBytes(big.data(), 70000);
        w.writeByte('x');
        // 4 + 70000 + 1: the position counts the bytes accepted, whether or not they have left the
        // buffer.
        EXPECT_EQ(w.tell(), 70005);
        w.writeBytes(big.data(), big.size());
        EXPECT_EQ(w.getSize(), std::int64_t(expected.size()));
        // The patch must not move the write position; the next check expects it still at the end,
        // 270005.
        w.writeAt(0, SeekBegin, "head", 4);
        EXPECT_EQ(w.tell(), std::int64_t(expected.size()));
    });
    EXPECT_EQ(got, expected);
}

// Single bytes between pieces of many sizes, so that pieces end exactly at,
// just before and just after the writer's buffer boundaries.
TEST(BitWriter, PiecesOfEverySizeArriveInOrder) {
    TempFolder dir;
    for (std::size_t piece : {1u, 4095u, 65535u, 65536u, 70000u}) {
        SCOPED_TRACE(piece);
        std::string expected;
        std::string got = written(dir, [&](CBitWriter &w) {
            // The loop is bounded by bytes, not rounds: a piece of 1 byte needs 150000 rounds, one
            // of 70000 bytes needs 5. The round number is cut to a byte on both sides in the same
            // way.
            for (int round = 0; expected.size() < 300000; ++round) {
                std::string bytes(piece, char('a' + round % 26));
                w.writeByte(std::uint8_t(round));
                w.writeBytes(bytes.data(), bytes.size());
                expected += char(round) + bytes;
            }
        });
        EXPECT_TRUE(got == expected);
    }
}

TEST(BitReader, ReadsBitsBytesAndFailsAtTheEnd) {
    const std::uint8_t data[] = {0xB4, 0x5A, 0xFF, 0x01};
    auto reader = CStreamFactory().createMemoryReader(data, sizeof data);
    unsigned bits[8];
    for (unsigned &b : bits)
        b = reader->readBit();
    EXPECT_EQ(std::vector<unsigned>(bits, bits + 8),
              (std::vector<unsigned>{1, 0, 1, 1, 0, 1, 0, 0}));
    EXPECT_TRUE(reader->isAligned());
    // The top three bits of 0x5A (0101 1010) are 010; five bits stay pending for the byte read
    // below to drop.
    EXPECT_EQ(reader->readUBits(3), 0b010u);
    EXPECT_FALSE(reader->isAligned());
    EXPECT_EQ(reader->readByte(), 0xFF); // the rest of 0x5A is skipped
    EXPECT_EQ(reader->position(), 3u);
    EXPECT_FALSE(reader->failed());
    std::uint8_t out[3] = {9, 9, 9};
    // One byte is left for a request of three: it is delivered, the other two places are zeroed
    // over the 9s, and the reader is marked as failed.
    reader->readBytes(out, 3);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_TRUE(reader->failed());
    EXPECT_EQ(reader->readBit(), 0u);

    const std::uint8_t negative[] = {0b11011000};
    CBufferBitReader signedReader(negative, 1);
    // The leading bit of a field is its sign: 110 is 6 - 8 = -2, and 11000 is 24 - 32 = -8.
    EXPECT_EQ(signedReader.readSBits(3), -2);
    EXPECT_EQ(signedReader.readSBits(5), -8);
}

TEST(BitReader, MapsWholeFiles) {
    TempFolder dir;
    writeFile(dir / "data.bin", "\xB4rest");
    writeFile(dir / "empty.bin", "");
    CStreamFactory factory;
    auto reader = factory.openMappedFileReader((dir / "data.bin").string());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->readUBits(4), 0xBu);
    char rest[4];
    reader->readBytes(rest, 4);
    EXPECT_EQ(std::string(rest, 4), "rest");
    EXPECT_FALSE(reader->failed());
    reader->readByte();
    EXPECT_TRUE(reader->failed());

    // An empty file still gives a reader, which fails on its first read; a missing file and a
    // folder give null.
    auto empty = factory.openMappedFileReader((dir / "empty.bin").string());
    ASSERT_NE(empty, nullptr);
    empty->readBit();
    EXPECT_TRUE(empty->failed());
    EXPECT_EQ(factory.openMappedFileReader((dir / "missing.bin").string()), nullptr);
    EXPECT_EQ(factory.openMappedFileReader(dir.path().string()), nullptr);
}

TEST(FileObject, ReportsEachFailureWithItsCode) {
    TempFolder dir;
    expectFileError([&] { CFileObjectImpl((dir / "missing").string(), OpenRead); },
                    CFileObjectException::OpenFailed, ENOENT);
    writeFile(dir / "f.bin", "abc");
    CFileObjectImpl file((dir / "f.bin").string(), OpenRead);
    // Origin 3 is refused without a system error, while the negative offset carries the EINVAL of
    // the failed system call.
    expectFileError([&] { file.seek(0, 3); }, CFileObjectException::SeekFailed, 0);
    expectFileError([&] { file.seek(-10, SeekBegin); }, CFileObjectException::SeekFailed, EINVAL);
    char buffer[8];
    // A short read returns the count it got, and a read at the end returns 0; neither throws.
    EXPECT_EQ(file.read(buffer, 8), 3u);
    EXPECT_EQ(file.read(buffer, 8), 0u);
    expectFileError([&] { file.write("x", 1); }, CFileObjectException::WriteFailed, EBADF);
    // After closing, the path stays available and the handle becomes -1, but reading, asking for
    // the size and closing again throw NotOpen.
    EXPECT_TRUE(file.close());
    EXPECT_EQ(file.getPath(), (dir / "f.bin").string());
    EXPECT_EQ(file.getHandle(), -1);
    expectFileError([&] { file.read(buffer, 1); }, CFileObjectException::NotOpen, 0);
    expectFileError([&] { file.getSize(); }, CFileObjectException::NotOpen, 0);
    expectFileError([&] { file.close(); }, CFileObjectException::NotOpen, 0);
}

// Positions and sizes past 4 GB (a sparse file).
TEST(FileObject, UsesSixtyFourBitOffsets) {
    TempFolder dir;
    // This is 5368709123; cut to 32 bits it would become 1073741827, and the positions below would
    // not match.
    const std::int64_t far = (std::int64_t(5) << 30) + 3;
    {
        CFileObjectImpl file((dir / "sparse.bin").string(), OpenWrite);
        EXPECT_EQ(file.seek(far, SeekBegin), far);
        file.write("z", 1);
        EXPECT_EQ(file.tell(), far + 1);
        EXPECT_EQ(file.getSize(), far + 1);
    }
    CFileObjectImpl file((dir / "sparse.bin").string(), OpenRead);
    EXPECT_EQ(file.seekToEnd(), far + 1);
    file.seek(-1, SeekEnd);
    char c = 0;
    EXPECT_EQ(file.read(&c, 1), 1u);
    EXPECT_EQ(c, 'z');
}

TEST(FileReadBuffer, ReadsAcrossItsBufferAndSeeks) {
    TempFolder dir;
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes.push_back(char(i));
    writeFile(dir / "f.bin", bytes);
    CFileObjectImpl file((dir / "f.bin").string(), OpenRead);
    FileReadBuffer in(file, 16);
    char out[40];
    // Forty bytes do not fit in the 16-byte buffer, so one call has to refill it along the way.
    ASSERT_TRUE(in.read(out, 40));
    EXPECT_EQ(std::string(out, 40), bytes.substr(0, 40));
    in.seek(5);
    ASSERT_TRUE(in.read(out, 3));
    EXPECT_EQ(std::string(out, 3), bytes.substr(5, 3));
    in.seek(90);
    const std::uint8_t *view;
    // Looking at the buffer does not consume it: the ten bytes up to the end are still there for
    // skip(10) to pass over.
    EXPECT_EQ(in.view(&view), 10u);
    EXPECT_EQ(view[0], 90);
    in.skip(10);
    EXPECT_EQ(in.view(&view), 0u);
    in.seek(95);
    // Five bytes remain, so a request for six is refused as a whole by the return value.
    EXPECT_FALSE(in.read(out, 6));
}
