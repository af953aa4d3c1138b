// The item property sheet and its "全般" and "サムネイル" pages: the models
// over rows of the sample library, the windows offscreen.
#include "ItemPageDoubles.h"
#include "ItemPropsTestSupport.h"

#include "kivtest/qtapp.h"
#include "kivtest/qtwait.h"
#include "kivtest/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using itemtest::Pairs;
using kiv::com::ComPtr;

// Each test starts from the my list Set 1 with three rows, the album Two with two and the
// LinkMovie list Links with two. Rows 0 and 2 of Set 1 share movie and frame 5, and row 1 differs
// in both. In Links the resize widths differ, 50 and 80, and the resize heights agree. Tests pick
// their rows by these likenesses, so a value changed here changes what they expect.
class ItemPropPages : public itemtest::ItemPropsFixture {
  protected:
    void SetUp() override {
        kiv::test::makeApplication("ItemProps_tests");
        start({{"MyLists/PlayList/Set 1.fpl",
                {{"type", "PlayList"}, {"title", "Set 1"}},
                {{{"title", "Rain"},
                  {"filename", "clips/rain.swf"},
                  {"thumbnailFile", "clips/rain.swf"},
                  {"thumbnailFileFrame", "5"}},
                 {{"title", "A&B <\"x\">"},
                  {"filename", "clips/intro.swf"},
                  {"thumbnailFile", "clips/intro.swf"},
                  {"thumbnailFileFrame", "2"}},
                 {{"title", "雨's"},
                  {"filename", "clips/rain.swf"},
                  {"thumbnailFile", "clips/rain.swf"},
                  {"thumbnailFileFrame", "5"}}}},
               {"Movies/Two.fpl",
                {{"type", "PlayList"}, {"title", "Two"}},
                {{{"title", "Rain"}, {"filename", "clips/rain.swf"}},
                 {{"title", "Intro"}, {"filename", "clips/intro.swf"}}}},
               {"MyLists/LinkMovie/Links.lm",
                {{"type", "LinkMovie"}, {"title", "Links"}},
                {{{"title", "A"},
                  {"movieName", "shapes\\gone-a.swf"},
                  {"movieWidth", "640"},
                  {"movieHeight", "480"},
                  {"resizeWidth", "50"},
                  {"resizeHeight", "50"}},
                 {{"title", "B"},
                  {"movieName", "shapes\\gone-b.swf"},
                  {"movieWidth", "320"},
                  {"movieHeight", "240"},
                  {"resizeWidth", "80"},
                  {"resizeHeight", "50"}}}}});
    }
    // Destroys the sheet while the listener and the doubles it refers to still exist. The order of
    // the members below would give the same.
    void TearDown() override { sheet.reset(); }

