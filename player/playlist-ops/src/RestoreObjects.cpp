/*
 * Restores an archive of play lists through a chain of stages, where createNext returns the
 * following stage or null on failure. The archive stage unpacks into its own temporary folder,
 * reads the archive list there and hands the entries to a list stage; list stages then alternate
 * between a plain and a verifying one. They reach the archive path, library, folder and merge text
 * through parent pointers, so a parent must outlive its children. A filter separates merge files
 * from the others, and a listener starts writing extracted files to disk in the background. Folder
 * names carry the process number, so leftovers of ended processes can be found.
 */
#include "playlistops/RestoreObjects.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"

#include "RestoreLists.h"
#include "ToolSupport.h"
#include "kivshell/confine.h"
#include "kivshell/filecopy.h"
#include "kivshell/path.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using kiv::playlistops::asciiLower;
using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;

namespace {

// The process of a folder named as makeTemporaryFolder names them:
// "Qel<pid>-" and six letters or digits.
std::optional<pid_t> temporaryFolderProcess(std::string_view name) {
    if (!name.starts_with("Qel"))
        return std::nullopt;
    name.remove_prefix(3);
    const std::size_t dash = name.find('-');
    // For "Qel1234-abcDEF" the rest is "1234-abcDEF": dash is 4 and the length 11 is 4 digits, the
    // dash and 6 characters. At most nine digits keep the number within a 32-bit pid_t. Refusing a
    // leading zero also rules out process 0, for which kill would address the caller's own process
    // group.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || name[0] == '0' ||
        name.size() != dash + 7)
        return std::nullopt;
    long value = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    for (char c : name.substr(dash + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    return pid_t(value);
}

// Whether the process still runs; one that cannot be asked (another user's)
// counts as running.
bool isRunning(pid_t process) {
    // Signal 0 delivers nothing and just makes the system look the process up. ESRCH is the one
    // error that proves it is gone; after EPERM the result stays true and the folder is kept.
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

// "位置=[1,3]" for the indexes 0 and 2.
std::string positions(const std::vector<int> &indexes) {
    std::string text = "位置=[";
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i)
            text += ",";
        text += std::to_string(indexes[i] + 1);
    }
    return text + "]";
}

} // namespace

namespace PlayListTool {

// mkdtemp fills in the six X in place and creates the folder in the same step, open to its owner
// alone, so two callers cannot end up with one folder. The result is empty if that fails. The name
// must stay in step with temporaryFolderProcess, or removeTemporaryLeftovers no longer recognises
// these folders.
std::string makeTemporaryFolder(const std::string &base) {
    std::string pattern =
        kiv::shell::combine(base.empty() ? CPlayListTool::getTemporaryFolder() : base,
                            "Qel" + std::to_string(::getpid()) + "-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// Returns the paths that were removed completely. A folder whose process number has since been
// taken by another running process stays until a later call. A base that cannot be opened gives
// the end iterator and is passed over.
std::vector<std::string> removeTemporaryLeftovers() {
    std::vector<std::string> removed;
    for (const std::string &base : {CPlayListTool::getTemporaryFolder(), std::string("/dev/shm")}) {
        std::error_code ec;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::optional<pid_t> process = temporaryFolderProcess(name);
            struct stat info {};
            // The name is tested first, so other entries cost no process or file lookup. lstat
            // examines the entry itself, so a symbolic link with a fitting name is skipped instead
            // of followed, and the owner test leaves other users' folders in a shared place such
            // as /dev/shm alone.
            if (!process || *process == ::getpid() || isRunning(*process) ||
                ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::geteuid())
                continue;
            // Removal has its own error code: in ec, a folder that cannot be deleted would end the
            // loop and leave the remaining ones unvisited.
            std::error_code removing;
            fs::remove_all(it->path(), removing);
            if (!removing)
                removed.push_back(it->path().string());
        }
    }
    return removed;
}

// Takes a single folder name, not a path, so separators and colons are refused. Case does not
// matter: "Merge01.FILES" passes. The shortest name accepted is "merge.files", 5 + 6 = 11
// characters.
bool isMergeFolderName(std::string_view name) {
    const std::string lower = asciiLower(name);
    return lower.size() >= 11 && lower.starts_with("merge") && lower.ends_with(".files") &&
           lower.find_first_of("/\\") == std::string::npos && lower.find(':') == std::string::npos;
}

// A text search, not a parse: a match inside an XML comment counts too. The archive stage uses it
// to turn down merge information before passing it on.
bool hasDocumentTypeDeclaration(std::string_view xml) {
    // Without its NUL bytes a text in UTF-16 or UTF-32 shows its ASCII
    // markup as UTF-8 does.
    std::string bytes(xml);
    std::erase(bytes, '\0');
    const std::string lower = asciiLower(bytes);
    return lower.find("<!doctype") != std::string::npos ||
           lower.find("<!entity") != std::string::npos;
}

} // namespace PlayListTool

// ---------------------------------------------------------------- extraction listener

// Starts the writing of files to disk, one after another, on a thread of its
// own while the extraction goes on. It does not flush them: the restore flushes
// each file it brings in, once it is in its import folder, and a file it does
// not bring goes with the extraction folder. A file already moved keeps its
// bytes; one gone or not a regular file is passed by.
class CRestoreExtractionListener::Writeback {
  public:
    // Joining before the members are destroyed keeps the thread from using a dead mutex or queue.
    ~Writeback() { finish(); }
    void add(std::string path) {
        {
            // The lock covers just the push and is released before wake, so the woken thread does
            // not run straight into a held mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paths.push_back(std::move(path));
        }
        wake();
    }
    // Waits until every file given so far has been started.
    void finish() {
        if (m_thread.joinable()) {
            {
                // The flag is set under the mutex so that the thread cannot miss it between
                // testing its condition and going to sleep.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stopping = true;
            }
            m_wake.notify_one();
            m_thread.join();
        }
        // Without a thread (none could be made) the rest is done here.
        for (const std::string &path : m_paths)
            kiv::shell::startWriteback(path);
        // After the join the queue is already empty, as run returns only then. Resetting both
        // flags lets a later add start a new thread, or try again where none could be made.
        m_paths.clear();
        m_stopping = false;
        m_unstarted = false;
    }

