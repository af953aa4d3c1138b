// Archive writing: chosen books with their resource files and an archive
// list, packed into one archive file; the books may then be deleted.
#include "OwnFiles.h"
#include "PlayListToolImpl.h"
#include "RestoreLists.h"
#include "StringTable.h"
#include "ToolSupport.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/RestoreObjects.h"
#include "settings/SettingsStore.h"

#include "ComQuery.h"
#include "kivarchiver/Archiver.h"
#include "kivcom/com.h"
#include "kivshell/atomicfile.h"
#include "kivshell/durable.h"
#include "kivshell/filecopy.h"
#include "kivshell/journal.h"
#include "kivshell/path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::asciiLower;
using kiv::playlistops::ask;
using kiv::playlistops::creationText;
using kiv::playlistops::OperationLog;
using kiv::playlistops::tagNameOf;
using PlayListTool::ArchiveInformation;

namespace {

constexpr std::int64_t ArchiveMarkStep = 16 * 1024 * 1024;

// A folder name made of a list type or a name space: one plain part.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

// The temporary folder of one run, removed on every way out.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(CPlayListTool &tool)
        : m_tool(tool), m_path(PlayListTool::makeTemporaryFolder()) {}
    ~TemporaryFolder() {
        if (!m_path.empty())
            m_tool.removeFolder(m_path);
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    const std::string &path() const { return m_path; }

  private:
    CPlayListTool &m_tool;
    std::string m_path;
};

// The new archive is written under a name of its own beside the target and
// takes the target's place only once it is checked, so that a failed run
// leaves an older archive of that name as it was. The name is one of a save
// (".kivsave-<pid>-..."), so that one left by a kill is known for what it is;
// it is reserved and let go again for the archiver, which makes the file
// anew. Whatever is at the name is removed on every way out unless the file
// was moved into place.
class ArchiveBeside {
  public:
    explicit ArchiveBeside(const std::string &target) : m_target(target) {
        std::string pattern = kiv::shell::atomicSaveTemplate(kiv::shell::folderForFiles(target));
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return;
        ::close(fd);
        ::unlink(pattern.c_str());
        m_path = std::move(pattern);
    }
    ~ArchiveBeside() {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    ArchiveBeside(const ArchiveBeside &) = delete;
    ArchiveBeside &operator=(const ArchiveBeside &) = delete;

    // Empty when the target's folder takes no file.
    const std::string &path() const { return m_path; }
    // Removes the file now; true when it was there.
    bool remove() {
        const bool removed = !m_path.empty() && ::unlink(m_path.c_str()) == 0;
        m_path.clear();
        return removed;
    }
    // Moves the file over the target, which keeps its permissions when it was
    // there. A target that is, or leads to, anything but a file (a folder, a
    // device, a FIFO) is refused: it would be replaced, or its link would.
    bool moveIntoPlace() {
        if (m_path.empty())
            return false;
        struct stat older {};
        if (::stat(m_target.c_str(), &older) == 0 &&
            (!S_ISREG(older.st_mode) || ::chmod(m_path.c_str(), older.st_mode & 07777) != 0))
            return false;
        // On disk before it takes the target's place, and its name with it.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || kiv::shell::finishSave(fd, std::exchange(m_path, {}), m_target) != 0)
            return false;
        return true;
    }

  private:
    std::string m_target;
    std::string m_path;
};

// Checks each entry of an archive while it is read and extracts none.
class ReadBack : public KIVArchiver::CLzhElementFilter {
  public:
    bool accept(KIVArchiver::CLzhElement *element) override {
        if (!element)
            return false;
        if (element->checkHeaderCrc() && element->checkDataCrc())
            good.insert(element->getDisplayPath());
        else
            ++bad;
        return false;
    }
    std::set<std::string> good;
    int bad = 0;
};

// Appends a record and makes it the store's current one.
void appendRecord(IKWBRecordSet *set, CSettingsStore &store) {
    LONG count = 0;
    check(set->get_count(&count));
    ComPtr<IKWBRecord> added;
    check(set->add(nullptr, added.put()));
    store.setIndex(count);
}

} // namespace

// Turns the archiver's byte counts into steps of the progress UI.
class CArchiveListener : public KIVArchiver::CProgressListener {
  public:
    CArchiveListener(const std::vector<std::int64_t> &marks, CProgressUI *progress)
        : m_marks(marks), m_progress(progress) {}
    void begin(std::int64_t total) override { m_total = total; }
    void progress(bool &continueFlag, const std::string &, std::int64_t amount) override {
        if (m_progress->isCancelled()) {
            m_cancelled = true;
            continueFlag = false;
        }
        m_done += amount;
        while (m_next < m_marks.size() && m_done >= m_marks[m_next]) {
            m_progress->stepIt();
            ++m_next;
            m_progress->setText("アーカイブファイル作成中...(" + std::to_string(m_next) + "/" +
                                std::to_string(m_marks.size()) + ")");
        }
    }
    void end() override {}
    bool isCancelled() const { return m_cancelled; }

