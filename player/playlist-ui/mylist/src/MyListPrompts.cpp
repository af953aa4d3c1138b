#include "mylist/MyListPrompts.h"

#include "playlistui/RemoveConfirmDlg.h"
#include "playlistui/SelectPlayListDlg.h"

#include <QMessageBox>

namespace mylist {

void CPlayListEventListener::onItemUpdated(int row) {
    if (reportedRows.insert(row).second)
        changedRows.push_back(row);
    updated = true;
}

void CPlayListEventListener::onPageActivated(const std::string &pageName) {
    activePageName = pageName;
}

bool MyListQtPrompts::confirm(QWidget *owner, const std::string &text) {
    return QMessageBox::question(owner, QString(), QString::fromStdString(text),
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

void MyListQtPrompts::message(QWidget *owner, const std::string &text) {
    QMessageBox::information(owner, QString(), QString::fromStdString(text));
}

RemoveAnswer MyListQtPrompts::confirmRemove(QWidget *, const std::string &text, bool &all) {
    CRemoveConfirmDlg dialog;
    dialog.m_strMessage = text;
    dialog.m_bAll = all ? 1 : 0;
    const int result = dialog.exec();
    if (result == CRemoveConfirmDlg::IDYES || result == CRemoveConfirmDlg::IDNO)
        all = dialog.m_bAll != 0;
    return result == CRemoveConfirmDlg::IDYES  ? RemoveYes
           : result == CRemoveConfirmDlg::IDNO ? RemoveNo
                                               : RemoveCancel;
}

bool MyListQtPrompts::choosePlayList(QWidget *, MyListChoice &choice) {
    CSelectPlayListDlg dialog;
    dialog.m_strSourceName = choice.sourceName;
    dialog.m_strUniqueName = choice.uniqueName;
    dialog.m_arrayPlayListName = choice.names;
    dialog.m_strPlayListName = choice.chosenName;
    dialog.m_nChoice = choice.choice;
    dialog.m_strNewPlayListName = choice.newName;
    if (dialog.exec() != CSelectPlayListDlg::IDOK)
        return false;
    choice.chosenName = dialog.m_strPlayListName;
    choice.choice = dialog.m_nChoice;
    choice.newName = dialog.m_strNewPlayListName;
    return true;
}

bool MyListQtPrompts::bookProperties(QWidget *owner, bool readOnly, IPlayListLibrary *library,
                                     IPlayListBook *book, IPlayListChapter *attributes) {
    return m_properties && m_properties->bookProperties(owner, readOnly, library, book, attributes);
}

std::unique_ptr<ItemPage> MyListQtPrompts::makeItemPage(ItemPage::Kind kind) {
    return m_properties ? m_properties->makeItemPage(kind) : nullptr;
}

void MyListQtPrompts::runItemSheet(QWidget *owner, const std::vector<ItemPage *> &pages,
                                   int first) {
    if (m_properties)
        m_properties->runItemSheet(owner, pages, first);
}

} // namespace mylist
