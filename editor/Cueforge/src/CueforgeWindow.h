// The windows as the editor's logic sees them. The document window
// (frmCueforge) and the main window (mdiFormCueforge) implement these
// interfaces; the commands, the tools, the undo steps and the application
// object work only through them, so that each of them can be driven with
// fake windows.
#pragma once

#include "Trove2.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cueforge {

class CueforgeUndoAgent;
class CueSubWindow;
class IMenuItem;
class ITextBox;
class PlayListDocument;
class TakeSession;

// Row positions of a document window's selection, 0-based, in the order the
// caller built them.
using Selection = std::vector<LONG>;

// One document window: a document, its boxes, its row list, its selection
// and its modified flag.
class ICueforgeWindow {
  public:
    static constexpr int FieldBoxCount = 11;
    static constexpr int AttributeBoxCount = 4;

    virtual ~ICueforgeWindow() = default;

    // Null only while the window has no document.
    virtual PlayListDocument *getDocument() = 0;
    // Null while the window has no document.
    virtual CueforgeUndoAgent *undoAgent() = 0;
    // True: writes the edited boxes into the document; false: fills the
    // boxes from the document.
    virtual void UpdateData(bool bSaveAndValidate) = 0;
    virtual void setModifiedFlag(bool bModified) = 0;
    virtual bool IsModified() const = 0;
    // Refreshes this window's menu states and the main window's buttons.
    virtual void UpdatePlayListMenu() = 0;
    virtual void setCaption(const std::string &caption) = 0;

    // The selection itself (callers may change it in place); null when there
    // is none.
    virtual Selection *getSelection() = 0;
    // Selects exactly those rows in the row list. With `quietly` the update
    // tool is current while the list changes, so that the change records
    // nothing and tells the sub-windows once.
    virtual void setSelection(std::optional<Selection> selection, bool quietly = false) = 0;
    // Refills the row list from the document.
    virtual void UpdateRecordTable() = 0;
    // The row list.
    virtual int recordCount() const = 0;
    virtual bool isRecordSelected(int row) const = 0;
    virtual void setRecordText(int row, const std::string &text) = 0;

    // The text of a box before the edit under way.
    virtual const std::string &oldText() const = 0;
    virtual void setOldText(std::string text) = 0;
    virtual std::string fieldText(int box) const = 0;
    virtual bool isFieldEnabled(int box) const = 0;
    // The edited mark of a field box: set while its text differs from the
    // selected rows' records.
    virtual bool isFieldEdited(int box) const = 0;
    virtual void setFieldEdited(int box, bool edited) = 0;
    virtual std::string attributeText(int box) const = 0;

    // One of the window's menu items by name, null when it has none of that
    // name.
    virtual IMenuItem *menuItem(std::string_view name) = 0;
    // The send target of the take, 0 to 9.
    virtual int sendTarget() const = 0;
    // The rows page (row list and field boxes) is the one shown.
    virtual bool isRowsPageShown() const = 0;
    // The row list has a current row and the document has rows.
    virtual bool IsActiveRow() const = 0;
    // The focused text box (field or attribute box); null when the focus
    // is elsewhere.
    virtual ITextBox *activeTextBox() { return nullptr; }
    // The window's take socket; null for a window that cannot take.
    virtual TakeSession *takeSocket() { return nullptr; }

    // Runs the open dialog and reads the chosen file; false when nothing was
    // read.
    virtual bool openFile() = 0;
    // Reads a file of the recent-file list; false when it could not be read.
    virtual bool openMRU(const std::string &path) = 0;
    virtual void show() = 0;
    // Starts a new, untitled empty document of the type in the window.
    virtual void newPlayList(const std::string &type) = 0;
    // Fills the document with one row per movie or picture file of the
    // folder and gives it the title; false when the save question stopped
    // it or the folder gave no rows.
    virtual bool buildMovieLink(const std::string &folder, const std::string &title,
                                const std::string &author, const std::string &genre, int gatherX,
                                int gatherY, int namingMethod) = 0;
    // Closes the window after its close query; the object is gone afterwards
    // unless the query kept it open.
    virtual void unload() = 0;
};

// The main window.
class IMainWindow {
  public:
    virtual ~IMainWindow() = default;
    // The active child window when it is a document window, else null.
    virtual ICueforgeWindow *activeDocumentWindow() = 0;
    // A new, hidden document window holding an untitled document; the main
    // window owns it.
    virtual ICueforgeWindow *createDocumentWindow() = 0;
    // Brings the main window's menus (the recent-file entries among them) up
    // to date.
    virtual void UpdateMenu() = 0;
    // The same while a document window closes: that window no longer counts.
    virtual void UpdateMenuWithout(ICueforgeWindow *closing) = 0;
    // Brings the menus of a document window up to date.
    virtual void UpdateFrmMenu(ICueforgeWindow *frm) = 0;
    // True when exactly one document window is open.
    virtual bool hasLastChild() = 0;
    // A toolbar button by key, null when there is none of that key.
    virtual IMenuItem *toolbarButton(std::string_view key) = 0;
    // The sub-windows in the order they were made.
    virtual std::vector<CueSubWindow *> getSubWindowCollection() = 0;
    // Closes every document window after its own close query, then the
    // main window, which saves the profile.
    virtual void unload() = 0;
};

} // namespace cueforge
