// The wizards' windows offscreen: the texts of every page, the buttons, a
// whole run, the movie areas, the file dialog, the restore lists, and an
// error thrown inside a run.
#include "PlayListToolTestSupport.h"
#include "WizardTestSupport.h"

#include "wizards/ArchiveWizard.h"
#include "wizards/CheckTreeCtrl.h"
#include "wizards/ConvertAlbumWizard.h"
#include "wizards/RestoreWizard.h"
#include "wizards/WizardWindows.h"

#include "kivcom/comptr.h"
#include "kivtest/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Every text a page shows: labels and buttons.
std::set<std::string> textsOf(QWidget *page) {
    // findChildren searches the whole widget tree below the page and doesn't look at visibility,
    // so texts of hidden widgets are included. The set merges equal texts, so a test can ask
    // whether a text is present but not how often.
    std::set<std::string> texts;
    for (QLabel *label : page->findChildren<QLabel *>())
        texts.insert(label->text().toStdString());
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        texts.insert(button->text().toStdString());
    return texts;
}

// One movie request reduced to plain values. The defaulted equality lets a test compare a whole
// list of loads in a single expectation.
struct MovieLoad {
    int kind;
    std::string area;
    std::string page;
    bool operator==(const MovieLoad &) const = default;
};

class RecordingMovies : public CWizardMovieSeam {
  public:
    void load(int kind, QWidget *area) override {
        // Names are copied rather than widget pointers, so the list can still be compared after
        // the sheet has closed. The area must have a parent, since its name is taken as the page.
        loads.push_back({kind, area->objectName().toStdString(),
                         area->parentWidget()->objectName().toStdString()});
    }
    std::vector<MovieLoad> loads;
};

// Stands in for the file dialogs so that no real one opens in the modal loop. The same answer
// serves save and open until a test changes it, and it starts empty, which is how a cancelled
// dialog is reported.
class ScriptedFiles : public CWizardFileDialogs {
  public:
    std::optional<std::string> getSaveFileName(QWidget *, const CWizardFileRequest &r) override {
        // The parts are joined by blanks, so an empty path leaves a blank at the end of the entry,
        // and expectations have to include it.
        requests.push_back("save " + r.defaultExtension + " " + r.filter + " " + r.path);
        return answer;
    }
    std::optional<std::string> getOpenFileName(QWidget *, const CWizardFileRequest &r) override {
        requests.push_back("open " + r.defaultExtension + " " + r.filter + " " + r.path);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<std::string> requests;
};

// Which of Back, Next and Finish show, and whether Back is on.
std::string buttonsOf(CWizardSheet &sheet) {
    // The letters come in the fixed order B, N, F. Back is judged by being enabled, while Next and
    // Finish are judged by visibility, so a middle page gives "BN" and a last page "BF".
    std::string shown;
    if (sheet.button(Wizard::IdBack)->isEnabled())
        shown += "B";
    if (sheet.button(Wizard::IdNext)->isVisibleTo(&sheet))
        shown += "N";
    if (sheet.button(Wizard::IdFinish)->isVisibleTo(&sheet))
        shown += "F";
    return shown;
}

// Runs the script inside the sheet's modal loop; a script that stopped at a
// failed assertion leaves no window open.
void drive(QWidget *window, std::function<void()> script) {
    // The timer is queued before the window opens and fires once the modal loop handles events, so
    // drive must be called before run(). The script is copied because drive returns first;
    // whatever the script captures by reference must live until the loop ends.
    QTimer::singleShot(0, qApp, [window, script] {
        script();
        // A failed ASSERT returns only from the script, so control still arrives here. This closes
        // whichever modal window is on top, including a dialog the caller could not name and
        // passed as nullptr.
        if (QWidget *open = QApplication::activeModalWidget())
            if (auto *dialog = qobject_cast<QDialog *>(open))
                dialog->reject();
        // Closes the sheet itself if it is still open. One that the script has already finished is
        // no longer visible and is left alone, so its result stands.
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    });
}

class WizardSheets : public lumoratest::PlayListToolFixture {
  protected:
    std::vector<std::string> messages;
    // Collects message texts instead of opening a box, which would block the script. Each test
    // gets a new fixture, so the list starts empty, but it is shared by all dialogs within one
    // test.
    Wizard::Messenger messenger = [this](const std::string &text) { messages.push_back(text); };
    RecordingMovies movies;
    ScriptedFiles files;
};

TEST_F(WizardSheets, ArchivePagesTextsButtonsMoviesAndARun) {
    CArchiveWizardDlg wizard(messenger);
    wizard.setLibrary(library.get());
    auto sheet = createArchiveWizardSheet(wizard, &files);
    // Set before run(), so that the load for the first page is recorded as well.
    sheet->setMovieSeam(&movies);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("アーカイブウィザード"));
    EXPECT_EQ(sheet->button(Wizard::IdBack)->text(), QStringLiteral("戻る(&B)"));
    EXPECT_EQ(sheet->button(Wizard::IdNext)->text(), QStringLiteral("次へ(&N)"));
    EXPECT_EQ(sheet->button(Wizard::IdFinish)->text(), QStringLiteral("完了"));
    EXPECT_EQ(sheet->button(Wizard::IdCancel)->text(), QStringLiteral("ｷｬﾝｾﾙ"));

