/*
 * Sets up the My List dialog for tests and drives it as a user or a library edit would. The
 * fixture's start() prepares the application, library, main window and options; open() then builds
 * a dialog on top of them, so start() has to come first. The free functions work on that dialog:
 * some change records through dlg.getLibrary() and then reload the list concerned, others set
 * focus and selection or send mouse events. The tests read results back as plain strings and
 * indexes.
 */
#include "MyListTestSupport.h"

#include "kivcom/com.h"
#include "kivtest/qtwait.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QMouseEvent>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>

namespace mylisttest {

// The object name is the id in decimal, the form in which the tests look up controls with
// findChild().
bool plainPreview(CShockwaveFlash &, QWidget *parent, const QRect &rect, int id, QString *) {
    auto *widget = new QWidget(parent);
    widget->setObjectName(QString::number(id));
    widget->setGeometry(rect);
    return true;
}

void MyListFixture::start(const Start &how) {
    prepare(how.withMyLists, how.profile);
    app->createPageManagers();
    if (how.buildLibrary) {
        // With buildLibrary off, `library` stays null and the application is given none.
        library = app->initLibrary();
        ASSERT_TRUE(library);
        app->setLibrary(library.get());
    }
    app->setMainWindow(&mainWindow);
    for (const auto &[key, value] : how.options)
        setOption(key, value);
}

void MyListFixture::TearDown() {
    // The dialog was built on *app, so it goes first. The main window is a member of this fixture
    // and is destroyed before the base class, so the application must let go of it here. `app` is
    // null if start() never ran.
    dialog.reset();
    if (app)
        app->setMainWindow(nullptr);
}

CMyListDlg &MyListFixture::open() {
    // The new dialog is built before the previous one is destroyed, and a reference from an
    // earlier open() is invalid afterwards.
    dialog = std::make_unique<CMyListDlg>(*app, nullptr, plainPreview);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return *dialog;
}

CMyListDlg &MyListFixture::openScripted() {
    CMyListDlg &dlg = open();
    // The fixture keeps a share of the prompts, so a test can still set answers after the dialog
    // has them.
    prompts = std::make_shared<mylist::ScriptedPrompts>();
    dlg.setPrompts(prompts);
    return dlg;
}

std::string MyListFixture::option(const std::string &key) const {
    std::string value;
    app->getOptionStore()->getString(key, value);
    return value;
}

void MyListFixture::setOption(const std::string &key, const std::string &value) {
    ASSERT_TRUE(app->getOptionStore()->setString(key, value)) << key;
}

QStringList MyListFixture::texts(const CPlayListCtrl *list, int column) {
    QStringList result;
    for (int i = 0; i < list->getItemCount(); ++i)
        result << list->getItemText(i, column);
    return result;
}

QStringList MyListFixture::headers(const CPlayListCtrl *list) {
    QStringList result;
    // An entry is the title and the width: a column "Title" 120 wide reads "Title 120".
    for (int c = 0; c < list->getColumnCount(); ++c)
        result << list->model()->headerData(c, Qt::Horizontal).toString() + " " +
                      QString::number(list->getColumnWidth(c));
    return result;
}

std::vector<std::string> MyListFixture::logLines(const std::string &level,
                                                 const std::string &text) {
    std::vector<std::string> lines;
    for (const std::string &line : lumoratest::recordingLog().lines) {
        // The level must start the line, colon included; the text may stand anywhere in it.
        if (line.starts_with(level + ": ") && line.find(text) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using namespace playlistui;

void fillFavourites(CLumoraPlayer2App &app, CMyListDlg &dlg, int count) {
    ComPtr<IPlayListLibrary> library = dlg.getLibrary();
    CPlayListTool tool(app);
    ComPtr<IPlayListBook> target =
        tool.getBook(library.get(), "PlayList", "playlist", "Favourites");
    ComPtr<IPlayListBook> source = tool.getBook(library.get(), "PlayList", "title", "Opening");
    ASSERT_TRUE(target && source);
    LONG rows = 0;
    // Rows already in the target count towards `count`, so nothing is inserted when there are
    // enough. getRowCount() renews `rows` on every pass.
    while (tool.getRowCount(target.get(), rows) && rows < count)
        ASSERT_TRUE(tool.insertBefore(library.get(), target.get(), -1, source.get(), {0}, nullptr));
    // The map of the book type turns the key "title" into the field's position, by which the
    // record is read below.
    ComPtr<_VJPLNamedParameterMap> map;
    check(app.getNamedParameterMaps()->getNamedItem(Bstr::fromUtf8("PlayList"), map.put()));
    LONG title = -1;
    check(map->getNamedItem(Bstr::fromUtf8("title"), &title));
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(library.get(), target.get(), CPlayListTool::ParameterChapter);
    ComPtr<IPlayListRows> list;
    check(chapter->get_rows(list.put()));
    for (LONG r = 0; r < count; ++r) {
        ComPtr<IPlayListRow> row;
        check(list->get_item(r, row.put()));
        ComPtr<IDispatch> object;
        check(row->get_record(object.put()));
        ComPtr<IKWBFields> fields;
        check(object.as<IKWBRecord>()->get_fields(fields.put()));
        ComPtr<IKWBField> field;
        check(fields->get_item(title, field.put()));
        check(field->put_value(Bstr::fromUtf8("r" + std::to_string(r))));
    }
    // The values went straight into the records, so the list has to be told to show them.
    dlg.showMyListRows();
}

void focus(CMyListDlg &dlg, QWidget *list) {
    // A widget becomes the application's focus widget only inside the active window, and the
    // change may need the event loop, hence the wait.
    QApplication::setActiveWindow(&dlg);
    list->setFocus();
    ASSERT_TRUE(kiv::test::waitUntil([&] { return QApplication::focusWidget() == list; }));
}

void select(CPlayListCtrl *list, const std::vector<int> &items) {
    // The first pass clears the selected state alone. In the second the last item given is focused
    // last: {2, 0} leaves the focus on 0.
    for (int i = 0; i < list->getItemCount(); ++i)
        list->setItemState(i, 0, LVIS_SELECTED);
    for (int item : items)
        list->setItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

std::vector<int> selected(const CPlayListCtrl *list) {
    std::vector<int> items;
    for (int i = list->getNextSelectedItem(-1); i >= 0; i = list->getNextSelectedItem(i))
        items.push_back(i);
    return items;
}

void addMyLists(CLumoraPlayer2App &app, CMyListDlg &dlg, const std::string &type,
                const std::vector<std::string> &names) {
    CPlayListTool tool(app);
    ComPtr<IPlayListLibrary> library = dlg.getLibrary();
    // The shelf is "playlist" whatever the type; the type also picks the creation parameter of the
    // new books.
    ComPtr<IPlayListShelf> shelf = tool.getShelf(library.get(), type, "playlist");
    for (const std::string &name : names)
        ASSERT_TRUE(tool.addBookForPlayList(library.get(), shelf.get(), name,
                                            app.getCreationParameter(type).get()));
    dlg.loadBookList(dlg.myListList(), type, "playlist");
}

MouseDrag::MouseDrag(CPlayListCtrl *source) : m_source(source) {
    // With nothing selected `first` is -1 and the press falls on item 0.
    const int first = source->getNextSelectedItem(-1);
    m_at = source->visualRect(source->model()->index(std::max(first, 0), 0)).center();
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, m_at);
    // Qt's default drag distance is 10 pixels: the step of 4 stays below it, the step of 12 passes
    // it. m_at remains at the press point.
    for (const QPoint &step : {m_at + QPoint(0, 4), m_at + QPoint(0, 12)})
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, step);
}

void MouseDrag::moveOver(CPlayListCtrl *target, int item) {
    QPoint point;
    const int count = target->getItemCount();
    if (item < 0) {
        // The viewport's y is its offset inside the list, so this lies 20 pixels above the list's
        // top edge: an offset of 24 gives -44.
        point = QPoint(10, -target->viewport()->y() - 20);
    } else if (item < count) {
        point = target->visualRect(target->model()->index(item, 0)).center();
    } else {
        // Half a row below the last one: with a last row from 40 to 59, height 20, y is 59 + 10 +
        // 1 = 70. An empty list takes y 5.
        const QRect last =
            count > 0 ? target->visualRect(target->model()->index(count - 1, 0)) : QRect();
        point = QPoint(10, count > 0 ? last.bottom() + last.height() / 2 + 1 : 5);
    }
    // Events go to the source even over the target, so the point is converted to the source's
    // coordinates by way of the screen.
    m_at = m_source->viewport()->mapFromGlobal(target->viewport()->mapToGlobal(point));
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, m_at);
}

void MouseDrag::release() {
    // On a release Qt's button state no longer holds the released button, hence NoButton.
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, m_at);
}

void MouseDrag::send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                     const QPoint &at) {
    QWidget *viewport = m_source->viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    // sendEvent() delivers at once, so the list has handled the event on return and the local
    // event may go.
    QApplication::sendEvent(viewport, &event);
}

void drag(CPlayListCtrl *source, CPlayListCtrl *target, int item) {
    MouseDrag drag(source);
    drag.moveOver(target, item);
    drag.release();
}

} // namespace mylisttest
