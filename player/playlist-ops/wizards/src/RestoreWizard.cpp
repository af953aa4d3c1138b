/*
 * Drives the restore wizard over two stacks of stage objects: the history, whose top belongs to
 * the current page, and the redo stack with the stages left by going back. next() and back() send
 * a request to querySiblings(), which moves stages between the stacks and calls activate(). That
 * refills the file, tree or list state only if its stage or generation has changed, so edits
 * survive paging. Edits go into the stage's own entries, and a flag records that the later stages
 * must be made again.
 */
#include "wizards/RestoreWizard.h"

#include <algorithm>
#include <map>

using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;

// ---- the restore-method dialog ----

bool CSelectRestoreMethodDlg::choose(int choice) {
    if (choice < 0 || choice > 3 || (choice == 3 && !isRenameOffered()))
        return false;
    m_choice = choice;
    return true;
}

// Without a choice this fails silently; a rename without a name fails with a message. The other
// choices need no name.
bool CSelectRestoreMethodDlg::ok() {
    if (m_choice < 0)
        return false;
    if (m_choice != 3 || !m_newName.empty())
        return true;
    if (m_messenger)
        m_messenger("項目名を指定してください。");
    return false;
}

int CSelectRestoreMethodDlg::methodOfChoice(int choice) {
    switch (choice) {
    case 0:
        return PlayListTool::rmOverWrite;
    case 1:
        return PlayListTool::rmNoImport;
    case 2:
        return PlayListTool::rmImport;
    case 3:
        return PlayListTool::rmRenameToNewElement;
    default:
        return -1;
    }
}

// ---- the wizard ----

CRestoreWizardDlg::CRestoreWizardDlg(ArchiveFileMaker maker, Wizard::Messenger messenger)
    : m_maker(std::move(maker)), m_messenger(std::move(messenger)) {
    // Any change of check state sets the flag, including those made by rebuildTree(), so
    // activate() has to clear it after a rebuild.
    m_tree.setNotifier(std::make_unique<CheckTreeCtrl::CFunctionNotifier>(
        [this](CheckTreeCtrl::CheckChange &) { m_treeModified = true; }));
}

CRestoreWizardDlg::~CRestoreWizardDlg() = default;

void CRestoreWizardDlg::setRestoreObjects(CPlayListRestoreObjects *history,
                                          CPlayListRestoreObjects *redo) {
    m_history = history;
    m_redo = redo;
}

CPlayListRestoreObject *CRestoreWizardDlg::getCurrentObject() const {
    return m_history ? m_history->top() : nullptr;
}

int CRestoreWizardDlg::getGeneration(int pageKey) const {
    if (pageKey < 1 || pageKey > 3)
        return 0;
    return m_generations[std::size_t(pageKey - 1)];
}

int CRestoreWizardDlg::buttons() const {
    switch (m_active) {
    case FilePage:
        return Wizard::ButtonNext;
    case PlayListPage:
    case OperationPage:
        return Wizard::ButtonBack | Wizard::ButtonNext;
    case ReportPage:
        return Wizard::ButtonBack | Wizard::ButtonFinish;
    default:
        return 0;
    }
}

void CRestoreWizardDlg::message(const std::string &text) const {
    if (m_messenger)
        m_messenger(text);
}

void CRestoreWizardDlg::showError(CPlayListRestoreObject *stage) const {
    std::string text;
    stage->getErrorMessage(text);
    message(text);
}

// The entries belong to the stage, so writing through the pointer edits the stage itself. Null
// stands for no stage or no entries.
PlayListTool::RestoreInformations *CRestoreWizardDlg::entriesOf(CPlayListRestoreObject *stage) {
    RestoreInformations *entries = nullptr;
    if (!stage || !stage->getRestoreInformations(entries))
        return nullptr;
    return entries;
}

void CRestoreWizardDlg::start() {
    activate(FilePage);
}