    int result = 0;
    drive(sheet.get(), [&] {
        CWizardPage *method = sheet->currentPage();
        // An ASSERT in here leaves only the lambda. The sheet is then rejected by drive, run()
        // returns, and the checks after it still execute.
        ASSERT_EQ(method->objectName(), QStringLiteral("109"));
        EXPECT_EQ(buttonsOf(*sheet), "N");
        const std::set<std::string> texts = textsOf(method);
        for (const char *text :
             {"どのプレイリストをバックアップしますか。", "全てのプレイリスト", "全てのマイリスト",
              "全てのアルバム", "項目を指定する", "全素材のプレイリストをアーカイブします。",
              "アーカイブするプレイリストを個別に選択します。"})
            EXPECT_TRUE(texts.contains(text)) << text;
        // This choice is what brings the tree page next. Without the click, Next goes from page
        // 109 straight to 108, as the following test relies on.
        method->findChild<QAbstractButton *>(QStringLiteral("1015"))->click();
        sheet->button(Wizard::IdNext)->click();

        CWizardPage *tree = sheet->currentPage();
        ASSERT_EQ(tree->objectName(), QStringLiteral("107"));
        EXPECT_EQ(buttonsOf(*sheet), "BN");
        EXPECT_TRUE(textsOf(tree).contains("アーカイブするプレイリスト(&P)"));
        auto *control = tree->findChild<CCheckTreeCtrl *>(QStringLiteral("1009"));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->topLevelItemCount(), 4);
        // itemOf turns the widget's row into the item handle that setCheck expects. This one tick
        // is the reason exactly one book comes out at the end.
        control->setCheck(control->itemOf(control->topLevelItem(0)->child(1)), 1);
        sheet->button(Wizard::IdNext)->click();

        CWizardPage *file = sheet->currentPage();
        ASSERT_EQ(file->objectName(), QStringLiteral("108"));
        EXPECT_EQ(buttonsOf(*sheet), "BF");
        for (const char *text : {"データをファイルに保存する", "データを削除する",
                                 "アーカイブファイル(&V)", "参照(&R)..."})
            EXPECT_TRUE(textsOf(file).contains(text)) << text;
        // Operation 2 turns the name and browse off.
        file->findChild<QAbstractButton *>(QStringLiteral("1007"))->click();
        EXPECT_FALSE(file->findChild<QLineEdit *>(QStringLiteral("1008"))->isEnabled());
        EXPECT_FALSE(file->findChild<QPushButton *>(QStringLiteral("1002"))->isEnabled());
        // Back to an operation that needs a file name; the refusal checked next depends on the
        // edit being enabled and empty.
        file->findChild<QAbstractButton *>(QStringLiteral("1005"))->click();
        EXPECT_TRUE(file->findChild<QLineEdit *>(QStringLiteral("1008"))->isEnabled());
        // With no name given, Finish is refused: a message is recorded, the sheet stays open on
        // this page and the script can carry on.
        sheet->button(Wizard::IdFinish)->click();
        EXPECT_EQ(messages, std::vector<std::string>{"アーカイブファイル名を指定してください"});
        // Set only now, right before the browse button asks for it. The answer must arrive in the
        // edit, and the second Finish then succeeds.
        files.answer = "/tmp/chosen.qar";
        file->findChild<QPushButton *>(QStringLiteral("1002"))->click();
        EXPECT_EQ(file->findChild<QLineEdit *>(QStringLiteral("1008"))->text(),
                  QStringLiteral("/tmp/chosen.qar"));
        sheet->button(Wizard::IdFinish)->click();
    });
    // Blocks until the script has closed the sheet, so everything below looks at the final state.
    result = sheet->run();
    EXPECT_EQ(result, Wizard::IdFinish);
    // One request only, ending in a blank because the edit was still empty when the browse button
    // was pressed.
    EXPECT_EQ(files.requests,
              std::vector<std::string>{"save qar アーカイブファイル(*.qar)|*.qar|| "});
    EXPECT_EQ(wizard.getArchiveFileName(), "/tmp/chosen.qar");
    std::vector<PlayListTool::ArchiveInformation> chosen;
    // Kind 3 is the choice made on the first page, where items are ticked one by one.
    ASSERT_TRUE(wizard.getArchiveInformation(3, chosen));
    EXPECT_EQ(chosen.size(), 1u); // the my list Favourites
    // One load per page in the order visited, each for the area named 1058 on that page.
    EXPECT_EQ(movies.loads,
              (std::vector<MovieLoad>{{0, "1058", "109"}, {0, "1058", "107"}, {0, "1058", "108"}}));
}

