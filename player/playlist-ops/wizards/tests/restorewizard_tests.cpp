// The restore wizard's controller: its stage protocol over fake stages, its
// texts, the restore-method dialog, and runs over real archives.
#include "RestoreTestSupport.h"
#include "WizardTestSupport.h"

#include "wizards/RestoreWizard.h"

#include <gtest/gtest.h>

#include <memory>

using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;
using wizardtest::states;

namespace {

// A stage whose next stage, verification and message a test sets.
class FakeStage : public CPlayListRestoreObject {
  public:
    // The deleted list may be null; otherwise it must outlive the stage, because the destructor
    // writes to it.
    FakeStage(std::string name, std::vector<std::string> *deleted)
        : name(std::move(name)), m_deleted(deleted) {}
    // Leaves the name behind, so a test can tell which stages were destroyed, and in what order,
    // without touching freed memory.
    ~FakeStage() override {
        if (m_deleted)
            m_deleted->push_back(name);
    }
    bool getArchivePath(std::string &out) override {
        out = path;
        return true;
    }
    // Hands out a pointer to the stage's own entries, not a copy. Edits the wizard makes through
    // it therefore stay in the stage, where a test can read them.
    bool getRestoreInformations(RestoreInformations *&out) override {
        out = &entries;
        return hasEntries;
    }
    // Counts the call even when it yields nothing, so a test can tell a stage taken from the redo
    // stack from one made anew. With makeNext unset the result is null, which the wizard answers
    // with the text of getErrorMessage.
    CPlayListRestoreObject *createNext() override {
        ++nextCalls;
        return makeNext ? makeNext() : nullptr;
    }
    bool getErrorMessage(std::string &out) override {
        out = "no next for " + name;
        return true;
    }
    bool isVerified() override { return verified; }
    IUnknown *getLibrary() override { return nullptr; }
    bool getTemporaryFolder(std::string &out) override {
        out.clear();
        return true;
    }
    bool getMergeInformation(std::string &out) override {
        out.clear();
        return true;
    }

    std::string name;
    std::string path;
    RestoreInformations entries;
    bool hasEntries = true;
    bool verified = false;
    int nextCalls = 0;
    std::function<CPlayListRestoreObject *()> makeNext;

  private:
    std::vector<std::string> *m_deleted;
};

// Leaves nMethod at its default, which the operation list shows as "通常". The default status 1 is
// the one whose text says the check is not complete.
RestoreInformation entry(const std::string &type, const std::string &nameSpace,
                         const std::string &title, int status = 1) {
    RestoreInformation made;
    made.strType = type;
    made.strNameSpace = nameSpace;
    made.strTitle = title;
    made.nStatus = status;
    return made;
}

class RestoreWizardFake : public ::testing::Test {
  protected:
    // The first stage has no makeNext, so next() fails on it until a test sets one or gives a new
    // path. The wizard works on the fixture's own two stacks, which lets a test reach the stages
    // through history.
    RestoreWizardFake() {
        history.push(stage("file"));
        wizard.setRestoreObjects(&history, &redo);
    }
    // The stacks are emptied while the other members still exist, since a stage that is destroyed
    // appends its name to deleted.
    ~RestoreWizardFake() override {
        history.clear();
        redo.clear();
    }
    // The raw pointer passes to whoever receives it, a stack or the wizard; the fixture does not
    // delete it itself.
    FakeStage *stage(const std::string &name) { return new FakeStage(name, &deleted); }
    // Each stage made from the one before: file -> list1 -> list2 -> ...
    std::function<CPlayListRestoreObject *()> chain(int from, bool verifiedFrom2 = false) {
        // The following link is built only when this one is called, which keeps the endless chain
        // finite: chain(1) makes list1 and gives it chain(2), and list2 is not made until list1 is
        // asked for its next stage.
        return [this, from, verifiedFrom2]() -> CPlayListRestoreObject * {
            FakeStage *made = stage("list" + std::to_string(from));
            // One type with two name spaces gives a tree of five items: the type, two groups and a
            // book in each.
            made->entries = {entry("PlayList", "", "A"), entry("PlayList", "playlist", "B")};
            // Only list2 is ever verified, whatever the parameter's name suggests. list3 is not,
            // so the wizard's skipping ends there.
            made->verified = verifiedFrom2 && from == 2;
            made->makeNext = chain(from + 1, verifiedFrom2);
            return made;
        };
    }
    // The counters of pages 1 to 3, in that order.
    std::array<int, 3> generations() const {
        return {wizard.getGeneration(1), wizard.getGeneration(2), wizard.getGeneration(3)};
    }
    // The cast holds because every stage in this fixture is a FakeStage. There must be a current
    // stage, as the pointer is not checked.
    std::string top() const { return static_cast<FakeStage *>(wizard.getCurrentObject())->name; }

