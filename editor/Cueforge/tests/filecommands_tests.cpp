// The file commands and the file helpers, driven through fake windows.
#include "TestSupport.h"

#include "DocumentTemplate.h"
#include "FileCommands.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cftest {
namespace {

using namespace cueforge;

// Fixture for the file commands. It has one fake window, and each test passes it to the commands
// by hand.
class FileCommands : public EditorTest {
  protected:
    // A document window showing three repeat effects, edited and unsaved.
    FakeWindow &editedWindow(const std::string &lastUsedFile = {}) {
        // Each call gives the same fixture window a new document and returns a reference to it, so
        // a test works with one edited window at a time.
        window.document = frame().getDocumentTemplate().createDocument("RepeatEffect");
        EXPECT_TRUE(window.document->readDocument(
            bookXml({{"type", "RepeatEffect"}, {"title", "Beats"}},
                    {{{"title", "one"}}, {{"title", "two"}}, {{"title", "three"}}}),
            1));
        // An empty path makes the document untitled, so Save has to ask for a name. With a path,
        // Save writes there directly.
        window.document->setLastUsedFile(lastUsedFile);
        // Set by hand, because nothing is typed in the fake window. Together with the caption it
        // gives expectUnsaved something that a save would have changed.
        window.modified = true;
        window.caption = "untitled";
        return window;
    }
    // Everything a successful save changes must be as before: the modified flag, the undo agent's
    // saved state, the caption and the list of recent files.
    void expectUnsaved(const FakeWindow &frm, const std::vector<std::string> &mru) {
        EXPECT_TRUE(frm.modified);
        EXPECT_FALSE(frm.agent.isSaved());
        EXPECT_EQ(frm.caption, "untitled");
        EXPECT_EQ(frame().MRU(), mru);
    }

    FakeWindow window;
    FakeMenuItem item;
};

TEST_F(FileCommands, SaveOfAnUntitledDocumentIsSaveAs) {
    FakeWindow &frm = editedWindow();
    const std::string path = (temp() / "Beats.re").string();
    // The fake dialog answers with this path instead of asking.
    dialogs.nextFile = path;

    EXPECT_TRUE(CueCmdFileSave().doExecute(&frm));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest &request = dialogs.requests[0];
    EXPECT_EQ(request.title, "名前をつけてプレイリストを保存");
    // The document has no file yet, so the dialog starts in the application folder.
    EXPECT_EQ(request.initialFolder, appFolder().string());
    EXPECT_EQ(request.fileName, "");
    // Descriptions and patterns alternate between the bars. The order matters, as filterIndex
    // below refers to the pairs.
    EXPECT_EQ(request.filter, "リピートエフェクト (*.re)|*.re|XML ファイル (*.xml)|*.xml");
    EXPECT_EQ(request.defaultExtension, ".re");
    // Counts from 1, so this is the .re pair; the .xml pair is 2.
    EXPECT_EQ(request.filterIndex, 1);
    EXPECT_TRUE(request.overwritePrompt);

    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(frm.document->LastUsedFile(), path);
    EXPECT_FALSE(frm.modified);
    // The window's flag and the undo agent each track the saved state, and a save has to update
    // both.
    EXPECT_TRUE(frm.agent.isSaved());
    EXPECT_EQ(frm.updateDataSaves, 1);
    EXPECT_EQ(frm.caption, path);
    EXPECT_EQ(frm.menuUpdates, 1);
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{path}));
    EXPECT_GE(mainWindow.menuUpdates, 1);
    // The folder of the saved file becomes the current path.
    EXPECT_EQ(frame().CurrentPath(), temp().string());
    EXPECT_TRUE(notifier.texts.empty());
}

TEST_F(FileCommands, SaveAsStartsWhereTheLastSaveWentAndPreselectsTheFileFilter) {
    FakeWindow &frm = editedWindow();
    fs::create_directories(temp() / "other");
    // An .xml name on purpose: it is the second filter, so the next dialog must show a choice
    // other than the default.
    const std::string first = (temp() / "other" / "Beats.xml").string();
    dialogs.nextFile = first;
    ASSERT_TRUE(CueCmdFileRenameSave().doExecute(&frm));

    dialogs.nextFile = (temp() / "other" / "Again.re").string();
    ASSERT_TRUE(CueCmdFileRenameSave().doExecute(&frm));
    ASSERT_EQ(dialogs.requests.size(), 2u);
    // The second dialog starts in the folder of the first save, not in the application folder.
    EXPECT_EQ(dialogs.requests[1].initialFolder, (temp() / "other").string());
    EXPECT_EQ(dialogs.requests[1].fileName, first);
    // The extension of the last file picks the filter: .xml gives 2.
    EXPECT_EQ(dialogs.requests[1].filterIndex, 2);
    // The newest file stands first.
    EXPECT_EQ(frame().MRU(),
              (std::vector<std::string>{(temp() / "other" / "Again.re").string(), first}));
}

