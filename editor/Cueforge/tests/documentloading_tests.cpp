// Documents coming into a document window and leaving it: the new document,
// the open dialog, recent files, the command line, and the close question.
#include "FakeDocumentView.h"
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "mdiFormCueforge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace cftest {
namespace {

using namespace cueforge;

class DocumentLoading : public EditorTest {
  protected:
    DocumentLoading() { mainWindow.subWindows.push_back(&subWindow); }
    ~DocumentLoading() override { PlayList::setCommandLine({}); }

    std::string book(const std::string &name, const std::string &type, int rows = 2) {
        std::vector<Pairs> list;
        for (int i = 0; i < rows; ++i)
            list.push_back({{"title", "row" + std::to_string(i)}});
        const fs::path path = temp() / name;
        kiv::test::writeFile(path, bookXml({{"type", type}, {"title", name}}, list));
        return path.string();
    }
    // A modified window: one keystroke in its first box.
    void modify(ModelWindow &w) {
        w.view.type(0, "x");
        ASSERT_TRUE(w.model.IsModified());
    }

    RecordingSubWindow subWindow;
};

TEST_F(DocumentLoading, TheCloseQuestionOfAModifiedWindow) {
    struct Case {
        const char *name;
        MessageAnswer answer;
        std::optional<std::string> saveAs; // the save dialog's answer
        bool mayClose;
    };
    const Case cases[] = {
        {"yes, saved", MessageAnswer::Yes, "saved.re", true},
        {"yes, save dialog cancelled", MessageAnswer::Yes, std::nullopt, false},
        {"no", MessageAnswer::No, std::nullopt, true},
        {"cancel", MessageAnswer::Cancel, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelWindow w;
        w.model.openMRU(book("two.re", "RepeatEffect"));
        w.model.getDocument()->setLastUsedFile({});
        modify(w);
        notifier.texts.clear();
        notifier.answers = {c.answer};
        dialogs.nextFile = c.saveAs ? std::optional((temp() / *c.saveAs).string()) : std::nullopt;
        EXPECT_EQ(w.model.queryUnload(), c.mayClose);
        ASSERT_FALSE(notifier.texts.empty());
        EXPECT_EQ(notifier.texts[0], "(無題) は更新されています。保存しますか？");
        EXPECT_EQ(w.model.IsModified(), c.answer != MessageAnswer::Yes || !c.saveAs);
    }
    // Unmodified: no question.
    ModelWindow w;
    notifier.texts.clear();
    EXPECT_TRUE(w.model.queryUnload());
    EXPECT_TRUE(notifier.texts.empty());
}

TEST_F(DocumentLoading, AFailedSaveInTheCloseQuestionKeepsTheWindowAndItsEdits) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(book("two.re", "RepeatEffect")));
    modify(w);
    kiv::test::writeFile(temp() / "plain", "not a folder");
    const std::string unwritable = (temp() / "plain" / "two.re").string();
    w.model.getDocument()->setLastUsedFile(unwritable);
    notifier.texts.clear();
    notifier.answers = {MessageAnswer::Yes};
    EXPECT_FALSE(w.model.queryUnload());
    EXPECT_TRUE(w.model.IsModified());
    ASSERT_EQ(notifier.texts.size(), 2u);
    EXPECT_EQ(notifier.texts[0], unwritable + " は更新されています。保存しますか？");
    EXPECT_EQ(notifier.texts[1], unwritable + " の保存に失敗しました。");
}

TEST_F(DocumentLoading, ClosingTheLastWindowTellsTheMainWindowAndTheSubWindows) {
    ModelWindow w;
    mainWindow.lastChild = true;
    subWindow.notices.clear();
    EXPECT_TRUE(w.model.queryUnload());
    EXPECT_EQ(mainWindow.closing, (std::vector<ICueforgeWindow *>{&w.model}));
    ASSERT_EQ(subWindow.notices.size(), 1u);
    EXPECT_EQ(subWindow.notices[0],
              std::make_pair(std::string("document"), static_cast<ICueforgeWindow *>(nullptr)));
    // Another window still open: nothing to tell.
    mainWindow.lastChild = false;
    EXPECT_TRUE(w.model.queryUnload());
    EXPECT_EQ(mainWindow.closing.size(), 1u);
}

TEST_F(DocumentLoading, OpeningThroughTheDialog) {
    ModelWindow w;
    fs::create_directories(temp() / "lists");
    const std::string path = book("lists/movies.lm", "LinkMovie");
    dialogs.nextFile = path;
    subWindow.notices.clear();
    ASSERT_TRUE(w.model.openFile());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "プレイリストを開く");
    EXPECT_EQ(dialogs.requests[0].initialFolder, appFolder().string());
    EXPECT_EQ(dialogs.requests[0].defaultExtension, ".re");
    EXPECT_EQ(dialogs.requests[0].filter, frame().getDocumentTemplate().getFilter());
    EXPECT_EQ(w.view.caption, path);
    EXPECT_EQ(w.model.getDocument()->LastUsedFile(), path);
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{path}));
    EXPECT_EQ(frame().CurrentPath(), (temp() / "lists").string());
    EXPECT_FALSE(w.model.IsModified());
    EXPECT_EQ(w.model.undoAgent()->getUndoCount(), 0);
    EXPECT_EQ(*w.model.getSelection(), Selection{0});
    EXPECT_EQ(w.view.records, (std::vector<std::string>{"row0", "row1"}));
    ASSERT_FALSE(subWindow.notices.empty());
    EXPECT_EQ(subWindow.notices.back(),
              std::make_pair(std::string("document"), static_cast<ICueforgeWindow *>(&w.model)));
    // Another type lays the boxes out again.
    EXPECT_EQ(w.model.fieldBoxCount(), 11);
    EXPECT_EQ(w.view.labels[1].caption, "ムービー名");

    dialogs.nextFile.reset();
    EXPECT_FALSE(w.model.openFile());
    EXPECT_EQ(w.view.caption, path);
}