    ItemPropertiesRequest request(const std::string &type, const std::string &shelf,
                                  const std::string &title, std::vector<int> rows) {
        ComPtr<IPlayListBook> found = book(type, shelf, title);
        EXPECT_TRUE(found) << title;
        // The rows keep the order given, which tests later find again in the reports. No start
        // page is named here; a test that needs one sets activePageName on the result.
        return {type, shelf, library, found, std::move(rows), {}};
    }
    // The model over the rows, as the sheet initialises a page.
    void init(CItemPropPage &page, const ItemPropertiesRequest &r) {
        // Lets a model be tested without a window: its apply writes to the same library and
        // reports to the same listener as it would through the sheet.
        page.initialize(r.typeName, r.shelfName, r.library.get(), r.book.get(),
                        tool->getChapter(library.get(), r.book.get(), 0).get(), r.rows,
                        r.shelfName != "playlist");
        page.setListener(&listener);
    }
    // The sheet with the doubles' pages, shown.
    CPropertySheet &open(const ItemPropertiesRequest &r) {
        // The page makers read the settings in doubles as they run, so frames, readable and
        // failUpdate must be set before open.
        sheet = createItemPropSheet(*app, r, listener, nullptr, doubles.pages());
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    // Searches the whole sheet, but a page gets its controls when it is first shown; before that
    // its numbers give null.
    template <class T> T *control(int id) const {
        return sheet->findChild<T *>(QString::number(id));
    }
    // Looks the book up anew and so returns what the library holds, not what a page shows.
    std::string playList(int row, const std::string &keyword) {
        return field(book("PlayList", "playlist", "Set 1").get(), row, "PlayList", keyword);
    }
    std::string linkMovie(int row, const std::string &keyword) {
        return field(book("LinkMovie", "playlist", "Links").get(), row, "LinkMovie", keyword);
    }

    itemtest::ThumbnailDoubles doubles;
    CPlayListEventListener listener;
    std::unique_ptr<CPropertySheet> sheet;
};

// ---- the common page ----

TEST_F(ItemPropPages, OneRowShowsItsValuesAndTheTypesFields) {
    // Row 1 is B. A model that took the book's first row instead of the requested one would show A
    // with 640 and 50.
    CItemCommonModel model(*app);
    init(model, request("LinkMovie", "playlist", "Links", {1}));
    model.load();
    EXPECT_EQ(model.typeText, "LinkMovie");
    EXPECT_EQ(model.titleText, "B");
    EXPECT_EQ(model.movieWidthText, "320");
    EXPECT_EQ(model.movieHeightText, "240");
    EXPECT_EQ(model.resizeWidthText, "80");
    EXPECT_EQ(model.resizeHeightText, "50");
    EXPECT_TRUE(model.titleEnabled());
    // The target names a single row, so it is offered here; with two rows selected the button for
    // it is disabled.
    EXPECT_TRUE(model.targetEnabled());

    // PlayList rows have no sizes: their texts read "0" and their groups hide.
    CItemCommonModel playList(*app);
    init(playList, request("PlayList", "playlist", "Set 1", {0}));
    playList.load();
    EXPECT_EQ(playList.movieWidthText, "0");
    EXPECT_EQ(playList.resizeWidthText, "0");
    EXPECT_FALSE(playList.hasMovieWidth());
    EXPECT_FALSE(playList.hasResizeHeight());
}

TEST_F(ItemPropPages, TwoTitlesLeaveTheTitleEmptyDisabledAndUnwritten) {
    // The two rows differ in title and resize width and agree in resize height: a common value is
    // shown, a mixed one leaves its edit empty.
    open(request("LinkMovie", "playlist", "Links", {0, 1}));
    auto *title = control<QLineEdit>(1059);
    EXPECT_EQ(title->text(), "");
    EXPECT_FALSE(title->isEnabled());
    EXPECT_FALSE(control<QPushButton>(1029)->isEnabled()); // two rows
    EXPECT_EQ(control<QLineEdit>(1060)->text(), "");       // 50 and 80
    EXPECT_EQ(control<QLineEdit>(1061)->text(), "50");
    // OK with nothing typed. The empty title on show must not be written over "A" and "B".
    control<QPushButton>(1)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(linkMovie(0, "title"), "A");
    EXPECT_EQ(linkMovie(1, "title"), "B");
    EXPECT_FALSE(listener.isUpdated());
}

TEST_F(ItemPropPages, AWidthTypedForMixedRowsIsWrittenIntoEach) {
    // The widths 80 and 50 differ, so the edit starts empty and the keys typed are its whole
    // value, "60".
    open(request("LinkMovie", "playlist", "Links", {1, 0}));
    QTest::keyClicks(control<QLineEdit>(1060), "60");
    EXPECT_TRUE(sheet->button(CPropertySheet::IdApplyNow)->isEnabled());
    control<QPushButton>(1)->click();
    EXPECT_EQ(linkMovie(0, "resizeWidth"), "60");
    EXPECT_EQ(linkMovie(1, "resizeWidth"), "60");
    EXPECT_EQ(linkMovie(0, "resizeHeight"), "50");
    // Rows are reported in the order of the request, 1 before 0, and not in the order of the book.
    EXPECT_EQ(listener.changedRows, (std::vector<int>{1, 0}));
}

TEST_F(ItemPropPages, AResizeTextWithoutANumberIsWrittenEmpty) {
    struct Case {
        const char *typed;
        const char *written;
    };
    // "0" counts as no number, just like "abc" and an empty text: all three are written as "", and
    // "75" is kept. The passes share one library, so the last one also shows a size going into a
    // row that the earlier ones left empty.
    for (const Case c : {Case{"0", ""}, {"", ""}, {"abc", ""}, {"75", "75"}}) {
        CItemCommonModel model(*app);
        init(model, request("LinkMovie", "playlist", "Links", {0}));
        model.load();
        model.setResizeWidth(c.typed);
        model.setResizeHeight(c.typed);
        model.apply();
        EXPECT_EQ(linkMovie(0, "resizeWidth"), c.written) << c.typed;
        EXPECT_EQ(linkMovie(0, "resizeHeight"), c.written) << c.typed;
        EXPECT_EQ(linkMovie(0, "title"), "A");
    }
}

TEST_F(ItemPropPages, AlbumRowsAreReadOnly) {
    // No page factory is passed, so the player's own rule leaves the thumbnail page out, not the
    // one in the doubles.
    sheet = createItemPropSheet(*app, request("PlayList", "title", "Two", {1, 0}), listener);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    EXPECT_EQ(sheet->GetPageCount(), 1); // no thumbnail page for albums
    for (int id : {1059, 1060, 1061})
        EXPECT_TRUE(control<QLineEdit>(id)->isReadOnly()) << id;
    // These are key events, which a read-only edit drops, so OK has nothing to write or to report.
    QTest::keyClicks(control<QLineEdit>(1060), "9");
    control<QPushButton>(1)->click();
    EXPECT_FALSE(listener.isUpdated());
    EXPECT_EQ(field(book("PlayList", "title", "Two").get(), 0, "PlayList", "title"), "Rain");
    // OK over read-only rows has to pass quietly, not end in an error that the sheet caught and
    // logged.
    EXPECT_TRUE(logLines("error", "CItemPropSheet").empty());
}

TEST_F(ItemPropPages, OneRowPutsItsTargetTextOnTheClipboard) {
    open(request("PlayList", "playlist", "Set 1", {0}));
    // The clipboard is shared by the whole process, so it is emptied first; a text left there
    // earlier could otherwise pass for the result.
    QGuiApplication::clipboard()->clear();
    // On this page 1029 is the button that copies the target; in the book dialog the same number
    // is Apply.
    control<QPushButton>(1029)->click();
    // The target is a path of keys from the outside in: type, shelf, book title, chapter and row
    // title.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "<targets><target type=\"key\">PlayList</target><target type=\"key\">playlist"
              "</target><target type=\"key\">Set 1</target><target type=\"key\">parameter"
              "</target><target type=\"key\">Rain</target></targets>");
}

