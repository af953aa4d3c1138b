// The main window offscreen: start-up with the profile, file drops, the
// toolbar's dispatch, the document buttons, the recent-file items and the
// menu bar that follows the active window.
#include "TestSupport.h"

#include "CommandRegistry.h"
#include "MenuTables.h"
#include "frmCueforge.h"
#include "kivui/icons.h"
#include "mdiFormCueforge.h"

#include "kivtest/widgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QUrl>

namespace cftest {
namespace {

using namespace cueforge;

// A command that records the window each use received.
class RecordingCommand : public CueforgeCommand {
  public:
    // Static because the registry's factory makes the command objects itself, so the test has no
    // instance to ask. The entries outlive each window and each command, so a test clears the
    // vector before it counts.
    static inline std::vector<ICueforgeWindow *> calls;
    bool doExecute(ICueforgeWindow *frm) override {
        // A null window is recorded like any other, which lets a test tell "ran with no window"
        // from "did not run". The pointers are for comparing only; the windows behind them may be
        // gone.
        calls.push_back(frm);
        return true;
    }
};

class MainWindow : public EditorTest {
  protected:
    // Runs after the base fixture's constructor, so a main window registered there is out of the
    // way before the test body makes its own mdiFormCueforge.
    MainWindow() { PlayList::setMainWindow(nullptr); }

    // Writes a small loadable document under the test's temporary directory and returns its full
    // path, so that a call can stand directly where a file name is wanted.
    std::string linkMovies(const std::string &name) {
        const fs::path path = temp() / name;
        kiv::test::writeFile(path, bookXml({{"type", "LinkMovie"}}, {{{"title", "m"}}}));
        return path.string();
    }
    // Looks the action up by object name at any depth below the owner. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value; on a wrong name the
    // caller gets null after the failure is reported.
    QAction *action(QObject &owner, const char *name) {
        auto *found = owner.findChild<QAction *>(QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Sends a drag over and a drop of `data` to `target`; whether the drag
    // was accepted.
    bool drop(QWidget *target, QMimeData &data) {
        // Both events go out with sendEvent, which returns only after the target has handled them,
        // so callers can check the window list straight away. The events do not own the mime data;
        // it stays with the caller.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // The drop is sent even when the drag was refused. An unchanged window count afterwards
        // therefore says something about the drop handling too, not only about the drag.
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        return enter.isAccepted();
    }
    // Objects released with deleteLater() would otherwise linger, since no event loop runs between
    // the steps of a test. A null receiver covers the pending deletions of all objects.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Start-up leaves one untitled window, so every count below is one more than the number of files
// opened.
TEST_F(MainWindow, OnlyFilesWithADocumentExtensionAreOpenedFromADrop) {
    mdiFormCueforge window;
    window.startUp();
    QMimeData files;
    // Of the four only a.lm may open: A.LM fails because case counts, .lm has no name before the
    // extension, and x.txt has another extension.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(linkMovies("a.lm"))),
                   QUrl::fromLocalFile(QString::fromStdString(linkMovies("A.LM"))),
                   QUrl::fromLocalFile(QString::fromStdString(linkMovies(".lm"))),
                   QUrl::fromLocalFile(QString::fromStdString((temp() / "x.txt").string()))});
    // One suitable file among unsuitable ones is enough for the drag to be accepted.
    EXPECT_TRUE(drop(&window, files));
    settle();
    ASSERT_EQ(window.documentWindows().size(), 2u);
    EXPECT_EQ(window.documentWindows()[1]->windowTitle(),
              QString::fromStdString((temp() / "a.lm").string()));
    // The skipped files must not reach the recent list either.
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{(temp() / "a.lm").string()}));

    // The toolbar takes drops the same way.
    QMimeData again;
    again.setUrls({QUrl::fromLocalFile(QString::fromStdString(linkMovies("b.lm")))});
    EXPECT_TRUE(drop(window.findChild<QToolBar *>(QStringLiteral("toolbarPlayList")), again));
    EXPECT_EQ(window.documentWindows().size(), 3u);

    QMimeData text;
    // The text is the path of a real document, so the refusal comes from the kind of data and not
    // from a file that cannot be opened.
    text.setText(QString::fromStdString(linkMovies("c.lm")));
    EXPECT_FALSE(drop(&window, text));
    EXPECT_EQ(window.documentWindows().size(), 3u);

