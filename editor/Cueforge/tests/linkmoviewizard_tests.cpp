// The link-movie wizard: its page checks and proposals as plain functions,
// its window walked offscreen, and whole runs from File/New in a temporary
// folder.
#include "NewDocumentSupport.h"
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "frmCueforge.h"
#include "mdiFormCueforge.h"

#include "kivshell/clock.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <sys/stat.h>

namespace cftest {
namespace {

using namespace cueforge;

// Covers the link-movie wizard at three levels. The functions in the wizard namespace are called
// directly with plain values; a frmWizard is then driven by setting its boxes and clicking its
// buttons by caption; two tests run the CueCmdFileNew command, with a script playing the user. The
// levels share a fixed clock, a "lists" folder under the temporary folder and fakes that answer
// dialogs and record messages. Fake answers have to be set before the click or command that asks
// for them, and recorded messages pile up until a test clears them.
class LinkMovieWizard : public EditorTest {
  protected:
    LinkMovieWizard() {
        // No main window is registered when a test begins; the two tests that run the command
        // build an mdiFormCueforge of their own.
        PlayList::setMainWindow(nullptr);
        // The one-digit month, day, hour, minute and second show which parts of the proposed title
        // are padded.
        clock.set(kiv::shell::fromLocalDateTime({2010, 5, 2, 9, 5, 7}));
        PlayList::setClock(&clock);
        fs::create_directories(parent());
    }
    // PlayList was given the address of a member, so the pointer is taken back here, before the
    // members are destroyed.
    ~LinkMovieWizard() override { PlayList::setClock(nullptr); }

    fs::path parent() const { return temp() / "lists"; }
    // Qt carries out deleteLater only when an event loop handles the deferred delete. The test
    // bodies run no loop of their own, so they call this before looking at what is left.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Settings that pass all the checks as long as nothing of that title exists in the parent
    // folder. "Show" gives the file Show.lm and the storage folder Show; the last value says that
    // the storage folder is not expected to exist yet.
    FileSettings settings(const std::string &title = "Show") const {
        return {parent().string(), title, title + ".lm", title, false};
    }
    // Gives the page's index in the stack, which is not its place in the sequence: the second
    // step, file settings, has index 3.
    static int frameShown(frmWizard &wizard) {
        return wizard.findChild<QStackedWidget *>()->currentIndex();
    }
    // Fills the file settings page with a title in the parent folder.
    void fillFileSettings(frmWizard &wizard, const std::string &title) {
        box(wizard, "TextParentFolder")->setText(QString::fromStdString(parent().string()));
        // A changed title also rewrites the file name and folder boxes and empties the source
        // list. A test that wants another folder name must therefore set it after this call.
        box(wizard, "TextTitle")->setText(QString::fromStdString(title));
    }
    std::vector<std::string> sourceNames(frmWizard &wizard) {
        std::vector<std::string> names;
        for (const ImportEntry &entry : wizard.importEntries())
            names.push_back(entry.name);
        return names;
    }
    // The value beside `key` in a row of the document.
    static std::string rowValue(PlayListDocument &document, LONG row, const std::string &key) {
        // A row's record alternates keys and values, so the search looks at even positions only
        // and answers with the field after the match. A last key without a value is never read.
        ComPtr<IKWBRecord> record = recordOf(rowAt(document.parameters().get(), row).get());
        for (LONG i = 0; i + 1 < fieldCount(record.get()); i += 2)
            if (valueAt(record.get(), i) == key)
                return valueAt(record.get(), i + 1);
        // Differs from an empty string, so a missing key cannot pass for an empty value.
        return "<none>";
    }