// Requests 1 to 3 step forward, -1 steps back. A non-null stage replaces the top of the history;
// null means nothing was edited, so a stage on the redo stack can be used again. The result is 1
// even if no next stage could be made and the page stays.
int CRestoreWizardDlg::querySiblings(int request, CPlayListRestoreObject *stage) {
    if (!m_history || !m_redo)
        return 0;
    if (request >= 1 && request <= 3) {
        if (stage) {
            CPlayListRestoreObject *replaced = m_history->pop();
            // The stages on the redo stack descend from the replaced one: they go first.
            m_redo->clear();
            // An edited stage is handed in as its own replacement, so it must not be deleted.
            if (replaced && replaced != stage)
                delete replaced;
            m_history->push(stage);
            // Request 1 raises all three counters, request 2 the last two and request 3 only the
            // last, so a page before the edit keeps its content.
            for (int counter = request - 1; counter < 3; ++counter)
                ++m_generations[std::size_t(counter)];
        }
        CPlayListRestoreObject *made = stage ? nullptr : m_redo->pop();
        if (!made) {
            CPlayListRestoreObject *top = m_history->top();
            made = top ? top->createNext() : nullptr;
            if (!made) {
                if (top)
                    showError(top);
                return 1;
            }
        }
        m_history->push(made);
        int steps = 1;
        // The page of a verified stage is passed over: one verified stage makes steps 2. If the
        // following stage cannot be made, the wizard stops at the last one that was.
        while (made->isVerified()) {
            CPlayListRestoreObject *following = made->createNext();
            if (!following) {
                showError(made);
                break;
            }
            m_history->push(following);
            ++steps;
            made = following;
        }
        activate(std::min(m_active + steps, int(ReportPage)));
        return 1;
    }
    if (request == -1) {
        if (CPlayListRestoreObject *left = m_history->pop())
            m_redo->push(left);
        CPlayListRestoreObject *below = m_history->pop();
        int steps = 1;
        // Verified stages are passed over on the way back too. With a history of A, verified B and
        // C, first C and then B move to the redo stack, A is pushed back and steps is 2.
        while (below && below->isVerified()) {
            m_redo->push(below);
            ++steps;
            below = m_history->pop();
        }
        if (below)
            m_history->push(below);
        activate(std::max(m_active - steps, int(FilePage)));
        return 1;
    }
    return 0;
}

void CRestoreWizardDlg::activate(int page) {
    m_active = page;
    CPlayListRestoreObject *current = getCurrentObject();
    if (page == FilePage) {
        if (current != m_fileShown) {
            m_filePath.clear();
            if (current)
                current->getArchivePath(m_filePath);
            m_fileText = m_filePath;
            m_fileShown = current;
        }
    } else if (page == PlayListPage) {
        const int generation = getGeneration(1);
        // The pointer alone is not enough, as a new stage may get the address of a deleted one;
        // the higher generation still forces a rebuild.
        if (current != m_treeShown || m_treeGeneration < generation) {
            rebuildTree(current);
            m_treeShown = current;
            // Must follow rebuildTree(), whose setCheck() calls set the flag. If the generation is
            // unchanged the flag stays as the rebuild left it, and next() then writes the checks
            // into this stage.
            if (m_treeGeneration < generation) {
                m_treeModified = false;
                m_treeGeneration = generation;
            }
        }
    } else if (page == OperationPage) {
        const int generation = getGeneration(2);
        if (current != m_listShown || m_listGeneration < generation) {
            rebuildList(current);
            m_listShown = current;
            if (m_listGeneration < generation) {
                m_listGeneration = generation;
                m_operationModified = false;
            }
        }
    }
}

void CRestoreWizardDlg::next() {
    switch (m_active) {
    case FilePage: {
        const std::string kept = m_filePath;
        m_filePath = m_fileText;
        // Byte comparison: another spelling of the same file is read again.
        if (m_filePath != kept) {
            IUnknown *library = m_fileShown ? m_fileShown->getLibrary() : nullptr;
            // The maker runs while the old stage still exists, as it is given that stage's
            // library; querySiblings() deletes the stage afterwards.
            querySiblings(1, m_maker(library, m_filePath));
        } else {
            querySiblings(1, nullptr);
        }
        break;
    }
    case PlayListPage:
        if (m_treeShown && m_treeModified) {
            // m_bookItems[i] is the tree item of entry i. A book that is not Checked becomes
            // rmNoImport.
            if (RestoreInformations *entries = entriesOf(m_treeShown))
                for (std::size_t i = 0; i < entries->size() && i < m_bookItems.size(); ++i) {
                    int state = 0;
                    if (m_tree.getCheck(m_bookItems[i], state))
                        (*entries)[i].nMethod = state == CheckTreeCtrl::Checked
                                                    ? PlayListTool::rmImport
                                                    : PlayListTool::rmNoImport;
                }
            m_treeModified = false;
            querySiblings(2, m_treeShown);
        } else {
            querySiblings(2, nullptr);
        }
        break;
    case OperationPage:
        if (m_operationModified) {
            // applyMethod() has already changed the stage's entries, so handing in the same stage
            // is enough to have the next one made again.
            m_operationModified = false;
            querySiblings(3, m_listShown);
        } else {
            querySiblings(3, nullptr);
        }
        break;
    default:
        break;
    }
}

void CRestoreWizardDlg::back() {
    if (m_active >= PlayListPage)
        querySiblings(-1, nullptr);
}

bool CRestoreWizardDlg::finish() {
    return m_active == ReportPage;
}

std::string CRestoreWizardDlg::browseStart() {
    m_filePath = m_fileText;
    return m_filePath;
}

// Clearing m_filePath makes next() see a changed path, so picking the same file again reads it
// again.
void CRestoreWizardDlg::browseChosen(const std::string &path) {
    m_fileText = path;
    m_filePath.clear();
}

