// The backup commands of the My List dialog over the sample library: the
// prompts are scripted, the playlist tool's operations are real and work in
// temporary folders; the merge listener is driven with byte counts alone.
#include "MyListTestSupport.h"
#include "ScriptedBackupPrompts.h"

#include "mylist/FileMergeListener.h"
#include "mylist/MyListBackupCommands.h"
#include "mylist/MyListBackupPrompts.h"

#include "kivcom/com.h"
#include "kivui/translations.h"
#include "playlistui/PlayListCtrlEx.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kiv::com::ComError;
using kiv::com::ComPtr;
using mylisttest::RecordingProgress;
using mylisttest::ScriptedBackupPrompts;

namespace {

// Pairs of a description and its patterns divided by "|", closed by "||": here both kinds
// together, then *.fpl, then *.xml. The tests compare the whole string, as the prompts record it
// after "save: <name> | " or "open:  | ".
constexpr const char *FplFilter =
    "エクスポートファイル(*.fpl;*.xml)|*.fpl;*.xml|fplファイル(*.fpl)|*."
    "fpl|XMLファイル(*.xml)|*.xml||";
// Expected for a file that yields no title, whether it is not XML at all, too large, or a proper
// playListBook without that attribute. The "message: " prefix comes from the scripted prompts'
// record, as in the other expected texts.
constexpr const char *TitleUnknown =
    "message: インポートするファイルのタイトル情報が特定できません。\n"
    "インポート可能なファイルでない可能性があります。";
// The texts of three tree levels joined with "/", in the form that archiveOne builds while it
// walks the wizard's tree.
constexpr const char *FavouritesPath = "PlayList/マイリスト/Favourites";
// Expected when the title is known but the type does not fit the active list; a book file without
// a type attribute ends here too.
constexpr const char *OtherType = "message: インポートするファイルが現在編集中の種類と異なります。";

// A playlist tool whose named operation raises E_POINTER, as an inner
// resource updater does when the thumbnail size is 0.
class RaisingTool : public CPlayListTool {
  public:
    // The operation is one of the words the overrides pass to raiseIn: export, import, archive,
    // restore or convert. With another word the tool works like its base class.
    RaisingTool(CPlayListShellInterface &shell, std::string operation)
        : CPlayListTool(shell), m_operation(std::move(operation)) {}
    int export_(std::string_view path, IUnknown *library,
                const PlayListTool::ArchiveInformation &information) override {
        // Raised before the base call, so a failing export writes nothing. The other overrides
        // call the base first and raise afterwards, which leaves their work done and lets the
        // tests check that the dialog shows it.
        raiseIn("export");
        return CPlayListTool::export_(path, library, information);
    }
    ComPtr<IPlayListBook> importBook(std::string_view bookFile, std::string_view sourceFolder,
                                     IUnknown *library, IUnknown *shelf, IUnknown *fileResource,
                                     CPlayListInnerResourceUpdater *updater,
                                     std::string_view newTitle,
                                     std::optional<std::string> folderName) override {
        ComPtr<IPlayListBook> book =
            CPlayListTool::importBook(bookFile, sourceFolder, library, shelf, fileResource, updater,
                                      newTitle, std::move(folderName));
        // By now the base class has placed the book on the shelf. The throw releases this
        // reference to it, but the book stays in the library.
        raiseIn("import");
        return book;
    }
    int archive(int operation, const std::string &fileName, IUnknown *library,
                const std::vector<PlayListTool::ArchiveInformation> &infos) override {
        const int result = CPlayListTool::archive(operation, fileName, library, infos);
        raiseIn("archive");
        return result;
    }
    bool restore(IUnknown *library, const std::string &folder, const std::string &mergeXml,
                 PlayListTool::RestoreInformations *entries) override {
        const bool result = CPlayListTool::restore(library, folder, mergeXml, entries);
        // The books are back in the library and the entries filled in when this raises; the caller
        // sees an exception in place of the result.
        raiseIn("restore");
        return result;
    }
    bool convertToAlbum(IUnknown *library, IUnknown *book, IUnknown *albumShelf,
                        CPlayListInnerResourceUpdater *updater, std::string_view title) override {
        const bool result =
            CPlayListTool::convertToAlbum(library, book, albumShelf, updater, title);
        raiseIn("convert");
        return result;
    }

  private:
    void raiseIn(const char *operation) {
        // A std::string against a C string compares the characters, not the pointers, so equal
        // words match wherever they are stored.
        if (m_operation == operation)
            throw ComError(E_POINTER);
    }
    std::string m_operation;
};

// Opens the dialog with scripted prompts and recorded progress bars. A test puts its answers or a
// wizard script into prompts, sends a command, then compares prompts->lines, the library and the
// list controls; library and controls are checked apart because a command may change one without
// refilling the other.
class MyListBackup : public mylisttest::MyListFixture {
  protected:
    void SetUp() override {
        start();
        CMyListDlg &dlg = open();
        auto scripted = std::make_unique<ScriptedBackupPrompts>();
        // The plain pointer has to be taken before the move, since the unique_ptr is empty
        // afterwards.
        prompts = scripted.get();
        dlg.setBackupPrompts(std::move(scripted));
        // The factory reads cancelAt through this each time a bar is made, so a test can change
        // the value between two commands without setting the factory again.
        dlg.backupCommands().setProgressFactory(
            [this](int, bool) { return std::make_unique<RecordingProgress>(progress, cancelAt); });
        // Qt gives a widget the keyboard focus only in the active window, and choose() relies on
        // the focus to make a list the active one.
        QApplication::setActiveWindow(&dlg);
    }