    kiv::shell::FixedClock clock;
    // Names the wizard that File/New is to open and holds the script that then works its pages.
    FakeNewDocumentDialogs newDialogs;
};

TEST_F(LinkMovieWizard, FileSettingsChecksComeInOrderWithTheirTextsAndFocus) {
    // Not a readable list, yet it stays in the folder for every case. The cases that expect no
    // failure show that it and broken.xml do not stop the search for used titles.
    kiv::test::writeFile(parent() / "Taken.lm", "x");
    fs::create_directories(parent() / "Store");
    // The file name differs from the title inside, so a match on "Used" can only come from reading
    // the contents.
    kiv::test::writeFile(parent() / "same.lm",
                         bookXml({{"type", "LinkMovie"}, {"title", "Used"}}, {}));
    kiv::test::writeFile(parent() / "upper.LM",
                         bookXml({{"type", "LinkMovie"}, {"title", "Upper"}}, {}));
    kiv::test::writeFile(parent() / "broken.xml", "<not closed");

    struct Case {
        const char *what;
        FileSettings input;
        // Empty when the page may be left. Otherwise it holds the message and the name of the box
        // to go to, which is blank for a title already in use.
        std::optional<PageFailure> expected;
    };
    // Starts from passing settings and changes only what the case is about, so the expected
    // failure cannot be hidden by another one.
    auto with = [this](auto change) {
        FileSettings s = settings();
        change(s);
        return s;
    };
    // The first case blanks every field and still expects the message about the parent folder,
    // which fixes that check as the first. "Store" appears with the box unticked and ticked: the
    // same existing folder fails in one case and passes in the other.
    const std::vector<Case> cases{
        {"no parent", with([](FileSettings &s) { s = FileSettings{}; }),
         PageFailure{"保存位置が指定されていません。", "TextParentFolder"}},
        {"no title", with([](FileSettings &s) { s.title.clear(); }),
         PageFailure{"タイトルが指定されていません。", "TextTitle"}},
        {"no file name", with([](FileSettings &s) { s.playListFileName.clear(); }),
         PageFailure{"ファイル名が指定されていません。", "TextPlayListFilename"}},
        {"no folder", with([](FileSettings &s) { s.folder.clear(); }),
         PageFailure{"格納フォルダが指定されていません。", "TextFolder"}},
        {"blank folder counts as text", with([](FileSettings &s) { s.folder = " "; }),
         std::nullopt},
        {"missing parent",
         with([this](FileSettings &s) { s.parentFolder = (temp() / "no").string(); }),
         PageFailure{"保存フォルダが存在しません。", "TextParentFolder"}},
        {"existing file", with([](FileSettings &s) { s.playListFileName = "Taken.lm"; }),
         PageFailure{"既存のファイルが指定されています。", "TextPlayListFilename"}},
        {"existing folder unticked", with([](FileSettings &s) { s.folder = "Store"; }),
         PageFailure{"既存の格納フォルダが指定されています。", "TextFolder"}},
        {"missing folder ticked", with([](FileSettings &s) { s.folderExists = true; }),
         PageFailure{"存在しないフォルダです。", "TextFolder"}},
        {"existing folder ticked", with([](FileSettings &s) {
             s.folder = "Store";
             s.folderExists = true;
         }),
         std::nullopt},
        {"title in use", settings("Used"), PageFailure{"同名のタイトルが存在しています。", ""}},
        {"extension other than written", settings("Upper"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wizard::checkFileSettings(c.input), c.expected) << c.what;
    // The checks create nothing.
    EXPECT_FALSE(fs::exists(parent() / "Show"));
}

TEST_F(LinkMovieWizard, ProposedNames) {
    // Year, month and day are written without padding and the time with two digits each: 2010, 5,
    // 2, then 09, 05, 07.
    EXPECT_EQ(wizard::defaultTitle(clock), "リンクムービー201052090507");
    clock.set(kiv::shell::fromLocalDateTime({2010, 12, 31, 23, 59, 58}));
    EXPECT_EQ(wizard::defaultTitle(clock), "リンクムービー2010123123"
                                           "5958");
    EXPECT_EQ(wizard::sanitizeTitle("a/b:c"), "a b c");
    // Each forbidden character becomes one space and runs are not merged, so eight of them leave
    // eight spaces before the x.
    EXPECT_EQ(wizard::sanitizeTitle("\\/:*?<>|x"), "        x");
    EXPECT_EQ(wizard::proposedFileName("a/b:c"), "a b c.lm");
    // A separator is added only when the folder does not already end in one.
    EXPECT_EQ(wizard::joinPath("/x", "a"), "/x/a");
    EXPECT_EQ(wizard::joinPath("/x/", "a"), "/x/a");
}

TEST_F(LinkMovieWizard, SourceAndParameterChecks) {
    const std::string ampersand =
        "ファイル名x&y.swf に記号'&'が使われています。インポートするにはをファ"
        "イル名から記号'&'を削除してから追加してください。";
    // A list without source files is accepted, which lets other tests click straight through that
    // page.
    EXPECT_EQ(wizard::checkSourceFiles({}), std::nullopt);
    EXPECT_EQ(wizard::checkSourceFiles({{"a.swf", "/s"}, {"a.swf", "/s"}}), std::nullopt);
    EXPECT_EQ(wizard::checkSourceFiles({{"x&y.swf", "/s"}}), (PageFailure{ampersand, ""}));
    // The last failing entry gives the message.
    EXPECT_EQ(wizard::checkSourceFiles({{"x&y.swf", "/s"}, {"", "/s"}, {"b.swf", "/s"}}),
              (PageFailure{" 2番目のファイル名は無効です。", ""}));

    // With both boxes empty only the author is reported; the genre gets its turn once an author is
    // given.
    EXPECT_EQ(wizard::checkDefaultParameters("", ""),
              (PageFailure{"作成者名が入力されていません", "TextAuthor"}));
    EXPECT_EQ(wizard::checkDefaultParameters("me", ""),
              (PageFailure{"ジャンルが入力されていません", "TextGenre"}));
    EXPECT_EQ(wizard::checkDefaultParameters("me", "g"), std::nullopt);
}

TEST_F(LinkMovieWizard, CopyPlanSkipsFilesAlreadyInTheStorageFolderAndKeepsDuplicates) {
    // The storage folder is written once without and once with a closing slash. Both spellings
    // must count as the same folder, or c.jpg would be copied onto itself.
    const std::vector<ImportEntry> entries{{"a.swf", "/src"},
                                           {"b.jpg", "/lists/Store"},
                                           {"a.swf", "/src"},
                                           {"c.jpg", "/lists/Store/"}};
    // The repeated a.swf gives two equal steps. That does no harm, because a later copy replaces
    // an earlier one.
    EXPECT_EQ(wizard::copyPlan(entries, "/lists/Store"),
              (std::vector<CopyStep>{{"/src/a.swf", "/lists/Store/a.swf"},
                                     {"/src/a.swf", "/lists/Store/a.swf"}}));
}

TEST_F(LinkMovieWizard, FinishCreatesTheFolderAndCopiesOverExistingFiles) {
    kiv::test::writeFile(temp() / "a.swf", "new");
    const fs::path store = parent() / "Store";
    // False asks for the folder to be made. The fixture has already made its parent, so one new
    // level is enough.
    EXPECT_EQ(wizard::finish(store.string(), false,
                             {{(temp() / "a.swf").string(), (store / "a.swf").string()}}),
              std::nullopt);
    EXPECT_EQ(kiv::test::readFile(store / "a.swf"), "new");

    kiv::test::writeFile(temp() / "a.swf", "newer");
    // True uses the folder as it is; the target from the first run is still there and has to be
    // replaced.
    EXPECT_EQ(wizard::finish(store.string(), true,
                             {{(temp() / "a.swf").string(), (store / "a.swf").string()}}),
              std::nullopt);
    EXPECT_EQ(kiv::test::readFile(store / "a.swf"), "newer");

    // A folder that cannot be made stops it with the path and the reason.
    const fs::path deep = temp() / "missing" / "Store";
    // Two levels are missing here. Only the last one would be made, so the call fails, even with
    // no files to copy.
    const std::optional<std::string> failure = wizard::finish(deep.string(), false, {});
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find(deep.string()), std::string::npos);
    // The expected reason comes from the same system function, so the comparison does not depend
    // on the wording of the platform.
    EXPECT_NE(failure->find(std::strerror(ENOENT)), std::string::npos);

    // A source that cannot be read stops it; the copies made before stay and
    // no half file is left.
    const std::optional<std::string> copyFailure =
        wizard::finish(store.string(), true,
                       {{(temp() / "a.swf").string(), (store / "first.swf").string()},
                        {(temp() / "gone.swf").string(), (store / "gone.swf").string()}});
    // The steps run in order and end at the first failure. The message names the source, not the
    // target.
    ASSERT_TRUE(copyFailure);
    EXPECT_NE(copyFailure->find((temp() / "gone.swf").string()), std::string::npos);
    EXPECT_TRUE(fs::exists(store / "first.swf"));
    EXPECT_FALSE(fs::exists(store / "gone.swf"));
}

TEST_F(LinkMovieWizard, StepsComeInOrderAndBackIsDisabledOnlyOnTheStart) {
    frmWizard wizard;
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("リンクムービー ウィザード"));
    QPushButton *back = button(wizard, "戻る(&B)");
    QPushButton *finish = button(wizard, "完了");
    // Stops the test here if a caption has changed, before the pointers are used.
    ASSERT_TRUE(back && finish && button(wizard, "次へ(&N)") && button(wizard, "ｷｬﾝｾﾙ"));
    EXPECT_FALSE(back->isEnabled());
    // isHidden reads the button's own flag, so the answer does not depend on whether the wizard
    // window itself is on screen.
    EXPECT_TRUE(finish->isHidden());

    // Collects the stack index after each step, to be compared as one sequence at the end.
    std::vector<int> frames{frameShown(wizard)};
    click(wizard, "次へ(&N)");
    frames.push_back(frameShown(wizard));
    // The page proposes the title from the clock and the names from it.
    EXPECT_EQ(box(wizard, "TextTitle")->text(), QStringLiteral("リンクムービー201052090507"));
    EXPECT_EQ(box(wizard, "TextPlayListFilename")->text(),
              QStringLiteral("リンクムービー201052090507.lm"));
    EXPECT_EQ(box(wizard, "TextFolder")->text(), QStringLiteral("リンクムービー201052090507"));
    EXPECT_EQ(box(wizard, "TextParentFolder")->text().toStdString(), wizard::defaultParentFolder());
    // The characters that file names cannot hold are replaced in the derived boxes as soon as the
    // title changes.
    fillFileSettings(wizard, "a/b:c");
    EXPECT_EQ(box(wizard, "TextPlayListFilename")->text(), QStringLiteral("a b c.lm"));
    EXPECT_EQ(box(wizard, "TextFolder")->text(), QStringLiteral("a b c"));
    EXPECT_TRUE(back->isEnabled());
    click(wizard, "次へ(&N)");
    frames.push_back(frameShown(wizard));
    // No source files were added; the empty list passes.
    click(wizard, "次へ(&N)");
    frames.push_back(frameShown(wizard));
    // The default parameters are preselected: centre and without extension.
    EXPECT_TRUE(wizard.findChild<QRadioButton *>(QStringLiteral("optionGather(4)"))->isChecked());
    EXPECT_TRUE(wizard.findChild<QRadioButton *>(QStringLiteral("optionListName(0)"))->isChecked());
    box(wizard, "TextAuthor")->setText(QStringLiteral("me"));
    box(wizard, "TextGenre")->setText(QStringLiteral("g"));
    // The options appear to be numbered row by row in a grid of three: 2 is column 2 of row 0, the
    // top right, and the preselected 4 is the middle one.
    wizard.findChild<QRadioButton *>(QStringLiteral("optionGather(2)"))->setChecked(true);
    click(wizard, "次へ(&N)");
    frames.push_back(frameShown(wizard));
    EXPECT_EQ(frames, (std::vector<int>{0, 3, 1, 2, 4}));
    EXPECT_FALSE(finish->isHidden());
    EXPECT_TRUE(button(wizard, "次へ(&N)")->isHidden());
    EXPECT_EQ(wizard.results().gatherX, 2);
    EXPECT_EQ(wizard.results().gatherY, 0);
    EXPECT_EQ(wizard.findChild<QLabel *>(QStringLiteral("labelSummary(5)"))->text(),
              QStringLiteral("右上揃え"));

    std::vector<int> backFrames;
    // Four steps back lead from the summary to the start. The button stays enabled after the first
    // three and is disabled after the fourth, when i is 3.
    for (int i = 0; i < 4; ++i) {
        click(wizard, "戻る(&B)");
        backFrames.push_back(frameShown(wizard));
        EXPECT_EQ(back->isEnabled(), i != 3) << i;
        EXPECT_TRUE(finish->isHidden());
    }
    EXPECT_EQ(backFrames, (std::vector<int>{2, 1, 3, 0}));
    // Neither direction raised a message, and reaching the last page alone does not count as
    // finishing.
    EXPECT_TRUE(notifier.texts.empty());
    EXPECT_FALSE(wizard.Finished());
}

TEST_F(LinkMovieWizard, PageChecksKeepTheWizardOnThePage) {
    kiv::test::writeFile(parent() / "same.lm",
                         bookXml({{"type", "LinkMovie"}, {"title", "Used"}}, {}));
    frmWizard wizard;
    click(wizard, "次へ(&N)");
    // The title and the names derived from it are still the proposed ones, so the parent folder is
    // the only thing missing.
    box(wizard, "TextParentFolder")->clear();
    click(wizard, "次へ(&N)");
    // Used.lm and the folder Used do not exist, so the earlier checks pass and the title stored in
    // same.lm is what stops the page.
    fillFileSettings(wizard, "Used");
    click(wizard, "次へ(&N)");
    EXPECT_EQ(notifier.texts, (std::vector<std::string>{"保存位置が指定されていません。",
                                                        "同名のタイトルが存在しています。"}));
    EXPECT_EQ(notifier.titles.front(), "Cueforge");
    EXPECT_EQ(notifier.icons.front(), MessageIcon::Warning);
    EXPECT_EQ(frameShown(wizard), 3);

    // "..." replaces the parent folder with the chosen one; cancelling
    // keeps it.
    dialogs.nextFolder = "";
    // An empty answer from the fake stands for a cancelled dialog.
    click(wizard, "...");
    EXPECT_EQ(box(wizard, "TextParentFolder")->text().toStdString(), parent().string());
    dialogs.nextFolder = "/chosen";
    click(wizard, "...");
    EXPECT_EQ(box(wizard, "TextParentFolder")->text(), QStringLiteral("/chosen"));
    // The title has not changed, so this only puts the real parent folder back in place of
    // "/chosen".
    fillFileSettings(wizard, "Used");

    // The source list: added files, emptied by a new title, and the
    // ampersand check.
    fillFileSettings(wizard, "Fresh");
    click(wizard, "次へ(&N)");
    ASSERT_EQ(frameShown(wizard), 1);
    // Neither file exists. Adding splits each path into folder and name, and the page looks at the
    // names without opening the files.
    dialogs.nextFiles = {"/s/x&y.swf", "/s/a.jpg"};
    click(wizard, "追加(&A)");
    ASSERT_FALSE(dialogs.requests.empty());
    // The folder button may have left requests too, so the latest one is taken.
    const FileDialogRequest &request = dialogs.requests.back();
    EXPECT_EQ(request.title, "素材ファイル を追加する");
    EXPECT_EQ(request.defaultExtension, ".swf");
    EXPECT_EQ(request.filter, "素材ファイル (*.swf;*.jpg;*.jpeg)|*.swf;*.jpg;*.jpeg|SWFファイル(*."
                              "swf)|*.swf|画像ファイル(*.jpg;*.jpeg)|*.jpg;*.jpeg");
    EXPECT_EQ(sourceNames(wizard), (std::vector<std::string>{"x&y.swf", "a.jpg"}));
    EXPECT_EQ(wizard.importEntries()[0].folder, "/s");
    // The messages of the earlier page are dropped so that the next click can be counted alone.
    notifier.texts.clear();
    click(wizard, "次へ(&N)");
    EXPECT_EQ(frameShown(wizard), 1);
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_NE(notifier.texts[0].find("ファイル名x&y.swf に記号'&'"), std::string::npos);

    // "削除(&D)" takes the selected entries.
    auto *list = wizard.findChild<QTreeWidget *>(QStringLiteral("lvImportFiles"));
    // The rows of the list follow the order of the entries, so row 0 is x&y.swf.
    list->topLevelItem(0)->setSelected(true);
    click(wizard, "削除(&D)");
    EXPECT_EQ(sourceNames(wizard), (std::vector<std::string>{"a.jpg"}));

    click(wizard, "戻る(&B)");
    box(wizard, "TextTitle")->setText(QStringLiteral("Other"));
    EXPECT_TRUE(wizard.importEntries().empty());

    // Author and genre.
    click(wizard, "次へ(&N)");
    // The first click leaves the file settings and this one the source page, which is empty again
    // and so raises no message.
    click(wizard, "次へ(&N)");
    ASSERT_EQ(frameShown(wizard), 2);
    notifier.texts.clear();
    // Each click reports one missing value: first the author, then, once that is filled in, the
    // genre.
    click(wizard, "次へ(&N)");
    box(wizard, "TextAuthor")->setText(QStringLiteral("me"));
    click(wizard, "次へ(&N)");
    EXPECT_EQ(notifier.texts, (std::vector<std::string>{"作成者名が入力されていません",
                                                        "ジャンルが入力されていません"}));
    EXPECT_EQ(frameShown(wizard), 2);
}

TEST_F(LinkMovieWizard, AFullRunCopiesBuildsAndSavesTheList) {
    const fs::path sources = temp() / "src";
    kiv::test::writeFile(sources / "b.swf", "swf");
    kiv::test::writeFile(sources / "a.jpg", "jpg");
    // Neither a movie nor an image. It is copied with the others but must not become a row of the
    // list.
    kiv::test::writeFile(sources / "notes.txt", "txt");
    dialogs.nextFiles = {(sources / "b.swf").string(), (sources / "a.jpg").string(),
                         (sources / "notes.txt").string()};
    newDialogs.choice = "LinkMovieWizard";
    // Runs while the command has the wizard open. It refers to local variables of the test, which
    // have to outlive the command.
    newDialogs.script = [&](frmWizard &wizard) {
        click(wizard, "次へ(&N)");
        fillFileSettings(wizard, "Show");
        click(wizard, "次へ(&N)");
        click(wizard, "追加(&A)");
        click(wizard, "次へ(&N)");
        box(wizard, "TextAuthor")->setText(QStringLiteral("me"));
        box(wizard, "TextGenre")->setText(QStringLiteral("live"));
        click(wizard, "次へ(&N)");
        click(wizard, "完了");
        EXPECT_TRUE(wizard.Finished());
    };
    mdiFormCueforge window;
    // The fakes' answers and the script must be in place by now, because the command goes through
    // the whole wizard.
    EXPECT_TRUE(Commands::execute("CueCmdFileNew", nullptr));
    settle();
    EXPECT_TRUE(notifier.texts.empty());

    const fs::path store = parent() / "Show";
    const fs::path saved = parent() / "Show.lm";
    EXPECT_EQ(kiv::test::readFile(store / "a.jpg"), "jpg");
    EXPECT_EQ(kiv::test::readFile(store / "b.swf"), "swf");
    EXPECT_EQ(kiv::test::readFile(store / "notes.txt"), "txt");

    // Reads the saved file again instead of asking the open window, so the values below are known
    // to have reached the disk.
    std::unique_ptr<PlayListDocument> document = readDocument("LinkMovie", saved.string());
    ASSERT_TRUE(document);
    ASSERT_EQ(document->Count(), 2);
    // The movie is named relative to the folder of the list. a.jpg comes first although b.swf was
    // picked first.
    EXPECT_EQ(rowValue(*document, 0, "movieName"), "Show/a.jpg");
    EXPECT_EQ(rowValue(*document, 1, "movieName"), "Show/b.swf");
    // The row title is the file name without its extension, as the preselected list name option
    // says.
    EXPECT_EQ(rowValue(*document, 0, "title"), "a");
    EXPECT_EQ(rowValue(*document, 1, "title"), "b");
    for (LONG row = 0; row < 2; ++row) {
        EXPECT_EQ(rowValue(*document, row, "gatherX"), "center");
        EXPECT_EQ(rowValue(*document, row, "gatherY"), "center");
        EXPECT_EQ(rowValue(*document, row, "author"), "me");
        EXPECT_EQ(rowValue(*document, row, "genre"), "live");
    }
    ComPtr<IKWBField> title = document->getAttributeField("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(fieldValue(title.get()), "Show");

    ASSERT_EQ(window.documentWindows().size(), 1u);
    frmCueforge *frm = window.documentWindows()[0];
    EXPECT_EQ(frm->windowTitle().toStdString(), saved.string());
    // The new window must already count as saved, or closing it at once would look like losing
    // changes.
    EXPECT_FALSE(frm->model().IsModified());
    EXPECT_EQ(frm->model().getDocument()->Count(), 2);
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{saved.string()}));
}

TEST_F(LinkMovieWizard, AFailedSaveClosesTheNewWindowAndKeepsTheCopies) {
    PermissionBitsApply permissions;
    // Made before the parent is write-protected. The folder keeps its own permission bits, so
    // copies into it still work while a new Show.lm beside it cannot be created.
    const fs::path store = parent() / "Store";
    fs::create_directories(store);
    kiv::test::writeFile(temp() / "a.swf", "swf");
    dialogs.nextFiles = {(temp() / "a.swf").string()};
    newDialogs.choice = "LinkMovieWizard";
    // Measured inside the script while the protection is on, and read only after it has been
    // lifted.
    bool takesFiles = true;
    newDialogs.script = [&](frmWizard &wizard) {
        click(wizard, "次へ(&N)");
        fillFileSettings(wizard, "Show");
        // Has to follow the title, which would otherwise overwrite it with "Show".
        box(wizard, "TextFolder")->setText(QStringLiteral("Store"));
        wizard.findChild<QCheckBox *>(QStringLiteral("CheckFolderExists"))->setChecked(true);
        click(wizard, "次へ(&N)");
        // A failure here leaves only the script, not the test, and comes before the permissions
        // are changed.
        ASSERT_EQ(frameShown(wizard), 1);
        ::chmod(parent().c_str(), 0555);
        takesFiles = folderTakesNewFiles(parent());
        click(wizard, "追加(&A)");
        click(wizard, "次へ(&N)");
        box(wizard, "TextAuthor")->setText(QStringLiteral("me"));
        box(wizard, "TextGenre")->setText(QStringLiteral("g"));
        click(wizard, "次へ(&N)");
        click(wizard, "完了");
    };
    mdiFormCueforge window;
    EXPECT_TRUE(Commands::execute("CueCmdFileNew", nullptr));
    settle();
    ::chmod(parent().c_str(), 0755);
    // The write permission is back by now, so neither this skip nor a failed check below leaves a
    // protected folder behind.
    if (takesFiles)
        GTEST_SKIP() << "the parent folder still takes new files: permission bits do not apply";

    const fs::path saved = parent() / "Show.lm";
    // The save failure is the only message; the copying before it raised none.
    EXPECT_EQ(notifier.texts,
              (std::vector<std::string>{saved.string() + " の保存に失敗しました。"}));
    EXPECT_TRUE(window.documentWindows().empty());
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_EQ(kiv::test::readFile(store / "a.swf"), "swf");
    // A list that was never written must not be offered as a recent file.
    EXPECT_TRUE(frame().MRU().empty());
}

TEST_F(LinkMovieWizard, AStorageFolderThatCannotBeMadeKeepsTheWizardOnItsLastPage) {
    frmWizard wizard;
    click(wizard, "次へ(&N)");
    fillFileSettings(wizard, "Show");
    click(wizard, "次へ(&N)");
    click(wizard, "次へ(&N)");
    box(wizard, "TextAuthor")->setText(QStringLiteral("me"));
    box(wizard, "TextGenre")->setText(QStringLiteral("g"));
    click(wizard, "次へ(&N)");
    ASSERT_EQ(frameShown(wizard), 4);
    // The parent folder goes away after its check.
    fs::remove_all(parent());
    // Making the storage folder needs its parent, which passed the page check but is gone now, so
    // the step fails with "no such entry".
    click(wizard, "完了");
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_NE(notifier.texts[0].find((parent() / "Show").string()), std::string::npos);
    EXPECT_NE(notifier.texts[0].find(std::strerror(ENOENT)), std::string::npos);
    EXPECT_EQ(notifier.icons, (std::vector<MessageIcon>{MessageIcon::Warning}));
    EXPECT_EQ(frameShown(wizard), 4);
    EXPECT_FALSE(wizard.Finished());
    // Zero is not QDialog::Accepted, so a caller cannot take the failed attempt for a completed
    // wizard.
    EXPECT_EQ(wizard.result(), 0);
}

} // namespace
} // namespace cftest
