/*
 * Runs one document window: it loads a document, shows the selected rows and the attributes in
 * boxes, writes edited boxes back and keeps menus and toolbar buttons in step. Control events go
 * to the current tool, while loading and filling come back through UpdateRecordTable, setSelection
 * and UpdateData. Writes to boxes raise the same change events as typing, so the filling code
 * swaps in a quiet tool for its duration. The list must be filled before a selection is set, and
 * the selection before the boxes are filled. The selection holds row indexes that serve both the
 * list and the document's rows.
 */
#include "DocumentWindowModel.h"

#include "CommandRegistry.h"
#include "CueforgeTool.h"
#include "CueforgeUndoAgent.h"
#include "DocumentTemplate.h"
#include "FileCommands.h"
#include "FileDialogs.h"
#include "MainFrame.h"
#include "MenuItem.h"
#include "MenuTables.h"
#include "PlayList.h"
#include "PlayListDocument.h"
#include "TakeSession.h"

#include "kivshell/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace cueforge {

namespace {

// Stands in the disabled field boxes while no row is selected; UpdateData never writes it to a
// record, since it writes only with a selection.
constexpr const char *NoRows = "---";
constexpr const char *Unknown = "Unknown";
constexpr const char *Created = " 作成";
constexpr const char *Modified = " は更新されています。保存しますか？";
constexpr const char *OpenDialogTitle = "プレイリストを開く";
// The position of a key is the number of its attribute box, so reordering the keys means
// reordering the boxes and the defaults in UpdateAttribute.
constexpr const char *AttributeKeys[] = {"type", "title", "organizer", "organizerUrl"};

// The items a document window refreshes after each change, in this order.
constexpr const char *PlayListMenuItems[] = {"miFileSave",          "miEditUndo",
                                             "miEditRedo",          "miEditCut",
                                             "miEditCopy",          "miEditPaste",
                                             "miEditDelete",        "miEditSelectAll",
                                             "miPlayListRowAdd",    "miPlayListRowInsertBefore",
                                             "miPlayListRowDelete", "miPlayListRowUp",
                                             "miPlayListRowDown",   "miSelectTake",
                                             "miAllTake",           "miTakeClearOutputBefore",
                                             "miShowOutput"};

// A document without a template gives an empty type, so two such documents count as the same type
// in loadPlayList.
std::string documentType(const PlayListDocument &document) {
    return document.getTemplate() ? document.getTemplate()->properties.Item("type") : std::string();
}

} // namespace

// While it lives the update tool is current; the tool it replaced comes back
// at its end, which terminates the update tool.
class DocumentWindowModel::QuietTool {
  public:
    // The replaced tool is terminated but not destroyed: m_saved owns it until the destructor puts
    // the same object back.
    explicit QuietTool(DocumentWindowModel &model)
        : m_model(model), m_saved(model.replaceTool(std::make_unique<CueToolUpdate>())) {}
    ~QuietTool() { m_model.replaceTool(std::move(m_saved)); }
    QuietTool(const QuietTool &) = delete;
    QuietTool &operator=(const QuietTool &) = delete;

  private:
    DocumentWindowModel &m_model;
    std::unique_ptr<CueforgeTool> m_saved;
};

// The session's callback captures this, which holds because the model cannot be copied. The
// session is the last member declared, so it is destroyed first, while the members the callback
// uses still exist.
DocumentWindowModel::DocumentWindowModel(IDocumentView &view)
    : m_view(view), m_tool(std::make_unique<CueToolPlayList>()),
      m_takeSocket(std::make_unique<TakeSession>([this] { UpdatePlayListMenu(); })) {}

// Defined here because the header only forward-declares the tool, undo agent and session types,
// and unique_ptr needs the complete types to delete them.
DocumentWindowModel::~DocumentWindowModel() = default;

// Ends the current tool while it is still installed, so calls it makes back into the window meet a
// consistent state. The old tool is returned alive: setTool lets it be destroyed, QuietTool keeps
// it for later.
std::unique_ptr<CueforgeTool> DocumentWindowModel::replaceTool(std::unique_ptr<CueforgeTool> tool) {
    if (m_tool)
        m_tool->terminate(this);
    std::swap(m_tool, tool);
    return tool;
}

