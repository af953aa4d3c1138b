// The dialogs offscreen over a data folder of the test's own, and one run of
// the program up to the start of its terminal program.
#include "AboutDlg.h"
#include "ProfileChangerDlg.h"
#include "ProfileChangerProgram.h"
#include "ProfileCloneDlg.h"
#include "TestSupport.h"
#include "kivui/icons.h"

#include "kivui/testing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "ThemeMovieCalls.h"
#include "kivtest/childprocess.h"
#include "kivtest/scopedenv.h"
#include "kivtest/widgets.h"

namespace profilechangertest {
namespace {

using kiv::test::readFile;
using kiv::test::writeFile;

// Keeps everything the dialog sends, in order, and plays nothing. A test takes the movie's part by
// invoking `call` with a request text, which runs the dialog's handler at once. The widget is a
// child of the given parent, so Qt deletes it.
class RecordingMovie : public IThemeMovie {
  public:
    explicit RecordingMovie(QWidget *parent) : m_widget(new QWidget(parent)) {}
    QWidget *widget() override { return m_widget; }
    void loadMovie(const QString &url) override { loaded.push_back(url.toStdString()); }
    void callFunction(const QString &request) override {
        requests.push_back(request.toStdString());
    }
    void setReturnValue(const QString &answer) override { answers.push_back(answer.toStdString()); }
    void setCallHandler(std::function<void(const QString &)> handler) override {
        call = std::move(handler);
    }

    std::vector<std::string> loaded;
    std::vector<std::string> requests;
    std::vector<std::string> answers;
    std::function<void(const QString &)> call;

  private:
    QWidget *m_widget;
};

// A theme movie maker that keeps the movie it made in `movie`.
auto recordingInto(RecordingMovie *&movie) {
    // The caller's pointer is captured by reference and must still exist when the dialog makes its
    // movie. Ownership goes out with the returned object, so `movie` must not be used after its
    // owner is gone.
    return [&movie](QWidget *parent) {
        auto made = std::make_unique<RecordingMovie>(parent);
        movie = made.get();
        return made;
    };
}

// Finds a control by its object name, which is the number of the control as text. A missing one is
// reported with its number before the caller gets the null pointer.
template <class W> W *control(QWidget &dialog, const char *id) {
    W *widget = dialog.findChild<W *>(id);
    EXPECT_NE(widget, nullptr) << id;
    return widget;
}

TEST(ProfileChangerDlgTest, PermissionsAndTitleOfTheSwitcherProfile) {
    struct Case {
        const char *elements;
        bool deleteShown;
        const char *caption;
    };
    // The permission is read without regard to letter case, and leaving it out means that deleting
    // is allowed. A missing title falls back to the program's name.
    const Case cases[] = {
        {"<ENTRY_DELETE_ACCESS_PERMISSION>False</ENTRY_DELETE_ACCESS_PERMISSION>", false,
         "QelProfileChanger"},
        {"<ENTRY_DELETE_ACCESS_PERMISSION>false</ENTRY_DELETE_ACCESS_PERMISSION>"
         "<TITLE>Profiles</TITLE>",
         false, "Profiles"},
        {"<ENTRY_DELETE_ACCESS_PERMISSION>True</ENTRY_DELETE_ACCESS_PERMISSION>", true,
         "QelProfileChanger"},
        {"", true, "QelProfileChanger"},
    };
    for (const Case &c : cases) {
        // Each case gets its own world, since the settings are read once at the start and files of
        // an earlier case would remain.
        ProfileWorld world;
        world.writeSwitcherProfile(c.elements);
        world.writeProfile("A.xml", "Movies/A");
        ASSERT_TRUE(world.start());
        CProfileChangerDlg dialog(*world.app, nullptr, {});
        // isHidden is asked because the dialog is never shown: isVisible would be false for every
        // control in it, whatever the permission says.
        EXPECT_EQ(!control<QPushButton>(dialog, "1004")->isHidden(), c.deleteShown) << c.elements;
        EXPECT_FALSE(control<QPushButton>(dialog, "1003")->isHidden());
        EXPECT_TRUE(control<QCheckBox>(dialog, "1015")->isChecked());
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
    }
}

TEST(ProfileChangerDlgTest, TheDialogDoesNotShrinkBelowItsFirstSize) {
    ProfileWorld world;
    world.writeProfile("A.xml", "Movies/A");
    ASSERT_TRUE(world.start());
    CProfileChangerDlg dialog(*world.app, nullptr, {});
    // QIcon has no comparison of its own, so both icons are drawn at the same size and compared as
    // images.
    EXPECT_EQ(dialog.windowIcon().pixmap(32).toImage(),
              kiv::ui::programIcon(kiv::ui::ProgramIcon::ProfileChanger).pixmap(32).toImage());
    const QSize first = dialog.size();
    dialog.show();
    // Half the size must be refused and double the size accepted; together they show a lower limit
    // and not a fixed size.
    dialog.resize(first / 2);
    EXPECT_EQ(dialog.size(), first);
    dialog.resize(first * 2);
    EXPECT_EQ(dialog.size(), first * 2);
}

TEST(ProfileChangerDlgTest, TheAboutItemOpensTheAboutBox) {
    ProfileWorld world;
    ASSERT_TRUE(world.start());
    CProfileChangerDlg dialog(*world.app, nullptr, {});
    auto *about = dialog.findChild<QAction *>("16");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text().toStdString(), "QelProfileChanger のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    bool shown = false;
    // Triggering the item blocks in the about box's own event loop. The timer is queued
    // beforehand, fires inside that loop and closes the box; without it the test would hang. The
    // name check makes `shown` prove that it is the right dialog.
    QTimer::singleShot(0, [&shown] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            box && box->objectName() == "100") {
            shown = true;
            box->accept();
        }
    });
    about->trigger();
    EXPECT_TRUE(shown);
}

