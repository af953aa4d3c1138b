/*
 * Asks the user what kind of document to create and hands back the choice as a key string. Each
 * run of exec() rebuilds the list through load(), so extra entries have to be set before it.
 * confirm() takes the key out of the selected item's user data and sets the success flag before it
 * closes the dialog; the caller reads both once exec() has returned. After a cancel the flag is
 * still false from load().
 */
#include "dlgNewFile.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace cueforge {

namespace {

// Picture 1 stands for a document type, picture 2 for the wizard.
QIcon picture(const QStyle *style, int icon) {
    return style->standardIcon(icon == 2 ? QStyle::SP_FileDialogContentsView : QStyle::SP_FileIcon);
}

} // namespace

dlgNewFile::dlgNewFile(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("dlgNewFile"));
    setWindowTitle(QStringLiteral("新規ドキュメント"));
    setModal(true);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("listViewDocumentType"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWordWrap(true);
    m_list->setGridSize(QSize(120, 72));
    m_list->setMinimumSize(400, 220);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &dlgNewFile::confirm);

    auto *open = new QPushButton(QStringLiteral("開く(&O)"), this);
    open->setObjectName(QStringLiteral("buttonOpen"));
    open->setDefault(true);
    connect(open, &QPushButton::clicked, this, &dlgNewFile::confirm);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル(&C)"), this);
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void dlgNewFile::setNewFileItems(std::optional<std::vector<NewFileItem>> items) {
    m_items = std::move(items);
}

void dlgNewFile::load() {
    // Only the flag is reset: documentType() keeps the key of an earlier run, so check succeed()
    // first.
    m_succeed = false;
    m_list->clear();
    // Items that were never set count as an empty list.
    for (const NewFileEntry &entry : newFileEntries(m_items.value_or(std::vector<NewFileItem>{}))) {
        auto *item = new QListWidgetItem(picture(style(), entry.icon),
                                         QString::fromStdString(entry.caption), m_list);
        item->setData(Qt::UserRole, QString::fromStdString(entry.key));
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

int dlgNewFile::exec() {
    load();
    return QDialog::exec();
}

void dlgNewFile::confirm() {
    QListWidgetItem *item = m_list->currentItem();
    // An item can stay current after its selection is gone, so both are checked; with nothing
    // selected the dialog stays open.
    if (!item || !item->isSelected())
        return;
    m_documentType = item->data(Qt::UserRole).toString().toStdString();
    m_succeed = true;
    accept();
}

} // namespace cueforge