    CMyListDlg &dlg() { return *dialog; }
    // The list gets the focus and its item of that text the selection.
    void choose(CPlayListCtrlEx *list, const QString &text = {}) {
        // The events are processed before the check so that a focus change still under way reaches
        // the dialog. An empty text moves the focus alone and leaves the selection as it was.
        list->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(dlg().getActiveBookList(), list);
        if (!text.isEmpty()) {
            ASSERT_TRUE(dlg().selectItemByText(list, text)) << text.toStdString();
        }
    }
    // True means that the dialog handled the command, not that it succeeded: commands that end in
    // a refusal or a failure message return true here as well.
    void command(int id) { ASSERT_TRUE(dlg().onCmdMsg(id)) << id; }
    // Exports the album or my list through the command into the out folder.
    fs::path exported(CPlayListCtrlEx *list, const QString &title) {
        // Leaves the given list active, which later imports in the same test depend on. The title
        // goes into the file name unchanged, so it must be usable as one.
        choose(list, title);
        const fs::path file = out.path() / (title.toStdString() + ".fpl");
        prompts->answers.push_back("file " + file.string());
        command(mylist::ExportBook);
        // Drops the save prompt and the result message, so that a test counts the lines of its own
        // command from zero. The outcome of the export is not checked here.
        prompts->lines.clear();
        return file;
    }
    // Sets no focus: the book goes to whichever list is active, and callers choose that list
    // first, or leave none active to test the refusal.
    void importFile(const fs::path &file) {
        prompts->answers.push_back("file " + file.string());
        command(mylist::ImportBooks);
    }
    // Albums and my lists are two shelves of the same "PlayList" stack, "title" and "playlist".
    // Both helpers read the library rather than the list controls.
    std::vector<std::string> albums() {
        return bookTags(dlg().getLibrary().get(), "PlayList", "title");
    }
    std::vector<std::string> myLists() {
        return bookTags(dlg().getLibrary().get(), "PlayList", "playlist");
    }
    // Looks in the folder that TMPDIR names during the test. rfind with position 0 can match at
    // the start alone, so it tests for the prefix. An empty result after a restore shows that its
    // extraction folders were removed.
    std::vector<fs::path> qelFolders() const {
        std::vector<fs::path> found;
        for (const auto &entry : fs::directory_iterator(temporary.path()))
            if (entry.path().filename().string().rfind("Qel", 0) == 0)
                found.push_back(entry.path());
        return found;
    }
    // The operation is captured by value because the factory runs later, when a command asks for a
    // tool. Setting an empty factory ends the effect.
    void raiseIn(const std::string &operation) {
        dlg().backupCommands().setToolFactory(
            [this, operation] { return std::make_unique<RaisingTool>(*app, operation); });
    }
    // Archive wizard: kind 3 with the one book of the tree path checked
    // ("PlayList/マイリスト/Favourites").
    ScriptedBackupPrompts::Script<CArchiveWizardDlg>
    archiveOne(const std::string &path, int operation, const fs::path &file) {
        // Everything is captured by value: the script runs inside the later Archive command, when
        // the arguments of this call are gone.
        return [=](CArchiveWizardDlg &wizard) {
            wizard.setMethod(3);
            wizard.next();
            CheckTreeCtrl::Item found = CheckTreeCtrl::NullItem;
            std::vector<std::string> trail;
            // Rebuilds the path of each item from its depth, which needs parents to be visited
            // before their children. At depth 2 the trail is cut to two parts and "Favourites"
            // added, giving "PlayList/マイリスト/Favourites"; a following item at depth 1 cuts it back
            // to "PlayList" first.
            wizard.tree().forEach([&](CheckTreeCtrl::Item item, int depth) {
                trail.resize(std::size_t(depth));
                trail.push_back(wizard.tree().getText(item));
                std::string joined;
                for (const std::string &part : trail)
                    joined += (joined.empty() ? "" : "/") + part;
                if (joined == path)
                    found = item;
            });
            // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
            // lambda that returns bool.
            EXPECT_TRUE(wizard.tree().setCheck(found, 1)) << path;
            wizard.next();
            wizard.setOperation(operation);
            wizard.setArchiveFileName(file.string());
            return wizard.finish();
        };
    }
    // Restore wizard: every book of the archive.
    static ScriptedBackupPrompts::Script<CRestoreWizardDlg>
    restoreAll(const fs::path &archive, const std::function<void()> &afterFinish = {}) {
        // Captured by value for the same reason as in archiveOne. What afterFinish itself captured
        // by reference must still live when the command runs.
        return [=](CRestoreWizardDlg &wizard) {
            wizard.setFileText(archive.string());
            wizard.next();
            wizard.next();
            const bool finished = wizard.finish();
            // Called after the wizard has finished but before the script returns, so ahead of the
            // command's extraction. Tests use this moment to start a timer or to spoil the
            // archive. The check is needed because calling an empty std::function throws.
            if (afterFinish)
                afterFinish();
            return finished;
        };
    }

