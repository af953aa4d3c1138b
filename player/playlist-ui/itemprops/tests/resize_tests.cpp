// The "リサイズ" page: the model over link-movie rows, its geometry, and the
// preview offscreen.
#include "ItemPropsTestSupport.h"

#include "itemprops/ItemPropPages.h"

#include "kivtest/qtapp.h"
#include "kivtest/qtwait.h"
#include "kivtest/widgets.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using itemtest::Pairs;
using kiv::com::ComPtr;

// A dimension of 0 becomes an empty string rather than "0", so passing 0 gives a row whose movie
// size is absent. The resize values are passed through unchanged, empty or not.
Pairs linkRow(const std::string &title, int movieWidth, int movieHeight, const std::string &width,
              const std::string &height) {
    return {{"title", title},
            {"movieName", "shapes\\" + title + ".swf"},
            {"movieWidth", movieWidth ? std::to_string(movieWidth) : ""},
            {"movieHeight", movieHeight ? std::to_string(movieHeight) : ""},
            {"resizeWidth", width},
            {"resizeHeight", height}};
}

// Distinct colours, so that a picture tells what was drawn.
constexpr const char *kColours =
    "<PLAYLIST_RESIZE_INFO_VIEW_BACK_GROUND>#101010</PLAYLIST_RESIZE_INFO_VIEW_BACK_GROUND>"
    "<PLAYLIST_RESIZE_INFO_VIEW_SCREEN_LINE>#FF0000</PLAYLIST_RESIZE_INFO_VIEW_SCREEN_LINE>"
    "<PLAYLIST_RESIZE_INFO_VIEW_MOVIE_LINE>#00FF00</PLAYLIST_RESIZE_INFO_VIEW_MOVIE_LINE>"
    "<PLAYLIST_RESIZE_INFO_VIEW_RESIZE_MOVIE_LINE>#0000FF"
    "</PLAYLIST_RESIZE_INFO_VIEW_RESIZE_MOVIE_LINE>"
    "<PLAYLIST_RESIZE_INFO_VIEW_TRACK_POINT>#FFFF00</PLAYLIST_RESIZE_INFO_VIEW_TRACK_POINT>"
    "<PLAYLIST_RESIZE_INFO_VIEW_TRACK_POINT_LINE>#00FFFF"
    "</PLAYLIST_RESIZE_INFO_VIEW_TRACK_POINT_LINE>";

// Model tests go through startWith and init and drive the model directly, while page tests use
// open, which calls startWith itself. In both cases the result is read back from the book with
// value, and the listener records which rows were changed.
class ItemResizePage : public itemtest::ItemPropsFixture {
  protected:
    // Qt needs an application object before a widget can be made, so it is set up ahead of the
    // test body.
    void SetUp() override { kiv::test::makeApplication("ItemProps_tests"); }
    // The sheet goes first, while the listener it was given and the base fixture's objects still
    // exist.
    void TearDown() override { sheet.reset(); }
    // A my list "Sizes" of these rows; the screen size given (0: the keys absent).
    void startWith(const std::vector<Pairs> &rows, int screenWidth = 1024, int screenHeight = 768) {
        // The colours go into every profile, so the drawing tests can tell the preview's parts
        // apart whatever the screen size is.
        std::string profile = kColours;
        if (screenWidth)
            profile += "<PLAYLIST_RESIZE_INFO_SCREEN_WIDTH>" + std::to_string(screenWidth) +
                       "</PLAYLIST_RESIZE_INFO_SCREEN_WIDTH>";
        // The height key is dropped independently of the width key, so a test can leave out one or
        // both.
        if (screenHeight)
            profile += "<PLAYLIST_RESIZE_INFO_SCREEN_HEIGHT>" + std::to_string(screenHeight) +
                       "</PLAYLIST_RESIZE_INFO_SCREEN_HEIGHT>";
        start({{"MyLists/LinkMovie/Sizes.lm", {{"type", "LinkMovie"}, {"title", "Sizes"}}, rows}},
              profile);
        // The book is looked up by the title written just above, so the two strings must agree.
        // ASSERT_TRUE leaves this helper alone, not the calling test.
        sizes = book("LinkMovie", "playlist", "Sizes");
        ASSERT_TRUE(sizes);
    }
    // The order of rows matters: the model takes its shown percentages from the first one and
    // reports changes in this order. The listener belongs to the fixture, so it outlives a model
    // local to a test.
    void init(CItemResizeModel &model, std::vector<int> rows) {
        model.initialize("LinkMovie", "playlist", library.get(), sizes.get(),
                         tool->getChapter(library.get(), sizes.get(), 0).get(), std::move(rows),
                         false);
        model.setListener(&listener);
    }
    // Reads the stored field from the book instead of the model's state, so it shows what apply
    // really wrote.
    std::string value(int row, const std::string &keyword) {
        return field(sizes.get(), row, "LinkMovie", keyword);
    }