TEST(ProfileChangerDlgTest, DeletingTheLastLineActivatesTheNewLast) {
    ProfileWorld world;
    for (const char *name : {"A.xml", "B.xml", "C.xml"})
        world.writeProfile(name, std::string("Movies/") + name[0]);
    // The active profile decides the first selection: C.xml is third of three, hence row 2 below.
    world.writeProfileConfig("Settings/Profiles/C.xml");
    // Only C gets a pages folder, so that its removal along with the profile can be seen.
    fs::create_directories(world.data() / "Movies/C");
    ASSERT_TRUE(world.start());
    CProfileChangerDlg dialog(*world.app, nullptr, {});
    auto *list = control<QListWidget>(dialog, "1000");
    ASSERT_EQ(list->currentRow(), 2);

    // The recording message box answers true by default, so this one click runs through the
    // question and the whole deletion.
    control<QPushButton>(dialog, "1004")->click();
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].text, "プロファイルC.xml を削除しますか？");
    EXPECT_EQ(world.ui.boxes[0].buttons, IProfileChangerUi::Buttons::OkCancel);
    EXPECT_FALSE(fs::exists(world.data() / "Movies/C"));
    EXPECT_EQ(list->count(), 2);
    // Row 2 no longer exists after the deletion, so the selection moves to row 1, and B.xml is
    // written to the configuration as the active profile.
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(dialog.selectedIndex(), 1);
    EXPECT_EQ(world.profileConfig(), "Settings/Profiles/B.xml");
}

TEST(ProfileChangerDlgTest, TheLastProfileIsNeverDeleted) {
    // The theme switch changes only the wording of the refusal; the rule is the same in both
    // modes.
    for (bool theme : {false, true}) {
        ProfileWorld world;
        world.writeProfile("A.xml", "Movies/A");
        ASSERT_TRUE(
            world.start(theme ? std::vector<std::string>{"/theme"} : std::vector<std::string>{}));
        CProfileChangerDlg dialog(*world.app, nullptr, {});
        dialog.onDelete();
        // Exactly one box means that the refusal comes instead of the question, not after it.
        ASSERT_EQ(world.ui.boxes.size(), 1u);
        EXPECT_EQ(world.ui.boxes[0].text,
                  theme ? "テーマは必ず一つ必要です。" : "プロファイルは必ず一つ必要です。");
        EXPECT_EQ(world.ui.boxes[0].icon, IProfileChangerUi::Icon::Error);
        EXPECT_TRUE(fs::exists(world.data() / "Settings/Profiles/A.xml"));
    }
}

