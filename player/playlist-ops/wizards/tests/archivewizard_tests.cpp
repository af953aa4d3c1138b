// The archive wizard's controller without a window, over the sample library.
#include "PlayListToolTestSupport.h"
#include "WizardTestSupport.h"

#include "wizards/ArchiveWizard.h"

#include "kivcom/com.h"

#include <gtest/gtest.h>

using namespace wizardtest;

namespace {

// Drives the dialog's controller directly, with the messages it would show collected in a list.
// Each test begins on page 0 of a started wizard.
class ArchiveWizard : public lumoratest::PlayListToolFixture {
  protected:
    void SetUp() override {
        PlayListToolFixture::SetUp();
        // The library is set before start, so the wizard has its books from the first step.
        wizard.setLibrary(library.get());
        wizard.start();
    }

    // The active page and its button mask, compared together so that a step cannot change one
    // unnoticed.
    std::pair<int, int> page() const { return {wizard.activePage(), wizard.buttons()}; }

    // "TYPE NAMESPACE TITLE" of each entry.
    static std::vector<std::string> texts(const std::vector<PlayListTool::ArchiveInformation> &in) {
        // An empty namespace leaves two spaces in a row, as in "PlayList  Ten" for an album.
        std::vector<std::string> result;
        for (const auto &each : in) {
            kiv::com::Bstr tag;
            each.book->get_tagName(tag.put());
            result.push_back(each.type + " " + each.nameSpace + " " + tag.utf8());
        }
        return result;
    }

    // The item of a path of texts from a root, "PlayList/アルバム/Opening".
    CheckTreeCtrl::Item item(const std::string &path) {
        // Walks down one level for each part of the path, beginning with the roots as the children
        // of NullItem. The first child with a matching text is taken, so of two albums titled
        // Opening only the first can be reached. A part that matches nothing ends the search with
        // NullItem.
        CheckTreeCtrl::Item found = CheckTreeCtrl::NullItem;
        std::size_t from = 0;
        while (from <= path.size()) {
            // The last part has no slash, so its end is cut to the path's size. For "PlayList" end
            // is 8, from becomes 9 and the loop stops.
            const std::size_t end = std::min(path.find('/', from), path.size());
            const std::string part = path.substr(from, end - from);
            CheckTreeCtrl::Item next = CheckTreeCtrl::NullItem;
            for (CheckTreeCtrl::Item child : wizard.tree().getChildren(found))
                if (wizard.tree().getText(child) == part) {
                    next = child;
                    break;
                }
            if (next == CheckTreeCtrl::NullItem)
                return next;
            found = next;
            from = end + 1;
        }
        return found;
    }