  private:
    // Starts the thread on the first path, so an extraction without files costs none. m_thread and
    // m_unstarted are read here without the mutex, so add and finish must be called from one
    // thread. A notification sent before the thread exists is not lost, because run tests the
    // queue before it sleeps.
    void wake() {
        m_wake.notify_one();
        if (m_thread.joinable() || m_unstarted)
            return;
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: the paths are handled here at the end.
            m_unstarted = true;
        }
    }
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_paths.empty(); });
            // Stopping alone does not end the loop: with three paths queued and m_stopping set,
            // the thread handles the three and leaves on the next round.
            if (m_paths.empty())
                return;
            std::string path = std::move(m_paths.front());
            m_paths.pop_front();
            // The path was moved out of the queue, so the mutex can be released during the disk
            // call and add does not wait for it.
            lock.unlock();
            kiv::shell::startWriteback(path);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_paths;
    std::thread m_thread;
    bool m_stopping = false;
    // Set once creating a thread has failed, so that further paths are just queued for finish
    // instead of trying again each time.
    bool m_unstarted = false;
};

CRestoreExtractionListener::CRestoreExtractionListener(std::string folder,
                                                       KIVArchiver::CProgressListener *next)
    : m_folder(std::move(folder)), m_next(next), m_writeback(std::make_unique<Writeback>()) {}

// Destroying m_writeback waits for its thread, so this can block until the queued files have been
// started.
CRestoreExtractionListener::~CRestoreExtractionListener() = default;

void CRestoreExtractionListener::begin(std::int64_t total) {
    if (m_next)
        m_next->begin(total);
}

// Without a next listener continueFlag keeps the caller's value, so the extraction is not stopped
// from here.
void CRestoreExtractionListener::progress(bool &continueFlag, const std::string &name,
                                          std::int64_t amount) {
    if (m_next)
        m_next->progress(continueFlag, name, amount);
}

void CRestoreExtractionListener::end() {
    if (m_next)
        m_next->end();
}

void CRestoreExtractionListener::entryDone(const KIVArchiver::CLzhElement &element) {
    // The restore's own flush still stands before any book names the file.
    if (!element.isFolder())
        m_writeback->add(kiv::shell::combine(m_folder, element.getDisplayPath()));
    if (m_next)
        m_next->entryDone(element);
}

// ---------------------------------------------------------------- filter