void DocumentWindowModel::setTool(std::unique_ptr<CueforgeTool> tool) {
    replaceTool(std::move(tool));
}

// ---- load, layout ------------------------------------------------------------------

void DocumentWindowModel::load() {
    // No document exists yet on the first load, so this only installs the tool; the boxes are laid
    // out when newPlayList loads a document.
    initializeFields();
    tabClicked();
    UpdateSendTargetMenu();
    const PlayListTemplateList types = PlayList::getDocumentTemplate().getDocumentType();
    newPlayList(types.Count() > 0 ? types.Item(0) : std::string());
    if (!m_document) {
        // Without a document nothing can be edited: the boxes stay hidden,
        // the list disabled and the document's items off.
        UpdateData(false);
        UpdatePlayListMenu();
    }
}

void DocumentWindowModel::initializeFields() {
    // Comes before the document test so that the window has a tool even when there is nothing to
    // lay out; the event handlers call m_tool without a null test.
    setTool(std::make_unique<CueToolPlayList>());
    if (!m_document || !m_document->getTemplate())
        return;
    const PlayListTemplate &type = *m_document->getTemplate();
    // Boxes follow the aliases and labels follow the names, which may differ in number: with three
    // aliases and two names, and room for both, three boxes show and the third has no caption.
    // Boxes beyond m_boxCount are hidden and UpdateData leaves them alone.
    m_boxCount = std::min(type.aliases.Count(), FieldBoxCount);
    for (int i = 0; i < FieldBoxCount; ++i)
        m_view.setFieldVisible(i, i < m_boxCount);
    for (int i = 0; i < FieldBoxCount; ++i)
        m_view.setLabel(i, i < type.names.Count() ? type.names.Item(i) : std::string(),
                        i < type.names.Count());
}

void DocumentWindowModel::UpdateRecordTable() {
    // Clearing first leaves the list empty, not stale, on each early return below.
    m_view.clearRecords();
    if (!m_document)
        return;
    ComPtr<IPlayListChapter> chapter = m_document->parameters();
    ComPtr<IPlayListRows> rows = rowsOf(chapter.get());
    LONG count = 0;
    if (!rows || FAILED(rows->get_count(&count)))
        return;
    // One line is appended for each index, whatever get_item returns, so a list position equals
    // its row index. Selections rely on this. Position 1 is the value that box 0 shows.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        rows->get_item(i, row.put());
        m_view.appendRecord(valueAt(recordOf(row.get()).get(), 1));
    }
}

// ---- boxes -------------------------------------------------------------------------

