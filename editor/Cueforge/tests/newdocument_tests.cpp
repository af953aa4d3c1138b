// File/New: the dialog's entries and choice, and the windows the command
// leaves behind for each answer.
#include "NewDocumentSupport.h"
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "QtNewDocumentDialogs.h"
#include "dlgNewFile.h"
#include "frmCueforge.h"
#include "frmWizard.h"
#include "mdiFormCueforge.h"

#include "kivtest/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QListWidget>
#include <QTimer>

namespace cftest {
namespace {

using namespace cueforge;

// Checks the File/New command from both ends: the dialog widgets themselves, then the windows the
// command leaves in the main window. The first two tests build the Qt dialogs and click their
// buttons. The others set the fake dialogs' answer in newDialogs, run "CueCmdFileNew" through the
// command registry, call settle() and then look at documentWindows(). The fake also records what
// it was asked, in extras and wizardRuns, so a test can tell whether the wizard was reached.
class NewDocument : public EditorTest {
  protected:
    NewDocument() { PlayList::setMainWindow(nullptr); }
    // No event loop runs between a command and the checks after it, so widgets handed to
    // deleteLater() would still exist. The null receiver delivers the pending deletions of all
    // objects, which is why this comes before documentWindows() is counted.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    std::vector<std::string> types() {
        return frame().getDocumentTemplate().getDocumentType().items();
    }

    FakeNewDocumentDialogs newDialogs;
};

TEST_F(NewDocument, TheDialogListsTheTypesInTemplateOrderThenTheWizard) {
    dlgNewFile dialog;
    dialog.setNewFileItems(std::vector<NewFileItem>{linkMovieWizardItem()});
    dialog.load();
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listViewDocumentType"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->viewMode(), QListView::IconMode);

    std::vector<std::string> captions, expected;
    for (int i = 0; i < list->count(); ++i)
        captions.push_back(list->item(i)->text().toStdString());
    // The caption shown is the type's "comment" property, while documentType() answers with the
    // type's key, so the two are compared separately.
    for (const std::string &type : types())
        expected.push_back(frame().getDocumentTemplate().getProperties(type).Item("comment"));
    // Row 1 and types()[1] are used further down; with two types or more, that row is a document
    // type and not the wizard entry.
    ASSERT_GE(expected.size(), 2u);
    expected.push_back("リンクムービー情報 ウィザード");
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->isSelected());

    // "開く(&O)" confirms the selected entry; a second load starts afresh.
    list->setCurrentRow(list->count() - 1);
    click(dialog, "開く(&O)");
    EXPECT_TRUE(dialog.succeed());
    EXPECT_EQ(dialog.documentType(), "LinkMovieWizard");

    // The previous round ended confirmed, so this shows that load() resets the answer.
    dialog.load();
    EXPECT_FALSE(dialog.succeed());
    list->setCurrentRow(1);
    // Emitting the signal stands in for the mouse. It does not move the current row by itself,
    // hence the setCurrentRow() before it.
    emit list->itemDoubleClicked(list->item(1));
    EXPECT_TRUE(dialog.succeed());
    EXPECT_EQ(dialog.documentType(), types()[1]);

    dialog.load();
    click(dialog, "キャンセル(&C)");
    EXPECT_FALSE(dialog.succeed());
}

TEST_F(NewDocument, TheProgramsDialogsRunModallyAndAnswerTheirChoice) {
    // Each modal dialog is answered from the event loop it runs, once it
    // is up.
    std::function<void(std::function<void(QWidget &)>)> answer =
        [&answer](std::function<void(QWidget &)> act) {
            // The zero timer is queued before the blocking dialog call and fires inside the
            // dialog's own event loop. If no modal widget is up yet, it queues itself again. The
            // lambda refers to answer by reference, so answer must outlive any pending timer.
            QTimer::singleShot(0, [&answer, act] {
                if (QWidget *modal = QApplication::activeModalWidget())
                    act(*modal);
                else
                    answer(act);
            });
        };
    QtNewDocumentDialogs dialogs;
    answer([](QWidget &dialog) {
        kiv::test::expectNoClippedText(&dialog);
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listViewDocumentType"));
        list->setCurrentRow(list->count() - 1);
        click(dialog, "開く(&O)");
    });
    EXPECT_EQ(dialogs.chooseDocumentType({linkMovieWizardItem()}), "LinkMovieWizard");
    answer([](QWidget &dialog) { click(dialog, "キャンセル(&C)"); });
    // Cancelling gives no value at all, which is distinct from an empty type name.
    EXPECT_EQ(dialogs.chooseDocumentType({linkMovieWizardItem()}), std::nullopt);

    answer([](QWidget &dialog) {
        EXPECT_TRUE(qobject_cast<frmWizard *>(&dialog));
        kiv::test::expectNoClippedText(&dialog);
        click(dialog, "ｷｬﾝｾﾙ");
    });
    EXPECT_FALSE(dialogs.runLinkMovieWizard().Finished);
}

