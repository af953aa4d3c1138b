/*
 * Checks how a reader of build-information XML compares the step number in a shipped file with the
 * one in an installed file, writes the shipped step over, and raises a step in place. Calls go in
 * a fixed order: open loads a scheme and picks the key, setFiles names one or two files, and only
 * then do compare, update and step have something to work on. The fixture gives a test its own
 * temporary folder and reader. Results are checked against the bytes on disk or through a second
 * reader, so the checks see what was saved and not what the first reader still holds.
 */
#include "settings/BuildInfoReader.h"

#include "kivcom/com.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

namespace {

using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

// buildInfo spells this element name out again in its text, so the two must change together.
constexpr const char *Key = "BUILD_INFO_BUILD_STEPPING";

// The tests run against the scheme in the source tree, so renaming the step field there makes them
// fail. KIV_SOURCE_DIR has to come from the build.
std::string shippedScheme() {
    return std::string(KIV_SOURCE_DIR) + "/app/Settings/Server/buildInfo_scheme.xml";
}

// The XML comment and the indentation matter: a save in normalised form does not reproduce them,
// so comparing bytes tells a whole-file copy from a saved record.
std::string buildInfo(const std::string &step) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<buildInfo>\n  <!-- shipped -->\n"
           "  <BUILD_INFO_BUILD_STEPPING>" +
           step + "</BUILD_INFO_BUILD_STEPPING>\n</buildInfo>\n";
}

// The step number a file holds, read by a reader of its own.
std::int32_t stepOf(const std::filesystem::path &file) {
    // With a single file the other side counts as zero, so compare gives the file's own number.
    // INT32_MIN marks a file that did not open and equals no step expected here.
    CBuildInfoReader reader;
    // The second argument of open is 0 when the first is a path and 1 when it is the scheme text
    // itself.
    if (!reader.open(shippedScheme(), 0, Key) || !reader.setFiles(file.string()))
        return INT32_MIN;
    return reader.compare();
}

class BuildInfoReaderTest : public ::testing::Test {
  protected:
    // These two only build paths. A test that skips writeFile for one of them is testing a file
    // that does not exist.
    std::string shipped() const { return (folder / "shipped.xml").string(); }
    std::string installed() const { return (folder / "installed.xml").string(); }

    // Declared before the reader, so the reader is destroyed first and the folder outlives it.
    TempFolder folder;
    CBuildInfoReader reader;
};

TEST_F(BuildInfoReaderTest, ShippedStepOverInstalledStepIsWrittenIntoTheInstalledFile) {
    writeFile(shipped(), buildInfo("12"));
    writeFile(installed(), buildInfo("10"));
    ASSERT_TRUE(reader.open(shippedScheme(), 0, Key));
    ASSERT_TRUE(reader.setFiles(shipped(), installed()));
    // Shipped minus installed, 12 - 10 = 2, so a positive result means the shipped build is newer.
    EXPECT_EQ(reader.compare(), 2);
    ASSERT_TRUE(reader.update());

    const std::string written = readFile(installed());
    EXPECT_NE(written.find("<BUILD_INFO_BUILD_STEPPING>12</BUILD_INFO_BUILD_STEPPING>"),
              std::string::npos)
        << written;
    EXPECT_NE(written, buildInfo("12")) << "the installed file is saved in normalised form";
    EXPECT_EQ(readFile(shipped()), buildInfo("12"));
    EXPECT_EQ(stepOf(installed()), 12);
}

// What update does with the installed copy that is missing, unreadable or
// not a build-information file at all: the shipped file is copied whole.
TEST_F(BuildInfoReaderTest, InstalledFileThatDidNotOpenIsReplacedByTheShippedFile) {
    struct Case {
        const char *name;
        bool present;
        const char *contents;
    };
    for (const Case &c : {Case{"missing", false, ""}, Case{"not XML", true, "garbage <<"},
                          Case{"empty", true, ""}}) {
        SCOPED_TRACE(c.name);
        TempFolder here;
        const std::string from = (here / "shipped.xml").string();
        const std::string to = (here / "installed.xml").string();
        writeFile(from, buildInfo("12"));
        if (c.present)
            writeFile(to, c.contents);
        // A new reader for each row, so nothing loaded for the row before can satisfy this one.
        CBuildInfoReader each;
        ASSERT_TRUE(each.open(shippedScheme(), 0, Key));
        // Only the first file has to open. The second may fail and setFiles still answers true,
        // with its step counted as zero: 12 - 0 = 12.
        EXPECT_TRUE(each.setFiles(from, to));
        EXPECT_EQ(each.compare(), 12);
        EXPECT_TRUE(each.update());
        // Equal bytes, XML comment included, show a plain copy, unlike the normalised save made
        // when both files open.
        EXPECT_EQ(readFile(to), buildInfo("12"));
    }
}

TEST_F(BuildInfoReaderTest, MissingShippedFileKeepsNoStoreAndTouchesNothing) {
    writeFile(installed(), buildInfo("10"));
    ASSERT_TRUE(reader.open(shippedScheme(), 0, Key));
    EXPECT_FALSE(reader.setFiles(shipped(), installed()));
    EXPECT_FALSE(reader.setFiles("", installed()));
    EXPECT_FALSE(reader.setFiles(folder.path().string(), installed())) << "a folder is no file";
    // Had the installed file been kept after the failed calls, this would be 0 - 10 = -10.
    EXPECT_EQ(reader.compare(), 0) << "neither store exists";
    EXPECT_FALSE(reader.update());
    EXPECT_FALSE(reader.step(0));
    EXPECT_EQ(readFile(installed()), buildInfo("10"));
    EXPECT_FALSE(std::filesystem::exists(shipped()));
}