    kiv::test::TempFolder out;
    // Declared before tmpdir, whose initialiser takes the path from it; members are constructed in
    // this order and destroyed in reverse, so the folder outlives the variable's guard.
    kiv::test::TempFolder temporary;
    kiv::test::ScopedEnv tmpdir{"TMPDIR", temporary.path().c_str()};
    // Not owned: the object went to the dialog. Do not use it after a test has put other prompts
    // in its place.
    ScriptedBackupPrompts *prompts = nullptr;
    // The calls on the progress bars in order, such as "range 0 1" or "stepIt". Some tests add
    // entries of their own to fix the order of events against them.
    std::vector<std::string> progress;
    // 0 lets an operation run to its end; 1 makes the export, archive and merge extraction of
    // these tests report a cancel.
    int cancelAt = 0;
};

// ---- export ----

TEST_F(MyListBackup, ExportProposesTheTagNameAndTheTypesFilterAndReportsEachResult) {
    // Runs four exports in one dialog: a success, a clash with the file just written, a cancelled
    // progress and a cancelled file dialog. The modified flag is checked after the first and at
    // the end, as exporting must not mark the library changed.
    choose(dlg().albumList(), "Opening");
    const fs::path file = out.path() / "Opening.fpl";
    prompts->answers = {"file " + file.string()};
    command(mylist::ExportBook);
    EXPECT_EQ(prompts->lines,
              (std::vector<std::string>{std::string("save: Opening.fpl | ") + FplFilter,
                                        "message: エクスポートに成功しました"}));
    EXPECT_EQ(prompts->requests.at(0).defaultExtension, "fpl");
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_directory(out.path() / "Opening.files"));
    EXPECT_FALSE(dlg().isModified());

    // The same export again: the book file is there, nothing changes.
    const auto written = fs::last_write_time(file);
    prompts->lines.clear();
    prompts->answers = {"file " + file.string()};
    command(mylist::ExportBook);
    EXPECT_EQ(prompts->lines.back(), "message: 内部エラーによりエクスポートに失敗しました");
    EXPECT_EQ(fs::last_write_time(file), written);

    // A cancelled progress.
    cancelAt = 1;
    prompts->lines.clear();
    prompts->answers = {"file " + (out.path() / "Cancelled.fpl").string()};
    command(mylist::ExportBook);
    EXPECT_EQ(prompts->lines.back(), "message: エクスポートを中断しました");
    // A cancelled export must leave neither the book file nor its folder of materials behind.
    EXPECT_FALSE(fs::exists(out.path() / "Cancelled.fpl"));
    EXPECT_FALSE(fs::exists(out.path() / "Cancelled.files"));

    // A my list proposes its own name; a cancelled file dialog does nothing.
    cancelAt = 0;
    choose(dlg().myListList(), "Favourites");
    prompts->lines.clear();
    prompts->answers = {"cancel"};
    command(mylist::ExportBook);
    EXPECT_EQ(prompts->lines,
              std::vector<std::string>{std::string("save: Favourites.fpl | ") + FplFilter});
    EXPECT_FALSE(dlg().isModified());
}

// The save dialog gets a file name only, made as book files are named: a
// title with separators must not lead the dialog out of the folder it shows.
TEST_F(MyListBackup, ExportProposesAFileNameOnlyMadeFromTheTitle) {
    // Separators and other characters unfit for file names turn into spaces. In the third title
    // the colon, the space after it and the "<" give three spaces, while ">" and "?" leave nothing
    // at the end; the leading space of the second name stays.
    const struct {
        const char *title;
        const char *proposed;
    } cases[] = {
        {"../../../../x/owned", ".. .. .. .. x owned.fpl"},
        {"/etc/passwd", " etc passwd.fpl"},
        {"Set 1: <Opening>?", "Set 1   Opening.fpl"},
    };
    std::vector<std::string> titles;
    for (const auto &c : cases)
        titles.push_back(c.title);
    mylisttest::addMyLists(*app, dlg(), "PlayList", titles);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        choose(dlg().myListList(), QString::fromUtf8(c.title));
        prompts->lines.clear();
        // Cancelling keeps the test to the proposed name: no file is written, and the save prompt
        // is the one line recorded.
        prompts->answers = {"cancel"};
        command(mylist::ExportBook);
        EXPECT_EQ(prompts->lines,
                  std::vector<std::string>{"save: " + std::string(c.proposed) + " | " + FplFilter});
    }
}

// With Qt's Japanese texts loaded as the player loads them at its start,
// the export's save dialog on the desktop shows Japanese buttons and labels.
TEST_F(MyListBackup, TheExportSaveDialogOnTheDesktopIsJapanese) {
    ASSERT_TRUE(kiv::ui::useJapaneseQtTexts());
    // Replaces the scripted prompts with the real Qt ones, so prompts is not touched again in this
    // test.
    dlg().setBackupPrompts(std::make_unique<CQtMyListBackupPrompts>(*app, &dlg()));
    choose(dlg().albumList(), "Opening");
    std::string save, cancel, lookIn, name;
    // Has to be queued before the command, because the modal dialog holds the command in its own
    // event loop. The callback runs in that loop, reads the texts and rejects the dialog, which
    // lets the command return.
    QTimer::singleShot(0, qApp, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
            if (QPushButton *button = buttons->button(QDialogButtonBox::Save))
                save = button->text().toStdString();
            if (QPushButton *button = buttons->button(QDialogButtonBox::Cancel))
                cancel = button->text().toStdString();
        }
        // lookInLabel and fileNameEdit are object names inside Qt's own QFileDialog, so the lookup
        // needs the widget dialog rather than the platform's native one.
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel")))
            lookIn = label->text().toStdString();
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name = edit->text().toStdString();
        dialog->reject();
    });
    command(mylist::ExportBook);
    // The translators belong to the application and would keep Japanese texts loaded for later
    // tests in this process. findChildren returns a list of its own, so deleting the objects does
    // not disturb the loop.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(name, "Opening.fpl");
    EXPECT_EQ(save, "保存(&S)");
    EXPECT_EQ(cancel, "キャンセル");
    // Checked only for being present and no longer English, which leaves the exact Japanese
    // wording to Qt's translation.
    EXPECT_FALSE(lookIn.empty());
    EXPECT_NE(lookIn, "Look in:");
    EXPECT_FALSE(fs::exists(out.path() / "Opening.fpl"));
}