void DocumentWindowModel::UpdateData(bool bSaveAndValidate) {
    {
        // Setting a box raises its change event, which the user's tool would take for typing. The
        // block ends this quiet tool before UpdateAttribute installs its own, so the two never
        // nest here.
        QuietTool quiet(*this);
        // A missing selection and an empty one are treated alike: boxes and list are disabled.
        const bool hasRows = m_selection && !m_selection->empty();
        for (int i = 0; i < m_boxCount; ++i) {
            m_view.setFieldEnabled(i, hasRows);
            if (!hasRows)
                m_view.setFieldText(i, NoRows);
        }
        m_view.setRecordListEnabled(hasRows);
        if (hasRows && m_document) {
            ComPtr<IPlayListRows> rows = rowsOf(m_document->parameters().get());
            std::vector<ComPtr<IKWBRecord>> records;
            records.reserve(m_selection->size());
            // Each selected index adds one entry, even when its row is not found, so records is
            // never empty here and records.front() below is valid.
            for (LONG index : *m_selection) {
                ComPtr<IPlayListRow> row;
                if (rows)
                    rows->get_item(index, row.put());
                records.push_back(recordOf(row.get()));
            }
            for (int i = 0; i < m_boxCount; ++i) {
                // Values sit at the odd positions of a record: box 0 uses position 1, box 1
                // position 3, box 2 position 5.
                const LONG position = 2 * i + 1;
                if (!bSaveAndValidate) {
                    // A box shows a value only when all selected rows share it. Rows with "A", "A"
                    // and "B" show a single space, and the search stops at the first difference.
                    std::string shown = valueAt(records.front().get(), position);
                    for (std::size_t r = 1; r < records.size(); ++r)
                        if (valueAt(records[r].get(), position) != shown) {
                            shown = " ";
                            break;
                        }
                    // Write-back touches only boxes flagged as edited. Without the flag, the
                    // single space shown for differing rows would overwrite the value in each of
                    // them.
                    m_view.setFieldText(i, shown);
                } else if (m_edited[std::size_t(i)]) {
                    const std::string text = m_view.fieldText(i);
                    for (const ComPtr<IKWBRecord> &record : records)
                        if (ComPtr<IKWBField> field = fieldAt(record.get(), position))
                            setFieldValue(field.get(), text);
                }
                // Box and records agree after either direction, so the flag starts afresh; filling
                // the boxes therefore drops edits not yet written.
                m_edited[std::size_t(i)] = false;
            }
        }
    }
    // Attributes belong to the document, not to a row, so they are handled even without a
    // selection.
    UpdateAttribute(bSaveAndValidate);
}

void DocumentWindowModel::UpdateAttribute(bool bSaveAndValidate) {
    QuietTool quiet(*this);
    if (!m_document)
        return;
    ComPtr<IKWBField> fields[AttributeBoxCount];
    for (int k = 0; k < AttributeBoxCount; ++k)
        fields[k] = m_document->getAttributeField(AttributeKeys[k]);
    // Attribute boxes have no edited flags: title, organizer and organizerUrl are stored as they
    // stand in the boxes, and a field that does not exist yet is created first.
    if (bSaveAndValidate) {
        // The type is the document's own; only the other three are the user's.
        for (int k = 1; k < AttributeBoxCount; ++k) {
            if (!fields[k])
                fields[k] = m_document->createAttributeField(AttributeKeys[k]);
            if (fields[k])
                setFieldValue(fields[k].get(), m_view.attributeText(k));
        }
        return;
    }
    // Defaults for absent fields go into the boxes only; filling does not add a field to the
    // document.
    m_view.setAttributeText(0, fields[0] ? fieldValue(fields[0].get()) : Unknown);
    m_view.setAttributeText(1, fields[1] ? fieldValue(fields[1].get()) : timeStamp() + Created);
    m_view.setAttributeText(2, fields[2] ? fieldValue(fields[2].get()) : Unknown);
    m_view.setAttributeText(3, fields[3] ? fieldValue(fields[3].get()) : Unknown);
}

std::string DocumentWindowModel::fieldText(int box) const {
    return m_view.fieldText(box);
}

bool DocumentWindowModel::isFieldEnabled(int box) const {
    return m_view.isFieldEnabled(box);
}

bool DocumentWindowModel::isFieldEdited(int box) const {
    // A box number out of range reads as not edited, and setFieldEdited ignores it, so callers
    // need no range test of their own.
    return box >= 0 && box < FieldBoxCount && m_edited[std::size_t(box)];
}

void DocumentWindowModel::setFieldEdited(int box, bool edited) {
    if (box >= 0 && box < FieldBoxCount)
        m_edited[std::size_t(box)] = edited;
}

std::string DocumentWindowModel::attributeText(int box) const {
    return m_view.attributeText(box);
}

// ---- selection ---------------------------------------------------------------------