    std::vector<std::string> deleted;
    std::vector<std::string> messages;
    std::vector<std::string> madeFor;
    CPlayListRestoreObjects history, redo;
    // The first callback makes the stage for a newly given path and notes the path, so madeFor
    // shows how often the wizard read a file. The second collects the messages it would show.
    CRestoreWizardDlg wizard{[this](IUnknown *, const std::string &path) {
                                 madeFor.push_back(path);
                                 FakeStage *made = stage("file:" + path);
                                 made->path = path;
                                 made->makeNext = chain(1);
                                 return made;
                             },
                             [this](const std::string &text) { messages.push_back(text); }};
};

TEST_F(RestoreWizardFake, AFailedNextStageKeepsThePage) {
    wizard.start();
    EXPECT_EQ(wizard.activePage(), 0);
    EXPECT_EQ(wizard.buttons(), 2);
    // The same (empty) path makes no new stage; the first stage has no next.
    wizard.next();
    EXPECT_EQ(wizard.activePage(), 0);
    // The message is the failing stage's own getErrorMessage text.
    EXPECT_EQ(messages, std::vector<std::string>{"no next for file"});
    EXPECT_TRUE(madeFor.empty());
    EXPECT_EQ(generations(), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(RestoreWizardFake, HandOversRaiseTheCountersFromTheirPage) {
    wizard.start();
    wizard.setFileText("a.qar");
    wizard.next();
    EXPECT_EQ(wizard.activePage(), 1);
    EXPECT_EQ(wizard.buttons(), 3);
    EXPECT_EQ(madeFor, std::vector<std::string>{"a.qar"});
    // The stage for "a.qar" took the place of the first one, which the wizard destroyed.
    EXPECT_EQ(deleted, std::vector<std::string>{"file"});
    // Leaving page 0 raises the counters of all three pages after it. Leaving page 1 later raises
    // those of pages 2 and 3, giving 1, 2, 2, and leaving page 2 raises only the last, giving 1,
    // 2, 3.
    EXPECT_EQ(generations(), (std::array<int, 3>{1, 1, 1}));
    // The tree shows list1 checked; a change makes page 1 hand its stage over.
    EXPECT_EQ(states(wizard.tree()), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_FALSE(wizard.isTreeModified());
    // The root is checked already, so setting it again reports no change.
    EXPECT_FALSE(wizard.tree().setCheck(wizard.tree().getRoots()[0], 1));
    // The second child of the root is the group of the name space "playlist", which holds B.
    wizard.tree().toggleCheck(wizard.tree().getChildren(wizard.tree().getRoots()[0])[1]);
    wizard.next();
    EXPECT_EQ(wizard.activePage(), 2);
    EXPECT_EQ(generations(), (std::array<int, 3>{1, 2, 2}));
    EXPECT_EQ(top(), "list2");
    // Page 2 hands over after an edit.
    CSelectRestoreMethodDlg dialog(nullptr);
    // Choice 1 is method 0, "復元しない"; any method would do, as the edit alone matters here.
    ASSERT_TRUE(dialog.choose(1));
    wizard.applyMethod(dialog);
    wizard.next();
    EXPECT_EQ(wizard.activePage(), 3);
    EXPECT_EQ(wizard.buttons(), 5);
    EXPECT_EQ(generations(), (std::array<int, 3>{1, 2, 3}));
    EXPECT_TRUE(wizard.finish());
}

TEST_F(RestoreWizardFake, AVerifiedStageIsSkippedBothWaysAndRedoIsReused) {
    // The path stays empty, so the first stage is kept and its new makeNext is used instead of the
    // wizard's stage callback.
    static_cast<FakeStage *>(history.top())->makeNext = chain(1, true);
    wizard.start();
    wizard.next();
    ASSERT_EQ(wizard.activePage(), 1);
    // Kept to show that going back returns to this very object and not to an equal one.
    auto *list1 = static_cast<FakeStage *>(wizard.getCurrentObject());
    wizard.next();
    // list2 is verified, so its page 2 is passed over: the wizard asks it for list3 at once and
    // lands on page 3. Going back steps over list2 in the same way.
    EXPECT_EQ(wizard.activePage(), 3);
    EXPECT_EQ(top(), "list3");
    wizard.back();
    EXPECT_EQ(wizard.activePage(), 1);
    EXPECT_EQ(wizard.getCurrentObject(), list1);
    // Next without a change takes list2 back from the redo stack.
    const int before = list1->nextCalls;
    wizard.next();
    EXPECT_EQ(wizard.activePage(), 3);
    EXPECT_EQ(list1->nextCalls, before);
    EXPECT_TRUE(messages.empty());
}

TEST_F(RestoreWizardFake, AVerifiedChainStopsAtAFailingStage) {
    // This chain is built by hand because chain() gives each stage a successor, and here list2
    // must have none.
    static_cast<FakeStage *>(history.top())->makeNext = [this] {
        FakeStage *list1 = stage("list1");
        list1->makeNext = [this] {
            FakeStage *list2 = stage("list2");
            list2->verified = true; // but it has no next stage
            return list2;
        };
        return list1;
    };
    wizard.start();
    wizard.next();
    wizard.next();
    // Being verified, list2 would be skipped, but without a next stage the wizard cannot reach
    // page 3. It stops on page 2 with list2 on top instead of returning to page 1.
    EXPECT_EQ(wizard.activePage(), 2);
    EXPECT_EQ(top(), "list2");
    EXPECT_EQ(messages, std::vector<std::string>{"no next for list2"});
}

TEST_F(RestoreWizardFake, OnlyTheKnownRequestsAreAnswered) {
    wizard.start();
    for (int request : {0, 4, -2})
        EXPECT_EQ(wizard.querySiblings(request, nullptr), 0) << request;
    // Only pages 1 to 3 have a counter; other numbers give 0.
    EXPECT_EQ(wizard.getGeneration(0), 0);
    EXPECT_EQ(wizard.getGeneration(4), 0);
    // Without stacks or callbacks the wizard must still answer, with a null stage and 0.
    CRestoreWizardDlg unset{nullptr, nullptr};
    EXPECT_EQ(unset.getCurrentObject(), nullptr);
    EXPECT_EQ(unset.querySiblings(1, nullptr), 0);
}

TEST_F(RestoreWizardFake, BrowsingTheSameFileReadsItAgain) {
    wizard.start();
    wizard.setFileText("a.qar");
    wizard.next();
    wizard.back();
    EXPECT_EQ(wizard.getFileText(), "a.qar");
    wizard.next();
    // The text did not change between the two passes, so the stage made for it is used again.
    EXPECT_EQ(madeFor.size(), 1u);
    wizard.back();
    EXPECT_EQ(wizard.browseStart(), "a.qar");
    // Choosing a file by browsing counts as new even when the path is equal, so the next call
    // reads it a second time. Typed text does not have this effect.
    wizard.browseChosen("a.qar");
    wizard.next();
    EXPECT_EQ(madeFor, (std::vector<std::string>{"a.qar", "a.qar"}));
}

TEST(RestoreWizardTexts, StatusMethodAndCategoryTexts) {
    // The index is the status. 0 has no text as it is no problem, and 10 lies past the last known
    // status.
    const char *statuses[] = {"",
                              "チェックが完了していません。",
                              "項目名が重複しています。",
                              "項目名がみつかりません。",
                              "変更用項目名が重複しています。",
                              "変更用項目名が見つかりません。",
                              "意図しない例外が見つかりました。",
                              "リネームエラーです。",
                              "リソースエラーです。",
                              "パラメータエラーです。",
                              ""};
    for (int status = 0; status <= 10; ++status)
        EXPECT_EQ(CRestoreWizardDlg::statusText(status), statuses[status]) << status;
    const char *methods[] = {"復元しない", "通常", "上書き", "別名で復元..."};
    for (int method = 0; method < 4; ++method)
        EXPECT_EQ(CRestoreWizardDlg::methodText(method), methods[method]);
    // A method outside 0 to 3 gives an empty text.
    EXPECT_EQ(CRestoreWizardDlg::methodText(7), "");
    // An empty name space means albums and "playlist" means my lists; any other name is shown in
    // brackets.
    EXPECT_EQ(CRestoreWizardDlg::categoryText(""), "アルバム");
    EXPECT_EQ(CRestoreWizardDlg::categoryText("playlist"), "マイリスト");
    EXPECT_EQ(CRestoreWizardDlg::categoryText("x"), "MyList(x)");
}

TEST(RestoreMethodDialog, ChoicesNamesAndMultipleRows) {
    // The dialog lists its choices in another order than the method numbers: its first choice, 0,
    // is method 2, overwrite. A choice outside 0 to 3 gives -1.
    struct Case {
        int choice;
        int method;
    };
    for (const Case &each : {Case{0, 2}, Case{1, 0}, Case{2, 1}, Case{3, 3}, Case{4, -1}})
        EXPECT_EQ(CSelectRestoreMethodDlg::methodOfChoice(each.choice), each.method);

    std::vector<std::string> messages;
    CSelectRestoreMethodDlg dialog([&](const std::string &text) { messages.push_back(text); });
    // With nothing chosen ok() fails silently: the check of messages further down finds only the
    // one about the missing name.
    EXPECT_FALSE(dialog.isOkEnabled());
    EXPECT_FALSE(dialog.ok());
    // Choice 3, restoring under another name, is the only one here that needs a name, so ok()
    // refuses it until one is set.
    ASSERT_TRUE(dialog.choose(3));
    EXPECT_TRUE(dialog.isNewNameEnabled());
    EXPECT_FALSE(dialog.ok());
    EXPECT_EQ(messages, std::vector<std::string>{"項目名を指定してください。"});
    dialog.setNewName("B2");
    EXPECT_TRUE(dialog.ok());
    ASSERT_TRUE(dialog.choose(0));
    EXPECT_FALSE(dialog.isNewNameEnabled());

    CSelectRestoreMethodDlg several(nullptr);
    // With several rows, choice 3 is refused, since a single new name would be given to all of
    // them; the other choices remain.
    several.setMultiple(true);
    EXPECT_FALSE(several.isRenameOffered());
    EXPECT_FALSE(several.choose(3));
    EXPECT_TRUE(several.choose(2));
    EXPECT_TRUE(several.ok());
}

TEST_F(RestoreWizardFake, TheOperationListShowsProblemsAndTakesEdits) {
    static_cast<FakeStage *>(history.top())->makeNext = [this] {
        FakeStage *list1 = stage("list1");
        list1->makeNext = [this] {
            FakeStage *list2 = stage("list2");
            // Status 0 is no problem while 2 and 8 are, so three rows give two problem lines.
            list2->entries = {entry("PlayList", "", "A", 0), entry("LinkMovie", "x", "B", 2),
                              entry("PlayList", "playlist", "C", 8)};
            return list2;
        };
        return list1;
    };
    wizard.start();
    wizard.next();
    wizard.next();
    ASSERT_EQ(wizard.activePage(), 2);
    ASSERT_EQ(wizard.rows().size(), 3u);
    // The columns are title, method, type, category and new name.
    EXPECT_EQ(wizard.rows()[1].columns,
              (std::array<std::string, 5>{"B", "通常", "LinkMovie", "MyList(x)", ""}));
    EXPECT_TRUE(wizard.rows()[0].selected);
    ASSERT_EQ(wizard.problemLines().size(), 2u);
    // The number in brackets is the row counted from 1, so B, at index 1, shows as 2.
    EXPECT_EQ(wizard.problemLines()[0].text, "B(2) : 項目名が重複しています。");
    EXPECT_EQ(wizard.problemLines()[1].text, "C(3) : リソースエラーです。");

    wizard.selectProblemRow(1);
    EXPECT_EQ(wizard.selectedRowCount(), 1u);
    EXPECT_TRUE(wizard.rows()[2].selected);
    CSelectRestoreMethodDlg dialog(nullptr);
    ASSERT_TRUE(dialog.choose(3));
    dialog.setNewName("C2");
    // Acts on the selected rows and writes both the shown columns and the stage's entries, which
    // are checked in turn below.
    wizard.applyMethod(dialog);
    EXPECT_EQ(wizard.rows()[2].columns[1], "別名で復元...");
    EXPECT_EQ(wizard.rows()[2].columns[4], "C2");
    auto *list2 = static_cast<FakeStage *>(wizard.getCurrentObject());
    EXPECT_EQ(list2->entries[2].nMethod, 3);
    EXPECT_EQ(list2->entries[2].strNewTitle, "C2");
    // Problem lines stay as they were until the list is built again.
    EXPECT_EQ(wizard.problemLines().size(), 2u);
    EXPECT_TRUE(wizard.isOperationModified());

    // Back and Next without changes keep the edits.
    wizard.back();
    wizard.next();
    EXPECT_EQ(wizard.rows()[2].columns[4], "C2");
}

} // namespace

namespace {

// The wizard over the real stages and archives packed as the writer lays
// them out.
class RestoreWizard : public lumoratest::RestoreFixture {
  protected:
    // The base sets up app and library, which the factory and the first stage need. That stage has
    // an empty path and must be on history before the wizard is started. The wizard's callback
    // uses the factory member, so the factory has to live as long as the wizard may make stages.
    void SetUp() override {
        RestoreFixture::SetUp();
        factory = std::make_unique<CPlayListRestoreObjectFactory>(*app);
        wizard = std::make_unique<CRestoreWizardDlg>(
            [this](IUnknown *library, const std::string &path) {
                return factory->createArchiveFile(library, path);
            },
            [this](const std::string &text) { messages.push_back(text); });
        history.push(factory->createArchiveFile(library.get(), ""));
        wizard->setRestoreObjects(&history, &redo);
        wizard->start();
    }
    // All stages must be gone before the folder check, because a stage keeps its extraction folder
    // while it lives.
    void TearDown() override {
        redo.clear();
        while (CPlayListRestoreObject *stage = history.pop())
            delete stage;
        EXPECT_TRUE(qelFolders().empty());
    }
    // Two albums of PlayList: "Ten" (the library has one) and "Fresh".
    std::string twoBooks(const std::string &second = "Fresh") {
        using namespace lumoratest;
        // Both books have an empty name space, so they appear as albums. Only "Ten" clashes with
        // the library, unless a caller passes a second title that does too.
        return archive("two.qar",
                       {{"ArchiveList.xml",
                         archiveListXml({{"PlayList", "playlist/playlist0000.xml", "Ten", ""},
                                         {"PlayList", "playlist/playlist0001.xml", second, ""}},
                                        {})},
                        {"playlist/playlist0000.xml", bookXml("PlayList", "Ten", {})},
                        {"playlist/playlist0001.xml", bookXml("PlayList", second, {})}})
            .string();
    }
    // Books are the items at depth 2, below type and group. The search does not stop at a match,
    // so of equal titles the last one wins, and NullItem means there is none.
    CheckTreeCtrl::Item book(const std::string &title) {
        CheckTreeCtrl::Item found = CheckTreeCtrl::NullItem;
        wizard->tree().forEach([&](CheckTreeCtrl::Item item, int depth) {
            if (depth == 2 && wizard->tree().getText(item) == title)
                found = item;
        });
        return found;
    }

    std::unique_ptr<CPlayListRestoreObjectFactory> factory;
    std::unique_ptr<CRestoreWizardDlg> wizard;
    CPlayListRestoreObjects history, redo;
    std::vector<std::string> messages;
};

TEST_F(RestoreWizard, AnEmptyPathStaysAndTheSamePathReusesItsStage) {
    // Unlike the fake stages, a real stage with an empty path reports an invalid file name.
    wizard->next();
    EXPECT_EQ(wizard->activePage(), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"ファイル名が無効です。"});

    wizard->setFileText(twoBooks());
    wizard->next();
    ASSERT_EQ(wizard->activePage(), 1);
    CPlayListRestoreObject *list1 = wizard->getCurrentObject();
    // A stage is told by its extraction folder too: a new stage may well be
    // given the freed one's address.
    const std::vector<std::string> folder1 = qelFolders();
    EXPECT_EQ(folder1.size(), 1u);
    wizard->back();
    wizard->next();
    EXPECT_EQ(wizard->getCurrentObject(), list1);
    EXPECT_EQ(qelFolders(), folder1);
    // Browsing the same file reads it again.
    wizard->back();
    wizard->browseChosen(wizard->browseStart());
    wizard->next();
    const std::vector<std::string> folder2 = qelFolders();
    EXPECT_EQ(folder2.size(), 1u);
    // The old stage's folder was removed and the file was unpacked into another one.
    EXPECT_NE(folder2, folder1);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RestoreWizard, BooksThatPassTheirChecksSkipTheOperationPage) {
    wizard->setFileText(twoBooks());
    wizard->next();
    // Without "Ten" only "Fresh" is left, which clashes with nothing, so the stage is verified and
    // page 2 is skipped in both directions.
    ASSERT_TRUE(wizard->tree().setCheck(book("Ten"), 0));
    wizard->next();
    EXPECT_EQ(wizard->activePage(), 3);
    wizard->back();
    EXPECT_EQ(wizard->activePage(), 1);
    EXPECT_EQ(wizard->tree().getText(book("Fresh")), "Fresh");
    // Every book unchecked: nothing to restore.
    ASSERT_TRUE(wizard->tree().setCheck(book("Fresh"), 0));
    wizard->next();
    EXPECT_EQ(wizard->activePage(), 1);
    EXPECT_EQ(messages, std::vector<std::string>{"復元対象とする項目は一つ以上必要です。"});
}

TEST_F(RestoreWizard, ACheckChangedAfterTheOperationPageRebuildsItAndDropsItsEdits) {
    wizard->setFileText(twoBooks());
    wizard->next();
    wizard->next();
    // "Ten" is still checked and its title exists already, so the wizard has to stop here.
    ASSERT_EQ(wizard->activePage(), 2);
    ASSERT_EQ(wizard->problemLines().size(), 1u);
    EXPECT_EQ(wizard->problemLines()[0].text, "Ten(1) : 項目名が重複しています。");
    CSelectRestoreMethodDlg overwrite(nullptr);
    // Choice 0 is overwrite, which the finished entries hold as rmOverWrite.
    overwrite.choose(0);
    wizard->selectRows({0});
    wizard->applyMethod(overwrite);
    EXPECT_EQ(wizard->rows()[0].columns[1], "上書き");
    // Back and Next without a change keep the edit.
    wizard->back();
    wizard->next();
    ASSERT_EQ(wizard->activePage(), 2);
    EXPECT_EQ(wizard->rows()[0].columns[1], "上書き");
    // A check changed on page 1 makes page 2 anew.
    wizard->back();
    // The check ends as it began, but the two changes still count as a modification. Comparing
    // only the final state would wrongly keep the old page.
    ASSERT_TRUE(wizard->tree().setCheck(book("Fresh"), 0));
    ASSERT_TRUE(wizard->tree().setCheck(book("Fresh"), 1));
    wizard->next();
    ASSERT_EQ(wizard->activePage(), 2);
    EXPECT_EQ(wizard->rows()[0].columns[1], "通常");
    EXPECT_FALSE(wizard->isOperationModified());
    // The edit passes the checks: the books to restore are on the top stage.
    wizard->applyMethod(overwrite);
    wizard->next();
    ASSERT_EQ(wizard->activePage(), 3);
    PlayListTool::RestoreInformations *entries = nullptr;
    ASSERT_TRUE(wizard->getCurrentObject()->getRestoreInformations(entries));
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].nMethod, PlayListTool::rmOverWrite);
}

TEST_F(RestoreWizard, TypesAndGroupsAppearInOrderOfFirstUse) {
    using namespace lumoratest;
    // The name space "x" comes before the albums under LinkMovie because L1 precedes L2 in the
    // archive's list. P1 and P2 share one group although L2 stands between them.
    wizard->setFileText(
        archive("mixed.qar",
                {{"ArchiveList.xml", archiveListXml({{"LinkMovie", "a.xml", "L1", "x"},
                                                     {"PlayList", "b.xml", "P1", "playlist"},
                                                     {"LinkMovie", "c.xml", "L2", ""},
                                                     {"PlayList", "d.xml", "P2", "playlist"}},
                                                    {})},
                 {"a.xml", bookXml("LinkMovie", "L1", {})},
                 {"b.xml", bookXml("PlayList", "P1", {})},
                 {"c.xml", bookXml("LinkMovie", "L2", {})},
                 {"d.xml", bookXml("PlayList", "P2", {})}})
            .string());
    wizard->next();
    std::vector<std::string> shown;
    wizard->tree().forEach([&](CheckTreeCtrl::Item item, int depth) {
        int state = 0;
        wizard->tree().getCheck(item, state);
        // Each item becomes its depth, its check state and its text, so "21 L1" is a checked book
        // at depth 2.
        shown.push_back(std::to_string(depth) + std::to_string(state) + " " +
                        wizard->tree().getText(item));
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"01 LinkMovie", "11 MyList(x)", "21 L1",
                                               "11 アルバム", "21 L2", "01 PlayList",
                                               "11 マイリスト", "21 P1", "21 P2"}));
}

} // namespace
