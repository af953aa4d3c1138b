// The restore wizard's controller: the archive file (page 0, dialog 110),
// the books to restore on a check tree (page 1, dialog 111), the problems
// and restore methods (page 2, dialog 112) and the report (page 3, dialog
// 113). The work of each step is the restore stages'; the wizard keeps them
// on two stacks the caller owns and each page shows the top stage.
// CSelectRestoreMethodDlg's controller (dialog 147) is here too.
#pragma once

#include "playlistops/RestoreObjects.h"
#include "wizards/CheckTreeModel.h"
#include "wizards/WizardController.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

// The restore-method dialog: choices 0 overwrite, 1 do not restore, 2
// normal, 3 rename (with a new name).
class CSelectRestoreMethodDlg {
  public:
    explicit CSelectRestoreMethodDlg(Wizard::Messenger messenger)
        : m_messenger(std::move(messenger)) {}
    void setMultiple(bool multiple) { m_multiple = multiple; }
    bool isMultiple() const { return m_multiple; }
    // The rename choice and its edit are offered for a single row only.
    bool isRenameOffered() const { return !m_multiple; }
    bool isNewNameEnabled() const { return m_choice == 3; }
    // OK waits for a choice.
    bool isOkEnabled() const { return m_choice >= 0; }
    int getChoice() const { return m_choice; }
    // False for a choice not offered.
    bool choose(int choice);
    const std::string &getNewName() const { return m_newName; }
    void setNewName(const std::string &name) { m_newName = name; }
    // True when the dialog may close with OK; else says why.
    bool ok();
    // The restore method of a choice; -1 for none.
    static int methodOfChoice(int choice);

  private:
    Wizard::Messenger m_messenger;
    bool m_multiple = false;
    int m_choice = -1;
    std::string m_newName;
};

class CRestoreWizardDlg : public CWizardController {
  public:
    enum Page { FilePage = 0, PlayListPage = 1, OperationPage = 2, ReportPage = 3 };
    // Makes the first stage of an archive file (CPlayListRestoreObjectFactory::createArchiveFile).
    using ArchiveFileMaker =
        std::function<CPlayListRestoreObject *(IUnknown *library, const std::string &path)>;

    // A row of the entry list: the entry's index and the five columns.
    struct Row {
        std::size_t entry;
        std::array<std::string, 5> columns;
        bool selected = false;
    };
    struct ProblemLine {
        std::string text;
        std::size_t entry;
    };

    CRestoreWizardDlg(ArchiveFileMaker maker, Wizard::Messenger messenger);
    ~CRestoreWizardDlg() override;

    // The stacks stay the caller's.
    void setRestoreObjects(CPlayListRestoreObjects *history, CPlayListRestoreObjects *redo);
    CPlayListRestoreObject *getCurrentObject() const;
    int getGeneration(int pageKey) const;

    // ---- the sheet ----
    int pageCount() const override { return 4; }
    int activePage() const override { return m_active; }
    int buttons() const override;
    int movieKind() const override { return Wizard::MovieRestore; }
    void start() override;
    void next() override;
    void back() override;
    bool finish() override;
    // Requests 1-3 hand over a stage (or none) and go forward, -1 goes back;
    // 1 when handled, else 0.
    int querySiblings(int request, CPlayListRestoreObject *stage);

    // ---- page 0 ----
    const std::string &getFileText() const { return m_fileText; }
    void setFileText(const std::string &text) { m_fileText = text; }
    // The path the open dialog starts with: the controls are read first.
    std::string browseStart();
    // The file the open dialog gave: it is read again on Next, even when it
    // is the same file.
    void browseChosen(const std::string &path);

    // ---- page 1 ----
    CCheckTreeModel &tree() { return m_tree; }
    bool isTreeModified() const { return m_treeModified; }

    // ---- page 2 ----
    const std::vector<Row> &rows() const { return m_rows; }
    const std::vector<ProblemLine> &problemLines() const { return m_problems; }
    void selectRows(const std::vector<std::size_t> &rows);
    void selectAllRows();
    std::size_t selectedRowCount() const;
    // A double click on a problem line selects that line's row alone.
    void selectProblemRow(std::size_t line);
    // The edit dialog closed with OK: its method goes into every selected row.
    void applyMethod(const CSelectRestoreMethodDlg &dialog);
    bool isOperationModified() const { return m_operationModified; }

    // The texts of the operation page.
    static std::string methodText(int method);
    static std::string statusText(int status);
    static std::string categoryText(const std::string &nameSpace);

  private:
    void activate(int page);
    void rebuildTree(CPlayListRestoreObject *stage);
    void rebuildList(CPlayListRestoreObject *stage);
    void message(const std::string &text) const;
    void showError(CPlayListRestoreObject *stage) const;
    static PlayListTool::RestoreInformations *entriesOf(CPlayListRestoreObject *stage);
    static std::array<std::string, 5> columnsOf(const PlayListTool::RestoreInformation &entry);

    ArchiveFileMaker m_maker;
    Wizard::Messenger m_messenger;
    CPlayListRestoreObjects *m_history = nullptr;
    CPlayListRestoreObjects *m_redo = nullptr;
    std::array<int, 3> m_generations{0, 0, 0};
    int m_active = -1;

    // page 0
    CPlayListRestoreObject *m_fileShown = nullptr;
    std::string m_filePath;
    std::string m_fileText;
    // page 1
    CPlayListRestoreObject *m_treeShown = nullptr;
    CCheckTreeModel m_tree;
    std::vector<CheckTreeCtrl::Item> m_bookItems;
    bool m_treeModified = false;
    int m_treeGeneration = 0;
    // page 2
    CPlayListRestoreObject *m_listShown = nullptr;
    std::vector<Row> m_rows;
    std::vector<ProblemLine> m_problems;
    bool m_operationModified = false;
    int m_listGeneration = 0;
};