  private:
    std::int64_t m_total = 0;
    std::int64_t m_done = 0;
    const std::vector<std::int64_t> &m_marks;
    std::size_t m_next = 0;
    CProgressUI *m_progress;
    bool m_cancelled = false;
};

std::string
CPlayListToolImpl::ownFileClash(const std::string &given, const std::string &target,
                                IUnknown *library, const std::vector<ArchiveInformation> &infos,
                                const std::vector<std::unique_ptr<CArchiveInnnerInformation>> &list,
                                bool exporting) {
    const std::string what = exporting ? "エクスポート先" : "アーカイブファイル";
    const std::string books = exporting ? "エクスポートするブック" : "アーカイブするブック";
    const std::string advice = "別のファイル名を指定してください。";
    COwnFiles own(target);
    for (const ArchiveInformation &info : infos) {
        auto book = ask<IPlayListBook>(info.book);
        const std::string path =
            book ? bookFilePath(library, info.type,
                                info.nameSpace.empty() ? "title" : info.nameSpace, book.get())
                 : std::string();
        if (own.isTarget(path))
            return what + " " + given + " は" + books + "のファイル " + path + " です。" + advice;
    }
    for (const auto &information : list) {
        ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(information->type);
        if (!parameter)
            continue;
        const std::string folder = kiv::shell::toSlashes(m_shell.resolvePath(
            creationText(parameter.get(), &_VJPLCreationParameter::get_FolderName), 2));
        // Rows name files of a few folders, mostly one after another: a
        // folder is looked at again only when the part of the path before
        // its name changes.
        std::string lastPrefix;
        bool lastBelow = false;
        std::string path;
        for (const UsingResourceFile &file : information->files) {
            if (file.path.empty())
                continue;
            kiv::shell::combineInto(path, folder, file.path);
            if (own.isTarget(path))
                return what + " " + given + " は" + books + "が使う素材ファイル " + path +
                       " です。" + advice;
            if (!exporting)
                continue;
            const std::size_t slash = path.rfind('/');
            const std::string_view prefix =
                std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
            if (prefix.empty() || prefix != lastPrefix) {
                lastBelow = own.isBelow(kiv::shell::folderOf(path));
                lastPrefix = prefix;
            }
            if (lastBelow)
                return what + " " + given + " は" + books + "が使う素材ファイルのフォルダ " +
                       kiv::shell::folderOf(path) + " の中にあります。別の場所を指定してください。";
        }
    }
    if (const std::string temporary = own.temporaryFolderOfRuns(); !temporary.empty())
        return what + " " + given + " は作業用の一時フォルダ " + temporary +
               " の中にあり、削除されます。別の場所を指定してください。";
    return {};
}

int CPlayListToolImpl::archive(int operation, const std::string &given, IUnknown *library,
                               const std::vector<ArchiveInformation> &infos) {
    OperationLog log(m_shell, "archive");
    m_copyFailure.clear();
    m_refusal.clear();
    if (operation < 0 || operation > 2 || (given.empty() && operation != 2))
        return 2;
    // A link is followed to the file it names, which the archive replaces.
    std::string fileName = given;
    if (operation != 2) {
        fileName = kiv::shell::saveTargetOf(given);
        if (fileName.empty()) {
            m_refusal = "アーカイブファイル " + given +
                        " はファイルではないものへのリンクです。別のファイル名を指定してください。";
            log.line(m_refusal, 3);
            return 2;
        }
    }
    std::vector<std::unique_ptr<CArchiveInnnerInformation>> list;
    if (!measureArchive(library, infos, list, ""))
        return 2;
    if (operation != 2) {
        m_refusal = ownFileClash(given, fileName, library, infos, list, false);
        if (!m_refusal.empty()) {
            log.line(m_refusal, 3);
            return 2;
        }
    }
    std::int64_t total = 0;
    std::size_t typeMarks = 0;
    for (const auto &information : list) {
        for (const UsingResourceFile &file : information->files)
            total += file.size;
        typeMarks += information->marks.size();
    }
    std::vector<std::int64_t> archiveMarks;
    PlayListTool::createProgressMarks(archiveMarks, total, ArchiveMarkStep);
    const int steps = int(infos.size() + typeMarks + archiveMarks.size()) +
                      (operation == 0 || operation == 1 ? 1 : 0) + 1;
    std::unique_ptr<CProgressUI> progress = createProgressUI(steps, true);
    progress->setRange(0, steps);
    progress->setPos(0);
    progress->setStep(1);

    if (operation == 0 || operation == 1) {
        const int result = archiveInner(fileName, library, infos, list, archiveMarks,
                                        progress.get(), operation == 1);
        if (result != 0) {
            progress.reset();
            log.line(result == 1 ? "ユーザにより内部アーカイブ処理が中断"
                                 : "内部アーカイブ処理に失敗");
            log.line("finish");
            return result;
        }
    }
    progress.reset();
    log.line("開始-アーカイブ先処分");
    if (operation == 1 || operation == 2) {
        const auto start = std::chrono::steady_clock::now();
        log.line("開始 - プレイリストの削除");
        // The books go as one change: a kill part-way brings every one of
        // them back at the next start. What went before an error stays gone,
        // as the library no longer holds it.
        kiv::shell::ChangeJournal changes(m_shell.getBaseFolder(2), "archive");
        try {
            for (const ArchiveInformation &info : infos) {
                ComPtr<_kivVJFileResource> resource = m_shell.getFileResource(info.type);
                ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(info.type);
                if (!parameter)
                    break;
                bool removed = false;
                if (info.nameSpace.empty()) {
                    removed =
                        removeBookForAlbum(library, info.book, resource.get(), parameter.get());
                } else {
                    ComPtr<IPlayListShelf> shelf = getShelf(library, info.type, info.nameSpace);
                    removed = removeBookForPlayList(library, shelf.get(), info.book, resource.get(),
                                                    parameter.get());
                }
                if (!removed)
                    break;
            }
        } catch (...) {
            changes.commit();
            throw;
        }
        changes.commit();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        log.line("プレイリストの削除 - 経過時間=" + std::to_string(ms.count()) + "ms");
        log.line("終了 - プレイリストの削除");
    } else {
        log.line("アーカイブ先処分は必要ない");
    }
    log.line("終了-アーカイブ先処分");
    log.elapsed();
    return 0;
}

int CPlayListToolImpl::archiveInner(const std::string &fileName, IUnknown *library,
                                    const std::vector<ArchiveInformation> &infos,
                                    std::vector<std::unique_ptr<CArchiveInnnerInformation>> &list,
                                    const std::vector<std::int64_t> &archiveMarks,
                                    CProgressUI *progress, bool checkBeforeRemoval) {
    OperationLog log(m_shell, "archiveInner");
    progress->setText("アーカイブの準備をしています。");
    if (!ask<IPlayListLibrary>(library)) {
        log.line("プレイリストライブラリが無効", 4);
        return 2;
    }
    TemporaryFolder temporary(*this);
    const std::string &root = temporary.path();
    if (root.empty()) {
        log.line("失敗 - テンポラリフォルダ" + CPlayListTool::getTemporaryFolder() + " の作成", 4);
        return 2;
    }

    ComPtr<IKWBRecordSet> bookRows = createRecordSet(PlayListTool::IdsArchivePlayListScheme,
                                                     PlayListTool::IdsArchivePlayListsStart, true);
    if (!bookRows) {
        log.line("作成失敗 - 新規行用レコードセット");
        return 2;
    }
    CSettingsStore bookStore;
    if (!bookStore.attach(bookRows.get())) {
        log.line("アタッチ失敗 - アーカイブ新規行用レコードセット");
        return 2;
    }
    ComPtr<IKWBRecordSet> mergeRows = createRecordSet(PlayListTool::IdsArchiveMergeScheme,
                                                      PlayListTool::IdsArchiveMergesStart, true);
    if (!mergeRows) {
        log.line("作成失敗 - マージ用新規行レコードセット");
        return 2;
    }
    CSettingsStore mergeStore;
    if (!mergeStore.attach(mergeRows.get())) {
        log.line("アタッチ失敗 - マージ用新規行レコードセット");
        return 2;
    }

    progress->stepIt();
    if (progress->isCancelled()) {
        log.line("アーカイブ準備中にキャンセルが押された");
        return 1;
    }

    // The exported books and the list are packed and removed: only the
    // archive needs to reach the disk.
    std::optional<kiv::shell::ScratchSaves> scratch(std::in_place);
    bool exportFailed = false;
    int exported = 0;
    for (const auto &information : list) {
        log.line("開始 - 素材種類" + information->type + " のアーカイブ処理");
        std::string mergeFolder;
        if (!generateResourceFolder(root, information->type, mergeFolder, mergeRows.get())) {
            log.line("generateResourceFolder() の呼び出しに失敗しました。");
            return 2;
        }
        ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(information->type);
        // Every resource file must come along: a book whose files are left
        // behind would come back without them.
        ResourceMergeJournal journal;
        // The merge folder is packed and removed: only the archive lasts.
        journal.durable = false;
        int merged = generateResourceFileMerge(mergeFolder, information->type, information->files,
                                               information->replacementResources.get(),
                                               information->marks, progress, true, 1, &journal);
        log.line(std::string("generateResourceFileMerge()=") + (merged == 0 ? "true" : "false"));
        if (merged == 0 && journal.failures > 0) {
            m_copyFailure = journal.firstFailedTransfer;
            merged = 2;
        }
        if (merged != 0) {
            log.line("ファイルマージ中にキャンセルが押された");
            return merged;
        }
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const ArchiveInformation &info = infos[i];
            if (progress->isCancelled()) {
                log.line("Bookのエクスポート中にキャンセルが押された");
                return 1;
            }
            if (info.type != information->type)
                continue;
            std::string relative;
            std::string folder = root;
            if (!info.nameSpace.empty()) {
                const std::string space = asciiLower(info.getNameSpace(0));
                if (!isPlainName(space)) {
                    exportFailed = true;
                    break;
                }
                folder = kiv::shell::combine(folder, space);
                relative = space + "\\";
                log.line("フォルダ作成(アーカイブ種類別プレイリスト用)" + folder + " ");
                if (!createFolder(folder)) {
                    exportFailed = true;
                    break;
                }
            }
            const std::string typeFolder = asciiLower(info.type);
            if (!isPlainName(typeFolder)) {
                exportFailed = true;
                break;
            }
            folder = kiv::shell::combine(folder, typeFolder);
            relative += typeFolder + "\\";
            log.line("フォルダ作成(アーカイブ種類別用)" + folder + " ");
            if (!createFolder(folder)) {
                exportFailed = true;
                break;
            }
            ++exported;
            progress->setText("エクスポート中...(" + std::to_string(exported) + "/" +
                              std::to_string(infos.size()) + ")");
            char name[32];
            std::snprintf(name, sizeof name, "playlist%04d.xml", int(i));
            if (!exportBook(kiv::shell::combine(folder, name), library, info.book, parameter.get(),
                            information->replacementResources.get())) {
                log.line("呼び出しに失敗exportBook()");
                exportFailed = true;
                break;
            }
            progress->stepIt();
            appendRecord(bookRows.get(), bookStore);
            bookStore.setString(PlayListTool::KeyPlayListType, info.type);
            bookStore.setString(PlayListTool::KeyPlayListPath, relative + name);
            bookStore.setString(PlayListTool::KeyPlayListTitle, tagNameOf(info.book));
            if (!info.nameSpace.empty())
                bookStore.setString(PlayListTool::KeyPlayListNameSpace, info.nameSpace);
        }
        log.line("終了 - 素材種類" + information->type + " のアーカイブ処理");
    }