TEST_F(ItemPropPages, TheTargetTextEscapesMarkupCharactersOnly) {
    struct Case {
        int row;
        const char *title;
    };
    // The ampersand, the angle brackets and the double quote become entities. The apostrophe and
    // the Japanese letter of row 2 stay as they are.
    for (const Case c : {Case{1, "A&amp;B &lt;&quot;x&quot;&gt;"}, {2, "雨's"}}) {
        CItemCommonModel model(*app);
        init(model, request("PlayList", "playlist", "Set 1", {c.row}));
        // value_or turns a missing target into an empty text, so the comparison fails cleanly
        // instead of reading an empty optional.
        EXPECT_EQ(model.targetText().value_or(""),
                  std::string("<targets><target type=\"key\">PlayList</target><target "
                              "type=\"key\">playlist</target><target type=\"key\">Set 1</target>"
                              "<target type=\"key\">parameter</target><target type=\"key\">") +
                      c.title + "</target></targets>");
    }
    // Without a row the answer is an empty optional, not a target that stops at the chapter.
    CItemCommonModel none(*app);
    init(none, request("PlayList", "playlist", "Set 1", {}));
    EXPECT_FALSE(none.targetText());
}

// ---- the thumbnail page ----

TEST_F(ItemPropPages, TheThumbnailPageTakesFramesBelowTheMoviesFrameCount) {
    struct Case {
        int frame;
        bool accepted;
        const char *message;
    };
    // The parser double reports 120 frames, so 0 to 119 are valid: 120 is the first above and -1
    // the first below, each with its own message.
    for (const Case c : {Case{0, true, ""},
                         {119, true, ""},
                         {120, false, kFrameAboveLimit},
                         {-1, false, kFrameBelowZero}}) {
        doubles.messages.clear();
        // An accepted frame was written to the library by the pass before, so the row goes back to
        // 5, which every pass expects to load.
        setField(book("PlayList", "playlist", "Set 1").get(), 0, "PlayList", "thumbnailFileFrame",
                 "5");
        CItemThumbnailModel model(*app, doubles.parser(), doubles.services());
        init(model, request("PlayList", "playlist", "Set 1", {0}));
        model.load();
        EXPECT_EQ(model.frameCount, 120);
        EXPECT_EQ(model.frame, 5);
        // The row's file name is relative and is resolved below Movies in the data folder.
        EXPECT_EQ(model.moviePath, (dataFolder() / "Movies/clips/rain.swf").string());
        model.setFrame(c.frame);
        EXPECT_EQ(model.apply(doubles.messenger()), c.accepted) << c.frame;
        EXPECT_EQ(doubles.messages,
                  c.accepted ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    }
}

TEST_F(ItemPropPages, RowsOfDifferentMoviesOrAnUnreadableMovieOfferFrameZeroOnly) {
    CItemThumbnailModel mixed(*app, doubles.parser(), doubles.services());
    // Rows 0 and 1 name different movies, so there is no common path; the frame count falls back
    // to 1 and the frame to 0.
    init(mixed, request("PlayList", "playlist", "Set 1", {0, 1}));
    mixed.load();
    EXPECT_EQ(mixed.moviePath, "");
    EXPECT_EQ(mixed.frameCount, 1);
    EXPECT_EQ(mixed.frame, 0);

    // Set before the next model loads, because the maker copies the flag into each parser it
    // creates.
    doubles.readable = false;
    CItemThumbnailModel unreadable(*app, doubles.parser(), doubles.services());
    // Rows 0 and 2 agree on movie and frame, so frame 5 is still loaded from the rows. The count
    // falls to 1 because the parser refuses the movie, and apply then finds 5 out of range.
    init(unreadable, request("PlayList", "playlist", "Set 1", {0, 2}));
    unreadable.load();
    EXPECT_EQ(unreadable.frame, 5);
    EXPECT_EQ(unreadable.frameCount, 1);
    EXPECT_FALSE(unreadable.apply(doubles.messenger())); // frame 5 of 1

    // A movie named outside the type's folder is not read.
    setField(book("PlayList", "playlist", "Set 1").get(), 1, "PlayList", "thumbnailFile",
             "../../outside.swf");
    // The parser would now accept the movie, so a count of 1 can only come from the refused path.
    doubles.readable = true;
    CItemThumbnailModel outside(*app, doubles.parser(), doubles.services());
    init(outside, request("PlayList", "playlist", "Set 1", {1}));
    outside.load();
    EXPECT_EQ(outside.moviePath, "");
    EXPECT_EQ(outside.frameCount, 1);
    EXPECT_EQ(logLines("warn", "outside.swf").size(), 1u);
}

TEST_F(ItemPropPages, AFrameAboveTheLimitKeepsTheSheetOpenOnTheThumbnailPage) {
    ItemPropertiesRequest r = request("PlayList", "playlist", "Set 1", {0});
    r.activePageName = "Thumbnail";
    open(r);
    // Index 1 is the thumbnail page, after the common page at 0.
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(listener.activePageName, "Thumbnail");
    // The slider ends at the last frame, one below the count of 120.
    EXPECT_EQ(control<QSlider>(1081)->maximum(), 119);
    EXPECT_EQ(control<QSlider>(1081)->value(), 5);
    // Exactly one load carries the row's frame; the start makes no separate showFrame call.
    EXPECT_EQ(
        doubles.previewCalls,
        (std::vector<std::string>{"load " + (dataFolder() / "Movies/clips/rain.swf").string() +
                                  " " + std::to_string(0x302010) + " frame 5"}));
    auto *frame = control<QLineEdit>(1079);
    // The selection makes the typed digits replace the "5" instead of following it.
    frame->selectAll();
    QTest::keyClicks(frame, "120");
    // Only the last call is compared, since the edit may pass on a frame for each key on the way
    // to 120.
    EXPECT_EQ(doubles.previewCalls.back(), "frame 120");
    control<QPushButton>(1)->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_EQ(doubles.messages, std::vector<std::string>{kFrameAboveLimit});
    // The range is checked before any row is touched: a refused frame must not release references.
    EXPECT_TRUE(doubles.rowCalls.empty());

    // The slider writes its value into the edit. 7 is in range, so the same OK now saves and
    // closes the sheet.
    control<QSlider>(1081)->setValue(7);
    EXPECT_EQ(frame->text(), "7");
    control<QPushButton>(1)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(playList(0, "thumbnailFileFrame"), "7");
    EXPECT_EQ(listener.changedRows, std::vector<int>{0});
}

TEST_F(ItemPropPages, AnUnchangedFrameWritesAndReportsNothing) {
    CItemThumbnailModel model(*app, doubles.parser(), doubles.services());
    init(model, request("PlayList", "playlist", "Set 1", {0, 2}));
    model.load();
    // Both rows already hold 5. apply answers true because nothing was refused, but it touches no
    // references and tells the listener nothing.
    model.setFrame(5);
    EXPECT_TRUE(model.apply(doubles.messenger()));
    EXPECT_TRUE(doubles.rowCalls.empty());
    EXPECT_FALSE(listener.isUpdated());
}

TEST_F(ItemPropPages, EachChangedRowIsReleasedRenewedAndCountedAgain) {
    CItemThumbnailModel model(*app, doubles.parser(), doubles.services());
    init(model, request("PlayList", "playlist", "Set 1", {2, 1, 0}));
    model.load();
    // Row 1 is put on frame 0 after the model has loaded. apply compares each row's stored frame
    // with the new one, so it passes over row 1 and changes rows 2 and 0.
    setField(book("PlayList", "playlist", "Set 1").get(), 1, "PlayList", "thumbnailFileFrame", "0");
    // The rows name different movies, so the frame count is 1 and 0 is the only frame that apply
    // accepts here.
    model.setFrame(0);
    EXPECT_TRUE(model.apply(doubles.messenger()));
    // The references are dropped before the renewal and counted again after it, so that the files
    // held afterwards are the ones counted. One row is finished before the next begins, in the
    // order of the request.
    EXPECT_EQ(doubles.rowCalls, (std::vector<std::string>{"ref- 2", "update", "ref+ 2", "ref- 0",
                                                          "update", "ref+ 0"}));
    EXPECT_EQ(playList(0, "thumbnailFileFrame"), "0");
    EXPECT_EQ(playList(2, "thumbnailFileFrame"), "0");
    EXPECT_EQ(listener.changedRows, (std::vector<int>{2, 0}));
}

// A failing renewal must not leave the row's files without references: they
// would be swept to the trash at exit while the row still uses them.
TEST_F(ItemPropPages, AFailedRenewalStillCountsTheRowsFilesAgain) {
    doubles.failUpdate = true;
    CItemThumbnailModel model(*app, doubles.parser(), doubles.services());
    init(model, request("PlayList", "playlist", "Set 1", {0, 2}));
    model.load();
    model.setFrame(3);
    // The error ends apply at the first row: row 2 is not reached, but row 0 gets its "ref+"
    // before the error leaves.
    EXPECT_THROW(model.apply(doubles.messenger()), kiv::com::ComError);
    EXPECT_EQ(doubles.rowCalls, (std::vector<std::string>{"ref- 0", "update", "ref+ 0"}));
    // The listener hears of row 0 in spite of the error, so a caller still learns that the row may
    // have changed.
    EXPECT_EQ(listener.changedRows, std::vector<int>{0});

    // Through the sheet the error is logged and the sheet stays open.
    doubles.rowCalls.clear();
    // Row 2 was not reached by the failed run and still holds frame 5, so the slider's 9 is a
    // change and leads to a renewal.
    ItemPropertiesRequest r = request("PlayList", "playlist", "Set 1", {2});
    r.activePageName = "Thumbnail";
    open(r);
    control<QSlider>(1081)->setValue(9);
    control<QPushButton>(1)->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(doubles.rowCalls, (std::vector<std::string>{"ref- 2", "update", "ref+ 2"}));
    // The sheet catches the error in its OnApply and logs it once; it does not reach the event
    // loop.
    EXPECT_EQ(logLines("error", "CItemPropSheet::OnApply()").size(), 1u);
}

// With the player's file resource and updater: a thumbnail size of 0 makes
// the updater raise, and the row's references come back all the same.
TEST_F(ItemPropPages, TheRealUpdatersFailureLeavesTheReferenceCountAsItWas) {
    // Reads the reference count of one file in PlayList's file resource. -1 stands for a file
    // without a counter and so differs from a count of 0.
    auto count = [this](const std::string &path) {
        ComPtr<_kivVJRefCounters> counters;
        app->getFileResource("PlayList")->get_refCounters(counters.put());
        ComPtr<_kivVJRefCounter> counter;
        counters->getNamedItem(kiv::com::Bstr::fromUtf8(path), counter.put());
        LONG value = -1;
        if (counter)
            counter->get_referenceCount(&value);
        return value;
    };
    app->setProfileString("PLAYLIST_THUMBNAIL_WIDTH", "0");
    const std::string path = "clips/rain.swf";
    const LONG before = count(path);
    // Gives the last comparison its meaning: with no references at the start, an equal count at
    // the end would prove nothing.
    ASSERT_GT(before, 0);
    // No row services are passed, so the model uses the player's own reference counting and
    // updater; the parser alone is still a double.
    CItemThumbnailModel model(*app, doubles.parser());
    init(model, request("PlayList", "playlist", "Set 1", {0}));
    model.load();
    model.setFrame(4);
    EXPECT_THROW(model.apply(doubles.messenger()), kiv::com::ComError);
    // Compares before and after instead of a fixed number, since rows of more than one book use
    // this movie.
    EXPECT_EQ(count(path), before);
}

// ---- the sheet ----

TEST_F(ItemPropPages, TheSheetStartsOnTheStoredPageOrTheFirst) {
    struct Case {
        const char *type;
        const char *stored;
        int index;
        const char *start;
    };
    // LinkMovie has three pages, with Resize at index 2. PlayList has no such page and starts at
    // index 0, as it does when no name is stored.
    for (const Case c : {Case{"LinkMovie", "Resize", 2, "Resize"},
                         {"PlayList", "Resize", 0, "Common"},
                         {"PlayList", "", 0, "Common"}}) {
        // The listener keeps the last page name, so it is renewed for each case; a name from the
        // case before could otherwise pass for this one's.
        listener = CPlayListEventListener();
        ItemPropertiesRequest r = request(
            c.type, "playlist", c.type == std::string("LinkMovie") ? "Links" : "Set 1", {0});
        r.activePageName = c.stored;
        open(r);
        EXPECT_EQ(sheet->GetActiveIndex(), c.index) << c.type << " " << c.stored;
        EXPECT_EQ(listener.activePageName, c.start);
        // Pages are made on first show.
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            EXPECT_EQ(sheet->GetPage(i)->isInitialized(), i == c.index);
        // Changing the tab must reach the listener as well. For PlayList this moves from Common to
        // Thumbnail; in the LinkMovie case the last page is already the current one and its name
        // stays.
        sheet->tabs()->setCurrentIndex(sheet->GetPageCount() - 1);
        EXPECT_EQ(
            listener.activePageName,
            dynamic_cast<CItemPropPage *>(sheet->GetPage(sheet->GetPageCount() - 1))->getName());
        // Closed before the next case assigns the listener anew, since the sheet still refers to
        // it.
        sheet.reset();
    }
}

TEST_F(ItemPropPages, ApplyWritesAtOnceAndIsDisabledUntilTheNextChange) {
    open(request("LinkMovie", "playlist", "Links", {0}));
    QPushButton *apply = sheet->button(CPropertySheet::IdApplyNow);
    EXPECT_FALSE(apply->isEnabled());
    // The keys follow the text already there, so "A" becomes "A2".
    QTest::keyClicks(control<QLineEdit>(1059), "2");
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(linkMovie(0, "title"), "A2");
    // Cancel closes the sheet but takes nothing back: "A2" was written by Apply.
    control<QPushButton>(2)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(linkMovie(0, "title"), "A2");
    // Row 0 is listed once; closing the sheet must not report it a second time.
    EXPECT_EQ(listener.changedRows, std::vector<int>{0});
}

} // namespace

