// The book property dialog offscreen over books of the sample library.
#include "ItemPropsTestSupport.h"

#include "itemprops/BookPropDlg.h"
#include "itemprops/ItemProperties.h"

#include "kivtest/qtapp.h"
#include "kivtest/widgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using itemtest::Pairs;

// Each test gets three books: the album Held on the title shelf, and the my lists Mine and NoUrl
// on the playlist shelf, where NoUrl lacks the organizerUrl attribute. open shows the dialog
// without a modal loop, so a test can work its controls directly and then look into the library.
class BookPropDlg : public itemtest::ItemPropsFixture {
  protected:
    void SetUp() override {
        kiv::test::makeApplication("ItemProps_tests");
        const std::vector<Pairs> row = {{{"title", "Rain"}, {"filename", "clips/rain.swf"}}};
        start({{"Movies/Held.fpl",
                {{"type", "PlayList"},
                 {"title", "Held"},
                 {"organizer", "Org"},
                 {"organizerUrl", "http://org"}},
                row},
               {"MyLists/PlayList/Mine.fpl",
                {{"type", "PlayList"},
                 {"title", "Mine"},
                 {"organizer", "Ann"},
                 {"organizerUrl", "http://ann"}},
                row},
               {"MyLists/PlayList/NoUrl.fpl",
                {{"type", "PlayList"}, {"title", "NoUrl"}, {"organizer", "Bo"}},
                row}});
    }

    // The dialog over the book, shown.
    CBookPropDlg &open(const std::string &shelf, const std::string &title, bool readOnly) {
        // The book is looked up by its present title, so after a rename it has to be asked for by
        // the new one. A second open in the same test replaces the former dialog.
        target = book("PlayList", shelf, title);
        // EXPECT and not ASSERT, because open returns a value and the ASSERT macros need a
        // function returning void.
        EXPECT_TRUE(target) << title;
        dialog = std::make_unique<CBookPropDlg>(
            *app, [this](const std::string &type, const std::string &name) {
                // Records each book the dialog reports as "type/title"; an empty list therefore
                // means that no report was made.
                activeSet.push_back(type + "/" + name);
            });
        dialog->setReadOnly(readOnly);
        dialog->setBook(
            library.get(), target.get(),
            tool->getChapter(library.get(), target.get(), CPlayListTool::AttributeChapter).get());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }
    // Controls carry their number as object name. A number the dialog does not have gives null.
    QLineEdit *edit(int id) const { return dialog->findChild<QLineEdit *>(QString::number(id)); }
    QPushButton *button(int id) const {
        return dialog->findChild<QPushButton *>(QString::number(id));
    }
    // Types at the end of the edit, as the operator does.
    void type(int id, const QString &text) {
        // The cursor goes to the end without selecting, so the keys are appended: "Ann" and "2"
        // give "Ann2". They are key events, which a read-only edit ignores, whereas setText would
        // change it all the same.
        QLineEdit *line = edit(id);
        line->setFocus();
        line->end(false);
        QTest::keyClicks(line, text);
    }
    std::vector<std::string> myLists() { return bookTags(library.get(), "PlayList", "playlist"); }

    // Kept beside the dialog so that a test can read the book's attributes after OK, even when its
    // title has changed.
    kiv::com::ComPtr<IPlayListBook> target;
    std::unique_ptr<CBookPropDlg> dialog;
    std::vector<std::string> activeSet;
};

// The numbers used throughout: 1059 is the title, 1060 the organizer, 1062 its URL, 1057 the type
// and 1056 the path. Button 1029 is Apply, 1 is OK and 2 is Cancel.
TEST_F(BookPropDlg, ShowsTheAttributesWithApplyDisabledAtFirst) {
    open("playlist", "Mine", false);
    EXPECT_EQ(dialog->objectName(), "146");
    EXPECT_EQ(dialog->windowTitle(), "項目のプロパティ");
    EXPECT_EQ(edit(1059)->text(), "Mine");
    EXPECT_EQ(edit(1057)->text(), "PlayList");
    EXPECT_EQ(edit(1060)->text(), "Ann");
    EXPECT_EQ(edit(1062)->text(), "http://ann");
    // SetUp gives the book no path, so the expected text is read back from the attribute chapter.
    EXPECT_EQ(edit(1056)->text().toStdString(), attribute(target.get(), "path"));
    EXPECT_TRUE(edit(1057)->isReadOnly());
    EXPECT_TRUE(edit(1056)->isReadOnly());
    // The edit has to exist, as its pointer is used here, but it stays hidden even while the
    // dialog is shown.
    EXPECT_FALSE(edit(1058)->isVisible());
    EXPECT_FALSE(button(1029)->isEnabled());
    EXPECT_FALSE(edit(1059)->isReadOnly());
}

// The colour an edit shows behind its text, at its right end.
QRgb background(QLineEdit *edit) {
    const QImage picture = edit->grab().toImage();
    // Six pixels in from the right at half height lies inside the edit's border and beyond the
    // letters of a short text.
    return picture.pixel(picture.width() - 6, picture.height() / 2);
}