bool CRestorePlayListFilter::accept(KIVArchiver::CLzhElement *element) {
    if (!element)
        return true;
    auto *name = dynamic_cast<KIVArchiver::CFileNameHeader *>(
        element->getMappers()->get(KIVArchiver::PartFileName));
    if (!name)
        return true;
    // With m_mergeMode false, entries outside merge folders pass; with it true, those inside do.
    const auto passes = [this] { return m_mergeMode == m_insideMergeFolder; };
    if (!name->getName().empty())
        return passes();
    auto *folder = dynamic_cast<KIVArchiver::CFolderNameHeader *>(
        element->getMappers()->get(KIVArchiver::PartFolderName));
    if (!folder)
        return true;
    m_currentFolder = folder->getName();
    // A merge folder and every folder below it: the first part of the path
    // names the merge folder.
    const std::string lower = asciiLower(m_currentFolder);
    // For "Merge01.files\sub\" the first part is "merge01.files", 13 characters of 18, so the
    // folder counts as inside. Without a backslash find gives npos, the first part is the whole
    // name, and the size comparison makes the result false.
    const std::string first = lower.substr(0, lower.find('\\'));
    m_insideMergeFolder = first.size() >= 11 && first.starts_with("merge") &&
                          first.ends_with(".files") && first.size() < lower.size();
    return passes();
}

// ---------------------------------------------------------------- stack

class CPlayListRestoreObjectsImpl {
  public:
    // Bottom to top, in the order pushed.
    std::vector<CPlayListRestoreObject *> stages;
};

CPlayListRestoreObjects::CPlayListRestoreObjects()
    : m_impl(std::make_unique<CPlayListRestoreObjectsImpl>()) {}

CPlayListRestoreObjects::~CPlayListRestoreObjects() {
    clear();
}

CPlayListRestoreObject *CPlayListRestoreObjects::top() {
    return m_impl->stages.empty() ? nullptr : m_impl->stages.back();
}

// The stack takes ownership: clear deletes what it finds, so a stage must come from new and be
// pushed once. A null stage is refused, since clear would take it for the end of the stack.
bool CPlayListRestoreObjects::push(CPlayListRestoreObject *stage) {
    if (!stage)
        return false;
    m_impl->stages.push_back(stage);
    return true;
}

// Ownership goes back to the caller, who has to delete the stage.
CPlayListRestoreObject *CPlayListRestoreObjects::pop() {
    if (m_impl->stages.empty())
        return nullptr;
    CPlayListRestoreObject *stage = m_impl->stages.back();
    m_impl->stages.pop_back();
    return stage;
}

bool CPlayListRestoreObjects::clear() {
    // Children point to their parents: the top goes first.
    while (CPlayListRestoreObject *stage = pop())
        delete stage;
    return true;
}

// ---------------------------------------------------------------- factory

CPlayListRestoreObject *CPlayListRestoreObjectFactory::createArchiveFile(IUnknown *library,
                                                                         const std::string &path) {
    return new CRestoreArchiveFile(m_shell, library, path);
}

CPlayListRestoreObject *
CPlayListRestoreObjectFactory::createArchiveList(std::unique_ptr<RestoreInformations> entries,
                                                 CPlayListRestoreObject *parent, bool verify,
                                                 bool hasVerifyResult) {
    if (!entries || !parent)
        return nullptr;
    auto *list = new CRestoreArchiveList(m_shell, parent, hasVerifyResult);
    // Set after construction because verifying needs the library, which the list asks its parent
    // for. With verify true the check therefore runs before the caller receives the stage.
    list->setRestoreInformations(std::move(entries), verify);
    return list;
}

// ---------------------------------------------------------------- archive file

CRestoreArchiveFile::CRestoreArchiveFile(CPlayListShellInterface &shell, IUnknown *library,
                                         std::string archivePath)
    : m_shell(shell), m_strArchivePath(std::move(archivePath)), m_pLibrary(library) {}

// The extracted files go with this stage, so paths the later stages hold into the folder are of no
// use afterwards.
CRestoreArchiveFile::~CRestoreArchiveFile() {
    removeTemporaryFolder();
}

void CRestoreArchiveFile::removeTemporaryFolder() {
    if (m_strTemporaryFolder.empty())
        return;
    CPlayListTool tool(m_shell);
    tool.removeFolder(m_strTemporaryFolder);
    m_strTemporaryFolder.clear();
}

bool CRestoreArchiveFile::getArchivePath(std::string &path) {
    path = m_strArchivePath;
    return true;
}