// Right after SetUp no list has had the focus, so there is no active book list. The command is
// still handled, but opens no file dialog.
TEST_F(MyListBackup, ExportWithoutAnActiveBookListAsksNothing) {
    ASSERT_EQ(dlg().getActiveBookList(), nullptr);
    command(mylist::ExportBook);
    EXPECT_TRUE(prompts->lines.empty());
}

// ---- import ----

TEST_F(MyListBackup, ImportRefusesWhatItCannotPlaceAndChangesNothing) {
    // Besides making a file whose title clashes, this leaves the album list active, and the type
    // checks below are made against that list.
    const fs::path opening = exported(dlg().albumList(), "Opening");
    const fs::path linkMovie = dataFolder() / "LinkMovies" / "Shapes.lm";
    // Writes a minimal book without rows; the attributes passed in are the one thing that differs
    // between the files made here.
    const auto book = [&](const std::string &name, const std::string &attributes) {
        const fs::path file = out.path() / name;
        kiv::test::writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook>"
                                   "<attributes>" +
                                       attributes + "</attributes><rows/></playListBook>");
        return file;
    };
    const fs::path titleOnly =
        book("titleonly.fpl", "<attribute><key>title</key><value>Lonely</value></attribute>");
    const fs::path neither = book("neither.fpl", "");
    const fs::path binary = out.path() / "binary.fpl";
    // The length is given explicitly because the data begins with a NUL byte, where a plain C
    // string would end at once and leave the file empty.
    kiv::test::writeFile(binary, std::string("\x00\x01\xff\xfe\x89PNG\r\n\x1a\n\x00", 12));
    // An external entity the loader must never open.
    const fs::path entity = out.path() / "entity.fpl";
    // The type is valid and the title consists of the entity alone. Left unresolved it gives no
    // title, so the file is refused like one without the attribute.
    kiv::test::writeFile(entity, "<?xml version=\"1.0\"?>\n<!DOCTYPE playListBook [<!ENTITY e "
                                 "SYSTEM \"" +
                                     opening.string() +
                                     "\">]><playListBook><attributes><attribute><key>type</"
                                     "key><value>PlayList</value></attribute><attribute><key>"
                                     "title</key><value>&e;</value></attribute></attributes>"
                                     "<rows/></playListBook>");
    // Past what the parser takes; sparse, so it costs nothing.
    const fs::path huge = out.path() / "huge.fpl";
    kiv::test::writeFile(huge, "<playListBook>");
    // 1 << 31 is 2147483648 bytes, one more than a signed 32-bit int can hold. The cast makes the
    // shift happen in a wide type, since an int could not represent the result.
    fs::resize_file(huge, std::uintmax_t(1) << 31);

    struct Case {
        fs::path file;
        std::string expected;
    };
    // The cases also show the order of the checks: neither.fpl lacks both title and type and is
    // refused for the title, titleonly.fpl gets as far as the type, and the exported album passes
    // both and fails on its existing name.
    const Case cases[] = {
        {neither, TitleUnknown},
        {binary, TitleUnknown},
        {entity, TitleUnknown},
        {huge, TitleUnknown},
        {linkMovie, OtherType},
        {titleOnly, OtherType},
        {opening, "message: 同名のタイトルをアルバムまたはプレイリストが存在しています。"},
    };
    const std::vector<std::string> albumsBefore = albums();
    const std::vector<std::string> myListsBefore = myLists();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.string());
        prompts->lines.clear();
        importFile(c.file);
        // An ASSERT, since the next two lines index the vector. Exactly two lines mean the open
        // prompt and one refusal.
        ASSERT_EQ(prompts->lines.size(), 2u);
        EXPECT_EQ(prompts->lines[0], "open:  | " + std::string(FplFilter));
        EXPECT_EQ(prompts->lines[1], c.expected);
    }
    EXPECT_EQ(albums(), albumsBefore);
    EXPECT_EQ(myLists(), myListsBefore);
    EXPECT_FALSE(dlg().isModified());
}

// The file has a fitting type and a new title, so that the missing destination is the one reason
// left for a refusal: first no active list, then an active list whose shelf is gone.
TEST_F(MyListBackup, ImportWithoutAnActiveBookListOrShelfIsRefused) {
    const fs::path file = out.path() / "Fresh.fpl";
    kiv::test::writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook>"
                               "<attributes><attribute><key>type</key><value>PlayList</value>"
                               "</attribute><attribute><key>title</key><value>Fresh</value>"
                               "</attribute></attributes><rows/></playListBook>");
    ASSERT_EQ(dlg().getActiveBookList(), nullptr);
    importFile(file);
    EXPECT_EQ(prompts->lines.back(), "message: インポート先が不明です。");

    // A copy without the album shelf: the search has nothing to look in.
    ComPtr<IPlayListLibrary> library = dlg().getLibrary();
    // Takes the album shelf out by way of library, stacks, the named "PlayList" stack and its
    // shelves. This goes past the dialog, whose album list can still become active and whose
    // modified flag stays clear.
    ComPtr<IPlayListShelf> titles = shelf(library.get(), "PlayList", "title");
    ComPtr<IPlayListStacks> stacks;
    ASSERT_EQ(library->get_stacks(stacks.put()), S_OK);
    ComPtr<IPlayListNamedNodeMap> map;
    ASSERT_EQ(library->createNamedNodeMap(stacks.get(), map.put()), S_OK);
    ComPtr<IPlayListNode> stackNode;
    ASSERT_EQ(map->getNamedItem(kiv::com::Bstr::fromUtf8("PlayList"), stackNode.put()), S_OK);
    ComPtr<IPlayListShelves> shelves;
    ASSERT_EQ(stackNode.as<IPlayListStack>()->get_shelves(shelves.put()), S_OK);
    ComPtr<IPlayListShelf> removed;
    ASSERT_EQ(shelves->remove(titles.get(), removed.put()), S_OK);
    choose(dlg().albumList());
    importFile(file);
    EXPECT_EQ(prompts->lines.back(), "message: リストの検索に失敗しました。");
    EXPECT_FALSE(dlg().isModified());
}