TEST_F(FileCommands, CancelledSaveAsChangesNothing) {
    FakeWindow &frm = editedWindow();
    // No answer at all stands for a cancelled dialog.
    dialogs.nextFile.reset();
    EXPECT_FALSE(CueCmdFileSave().doExecute(&frm));
    EXPECT_EQ(frm.document->LastUsedFile(), "");
    // The command stops before it collects the window's data, so a cancelled dialog has no side
    // effect on the document.
    EXPECT_EQ(frm.updateDataSaves, 0);
    expectUnsaved(frm, {});
    EXPECT_EQ(frame().CurrentPath(), appFolder().string());
}

TEST_F(FileCommands, SaveWritesTheKnownFileWithoutADialog) {
    const std::string path = (temp() / "Known.re").string();
    FakeWindow &frm = editedWindow(path);
    EXPECT_TRUE(CueCmdFileSave().doExecute(&frm));
    // The path is known, so the dialog is never asked.
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(frm.modified);
    EXPECT_TRUE(frm.agent.isSaved());
    EXPECT_EQ(frm.caption, path);
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{path}));
}

TEST_F(FileCommands, FailedWriteKeepsTheDocumentUnsaved) {
    const fs::path locked = temp() / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    PermissionBitsApply permissions;
    // Where a folder with mode 0555 still accepts new files, the write cannot be made to fail, so
    // the test is skipped instead of failing.
    if (folderTakesNewFiles(locked))
        GTEST_SKIP() << "the permission bits of " << locked << " are not kept";
    // An entry from before, so the checks show that the list is neither extended nor emptied by a
    // failed save.
    frame().setMRU({"/m/old.re"});

    // Save over a known file.
    const std::string path = (locked / "Beats.re").string();
    FakeWindow &frm = editedWindow(path);
    EXPECT_FALSE(CueCmdFileSave().doExecute(&frm));
    EXPECT_EQ(notifier.texts, (std::vector<std::string>{path + " の保存に失敗しました。"}));
    EXPECT_EQ(notifier.titles, (std::vector<std::string>{"Cueforge"}));
    expectUnsaved(frm, {"/m/old.re"});
    // The document keeps its known path, so a later Save tries the same file again.
    EXPECT_EQ(frm.document->LastUsedFile(), path);

    // Save as into the locked folder.
    frm.document->setLastUsedFile("");
    const std::string chosen = (locked / "Other.re").string();
    dialogs.nextFile = chosen;
    EXPECT_FALSE(CueCmdFileRenameSave().doExecute(&frm));
    EXPECT_EQ(notifier.texts.back(), chosen + " の保存に失敗しました。");
    expectUnsaved(frm, {"/m/old.re"});
    // The name chosen in the dialog is taken over only after a successful write; the document
    // stays untitled.
    EXPECT_EQ(frm.document->LastUsedFile(), "");
    // Counts over both attempts: neither refreshed the window's menus.
    EXPECT_EQ(frm.menuUpdates, 0);
    // No partly written file may stay behind either.
    EXPECT_TRUE(fs::is_empty(locked));
    ::chmod(locked.c_str(), 0755);
}

TEST_F(FileCommands, SaveIsOfferedOnlyForUnsavedChanges) {
    FakeWindow &frm = editedWindow();
    EXPECT_TRUE(CueCmdFileSave().doUpdateUI(&frm, item));
    EXPECT_TRUE(item.isEnabled);
    frm.modified = false;
    EXPECT_TRUE(CueCmdFileSave().doUpdateUI(&frm, item));
    EXPECT_FALSE(item.isEnabled);
    // Switched on again first, so the next check proves that the command turns it off when there
    // is no window.
    item.isEnabled = true;
    EXPECT_TRUE(CueCmdFileSave().doUpdateUI(nullptr, item));
    EXPECT_FALSE(item.isEnabled);

    EXPECT_FALSE(CueCmdFileSave().doExecute(nullptr));
    EXPECT_FALSE(CueCmdFileRenameSave().doExecute(nullptr));
    EXPECT_FALSE(CueCmdFileClose().doExecute(nullptr));

    // The other file commands leave their items alone.
    FakeMenuItem untouched;
    // False means that the command has nothing to say about its item, and the item then keeps its
    // state, as the last two checks show.
    EXPECT_FALSE(CueCmdFileEnd().doUpdateUI(&frm, untouched));
    EXPECT_FALSE(CueCmdFileClose().doUpdateUI(&frm, untouched));
    EXPECT_FALSE(CueCmdFileOpen().doUpdateUI(nullptr, untouched));
    EXPECT_FALSE(CueCmdFileRenameSave().doUpdateUI(&frm, untouched));
    EXPECT_TRUE(untouched.isEnabled);
    EXPECT_TRUE(untouched.isVisible);
}