TEST_F(DocumentLoading, AFileThatDoesNotLoadLeavesTheWindowAsItWas) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(book("two.re", "RepeatEffect")));
    const std::string missing = (temp() / "gone.re").string();
    frame().setMRU({missing, "/m/other.re"});
    notifier.texts.clear();
    EXPECT_FALSE(w.model.openMRU(missing));
    EXPECT_EQ(notifier.texts,
              (std::vector<std::string>{"ファイル " + missing + " は見つかりません。"}));
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{"/m/other.re"}));
    EXPECT_EQ(w.view.caption, (temp() / "two.re").string());
    EXPECT_EQ(w.view.records.size(), 2u);

    // Only the entry spelled exactly so goes.
    const std::string upper = (temp() / "GONE.re").string();
    frame().setMRU({upper});
    EXPECT_FALSE(w.model.openMRU(missing));
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{upper}));
}

TEST_F(DocumentLoading, ADocumentWithoutRowsOpensWithNothingSelected) {
    ModelWindow w;
    ASSERT_TRUE(w.model.openMRU(book("empty.re", "RepeatEffect", 0)));
    EXPECT_FALSE(w.model.getSelection());
    EXPECT_FALSE(w.view.listEnabled);
    EXPECT_FALSE(w.view.fields[0].enabled);
    EXPECT_EQ(w.view.fields[0].text, "---");
}

TEST_F(DocumentLoading, TheCommandLine) {
    struct Case {
        const char *name;
        std::string commandLine;
        bool opened;
        std::vector<std::string> messages;
    };
    const std::string present = book("cmd.re", "RepeatEffect");
    const std::string unsupported = book("odd.re", "NoSuchType");
    const Case cases[] = {
        {"none", "", false, {}},
        {"missing file: silent", (temp() / "missing.re").string(), false, {}},
        {"unsupported type", unsupported, false, {"未対応のファイル種類です。"}},
        {"quoted", "\"" + present + "\"", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        frame().setMRU({});
        ModelWindow w;
        notifier.texts.clear();
        PlayList::setCommandLine(c.commandLine);
        EXPECT_EQ(w.model.commanndParameterExecution(), c.opened);
        EXPECT_EQ(notifier.texts, c.messages);
        EXPECT_EQ(w.view.caption, c.opened ? present : "(無題)");
        EXPECT_EQ(frame().MRU(),
                  c.opened ? std::vector<std::string>{present} : std::vector<std::string>{});
    }
}

TEST_F(DocumentLoading, ARelativeCommandLinePathIsKeptInFull) {
    const std::string present = book("here.re", "RepeatEffect");
    const fs::path before = fs::current_path();
    fs::current_path(temp());
    PlayList::setCommandLine("here.re");
    ModelWindow w;
    const bool opened = w.model.commanndParameterExecution();
    fs::current_path(before);
    EXPECT_TRUE(opened);
    EXPECT_EQ(w.model.getDocument()->LastUsedFile(), present);
}

TEST_F(DocumentLoading, TheOpenDialogStartsInTheFolderOfTheLastFile) {
    struct Case {
        std::string path;
        std::string folder;
    };
    const Case cases[] = {
        {"a.lm", "/start"},       {"/a.lm", "/start"},  {"/x/y/a.lm", "/x/y"},
        {"C:\\a\\b.lm", "C:\\a"}, {"\\b.lm", "/start"},
    };
    for (const Case &c : cases) {
        frame().setCurrentPath("/start");
        DocumentWindowModel::setCurrentPath(c.path);
        EXPECT_EQ(frame().CurrentPath(), c.folder) << c.path;
    }
}

TEST_F(DocumentLoading, ARecentFileDeletedMeanwhileLeavesNoWindow) {
    PlayList::setMainWindow(nullptr);
    mdiFormCueforge window;
    window.startUp();
    const std::string missing = (temp() / "deleted.re").string();
    frame().setMRU({missing});
    notifier.texts.clear();
    ASSERT_TRUE(Commands::execute("CueCmdMRU1", nullptr));
    EXPECT_EQ(notifier.texts,
              (std::vector<std::string>{"ファイル " + missing + " は見つかりません。"}));
    EXPECT_TRUE(frame().MRU().empty());
    EXPECT_EQ(window.documentWindows().size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.mdiArea()->subWindowList().size(), 1);
}

} // namespace
} // namespace cftest