TEST_F(NewDocument, CancellingTheDialogCreatesNoWindow) {
    mdiFormCueforge window;
    // The fake's choice is left unset here, which the command takes as a cancelled dialog. The
    // command still reports true, so the result does not tell whether a document was made.
    EXPECT_TRUE(Commands::execute("CueCmdFileNew", nullptr));
    settle();
    EXPECT_TRUE(window.documentWindows().empty());
    ASSERT_EQ(newDialogs.extras.size(), 1u);
    ASSERT_EQ(newDialogs.extras[0].size(), 1u);
    EXPECT_EQ(newDialogs.extras[0][0].key, "LinkMovieWizard");
    EXPECT_EQ(newDialogs.extras[0][0].comment, "リンクムービー情報 ウィザード");
    EXPECT_EQ(newDialogs.extras[0][0].icon, 2);
    EXPECT_EQ(newDialogs.wizardRuns, 0);
}

TEST_F(NewDocument, ChoosingATypeOpensOneWindowWithAnEmptyDocumentOfThatType) {
    mdiFormCueforge window;
    for (const std::string &type : {types()[0], std::string("LinkMovie")}) {
        // Windows of earlier rounds stay open, so the count is taken relative to the round: 0 to 1
        // for the first type, 1 to 2 for the second.
        const std::size_t before = window.documentWindows().size();
        newDialogs.choice = type;
        EXPECT_TRUE(Commands::execute("CueCmdFileNew", nullptr));
        settle();
        ASSERT_EQ(window.documentWindows().size(), before + 1) << type;
        frmCueforge *frm = window.documentWindows().back();
        EXPECT_EQ(frm->windowTitle(), QStringLiteral("(無題)"));
        PlayListDocument *document = frm->model().getDocument();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->getTemplate()->properties.Item("type"), type);
        EXPECT_EQ(document->LastUsedFile(), "");
        EXPECT_FALSE(frm->model().IsModified());
    }
    // "LinkMovie" picked as a plain type opens an empty document directly; the wizard belongs to
    // the separate "LinkMovieWizard" entry.
    EXPECT_EQ(newDialogs.wizardRuns, 0);
}

TEST_F(NewDocument, AWizardRunThatDoesNotEndSavedLeavesNoWindow) {
    const fs::path noMovies = temp() / "nomovies";
    const fs::path movies = temp() / "movies";
    fs::create_directories(noMovies);
    fs::create_directories(movies);
    kiv::test::writeFile(noMovies / "notes.txt", "x");
    kiv::test::writeFile(movies / "a.swf", "x");

    struct Case {
        const char *what;
        bool finished;
        fs::path folder;
        fs::path saveFile;
        std::vector<std::string> messages;
    };
    // The "missing" folder is never created, so a file cannot be saved there.
    const fs::path unwritable = temp() / "missing" / "x.lm";
    // Each case breaks one condition and keeps the others good. The cancelled one has a folder
    // with a movie and a usable path, so nothing but finished stops it. A folder without movies
    // ends silently; the failed save is the one case with a message.
    const std::vector<Case> cases{
        {"cancelled", false, movies, temp() / "a.lm", {}},
        {"no movie file", true, noMovies, temp() / "b.lm", {}},
        {"failed save",
         true,
         movies,
         unwritable,
         {unwritable.string() + " の保存に失敗しました。"}},
    };
    mdiFormCueforge window;
    newDialogs.choice = "LinkMovieWizard";
    for (const Case &c : cases) {
        // The notifier gathers texts across runs, so without this the comparison would include
        // messages of earlier cases.
        notifier.texts.clear();
        newDialogs.wizardResults = WizardResults{};
        newDialogs.wizardResults.Finished = c.finished;
        newDialogs.wizardResults.Folder = c.folder.string();
        newDialogs.wizardResults.saveFileName = c.saveFile.string();
        newDialogs.wizardResults.Title = "t";
        newDialogs.wizardResults.Author = "me";
        newDialogs.wizardResults.Genre = "g";
        EXPECT_TRUE(Commands::execute("CueCmdFileNew", nullptr)) << c.what;
        settle();
        EXPECT_TRUE(window.documentWindows().empty()) << c.what;
        EXPECT_EQ(notifier.texts, c.messages) << c.what;
        // A path whose save failed, or was never tried, must not be offered as a recent file.
        EXPECT_TRUE(frame().MRU().empty()) << c.what;
    }
    EXPECT_EQ(newDialogs.wizardRuns, 3);
}

} // namespace
} // namespace cftest
