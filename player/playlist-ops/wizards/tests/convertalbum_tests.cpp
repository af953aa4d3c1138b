// The convert-album wizard's controller over the sample library.
#include "PlayListToolTestSupport.h"

#include "wizards/ConvertAlbumWizard.h"

#include <gtest/gtest.h>

namespace {

// Each test has to run begin first, because wizard() dereferences made, which is null until then.
class ConvertAlbumWizard : public lumoratest::PlayListToolFixture {
  protected:
    void begin(IPlayListBook *book, const std::string &type = "PlayList") {
        made = std::make_unique<CConvertAlbumDlg>(
            *tool, [this](const std::string &text) { messages.push_back(text); });
        auto myLists = tool->getShelf(library.get(), type, "playlist");
        auto albums = tool->getShelf(library.get(), type, "title");
        // A failed assertion here leaves only begin, so the wizard is not started but the calling
        // test goes on.
        ASSERT_TRUE(
            wizard().setParameters({type, library.get(), myLists.get(), book, albums.get()}));
        wizard().start();
    }
    // Next with the title; the page it lands on.
    int nextWith(const std::string &title) {
        wizard().setTitle(title);
        wizard().next();
        return wizard().activePage();
    }

    std::vector<std::string> messages;
    std::unique_ptr<CConvertAlbumDlg> made;
    CConvertAlbumDlg &wizard() { return *made; }
};

TEST_F(ConvertAlbumWizard, ProposesTheMyListsTitleAndRefusesOnlyAnExactAlbumTitle) {
    begin(myList("Favourites").get());
    EXPECT_EQ(wizard().getType(), "PlayList");
    EXPECT_EQ(wizard().getLibrary(), library.get());
    EXPECT_EQ(wizard().getBook(), myList("Favourites").get());
    EXPECT_EQ(wizard().getTitle(), "Favourites");
    EXPECT_EQ(wizard().activePage(), 0);
    EXPECT_EQ(wizard().buttons(), 2);

    struct Case {
        const char *title;
        const char *message; // null: accepted
    };
    // Titles are compared exactly, and with albums alone: "Opening" is refused but "opening"
    // passes, and "Favourites" passes although a my list has that title. A refusal stays on page 0
    // and an accepted title moves to page 1, so back() at the head of each pass returns to page 0.
    // On the first pass it is called on page 0 already and must do no harm.
    for (const Case &each :
         {Case{"", "タイトルが未入力です。"}, Case{"Opening", "同名のアルバムが存在しています。"},
          Case{"Ten", "同名のアルバムが存在しています。"}, Case{"opening", nullptr},
          Case{"Shapes", nullptr}, Case{"Favourites", nullptr}}) {
        SCOPED_TRACE(each.title);
        messages.clear();
        wizard().back();
        EXPECT_EQ(nextWith(each.title), each.message ? 0 : 1);
        EXPECT_EQ(messages, each.message ? std::vector<std::string>{each.message}
                                         : std::vector<std::string>{});
    }
    // The last case was accepted, so the wizard now stands on page 1, where finish succeeds.
    EXPECT_EQ(wizard().buttons(), 5);
    EXPECT_TRUE(wizard().finish());
}

TEST_F(ConvertAlbumWizard, BackKeepsTheTitleAndFinishEndsOnTheReportPage) {
    begin(myList("Favourites").get());
    // Finish is refused on page 0, and the wizard must still be usable afterwards.
    EXPECT_FALSE(wizard().finish());
    EXPECT_EQ(nextWith("New album"), 1);
    wizard().back();
    EXPECT_EQ(wizard().activePage(), 0);
    EXPECT_EQ(wizard().getTitle(), "New album");
    wizard().next();
    EXPECT_TRUE(wizard().finish());
}

TEST_F(ConvertAlbumWizard, WithoutAnAttributeChapterTheTitleStartsEmpty) {
    begin(nullptr);
    EXPECT_EQ(wizard().getTitle(), "");
    EXPECT_EQ(wizard().activePage(), 0);
}

} // namespace