    // The page in a sheet of its own, shown.
    CItemResizePropPage &open(const std::vector<Pairs> &rows, std::vector<int> selected,
                              int screenWidth = 1024, int screenHeight = 768) {
        startWith(rows, screenWidth, screenHeight);
        ItemPropertiesRequest r{"LinkMovie", "playlist",          library,
                                sizes,       std::move(selected), "Resize"};
        // The factory returns the resize page alone, which is why page 0 can be cast to it below.
        sheet = createItemPropSheet(
            *app, r, listener, nullptr, [](CPlayListShellInterface &shell, auto &, auto &) {
                return std::vector<CPropertyPage *>{new CItemResizePropPage(shell)};
            });
        sheet->resize(520, 520);
        sheet->show();
        sheet->activateWindow();
        // The window must be active because Qt delivers focus changes to the widgets of the active
        // window, and one test depends on a focus loss. EXPECT is used since ASSERT cannot stand
        // in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return *dynamic_cast<CItemResizePropPage *>(sheet->GetPage(0));
    }
    // The colours the preview shows.
    QSet<QRgb> colours(QWidget *preview) {
        // The widget is rendered into an image, so the check does not depend on what a real screen
        // shows.
        const QImage image = preview->grab().toImage();
        QSet<QRgb> found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                found.insert(image.pixel(x, y) & 0xFFFFFF);
        return found;
    }

    ComPtr<IPlayListBook> sizes;
    CPlayListEventListener listener;
    std::unique_ptr<CPropertySheet> sheet;
};

// The written value is the shown percentage scaled by a screen ratio. For 640 x 360 in 1024 x 768
// the ratios are 1.6 across and 2.13 down: mode 2 takes the smaller and writes 160, mode 3 the
// larger and writes 213. For 640 x 480 both ratios are 1.6, so the modes agree.
TEST_F(ItemResizePage, ScreenModesScaleEachMovieIntoTheScreen) {
    struct Case {
        int movieWidth, movieHeight, mode;
        const char *written;
    };
    startWith({linkRow("a", 640, 480, "", ""), linkRow("b", 640, 360, "", "")});
    for (const Case c : {Case{640, 480, 2, "160"},
                         {640, 480, 3, "160"},
                         {640, 360, 2, "160"},
                         {640, 360, 3, "213"}}) {
        // The two movies differ in height alone, so the height is enough to pick the row.
        const int row = c.movieHeight == 480 ? 0 : 1;
        CItemResizeModel model(*app);
        init(model, {row});
        model.load();
        model.selectMode(c.mode);
        // In a screen mode 100 means the size fitted to the screen, not the movie's own size; the
        // conversion to movie percentages shows up in the row after apply.
        EXPECT_EQ(model.resizeWidthPercent, 100);
        EXPECT_EQ(model.resizeHeightPercent, 100);
        model.apply();
        EXPECT_EQ(value(row, "resizeWidth"), c.written) << c.movieHeight << " mode " << c.mode;
        EXPECT_EQ(value(row, "resizeHeight"), c.written) << c.movieHeight << " mode " << c.mode;
    }
}