// Starts each test with one profile, its pages folder holding one page, and an open changer
// dialog. The clone dialog is replaced through runCloneDialog, so no test waits for a user.
class ProfileCloneFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All three options begin as True, so a box that is flipped shows up as False and one left
        // alone stays recognisable.
        world.writeOptions("<ENTRY_CLONE_USING_TEMPLATE_ENABLED>True</ENTRY_CLONE_USING_TEMPLATE_"
                           "ENABLED><ENTRY_CLONE_ACTIVE_PROFILE_ENABLED>True</ENTRY_CLONE_ACTIVE_"
                           "PROFILE_ENABLED><ENTRY_CLONE_DESKTOP_SHORTCUT_ENABLED>True</"
                           "ENTRY_CLONE_DESKTOP_SHORTCUT_ENABLED>");
        world.writeProfile("Default.xml", "Movies/Default");
        writeFile(world.data() / "Movies/Default/page.html", "page");
        ASSERT_TRUE(world.start());
        // The desktop is a folder inside the temporary one, so shortcuts never land on the real
        // desktop.
        desktop = world.root() / "Desktop";
        fs::create_directories(desktop);
        dialog = std::make_unique<CProfileChangerDlg>(*world.app, nullptr, desktop.string());
    }

    // Answers the clone dialog with a name, optionally flipping box 1017.
    void answerClone(const std::string &name, bool flipShortcut) {
        // Name and flag are captured by value, because the function is called after answerClone
        // has returned and may be called more than once.
        dialog->runCloneDialog = [name, flipShortcut](CProfileCloneDlg &clone) {
            control<QLineEdit>(clone, "1006")->setText(QString::fromStdString(name));
            if (flipShortcut)
                control<QCheckBox>(clone, "1017")->toggle();
            clone.accept();
            // The dialog's own result is returned since accept can refuse the name, in which case
            // the dialog is not accepted.
            return clone.result();
        };
    }

    // Reads the store in memory and not option.xml, which is saved only by exitInstance.
    std::string optionsXml() const {
        std::string xml;
        world.app->getOptionStore()->getSourceXml(xml);
        return xml;
    }

    ProfileWorld world;
    fs::path desktop;
    std::unique_ptr<CProfileChangerDlg> dialog;
};

TEST_F(ProfileCloneFlowTest, ChangingOnlyTheShortcutBoxWritesOnlyItsOption) {
    // The blanks around the name are deliberate: the profile must become New.xml and its folder
    // Movies/New, without them.
    answerClone(" New ", true);
    dialog->onClone();
    const std::string xml = optionsXml();
    EXPECT_NE(xml.find("<ENTRY_CLONE_DESKTOP_SHORTCUT_ENABLED>False<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<ENTRY_CLONE_USING_TEMPLATE_ENABLED>True<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<ENTRY_CLONE_ACTIVE_PROFILE_ENABLED>True<"), std::string::npos) << xml;
    EXPECT_TRUE(world.app->getOptionsChanged());
    // The clone itself, selected but not yet active.
    EXPECT_EQ(readFile(world.data() / "Movies/New/page.html"), "page");
    // The clone's pages folder lies beside its source's: Movies/Default leads to Movies/New.
    EXPECT_EQ(world.profileValue("New.xml", "PAGES_PATH"), "Movies/New");
    EXPECT_EQ(control<QListWidget>(*dialog, "1000")->currentItem()->text().toStdString(), "New");
    // Flipping the box turned the shortcut off for this very clone, so the desktop stays empty.
    EXPECT_TRUE(fs::is_empty(desktop));
}

// What a person sees of each window: the changer, the clone dialog and the
// about box, every text whole.
TEST_F(ProfileCloneFlowTest, EveryWindowShowsItsWholeText) {
    dialog->show();
    kiv::test::expectNoClippedText(dialog.get());
    bool cloneChecked = false;
    // The flag proves that the clone dialog was really reached; otherwise its text check could be
    // skipped unnoticed. Rejecting it afterwards ends the request without a name.
    dialog->runCloneDialog = [&cloneChecked](CProfileCloneDlg &clone) {
        clone.show();
        kiv::test::expectNoClippedText(&clone);
        cloneChecked = true;
        clone.reject();
        return clone.result();
    };
    dialog->onClone();
    EXPECT_TRUE(cloneChecked);
    CAboutDlg about;
    about.show();
    kiv::test::expectNoClippedText(&about);
}

TEST_F(ProfileCloneFlowTest, UnchangedBoxesWriteNothing) {
    answerClone("New", false);
    dialog->onClone();
    // The flag decides whether exitInstance saves option.xml, so accepting the boxes as they stand
    // must not set it.
    EXPECT_FALSE(world.app->getOptionsChanged());
}

