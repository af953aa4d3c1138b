#include "kivtest/qtapp.h"
#include "kivui/fonts.h"

#include <QFontInfo>
#include <QLabel>
#include <QRawFont>
#include <gtest/gtest.h>

// fontconfig keeps its cache of a font match until exit; not ours to report.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so";
}

namespace {

using kiv::ui::DialogUnits;

class DialogFontTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kiv::test::makeApplication("kivuifont_tests"); }
};

// Every family a dialog or a window names resolves to an installed face that
// draws Japanese, not to the default face, which draws boxes.
TEST_F(DialogFontTest, WindowsFamiliesResolveToAFaceWithJapaneseGlyphs) {
    const struct {
        const char *family;
        const char *face;
    } cases[] = {
        {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
        {"MS UI Gothic", "IPAPGothic"},    {"MS Shell Dlg", "IPAPGothic"},
        {"MS Shell Dlg 2", "IPAPGothic"},  {"ＭＳ ゴシック", "IPAGothic"},
        {"MS Gothic", "IPAGothic"},
    };
    const QString text = QString::fromUtf8("マイリスト編成");
    for (const auto &c : cases) {
        QFont font(QString::fromUtf8(c.family));
        font.setPointSize(kiv::ui::DialogFontPointSize);
        EXPECT_EQ(QFontInfo(font).family(), c.face) << c.family;
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid()) << c.family;
        for (const QChar ch : text)
            EXPECT_TRUE(raw.supportsCharacter(ch))
                << c.family << " lacks U+" << std::hex << int(ch.unicode());
    }
}

// A window that names no face of its own draws in the dialogs' face.
TEST_F(DialogFontTest, WidgetsWithoutAFaceOfTheirOwnUseTheDialogFace) {
    QLabel label(QString::fromUtf8("マイリスト編成"));
    EXPECT_EQ(QFontInfo(label.font()).family(), "IPAPGothic");
    EXPECT_EQ(label.font().pointSize(), kiv::ui::DialogFontPointSize);
}

// Dialog units follow the font: a larger font makes larger units, and edges
// converted one by one keep neighbours touching.
TEST_F(DialogFontTest, DialogUnitsComeFromTheFontAndKeepEdgesTogether) {
    const DialogUnits units(kiv::ui::dialogFont());
    const QFontMetrics metrics(kiv::ui::dialogFont());
    EXPECT_EQ(units.baseY(), metrics.ascent() + metrics.descent());
    EXPECT_GT(units.baseX(), 0);
    EXPECT_EQ(units.size(4, 8), QSize(units.baseX(), units.baseY()));

    QFont large = kiv::ui::dialogFont();
    large.setPointSize(18);
    const DialogUnits largeUnits(large);
    EXPECT_GT(largeUnits.baseX(), units.baseX());
    EXPECT_GT(largeUnits.baseY(), units.baseY());

    for (int left = 0; left < 40; ++left) {
        const QRect a = units.rect(left, left, 7, 3);
        const QRect b = units.rect(left + 7, left + 3, 5, 5);
        EXPECT_EQ(a.x() + a.width(), b.x()) << left;
        EXPECT_EQ(a.y() + a.height(), b.y()) << left;
    }
    // Windows rounds each product to the nearest pixel (MulDiv).
    const DialogUnits exact(kiv::ui::dialogFont());
    EXPECT_EQ(exact.x(2), (2 * exact.baseX() + 2) / 4);
    EXPECT_EQ(exact.y(3), (3 * exact.baseY() + 4) / 8);
}

} // namespace