    // Several files open in drop order, each remembered as it opens.
    QMimeData three;
    three.setUrls({QUrl::fromLocalFile(QString::fromStdString(linkMovies("d.lm"))),
                   QUrl::fromLocalFile(QString::fromStdString(linkMovies("e.lm"))),
                   QUrl::fromLocalFile(QString::fromStdString(linkMovies("f.lm")))});
    EXPECT_TRUE(drop(&window, three));
    ASSERT_EQ(window.documentWindows().size(), 6u);
    // The three new windows are at positions 3 to 5. For i = 1, mid(1, 1) of "def" is "e", so
    // window 4 must have a title ending in "e.lm".
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(window.documentWindows()[3 + i]->windowTitle().endsWith(
            QString::fromLatin1("def").mid(qsizetype(i), 1) + QStringLiteral(".lm")))
            << i;
    // Each opened file goes to the front of the list, so the last one dropped comes first.
    EXPECT_EQ(frame().MRU().at(0), (temp() / "f.lm").string());
}

TEST_F(MainWindow, ArrangeIconsLinesMinimisedWindowsUpAlongTheBottom) {
    mdiFormCueforge window;
    window.resize(900, 700);
    window.show();
    window.startUp();
    window.openNewWindow(linkMovies("second.lm"));
    window.openNewWindow(linkMovies("third.lm"));
    // Start-up shows the first window maximised. All three are put in their normal state so that
    // the test begins from a known layout.
    for (frmCueforge *frm : window.documentWindows())
        frm->subWindow()->showNormal();
    std::vector<QMdiSubWindow *> minimised;
    for (std::size_t i = 0; i < 2; ++i) {
        minimised.push_back(window.documentWindows()[i]->subWindow());
        minimised.back()->showMinimized();
        ASSERT_TRUE(minimised.back()->isMinimized());
        // Puts the two at (200, 100) and (200, 150), away from the bottom left corner, so that the
        // positions checked below can only come from the arrange command.
        minimised.back()->move(200, 100 + 50 * int(i));
    }
    action(*window.documentWindows()[2], "miWindowArrange")->trigger();
    const int bottom = window.mdiArea()->viewport()->height();
    // QRect::bottom() is top + height - 1, hence the + 1. A window 30 high at y = 570 in a
    // viewport 600 high has bottom() 599 and so touches the edge.
    EXPECT_EQ(minimised[0]->geometry().bottom() + 1, bottom);
    EXPECT_EQ(minimised[1]->geometry().bottom() + 1, bottom);
    EXPECT_EQ(minimised[0]->x(), 0);
    // The second window begins exactly where the first ends, without a gap.
    EXPECT_EQ(minimised[1]->x(), minimised[0]->width());
    // The open window stays where it is.
    EXPECT_FALSE(window.documentWindows()[2]->subWindow()->isMinimized());
}

TEST_F(MainWindow, TheStatusBarShowsForTrueOnlyAndItsStateIsWrittenAtTheEnd) {
    fs::create_directories(dataSettings());
    // The value is written "true" in lower case on purpose. Only the exact spelling "True" shows
    // the bar, so this profile must leave it hidden.
    kiv::test::writeFile(dataSettings() / "Profile.xml",
                         "<cueforgeProfile><mainWindow><settings><statusBarVisible>true"
                         "</statusBarVisible></settings></mainWindow></cueforgeProfile>");
    {
        // The block ends the window's life before the profile is read back, so whatever is written
        // at closing or destruction is already in the file.
        mdiFormCueforge window;
        window.startUp();
        EXPECT_TRUE(window.statusBar()->isHidden());
        EXPECT_EQ(window.statusBar()->objectName(), QStringLiteral("statusBarPlayList"));
        EXPECT_TRUE(window.close());
    }
    const std::string profile = kiv::test::readFile(dataSettings() / "Profile.xml");
    // The hidden state comes back as "False", with a capital, in place of the "true" that was
    // read.
    EXPECT_NE(profile.find("<statusBarVisible>False</statusBarVisible>"), std::string::npos)
        << profile;
}

TEST_F(MainWindow, TheDocumentButtonsGoOffWithTheLastDocumentWindow) {
    mdiFormCueforge window;
    window.startUp();
    const char *const buttons[] = {"FileSave", "RowAdd",  "RowDelete",
                                   "RowUp",    "RowDown", "TakeSelected"};
    // Switched on by hand, so that a button found off later was switched off by the window's own
    // refresh.
    for (const char *key : buttons)
        action(window, key)->setEnabled(true);
    // With a document window open the main window's refresh leaves them.
    window.UpdateMenu();
    for (const char *key : buttons)
        EXPECT_TRUE(action(window, key)->isEnabled()) << key;

    ASSERT_EQ(window.documentWindows().size(), 1u);
    // Closing goes through the MDI sub-window, the frame around the document form; settle() then
    // lets the pending deletion happen before the list is checked.
    ASSERT_TRUE(window.documentWindows()[0]->subWindow()->close());
    settle();
    EXPECT_TRUE(window.documentWindows().empty());
    for (const char *key : buttons)
        EXPECT_FALSE(action(window, key)->isEnabled()) << key;
    // The new and open buttons stay.
    EXPECT_TRUE(action(window, "NewPlayList")->isEnabled());
}

// The buttons show a picture above their caption, each its own, and the
// window the editor's icon rather than the toolkit's.
TEST_F(MainWindow, ToolbarButtonsShowPicturesAndTheWindowTheEditorsIcon) {
    // There is no startUp() here: icon, captions and pictures must be in place once the window is
    // constructed.
    mdiFormCueforge window;
    // QIcon has no comparison, so both icons are rendered at the same size and compared as images.
    const QImage own = kiv::ui::programIcon(kiv::ui::ProgramIcon::Cueforge).pixmap(32).toImage();
    EXPECT_EQ(window.windowIcon().pixmap(32).toImage(), own);
    auto *toolbar = window.findChild<QToolBar *>(QStringLiteral("toolbarPlayList"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    std::vector<QImage> pictures;
    for (const ToolbarEntry &entry : toolbarButtons()) {
        QAction *button = action(window, entry.key);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(entry.caption));
        ASSERT_FALSE(button->icon().isNull()) << entry.key;
        const QImage picture = button->icon().pixmap(16).toImage();
        // Compares the picture with those of all earlier buttons, so two entries sharing one
        // picture fail at the second of them.
        EXPECT_EQ(std::count(pictures.begin(), pictures.end(), picture), 0) << entry.key;
        pictures.push_back(picture);
    }
}

TEST_F(MainWindow, AToolbarClickPassesTheActiveDocumentWindowOrNone) {
    // setFactory returns the factory it replaces. It is kept because the registry is shared and
    // must be put back at the end.
    Commands::Factory previous =
        Commands::setFactory("CueCmdRowAdd", [] { return std::make_unique<RecordingCommand>(); });
    RecordingCommand::calls.clear();
    {
        mdiFormCueforge window;
        window.startUp();
        // A disabled action ignores trigger(), so the button is enabled first, whatever the
        // refresh made of it.
        action(window, "RowAdd")->setEnabled(true);
        action(window, "RowAdd")->trigger();
        ASSERT_EQ(RecordingCommand::calls.size(), 1u);
        // The command receives the document window's model, not the form widget around it.
        EXPECT_EQ(RecordingCommand::calls[0], &window.documentWindows()[0]->model());

        window.documentWindows()[0]->subWindow()->close();
        settle();
        // Closing the last document window has switched the button off again, so it needs enabling
        // once more to reach the case without a window.
        action(window, "RowAdd")->setEnabled(true);
        action(window, "RowAdd")->trigger();
        ASSERT_EQ(RecordingCommand::calls.size(), 2u);
        EXPECT_EQ(RecordingCommand::calls[1], nullptr);
    }
    Commands::setFactory("CueCmdRowAdd", previous);
}

TEST_F(MainWindow, RecentFileItemsShowOnlyWithEntriesOnBothMenuBars) {
    mdiFormCueforge window;
    window.startUp();
    frmCueforge &frm = *window.documentWindows()[0];
    // The main window and the document window each carry their own set of these items. The casts
    // give the list one element type.
    for (QObject *owner : {static_cast<QObject *>(&window), static_cast<QObject *>(&frm)})
        for (const char *name : {"miFileSeparator2", "miFileMRU1", "miFileMRU2", "miFileMRU3"})
            EXPECT_FALSE(action(*owner, name)->isVisible()) << name;

    // The item shows the path unchanged. With one entry only the separator and the first item may
    // appear.
    frame().updateMRU("/lists/one.re");
    for (QObject *owner : {static_cast<QObject *>(&window), static_cast<QObject *>(&frm)}) {
        EXPECT_TRUE(action(*owner, "miFileSeparator2")->isVisible());
        EXPECT_TRUE(action(*owner, "miFileMRU1")->isVisible());
        EXPECT_EQ(action(*owner, "miFileMRU1")->text(), QStringLiteral("/lists/one.re"));
        EXPECT_FALSE(action(*owner, "miFileMRU2")->isVisible());
    }
}

TEST_F(MainWindow, TheMenuBarIsTheActiveWindowsOrTheMainWindowsOwn) {
    mdiFormCueforge window;
    window.show();
    window.startUp();
    // Tells whose menus are in the bar by the parent of each one. An entry without a submenu
    // yields null, which matches neither window.
    auto menuOwners = [&] {
        std::vector<QObject *> owners;
        for (QAction *menu : window.menuBar()->actions())
            owners.push_back(menu->menu() ? menu->menu()->parent() : nullptr);
        return owners;
    };
    frmCueforge *first = window.documentWindows()[0];
    // The expected vector repeats the window once per menu, so the comparison checks the number of
    // menus as well as their owner.
    EXPECT_EQ(menuOwners(), std::vector<QObject *>(first->menus().size(), first));

    window.openNewWindow(linkMovies("second.lm"));
    frmCueforge *second = window.documentWindows()[1];
    window.mdiArea()->setActiveSubWindow(second->subWindow());
    EXPECT_EQ(menuOwners(), std::vector<QObject *>(second->menus().size(), second));
    window.mdiArea()->setActiveSubWindow(first->subWindow());
    EXPECT_EQ(menuOwners(), std::vector<QObject *>(first->menus().size(), first));

    first->subWindow()->close();
    second->subWindow()->close();
    settle();
    const std::vector<QObject *> own = menuOwners();
    // An empty bar would let the loop below pass without checking anything.
    ASSERT_FALSE(own.empty());
    for (QObject *owner : own)
        EXPECT_EQ(owner, &window);
    EXPECT_EQ(window.menuBar()->actions().at(0)->text(), QStringLiteral("ﾌｧｲﾙ(&F)"));
}

TEST_F(MainWindow, StartUpShowsTheFirstWindowMaximisedWithAnUntitledDocument) {
    mdiFormCueforge window;
    window.show();
    window.startUp();
    ASSERT_EQ(window.documentWindows().size(), 1u);
    frmCueforge *frm = window.documentWindows()[0];
    EXPECT_TRUE(frm->subWindow()->isMaximized());
    EXPECT_EQ(frm->subWindow()->windowTitle(), QStringLiteral("(無題)"));
    // The maximised child's caption joins the main window's.
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Cueforge")))
        << window.windowTitle().toStdString();
    // As with the toolbar's commands, the active document window is identified by the address of
    // its model.
    EXPECT_EQ(window.activeDocumentWindow(), &frm->model());
    EXPECT_TRUE(window.hasLastChild());
    for (const char *panel : {"CAPS", "NUM", "INS"})
        EXPECT_TRUE(window.statusBar()->findChild<QWidget *>(QString::fromLatin1(panel))) << panel;
}

// What a person sees first: the untitled document's form right under the
// tool bar at the left of the window, every text of both tabs whole.
TEST_F(MainWindow, TheFirstDocumentFormSitsAtTheTopLeftWithEveryTextWhole) {
    mdiFormCueforge window;
    window.show();
    window.startUp();
    ASSERT_EQ(window.documentWindows().size(), 1u);
    frmCueforge *frm = window.documentWindows()[0];
    auto *area = window.findChild<QMdiArea *>(QStringLiteral("mdiArea"));
    ASSERT_NE(area, nullptr);
    // Both corners are mapped into the main window's coordinates, so they are equal only if no
    // margin or frame lies between the viewport and the form.
    EXPECT_EQ(frm->mapTo(&window, QPoint(0, 0)), area->viewport()->mapTo(&window, QPoint(0, 0)));
    kiv::test::expectNoClippedText(&window);
    auto *tabs = frm->findChild<QTabBar *>(QStringLiteral("TabStrip1"));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(1);
    kiv::test::expectNoClippedText(&window);
    // The attribute tab's four boxes lie whole inside their panel.
    for (int i = 0; i < 4; ++i) {
        auto *box = frm->findChild<QWidget *>(QStringLiteral("editAttribute(%1)").arg(i));
        ASSERT_NE(box, nullptr) << i;
        // isVisibleTo() ignores whether the windows above the form are shown and asks only about
        // the way from the box up to the form.
        EXPECT_TRUE(box->isVisibleTo(frm)) << i;
        // geometry() is in the parent's coordinates, so it can be compared with the parent's own
        // rect() without mapping.
        EXPECT_TRUE(box->parentWidget()->rect().contains(box->geometry())) << i;
    }
}

} // namespace
} // namespace cftest