TEST_F(WizardSheets, AKindBelowThreeNeverBuildsTheTreePageAndCancelEndsWithoutFinish) {
    CArchiveWizardDlg wizard(messenger);
    wizard.setLibrary(library.get());
    auto sheet = createArchiveWizardSheet(wizard, &files);
    drive(sheet.get(), [&] {
        sheet->button(Wizard::IdNext)->click();
        EXPECT_EQ(sheet->currentPage()->objectName(), QStringLiteral("108"));
        sheet->button(Wizard::IdCancel)->click();
    });
    EXPECT_EQ(sheet->run(), Wizard::IdCancel);
    // Pages are built when first reached, so the one passed over has no widget. The tree behind it
    // was not filled either.
    EXPECT_EQ(sheet->page(1), nullptr);
    EXPECT_EQ(wizard.tree().size(), 0u);
}

TEST_F(WizardSheets, ConvertAlbumPages) {
    auto myLists = tool->getShelf(library.get(), "PlayList", "playlist");
    auto albums = tool->getShelf(library.get(), "PlayList", "title");
    CConvertAlbumDlg wizard(*tool, messenger);
    wizard.setParameters(
        {"PlayList", library.get(), myLists.get(), myList("Favourites").get(), albums.get()});
    auto sheet = createConvertAlbumWizardSheet(wizard);
    sheet->setMovieSeam(&movies);
    drive(sheet.get(), [&] {
        CWizardPage *title = sheet->currentPage();
        ASSERT_EQ(title->objectName(), QStringLiteral("166"));
        EXPECT_TRUE(textsOf(title).contains(
            "マイリストをアルバムへ昇格します。昇格したアルバムはマイリストの追加元として利用で"
            "きます。\nアルバム項目名を指定してください。"));
        auto *edit = title->findChild<QLineEdit *>(QStringLiteral("1059"));
        // The title starts out as the name of the my list being converted.
        EXPECT_EQ(edit->text(), QStringLiteral("Favourites"));
        // An album with this title already exists, so Next is refused with a message and the same
        // page object stays current.
        edit->setText(QStringLiteral("Opening"));
        sheet->button(Wizard::IdNext)->click();
        EXPECT_EQ(sheet->currentPage(), title);
        edit->setText(QStringLiteral("Best"));
        sheet->button(Wizard::IdNext)->click();
        EXPECT_EQ(sheet->currentPage()->objectName(), QStringLiteral("169"));
        EXPECT_EQ(buttonsOf(*sheet), "BF");
        EXPECT_TRUE(textsOf(sheet->currentPage())
                        .contains("マイリストのアルバムへの昇格準備が整いました。OKボタンを押して"
                                  "ください。"));
        // Going back must keep the accepted title rather than return to "Favourites", and the
        // second Next must pass again without a message.
        sheet->button(Wizard::IdBack)->click();
        EXPECT_EQ(edit->text(), QStringLiteral("Best"));
        sheet->button(Wizard::IdNext)->click();
        sheet->button(Wizard::IdFinish)->click();
    });
    EXPECT_EQ(sheet->run(), Wizard::IdFinish);
    EXPECT_EQ(wizard.getTitle(), "Best");
    // Exactly one message, from "Opening"; both passes with "Best" were silent.
    EXPECT_EQ(messages, std::vector<std::string>{"同名のアルバムが存在しています。"});
    // Two loads although both pages were shown twice: returning to a page does not load its movie
    // again.
    EXPECT_EQ(movies.loads, (std::vector<MovieLoad>{{2, "1058", "166"}, {2, "1058", "169"}}));
}

