/*
 * Carries out the menu commands that open, save and close playlist windows, and provides two path
 * helpers. In each command doExecute does the work and doUpdateUI adjusts the menu item, returning
 * false where it leaves the item untouched. Save hands over to save as when the document has no
 * file yet, and both end in markSaved once the write has succeeded. Open and the recent entries
 * first create a window, then ask it to read a file and unload it if that fails.
 */
#include "FileCommands.h"

#include "CueforgeUndoAgent.h"
#include "DocumentTemplate.h"
#include "FileDialogs.h"
#include "MainFrame.h"
#include "PlayList.h"
#include "PlayListDocument.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace cueforge {

namespace {

constexpr const char *SaveDialogTitle = "名前をつけてプレイリストを保存";
constexpr const char *FolderDialogTitle = "フォルダを選択してください";
constexpr const char *SaveFailed = " の保存に失敗しました。";

// "comment (*.ext)|*.ext"
std::string dialogEntry(const std::string &comment, const std::string &extension) {
    // The comment "List" with the extension "lm" gives "List (*.lm)|*.lm": the shown text, then
    // the pattern.
    return comment + " (*." + extension + ")|*." + extension;
}

// The size test comes first because the unsigned subtraction would wrap for a tail longer than the
// text. Letter case counts, and an empty tail matches any text.
bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The text before the last separator of a path.
std::string folderPart(const std::string &path) {
    // "a/b/c.lm" gives "a/b"; a bare file name gives "".
    const std::size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

// After a successful write: the window matches its file.
void markSaved(ICueforgeWindow *frm, const std::string &path) {
    frm->setModifiedFlag(false);
    // A window may have no undo agent, hence the test.
    if (CueforgeUndoAgent *agent = frm->undoAgent())
        agent->setModifiedPoint();
    PlayList::getMainFrame().updateMRU(path);
}

} // namespace

// ---- exit, close, open ------------------------------------------------------------

bool CueCmdFileEnd::doExecute(ICueforgeWindow *) {
    // Without a main window there is nothing to close, and the command still reports true.
    if (IMainWindow *window = PlayList::mainWindow())
        window->unload();
    return true;
}

bool CueCmdFileEnd::doUpdateUI(ICueforgeWindow *, IMenuItem &) {
    return false;
}

bool CueCmdFileClose::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    frm->unload();
    return true;
}

bool CueCmdFileClose::doUpdateUI(ICueforgeWindow *, IMenuItem &) {
    return false;
}

bool CueCmdFileOpen::doExecute(ICueforgeWindow *) {
    IMainWindow *window = PlayList::mainWindow();
    if (!window)
        return true;
    // The window has to exist before the file is chosen, since openFile is its own method. It is
    // shown only after a successful read; otherwise it is unloaded without having been shown here.
    ICueforgeWindow *opened = window->createDocumentWindow();
    if (!opened)
        return true;
    if (opened->openFile()) {
        opened->show();
        window->UpdateFrmMenu(opened);
    } else {
        opened->unload();
    }
    return true;
}

bool CueCmdFileOpen::doUpdateUI(ICueforgeWindow *, IMenuItem &) {
    return false;
}

// ---- save, save as ------------------------------------------------------------------

bool CueCmdFileSave::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    PlayListDocument *document = frm->getDocument();
    if (!document)
        return false;
    const std::string path = document->LastUsedFile();
    if (path.empty())
        return CueCmdFileRenameSave().doExecute(frm);

    // Both save commands call this before writeDocument; keep that order.
    frm->UpdateData(true);
    // A file that was not written leaves the window unsaved: the close
    // question must still offer to save.
    if (!document->writeDocument(path)) {
        PlayList::showMessage(path + SaveFailed);
        return false;
    }
    // The path came from LastUsedFile, so unlike save as there is no need to store it in the
    // document again.
    markSaved(frm, path);
    frm->setCaption(path);
    return true;
}

bool CueCmdFileSave::doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) {
    // Without a window the item is disabled, just as for an unmodified one.
    item.setEnabled(frm && frm->IsModified());
    return true;
}

