/*
 * Builds the installation each editor test runs in and implements the larger methods of the fakes.
 * EditorTest copies the settings into a temporary folder and hands its fakes to PlayList as raw
 * pointers, so they must be withdrawn before the members die. The fakes record what they are asked
 * and answer from values the test sets beforehand. The helpers at the end read documents and pick
 * out field values by position.
 */
#include "TestSupport.h"

#include "kivui/testing.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cftest {

namespace {

// The variable exists for its initializer, which registers the environment before main() runs the
// tests. GoogleTest takes ownership of the object.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new kiv::test::GuiEnvironment(
    {"libkivmsxml.so", "libTrove2.so", "libkivPlayList2.so", "libkivFile.so", "libkivLogging.so",
     "libkivSWF.so", "libkivVJ.so", "libkivClipBoard.so"}));

} // namespace

fs::path sourceSettings(const std::string &folder) {
    return fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / folder;
}

fs::path sampleData() {
    return fs::path(KIV_SOURCE_DIR) / "app" / "SampleData";
}

namespace {

// These capabilities have the numbers 1, 2 and 3, so the mask is 2 + 4 + 8 = 14 and lies wholly in
// the first 32-bit word.
constexpr unsigned PermissionOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(__user_cap_data_struct (&data)[2], bool set) {
    // Version 3 of the interface splits each set into two 32-bit words, hence the array of two.
    // Process id 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

PermissionBitsApply::PermissionBitsApply() {
    __user_cap_data_struct data[2] = {};
    // Without any of the overrides there is nothing to drop; m_dropped stays false and the
    // destructor leaves the thread alone.
    if (!capabilities(data, false) || !(data[0].effective & PermissionOverrides))
        return;
    m_saved[0] = data[0].effective;
    m_saved[1] = data[1].effective;
    // Only the effective set shrinks. The permitted set keeps the capabilities, which is what lets
    // the destructor raise them again, on the same thread.
    data[0].effective &= ~PermissionOverrides;
    m_dropped = capabilities(data, true);
}

PermissionBitsApply::~PermissionBitsApply() {
    __user_cap_data_struct data[2] = {};
    // The current sets are read afresh so that only the effective words are replaced.
    if (!m_dropped || !capabilities(data, false))
        return;
    data[0].effective = m_saved[0];
    data[1].effective = m_saved[1];
    capabilities(data, true);
}

bool folderTakesNewFiles(const fs::path &folder) {
    const fs::path probe = folder / ".probe";
    // Really creating a file tests the rights in effect at this moment. O_EXCL makes an existing
    // .probe count as a failure, so a file that was already there is neither opened nor deleted.
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

cueforge::MessageAnswer FakeNotifier::showMessage(const std::string &text, const std::string &title,
                                                  cueforge::MessageButtons,
                                                  cueforge::MessageIcon icon) {
    texts.push_back(text);
    titles.push_back(title);
    icons.push_back(icon);
    // With no scripted answer left the result is Ok, whatever buttons were offered; a test of a
    // Yes/No question has to queue its answer. Answers {No, Yes} serve two boxes in that order.
    if (answers.empty())
        return cueforge::MessageAnswer::Ok;
    cueforge::MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string>
FakeDialogs::getSaveFileName(cueforge::ICueforgeWindow *,
                             const cueforge::FileDialogRequest &request) {
    requests.push_back(request);
    // The answer is not used up: later save and open dialogs get the same one until the test
    // changes it.
    return nextFile;
}

std::optional<std::string>
FakeDialogs::getOpenFileName(cueforge::ICueforgeWindow *,
                             const cueforge::FileDialogRequest &request) {
    requests.push_back(request);
    return nextFile;
}

std::vector<std::string> FakeDialogs::getOpenFileNames(cueforge::ICueforgeWindow *,
                                                       const cueforge::FileDialogRequest &request) {
    requests.push_back(request);
    return nextFiles;
}

std::string FakeDialogs::getExistingDirectory(cueforge::ICueforgeWindow *,
                                              const std::string &title) {
    folderTitles.push_back(title);
    return nextFolder;
}

cueforge::ICueforgeWindow *FakeMainWindow::createDocumentWindow() {
    windows.push_back(std::make_unique<FakeWindow>());
    // Copied at creation, so changing nextOpenResult later affects only windows made after that.
    // The window is owned by `windows`, and its address survives growth of the vector.
    windows.back()->openResult = nextOpenResult;
    return windows.back().get();
}

// Rebuilds the row flags from the selection. Over three records the rows 0, 2 and 5 give {true,
// false, true}; row 5 has no flag but stays in `selection`.
void FakeWindow::setSelection(std::optional<cueforge::Selection> rows, bool) {
    selection = std::move(rows);
    selected.assign(records.size(), false);
    if (selection)
        for (LONG row : *selection)
            if (row >= 0 && std::size_t(row) < selected.size())
                selected[std::size_t(row)] = true;
}

void FakeWindow::UpdateData(bool save) {
    // Counted before the early return, so calls that write nothing show up too.
    ++(save ? updateDataSaves : updateDataFills);
    if (!save || !document || !selection)
        return;
    // Box n belongs to field 2n + 1 of a record, so box 0 writes field 1 and box 2 writes field 5.
    // An edited box goes into every selected row.
    for (int box = 0; box < FieldBoxCount; ++box) {
        if (!edited[std::size_t(box)])
            continue;
        for (LONG row : *selection)
            cueforge::setFieldValue(
                cueforge::fieldAt(
                    cueforge::recordOf(cueforge::rowAt(document->parameters().get(), row).get())
                        .get(),
                    2 * box + 1)
                    .get(),
                fields[std::size_t(box)]);
        // Cleared after writing, so the next save does not write the same text again.
        edited[std::size_t(box)] = false;
    }
}

void FakeWindow::UpdateRecordTable() {
    records.clear();
    // Each list text is field 1 of its row. Without a document the list ends up empty.
    for (LONG i = 0; document && i < document->Count(); ++i)
        records.push_back(cueforge::valueAt(
            cueforge::recordOf(cueforge::rowAt(document->parameters().get(), i).get()).get(), 1));
    // Clears just the flags; `selection` keeps its rows.
    selected.assign(records.size(), false);
}

cueforge::IMenuItem *FakeWindow::menuItem(std::string_view name) {
    auto it = items.find(name);
    if (it == items.end())
        it = items.emplace(std::string(name), FakeMenuItem()).first;
    return &it->second;
}

cueforge::IMenuItem *FakeMainWindow::toolbarButton(std::string_view key) {
    auto it = buttons.find(key);
    if (it == buttons.end())
        it = buttons.emplace(std::string(key), FakeMenuItem()).first;
    return &it->second;
}

EditorTest::EditorTest() {
    // The parent folder has to exist first, because the recursive copy creates the target folder
    // but not the folders above it.
    fs::create_directories(appFolder() / "Settings");
    fs::copy(sourceSettings("Cueforge"), cueforgeSettings(), fs::copy_options::recursive);
    fs::copy(sourceSettings("PlayList"), playListSettings(), fs::copy_options::recursive);
    // Points the per-user data below the temporary folder, away from the data of whoever runs the
    // tests.
    m_dataHome = std::make_unique<kiv::test::ScopedEnv>("XDG_DATA_HOME", (temp() / "xdg").c_str());
    cueforge::PlayList::setApplicationFolder(appFolder().string());
    cueforge::PlayList::setUserNotifier(&notifier);
    cueforge::PlayList::setFileDialogs(&dialogs);
    cueforge::PlayList::setMainWindow(&mainWindow);
}

EditorTest::~EditorTest() {
    // Released while the fakes are still installed, so that anything the release asks for reaches
    // live objects. The pointers are cleared next, before the fakes are destroyed as members.
    cueforge::PlayList::release();
    cueforge::PlayList::setMainWindow(nullptr);
    cueforge::PlayList::setFileDialogs(nullptr);
    cueforge::PlayList::setUserNotifier(nullptr);
}

std::unique_ptr<cueforge::PlayListDocument>
EditorTest::readDocument(const std::string &type, const std::string &source, int sourceType) {
    auto document = frame().getDocumentTemplate().createDocument(type);
    EXPECT_TRUE(document) << type;
    if (document) {
        // The source may be a whole document text, so the failure message is cut to 200 bytes. A
        // failed read still returns the document; only a failed creation returns null.
        EXPECT_TRUE(document->readDocument(source, sourceType)) << source.substr(0, 200);
    }
    return document;
}

std::vector<std::string> rowValues(cueforge::PlayListDocument &document, LONG row) {
    std::vector<std::string> values;
    ComPtr<IKWBRecord> record =
        cueforge::recordOf(cueforge::rowAt(document.parameters().get(), row).get());
    const auto &aliases = document.getTemplate()->aliases;
    // The template's aliases set the number of columns, not the record: three aliases read fields
    // 1, 3 and 5.
    for (int k = 0; k < aliases.Count(); ++k)
        values.push_back(cueforge::valueAt(record.get(), 2 * k + 1));
    return values;
}

std::string fieldOfRow(cueforge::PlayListDocument &document, LONG chapter, LONG row,
                       LONG position) {
    ComPtr<IPlayListChapter> c = cueforge::chapterAt(document.getBook().get(), chapter);
    // `position` is the raw field index, not a column number: column 2 is position 5.
    return cueforge::valueAt(cueforge::recordOf(cueforge::rowAt(c.get(), row).get()).get(),
                             position);
}

} // namespace cftest