    progress->setText("アーカイブファイル を作成中");
    ComPtr<IKWBRecordSet> listRows =
        createRecordSet(PlayListTool::IdsArchiveScheme, PlayListTool::IdsArchiveTemplate, false);
    if (!listRows) {
        log.line("作成失敗 - 新規アーカイブ行レコードセット");
        return 2;
    }
    CSettingsStore listStore;
    if (!listStore.attach(listRows.get())) {
        log.line("アタッチ失敗 - 新規アーカイブ行レコードセット");
        return 2;
    }
    log.line("保存開始-アーカイブリスト");
    appendRecord(listRows.get(), listStore);
    std::string playListsXml, mergesXml;
    if (!bookStore.getSourceXml(playListsXml)) {
        log.line("プレイリスト情報XMLの取得に失敗");
        return 2;
    }
    if (!mergeStore.getSourceXml(mergesXml)) {
        log.line("マージ情報XMLの取得に失敗");
        return 2;
    }
    listStore.setString(PlayListTool::KeyPlayLists, playListsXml);
    listStore.setString(PlayListTool::KeyMerges, mergesXml);
    const bool listSaved = listStore.save(kiv::shell::combine(root, PlayListTool::ArchiveListName));
    log.line("保存終了-アーカイブリスト");
    if (!listSaved)
        return 2;