// Restore stages that stand still: after the file stage, each stage lists
// the same two entries, one with a problem.
class StillStage : public CPlayListRestoreObject {
  public:
    explicit StillStage(int level) : m_level(level) {
        // The stage at level 0 stands for the file page and has no entries; levels 1 to 3 get the
        // pair.
        if (level > 0) {
            PlayListTool::RestoreInformation a, b;
            a.strType = b.strType = "PlayList";
            a.strTitle = "A";
            // Status 0 puts no line in the problem list, while the status 2 of the other entry
            // does. Its name space is what the list shows as "マイリスト".
            a.nStatus = 0;
            b.strTitle = "B";
            b.strNameSpace = "playlist";
            b.nStatus = 2;
            m_entries = {a, b};
        }
    }
    bool getArchivePath(std::string &out) override {
        out = m_level == 0 ? "/tmp/x.qar" : "";
        return true;
    }
    bool getRestoreInformations(PlayListTool::RestoreInformations *&out) override {
        // Hands out a pointer to the stage's own member, valid only as long as the stage lives.
        // Level 0 sets it too but returns false, so the return value decides whether there are
        // entries.
        out = &m_entries;
        return m_level > 0;
    }
    CPlayListRestoreObject *createNext() override {
        // Makes a new object at each call. From level 0 the chain runs 1, 2, 3 and then ends with
        // nullptr, giving four stages for the four restore pages.
        return m_level < 3 ? new StillStage(m_level + 1) : nullptr;
    }
    bool getErrorMessage(std::string &out) override {
        out = "none";
        return true;
    }
    bool isVerified() override { return false; }
    IUnknown *getLibrary() override { return nullptr; }
    // The comma expression empties the string and then yields true: success with an empty name.
    bool getTemporaryFolder(std::string &out) override { return out.clear(), true; }
    bool getMergeInformation(std::string &out) override { return out.clear(), true; }

  private:
    int m_level;
    PlayListTool::RestoreInformations m_entries;
};

