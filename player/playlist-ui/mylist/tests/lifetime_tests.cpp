// The dialog's life with the player: a new copy per showing, the hand-back
// on "Update", on closing and at the main frame's end, command routing while
// it has the focus, its end while a handler of it waits in a nested event
// loop, and the whole player (real frame, document and servers on ephemeral
// ports over the First Run data) driven by a controller over loopback.
#include "MyListTestSupport.h"

#include "MainFrame.h"

#include "app/PlayerFrameworkInterface.h"
#include "doc/LumoraPlayer2Doc.h"
#include "frame/CommandUI.h"
#include "kivbrowser/RecordingBrowser.h"
#include "kivcom/com.h"
#include "kivtest/files.h"
#include "kivtest/qtwait.h"
#include "kivtest/scopedenv.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"
#include "server/VJServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kiv::com::ComPtr;
using kiv::test::waitUntil;
using mylisttest::MyListFixture;

// Renames a my list of PlayList in the library, as the rename command will.
bool renameMyList(CLumoraPlayer2App &app, IPlayListLibrary *library, const std::string &from,
                  const std::string &to) {
    CPlayListTool tool(app);
    ComPtr<IPlayListShelf> shelf = tool.getShelf(library, "PlayList", "playlist");
    ComPtr<IPlayListBook> book = tool.getBook(library, "PlayList", "playlist", from);
    return book && tool.renameBookForPlayList(library, shelf.get(), book.get(), to,
                                              app.getCreationParameter("PlayList").get());
}

QAbstractButton *button(const CMyListWindow *dialog, int id) {
    return dialog->findChild<QAbstractButton *>(QString::number(id));
}

// ---- the hand-back without a frame ----

using HandBack = MyListFixture;

TEST_F(HandBack, UpdatePostsItsThreeCommandsInOrderAndDisablesItself) {
    start();
    CMyListDlg &dlg = open();
    ComPtr<IPlayListLibrary> copy = dlg.getLibrary();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), app->getLibrary().get()) << "a copy, not the player's library";
    ASSERT_TRUE(renameMyList(*app, copy.get(), "Favourites", "Renamed"));
    dlg.setModified();
    dlg.updateButtons();
    ASSERT_TRUE(button(&dlg, 1029)->isEnabled());
    QTest::mouseClick(button(&dlg, 1029), Qt::LeftButton);
    EXPECT_EQ(app->getLibrary().get(), copy.get());
    EXPECT_EQ(mainWindow.commands,
              (std::vector<std::string>{"post 32860", "post 32874", "post 32796"}));
    EXPECT_FALSE(dlg.isModified());
    EXPECT_FALSE(button(&dlg, 1029)->isEnabled());

    // Later edits change the object the player holds.
    dlg.setModified();
    EXPECT_EQ(dlg.getLibrary().get(), app->getLibrary().get());
}

// The close box and "終了" hand the copy over before they ask the main window
// to hide the dialog; without edits they only ask.
class Closing : public MyListFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(Closing, HandsPendingEditsBackBeforeTheToggle) {
    start();
    CMyListDlg &dlg = open();
    ComPtr<IPlayListLibrary> copy = dlg.getLibrary();
    IPlayListLibrary *heldAtToggle = nullptr;
    struct Window : mylisttest::RecordingWindow {
        std::function<void()> onSend;
        void sendCommand(int id) override {
            RecordingWindow::sendCommand(id);
            onSend();
        }
    } window;
    window.onSend = [&] { heldAtToggle = app->getLibrary().get(); };
    app->setMainWindow(&window);
    const bool byButton = GetParam();
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        window.commands.clear();
        if (modified)
            dlg.setModified();
        if (byButton)
            QTest::mouseClick(button(&dlg, 1030), Qt::LeftButton);
        else
            dlg.close();
        EXPECT_EQ(heldAtToggle, modified ? copy.get() : library.get());
        EXPECT_EQ(window.commands.back(), "send 32773");
        EXPECT_EQ(window.commands.size(), modified ? 4u : 1u);
        EXPECT_FALSE(dlg.isModified());
    }
    app->setMainWindow(&mainWindow);
}