TEST_F(ItemResizePage, RowsAreClassifiedAndShowTheFirstRowsPercentages) {
    // Rows a and b differ in their percentages but are of one kind, so together they are not
    // mixed. Row d has a width of 100 and no height, which must count as no resize just like the
    // empty row c.
    startWith({linkRow("a", 640, 480, "50", "50"), linkRow("b", 800, 300, "80", "80"),
               linkRow("c", 320, 240, "", ""), linkRow("d", 320, 240, "100", "")});
    CItemResizeModel both(*app);
    init(both, {0, 1});
    both.load();
    EXPECT_EQ(both.resizeMode, CItemResizeModel::MovieRatio);
    EXPECT_EQ(both.resizeWidthPercent, 50);
    EXPECT_EQ(both.resizeHeightPercent, 50);
    // The largest width and height are found separately: 800 comes from row b and 480 from row a,
    // so no single movie has this size.
    EXPECT_EQ(both.largestMovieWidth, 800);
    EXPECT_EQ(both.largestMovieHeight, 480);

    CItemResizeModel own(*app);
    init(own, {2, 3});
    own.load();
    EXPECT_EQ(own.resizeMode, CItemResizeModel::NoResize);
    EXPECT_FALSE(own.sizeControlsVisible());
}

TEST_F(ItemResizePage, MixedRowsHideTheEditsAndWriteNothing) {
    // One row has no resize and the other has percentages, so no single mode describes both.
    startWith({linkRow("a", 640, 480, "", ""), linkRow("b", 640, 480, "50", "50")});
    CItemResizeModel model(*app);
    init(model, {0, 1});
    model.load();
    EXPECT_EQ(model.resizeMode, CItemResizeModel::Mixed);
    EXPECT_FALSE(model.sizeControlsVisible());
    // Applying the mixed state must leave both the rows and the listener untouched; otherwise
    // pressing OK on a mixed selection would overwrite values the user never saw.
    model.apply();
    EXPECT_EQ(value(1, "resizeWidth"), "50");
    EXPECT_FALSE(listener.isUpdated());
}

TEST_F(ItemResizePage, AResizedMovieAsLargeAsTheScreenChoosesFiftyPercent) {
    // Row a at 200 percent is 1024 x 768, exactly the screen size, so the boundary itself already
    // selects the smaller zoom.
    startWith({linkRow("a", 512, 384, "200", "200"), linkRow("b", 320, 240, "", "")});
    CItemResizeModel large(*app);
    init(large, {0});
    large.load();
    EXPECT_EQ(CItemResizeModel::kZoomTable[large.zoomIndex], 50);
    CItemResizeModel small(*app);
    init(small, {1});
    small.load(); // 320 x 240 in 1024 x 768: p = 320
    EXPECT_EQ(CItemResizeModel::kZoomTable[small.zoomIndex], 100);
}

TEST_F(ItemResizePage, SwitchingModesRestoresTheirPercentages) {
    // The 70 must survive a trip through a mode that has no percentages, and a screen mode must
    // start from its own 100 instead of taking over the 70.
    startWith({linkRow("a", 640, 480, "70", "70")});
    CItemResizeModel model(*app);
    init(model, {0});
    model.load();
    ASSERT_EQ(model.resizeMode, CItemResizeModel::MovieRatio);
    model.selectMode(CItemResizeModel::NoResize);
    EXPECT_FALSE(model.sizeControlsVisible());
    model.selectMode(CItemResizeModel::MovieRatio);
    EXPECT_EQ(model.resizeWidthPercent, 70);
    EXPECT_EQ(model.resizeHeightPercent, 70);
    model.selectMode(CItemResizeModel::ScreenFit);
    EXPECT_EQ(model.resizeWidthPercent, 100);
    EXPECT_EQ(model.resizeHeightPercent, 100);
    model.selectMode(CItemResizeModel::NoResize);
    model.apply();
    // No resize is stored as empty strings, not as 100, and row 0 is reported as changed because
    // it held 70 before.
    EXPECT_EQ(value(0, "resizeWidth"), "");
    EXPECT_EQ(value(0, "resizeHeight"), "");
    EXPECT_EQ(listener.changedRows, std::vector<int>{0});
}