void DocumentWindowModel::setSelection(std::optional<Selection> selection, bool quietly) {
    // When asked for, the quiet tool stays until the function returns and so covers the change of
    // the list's selected rows as well.
    std::optional<QuietTool> quiet;
    if (quietly)
        quiet.emplace(*this);
    // The selection is stored even when the list is empty; only the marking of rows is skipped
    // then.
    m_selection = std::move(selection);
    const int count = m_view.recordCount();
    if (count == 0)
        return;
    std::vector<bool> marks(std::size_t(count), false);
    // As many indexes as rows is taken as everything selected, without looking at the indexes, so
    // a selection must not hold duplicates.
    if (m_selection && std::size_t(count) == m_selection->size()) {
        marks.assign(std::size_t(count), true);
    } else if (m_selection) {
        // Indexes outside the list are not marked but stay in m_selection: with five rows, {1, 7}
        // marks row 1 only.
        for (LONG row : *m_selection)
            if (row >= 0 && row < count)
                marks[std::size_t(row)] = true;
    }
    m_view.selectRecords(marks);
}

int DocumentWindowModel::recordCount() const {
    return m_view.recordCount();
}

bool DocumentWindowModel::isRecordSelected(int row) const {
    return m_view.isRecordSelected(row);
}

void DocumentWindowModel::setRecordText(int row, const std::string &text) {
    m_view.setRecordText(row, text);
}

bool DocumentWindowModel::IsActiveRow() const {
    return m_view.focusedRecord() != -1 && m_document && m_document->isAvail() &&
           rowCount(m_document->parameters().get()) > 0;
}

bool DocumentWindowModel::isRowsPageShown() const {
    return m_view.selectedTab() == 1;
}

// ---- flags and menus ---------------------------------------------------------------

void DocumentWindowModel::setModifiedFlag(bool bModified) {
    // Stored before the refresh, so commands that ask IsModified while their menu item is updated
    // see the new value.
    m_modified = bModified;
    UpdatePlayListMenu();
}

IMenuItem *DocumentWindowModel::menuItem(std::string_view name) {
    return m_view.menuItem(name);
}

// Copies a state and does not work it out, so the menu item must be up to date before the call. If
// the main window, the button or the item is missing, nothing changes.
void DocumentWindowModel::takeEnabledState(const char *button, const char *item) {
    IMainWindow *window = PlayList::mainWindow();
    IMenuItem *target = window ? window->toolbarButton(button) : nullptr;
    IMenuItem *source = m_view.menuItem(item);
    if (target && source)
        target->setEnabled(source->enabled());
}

void DocumentWindowModel::UpdatePlayListMenu() {
    // Items first, buttons second: the toolbar buttons take their state from the items just
    // refreshed.
    for (const char *name : PlayListMenuItems)
        Commands::updateUI(commandOf(documentWindowMenu(), name), this, m_view.menuItem(name));
    for (const DocumentButton &button : documentButtons())
        takeEnabledState(button.key, button.item);
}

void DocumentWindowModel::activated() {
    PlayList::getMainFrame().notify(this, MainFrame::DocumentSelectionChanged);
    Commands::updateUI("CueCmdTakeSelected", this, m_view.menuItem("miSelectTake"));
    takeEnabledState("TakeSelected", "miSelectTake");
}

void DocumentWindowModel::setSendTarget(int target) {
    // Valid targets are 0 to 9; any other number keeps the present one.
    if (target < 0 || target >= SendTargetCount)
        return;
    m_sendTarget = target;
    UpdateSendTargetMenu();
}

void DocumentWindowModel::UpdateSendTargetMenu() {
    // Each item found is set, not just the new one, so the mark leaves the previous target. Names
    // run from miSendTarget0 to miSendTarget9, and missing ones are passed over.
    for (int i = 0; i < SendTargetCount; ++i)
        if (IMenuItem *item = m_view.menuItem("miSendTarget" + std::to_string(i)))
            item->setChecked(i == m_sendTarget);
}

void DocumentWindowModel::tabClicked() {
    m_view.showParameterPanels(m_view.selectedTab() == 1);
    UpdatePlayListMenu();
}

void DocumentWindowModel::clipboardChanged() {
    // The provider is renewed before the paste item is updated, so the command judges the new
    // clipboard content.
    PlayList::getMainFrame().createPasteProvider();
    Commands::updateUI("CueCmdEditPaste", this, m_view.menuItem("miEditPaste"));
}

// ---- events ------------------------------------------------------------------------