// Albums and my lists share the type "PlayList", so the type check lets the file through and the
// active list decides the shelf. The my list stays where it was.
TEST_F(MyListBackup, AMyListFileImportedWithTheAlbumsActiveBecomesAnAlbum) {
    const fs::path favourites = exported(dlg().myListList(), "Favourites");
    choose(dlg().albumList());
    importFile(favourites);
    // The open prompt alone: a successful import shows no message.
    EXPECT_EQ(prompts->lines.size(), 1u) << prompts->lines.back();
    const std::vector<std::string> now = albums();
    EXPECT_NE(std::find(now.begin(), now.end(), "Favourites"), now.end());
    EXPECT_TRUE(texts(dlg().albumList()).contains("Favourites"));
    EXPECT_EQ(myLists(), std::vector<std::string>{"Favourites"});
    EXPECT_TRUE(dlg().isModified());
}

// ---- archive ----

TEST_F(MyListBackup, ArchiveReportsEachResultAndRefreshesOnlyForDeletingOperations) {
    struct Case {
        int operation;
        std::string file;
        int cancelAt;
        std::string message;
        bool refreshed;
    };
    const std::string saved = (out.path() / "a.qar").string();
    // Operation 0 keeps the book, 1 archives and deletes it, 2 deletes it without a file. The
    // third case fails on a missing folder, yet refreshes and sets the modified flag: the
    // operation decides that, not the result. The order matters, as the flag stays set once raised
    // and the last case removes the book the others need.
    const Case cases[] = {
        {0, saved, 0, "information: マイリストのアーカイブに成功しました。", false},
        {0, (out.path() / "b.qar").string(), 1, "message: アーカイブ処理を中断しました。", false},
        {1, (out.path() / "missing" / "c.qar").string(), 0,
         "message: マイリストのアーカイブに失敗しました。", true},
        {2, "", 0, "information: マイリストのアーカイブに成功しました。", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        SCOPED_TRACE(c.file);
        prompts->lines.clear();
        cancelAt = c.cancelAt;
        prompts->archive = archiveOne(FavouritesPath, c.operation, c.file);
        // A marker row that only a refill of the lists takes away.
        dlg().myListList()->insertItem(dlg().myListList()->getItemCount(), "marker");
        command(mylist::Archive);
        EXPECT_EQ(prompts->lines, (std::vector<std::string>{"wizard: archive", c.message}));
        // The marker exists in the control and not in the library, so refilling the list from the
        // library drops it.
        EXPECT_EQ(texts(dlg().myListList()).contains("marker"), !c.refreshed);
        EXPECT_EQ(dlg().isModified(), c.refreshed);
    }
    EXPECT_TRUE(fs::is_regular_file(saved));
    EXPECT_FALSE(fs::exists(out.path() / "b.qar"));
    // Operation 2 deleted the my list: both lists and the rows follow.
    EXPECT_TRUE(myLists().empty());
    EXPECT_EQ(dlg().myListList()->getItemCount(), 0);
    EXPECT_EQ(dlg().myListRowList()->getItemCount(), 0);
}

// An archive named as the book file it archives is refused with the clash,
// and the my list stays.
TEST_F(MyListBackup, AnArchiveOverTheBooksOwnFileIsRefusedWithTheClash) {
    // The library's own file for the my list. With operation 1 an accepted archive would overwrite
    // this file and then delete the book, hence the checks on both the file's content and the my
    // list.
    const fs::path book = dataFolder() / "MyLists/PlayList/Favourites.fpl";
    ASSERT_TRUE(fs::is_regular_file(book));
    const std::string before = kiv::test::readFile(book);
    prompts->archive = archiveOne(FavouritesPath, 1, book.string());
    command(mylist::Archive);
    ASSERT_EQ(prompts->lines.size(), 2u);
    EXPECT_TRUE(prompts->lines[1].starts_with("message: アーカイブファイル " + book.string()))
        << prompts->lines[1];
    EXPECT_EQ(kiv::test::readFile(book), before);
    EXPECT_FALSE(myLists().empty());
}

// A script that returns false stands for a wizard closed without finishing.
TEST_F(MyListBackup, AnArchiveWizardNotFinishedDoesNothing) {
    prompts->archive = [](CArchiveWizardDlg &) { return false; };
    command(mylist::Archive);
    EXPECT_EQ(prompts->lines, std::vector<std::string>{"wizard: archive"});
    EXPECT_FALSE(dlg().isModified());
}

// ---- restore ----

class MyListRestore : public MyListBackup {
  protected:
    // The my list "Favourites" saved into an archive and deleted from the copy.
    void SetUp() override {
        MyListBackup::SetUp();
        // Operation 1 both writes the archive and deletes the book, which gives the restore tests
        // a file to read and an empty shelf to fill.
        prompts->archive = archiveOne(FavouritesPath, 1, archive);
        command(mylist::Archive);
        ASSERT_EQ(prompts->lines.back(), "information: マイリストのアーカイブに成功しました。");
        ASSERT_TRUE(myLists().empty());
        prompts->lines.clear();
        progress.clear();
        // Clears the modified flag that the deletion set, so that a later isModified() tells about
        // the restore alone.
        dlg().applyLibrary();
        ASSERT_FALSE(dlg().isModified());
    }
    // The initialiser may use out because the base class, with its members, is constructed first.
    fs::path archive = out.path() / "favourites.qar";
};

TEST_F(MyListRestore, RestoreExtractsTheMergeFilesAndImportsTheBooks) {
    prompts->restore = restoreAll(archive);
    command(mylist::Restore);
    EXPECT_EQ(prompts->lines,
              (std::vector<std::string>{"wizard: restore",
                                        "information: マイリストの復元に成功しました。"}));
    EXPECT_EQ(myLists(), std::vector<std::string>{"Favourites"});
    EXPECT_EQ(texts(dlg().myListList()), QStringList{"Favourites"});
    EXPECT_TRUE(dlg().isModified());
    // The merge extraction's bar: one step for the few bytes of the clips.
    ASSERT_GE(progress.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 5),
              (std::vector<std::string>{"range 0 1", "pos 0", "step 1", "stepIt",
                                        "text マージファイルの展開を開始"}));
    EXPECT_TRUE(qelFolders().empty());
}