TEST_F(WizardSheets, RestorePagesListsAndBrowse) {
    // Declared before the wizard, which is given their addresses, so they are destroyed after it.
    CPlayListRestoreObjects history, redo;
    // The wizard starts from this stage, and its archive path is what the file edit shows when the
    // sheet opens.
    history.push(new StillStage(0));
    // The factory ignores both the library and the path, so any file chosen leads to the same
    // standing stages.
    CRestoreWizardDlg wizard([](IUnknown *, const std::string &) { return new StillStage(0); },
                             messenger);
    wizard.setRestoreObjects(&history, &redo);
    auto sheet = createRestoreWizardSheet(wizard, &files, messenger);
    sheet->setMovieSeam(&movies);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("復元ウィザード"));
    drive(sheet.get(), [&] {
        CWizardPage *file = sheet->currentPage();
        ASSERT_EQ(file->objectName(), QStringLiteral("110"));
        EXPECT_EQ(buttonsOf(*sheet), "N");
        EXPECT_EQ(file->findChild<QLineEdit *>(QStringLiteral("1008"))->text(),
                  QStringLiteral("/tmp/x.qar"));
        // The same path the edit already holds. The request checked after the run shows that the
        // dialog was offered the edit's text.
        files.answer = "/tmp/x.qar";
        file->findChild<QPushButton *>(QStringLiteral("1002"))->click();
        sheet->button(Wizard::IdNext)->click();
        ASSERT_EQ(sheet->currentPage()->objectName(), QStringLiteral("111"));
        EXPECT_EQ(buttonsOf(*sheet), "BN");
        sheet->button(Wizard::IdNext)->click();

        CWizardPage *operation = sheet->currentPage();
        ASSERT_EQ(operation->objectName(), QStringLiteral("112"));
        EXPECT_EQ(buttonsOf(*sheet), "BN");
        auto *entries = operation->findChild<QTreeWidget *>(QStringLiteral("1019"));
        // An ASSERT because the loop below reads five columns by index.
        ASSERT_EQ(entries->columnCount(), 5);
        const char *headers[] = {"項目名", "復元方法", "種類", "分類", "名称候補"};
        const int widths[] = {100, 100, 80, 80, 100};
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(entries->headerItem()->text(column).toStdString(), headers[column]);
            EXPECT_EQ(entries->columnWidth(column), widths[column]);
        }
        EXPECT_FALSE(entries->header()->sectionsClickable());
        ASSERT_EQ(entries->topLevelItemCount(), 2);
        EXPECT_EQ(entries->topLevelItem(1)->text(3), QStringLiteral("マイリスト"));
        // The first row is selected on arrival; the double click below has to move the selection
        // away from it.
        EXPECT_TRUE(entries->topLevelItem(0)->isSelected());
        auto *problems = operation->findChild<QListWidget *>(QStringLiteral("1022"));
        // Two entries but one line, since only B has a problem. The line gives the title, the
        // status in brackets and the reason.
        ASSERT_EQ(problems->count(), 1);
        EXPECT_EQ(problems->item(0)->text(), QStringLiteral("B(2) : 項目名が重複しています。"));
        // The rectangle is in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the list widget.
        const QRect line = problems->visualItemRect(problems->item(0));
        // A double click as the window system delivers it.
        QTest::mouseClick(problems->viewport(), Qt::LeftButton, {}, line.center());
        QTest::mouseDClick(problems->viewport(), Qt::LeftButton, {}, line.center());
        // The first problem line belongs to the second row, so the jump must follow the entry and
        // not the line's own position.
        EXPECT_FALSE(entries->topLevelItem(0)->isSelected());
        EXPECT_TRUE(entries->topLevelItem(1)->isSelected());
        sheet->button(Wizard::IdNext)->click();

        ASSERT_EQ(sheet->currentPage()->objectName(), QStringLiteral("113"));
        EXPECT_EQ(buttonsOf(*sheet), "BF");
        sheet->button(Wizard::IdFinish)->click();
    });
    EXPECT_EQ(sheet->run(), Wizard::IdFinish);
    EXPECT_EQ(files.requests,
              std::vector<std::string>{"open qar アーカイブファイル(*.qar)|*.qar|| /tmp/x.qar"});
    // One load for each of the pages 110 to 113.
    ASSERT_EQ(movies.loads.size(), 4u);
    for (const MovieLoad &load : movies.loads)
        EXPECT_EQ(load.kind, 1);
}

TEST_F(WizardSheets, TheMethodDialogOffersRenameForOneRowOnly) {
    CSelectRestoreMethodDlg several(messenger);
    several.setMultiple(true);
    // There is no window to pass yet: runRestoreMethodDialog creates it, and the script finds it
    // as the active modal widget.
    drive(nullptr, [&] {
        auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), QStringLiteral("147"));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("復元方法の指定"));
        // With several rows selected the rename choice is hidden, because one new name cannot
        // serve them all.
        EXPECT_FALSE(
            window->findChild<QAbstractButton *>(QStringLiteral("1043"))->isVisibleTo(window));
        auto *ok = window->findChild<QPushButton *>(QStringLiteral("1"));
        // OK stays off until a choice is made, so the dialog cannot be accepted without one.
        EXPECT_FALSE(ok->isEnabled());
        window->findChild<QAbstractButton *>(QStringLiteral("1041"))->click();
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    EXPECT_EQ(runRestoreMethodDialog(several), QDialog::Accepted);
    EXPECT_EQ(several.getChoice(), 1);

    // setMultiple is not called, so this runs the default shape for a single row.
    CSelectRestoreMethodDlg one(messenger);
    drive(nullptr, [&] {
        auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        auto *name = window->findChild<QLineEdit *>(QStringLiteral("1035"));
        EXPECT_FALSE(name->isEnabled());
        window->findChild<QAbstractButton *>(QStringLiteral("1043"))->click();
        EXPECT_TRUE(name->isEnabled());
        // Rename with an empty name is refused: the message is recorded and the dialog stays open
        // for the name to be filled in.
        window->findChild<QPushButton *>(QStringLiteral("1"))->click();
        EXPECT_TRUE(window->isVisible());
        name->setText(QStringLiteral("New"));
        window->findChild<QPushButton *>(QStringLiteral("1"))->click();
    });
    EXPECT_EQ(runRestoreMethodDialog(one), QDialog::Accepted);
    EXPECT_EQ(one.getNewName(), "New");
    // The list covers both dialogs, so this also shows that the first one raised no message.
    EXPECT_EQ(messages, std::vector<std::string>{"項目名を指定してください。"});
}

