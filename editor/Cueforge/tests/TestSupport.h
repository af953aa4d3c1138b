// Shared set-up of the editor tests: the temporary registry with the modules
// the editor creates objects of; an installed application folder (the
// editor's and the playlists' settings copied from the tree) and a data
// folder per test; and fakes for the windows, message boxes, dialogs and menu
// items.
#pragma once

#include "ComSupport.h"
#include "CueSubWindow.h"
#include "CueforgeUndoAgent.h"
#include "CueforgeWindow.h"
#include "DocumentTemplate.h"
#include "FileDialogs.h"
#include "MainFrame.h"
#include "MenuItem.h"
#include "Paths.h"
#include "PlayList.h"
#include "PlayListDocument.h"
#include "UserNotifier.h"

#include "kivtest/books.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cftest {

namespace fs = std::filesystem;
using cueforge::ComPtr;

// The tree's application files.
fs::path sourceSettings(const std::string &folder);
fs::path sampleData();

// A book file in the layout of the playlist schemes.
using kiv::test::bookXml;
using kiv::test::Pairs;

class FakeNotifier : public cueforge::IUserNotifier {
  public:
    std::vector<std::string> texts;
    std::vector<std::string> titles;
    std::vector<cueforge::MessageIcon> icons;
    std::deque<cueforge::MessageAnswer> answers;
    cueforge::MessageAnswer showMessage(const std::string &text, const std::string &title,
                                        cueforge::MessageButtons buttons,
                                        cueforge::MessageIcon icon) override;
};

class FakeDialogs : public cueforge::IFileDialogs {
  public:
    // The answer of the next save or open dialog; nothing: cancelled.
    std::optional<std::string> nextFile;
    std::string nextFolder;
    std::vector<cueforge::FileDialogRequest> requests;
    std::vector<std::string> folderTitles;
    // The answer of the next multi-select open dialog; empty: cancelled.
    std::vector<std::string> nextFiles;
    std::optional<std::string> getSaveFileName(cueforge::ICueforgeWindow *,
                                               const cueforge::FileDialogRequest &request) override;
    std::optional<std::string> getOpenFileName(cueforge::ICueforgeWindow *,
                                               const cueforge::FileDialogRequest &request) override;
    std::vector<std::string> getOpenFileNames(cueforge::ICueforgeWindow *,
                                              const cueforge::FileDialogRequest &request) override;
    std::string getExistingDirectory(cueforge::ICueforgeWindow *,
                                     const std::string &title) override;
};

class FakeMenuItem : public cueforge::IMenuItem {
  public:
    bool isEnabled = true, isChecked = false, isVisible = true;
    std::string text = "item";
    bool enabled() const override { return isEnabled; }
    void setEnabled(bool value) override { isEnabled = value; }
    bool checked() const override { return isChecked; }
    void setChecked(bool value) override { isChecked = value; }
    bool visible() const override { return isVisible; }
    void setVisible(bool value) override { isVisible = value; }
    std::string caption() const override { return text; }
    void setCaption(const std::string &value) override { text = value; }
};

// A document window over plain values: records what the commands, tools
// and undo steps ask of it. Its row list follows the document through
// UpdateRecordTable.
class FakeWindow : public cueforge::ICueforgeWindow {
  public:
    std::unique_ptr<cueforge::PlayListDocument> document;
    cueforge::CueforgeUndoAgent agent;
    bool modified = false;
    std::string caption;
    int updateDataSaves = 0;
    int updateDataFills = 0;
    int menuUpdates = 0;
    bool shown = false;
    bool unloaded = false;
    bool openResult = true;
    std::vector<std::string> mruOpened;
    std::optional<cueforge::Selection> selection;
    std::vector<std::string> records;
    std::vector<bool> selected;
    std::string old;
    std::array<std::string, FieldBoxCount> fields;
    std::array<bool, FieldBoxCount> edited{};
    std::array<std::string, AttributeBoxCount> attributes;
    std::map<std::string, FakeMenuItem, std::less<>> items;

    cueforge::PlayListDocument *getDocument() override { return document.get(); }
    cueforge::CueforgeUndoAgent *undoAgent() override { return &agent; }
    // Saving writes the marked field boxes into the selected rows, as the
    // window does; filling only counts.
    void UpdateData(bool save) override;
    void setModifiedFlag(bool value) override { modified = value; }
    bool IsModified() const override { return modified; }
    void UpdatePlayListMenu() override { ++menuUpdates; }
    void setCaption(const std::string &text) override { caption = text; }
    cueforge::Selection *getSelection() override { return selection ? &*selection : nullptr; }
    void setSelection(std::optional<cueforge::Selection> rows, bool quietly = false) override;
    void UpdateRecordTable() override;
    int recordCount() const override { return int(records.size()); }
    bool isRecordSelected(int row) const override { return selected.at(std::size_t(row)); }
    void setRecordText(int row, const std::string &text) override {
        records.at(std::size_t(row)) = text;
    }
    const std::string &oldText() const override { return old; }
    void setOldText(std::string text) override { old = std::move(text); }
    std::string fieldText(int box) const override { return fields.at(std::size_t(box)); }
    bool isFieldEnabled(int) const override { return true; }
    bool isFieldEdited(int box) const override { return edited.at(std::size_t(box)); }
    void setFieldEdited(int box, bool value) override { edited.at(std::size_t(box)) = value; }
    std::string attributeText(int box) const override { return attributes.at(std::size_t(box)); }
    cueforge::IMenuItem *menuItem(std::string_view name) override;
    int sendTarget() const override { return 0; }
    bool rowsPage = true;
    bool isRowsPageShown() const override { return rowsPage; }
    // A current row: the first selected one.
    bool IsActiveRow() const override {
        return selection && !selection->empty() && document && document->Count() > 0;
    }
    bool openFile() override { return openResult; }
    bool openMRU(const std::string &path) override {
        mruOpened.push_back(path);
        return openResult;
    }
    void show() override { shown = true; }
    void newPlayList(const std::string &type) override { newTypes.push_back(type); }
    bool buildMovieLink(const std::string &, const std::string &, const std::string &,
                        const std::string &, int, int, int) override {
        return false;
    }
    void unload() override { unloaded = true; }
    std::vector<std::string> newTypes;
};