TEST_F(ItemResizePage, AHeightTypedAloneWritesOnlyTheHeight) {
    startWith({linkRow("a", 640, 480, "70", "60"), linkRow("b", 320, 240, "30", "40")});
    CItemResizeModel model(*app);
    // Row 1 is put first on purpose: the changed rows must come back as 1, 0, the order of the
    // selection and not of the book.
    init(model, {1, 0});
    model.load();
    // Typing a height marks that dimension alone as edited. Both rows get 55, while their widths
    // keep the differing 70 and 30; writing the shown width too would turn row 0's 70 into 30.
    model.setHeightPercent(55);
    model.apply();
    EXPECT_EQ(value(0, "resizeHeight"), "55");
    EXPECT_EQ(value(1, "resizeHeight"), "55");
    EXPECT_EQ(value(0, "resizeWidth"), "70");
    EXPECT_EQ(value(1, "resizeWidth"), "30");
    EXPECT_EQ(listener.changedRows, (std::vector<int>{1, 0}));
}

// Sizes of 0 (screen keys absent, movies without a size) divide nothing:
// the preview shows what it knows and the screen modes write nothing for a
// row without its own size.
TEST_F(ItemResizePage, ZeroSizesAreGuarded) {
    startWith({linkRow("a", 0, 0, "50", "50"), linkRow("b", 640, 0, "50", "50"),
               linkRow("c", 640, 480, "50", "50")});
    CItemResizeModel unsized(*app);
    init(unsized, {0});
    unsized.load();
    // With no movie size there is nothing to measure against the screen, so the zoom falls back to
    // this fixed table index.
    EXPECT_EQ(unsized.zoomIndex, 2);
    unsized.setPreviewRect({0, 0, 200, 150});
    EXPECT_EQ(unsized.drawFlags, CItemResizeModel::DrawBackground | CItemResizeModel::DrawScreen);
    // Without a movie there is no handle, so even the exact handle point must refuse both the grab
    // and the drag.
    EXPECT_FALSE(unsized.canGrab(unsized.handlePoint));
    EXPECT_FALSE(unsized.beginDrag(unsized.handlePoint));

    CItemResizeModel model(*app);
    init(model, {0, 1, 2});
    model.load();
    model.selectMode(CItemResizeModel::ScreenFill);
    model.apply();
    // Row 1 has a width but no height, and one missing dimension is enough to leave a row as it
    // was. Row 2 gets 160 from 1024 / 640, and it alone is reported.
    EXPECT_EQ(value(0, "resizeWidth"), "50");
    EXPECT_EQ(value(1, "resizeWidth"), "50");
    EXPECT_EQ(value(2, "resizeWidth"), "160");
    EXPECT_EQ(listener.changedRows, std::vector<int>{2});

    CItemResizeModel blank(*app);
    init(blank, {});
    blank.load();
    // An empty selection and an empty rectangle together: the screen is not drawn here although
    // its size is known.
    blank.setPreviewRect({0, 0, 0, 0});
    EXPECT_EQ(blank.drawFlags, CItemResizeModel::DrawBackground);
}