TEST_F(ProfileCloneFlowTest, TwoClonesOfOneNameGiveNumberedShortcuts) {
    answerClone("A", false);
    dialog->onClone();
    // Makes sure that index 0 is the clone before it is deleted, and not the Default.xml it was
    // made from.
    ASSERT_EQ(world.app->getProfileFiles()[0], "A.xml");
    // Deleting through the application leaves the dialog's list out of date, so the profiles are
    // scanned and the list refilled. The shortcut on the desktop survives the deletion, and that
    // is what forces a number on the next one.
    ASSERT_TRUE(world.app->deleteProfile(0));
    world.app->scanProfiles();
    dialog->updateList(false);
    // The same answer is used again: the name A is free as a profile but taken as a shortcut,
    // which gives "(1)".
    dialog->onClone();

    const fs::path first = desktop / "A のショートカット.desktop";
    const fs::path second = desktop / "A のショートカット(1).desktop";
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    const std::string link = readFile(second);
    EXPECT_NE(link.find("Type=Link\n"), std::string::npos) << link;
    EXPECT_NE(link.find("Comment=プロファイルの複製によって作成されたフォルダ\n"),
              std::string::npos);
    EXPECT_NE(link.find("URL=file://" + (world.data() / "Movies/A").string() + "\n"),
              std::string::npos)
        << link;
}

TEST_F(ProfileCloneFlowTest, ARefusedNameKeepsTheCloneDialogOpen) {
    dialog->runCloneDialog = [](CProfileCloneDlg &clone) {
        // As a folder name ".." would lead to the parent folder. The refusal shows one error box
        // and leaves the single profile alone.
        control<QLineEdit>(clone, "1006")->setText("..");
        clone.accept();
        return clone.result();
    };
    dialog->onClone();
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].icon, IProfileChangerUi::Icon::Error);
    EXPECT_EQ(world.app->getProfileFiles().size(), 1u);
}

// "#", "%" and "?" in a folder name would end or change a bare URL's path.
TEST(ProfileChangerThemeTest, TheMovieUrlKeepsEveryCharacterOfItsPath) {
    ProfileWorld world;
    world.writeProfile("A.xml", "Movies/A");
    // Replaces the file written just above, because writeProfile has no place for the theme
    // control path.
    writeFile(world.data() / "Settings/Profiles/A.xml",
              "<Profile><PAGES_PATH>Movies/A</PAGES_PATH><PROFILE_CHANGER_THEME_CONTROL_PATH>"
              "Movies/#1 50%?/theme.swf</PROFILE_CHANGER_THEME_CONTROL_PATH></Profile>");
    writeFile(world.data() / "Movies/#1 50%?/theme.swf", "FWS");
    ASSERT_TRUE(world.start({"-theme"}));
    RecordingMovie *movie = nullptr;
    CProfileChangerDlg dialog(*world.app, recordingInto(movie), {});
    ASSERT_NE(movie, nullptr);
    // The characters are encoded one by one, so "#1 50%?" becomes "%231%2050%25%3F", while the
    // slashes between the folders stay. The relative path of the profile was resolved against the
    // data folder.
    EXPECT_EQ(movie->loaded, std::vector<std::string>{"file://" + world.data().string() +
                                                      "/Movies/%231%2050%25%3F/theme.swf"});
}

TEST(ProfileChangerThemeTest, TheMovieFillsTheListAndItsOkEndsTheDialog) {
    ProfileWorld world;
    world.writeProfile("A.xml", "Movies/A");
    world.writeProfile("B.xml", "Movies/B");
    writeFile(world.data() / "Settings/ProfileChanger/profile.xml",
              "<Profile><DEFAULT_CONTROL_PATH>Settings/theme.swf</DEFAULT_CONTROL_PATH></Profile>");
    ASSERT_TRUE(world.start({"-theme"}));
    RecordingMovie *movie = nullptr;
    CProfileChangerDlg dialog(*world.app, recordingInto(movie), {});
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "テーマの切り替え");
    EXPECT_TRUE(control<QListWidget>(dialog, "1000")->isHidden());
    EXPECT_FALSE(control<QCheckBox>(dialog, "1015")->isChecked());
    // The default control path of the switcher's settings is resolved against the application
    // folder, unlike a profile's own theme path, which lies in the data folder.
    EXPECT_EQ(movie->loaded,
              std::vector<std::string>{"file://" +
                                       (installedAppFolder() / "Settings/theme.swf").string()});
    // Loading the movie sends it nothing yet; the list is filled only after the movie reports that
    // it is ready.
    EXPECT_TRUE(movie->requests.empty());

    movie->call("<invoke name=\"onInitialize\"><arguments/></invoke>");
    // With no stored configuration the first profile is the current one, so the fill selects index
    // 0.
    EXPECT_EQ(movie->requests, ThemeMovieCalls::fillRequests(*world.app, 0));
    // The movie names its choice by file. B.xml is at index 1, which becomes the dialog's
    // selection before the dialog is accepted.
    movie->call("<invoke name=\"onOk\"><arguments><string>B.xml</string></arguments></invoke>");
    EXPECT_EQ(movie->answers, (std::vector<std::string>{"<true/>", "<true/>"}));
    ASSERT_EQ(world.ui.boxes.size(), 1u);
    EXPECT_EQ(world.ui.boxes[0].text, "指定したテーマは終了後に反映されます。");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedIndex(), 1);
}