INSTANTIATE_TEST_SUITE_P(CloseBoxAndButton, Closing, ::testing::Bool());

// ---- with the main frame ----

// The frame over the recording browser, with the dialog of the program.
class FrameFramework : public CPlayerFrameworkInterface {
  public:
    explicit FrameFramework(CLumoraPlayer2App &app) : m_app(app) {}
    std::int32_t instanceHandle() const override { return lumoratest::applicationFolder().token; }
    void messageBox(const std::string &) override {}
    bool initSockets() override { return true; }
    bool runStartupInfo(int &) override { return true; }
    bool processShellCommand() override {
        frame = std::make_unique<CMainFrame>(m_app);
        frame->setBrowser(std::make_unique<kiv::browser::RecordingBrowser>(), nullptr);
        frame->setMyListFactory([this](CMainFrame &owner) {
            return new CMyListDlg(m_app, &owner, mylisttest::plainPreview);
        });
        if (frame->OnCreate() != 0)
            return false;
        document = std::make_unique<CLumoraPlayer2Doc>(m_app, CLumoraPlayer2Doc::servicesOf(m_app));
        frame->setDocument(document.get());
        if (!document->OnNewDocument())
            return false;
        frame->InitialUpdateFrame();
        frame->show();
        return true;
    }
    void destroy() {
        if (frame) {
            frame->OnDestroy();
            frame->setDocument(nullptr);
        }
        frame.reset();
        document.reset();
    }

    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CLumoraPlayer2Doc> document;

  private:
    CLumoraPlayer2App &m_app;
};

class WithFrame : public lumoratest::AppFixture {
  protected:
    // The First Run data as the data folder, the servers on ephemeral ports.
    void start() {
        const fs::path seed = fs::path(KIV_TEST_BIN_DIR).parent_path() / "First Run";
        fs::create_directories(dataFolder());
        fs::copy(seed, dataFolder(), fs::copy_options::recursive);
        writeData("Settings/Server/Option.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>0</SERVER_PORT>"
                  "<REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT></Option>\n");
        ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();
    }
    void TearDown() override {
        framework.destroy();
        app->ExitInstance();
    }
    CMainFrame &frame() const { return *framework.frame; }
    CMyListDlg *dialog() const { return dynamic_cast<CMyListDlg *>(frame().getMyListDlg()); }
    // The tags of the my lists of PlayList in the player's library.
    std::vector<std::string> playerMyLists() const {
        std::vector<std::string> tags;
        CPlayListTool tool(*app);
        ComPtr<IPlayListShelf> shelf =
            tool.getShelf(app->getLibrary().get(), "PlayList", "playlist");
        for (LONG i = 0; shelf; ++i) {
            ComPtr<IPlayListBook> book =
                tool.getBookAt(app->getLibrary().get(), "PlayList", "playlist", i);
            if (!book)
                break;
            kiv::com::Bstr tag;
            book->get_tagName(tag.put());
            tags.push_back(tag.utf8());
        }
        return tags;
    }

    kiv::test::TempFolder runtimeFolder;
    kiv::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", runtimeFolder.path().c_str()};
    kiv::test::ScopedEnv renderer{"KIV_FLASH_RENDERER", "fake"};
    FrameFramework framework{*app};
};