// A controller whose Next fails as a library call can.
class ThrowingWizard : public CWizardController {
  public:
    // Two pages with the first one active, so that Next is a valid button to press.
    int pageCount() const override { return 2; }
    int activePage() const override { return 0; }
    int buttons() const override { return Wizard::ButtonNext; }
    int movieKind() const override { return 0; }
    void start() override {}
    // Thrown from within a button click, deep in the modal loop, and not from a direct call by the
    // test.
    void next() override { throw kiv::com::ComError(E_POINTER, "a stack without its shelf"); }
    void back() override {}
    bool finish() override { return true; }
};

TEST_F(WizardSheets, AnErrorInsideARunEndsItAndReachesTheCaller) {
    ThrowingWizard wizard;
    std::vector<std::string> logged;
    CWizardSheet sheet(QStringLiteral("t"), wizard,
                       [](int index) { return new CWizardPage(100 + index); });
    sheet.setLogger([&](int level, const std::string &text) {
        logged.push_back(std::to_string(level) + " " + text);
    });
    drive(&sheet, [&] { sheet.button(Wizard::IdNext)->click(); });
    try {
        sheet.run();
        // Reached only if run() returns normally; without it a swallowed error would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const kiv::com::ComError &e) {
        EXPECT_EQ(e.hr(), E_POINTER);
    }
    EXPECT_FALSE(sheet.isVisible());
    // An ASSERT, since the next line reads the first entry. The logger puts the level in front, so
    // "4 " is the level and "t" the sheet's title.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("4 CWizardSheet: t: "), std::string::npos);
}

} // namespace

