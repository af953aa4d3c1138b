/*
 * Puts the dialog's questions either to the user or to a prepared script. The Qt version opens
 * message boxes and dialogs, copying values in before and back out after. The scripted version
 * records each question and takes its reply from a queue, so the edit commands can run without
 * anyone at the screen. Both pass property sheets on to an optional launcher and do nothing when
 * there is none.
 */
#include "mylist/MyListPrompts.h"

#include "playlistui/RemoveConfirmDlg.h"
#include "playlistui/SelectPlayListDlg.h"

#include <QMessageBox>

namespace mylist {

// A row may be reported several times but is listed once, in the order of first report: 4, 2, 4
// gives 4, 2.
void CPlayListEventListener::onItemUpdated(int row) {
    if (reportedRows.insert(row).second)
        changedRows.push_back(row);
    updated = true;
}

void CPlayListEventListener::onPageActivated(const std::string &pageName) {
    activePageName = pageName;
}

// Cancel is the default button, so pressing Enter without reading does not confirm a deletion.
bool MyListQtPrompts::confirm(QWidget *owner, const std::string &text) {
    return QMessageBox::question(owner, QString(), QString::fromStdString(text),
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

void MyListQtPrompts::message(QWidget *owner, const std::string &text) {
    QMessageBox::information(owner, QString(), QString::fromStdString(text));
}

// The checkbox is passed back on yes and no alone. Closing the dialog any other way counts as
// cancel and leaves `all` as the caller set it.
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

// The choice is written back after OK alone, so a cancelled dialog leaves the caller's values
// unchanged.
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

namespace {

// Writes a line break as a backslash and an n, so that each recorded question stays on one line.
std::string oneLine(const std::string &text) {
    std::string line;
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

} // namespace

// Records the question, then runs the hook, then takes the answer. A hook can therefore still
// queue the reply to the very question being asked. With no answer left, the miss is counted and
// an empty reply returned, which the callers treat as a refusal or cancel.
std::string ScriptedPrompts::take(const std::string &line) {
    asked.push_back(line);
    if (whileAsked)
        whileAsked();
    if (answers.empty()) {
        ++unanswered;
        return {};
    }
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ScriptedPrompts::confirm(QWidget *, const std::string &text) {
    const std::string answer = take("confirm: " + oneLine(text));
    return answer == "ok" || answer == "yes";
}

// The reply is ignored but still taken from the queue, so a script needs an entry for a message
// too.
void ScriptedPrompts::message(QWidget *, const std::string &text) {
    take("message: " + oneLine(text));
}

RemoveAnswer ScriptedPrompts::confirmRemove(QWidget *, const std::string &text, bool &all) {
    const std::string answer = take("confirm: " + oneLine(text));
    if (answer == "yes" || answer == "yes-all" || answer == "no" || answer == "no-all") {
        // The flag can be switched on but not off here. With a single row the caller starts it as
        // true, so a plain "yes" already acts as "yes-all".
        all = all || answer.ends_with("-all");
        return answer.starts_with("yes") ? RemoveYes : RemoveNo;
    }
    return RemoveCancel;
}

bool ScriptedPrompts::choosePlayList(QWidget *, MyListChoice &choice) {
    const std::string answer =
        take("chooser: new=" + oneLine(choice.newName) + " chosen=" + oneLine(choice.chosenName) +
             " choice=" + std::to_string(choice.choice));
    if (answer != "ok")
        return false;
    // Runs after an "ok" and may alter the choice, standing in for what a user would change in the
    // dialog.
    if (editChoice)
        editChoice(choice);
    return true;
}

bool ScriptedPrompts::bookProperties(QWidget *owner, bool readOnly, IPlayListLibrary *library,
                                     IPlayListBook *book, IPlayListChapter *attributes) {
    return properties && properties->bookProperties(owner, readOnly, library, book, attributes);
}

std::unique_ptr<ItemPage> ScriptedPrompts::makeItemPage(ItemPage::Kind kind) {
    return properties ? properties->makeItemPage(kind) : nullptr;
}

void ScriptedPrompts::runItemSheet(QWidget *owner, const std::vector<ItemPage *> &pages,
                                   int first) {
    if (properties)
        properties->runItemSheet(owner, pages, first);
}

} // namespace mylist