class FakeMainWindow : public cueforge::IMainWindow {
  public:
    std::vector<std::unique_ptr<FakeWindow>> windows;
    FakeWindow *active = nullptr;
    bool nextOpenResult = true;
    int menuUpdates = 0;
    std::vector<cueforge::ICueforgeWindow *> closing;
    std::vector<cueforge::ICueforgeWindow *> frmMenuUpdates;
    std::map<std::string, FakeMenuItem, std::less<>> buttons;
    std::vector<cueforge::CueSubWindow *> subWindows;
    bool lastChild = false;
    bool unloaded = false;

    cueforge::ICueforgeWindow *activeDocumentWindow() override { return active; }
    cueforge::ICueforgeWindow *createDocumentWindow() override;
    void UpdateMenu() override { ++menuUpdates; }
    void UpdateMenuWithout(cueforge::ICueforgeWindow *frm) override {
        closing.push_back(frm);
        ++menuUpdates;
    }
    void UpdateFrmMenu(cueforge::ICueforgeWindow *frm) override { frmMenuUpdates.push_back(frm); }
    bool hasLastChild() override { return lastChild; }
    cueforge::IMenuItem *toolbarButton(std::string_view key) override;
    std::vector<cueforge::CueSubWindow *> getSubWindowCollection() override { return subWindows; }
    void unload() override { unloaded = true; }
};

// A sub-window that records the notices it gets: "document" or "row", each
// with the window it named.
class RecordingSubWindow : public cueforge::CueSubWindow {
  public:
    std::vector<std::pair<std::string, cueforge::ICueforgeWindow *>> notices;
    void invalidateDocumentSelection(cueforge::ICueforgeWindow *frm) override {
        notices.emplace_back("document", frm);
    }
    void invalidateRowSelection(cueforge::ICueforgeWindow *frm) override {
        notices.emplace_back("row", frm);
    }
};

// One editor installation per test: an application folder holding copies of
// the tree's Settings/Cueforge and Settings/PlayList, an empty data home,
// and the fakes installed as the editor's seams. The application object is
// made on first use and dropped at the end.
class EditorTest : public ::testing::Test {
  protected:
    EditorTest();
    ~EditorTest() override;

    fs::path appFolder() const { return m_folder.path() / "app"; }
    fs::path cueforgeSettings() const { return appFolder() / "Settings" / "Cueforge"; }
    fs::path playListSettings() const { return appFolder() / "Settings" / "PlayList"; }
    // The per-user data folder the editor works in.
    fs::path dataFolder() const { return m_folder.path() / "xdg" / "KIV" / "Lumora"; }
    fs::path dataSettings() const { return dataFolder() / "Settings" / "Cueforge"; }
    fs::path temp() const { return m_folder.path(); }

    cueforge::MainFrame &frame() { return cueforge::PlayList::getMainFrame(); }
    // A document of the type read from a file or text; fails the test when it
    // does not read.
    std::unique_ptr<cueforge::PlayListDocument>
    readDocument(const std::string &type, const std::string &source, int sourceType = 0);

    FakeNotifier notifier;
    FakeDialogs dialogs;
    FakeMainWindow mainWindow;

  private:
    kiv::test::TempFolder m_folder;
    std::unique_ptr<kiv::test::ScopedEnv> m_dataHome;
};

// Makes the permission bits of files and folders count for this thread
// while it lives, also when the tests run as root: the capabilities that
// override them are taken out of the effective set and put back at the end.
class PermissionBitsApply {
  public:
    PermissionBitsApply();
    ~PermissionBitsApply();
    PermissionBitsApply(const PermissionBitsApply &) = delete;
    PermissionBitsApply &operator=(const PermissionBitsApply &) = delete;

  private:
    bool m_dropped = false;
    unsigned m_saved[2] = {0, 0};
};

// Whether a new file can be made in the folder, tried with a file of its own.
bool folderTakesNewFiles(const fs::path &folder);

// Values of the columns of row `row` (field 2k+1 for column k).
std::vector<std::string> rowValues(cueforge::PlayListDocument &document, LONG row);
// The value of field `position` of a row of chapter `chapter`.
std::string fieldOfRow(cueforge::PlayListDocument &document, LONG chapter, LONG row, LONG position);

} // namespace cftest
