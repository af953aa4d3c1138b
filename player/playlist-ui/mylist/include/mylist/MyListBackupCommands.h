// The My List dialog's backup commands (the "バックアップ(&B)" submenus): a
// book to a book file and back, many books into an archive file and back,
// and a my list into an album. The dialog owns one and claims the five
// command ids through it. Each handler asks through the dialog's prompts,
// has a playlist tool do the work on the dialog's library copy and says how
// it went in a message box; the lists are refilled where the copy changed.
//
// A handler is the outermost caller of the library: a COM error raised in
// the middle of a command is logged, shows the command's failure message
// where it has one, and, when the copy may already have changed, refills the
// lists and marks the copy modified, so that what was done is neither lost
// nor hidden.
#pragma once

#include "playlistops/PlayListTool.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CLumoraPlayer2App;
class CMyListCommands;
class CMyListDlg;
class CMyListBackupPrompts;

class CMyListBackupCommands {
  public:
    using ToolFactory = std::function<std::unique_ptr<CPlayListTool>()>;

    CMyListBackupCommands(CMyListDlg &dialog, CLumoraPlayer2App &app);
    CMyListBackupCommands(const CMyListBackupCommands &) = delete;
    CMyListBackupCommands &operator=(const CMyListBackupCommands &) = delete;

    // Claims 32784, 32783, 32785, 32931 and 33442.
    void claim(CMyListCommands &commands);

    void OnExport();
    void OnImport();
    void OnArchive();
    void OnRestore();
    void OnConvertToAlbum();

    // Where the handlers take their playlist tools (a new CPlayListTool by default).
    void setToolFactory(ToolFactory factory) { m_toolFactory = std::move(factory); }
    // The progress sinks of the tools' operations and of the merge
    // extraction; by default the progress windows over the dialog.
    void setProgressFactory(CPlayListTool::ProgressFactory factory) {
        m_progressFactory = std::move(factory);
    }

    // The filter of the book-file dialogs for the type's extension.
    static std::string bookFileFilter(const std::string &extension);

  private:
    std::unique_ptr<CPlayListTool> makeTool();
    CMyListBackupPrompts &prompts();
    // The creation parameter's extension; false for a type without one.
    bool getExtension(std::string &extension);
    // Runs a command's work; a raised error is logged, shows `failure` (none
    // for "") and shows the changed copy when `*changing` was set by then.
    void run(std::string_view where, const std::string &failure, const bool *changing,
             const std::function<void()> &work);
    // Refills the book lists and their rows and marks the copy modified.
    void showChangedCopy();

    CMyListDlg &m_dialog;
    CLumoraPlayer2App &m_app;
    ToolFactory m_toolFactory;
    CPlayListTool::ProgressFactory m_progressFactory;
};