    // Declared before the wizard, whose callback writes to it, so it is destroyed after the
    // wizard.
    std::vector<std::string> messages;
    CArchiveWizardDlg wizard{[this](const std::string &text) { messages.push_back(text); }};
};

TEST_F(ArchiveWizard, PagesAndButtonsFollowTheJumpTable) {
    using P = std::pair<int, int>;
    EXPECT_EQ(page(), P(0, 2));
    // Kinds 0-2 go straight to the file page and back.
    wizard.setMethod(0);
    wizard.next();
    EXPECT_EQ(page(), P(2, 5));
    wizard.back();
    EXPECT_EQ(page(), P(0, 2));
    // Passing from page 0 to page 2 must not build the tree page on the way.
    EXPECT_FALSE(wizard.isPageBuilt(1));

    // Kind 3 passes the tree page both ways.
    wizard.setMethod(3);
    wizard.next();
    EXPECT_EQ(page(), P(1, 3));
    wizard.next();
    EXPECT_EQ(page(), P(2, 5));
    wizard.back();
    EXPECT_EQ(page(), P(1, 3));
    wizard.back();
    EXPECT_EQ(page(), P(0, 2));

    // Back on the file page returns to the page the operator came from.
    wizard.next();
    // Kind 3 is still set, so this pair goes to the tree page and back. The later step back from
    // the file page must then lead to page 0, not to the tree page visited here.
    wizard.back();
    wizard.setMethod(0);
    wizard.next();
    EXPECT_EQ(page(), P(2, 5));
    wizard.back();
    EXPECT_EQ(page(), P(0, 2));
}

TEST_F(ArchiveWizard, OnlyTheKnownRequestsAreAnswered) {
    for (int request : {0, 4, -2}) {
        // A refused request returns 0 and leaves both the active page and the remembered page as
        // they were; -1 means none is remembered yet.
        EXPECT_EQ(wizard.querySiblings(request), 0) << request;
        EXPECT_EQ(wizard.activePage(), 0);
        EXPECT_EQ(wizard.rememberedPage(), -1);
    }
    // An accepted request moves to the file page and remembers page 0 as the way back.
    EXPECT_EQ(wizard.querySiblings(3), 1);
    EXPECT_EQ(wizard.activePage(), 2);
    EXPECT_EQ(wizard.rememberedPage(), 0);
}

TEST_F(ArchiveWizard, TheKindsTakeAllBooksButRepeatEffect) {
    std::vector<PlayListTool::ArchiveInformation> all, myLists, albums, none;
    ASSERT_TRUE(wizard.getArchiveInformation(0, all));
    ASSERT_TRUE(wizard.getArchiveInformation(1, myLists));
    ASSERT_TRUE(wizard.getArchiveInformation(2, albums));
    // Kinds outside 0 to 3 are refused and leave the list empty.
    EXPECT_FALSE(wizard.getArchiveInformation(4, none));
    EXPECT_FALSE(wizard.getArchiveInformation(-1, none));
    EXPECT_TRUE(none.empty());
    // The sample library also has a RepeatEffect list, Beats, which must not appear here.
    EXPECT_EQ(texts(myLists),
              (std::vector<std::string>{"PlayList playlist Favourites", "LinkMovie playlist Set A",
                                        "OnAirContents playlist Evening"}));
    // The sample data has two albums titled Opening.
    EXPECT_EQ(texts(albums), (std::vector<std::string>{
                                 "PlayList  Opening", "PlayList  Closing", "PlayList  Opening",
                                 "PlayList  Ten", "LinkMovie  Shapes", "OnAirContents  Lobby"}));
    // Six albums and three lists make nine. They are grouped by type, albums before lists, so the
    // four PlayList albums come first and Favourites follows at index 4.
    EXPECT_EQ(all.size(), albums.size() + myLists.size());
    EXPECT_EQ(texts(all)[3], "PlayList  Ten");
    EXPECT_EQ(texts(all)[4], "PlayList playlist Favourites");

    // addAllBooks appends; both kinds off is refused.
    std::vector<PlayListTool::ArchiveInformation> out = myLists;
    EXPECT_FALSE(wizard.addAllBooks(out, false, false));
    EXPECT_EQ(out.size(), 3u);
    // The last flag selects the lists: the three already in the vector and three more make six.
    EXPECT_TRUE(wizard.addAllBooks(out, false, true));
    EXPECT_EQ(out.size(), 6u);
    // Kind 3 without the tree page gives nothing.
    ASSERT_TRUE(wizard.getArchiveInformation(3, out));
    // Unlike addAllBooks, getArchiveInformation replaces the content, so the six entries from
    // before are gone although the call succeeds.
    EXPECT_TRUE(out.empty());
}

TEST_F(ArchiveWizard, TheTreeIsBuiltOnTheFirstVisitAndOnlyCheckedBooksAreCollected) {
    // Starting the wizard alone does not fill the tree; the step to page 1 does.
    EXPECT_EQ(wizard.tree().size(), 0u);
    wizard.setMethod(3);
    wizard.next();
    std::vector<std::string> shown;
    wizard.tree().forEach([&](CheckTreeCtrl::Item each, int depth) {
        // Keeps the types and categories, all books under lists, and albums of PlayList only.
        // Albums of the other types, such as Shapes, are left out of the expected text.
        if (depth < 2 || wizard.tree().getText(wizard.tree().getParent(each)) != "アルバム" ||
            wizard.tree().getText(wizard.tree().getParent(wizard.tree().getParent(each))) ==
                "PlayList")
            shown.push_back(std::to_string(depth) + " " + wizard.tree().getText(each));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "0 PlayList",      "1 アルバム", "2 Opening",    "2 Closing",
                         "2 Opening",       "2 Ten",      "1 マイリスト", "2 Favourites",
                         "0 LinkMovie",     "1 アルバム", "1 マイリスト", "2 Set A",
                         "0 RepeatEffect",  "1 アルバム", "1 マイリスト", "2 Beats",
                         "0 OnAirContents", "1 アルバム", "1 マイリスト", "2 Evening"}));
    // Types start expanded and categories collapsed, with every item unchecked.
    EXPECT_TRUE(wizard.tree().isExpanded(item("PlayList")));
    EXPECT_FALSE(wizard.tree().isExpanded(item("PlayList/アルバム")));
    EXPECT_EQ(states(wizard.tree()), std::vector<int>(wizard.tree().size(), 0));