    scratch.reset();
    if (exportFailed) {
        log.line("アーカイブ処理前に中断された", 3);
        return 2;
    }

    KIVArchiver::CSimpleArchive archiver;
    KIVArchiver::CLzhElements elements;
    log.line("リストアップ開始-アーカイブ化");
    // A path left out while listing would be missing from the archive: the
    // run fails, as the books would otherwise go without it.
    const bool listed =
        archiver.addFolder(&elements, nullptr, root, root) && archiver.getErrors()->count() == 0;
    log.line("リストアップ終了-アーカイブ化");
    bool success = false;
    if (!listed) {
        log.line("アーカイブ対象検討中に問題発生した", 3);
    } else if (elements.count() == 0) {
        log.line("アーカイブ対象検討中に要素が無い", 3);
        // Nothing was written: books may not be deleted for it.
        success = !checkBeforeRemoval;
    } else {
        log.line("ファイル" + fileName + " にアーカイブ結果を保存");
        ArchiveBeside written(fileName);
        CArchiveListener listener(archiveMarks, progress);
        log.line("保存開始-アーカイブ化");
        const bool created =
            !written.path().empty() && archiver.create(written.path(), &elements, &listener);
        log.line("保存終了-アーカイブ化");
        if (listener.isCancelled()) {
            log.line("アーカイブ中にキャンセルが押された");
            if (created) {
                const std::string path = written.path();
                const bool removed = written.remove();
                log.line("アーカイブファイル" + path +
                         " を削除結果=" + (removed ? "TRUE" : "FALSE"));
            }
            return 1;
        }
        success = created && archiver.getErrors()->count() == 0;
        if (success && checkBeforeRemoval) {
            // The books go only when the archive, read back, holds every
            // entry whole.
            ReadBack readBack;
            KIVArchiver::CSimpleArchive reader;
            reader.extract(written.path(), root, &readBack, nullptr);
            for (int i = 0; i < elements.count() && success; ++i)
                success = readBack.good.contains(elements.get(i)->getDisplayPath());
            success = success && readBack.bad == 0 && reader.getErrors()->count() == 0;
        }
        success = success && written.moveIntoPlace();
    }
    progress->stepIt();
    log.line(fileName + " のアーカイブに" + (success ? "成功" : "失敗"), 2);
    progress->setText("一時ファイルを削除中");
    if (success)
        log.elapsed();
    return success ? 0 : 2;
}