// This stage has no entries; the caller's pointer is left untouched and false says so.
bool CRestoreArchiveFile::getRestoreInformations(RestoreInformations *&) {
    return false;
}

bool CRestoreArchiveFile::getErrorMessage(std::string &message) {
    message = m_strErrorMessage;
    return true;
}

bool CRestoreArchiveFile::getTemporaryFolder(std::string &folder) {
    folder = m_strTemporaryFolder;
    return true;
}

bool CRestoreArchiveFile::getMergeInformation(std::string &xml) {
    xml = m_strMergeInformation;
    return true;
}

// A new folder each call. Every error the extraction records counts: a list
// or book file that did not come out whole must not be read. The folder of a
// failed extraction goes at once; the one of an earlier call goes when the
// new one is in place (later stages ask this stage for the folder, so they
// follow it).
bool CRestoreArchiveFile::extractToTemporaryFolder(std::string &duplicate) {
    const std::string folder = PlayListTool::makeTemporaryFolder();
    if (folder.empty())
        return false;
    KIVArchiver::CSimpleArchive archive;
    // False leaves out the files in merge folders; the archive list and the book files are what
    // this step needs.
    CRestorePlayListFilter filter(false);
    const bool extracted = archive.extract(m_strArchivePath, folder, &filter, nullptr);
    if (!extracted || archive.getErrors()->count() > 0) {
        // Stops at the first duplicate entry that names a target. If there is none, duplicate
        // stays empty and createNext reports the general message instead.
        for (int i = 0; i < archive.getErrors()->count() && duplicate.empty(); ++i)
            if (const KIVArchiver::CLzhError *error = archive.getErrors()->get(i);
                error->getMessage() == KIVArchiver::MessageDuplicateEntry)
                duplicate = error->getTarget();
        CPlayListTool tool(m_shell);
        tool.removeFolder(folder);
        return false;
    }
    // The old folder is removed after the new extraction has succeeded, so a failed repeat leaves
    // the earlier folder usable.
    removeTemporaryFolder();
    m_strTemporaryFolder = folder;
    return true;
}

// Can be called again: the message is cleared and a new folder extracted. The order is fixed, as
// the list file lies in the extracted folder and the entries are resolved against that folder. On
// success the caller owns the returned list, which points back to this stage.
CPlayListRestoreObject *CRestoreArchiveFile::createNext() {
    m_strErrorMessage.clear();
    if (m_strArchivePath.empty()) {
        m_strErrorMessage = "ファイル名が無効です。";
        return nullptr;
    }
    if (std::string duplicate; !extractToTemporaryFolder(duplicate)) {
        m_strErrorMessage =
            duplicate.empty()
                ? std::string("テンポラリデータの作成に失敗しました。")
                : std::string(KIVArchiver::MessageDuplicateEntry) + "\n項目=" + duplicate;
        return nullptr;
    }
    PlayListTool::ArchiveListReader reader(m_shell);
    const std::string listFile = kiv::shell::combine(m_strTemporaryFolder, "ArchiveList.xml");
    std::error_code ec;
    if (!fs::is_regular_file(listFile, ec)) {
        m_strErrorMessage = "アーカイブリストファイルが見つかりません。";
        return nullptr;
    }
    std::string playLists;
    switch (reader.open(listFile, playLists, m_strMergeInformation)) {
    case PlayListTool::ArchiveListReader::Opened:
        break;
    case PlayListTool::ArchiveListReader::ListUnreadable:
        m_strErrorMessage = "アーカイブリストファイルもしくはスキーマファイルに異状があります。";
        return nullptr;
    case PlayListTool::ArchiveListReader::NoPlayLists:
        m_strErrorMessage = "プレイリスト一覧の取得に失敗しました。";
        return nullptr;
    case PlayListTool::ArchiveListReader::NoMerges:
        m_strErrorMessage = "マージファイル情報の取得に失敗しました。";
        return nullptr;
    }
    auto entries = std::make_unique<RestoreInformations>();
    if (!reader.readRestoreInformations(playLists, m_strTemporaryFolder, *entries)) {
        // open has already filled the member, so it is emptied on failure; otherwise
        // getMergeInformation would hand out text from an archive that was refused.
        m_strMergeInformation.clear();
        m_strErrorMessage = "プレイリスト一覧の取得に失敗しました(2)。";
        return nullptr;
    }
    if (m_strMergeInformation.empty() ||
        PlayListTool::hasDocumentTypeDeclaration(m_strMergeInformation)) {
        m_strMergeInformation.clear();
        m_strErrorMessage = "マージファイル情報の取得に失敗しました。";
        return nullptr;
    }
    CPlayListRestoreObjectFactory factory(m_shell);
    // The first list neither verifies nor has a verify result; its createNext turns both around.
    return factory.createArchiveList(std::move(entries), this, false, false);
}