// An album, whose fields are read-only, and a my list.
struct BookCase {
    const char *shelf, *title;
    bool readOnly;
};
// The flag is part of the case because open hands it to the dialog; the dialog is not asked to
// work it out from the shelf.
const BookCase AlbumAndMyList[] = {{"title", "Held", true}, {"playlist", "Mine", false}};

// Fields that take no typing show on the dialog's face; those that do, on the
// edit colour.
TEST_F(BookPropDlg, ReadOnlyFieldsLookReadOnly) {
    for (const BookCase &c : AlbumAndMyList) {
        SCOPED_TRACE(c.title);
        open(c.shelf, c.title, c.readOnly);
        // The corner pixel lies in the dialog's margin, where no control covers the face colour.
        const QRgb face = dialog->grab().toImage().pixel(2, 2);
        // Type and path take no typing in either case, so they must match the face both times; the
        // three edits after them change with the flag.
        for (int id : {1057, 1056})
            EXPECT_EQ(background(edit(id)), face) << id;
        for (int id : {1059, 1060, 1062}) {
            if (c.readOnly)
                EXPECT_EQ(background(edit(id)), face) << id;
            else
                EXPECT_NE(background(edit(id)), face) << id;
        }
    }
}

TEST_F(BookPropDlg, AnAlbumIsReadOnlyAndOkWritesNothing) {
    open("title", "Held", true);
    for (int id : {1059, 1060, 1062}) {
        EXPECT_TRUE(edit(id)->isReadOnly()) << id;
        // The keys must leave no mark: the texts stay, Apply stays disabled, and OK finds nothing
        // to write.
        type(id, "x");
    }
    EXPECT_EQ(edit(1060)->text(), "Org");
    EXPECT_FALSE(button(1029)->isEnabled());
    button(1)->click();
    // isApplied tells whether something was written, not which button closed the dialog: OK was
    // pressed and it is still false.
    EXPECT_FALSE(dialog->isApplied());
    EXPECT_EQ(attribute(target.get(), "organizer"), "Org");
    EXPECT_EQ(attribute(target.get(), "organizerUrl"), "http://org");
    EXPECT_TRUE(book("PlayList", "title", "Held"));
    EXPECT_TRUE(activeSet.empty());
}

// Only the organizer changes, yet OK also reports "PlayList/Mine". The title step thus runs with
// the title the book already has, and must neither lose the book nor refuse its own name as taken.
TEST_F(BookPropDlg, OkWritesAChangedOrganizerAndRenamesToTheSameTitle) {
    open("playlist", "Mine", false);
    type(1060, "2");
    EXPECT_TRUE(button(1029)->isEnabled());
    button(1)->click();
    EXPECT_TRUE(dialog->isApplied());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(attribute(target.get(), "organizer"), "Ann2");
    EXPECT_EQ(attribute(target.get(), "organizerUrl"), "http://ann");
    EXPECT_EQ(attribute(target.get(), "title"), "Mine");
    EXPECT_EQ(activeSet, std::vector<std::string>{"PlayList/Mine"});
    EXPECT_TRUE(book("PlayList", "playlist", "Mine"));
}

// Apply writes at once, and Cancel drops just what was typed after it: the URL keeps its "/x"
// while the organizer goes back to "Ann".
TEST_F(BookPropDlg, ApplyThenCancelKeepsTheAppliedChange) {
    open("playlist", "Mine", false);
    type(1062, "/x");
    button(1029)->click();
    EXPECT_FALSE(button(1029)->isEnabled());
    EXPECT_EQ(attribute(target.get(), "organizerUrl"), "http://ann/x");
    type(1060, "-not-applied");
    button(2)->click();
    // Rejected and applied hold at the same time, so a caller must ask isApplied, not the dialog's
    // result, whether the book changed.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->isApplied());
    EXPECT_EQ(attribute(target.get(), "organizerUrl"), "http://ann/x");
    EXPECT_EQ(attribute(target.get(), "organizer"), "Ann");
}

TEST_F(BookPropDlg, ATitleWithBlanksAroundItRenamesToTheTrimmedTitle) {
    open("playlist", "Mine", false);
    edit(1059)->setText("  New  ");
    EXPECT_EQ(edit(1059)->text(), "  New  "); // the control keeps what was typed
    button(1)->click();
    EXPECT_TRUE(book("PlayList", "playlist", "New"));
    // It is a rename and not a copy: the old title must no longer find a book.
    EXPECT_FALSE(book("PlayList", "playlist", "Mine"));
    EXPECT_EQ(activeSet, std::vector<std::string>{"PlayList/New"});
}

