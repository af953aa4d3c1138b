// listcontrolshot as a user runs it: a profile's colour records drawn into a
// picture of the rows, over the registered record database.
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/registry.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Each test starts the real listcontrolshot program, then judges it by its exit status, its
// printed text and the pixels of the PNG it wrote. The fixture supplies a temporary folder and a
// fresh profile, and its run() puts the program's path in front of the arguments. The registry
// environment is handed to googletest during static initialisation, so it is set up before the
// first test runs.
[[maybe_unused]] auto *const environment = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libkivmsxml.so", "libTrove2.so"}));

// Two colour records as the profile stores them (escaped XML text).
const char *const kTwoRecords =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile>"
    "<PLAYLIST_CONTROLS_ALBUM_LIST_ROW>&lt;colors&gt;"
    "&lt;color&gt;&lt;BACKGROUND_COLOR&gt;#102030&lt;/BACKGROUND_COLOR&gt;"
    "&lt;LIMIT_BORDER_COLOR&gt;#F00000&lt;/LIMIT_BORDER_COLOR&gt;&lt;/color&gt;"
    "&lt;color&gt;&lt;BACKGROUND_COLOR&gt;#405060&lt;/BACKGROUND_COLOR&gt;"
    "&lt;HIGHLIGTH_BACKGROUND_COLOR&gt;#204080&lt;/HIGHLIGTH_BACKGROUND_COLOR&gt;"
    "&lt;HIGHLIGHT_FOCUSED_FIRST_COLOR&gt;#FFFF00&lt;/HIGHLIGHT_FOCUSED_FIRST_COLOR&gt;"
    "&lt;HIGHLIGHT_FOCUSED_SECOND_COLOR&gt;#00FFFF&lt;/HIGHLIGHT_FOCUSED_SECOND_COLOR&gt;"
    "&lt;/color&gt;&lt;/colors&gt;</PLAYLIST_CONTROLS_ALBUM_LIST_ROW></Profile>\n";

struct ListControlShot : ::testing::Test {
    kiv::test::TempFolder folder;

    // Returns the exit status. `out` receives standard output only: failure messages go to
    // standard error, which is why a failed run can be expected to leave it empty.
    int run(std::vector<std::string> arguments, std::string *out) {
        arguments.insert(arguments.begin(), std::string(KIV_TEST_BIN_DIR) + "/listcontrolshot");
        return kiv::test::runProgram(arguments, out);
    }
    std::string profile() {
        const auto path = folder / "profile.xml";
        kiv::test::writeFile(path, kTwoRecords);
        return path.string();
    }
};

// QColor built from a QRgb drops the alpha and is opaque, so it compares equal to a QColor made
// from red, green and blue alone.
QColor pixel(const QImage &image, int x, int y) {
    return QColor(image.pixel(x, y));
}