// The extraction runs away from the event loop, which serves the player's
// displays and controllers: a timer due all along fires while the merge
// files are being extracted, before the books are imported.
TEST_F(MyListRestore, TheEventLoopRunsWhileTheMergeFilesAreExtracted) {
    QTimer tick;
    // An interval of 0 makes the timer due whenever the event loop gets to run, so each gap in the
    // work shows up in the record.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Entries are added only when the last one is something else; otherwise idle turns of the
        // loop would flood the record.
        if (progress.empty() || progress.back() != "event loop")
            progress.push_back("event loop");
    });
    prompts->restore = restoreAll(archive, [&] { tick.start(); });
    command(mylist::Restore);
    tick.stop();
    ASSERT_EQ(prompts->lines.back(), "information: マイリストの復元に成功しました。");
    // Gives the index of the first such entry, or progress.size() when there is none, which is why
    // imported is compared with the size before use.
    const auto first = [&](const std::string &line) {
        return std::find(progress.begin(), progress.end(), line) - progress.begin();
    };
    // From the extraction's first report to the import of the books.
    const auto started = first("text マージファイルの展開を開始");
    const auto imported = first("text マイリストの復元を開始");
    ASSERT_LT(imported, std::ptrdiff_t(progress.size()));
    // Searches from the extraction's start up to the import's start. Getting the end of that range
    // back means that the event loop did not run in between.
    EXPECT_NE(std::find(progress.begin() + started, progress.begin() + imported, "event loop"),
              progress.begin() + imported);
}

// A frame helper whose first start waits at a gate until the test opens it,
// then fails as a helper without a runtime does; later starts fail at once.
class GatedFrameHelper {
  public:
    GatedFrameHelper() {
        EXPECT_EQ(::mkfifo(m_gate.c_str(), 0600), 0);
        const fs::path helper = m_folder.path() / "helper.sh";
        // The first run finds no waiting file, creates it and blocks reading the gate; once a line
        // arrives it exits with 1. Later runs find the file and exit with 1 at once, so one open()
        // serves the whole restore.
        kiv::test::writeFile(helper, "#!/bin/sh\nif [ ! -e '" + m_waiting.string() +
                                         "' ]; then\n  : > '" + m_waiting.string() +
                                         "'\n  read go < '" + m_gate.string() + "'\nfi\nexit 1\n");
        fs::permissions(helper, fs::perms::owner_all);
        m_helper.emplace("KIV_FLASH_HELPER", helper.c_str());
    }
    ~GatedFrameHelper() {
        if (m_writer >= 0)
            ::close(m_writer);
    }
    // The file appears just before the helper turns to the gate, so true means started, not yet
    // that it is reading.
    bool waiting() const { return fs::exists(m_waiting); }
    // The gate stays open for writing to the end: the line waits in it for a
    // helper that has not opened it yet.
    void open() {
        // On Linux, opening a FIFO for reading and writing does not wait for a partner, whereas
        // opening it for writing alone would block this thread until the helper opened its end.
        // O_CLOEXEC keeps child processes from inheriting the descriptor.
        m_writer = ::open(m_gate.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_writer, 0);
        // The newline is part of the three bytes because the shell's read returns at the end of a
        // line.
        EXPECT_EQ(::write(m_writer, "go\n", 3), 3);
    }

  private:
    int m_writer = -1;
    // Has to stand before m_gate and m_waiting, whose initialisers build their paths in this
    // folder.
    kiv::test::TempFolder m_folder;
    fs::path m_gate = m_folder.path() / "gate";
    fs::path m_waiting = m_folder.path() / "waiting";
    kiv::test::ScopedEnv m_renderer{"KIV_FLASH_RENDERER", "default"};
    // Optional because the variable is set in the constructor body, after the script has been
    // written and made executable.
    std::optional<kiv::test::ScopedEnv> m_helper;
};