TEST_F(BookPropDlg, BlanksAtTheTitlesEndsDoNotEnableApply) {
    open("playlist", "Mine", false);
    // The title is compared without the blanks at its ends, so "Mine " and then " Mine " both
    // count as unchanged.
    type(1059, " ");
    EXPECT_FALSE(button(1029)->isEnabled());
    edit(1059)->setCursorPosition(0);
    QTest::keyClicks(edit(1059), " ");
    EXPECT_FALSE(button(1029)->isEnabled());
    // An ideographic space is part of a title.
    edit(1059)->end(false);
    // QString::trimmed would take U+3000 off as white space, so this check fails if the dialog
    // trims the title that way.
    edit(1059)->insert(QString::fromUtf8("\u3000"));
    EXPECT_TRUE(button(1029)->isEnabled());
}

// A book without the organizer rows shows them empty; what the operator types
// there is kept in new rows and shown when the dialog opens again, and a
// field left empty adds no row.
TEST_F(BookPropDlg, AMissingOrganizerRowIsMadeForAValueTyped) {
    open("playlist", "NoUrl", false);
    EXPECT_EQ(edit(1062)->text(), "");
    type(1060, "!");
    button(1)->click();
    EXPECT_TRUE(dialog->isApplied());
    EXPECT_EQ(attribute(target.get(), "organizerUrl"), "(none)");
    EXPECT_EQ(attribute(target.get(), "organizer"), "Bo!");

    // The second dialog starts from what the first one wrote, so "Bo!" must also survive a save in
    // which only the URL was typed.
    open("playlist", "NoUrl", false);
    type(1062, "http://new");
    button(1)->click();
    EXPECT_EQ(attribute(target.get(), "organizerUrl"), "http://new");
    EXPECT_EQ(attribute(target.get(), "organizer"), "Bo!");
    open("playlist", "NoUrl", false);
    EXPECT_EQ(edit(1062)->text(), "http://new");
    EXPECT_EQ(edit(1060)->text(), "Bo!");
}

// A book whose type names no list type has no creation parameter and no
// stack: the rename is left out, the organizer fields are still written and
// nothing raises.
TEST_F(BookPropDlg, ABookOfAnUnknownTypeKeepsItsTitleAndGetsItsOrganizer) {
    target = book("PlayList", "playlist", "Mine");
    ASSERT_TRUE(target);
    kiv::com::ComPtr<IKWBField> typeField = tool->getAttributeField(
        tool->getChapter(library.get(), target.get(), CPlayListTool::AttributeChapter).get(),
        "type");
    ASSERT_TRUE(typeField);
    // Only the attribute is overwritten. The book stays on its shelf, so open still finds it under
    // PlayList.
    typeField->put_value(kiv::com::Bstr::fromUtf8("Nope"));
    open("playlist", "Mine", false);
    EXPECT_EQ(edit(1057)->text(), "Nope");
    type(1059, "Other");
    type(1060, "!");
    button(1)->click();
    EXPECT_TRUE(dialog->isApplied());
    EXPECT_EQ(attribute(target.get(), "organizer"), "Ann!");
    EXPECT_EQ(attribute(target.get(), "title"), "Mine");
    EXPECT_TRUE(book("PlayList", "playlist", "Mine"));
    // With the rename left out the callback is not called either, while isApplied is true on
    // account of the organizer alone.
    EXPECT_TRUE(activeSet.empty());
    EXPECT_TRUE(logLines("error", "CBookPropDlg").empty());
}

} // namespace

namespace {

TEST_F(BookPropDlg, TheLaunchAnswersWhetherAChangeWasApplied) {
    target = book("PlayList", "playlist", "Mine");
    // runBookProperties blocks until the dialog closes, so the operator's part is queued
    // beforehand. The timer fires once the dialog's event loop runs, when the dialog is the active
    // modal widget.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit *>("1060")->setText("Cy");
        dialog->findChild<QPushButton *>("1")->click();
    });
    std::vector<std::string> remembered;
    EXPECT_TRUE(runBookProperties(
        *app,
        [&](const std::string &type, const std::string &title) {
            remembered.push_back(type + "/" + title);
        },
        library.get(), target.get(), false));
    EXPECT_EQ(attribute(target.get(), "organizer"), "Cy");
    // The launch passes the callback on to the dialog, so the book is reported although its title
    // was not touched.
    EXPECT_EQ(remembered, std::vector<std::string>{"PlayList/Mine"});
}

} // namespace

namespace {

// On the X platform, with the installed face, as a person sees it: the
// dialog of an album (read-only) and of a my list shows every text whole and
// uncovered.
using BookPropDlgOnX = BookPropDlg;

// The alias is enough to give this test a suite name of its own, which a test filter can select,
// while it shares the fixture.
TEST_F(BookPropDlgOnX, ShowsEveryTextWhole) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    for (const BookCase &c : AlbumAndMyList) {
        SCOPED_TRACE(c.title);
        open(c.shelf, c.title, c.readOnly);
        // Lets pending layout and paint events run before the texts are measured.
        QApplication::processEvents();
        kiv::test::expectNoClippedText(dialog.get());
        kiv::test::expectNoTextUnderControls(dialog.get());
    }
}

} // namespace