TEST_F(ItemResizePage, WithoutAScreenSizeOnlyTheBackgroundIsDrawn) {
    startWith({linkRow("a", 640, 480, "50", "50")}, 0, 0);
    CItemResizeModel model(*app);
    init(model, {0});
    model.load();
    model.setPreviewRect({0, 0, 200, 150});
    EXPECT_EQ(model.drawFlags, CItemResizeModel::DrawBackground);
    EXPECT_FALSE(model.canGrab(model.handlePoint));
    // A screen mode needs the screen size for its ratio. Without it apply keeps the stored 50
    // instead of writing a value computed from 0.
    model.selectMode(CItemResizeModel::ScreenFit);
    model.apply();
    EXPECT_EQ(value(0, "resizeWidth"), "50");
}

// ---- the page offscreen ----

TEST_F(ItemResizePage, DraggingTheHandleWithShiftKeepsTheProportions) {
    CItemResizePropPage &page = open({linkRow("a", 640, 480, "50", "50")}, {0});
    QWidget *preview = page.preview();
    // A subset check: all six configured colours must appear, and further ones are allowed.
    EXPECT_TRUE(colours(preview).contains(
        QSet<QRgb>{0x101010, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF}));
    ASSERT_TRUE(page.canGrab(page.handlePoint));
    const QPoint handle(page.handlePoint.x - 2, page.handlePoint.y - 2);
    // The move is deliberately uneven, 30 across and 7 down, so equal percentages afterwards can
    // come from Shift alone.
    const QPoint away = handle + QPoint(30, 7);

    QTest::mousePress(preview, Qt::LeftButton, Qt::ShiftModifier, handle);
    EXPECT_TRUE(page.isDragging());
    // The test sends no move event in between, so the release has to apply the final position
    // itself.
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::ShiftModifier, away);
    EXPECT_FALSE(page.isDragging());
    EXPECT_GT(page.resizeWidthPercent, 50);
    // The percentages are whole numbers rounded per dimension, hence the tolerance of 1.
    EXPECT_NEAR(page.resizeWidthPercent, page.resizeHeightPercent, 1);
    auto *width = sheet->findChild<QLineEdit *>("1067");
    EXPECT_EQ(width->text().toInt(), page.resizeWidthPercent);
    EXPECT_TRUE(sheet->button(CPropertySheet::IdApplyNow)->isEnabled());

    const int height = page.resizeHeightPercent;
    // The first drag moved the handle, so its position has to be read again before the next press.
    const QPoint again(page.handlePoint.x - 2, page.handlePoint.y - 2);
    QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, again);
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, again + QPoint(20, 0));
    // Without Shift a purely horizontal drag widens the movie alone, and the height stays within
    // rounding of its former value.
    EXPECT_GT(page.resizeWidthPercent, page.resizeHeightPercent + 5);
    EXPECT_NEAR(page.resizeHeightPercent, height, 1);

    sheet->button(1)->click();
    // The row must hold the same numbers the page shows after both drags.
    EXPECT_EQ(value(0, "resizeWidth"), std::to_string(page.resizeWidthPercent));
    EXPECT_EQ(value(0, "resizeHeight"), std::to_string(page.resizeHeightPercent));
}

TEST_F(ItemResizePage, ADragFromNoResizeSwitchesToTheMoviesRatioAndFocusLossCancels) {
    CItemResizePropPage &page = open({linkRow("a", 640, 480, "", "")}, {0});
    auto *mode = sheet->findChild<QComboBox *>("1031");
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_FALSE(sheet->findChild<QLineEdit *>("1067")->isVisible());
    const QPoint handle(page.handlePoint.x - 1, page.handlePoint.y - 1);
    QTest::mousePress(page.preview(), Qt::LeftButton, Qt::NoModifier, handle);
    ASSERT_TRUE(page.isDragging());
    // Moving the focus to the combo box takes it from the preview, which must drop the drag while
    // the button is still down. The mode stays at 0 because a cancelled drag changes nothing.
    mode->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.isDragging());
    EXPECT_EQ(mode->currentIndex(), 0);

    QTest::mousePress(page.preview(), Qt::LeftButton, Qt::NoModifier, handle);
    // The cancelled drag left the handle in place, so the same point works again. This time the
    // release completes the drag, which switches the mode to 1 and brings up the size edits.
    QTest::mouseRelease(page.preview(), Qt::LeftButton, Qt::NoModifier, handle - QPoint(10, 10));
    EXPECT_EQ(mode->currentIndex(), 1);
    EXPECT_TRUE(sheet->findChild<QLineEdit *>("1067")->isVisible());
}