TEST_F(WithFrame, EachShowingEditsANewCopyAndAHideDropsItsEdits) {
    start();
    frame().sendCommand(32773);
    QPointer<CMyListDlg> first = dialog();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(frame().isWorking("ShowPlayList"));
    ASSERT_TRUE(renameMyList(*app, first->getLibrary().get(), "Favourites", "Dropped"));
    first->setModified();

    frame().sendCommand(32773);
    EXPECT_EQ(frame().getMyListDlg(), nullptr);
    EXPECT_FALSE(frame().isWorking("ShowPlayList"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(playerMyLists(), std::vector<std::string>{"Favourites"});

    frame().sendCommand(32773);
    CMyListDlg *second = dialog();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->getLibrary().get(), app->getLibrary().get());
    EXPECT_EQ(mylisttest::MyListFixture::texts(second->myListList()), QStringList{"Favourites"});
}

TEST_F(WithFrame, TheFramesEndHandsPendingEditsBack) {
    start();
    frame().sendCommand(32773);
    ComPtr<IPlayListLibrary> copy = dialog()->getLibrary();
    dialog()->setModified();
    frame().OnDestroy();
    EXPECT_EQ(app->getLibrary().get(), copy.get());
}

TEST_F(WithFrame, WithTheFocusOnTheMyListRowsCommandsGoToTheDialog) {
    start();
    frame().sendCommand(32773);
    CMyListDlg *dlg = dialog();
    dlg->setModified();
    CCommandUI before(1029);
    frame().updateCmdUI(before);
    EXPECT_FALSE(before.isEnabled()) << "no focus in the dialog: nobody owns 1029";

    QApplication::setActiveWindow(dlg);
    dlg->myListRowList()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == dlg->myListRowList(); }));
    CCommandUI state(1029);
    EXPECT_TRUE(frame().updateCmdUI(state));
    EXPECT_TRUE(state.isEnabled());
    frame().sendCommand(1029);
    EXPECT_FALSE(dlg->isModified()) << "the dialog's Update ran";
    EXPECT_EQ(app->getLibrary().get(), dlg->getLibrary().get());
}

// A handler waits in a nested event loop (as in a question or a progress
// dialog) while a controller's toggle hides the dialog: the handler goes on
// with a live dialog, which goes once the handler has returned.
TEST_F(WithFrame, TheToggleDuringAHandlersNestedLoopWaitsForTheHandler) {
    start();
    frame().sendCommand(32773);
    QPointer<CMyListDlg> dlg = dialog();
    bool resumed = false;
    dlg->commands().claim(mylist::NewMyList, [&](int) {
        QEventLoop nested;
        frame().postCommand(32773);
        QTimer::singleShot(0, &nested, [&] { QTimer::singleShot(0, &nested, &QEventLoop::quit); });
        nested.exec();
        // Still the dialog, hidden, with its members.
        EXPECT_FALSE(dlg.isNull());
        EXPECT_FALSE(dlg->isVisible());
        dlg->setModified();
        resumed = true;
    });
    dlg->onCommand(mylist::NewMyList);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(frame().getMyListDlg(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }));
    EXPECT_FALSE(frame().isWorking("ShowPlayList"));
}

// A drop whose chooser is open when a controller's toggle arrives: the drop
// goes on with its dialog, which goes once the drop is done.
using MyListDragDropWithFrame = WithFrame;

TEST_F(MyListDragDropWithFrame, AToggleWhileADropsChooserIsOpenWaitsForTheDrop) {
    start();
    frame().sendCommand(32773);
    QPointer<CMyListDlg> dlg = dialog();
    ASSERT_TRUE(dlg);
    auto prompts = std::make_shared<mylist::ScriptedPrompts>();
    dlg->setPrompts(prompts);
    prompts->answers = {"ok"};
    bool alive = false;
    prompts->whileAsked = [&] {
        // The chooser's modal loop: the toggle is posted and runs in it.
        frame().postCommand(32773);
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] { QTimer::singleShot(0, &nested, &QEventLoop::quit); });
        nested.exec();
        alive = !dlg.isNull() && !dlg->isVisible();
    };
    mylisttest::select(dlg->albumList(), {0});
    const QStringList albumRows = MyListFixture::texts(dlg->albumRowList());
    mylisttest::drag(dlg->albumList(), dlg->myListList(), 0);
    EXPECT_TRUE(alive);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(frame().getMyListDlg(), nullptr);
    // The drop finished on the live dialog: its copy got the album's rows.
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isModified());
    EXPECT_EQ(MyListFixture::texts(dlg->myListRowList()).mid(2), albumRows);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }));
}

// ---- a controller over loopback ----