// The thumbnails of the restored rows are drawn away from the event loop
// too: a first frame that waits for the event loop to run ends, and the
// restore goes on, before the book's import is through.
TEST_F(MyListRestore, TheEventLoopRunsWhileTheRestoredRowsThumbnailsAreDrawn) {
    GatedFrameHelper helper;
    QTimer tick;
    tick.setInterval(0);
    bool opened = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Opens the gate once, from the event loop. If the drawing blocked that loop, this slot
        // could not run and the helper would go on waiting.
        if (!opened && helper.waiting()) {
            helper.open();
            opened = true;
            progress.push_back("gate opened");
        }
    });
    prompts->restore = restoreAll(archive, [&] { tick.start(); });
    command(mylist::Restore);
    tick.stop();
    ASSERT_EQ(prompts->lines.back(), "information: マイリストの復元に成功しました。");
    EXPECT_EQ(myLists(), std::vector<std::string>{"Favourites"});
    // The book's last report before its thumbnails, and the step after it.
    const auto drawing =
        std::find(progress.rbegin(), progress.rend(), "text マイリストの復元中(1/1)").base() -
        progress.begin();
    ASSERT_GT(drawing, 0);
    // Just two entries follow the report. The step comes after "gate opened", so the import did
    // wait for the drawing while the event loop kept running.
    EXPECT_EQ(std::vector<std::string>(progress.begin() + drawing, progress.end()),
              (std::vector<std::string>{"gate opened", "stepIt"}));
}