    // A category checks its books; a RepeatEffect book can be chosen here.
    ASSERT_TRUE(wizard.tree().setCheck(item("PlayList/アルバム"), 1));
    // Clearing Ten leaves its category partly checked. The three other albums are still collected,
    // so a category's own state does not decide for its books.
    ASSERT_TRUE(wizard.tree().setCheck(item("PlayList/アルバム/Ten"), 0));
    ASSERT_TRUE(wizard.tree().setCheck(item("RepeatEffect/マイリスト/Beats"), 1));
    wizard.next();
    wizard.setArchiveFileName("out.qar");
    ASSERT_TRUE(wizard.finish());
    // The books are asked for after close, so the choice has to outlast the tree page.
    wizard.close();
    std::vector<PlayListTool::ArchiveInformation> chosen;
    ASSERT_TRUE(wizard.getArchiveInformation(3, chosen));
    EXPECT_EQ(texts(chosen),
              (std::vector<std::string>{"PlayList  Opening", "PlayList  Closing",
                                        "PlayList  Opening", "RepeatEffect playlist Beats"}));
}

TEST_F(ArchiveWizard, ACheckUndoneIsStillAChangeAndNoChangeCollectsNothing) {
    wizard.setMethod(3);
    wizard.next();
    EXPECT_FALSE(wizard.isCheckChanged());
    const CheckTreeCtrl::Item opening = item("PlayList/アルバム/Opening");
    ASSERT_TRUE(wizard.tree().setCheck(opening, 1));
    // The tree is back in its first state, yet the change flag stays set. The list is still empty
    // because no book is checked at the end.
    ASSERT_TRUE(wizard.tree().setCheck(opening, 0));
    EXPECT_TRUE(wizard.isCheckChanged());
    wizard.close();
    std::vector<PlayListTool::ArchiveInformation> chosen;
    ASSERT_TRUE(wizard.getArchiveInformation(3, chosen));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ArchiveWizard, FinishNeedsAFileNameUnlessTheBooksAreOnlyDeleted) {
    wizard.next();
    struct Case {
        int operation;
        const char *name;
        bool finishes;
        bool enabled;
    };
    // The cases run on one wizard in turn, so each sets both operation and name. Operation 2 needs
    // no name and disables its field; 0 and 1 without a name are refused with one message.
    for (const Case &each : {Case{0, "", false, true}, Case{1, "", false, true},
                             Case{2, "", true, false}, Case{0, "a.qar", true, true}}) {
        SCOPED_TRACE(each.operation);
        messages.clear();
        wizard.setOperation(each.operation);
        wizard.setArchiveFileName(each.name);
        EXPECT_EQ(wizard.finish(), each.finishes);
        EXPECT_EQ(wizard.isFileNameEnabled(), each.enabled);
        EXPECT_EQ(messages, each.finishes ? std::vector<std::string>{}
                                          : std::vector<std::string>{
                                                "アーカイブファイル名を指定してください"});
    }
    // Neither a refused nor an accepted finish leaves the file page.
    EXPECT_EQ(wizard.activePage(), 2);
}

} // namespace