class Controller {
  public:
    explicit Controller(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead,
                         [this] { m_received += m_socket.readAll(); });
        waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const std::string &document) {
        m_socket.write(document.data(), qint64(document.size()));
        m_socket.write("", 1);
        m_socket.flush();
    }
    // The next document that starts with the prefix, those before it
    // skipped; "" on a time-out.
    std::string next(const std::string &prefix) {
        for (std::string document = next(); !document.empty(); document = next()) {
            if (document.starts_with(prefix))
                return document;
        }
        return {};
    }
    // The next NUL-ended document; "" on a time-out.
    std::string next() {
        int nul = -1;
        waitUntil([&] { return (nul = m_received.indexOf('\0')) >= 0; });
        if (nul < 0)
            return {};
        const std::string document = m_received.left(nul).toStdString();
        m_received.remove(0, nul + 1);
        return document;
    }

  private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

const char *const connectOut = "<mop><connection><name>VJOUT</name><entry>_default</entry>"
                               "<encoding>utf-8</encoding></connection></mop>";
const char *const showPlayList = "<mop><command>ShowPlayList</command></mop>";
const char *const getMyLists =
    "<mop><getList tagID=\"m\"><targets><target type=\"key\">PlayList</target>"
    "<target type=\"key\">playlist</target></targets></getList></mop>";

const std::string myListsPrefix = "<moml><list tagID=\"m\"";

std::string myListsAnswer(const std::string &name) {
    return "<moml><list tagID=\"m\" ><items><item>" + name + "</item></items></list></moml>";
}

enum class Ending { Update, CloseBox, Toggle };
class EndToEnd : public WithFrame, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndToEnd, AControllerShowsTheDialogAndTheRenameReachesItsAnswers) {
    start();
    Controller controller(quint16(app->getVJServer()->serverPort()));
    controller.send(connectOut);
    // A controller's connection is answered with the entry's current state.
    ASSERT_NE(controller.next("<moml><current "), "");
    controller.send(getMyLists);
    EXPECT_EQ(controller.next(myListsPrefix), myListsAnswer("Favourites"));

    controller.send(showPlayList);
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    CMyListDlg *dlg = dialog();
    EXPECT_EQ(dlg->objectName(), "135");
    ASSERT_TRUE(renameMyList(*app, dlg->getLibrary().get(), "Favourites", "Renamed"));
    dlg->setModified();
    dlg->updateButtons();

    std::string expected = "Renamed";
    switch (GetParam()) {
    case Ending::Update:
        QTest::mouseClick(button(dlg, 1029), Qt::LeftButton);
        EXPECT_TRUE(dlg->isVisible());
        break;
    case Ending::CloseBox:
        dlg->close();
        break;
    case Ending::Toggle:
        controller.send(showPlayList);
        expected = "Favourites";
        break;
    }
    if (GetParam() != Ending::Update) {
        ASSERT_TRUE(waitUntil([&] { return frame().getMyListDlg() == nullptr; }));
    }
    controller.send(getMyLists);
    EXPECT_EQ(controller.next(myListsPrefix), myListsAnswer(expected));
}

INSTANTIATE_TEST_SUITE_P(Endings, EndToEnd,
                         ::testing::Values(Ending::Update, Ending::CloseBox, Ending::Toggle));

// The item texts of a list answer, in order.
std::vector<std::string> answerItems(const std::string &answer) {
    std::vector<std::string> items;
    for (std::size_t at = answer.find("<item>"); at != std::string::npos;
         at = answer.find("<item>", at + 1)) {
        const std::size_t end = answer.find("</item>", at);
        items.push_back(answer.substr(at + 6, end - at - 6));
    }
    return items;
}

// The whole player: a controller opens the dialog, the operator makes a new
// my list, fills and orders it by dragging, and the controller sees it only
// after "Update"; the end saves it.
class MyListEndToEnd : public WithFrame {};