TEST(ProfileChangerProgramTest, WithoutProfilesOkWritesNothing) {
    ProfileWorld world;
    // The run gets an application of its own that has not been initialised, so world.start is not
    // called here.
    CQelProfileChangerApp app(world.ui);
    ProfileChangerRun run;
    run.dataFolder = world.folder;
    run.runDialog = [](CProfileChangerDlg &dialog) {
        EXPECT_EQ(control<QListWidget>(dialog, "1000")->count(), 0);
        control<QPushButton>(dialog, "1")->click();
        return dialog.result();
    };
    EXPECT_EQ(runProfileChanger(app, run), 0);
    // The test world writes no such file, so finding one would mean that OK stored a profile
    // although none exists.
    EXPECT_FALSE(fs::exists(world.data() / "Settings/Server/ProfileConfig.xml"));
}

TEST(ProfileChangerProgramTest, OkStartsTheTerminalProgramOnce) {
    ProfileWorld world;
    const fs::path marker = world.root() / "marker.txt";
    // The started program inherits this variable and learns from it where to write its marker; the
    // variable lasts only as long as the test.
    const kiv::test::ScopedEnv env("PROFILECHANGER_MARKER", marker.c_str());
    // The path is made relative to the application folder, since the switcher resolves the setting
    // from there.
    const fs::path program = fs::relative(PROFILECHANGER_MARKER_PROGRAM, installedAppFolder());
    world.writeSwitcherProfile("<TERMINAL_EXECUTE_PATH>" + program.string() +
                               "</TERMINAL_EXECUTE_PATH>");
    world.writeProfile("A.xml", "Movies/A");
    world.writeProfile("B.xml", "Movies/B");
    // A.xml is active at first, so choosing row 1 is a real change that must reach the file.
    world.writeProfileConfig("Settings/Profiles/A.xml");

    CQelProfileChangerApp app(world.ui);
    ProfileChangerRun run;
    run.dataFolder = world.folder;
    run.runDialog = [](CProfileChangerDlg &dialog) {
        control<QListWidget>(dialog, "1000")->setCurrentRow(1);
        control<QPushButton>(dialog, "1")->click();
        return dialog.result();
    };
    EXPECT_EQ(runProfileChanger(app, run), 0);

    EXPECT_EQ(world.profileConfig(), "Settings/Profiles/B.xml");
    // The run does not wait for the program it starts, so the marker may come later. The test
    // waits for content and not just for the file, which can exist before its text is written.
    ASSERT_TRUE(waitForFile(marker, [&] { return !readFile(marker).empty(); }));
    EXPECT_EQ(readFile(marker), installedAppFolder().string() + "\n");
}

// The program as a new user meets it: the data folder does not exist yet, it
// is filled from First Run and the main dialog stays up; with the switcher's
// settings missing from an existing data folder it ends without a window.
TEST(ProfileChangerProgramTest, TheProgramSeedsANewDataFolderAndShowsItsDialog) {
    const kiv::test::TempFolder home;
    const fs::path program = fs::path(KIV_TEST_BIN_DIR) / "QelProfileChanger";
    // Points the child's data home at the temporary folder, so the real user's data is not
    // touched, and lets it run without a screen.
    const std::vector<std::string> environment = {"XDG_DATA_HOME=" + home.path().string(),
                                                  "QT_QPA_PLATFORM=offscreen"};
    const fs::path data = home.path() / "KIV/Lumora";
    {
        kiv::test::ChildProcess child(program, {}, environment);
        ASSERT_TRUE(child.started());
        // Profiles come after the switcher's folder in the copy.
        const fs::path profile = data / "Settings/Profiles/Default.xml";
        // The seeding happens in the child, so its last expected file is awaited before the rest
        // is looked at.
        ASSERT_TRUE(waitForFile(profile, [&] { return fs::exists(profile); }));
        EXPECT_TRUE(fs::exists(data / "Settings/ProfileChanger/option.xml"));
        // Still up with its dialog: only the signal ends it.
        EXPECT_EQ(child.terminate(SIGTERM), -1);
    }
    // The data folder itself stays, so it is not seeded again and the missing option file is not
    // restored. The switcher's settings then fail to open, and the program ends by itself with
    // code 0.
    fs::remove(data / "Settings/ProfileChanger/option.xml");
    kiv::test::ChildProcess child(program, {}, environment);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.waitExit(), 0);
}

} // namespace
} // namespace profilechangertest