namespace {

// The modal launch as the My List dialog makes it: the operator's part runs
// from the sheet's own event loop.
TEST_F(ItemPropPages, TheLaunchReportsThePageLastShownAndTheRowsChanged) {
    // Queued before the launch, which blocks until the sheet closes. When the timer fires, the
    // sheet is the active modal widget.
    QTimer::singleShot(0, [] {
        auto *sheet = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowTitle(), "アイテムのプロパティ");
        // The page made on the first show fits in the sheet.
        QApplication::processEvents();
        EXPECT_GE(sheet->width(), sheet->sizeHint().width());
        EXPECT_GE(sheet->height(), sheet->sizeHint().height());
        sheet->findChild<QPushButton *>("1")->click();
    });
    ItemPropertiesRequest r = request("PlayList", "title", "Two", {1});
    r.activePageName = "Thumbnail"; // albums have no such page
    const ItemPropertiesOutcome outcome = runItemProperties(*app, r);
    // accepted tells that OK was pressed and updated that a row was changed; here the first holds
    // without the second.
    EXPECT_TRUE(outcome.accepted);
    EXPECT_FALSE(outcome.updated);
    // The requested name does not fit an album, so the outcome gives the page the sheet really
    // started on.
    EXPECT_EQ(outcome.startPageName, "Common");
    EXPECT_EQ(outcome.activePageName, "Common");
    EXPECT_TRUE(outcome.changedRows.empty());
}

} // namespace