void DocumentWindowModel::fieldGotFocus(int box) {
    // Field and attribute boxes share m_oldText, so it holds the text of the box focused last. It
    // is taken before the tool is told, and fieldMouseUp leaves it alone, so a click inside the
    // box does not lose the text from before the edit.
    m_oldText = m_view.fieldText(box);
    m_tool->getFocus(CueforgeTool::FieldBox, box, this);
}

void DocumentWindowModel::fieldMouseUp(int box) {
    m_tool->getFocus(CueforgeTool::FieldBox, box, this);
}

void DocumentWindowModel::fieldLostFocus(int box) {
    m_tool->lostFocus(CueforgeTool::FieldBox, box, this);
}

void DocumentWindowModel::fieldChanged(int box) {
    m_tool->changeParameter(box, this);
}

bool DocumentWindowModel::fieldKeyDown(int box, FieldKey key) {
    if (key == FieldKey::Other)
        return false;
    // Up and Down are taken even when there is nowhere to go: Up in box 0 gives target -1, the
    // focus stays and the result is still true. A hidden box stops the move in the same way.
    const int target = key == FieldKey::Up ? box - 1 : box + 1;
    if (target >= 0 && target < FieldBoxCount && m_view.isFieldVisible(target))
        m_view.focusField(target);
    return true;
}

void DocumentWindowModel::attributeGotFocus(int box) {
    m_oldText = m_view.attributeText(box);
    m_tool->getFocus(CueforgeTool::AttributeBox, box, this);
}

void DocumentWindowModel::attributeMouseUp(int box) {
    m_tool->getFocus(CueforgeTool::AttributeBox, box, this);
}

void DocumentWindowModel::attributeLostFocus(int box) {
    m_tool->lostFocus(CueforgeTool::AttributeBox, box, this);
}

void DocumentWindowModel::attributeChanged(int box) {
    m_tool->changeAttribute(box, this);
}

void DocumentWindowModel::recordListClicked() {
    m_tool->invalidateSelection(this);
}

void DocumentWindowModel::insertTimeStamp() {
    IMenuItem *item = m_view.menuItem("mTimeStamp");
    // The menu item acts as the switch: missing or disabled, the key does nothing. No quiet tool
    // is installed, so the replaced text reaches the current tool as an edit.
    if (item && item->enabled())
        m_view.replaceFocusedText(timeStamp());
}

void DocumentWindowModel::insertUserName() {
    IMenuItem *item = m_view.menuItem("mUserName");
    if (item && item->enabled())
        m_view.replaceFocusedText(userName());
}

std::string DocumentWindowModel::timeStamp() {
    const kiv::shell::LocalDateTime t = kiv::shell::localDateTime(PlayList::clock().now());
    char text[64];
    // Month and day have no leading zero, while the time parts are padded to two digits: five past
    // nine in the morning gives 09:05:00.
    std::snprintf(text, sizeof text, "%04d/%d/%d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string DocumentWindowModel::userName() {
    // An unset or empty USER falls through to the account of the effective user, and an empty name
    // is returned when that is not found either.
    if (const char *user = std::getenv("USER"); user && *user)
        return user;
    if (const passwd *account = ::getpwuid(::geteuid()))
        return account->pw_name;
    return {};
}

// ---- loading and closing -----------------------------------------------------------

bool DocumentWindowModel::loadPlayList(const std::string &path) {
    // If the error list cannot be created the pointer stays null and loading goes on, only without
    // reasons to show.
    ComPtr<IKWBErrors> errors;
    CoCreateInstance(CLSID_KWBErrors, nullptr, CLSCTX_INPROC_SERVER, IKWBErrors::iid,
                     errors.putVoid());
    // The new document is built and read in a local, so a failure in either step leaves the
    // window's present document, list and selection as they were.
    std::unique_ptr<PlayListDocument> document =
        PlayList::getDocumentTemplate().loadDocument(path, 0, errors.get());
    if (!document) {
        LONG count = 0;
        if (errors)
            errors->get_count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBError> error;
            Bstr reason;
            if (SUCCEEDED(errors->get_item(i, error.put())) && error &&
                SUCCEEDED(error->get_reason(reason.put())))
                PlayList::showMessage(reason.utf8());
        }
        return false;
    }
    if (!document->readDocument(path, 0))
        return false;

    // Has to be worked out before the move, while both documents exist. A document of the same
    // type keeps the current layout and tool.
    const bool relayout = !m_document || documentType(*m_document) != documentType(*document);
    m_document = std::move(document);
    if (relayout)
        initializeFields();
    m_view.setCaption(path);
    // setSelection marks rows by the list's row count, so the list must already hold the new
    // document's rows.
    UpdateRecordTable();
    if (m_document->Count() > 0)
        setSelection(Selection{0});
    else
        setSelection(std::nullopt);
    UpdateData(false);
    setModifiedFlag(false);
    // A new agent starts an empty history, as the old steps belong to the document just replaced.
    m_undoAgent = std::make_unique<CueforgeUndoAgent>();
    PlayList::getMainFrame().notify(this, MainFrame::DocumentSelectionChanged);
    // setModifiedFlag refreshed the menus while the old undo agent was still in place; this second
    // refresh lets the undo and redo items see the new one.
    UpdatePlayListMenu();
    return true;
}