TEST_F(MyListEndToEnd, ANewMyListFilledByDraggingReachesTheControllerAfterUpdate) {
    const fs::path seed = fs::path(KIV_TEST_BIN_DIR).parent_path() / "First Run";
    fs::create_directories(dataFolder());
    fs::copy(seed, dataFolder(), fs::copy_options::recursive);
    const fs::path profile = dataFolder() / "Settings" / "Profiles" / "Default.xml";
    std::string text = kiv::test::readFile(profile);
    text.replace(text.rfind("</Profile>"), 10,
                 "<PLAYLIST_NEW_TITLE>New</PLAYLIST_NEW_TITLE></Profile>");
    kiv::test::writeFile(profile, text);
    writeData("Settings/Server/Option.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>0</SERVER_PORT>"
              "<REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT></Option>\n");
    ASSERT_TRUE(app->InitInstance(framework, {})) << app->getStartFailure();

    Controller controller(quint16(app->getVJServer()->serverPort()));
    controller.send(connectOut);
    ASSERT_NE(controller.next("<moml><current "), "");
    controller.send(showPlayList);
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    CMyListDlg *dlg = dialog();
    auto prompts = std::make_shared<mylist::ScriptedPrompts>();
    dlg->setPrompts(prompts);

    // A new my list named in the label editor.
    mylisttest::select(dlg->myListList(), {0});
    dlg->onCommand(mylist::NewMyList);
    QLineEdit *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QLineEdit *edit : dlg->myListList()->findChildren<QLineEdit *>())
            if (edit->isVisible())
                editor = edit;
        return editor != nullptr;
    }));
    editor->setText("Set 1");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return MyListFixture::texts(dlg->myListList()) == QStringList{"Set 1", "Favourites"};
    })) << MyListFixture::texts(dlg->myListList()).join(",").toStdString();

    // The rows of an album dragged onto it, then its last row to the top.
    int album = 0;
    for (; album < dlg->albumList()->getItemCount(); ++album) {
        mylisttest::select(dlg->albumList(), {album});
        if (dlg->albumRowList()->getItemCount() == 3)
            break;
    }
    const QStringList rows = MyListFixture::texts(dlg->albumRowList());
    ASSERT_EQ(rows.size(), 3);
    mylisttest::focus(*dlg, dlg->albumRowList());
    mylisttest::select(dlg->albumRowList(), {0, 1, 2});
    mylisttest::drag(dlg->albumRowList(), dlg->myListList(), 0);
    ASSERT_EQ(MyListFixture::texts(dlg->myListRowList()), rows);
    mylisttest::select(dlg->myListRowList(), {2});
    mylisttest::drag(dlg->myListRowList(), dlg->myListRowList(), 0);
    const std::vector<std::string> order{rows[2].toStdString(), rows[0].toStdString(),
                                         rows[1].toStdString()};
    ASSERT_EQ(MyListFixture::texts(dlg->myListRowList()), (QStringList{rows[2], rows[0], rows[1]}));
    EXPECT_TRUE(prompts->asked.empty());

    const std::string getRows =
        "<mop><getList tagID=\"g\"><targets><target type=\"key\">PlayList</target>"
        "<target type=\"key\">playlist</target><target type=\"key\">Set 1</target>"
        "<target type=\"key\">parameter</target></targets><parameters><parameter>title"
        "</parameter></parameters></getList></mop>";
    controller.send(getRows);
    EXPECT_EQ(controller.next("<moml><list tagID=\"g\""), "<moml><list tagID=\"g\" /></moml>");
    QTest::mouseClick(button(dlg, mylist::Update), Qt::LeftButton);
    controller.send(getRows);
    EXPECT_EQ(answerItems(controller.next("<moml><list tagID=\"g\"")), order);

    // The end saves the my list in that order.
    framework.destroy();
    app->ExitInstance();
    const std::string saved =
        kiv::test::readFile(dataFolder() / "MyLists" / "PlayList" / "Set 1.fpl");
    std::vector<std::size_t> at;
    for (const std::string &title : order)
        at.push_back(saved.find("<value>" + title + "</value>"));
    EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] != std::string::npos) << saved;
}

} // namespace