TEST_F(MyListRestore, ACancelledOrFailedMergeExtractionImportsNothing) {
    struct Case {
        int cancelAt;
        bool breakArchive;
        std::string message;
    };
    // The case that spoils the archive comes last, because the file cannot be restored from
    // afterwards.
    const Case cases[] = {
        {1, false, "message: ユーザによって中断しました。"},
        // The archive is no longer one when the merge folders are extracted.
        {0, true, "message: マージファイル展開中にエラーが発生しました。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        prompts->lines.clear();
        cancelAt = c.cancelAt;
        // The archive is overwritten after the wizard has finished with it, so that the failure
        // falls into the merge extraction and not into reading the list of books.
        prompts->restore = restoreAll(archive, [&] {
            if (c.breakArchive)
                kiv::test::writeFile(archive, "no archive");
        });
        command(mylist::Restore);
        EXPECT_EQ(prompts->lines, (std::vector<std::string>{"wizard: restore", c.message}));
        EXPECT_TRUE(myLists().empty());
        EXPECT_FALSE(dlg().isModified());
        EXPECT_TRUE(qelFolders().empty());
    }
}

// ---- conversion ----

TEST_F(MyListBackup, ConversionAddsTheAlbumAndReloadsOnlyTheAlbums) {
    choose(dlg().myListList(), "Favourites");
    // Conversion adds an album and leaves the my lists alone, so this row must survive. A full
    // reload of both lists would remove it.
    dlg().myListList()->insertItem(dlg().myListList()->getItemCount(), "marker");
    prompts->convert = [](CConvertAlbumDlg &wizard) {
        // The wizard starts with the name of the selected my list; the test then replaces it to
        // tell the new album from its source.
        EXPECT_EQ(wizard.getTitle(), "Favourites");
        wizard.setTitle("Best Of");
        wizard.next();
        return wizard.finish();
    };
    command(mylist::ConvertToAlbum);
    EXPECT_EQ(prompts->lines, std::vector<std::string>{"wizard: convert"});
    const std::vector<std::string> now = albums();
    EXPECT_NE(std::find(now.begin(), now.end(), "Best Of"), now.end());
    EXPECT_TRUE(texts(dlg().albumList()).contains("Best Of"));
    EXPECT_EQ(myLists(), std::vector<std::string>{"Favourites"});
    EXPECT_TRUE(texts(dlg().myListList()).contains("marker"));
    EXPECT_TRUE(dlg().isModified());

    // A wizard not finished changes nothing.
    dlg().applyLibrary();
    prompts->convert = [](CConvertAlbumDlg &) { return false; };
    command(mylist::ConvertToAlbum);
    EXPECT_EQ(albums(), now);
    EXPECT_FALSE(dlg().isModified());
}

// ---- a COM error inside a command ----

TEST_F(MyListBackup, AnErrorInsideACommandShowsItsFailureAndKeepsWhatWasDone) {
    // Export changes nothing.
    raiseIn("export");
    choose(dlg().albumList(), "Opening");
    prompts->answers = {"file " + (out.path() / "Opening.fpl").string()};
    command(mylist::ExportBook);
    EXPECT_EQ(prompts->lines.back(), "message: 内部エラーによりエクスポートに失敗しました");
    EXPECT_FALSE(dlg().isModified());
    EXPECT_FALSE(logLines("error", "CMyListDlg::OnExport()").empty());

    // The import has placed its book: no message, the lists show it.
    dlg().backupCommands().setToolFactory({});
    const fs::path favourites = exported(dlg().myListList(), "Favourites");
    raiseIn("import");
    choose(dlg().albumList());
    prompts->lines.clear();
    importFile(favourites);
    // The error came after the book was placed, so the open prompt stays the only line and the
    // list is refreshed as after a success.
    EXPECT_EQ(prompts->lines.size(), 1u);
    EXPECT_TRUE(texts(dlg().albumList()).contains("Favourites"));
    EXPECT_TRUE(dlg().isModified());

    // The conversion made its album: no message.
    dlg().applyLibrary();
    raiseIn("convert");
    choose(dlg().myListList(), "Favourites");
    prompts->lines.clear();
    prompts->convert = [](CConvertAlbumDlg &wizard) {
        wizard.setTitle("Converted");
        wizard.next();
        return wizard.finish();
    };
    command(mylist::ConvertToAlbum);
    EXPECT_EQ(prompts->lines, std::vector<std::string>{"wizard: convert"});
    EXPECT_TRUE(texts(dlg().albumList()).contains("Converted"));
    EXPECT_TRUE(dlg().isModified());

    // The archive deleted its book.
    dlg().applyLibrary();
    raiseIn("archive");
    prompts->lines.clear();
    // Operation 2 needs no archive file, so the path is empty. The book is deleted before the tool
    // raises, which is why the failure message goes together with an empty list and a set flag.
    prompts->archive = archiveOne(FavouritesPath, 2, {});
    command(mylist::Archive);
    EXPECT_EQ(prompts->lines.back(), "message: マイリストのアーカイブに失敗しました。");
    EXPECT_TRUE(myLists().empty());
    EXPECT_EQ(dlg().myListList()->getItemCount(), 0);
    EXPECT_TRUE(dlg().isModified());
}

// The tool raises after the books are back, so the failure message appears beside a refilled list,
// and the extraction folders must be gone even on this path.
TEST_F(MyListRestore, AnErrorInsideTheRestoreShowsItsFailureAndKeepsWhatWasDone) {
    raiseIn("restore");
    prompts->restore = restoreAll(archive);
    command(mylist::Restore);
    EXPECT_EQ(prompts->lines.back(), "message: マイリストの復元に失敗しました。");
    EXPECT_EQ(texts(dlg().myListList()), QStringList{"Favourites"});
    EXPECT_TRUE(dlg().isModified());
    EXPECT_TRUE(qelFolders().empty());
}

// ---- the merge listener ----

class FileMergeListener : public MyListBackup {
  protected:
    // Stores the cancel point in the fixture before anything is made, as the factory reads it from
    // there when the listener asks for its bar.
    std::unique_ptr<CFileMergeListener> listener(int cancel = 0) {
        cancelAt = cancel;
        return std::make_unique<CFileMergeListener>(*app, &dlg(), [this](int, bool) {
            return std::make_unique<RecordingProgress>(progress, cancelAt);
        });
    }
    static constexpr std::int64_t MiB = 1 << 20;
};

TEST_F(FileMergeListener, A100MiBMergeAdvancesAt32_64And96MiBOfFourMarks) {
    auto merge = listener();
    // Marks lie 32 MiB apart, and the last is the total plus 32: 132 MiB, which 100 MiB of data
    // cannot reach. Four marks give the range 0 to 4, and begin() takes the first step itself.
    merge->begin(100 * MiB);
    EXPECT_EQ(merge->getMarks(),
              (std::vector<std::int64_t>{32 * MiB, 64 * MiB, 96 * MiB, 132 * MiB}));
    EXPECT_EQ(progress, (std::vector<std::string>{"range 0 4", "pos 0", "step 1", "stepIt",
                                                  "text マージファイルの展開を開始"}));
    progress.clear();
    bool go = true;
    // With 10 MiB a call, the fourth call reaches 40 and passes the mark at 32, the seventh
    // reaches 70 and passes 64, and the tenth reaches 100 and passes 96. The other seven calls
    // record nothing.
    for (int i = 0; i < 10; ++i)
        merge->progress(go, "merge0000.files/f" + std::to_string(i), 10 * MiB);
    EXPECT_TRUE(go);
    EXPECT_EQ(progress, (std::vector<std::string>{"stepIt", "text 素材ファイルを展開中...(1/4)",
                                                  "stepIt", "text 素材ファイルを展開中...(2/4)",
                                                  "stepIt", "text 素材ファイルを展開中...(3/4)"}));
    merge->end();
    // The result stays Running even after end(); it changes on a cancel or a failure, not on
    // completion.
    EXPECT_EQ(merge->getResult(), CFileMergeListener::Running);
}

// A total of 0 gives no marks, so begin() leaves out its first step, and an entry of 0 bytes adds
// nothing to the four recorded lines.
TEST_F(FileMergeListener, NothingToExtractTakesNoStep) {
    auto merge = listener();
    merge->begin(0);
    EXPECT_TRUE(merge->getMarks().empty());
    EXPECT_EQ(progress, (std::vector<std::string>{"range 0 0", "pos 0", "step 1",
                                                  "text マージファイルの展開を開始"}));
    bool go = true;
    merge->progress(go, "x", 0);
    merge->end();
    EXPECT_EQ(progress.size(), 4u);
}

TEST_F(FileMergeListener, ACancelStopsAfterTheEntryAndStaysACancel) {
    // With 2 the first entry still passes and the second sets go to false, one entry short of the
    // announced 3 MiB.
    auto merge = listener(2);
    merge->begin(3 * MiB);
    bool go = true;
    merge->progress(go, "a", MiB);
    EXPECT_TRUE(go);
    merge->progress(go, "b", MiB);
    EXPECT_FALSE(go);
    EXPECT_EQ(merge->getResult(), CFileMergeListener::Cancelled);
    // A failure reported after the cancel must not replace it, so that the user's own stop is not
    // shown as an error.
    merge->setFailed();
    EXPECT_EQ(merge->getResult(), CFileMergeListener::Cancelled);
    merge->end();
}

} // namespace
