// The windows as the editor's logic sees them. The document window
// (frmCueforge) and the main window (mdiFormCueforge) implement these
// interfaces; the commands and the application object work only through
// them, so that every command can be driven with fake windows.
#pragma once

#include <string>

namespace cueforge {

class PlayListDocument;

// The part of a window's undo history that the file commands touch.
class IUndoAgent {
  public:
    virtual ~IUndoAgent() = default;
    // Remembers the present step as the one that matches the file on disk.
    virtual void setModifiedPoint() = 0;
};

// One document window: a document, its edit boxes, its modified flag.
class ICueforgeWindow {
  public:
    virtual ~ICueforgeWindow() = default;

    virtual PlayListDocument *getDocument() = 0;
    virtual IUndoAgent *undoAgent() = 0;
    // True: writes the edited boxes into the document; false: fills the
    // boxes from the document.
    virtual void UpdateData(bool bSaveAndValidate) = 0;
    virtual void setModifiedFlag(bool bModified) = 0;
    virtual bool IsModified() const = 0;
    // Refreshes this window's menu states and the main window's buttons.
    virtual void UpdatePlayListMenu() = 0;
    virtual void setCaption(const std::string &caption) = 0;

    // Runs the open dialog and reads the chosen file; false when nothing was
    // read.
    virtual bool openFile() = 0;
    // Reads a file of the recent-file list; false when it could not be read.
    virtual bool openMRU(const std::string &path) = 0;
    virtual void show() = 0;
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
    // Brings the menus of a document window up to date.
    virtual void UpdateFrmMenu(ICueforgeWindow *frm) = 0;
    // Closes every document window after its own close query, then the
    // main window, which saves the profile.
    virtual void unload() = 0;
};

} // namespace cueforge
