#include "MyListTestSupport.h"

#include "kivcom/com.h"
#include "kivtest/qtwait.h"
#include "playlistops/PlayListTool.h"
#include "playlistui/PlayListCtrlEx.h"
#include "settings/SettingsStore.h"

#include <QApplication>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>

namespace mylisttest {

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
        library = app->initLibrary();
        ASSERT_TRUE(library);
        app->setLibrary(library.get());
    }
    app->setMainWindow(&mainWindow);
    for (const auto &[key, value] : how.options)
        setOption(key, value);
}

void MyListFixture::TearDown() {
    dialog.reset();
    if (app)
        app->setMainWindow(nullptr);
}

CMyListDlg &MyListFixture::open() {
    dialog = std::make_unique<CMyListDlg>(*app, nullptr, plainPreview);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return *dialog;
}

CMyListDlg &MyListFixture::openScripted() {
    CMyListDlg &dlg = open();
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
    for (int c = 0; c < list->getColumnCount(); ++c)
        result << list->model()->headerData(c, Qt::Horizontal).toString() + " " +
                      QString::number(list->getColumnWidth(c));
    return result;
}

std::vector<std::string> MyListFixture::logLines(const std::string &level,
                                                 const std::string &text) {
    std::vector<std::string> lines;
    for (const std::string &line : lumoratest::recordingLog().lines) {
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
    ComPtr<IPlayListBook> target = tool.getBook(library.get(), "PlayList", "playlist", "Favourites");
    ComPtr<IPlayListBook> source = tool.getBook(library.get(), "PlayList", "title", "Opening");
    ASSERT_TRUE(target && source);
    LONG rows = 0;
    while (tool.getRowCount(target.get(), rows) && rows < count)
        ASSERT_TRUE(tool.insertBefore(library.get(), target.get(), -1, source.get(), {0}, nullptr));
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
    dlg.showMyListRows();
}

void focus(CMyListDlg &dlg, QWidget *list) {
    QApplication::setActiveWindow(&dlg);
    list->setFocus();
    ASSERT_TRUE(kiv::test::waitUntil([&] { return QApplication::focusWidget() == list; }));
}

void select(CPlayListCtrl *list, const std::vector<int> &items) {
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


} // namespace mylisttest