TEST_F(ListControlShot, TwoRecordsStripeTheRowsUnderTheLimitGuide) {
    const std::string png = (folder / "rows.png").string();
    std::string out;
    ASSERT_EQ(run({"--profile", profile(), "--limit-guide", "3", png}, &out), 0) << out;
    EXPECT_EQ(out, "row height 14\ncustom colours on\n");
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    // x = 250 lies in the second column (150 to 299), clear of the "Row r" text in the first. With
    // rows 14 high, y = 3, 17 and 31 are each 3 pixels into rows 0, 1 and 2, so the two records
    // alternate: first, second, first.
    EXPECT_EQ(pixel(image, 250, 3), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(pixel(image, 250, 17), QColor(0x40, 0x50, 0x60));
    EXPECT_EQ(pixel(image, 250, 31), QColor(0x10, 0x20, 0x30));
    // A guide of 3 sits at the bottom of the third row: 3 * 14 = 42, so its two lines are y = 41
    // and 40.
    EXPECT_EQ(pixel(image, 250, 3 * 14 - 1), QColor(0xF0, 0, 0)) << "row 2 carries the guide";
    EXPECT_EQ(pixel(image, 250, 3 * 14 - 2), QColor(0xF0, 0, 0));
    EXPECT_EQ(pixel(image, 250, 2 * 14 - 1), QColor(0x40, 0x50, 0x60)) << "no guide on row 1";
    // The default 8 rows end at y = 112 and this samples y = 122. By alternation a ninth row would
    // take the first record, so the second one here shows that striping stops with the rows.
    EXPECT_EQ(pixel(image, 250, 8 * 14 + 10), QColor(0x40, 0x50, 0x60))
        << "below the rows: the last record's background";
}

TEST_F(ListControlShot, AFullRowSelectionIsFilledAndFramedInTheHighlightColours) {
    const std::string png = (folder / "selected.png").string();
    std::string out;
    // Selection and focus are separate item states, and --focus also gives the list the keyboard
    // focus.
    ASSERT_EQ(
        run({"--profile", profile(), "--full-row", "--select", "1", "--focus", "1", png}, &out), 0)
        << out;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(pixel(image, 100, 20), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(pixel(image, 3, 20), QColor(0x20, 0x40, 0x80)) << "the frame starts at x = 4";
    // Row 1 covers y = 14 to 27. The frame's colour follows the parity of x + y: 4 + 14 = 18 is
    // even and takes the first colour, 5 + 14 = 19 is odd and takes the second.
    EXPECT_EQ(pixel(image, 4, 14), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(pixel(image, 5, 14), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(pixel(image, 4, 20), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(pixel(image, 100, 27), QColor(0x00, 0xFF, 0xFF)) << "x + y odd: the second colour";
    EXPECT_EQ(pixel(image, 101, 27), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(pixel(image, 100, 3), QColor(0x10, 0x20, 0x30)) << "row 0 is not selected";
}

// The picture has the size asked for, whatever the header and the frame
// take; the usage says what the size is.
TEST_F(ListControlShot, ThePictureHasTheSizeAskedFor) {
    // 120x40 is smaller than the two columns (300 wide) and the eight rows, while 640x480 leaves
    // room to spare.
    for (const char *size : {"300x200", "120x40", "640x480"}) {
        SCOPED_TRACE(size);
        const std::string png = (folder / "sized.png").string();
        std::string out;
        ASSERT_EQ(run({"--size", size, png}, &out), 0) << out;
        const QImage image(QString::fromStdString(png));
        EXPECT_EQ(std::to_string(image.width()) + "x" + std::to_string(image.height()), size);
    }
    std::string out;
    // Called directly, not through run(), because the usage goes to standard error, which the last
    // argument captures in a file.
    EXPECT_EQ(kiv::test::runProgram({std::string(KIV_TEST_BIN_DIR) + "/listcontrolshot"}, &out, {},
                                    (folder / "usage.txt").string()),
              2);
    EXPECT_NE(kiv::test::readFile(folder / "usage.txt").find("--size WxH  the size of the picture"),
              std::string::npos);
}

TEST_F(ListControlShot, ReportsWhatItCannotDo) {
    std::string out;
    const std::string png = (folder / "plain.png").string();
    EXPECT_EQ(run({png}, &out), 0);
    EXPECT_NE(out.find("custom colours off"), std::string::npos) << out;

    EXPECT_EQ(run({"--profile", (folder / "missing.xml").string(), png}, &out), 1);
    // The first run filled `out`, so this also relies on runProgram replacing the old text.
    EXPECT_TRUE(out.empty());
    kiv::test::writeFile(folder / "broken.xml", "<Profile><unclosed></Profile>");
    EXPECT_EQ(run({"--profile", (folder / "broken.xml").string(), png}, &out), 1);
    // Here the profile opens and the picture is drawn; only saving it fails.
    EXPECT_EQ(run({"--profile", profile(), (folder / "no/such/folder/x.png").string()}, &out), 1);

    // A key without colours draws the list view's own way.
    EXPECT_EQ(run({"--profile", profile(), "--key", "283", png}, &out), 0);
    EXPECT_NE(out.find("custom colours off"), std::string::npos) << out;

    // These all fail in argument parsing: no output name, a non-number, a size without "x", an
    // empty row between commas, two output names, an unknown option. The first entry spells out
    // its type so that the bare lists after it convert to the same vector.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{},
                                                {"--rows", "x", png},
                                                {"--size", "300", png},
                                                {"--select", "1,,2", png},
                                                {png, png},
                                                {"--unknown", "1", png}})
        EXPECT_EQ(run(bad, &out), 2);
}

} // namespace