namespace {

// On the X platform, where layout uses the installed face as a person sees
// it: the real sheet of a row of each kind (a link movie, a my-list row with
// its thumbnail frame, an album's read-only row, several rows at once),
// opened as the My List dialog opens it, shows every page whole (the resize
// page in each of its modes): the sheet is as large as its pages need and no
// text is cut or covered.
using ItemPropPagesOnX = ItemPropPages;

TEST_F(ItemPropPagesOnX, EveryPageShowsItsWholeTexts) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    struct Case {
        const char *type, *shelf, *title;
        std::vector<int> rows;
    };
    // The cases cover the different sets of pages: three for the link movie, two for the my-list
    // rows and one for the album. The last takes two rows of the same movie, so its thumbnail page
    // still has a movie in common.
    const Case cases[] = {{"LinkMovie", "playlist", "Links", {0}},
                          {"PlayList", "playlist", "Set 1", {0}},
                          {"PlayList", "title", "Two", {1}},
                          {"PlayList", "playlist", "Set 1", {0, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.title + " rows " +
                     std::to_string(c.rows.size()));
        // The whole walk over pages and modes runs inside this one callback, while the launch
        // below is blocked in its event loop.
        QTimer::singleShot(0, [] {
            auto *sheet = dynamic_cast<CPropertySheet *>(QApplication::activeModalWidget());
            ASSERT_TRUE(sheet);
            for (int page = 0; page < sheet->GetPageCount(); ++page) {
                sheet->SetActivePage(page);
                QApplication::processEvents();
                auto *mode = sheet->findChild<QComboBox *>("1031");
                // The mode box counts only while it is visible: a page made earlier keeps its
                // controls when another page is shown. Pages without the box are checked once.
                const int modes = mode && mode->isVisible() ? mode->count() : 1;
                for (int m = 0; m < modes; ++m) {
                    SCOPED_TRACE(std::to_string(page) + " mode " + std::to_string(m));
                    if (mode && mode->isVisible())
                        mode->setCurrentIndex(m);
                    // The mode can change which texts are on show, so the new layout has to be
                    // processed before anything is measured.
                    QApplication::processEvents();
                    // A window's new size comes back from the X server: on a
                    // busy machine after the first round of events. A sheet
                    // that never grows still fails below.
                    kiv::test::waitUntil(
                        [sheet] {
                            return sheet->width() >= sheet->sizeHint().width() &&
                                   sheet->height() >= sheet->sizeHint().height();
                        },
                        5000);
                    EXPECT_GE(sheet->width(), sheet->sizeHint().width());
                    EXPECT_GE(sheet->height(), sheet->sizeHint().height());
                    kiv::test::expectNoClippedText(sheet);
                    kiv::test::expectNoTextUnderControls(sheet);
                }
            }
            // Cancel ends the modal loop and writes nothing, so the next case starts from the same
            // library and accepted is false.
            sheet->findChild<QPushButton *>("2")->click();
        });
        // No page factory is passed, so these are the player's own pages and not the ones with
        // doubles.
        const ItemPropertiesOutcome outcome =
            runItemProperties(*app, request(c.type, c.shelf, c.title, c.rows));
        EXPECT_FALSE(outcome.accepted);
    }
}

} // namespace