// Builds three levels: type, category, title. The maps only find existing branches; the tree keeps
// the order of first appearance. Type X with name spaces a, b, a gives one X with two groups, the
// first holding two books.
void CRestoreWizardDlg::rebuildTree(CPlayListRestoreObject *stage) {
    m_tree.deleteAllItems();
    m_bookItems.clear();
    RestoreInformations *entries = entriesOf(stage);
    if (!entries)
        return;
    std::map<std::string, CheckTreeCtrl::Item> types;
    std::map<std::pair<std::string, std::string>, CheckTreeCtrl::Item> groups;
    for (const RestoreInformation &entry : *entries) {
        const auto key = std::make_pair(entry.strType, entry.strNameSpace);
        auto group = groups.find(key);
        if (group == groups.end()) {
            auto type = types.find(entry.strType);
            if (type == types.end())
                type = types
                           .emplace(entry.strType,
                                    m_tree.insertItem(CheckTreeCtrl::NullItem, entry.strType))
                           .first;
            group =
                groups
                    .emplace(key, m_tree.insertItem(type->second, categoryText(entry.strNameSpace)))
                    .first;
            m_tree.expand(type->second);
        }
        const CheckTreeCtrl::Item book = m_tree.insertItem(group->second, entry.strTitle);
        m_tree.expand(group->second);
        m_bookItems.push_back(book);
        m_tree.setCheck(book, CheckTreeCtrl::Checked);
    }
}

std::array<std::string, 5> CRestoreWizardDlg::columnsOf(const RestoreInformation &entry) {
    return {entry.strTitle, methodText(entry.nMethod), entry.strType,
            categoryText(entry.strNameSpace), entry.strNewTitle};
}

void CRestoreWizardDlg::rebuildList(CPlayListRestoreObject *stage) {
    m_rows.clear();
    m_problems.clear();
    RestoreInformations *entries = entriesOf(stage);
    if (!entries)
        return;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const RestoreInformation &entry = (*entries)[i];
        m_rows.push_back({i, columnsOf(entry)});
        // The number shown is one-based: entry 0 appears as (1). The line also keeps the index
        // itself, by which selectProblemRow() finds the row.
        if (entry.nStatus != 0)
            m_problems.push_back(
                {entry.strTitle + "(" + std::to_string(i + 1) + ") : " + statusText(entry.nStatus),
                 i});
    }
    if (!m_rows.empty())
        m_rows.front().selected = true;
}

void CRestoreWizardDlg::selectRows(const std::vector<std::size_t> &rows) {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i].selected = std::find(rows.begin(), rows.end(), i) != rows.end();
}

void CRestoreWizardDlg::selectAllRows() {
    for (Row &row : m_rows)
        row.selected = true;
}

std::size_t CRestoreWizardDlg::selectedRowCount() const {
    return std::size_t(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.selected; }));
}

void CRestoreWizardDlg::selectProblemRow(std::size_t line) {
    if (line >= m_problems.size())
        return;
    for (Row &row : m_rows)
        row.selected = row.entry == m_problems[line].entry;
}

// Changes the selected rows together with their entries. The new title is emptied for methods
// other than renaming, so no name from an earlier choice remains.
void CRestoreWizardDlg::applyMethod(const CSelectRestoreMethodDlg &dialog) {
    const int method = CSelectRestoreMethodDlg::methodOfChoice(dialog.getChoice());
    RestoreInformations *entries = entriesOf(m_listShown);
    if (method < 0 || !entries)
        return;
    for (Row &row : m_rows) {
        if (!row.selected || row.entry >= entries->size())
            continue;
        RestoreInformation &entry = (*entries)[row.entry];
        entry.nMethod = method;
        entry.strNewTitle = method == PlayListTool::rmRenameToNewElement ? dialog.getNewName() : "";
        const std::array<std::string, 5> columns = columnsOf(entry);
        // Title and type, columns 0 and 2, do not change here.
        for (std::size_t column : {1, 3, 4})
            row.columns[column] = columns[column];
    }
    m_operationModified = true;
}

// Goes by method number and not by dialog choice: overwriting is choice 0 in the dialog but number
// 2 here.
std::string CRestoreWizardDlg::methodText(int method) {
    switch (method) {
    case 0:
        return "復元しない";
    case 1:
        return "通常";
    case 2:
        return "上書き";
    case 3:
        return "別名で復元...";
    default:
        return {};
    }
}

std::string CRestoreWizardDlg::statusText(int status) {
    static const char *const texts[] = {
        "",
        "チェックが完了していません。",
        "項目名が重複しています。",
        "項目名がみつかりません。",
        "変更用項目名が重複しています。",
        "変更用項目名が見つかりません。",
        "意図しない例外が見つかりました。",
        "リネームエラーです。",
        "リソースエラーです。",
        "パラメータエラーです。",
    };
    // The first text is a filler so that the status can serve as the index; this test keeps 0 and
    // 10 away from the table.
    if (status < 1 || status > 9)
        return {};
    return texts[status];
}

// A name space abc gives MyList(abc).
std::string CRestoreWizardDlg::categoryText(const std::string &nameSpace) {
    if (nameSpace.empty())
        return "アルバム";
    if (nameSpace == "playlist")
        return "マイリスト";
    return "MyList(" + nameSpace + ")";
}