bool CueCmdFileRenameSave::doExecute(ICueforgeWindow *frm) {
    if (!frm)
        return false;
    PlayListDocument *document = frm->getDocument();
    // The template supplies the extension and the comment for the first filter, so save as cannot
    // go on without it.
    if (!document || !document->getTemplate())
        return false;
    MainFrame &mainFrame = PlayList::getMainFrame();
    const PlayListTemplateEnum &properties = document->getTemplate()->properties;
    const std::string extension = properties.Item("extension");

    // The dialog lists the document's own type first, then the extra
    // filters; the entry preselected is the first whose extension ends the
    // present file name.
    std::vector<std::string> extensions{extension};
    std::string filter = dialogEntry(properties.Item("comment"), extension);
    const Filters &defaults = mainFrame.getDocumentTemplate().getDefaultFilters();
    for (int i = 0; i < defaults.Count(); ++i) {
        // Each filter adds one entry to both lists in the same order, so extensions[i] belongs to
        // the filter at position i + 1.
        filter += "|" + dialogEntry(defaults.Item(i).comment, defaults.Item(i).Extention);
        extensions.push_back(defaults.Item(i).Extention);
    }
    FileDialogRequest request;
    request.title = SaveDialogTitle;
    request.initialFolder = mainFrame.CurrentPath();
    request.fileName = document->LastUsedFile();
    request.filter = filter;
    request.defaultExtension = "." + extension;
    request.overwritePrompt = true;
    // With the extensions {"lm", "xml"}, "x.xml" matches at i = 1 and selects filter 2. If nothing
    // matches, the request keeps its default of 1.
    for (std::size_t i = 0; i < extensions.size(); ++i)
        if (endsWith(document->LastUsedFile(), extensions[i])) {
            request.filterIndex = int(i) + 1;
            break;
        }

    IFileDialogs *dialogs = PlayList::fileDialogs();
    // A missing dialog service counts as a cancel: the command returns false with nothing written
    // or changed.
    const std::optional<std::string> chosen =
        dialogs ? dialogs->getSaveFileName(frm, request) : std::nullopt;
    if (!chosen || chosen->empty())
        return false;

    // Set before the write, so the next dialog starts in the chosen folder even if this write
    // fails.
    mainFrame.setCurrentPath(folderPart(*chosen));
    frm->UpdateData(true);
    if (!document->writeDocument(*chosen)) {
        PlayList::showMessage(*chosen + SaveFailed);
        return false;
    }
    // The document takes the new name only after the write succeeded. A failed save as therefore
    // keeps the old name, and a later plain save still goes to the old file.
    document->setLastUsedFile(*chosen);
    markSaved(frm, *chosen);
    if (IMainWindow *window = PlayList::mainWindow())
        window->UpdateMenu();
    frm->UpdatePlayListMenu();
    frm->setCaption(*chosen);
    return true;
}

bool CueCmdFileRenameSave::doUpdateUI(ICueforgeWindow *, IMenuItem &) {
    return false;
}

// ---- recent files --------------------------------------------------------------------

bool CueCmdMRU::doExecute(ICueforgeWindow *) {
    const std::vector<std::string> &mru = PlayList::getMainFrame().MRU();
    // Entries count from 1: with two paths in the list, entry 3 stops here because 2 < 3, and
    // entry 2 reads index 1.
    if (mru.size() < std::size_t(m_entry))
        return false;
    // A copy, because mru refers to the main frame's own list, which may change while the file is
    // being opened.
    const std::string path = mru[std::size_t(m_entry - 1)];
    IMainWindow *window = PlayList::mainWindow();
    if (!window)
        return true;
    ICueforgeWindow *opened = window->createDocumentWindow();
    if (!opened)
        return true;
    // Unlike in the open command, the window is shown before it reads, as the path is already
    // known.
    opened->show();
    if (opened->openMRU(path)) {
        window->UpdateMenu();
        window->UpdateFrmMenu(opened);
    } else {
        opened->unload();
    }
    return true;
}

bool CueCmdMRU::doUpdateUI(ICueforgeWindow *, IMenuItem &item) {
    const std::vector<std::string> &mru = PlayList::getMainFrame().MRU();
    // The same bound as in doExecute, so a visible entry has a path behind it.
    if (mru.size() >= std::size_t(m_entry)) {
        item.setVisible(true);
        item.setCaption(mru[std::size_t(m_entry - 1)]);
    } else {
        item.setVisible(false);
    }
    return true;
}

// ---- helpers ----------------------------------------------------------------------------

std::string getFullPath(const std::string &typed) {
    if (typed.empty())
        return {};
    std::string path = typed;
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    // A bare name is returned without asking the file system, so it may name a file that does not
    // exist.
    if (path.find_first_of("\\/") == std::string::npos)
        return path;

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("\\/", start);
        // "/data/Lists/a.lm" splits into "", "data", "Lists" and "a.lm". The empty first part
        // marks a rooted path.
        parts.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const bool rooted = parts.front().empty();
    std::string result = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        // Doubled or trailing separators produce an empty part, which makes the whole path fail.
        if (part.empty())
            return {};
        const std::string folder = result.empty() ? (rooted ? "/" : ".") : result;
        std::error_code ec;
        std::string name;
        // The exact spelling is tried first, so where two names differ only in case the typed one
        // wins. The error_code overload turns a failed lookup into false instead of an exception.
        if (std::filesystem::exists(std::filesystem::path(folder) / part, ec))
            name = part;
        else if (auto entry = kiv::shell::findInFolder(folder, part))
            name = std::string(kiv::shell::fileName(*entry));
        else
            return {};
        // Parts are rejoined with "/" whichever separator was typed. If the disk holds
        // "/data/a.lm", then "\DATA\A.LM" becomes "/data/a.lm".
        result += "/" + name;
    }
    return result;
}

std::string browseFolder(ICueforgeWindow *owner) {
    IFileDialogs *dialogs = PlayList::fileDialogs();
    // A missing dialog service gives "", the same answer as a cancel.
    return dialogs ? dialogs->getExistingDirectory(owner, FolderDialogTitle) : std::string();
}

} // namespace cueforge