namespace {

// A book-file dialog proposes a bare name in the folder the last one was
// closed in, whatever the current folder is.
TEST_F(WizardSheets, AFileDialogOpensInTheFolderLastUsed) {
    kiv::test::TempFolder chosen;
    CQtWizardFileDialogs dialogs;
    std::string shownFolder, shownName;
    // Prepares the answer for the next dialog only, so it must be called before each
    // getSaveFileName. The folder is captured by copy because the argument is gone when the timer
    // fires; an empty folder means cancel.
    auto answerIn = [&](const QString &folder) {
        QTimer::singleShot(0, qApp, [&, folder] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Read before the folder is changed below, so it holds where the dialog opened and not
            // where the script took it.
            shownFolder = dialog->directory().absolutePath().toStdString();
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                shownName = name->text().toStdString();
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            dialog->selectFile("Opening.fpl");
            // QFileDialog makes accept() protected, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    const CWizardFileRequest request{"fpl", "fplファイル(*.fpl)|*.fpl||", "Opening.fpl"};
    answerIn(QString::fromStdString(chosen.path().string()));
    EXPECT_EQ(dialogs.getSaveFileName(nullptr, request),
              std::optional<std::string>((chosen.path() / "Opening.fpl").string()));
    answerIn({});
    // The second dialog is only looked at and cancelled, which gives no value. Its folder and name
    // overwrite those of the first round, so the two checks below describe this one.
    EXPECT_EQ(dialogs.getSaveFileName(nullptr, request), std::nullopt);
    EXPECT_EQ(shownFolder, chosen.path().string());
    EXPECT_EQ(shownName, "Opening.fpl");
}

// On the X platform, with the installed face, as a person sees them: every
// page of each wizard, and the restore method dialog in both its shapes,
// shows every text whole and uncovered.
using WizardSheetsOnX = WizardSheets;

// The window as it stands now, with the page or shape named.
void expectWhole(QWidget *window, const std::string &what) {
    // Adds the page or shape to any failure reported inside the helpers, which otherwise would not
    // say which window was measured.
    SCOPED_TRACE(what);
    // Lets pending layout and show events finish; widget sizes read before that could be out of
    // date.
    QApplication::processEvents();
    kiv::test::expectNoClippedText(window);
    kiv::test::expectNoTextUnderControls(window);
}

TEST_F(WizardSheetsOnX, EveryWizardPageShowsItsTextsWhole) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    // Each page's name, the sheet checked on it.
    std::vector<std::string> seen;
    auto check = [&](CWizardSheet &sheet) {
        const std::string page = sheet.currentPage()->objectName().toStdString();
        // Noted before the checks, so the comparison at the end proves that each script reached
        // all its pages. One that stopped early would otherwise skip its remaining pages
        // unnoticed.
        seen.push_back(page);
        expectWhole(&sheet, sheet.windowTitle().toStdString() + " page " + page);
    };

    CArchiveWizardDlg archive(messenger);
    archive.setLibrary(library.get());
    auto archiveSheet = createArchiveWizardSheet(archive, &files);
    drive(archiveSheet.get(), [&] {
        check(*archiveSheet);
        // Needed to bring up the tree page, which the default choice passes over.
        archiveSheet->currentPage()->findChild<QAbstractButton *>(QStringLiteral("1015"))->click();
        archiveSheet->button(Wizard::IdNext)->click();
        check(*archiveSheet);
        archiveSheet->button(Wizard::IdNext)->click();
        check(*archiveSheet);
        archiveSheet->button(Wizard::IdCancel)->click();
    });
    archiveSheet->run();

    CPlayListRestoreObjects history, redo;
    history.push(new StillStage(0));
    CRestoreWizardDlg restore([](IUnknown *, const std::string &) { return new StillStage(0); },
                              messenger);
    restore.setRestoreObjects(&history, &redo);
    auto restoreSheet = createRestoreWizardSheet(restore, &files, messenger);
    drive(restoreSheet.get(), [&] {
        // Four pages take three presses of Next, so the last round only checks.
        for (int page = 0; page < 4; ++page) {
            check(*restoreSheet);
            if (page < 3)
                restoreSheet->button(Wizard::IdNext)->click();
        }
        restoreSheet->button(Wizard::IdCancel)->click();
    });
    restoreSheet->run();

    auto myLists = tool->getShelf(library.get(), "PlayList", "playlist");
    auto albums = tool->getShelf(library.get(), "PlayList", "title");
    CConvertAlbumDlg convert(*tool, messenger);
    convert.setParameters(
        {"PlayList", library.get(), myLists.get(), myList("Favourites").get(), albums.get()});
    auto convertSheet = createConvertAlbumWizardSheet(convert);
    drive(convertSheet.get(), [&] {
        check(*convertSheet);
        convertSheet->currentPage()
            ->findChild<QLineEdit *>(QStringLiteral("1059"))
            ->setText(QStringLiteral("Best"));
        convertSheet->button(Wizard::IdNext)->click();
        check(*convertSheet);
        convertSheet->button(Wizard::IdCancel)->click();
    });
    convertSheet->run();

    // Three archive pages, four restore pages and two convert pages, in the order the sheets ran.
    EXPECT_EQ(seen, (std::vector<std::string>{"109", "107", "108", "110", "111", "112", "113",
                                              "166", "169"}));
}

TEST_F(WizardSheetsOnX, TheMethodDialogShowsItsTextsWhole) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X platform; ctest runs this suite under Xvfb";
    // false gives the shape for one row, with the rename choice, and true the shape for several.
    for (bool multiple : {false, true}) {
        CSelectRestoreMethodDlg method(messenger);
        method.setMultiple(multiple);
        drive(nullptr, [&] {
            auto *window = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            expectWhole(window, multiple ? "several rows" : "one row");
            // Each note stands on one line under its choice, not broken in
            // the middle ("上書きし" / "ます。").
            for (QLabel *note : window->findChildren<QLabel *>())
                EXPECT_LT(note->height(), 2 * note->fontMetrics().lineSpacing())
                    << note->text().toStdString();
            window->reject();
        });
        // The dialog is only measured, and the script ends it by rejecting.
        EXPECT_EQ(runRestoreMethodDialog(method), QDialog::Rejected);
    }
}

} // namespace
