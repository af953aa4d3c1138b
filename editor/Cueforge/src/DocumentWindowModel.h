// The decisions of a document window (frmCueforge): which document it shows,
// how its boxes are filled from and written back to the selected rows, the
// selection, the editing tool, the undo history, the modified flag, the send
// target and the refresh of its menus; and how documents are loaded into it
// and leave it. The window's controls are reached through IDocumentView; the
// Qt window only forwards its events here.
#pragma once

#include "CueforgeWindow.h"
#include "DocumentView.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace cueforge {

class CueforgeTool;
class CueforgeUndoAgent;
class TakeSession;

class DocumentWindowModel final : public ICueforgeWindow {
  public:
    static constexpr const char *Untitled = "(無題)";
    static constexpr int SendTargetCount = 10;
    enum class FieldKey { Up, Down, Other };

    explicit DocumentWindowModel(IDocumentView &view);
    ~DocumentWindowModel() override;
    DocumentWindowModel(const DocumentWindowModel &) = delete;
    DocumentWindowModel &operator=(const DocumentWindowModel &) = delete;

    // The window's load: the tool, the tab, the send target, and a new
    // untitled document of the first document type.
    void load();

    // ICueforgeWindow
    PlayListDocument *getDocument() override { return m_document.get(); }
    CueforgeUndoAgent *undoAgent() override { return m_undoAgent.get(); }
    void UpdateData(bool bSaveAndValidate) override;
    void setModifiedFlag(bool bModified) override;
    bool IsModified() const override { return m_modified; }
    void UpdatePlayListMenu() override;
    void setCaption(const std::string &caption) override;
    Selection *getSelection() override { return m_selection ? &*m_selection : nullptr; }
    void setSelection(std::optional<Selection> selection, bool quietly = false) override;
    void UpdateRecordTable() override;
    int recordCount() const override;
    bool isRecordSelected(int row) const override;
    void setRecordText(int row, const std::string &text) override;
    const std::string &oldText() const override { return m_oldText; }
    void setOldText(std::string text) override { m_oldText = std::move(text); }
    std::string fieldText(int box) const override;
    bool isFieldEnabled(int box) const override;
    bool isFieldEdited(int box) const override;
    void setFieldEdited(int box, bool edited) override;
    std::string attributeText(int box) const override;
    IMenuItem *menuItem(std::string_view name) override;
    int sendTarget() const override { return m_sendTarget; }
    TakeSession *takeSocket() override { return m_takeSocket.get(); }
    ITextBox *activeTextBox() override { return m_view.activeTextBox(); }
    bool openFile() override;
    bool openMRU(const std::string &path) override;
    void show() override;
    void unload() override;
    void newPlayList(const std::string &strKey) override;
    bool buildMovieLink(const std::string &folder, const std::string &title,
                        const std::string &author, const std::string &genre, int gatherX,
                        int gatherY, int namingMethod) override;

    CueforgeTool *tool() const { return m_tool.get(); }
    // Terminates the tool being replaced first.
    void setTool(std::unique_ptr<CueforgeTool> tool);
    void setSendTarget(int target);
    // Fills (false) or writes back (true) the four attribute boxes.
    void UpdateAttribute(bool bSaveAndValidate);
    // True when a row of the list is focused and the document has rows.
    bool IsActiveRow() const override;
    bool isRowsPageShown() const override;
    // Lays the field boxes and labels out for the document's type.
    void initializeFields();
    // The number of field boxes the document's type uses.
    int fieldBoxCount() const { return m_boxCount; }

    // Loading and closing.
    // Opens the file the command line names; false when there is none or it
    // did not load.
    bool commanndParameterExecution();
    // The close question; true when the window may close.
    bool queryUnload();
    // The open dialog starts in the folder of the path from now on.
    static void setCurrentPath(const std::string &path);

    // Events of the window's controls.
    void fieldGotFocus(int box);
    void fieldMouseUp(int box);
    void fieldLostFocus(int box);
    void fieldChanged(int box);
    // True when the key was taken (Up and Down move between the boxes).
    bool fieldKeyDown(int box, FieldKey key);
    void attributeGotFocus(int box);
    void attributeMouseUp(int box);
    void attributeLostFocus(int box);
    void attributeChanged(int box);
    void recordListClicked();
    void tabClicked();
    void activated();
    void clipboardChanged();
    // Ctrl+T and Ctrl+U: the focused box takes the time stamp or the user
    // name, when the item is enabled.
    void insertTimeStamp();
    void insertUserName();

    // "yyyy/m/d hh:mm:ss" of the editor's clock.
    static std::string timeStamp();
    // The name of the user running the editor.
    static std::string userName();

  private:
    class QuietTool;
    std::unique_ptr<CueforgeTool> replaceTool(std::unique_ptr<CueforgeTool> tool);
    bool loadPlayList(const std::string &path);
    bool querySave();
    void removeMRU(const std::string &path);
    void UpdateSendTargetMenu();
    void takeEnabledState(const char *button, const char *item);

    IDocumentView &m_view;
    std::unique_ptr<PlayListDocument> m_document;
    std::unique_ptr<CueforgeUndoAgent> m_undoAgent;
    std::unique_ptr<CueforgeTool> m_tool;
    std::optional<Selection> m_selection;
    std::string m_oldText;
    int m_sendTarget = 0;
    bool m_modified = false;
    int m_boxCount = 0;
    std::array<bool, FieldBoxCount> m_edited{};
    std::unique_ptr<TakeSession> m_takeSocket;
};

} // namespace cueforge
