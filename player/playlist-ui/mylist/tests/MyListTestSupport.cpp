#include "MyListTestSupport.h"

#include "playlistui/PlayListCtrlEx.h"
#include "settings/SettingsStore.h"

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

} // namespace mylisttest
