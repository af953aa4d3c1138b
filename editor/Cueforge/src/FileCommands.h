// The file commands: exit, close, open, save, save as and the three
// recent-file entries; and the two file helpers of the program: the full
// spelling of a command-line path and the folder picker.
//
// The window argument is a document window or none: a window of another
// kind cannot reach a command, so no command has to tell them apart.
#pragma once

#include "CueforgeCommand.h"

#include <string>

namespace cueforge {

// Menu entries: "Cueforge の終了(&X)". Closes the main window, which closes
// every document window after its own close query.
class CueCmdFileEnd : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

// "閉じる(&C)": closes the window after its close query.
class CueCmdFileClose : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

// "開く(&O)", Ctrl+O: a new document window reading a file from the open dialog.
class CueCmdFileOpen : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

// "上書き保存(&S)", Ctrl+S: writes the document to its file (save as when it
// has none).
class CueCmdFileSave : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

// "名前を付けて保存(&A)": writes the document to a file chosen in the save dialog.
class CueCmdFileRenameSave : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

// Recent-file entry k (1 to 3): hidden while the list has no entry k.
class CueCmdMRU : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;

  protected:
    explicit CueCmdMRU(int entry) : m_entry(entry) {}

  private:
    int m_entry;
};

class CueCmdMRU1 : public CueCmdMRU {
  public:
    CueCmdMRU1() : CueCmdMRU(1) {}
};
class CueCmdMRU2 : public CueCmdMRU {
  public:
    CueCmdMRU2() : CueCmdMRU(2) {}
};
class CueCmdMRU3 : public CueCmdMRU {
  public:
    CueCmdMRU3() : CueCmdMRU(3) {}
};

// A path as typed on the command line with each folder and file named as the
// file system spells it: quotes around the whole path are dropped, and each
// part after the first is looked up exactly, then without letter case. ""
// when a part does not exist. A path of a single part comes back as typed.
std::string getFullPath(const std::string &path);

// The folder picker; the chosen folder, "" when the user cancels.
std::string browseFolder(ICueforgeWindow *owner);

} // namespace cueforge