TEST_F(BuildInfoReaderTest, SchemeThatDoesNotLoadOpensNoFile) {
    writeFile(shipped(), buildInfo("12"));
    // The record database raises its error for a scheme it cannot read at all.
    EXPECT_THROW(reader.open((folder / "none.xml").string(), 0, Key), kiv::com::ComError);
    EXPECT_FALSE(reader.setFiles(shipped()));
    EXPECT_EQ(reader.compare(), 0);
    // A document that describes no fields opens no file either.
    reader.open("<buildInfo_scheme/>", 1, Key);
    // The earlier failed open must not leave a usable scheme behind, so setFiles goes on refusing
    // a file that is itself fine.
    EXPECT_FALSE(reader.setFiles(shipped()));
    // A scheme given as text works the same as one read from its file.
    EXPECT_TRUE(reader.open(readFile(shippedScheme()), 1, Key));
    EXPECT_TRUE(reader.setFiles(shipped()));
    EXPECT_EQ(reader.compare(), 12);
    // A later failed load keeps the scheme that loaded.
    EXPECT_THROW(reader.open("not a scheme", 1, Key), kiv::com::ComError);
    EXPECT_TRUE(reader.setFiles(shipped()));
    EXPECT_EQ(reader.compare(), 12);
}

TEST_F(BuildInfoReaderTest, StepRaisesTheFirstFileByItsMode) {
    struct Case {
        int mode;
        const char *before;
        std::int32_t after;
    };
    // Mode 0 adds 2. Mode 1 ends on an odd number and mode 2 on an even one, adding 2 when the
    // parity already fits and 3 when it does not: in mode 1, 7 gives 9 and 8 gives 11. Other modes
    // add 1. The rows with -3 matter because -3 % 2 is -1 in C++, so a test for a remainder of 1
    // would take it for even.
    for (const Case &c : {Case{1, "7", 9}, Case{1, "8", 11}, Case{2, "7", 10}, Case{2, "8", 10},
                          Case{0, "7", 9}, Case{0, "8", 10}, Case{5, "7", 8}, Case{-1, "7", 8},
                          // A negative odd number is odd.
                          Case{1, "-3", -1}, Case{2, "-3", 0}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " on " << c.before);
        writeFile(shipped(), buildInfo(c.before));
        ASSERT_TRUE(reader.open(shippedScheme(), 0, Key));
        ASSERT_TRUE(reader.setFiles(shipped()));
        EXPECT_TRUE(reader.step(c.mode));
        EXPECT_EQ(stepOf(shipped()), c.after);
    }
}

TEST_F(BuildInfoReaderTest, StepThatCannotReadOrRaiseTheNumberWritesNothing) {
    struct Case {
        const char *name;
        const char *key;
        // Owns its text, because buildInfo returns a temporary string that a bare pointer would
        // not keep alive.
        std::string contents;
    };
    for (const Case &c : {Case{"key absent from the scheme", "BUILD_STEP", buildInfo("7")},
                          Case{"top of the range", Key, buildInfo("2147483647")}}) {
        SCOPED_TRACE(c.name);
        writeFile(shipped(), c.contents);
        // A key the scheme lacks does not make open or setFiles fail; it shows first when step
        // looks for the number.
        ASSERT_TRUE(reader.open(shippedScheme(), 0, c.key));
        ASSERT_TRUE(reader.setFiles(shipped()));
        // In the second row 2147483647 + 2 does not fit 32 bits, and step refuses instead of
        // wrapping round.
        EXPECT_FALSE(reader.step(0));
        EXPECT_EQ(readFile(shipped()), c.contents);
    }
}

TEST_F(BuildInfoReaderTest, CompareCountsAMissingKeyAsZeroAndHoldsTheRange) {
    writeFile(shipped(), "<buildInfo/>");
    writeFile(installed(), buildInfo("5"));
    ASSERT_TRUE(reader.open(shippedScheme(), 0, Key));
    ASSERT_TRUE(reader.setFiles(shipped(), installed()));
    EXPECT_EQ(reader.compare(), -5);

    writeFile(shipped(), buildInfo("2147483647"));
    writeFile(installed(), buildInfo("-2"));
    // Calling setFiles again reads both files afresh under the scheme already open.
    ASSERT_TRUE(reader.setFiles(shipped(), installed()));
    // 2147483647 - (-2) is 2 past the largest 32-bit value. Wrapped, it would be negative and make
    // the shipped build look older.
    EXPECT_EQ(reader.compare(), INT32_MAX) << "a newer shipped build never turns older";
}

TEST_F(BuildInfoReaderTest, UpdateThatCannotSaveAnswersFalse) {
    const std::filesystem::path gone = folder / "gone";
    writeFile(shipped(), buildInfo("12"));
    writeFile(gone / "installed.xml", buildInfo("10"));
    ASSERT_TRUE(reader.open(shippedScheme(), 0, Key));
    ASSERT_TRUE(reader.setFiles(shipped(), (gone / "installed.xml").string()));
    // The folder goes only after setFiles has read both files, so the comparison data is there and
    // the save itself is what fails. update must not create the folder again.
    std::filesystem::remove_all(gone);
    EXPECT_FALSE(reader.update());
    EXPECT_FALSE(std::filesystem::exists(gone));
}

} // namespace