void DocumentWindowModel::newPlayList(const std::string &strKey) {
    loadPlayList(PlayList::getDocumentTemplate().getTemplate(strKey, 0));
    // Replaces the template's path, which loadPlayList put in the caption. With the last used file
    // emptied as well, querySave names the document by Untitled.
    m_view.setCaption(Untitled);
    if (m_document)
        m_document->setLastUsedFile({});
}

bool DocumentWindowModel::buildMovieLink(const std::string &folder, const std::string &title,
                                         const std::string &author, const std::string &genre,
                                         int gatherX, int gatherY, int namingMethod) {
    // The save question comes before any change, so cancelling it leaves the document untouched.
    if (!querySave() || !m_document || !m_document->getTemplate())
        return false;
    ComPtr<IKWBRecord> newRow = PlayList::getDocumentTemplate().getNewRow(
        m_document->getTemplate()->properties.Item("type"));
    m_document->buildLinkMovieChapter(newRow.get(), folder, author, genre, gatherX, gatherY,
                                      namingMethod);
    if (m_document->Count() == 0)
        return false;
    UpdateRecordTable();
    setSelection(Selection{0});
    // The new selection writes the attribute boxes back first, so the
    // title goes in after it, just before the boxes are filled again.
    ComPtr<IKWBField> field = m_document->getAttributeField("title");
    if (!field)
        field = m_document->createAttributeField("title");
    setFieldValue(field.get(), title);
    UpdateData(false);
    UpdatePlayListMenu();
    // Comes last so that the built rows and title count as unsaved, whatever the steps before did
    // to the flag.
    setModifiedFlag(true);
    return true;
}

bool DocumentWindowModel::querySave() {
    // True means the caller may go on, and an unmodified document does so without a question. The
    // answer No also returns true but leaves the flag set; the caller then replaces or closes the
    // document.
    if (!IsModified())
        return true;
    const std::string name =
        m_document && !m_document->LastUsedFile().empty() ? m_document->LastUsedFile() : Untitled;
    switch (PlayList::showMessage(name + Modified, MessageButtons::YesNoCancel)) {
    case MessageAnswer::Yes:
        // A save that fails or is cancelled keeps the window and its edits.
        return Commands::execute("CueCmdFileSave", this);
    case MessageAnswer::No:
        return true;
    default:
        return false;
    }
}

