/*
 * Fills the my-list chooser from members the caller set, and writes the operator's choice back
 * into the same members. Both exec() and open() start with initDialog(), and updateControls() then
 * keeps one of list and combo box enabled, the other not. On OK, accept() reads the controls back
 * before it checks the name, so the members are overwritten even when the dialog stays open;
 * reject() reads nothing back.
 */
#include "playlistui/SelectPlayListDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace SelectPlayList {

namespace {

QString folded(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded();
}

} // namespace

// Two passes, so that an exact name further down beats a prefix higher up: with "AB", "A" and the
// chosen name "a", a single pass would stop at "AB", while the first pass here finds "A" at 1.
int findChosenItem(const std::vector<std::string> &names, std::string_view chosen) {
    // Every text begins with the empty one, so without this an empty choice would select the first
    // row.
    if (chosen.empty())
        return -1;
    const QString wanted = folded(chosen);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (folded(names[i]) == wanted)
            return int(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (folded(names[i]).startsWith(wanted))
            return int(i);
    return -1;
}

// Choice 0 passes whether or not a row is selected.
bool acceptable(int choice, std::string_view newName) {
    return choice != 1 || !newName.empty();
}

} // namespace SelectPlayList

namespace {

const QString UniqueItem = QStringLiteral("[重複しない名称取得]");
const QString SourceItem = QStringLiteral("[コピー元から名称取得]");

} // namespace

CSelectPlayListDlg::CSelectPlayListDlg(QWidget *parent, ErrorMessage error)
    : QDialog(parent), m_error(std::move(error)) {
    setObjectName("140");
    setWindowTitle(QStringLiteral("マイリストの選択"));
    if (!m_error)
        m_error = [](QWidget *owner, const QString &text) {
            QMessageBox::critical(owner, QString(), text);
        };
    auto *layout = new QVBoxLayout(this);
    m_myList = new QRadioButton(QStringLiteral("マイリスト(&M)"), this);
    m_myList->setObjectName("1019");
    layout->addWidget(m_myList);
    m_list = new QListWidget(this);
    m_list->setObjectName("1028");
    m_list->setEnabled(false);
    layout->addWidget(m_list);
    m_newList = new QRadioButton(QStringLiteral("新しいマイリスト(&N)"), this);
    m_newList->setObjectName("1034");
    layout->addWidget(m_newList);
    m_combo = new QComboBox(this);
    m_combo->setObjectName("1031");
    m_combo->setEditable(true);
    // Enter in the edit field must not add the typed text as an item, since comboActivated() tells
    // the proposals apart by index.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(m_combo);
    auto *group = new QButtonGroup(this);
    group->addButton(m_myList, 0);
    group->addButton(m_newList, 1);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // clicked() comes from the operator and not from setChecked(), which is why initDialog() calls
    // updateControls() itself.
    connect(m_myList, &QRadioButton::clicked, this, &CSelectPlayListDlg::updateControls);
    connect(m_newList, &QRadioButton::clicked, this, &CSelectPlayListDlg::updateControls);
    connect(m_combo, &QComboBox::activated, this, &CSelectPlayListDlg::comboActivated);
    connect(ok, &QPushButton::clicked, this, &CSelectPlayListDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSelectPlayListDlg::reject);
}

void CSelectPlayListDlg::initDialog() {
    m_list->clear();
    for (const std::string &name : m_arrayPlayListName)
        m_list->addItem(QString::fromStdString(name));
    const bool noMyList = m_arrayPlayListName.empty();
    // With no my list to choose from, the caller's choice is overridden and both radio buttons are
    // locked.
    if (noMyList)
        m_nChoice = 1;
    m_myList->setEnabled(!noMyList);
    m_newList->setEnabled(!noMyList);
    if (m_strUniqueName.empty())
        m_strUniqueName = m_strNewPlayListName;
    m_combo->clear();
    m_combo->addItem(UniqueItem);
    if (!m_strSourceName.empty())
        m_combo->addItem(SourceItem);

    const int item = SelectPlayList::findChosenItem(m_arrayPlayListName, m_strPlayListName);
    m_list->setCurrentRow(item);
    if (item < 0)
        m_list->clearSelection();
    // Index -1 empties the edit field, so the caller's name has to go in afterwards.
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(QString::fromStdString(m_strNewPlayListName));
    // An exclusive group ignores unchecking its checked button; going from 0 to 1, the switch
    // happens in the next line.
    m_myList->setChecked(m_nChoice == 0);
    m_newList->setChecked(m_nChoice == 1);
    updateControls();
}

int CSelectPlayListDlg::exec() {
    initDialog();
    return QDialog::exec();
}

void CSelectPlayListDlg::open() {
    initDialog();
    QDialog::open();
}

void CSelectPlayListDlg::readControls() {
    // With neither button checked, m_nChoice keeps its value.
    m_nChoice = m_newList->isChecked() ? 1 : m_myList->isChecked() ? 0 : m_nChoice;
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    m_strPlayListName = selected.isEmpty() ? std::string() : selected.first()->text().toStdString();
    m_strNewPlayListName = m_combo->currentText().toStdString();
}

void CSelectPlayListDlg::updateControls() {
    // With neither button checked m_nChoice decides, and -1 enables the list.
    const bool newList = m_newList->isChecked() || (!m_myList->isChecked() && m_nChoice == 1);
    m_list->setEnabled(!newList);
    m_combo->setEnabled(newList);
}

void CSelectPlayListDlg::comboActivated(int index) {
    // The combo box puts the item's own text into its edit field once the
    // choice is processed; the name goes in after that.
    const std::string &name = index == 0 ? m_strUniqueName : m_strSourceName;
    if (index != 0 && index != 1)
        return;
    const QString text = QString::fromStdString(name);
    // The text is captured by value because the call runs later from the event loop; with this as
    // context object, Qt drops it if the dialog is gone by then.
    QMetaObject::invokeMethod(
        this, [this, text] { m_combo->setEditText(text); }, Qt::QueuedConnection);
}

void CSelectPlayListDlg::accept() {
    readControls();
    if (!SelectPlayList::acceptable(m_nChoice, m_strNewPlayListName)) {
        m_error(this, QStringLiteral("プレイリスト名を入力してください。"));
        return;
    }
    done(IDOK);
}

void CSelectPlayListDlg::reject() {
    done(IDCANCEL);
}