TEST_F(ItemResizePage, WithoutAMovieSizeThePreviewShowsBackgroundAndScreenOnly) {
    CItemResizePropPage &page = open({linkRow("a", 0, 0, "", "")}, {0});
    // The comparison is exact, so a single pixel of a movie line or the handle would fail it.
    // Black is listed although it is not one of the configured colours.
    EXPECT_EQ(colours(page.preview()), (QSet<QRgb>{0x101010, 0xFF0000, 0x000000}));
    const QPoint handle(page.handlePoint.x - 1, page.handlePoint.y - 1);
    QTest::mousePress(page.preview(), Qt::LeftButton, Qt::NoModifier, handle);
    EXPECT_FALSE(page.isDragging());
}

TEST_F(ItemResizePage, WithoutAScreenSizeThePreviewShowsTheBackgroundAlone) {
    CItemResizePropPage &page = open({linkRow("a", 640, 480, "50", "50")}, {0}, 0, 0);
    // The screen line's red is missing from the expected set: without a screen size not even the
    // movie, whose size is known, is drawn.
    EXPECT_EQ(colours(page.preview()), (QSet<QRgb>{0x101010, 0x000000}));
}

} // namespace

namespace {

// On the X platform, as the sheet opens at its own size: in every mode the
// preview stays above the "倍率" row, and no text is cut or covered.
class ItemResizePageOnX : public ItemResizePage {
  protected:
    // Opens the page over a row of these resize values at the sheet's own
    // size, then chooses each mode in turn as the operator does.
    void checkEveryModeFrom(const std::string &width, const std::string &height) {
        open({linkRow("a", 640, 480, width, height)}, {0});
        // Replaces the fixed size set by open, since the overlap is to be checked at the size the
        // sheet asks for.
        sheet->resize(sheet->sizeHint());
        QCoreApplication::processEvents();
        auto *mode = sheet->findChild<QComboBox *>("1031");
        auto *zoom = sheet->findChild<QComboBox *>("1075");
        auto *preview = sheet->findChild<QWidget *>("1074");
        ASSERT_TRUE(preview && mode && zoom);
        for (int m = 0; m < mode->count(); ++m) {
            // Adds the mode's index to any failure below, which would otherwise not say which pass
            // of the loop it came from.
            SCOPED_TRACE(m);
            mode->setCurrentIndex(m);
            // The sheet lays its page out again once the mode's controls show.
            EXPECT_TRUE(kiv::test::waitUntil(
                [&] { return preview->geometry().bottom() <= zoom->geometry().top(); }, 2000))
                << "preview " << preview->geometry().bottom() << " zoom " << zoom->geometry().top();
            // The text checks come after the wait, because they would measure the old positions
            // while the layout is still pending.
            kiv::test::expectNoClippedText(sheet.get());
            kiv::test::expectNoTextUnderControls(sheet.get());
        }
    }
};

TEST_F(ItemResizePageOnX, ThePreviewStaysAboveTheZoomRowInEveryMode) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    // The row has percentages, so the size row is already visible when the sheet takes its size.
    checkEveryModeFrom("50", "50");
}

// A row without resize values opens in the mode without the size row; the
// row that a screen mode shows takes room of its own.
TEST_F(ItemResizePageOnX, ThePreviewStaysAboveTheZoomRowWhenTheSizeRowAppears) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    checkEveryModeFrom("0", "0");
}

} // namespace