TEST_F(FileCommands, RecentFileEntriesFollowTheList) {
    // Two files for three entries, so the third entry has none and must be hidden.
    frame().setMRU({"/m/first.re", "/m/second.fpl"});
    FakeMenuItem entries[3];
    EXPECT_TRUE(CueCmdMRU1().doUpdateUI(nullptr, entries[0]));
    EXPECT_TRUE(CueCmdMRU2().doUpdateUI(nullptr, entries[1]));
    EXPECT_TRUE(CueCmdMRU3().doUpdateUI(nullptr, entries[2]));
    EXPECT_TRUE(entries[0].isVisible);
    EXPECT_EQ(entries[0].text, "/m/first.re");
    EXPECT_TRUE(entries[1].isVisible);
    EXPECT_EQ(entries[1].text, "/m/second.fpl");
    EXPECT_FALSE(entries[2].isVisible);

    // An entry without a file refuses, and no window is created for it.
    EXPECT_FALSE(CueCmdMRU3().doExecute(nullptr));
    EXPECT_TRUE(mainWindow.windows.empty());

    EXPECT_TRUE(CueCmdMRU2().doExecute(nullptr));
    ASSERT_EQ(mainWindow.windows.size(), 1u);
    FakeWindow &opened = *mainWindow.windows[0];
    EXPECT_TRUE(opened.shown);
    EXPECT_EQ(opened.mruOpened, (std::vector<std::string>{"/m/second.fpl"}));
    EXPECT_FALSE(opened.unloaded);
    EXPECT_EQ(mainWindow.menuUpdates, 1);
    EXPECT_EQ(mainWindow.frmMenuUpdates, (std::vector<ICueforgeWindow *>{&opened}));

    // Makes the next window fail to open its file. The command still returns true, but the window
    // it created is unloaded again.
    mainWindow.nextOpenResult = false;
    EXPECT_TRUE(CueCmdMRU1().doExecute(nullptr));
    ASSERT_EQ(mainWindow.windows.size(), 2u);
    EXPECT_TRUE(mainWindow.windows[1]->unloaded);
    // Still the one update from the window that opened; the failed one gets none.
    EXPECT_EQ(mainWindow.frmMenuUpdates.size(), 1u);
}

TEST_F(FileCommands, OpenCloseAndExitWorkThroughTheWindows) {
    EXPECT_TRUE(CueCmdFileOpen().doExecute(nullptr));
    ASSERT_EQ(mainWindow.windows.size(), 1u);
    EXPECT_TRUE(mainWindow.windows[0]->shown);
    EXPECT_FALSE(mainWindow.windows[0]->unloaded);
    EXPECT_EQ(mainWindow.frmMenuUpdates.size(), 1u);

    mainWindow.nextOpenResult = false;
    EXPECT_TRUE(CueCmdFileOpen().doExecute(nullptr));
    ASSERT_EQ(mainWindow.windows.size(), 2u);
    // A window whose file was not opened is never shown before it is unloaded.
    EXPECT_FALSE(mainWindow.windows[1]->shown);
    EXPECT_TRUE(mainWindow.windows[1]->unloaded);

    EXPECT_TRUE(CueCmdFileClose().doExecute(&window));
    EXPECT_TRUE(window.unloaded);
    // Closing one document window must leave the main window alone; only the exit command below
    // unloads that.
    EXPECT_FALSE(mainWindow.unloaded);
    EXPECT_TRUE(CueCmdFileEnd().doExecute(nullptr));
    EXPECT_TRUE(mainWindow.unloaded);
}

TEST_F(FileCommands, FullPathTakesTheSpellingOnDisk) {
    fs::create_directories(temp() / "My Lists" / "Sub");
    kiv::test::writeFile(temp() / "My Lists" / "Sub" / "Beats.re", "x");
    const std::string root = temp().string();
    struct Case {
        std::string typed, expected;
    };
    // Quotes are dropped, backslashes become slashes, and each part takes its spelling from the
    // disk, so "SUB/beats.RE" gives "Sub/Beats.re". A missing folder or file gives an empty
    // result, and so does a path that ends in a slash. A bare name such as "plain.re" comes back
    // unchanged although no such file was made.
    const Case cases[] = {
        {"\"" + root + "/my lists/SUB/beats.RE\"", root + "/My Lists/Sub/Beats.re"},
        {root + "\\My Lists\\Sub\\Beats.re", root + "/My Lists/Sub/Beats.re"},
        {root + "/My Lists/Sub/Missing.re", ""},
        {root + "/Missing/Beats.re", ""},
        {root + "/My Lists/Sub/", ""},
        {"\"Beats.re\"", "Beats.re"},
        {"plain.re", "plain.re"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getFullPath(c.typed), c.expected) << c.typed;
}

TEST_F(FileCommands, BrowseFolderAsksWithItsTitle) {
    dialogs.nextFolder = temp().string();
    EXPECT_EQ(browseFolder(&window), temp().string());
    // An empty folder stands for a cancelled dialog and is passed on as an empty result.
    dialogs.nextFolder.clear();
    EXPECT_EQ(browseFolder(&window), "");
    // The dialog is asked both times, with the same title, which tells the user to choose a
    // folder.
    EXPECT_EQ(dialogs.folderTitles, (std::vector<std::string>{"フォルダを選択してください",
                                                              "フォルダを選択してください"}));
}

} // namespace
} // namespace cftest