// ---------------------------------------------------------------- archive list

CRestoreArchiveList::CRestoreArchiveList(CPlayListShellInterface &shell,
                                         CPlayListRestoreObject *parent, bool hasVerifyResult)
    : m_shell(shell), m_pParent(parent), m_bHasVerifyResult(hasVerifyResult) {}

// Passed up the chain: a third list asks the second, then the first, then the archive file, which
// holds the value.
bool CRestoreArchiveList::getArchivePath(std::string &path) {
    return m_pParent && m_pParent->getArchivePath(path);
}

// Hands out the stage's own list, not a copy, so changes the caller makes are what createNext
// reads. The stage keeps ownership, and the pointer may be null although the result is true.
bool CRestoreArchiveList::getRestoreInformations(RestoreInformations *&entries) {
    entries = m_pRestoreInformations.get();
    return true;
}

bool CRestoreArchiveList::getErrorMessage(std::string &message) {
    message = m_strErrorMessage;
    return true;
}

IUnknown *CRestoreArchiveList::getLibrary() {
    return m_pParent ? m_pParent->getLibrary() : nullptr;
}

bool CRestoreArchiveList::getTemporaryFolder(std::string &folder) {
    return m_pParent && m_pParent->getTemporaryFolder(folder);
}

bool CRestoreArchiveList::getMergeInformation(std::string &xml) {
    return m_pParent && m_pParent->getMergeInformation(xml);
}

void CRestoreArchiveList::setRestoreInformations(std::unique_ptr<RestoreInformations> entries,
                                                 bool verify) {
    m_pRestoreInformations = std::move(entries);
    m_bVerify = verify;
    if (!verify || !m_pRestoreInformations)
        return;
    CPlayListTool tool(m_shell);
    std::vector<int> indexes;
    // Verified means both that the check could be carried out and that it reported no index.
    m_bVerified = tool.verifyRestoreInformation(getLibrary(), *m_pRestoreInformations, indexes) &&
                  indexes.empty();
}

CPlayListRestoreObject *CRestoreArchiveList::createNext() {
    m_strErrorMessage.clear();
    if (!m_pRestoreInformations)
        return nullptr;
    // The next stage gets a list of its own with the entries still to be imported; with methods
    // set to import, rmNoImport, import, it receives two.
    auto next = std::make_unique<RestoreInformations>();
    std::copy_if(
        m_pRestoreInformations->begin(), m_pRestoreInformations->end(), std::back_inserter(*next),
        [](const RestoreInformation &entry) { return entry.nMethod != PlayListTool::rmNoImport; });
    if (next->empty()) {
        m_strErrorMessage = "復元対象とする項目は一つ以上必要です。";
        return nullptr;
    }
    if (m_bVerify) {
        CPlayListTool tool(m_shell);
        std::vector<int> indexes;
        if (!tool.getOverlapIndexes(*next, indexes))
            m_strErrorMessage = "項目名の検証中に問題が発生しました。";
        else if (!indexes.empty())
            m_strErrorMessage = "重複している項目名があります。\n" + positions(indexes);
        // The check against existing material runs only if the names raised no problem, so one
        // message is shown at a time.
        if (m_strErrorMessage.empty()) {
            indexes.clear();
            if (!tool.verifyRestoreInformation(getLibrary(), *m_pRestoreInformations, indexes))
                m_strErrorMessage = "既存の素材との整合性チェック時に検証中に問題が発生しました。";
            else if (!indexes.empty())
                m_strErrorMessage = "既存の素材との整合性に問題があります。\n" + positions(indexes);
        }
    }
    if (!m_strErrorMessage.empty())
        return nullptr;
    CPlayListRestoreObjectFactory factory(m_shell);
    // Both flags flip from stage to stage: the first list (false, false) creates a verifying one
    // (true, true), which after passing its checks creates one with (false, false) again.
    return factory.createArchiveList(std::move(next), this, !m_bVerify, !m_bHasVerifyResult);
}
