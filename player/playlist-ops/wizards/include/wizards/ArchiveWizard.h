// The archive wizard's controller: the selection kind (page 0, dialog 109),
// the books of kind 3 on a check tree (page 1, dialog 107), the archive file
// and what becomes of the books (page 2, dialog 108). It writes nothing; the
// caller hands the results to CPlayListTool::archive after Finish.
#pragma once

#include "playlistops/PlayListToolTypes.h"
#include "wizards/CheckTreeModel.h"
#include "wizards/WizardController.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>
#include <vector>

class CArchiveWizardDlg : public CWizardController {
  public:
    enum Page { MethodPage = 0, PlayListPage = 1, FilePage = 2 };

    explicit CArchiveWizardDlg(Wizard::Messenger messenger);
    ~CArchiveWizardDlg() override;

    // ---- the sheet ----
    int pageCount() const override { return 3; }
    int activePage() const override { return m_active; }
    int buttons() const override;
    int movieKind() const override { return Wizard::MovieArchive; }
    void start() override;
    void next() override;
    void back() override;
    bool finish() override;
    // The page windows go: the tree page collects the chosen books.
    void close() override;
    // The jumps the pages ask for: 1, 2, 3 go to page request - 1, -1 goes
    // back; 1 when handled, else 0.
    int querySiblings(int request);
    // The page Back on the last page returns to; -1 for none.
    int rememberedPage() const { return m_remembered; }
    // Whether the page was ever shown (its window made).
    bool isPageBuilt(int page) const;

    // ---- page 0 ----
    int getMethod() const { return m_kind; }
    void setMethod(int kind) { m_kind = kind; }

    // ---- page 1 ----
    void setLibrary(IPlayListLibrary *library);
    CCheckTreeModel &tree() { return m_tree; }
    bool isCheckChanged() const { return m_checkChanged; }
    bool getArchiveInformation(int kind, std::vector<PlayListTool::ArchiveInformation> &out) const;
    bool addAllBooks(std::vector<PlayListTool::ArchiveInformation> &out, bool albums,
                     bool myLists) const;

    // ---- page 2 ----
    int getOperation() const { return m_operation; }
    void setOperation(int operation) { m_operation = operation; }
    const std::string &getArchiveFileName() const { return m_fileName; }
    void setArchiveFileName(const std::string &name) { m_fileName = name; }
    // The edit 1008 and the browse button 1002 are off for operation 2.
    bool isFileNameEnabled() const { return m_operation != 2; }

  private:
    void activate(int page);
    void buildTree();
    void collectBooks();

    Wizard::Messenger m_messenger;
    int m_active = -1;
    int m_remembered = -1;
    bool m_built[3] = {false, false, false};
    bool m_closed = false;
    int m_kind = 0;
    int m_operation = 0;
    std::string m_fileName;

    kiv::com::ComPtr<IPlayListLibrary> m_library;
    CCheckTreeModel m_tree;
    bool m_checkChanged = false;
    std::vector<PlayListTool::ArchiveInformation> m_chosen;
    // What each tree item stands for, by item handle - 1: a stack's name, a
    // category's key ("title" or "playlist"), or a book. The books keep their
    // references while the wizard lives, so that the chosen books stay valid
    // for the caller.
    struct ItemRole {
        std::string key;
        kiv::com::ComPtr<IPlayListBook> book;
    };
    std::vector<ItemRole> m_itemRoles;
};