bool DocumentWindowModel::openFile() {
    if (!querySave())
        return false;
    MainFrame &mainFrame = PlayList::getMainFrame();
    FileDialogRequest request;
    request.title = OpenDialogTitle;
    request.initialFolder = mainFrame.CurrentPath();
    request.filter = mainFrame.getDocumentTemplate().getFilter();
    if (m_document && m_document->getTemplate())
        request.defaultExtension = "." + m_document->getTemplate()->properties.Item("extension");
    IFileDialogs *dialogs = PlayList::fileDialogs();
    // Having no dialog service counts as a cancelled dialog.
    const std::optional<std::string> chosen =
        dialogs ? dialogs->getOpenFileName(this, request) : std::nullopt;
    if (!chosen || chosen->empty())
        return false;
    const bool loaded = loadPlayList(*chosen);
    // Done even when the load failed, so the next dialog opens in the folder the user just chose.
    // openMRU moves the folder only after success.
    setCurrentPath(*chosen);
    if (!loaded)
        return false;
    setModifiedFlag(false);
    m_document->setLastUsedFile(*chosen);
    mainFrame.updateMRU(*chosen);
    return true;
}

bool DocumentWindowModel::openMRU(const std::string &path) {
    if (!querySave())
        return false;
    if (!loadPlayList(path)) {
        // A path that no longer loads is dropped from the recent files, so it is not offered
        // again.
        removeMRU(path);
        return false;
    }
    setModifiedFlag(false);
    m_document->setLastUsedFile(path);
    PlayList::getMainFrame().updateMRU(path);
    setCurrentPath(path);
    return true;
}

bool DocumentWindowModel::commanndParameterExecution() {
    std::string typed = PlayList::commandLine();
    // Only a surrounding pair of quotes is removed; the length test keeps a lone quote from
    // counting as both ends. No save question is asked in this method, so unsaved edits must be
    // dealt with before the call.
    if (typed.size() >= 2 && typed.front() == '"' && typed.back() == '"')
        typed = typed.substr(1, typed.size() - 2);
    if (typed.empty())
        return false;
    // A path relative to the folder the editor was started in names the same
    // file as its full form, which is what the recent-file list keeps.
    if (typed.front() != '/' && typed.front() != '\\') {
        std::error_code ec;
        const std::filesystem::path current = std::filesystem::current_path(ec);
        if (!ec)
            typed = (current / typed).string();
    }
    const std::string path = getFullPath(typed);
    if (path.empty() || !loadPlayList(path))
        return false;
    m_document->setLastUsedFile(path);
    PlayList::getMainFrame().updateMRU(path);
    return true;
}

void DocumentWindowModel::removeMRU(const std::string &path) {
    MainFrame &mainFrame = PlayList::getMainFrame();
    std::vector<std::string> mru = mainFrame.MRU();
    // The comparison is exact, so another spelling of the same file is not found, and then neither
    // the list nor the menu changes.
    auto it = std::find(mru.begin(), mru.end(), path);
    if (it == mru.end())
        return;
    mru.erase(it);
    mainFrame.setMRU(std::move(mru));
    if (IMainWindow *window = PlayList::mainWindow())
        window->UpdateMenu();
}

void DocumentWindowModel::setCurrentPath(const std::string &path) {
    // Accepts both separators: /work/lists/a.xml gives /work/lists. A bare name, or a file
    // directly under the root such as /a.xml, leaves the folder as it was.
    const std::size_t last = path.find_last_of("\\/");
    if (last == std::string::npos || last == 0)
        return;
    PlayList::getMainFrame().setCurrentPath(path.substr(0, last));
}

bool DocumentWindowModel::queryUnload() {
    if (!querySave())
        return false;
    IMainWindow *window = PlayList::mainWindow();
    if (window && window->hasLastChild()) {
        // The window still exists while it is being asked, so it passes itself to be left out of
        // the menu. The null document then tells listeners that this one is no longer the selected
        // one.
        window->UpdateMenuWithout(this);
        PlayList::getMainFrame().notify(nullptr, MainFrame::DocumentSelectionChanged);
    }
    return true;
}

void DocumentWindowModel::setCaption(const std::string &caption) {
    m_view.setCaption(caption);
}

void DocumentWindowModel::show() {
    m_view.showWindow();
}

void DocumentWindowModel::unload() {
    // Closing asks queryUnload first, so the window may still be open when this returns.
    m_view.closeWindow();
}

} // namespace cueforge
