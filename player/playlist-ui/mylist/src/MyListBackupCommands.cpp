/*
 * Runs the backup commands of the my-list dialog: export and import of one book, archive, restore,
 * and conversion of a my list to an album. claim() ties each command id to its handler, and each
 * handler does its work inside run(), which logs an exception and, if the library was being
 * changed, shows the lists again. Handlers ask the user through prompts(), work through a tool
 * from makeTool(), and pass on the library that the dialog gives them. Long work goes to a worker
 * thread through awayFromTheEventLoop, which returns only when the work is done.
 */
#include "mylist/MyListBackupCommands.h"

#include "mylist/FileMergeListener.h"
#include "mylist/MyListBackupPrompts.h"
#include "mylist/MyListDlg.h"

#include "app/LumoraPlayer2App.h"
#include "kivarchiver/Archiver.h"
#include "kivcom/com.h"
#include "kivshell/filename.h"
#include "kivshell/path.h"
#include "kivtext/text.h"
#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/RestoreObjects.h"
#include "playlistui/PlayListCtrlEx.h"
#include "wizards/ArchiveWizard.h"
#include "wizards/ConvertAlbumWizard.h"
#include "wizards/RestoreWizard.h"

#include <QEventLoop>
#include <QThread>

#include <exception>
#include <functional>
#include <system_error>
#include <thread>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::tagNameOf;

namespace {

constexpr const char *ExportDone = "エクスポートに成功しました";                   // 464
constexpr const char *ExportFailed = "内部エラーによりエクスポートに失敗しました"; // 465
constexpr const char *ExportCancelled = "エクスポートを中断しました";              // 466
constexpr const char *ArchiveDone = "マイリストのアーカイブに成功しました。";      // 392
constexpr const char *ArchiveFailed = "マイリストのアーカイブに失敗しました。";    // 393
constexpr const char *ArchiveCancelled = "アーカイブ処理を中断しました。";         // 463
constexpr const char *RestoreDone = "マイリストの復元に成功しました。";
constexpr const char *RestoreFailed = "マイリストの復元に失敗しました。";

// Hands the reports of an extraction running on a worker thread to a
// listener of this thread, one at a time, the worker waiting for each: the
// progress window and its Cancel live on this thread, whose event loop runs
// meanwhile.
class ThisThreadListener : public KIVArchiver::CProgressListener {
  public:
    ThisThreadListener(KIVArchiver::CProgressListener &target, QObject &context)
        : m_target(target), m_context(context) {}
    void begin(std::int64_t total) override {
        call([&] { m_target.begin(total); });
    }
    // The answer comes back through continueFlag, a reference to the caller's variable. Because
    // call() blocks until the report has run, the reference is still valid when it is written, and
    // the flag holds the target's answer when the extraction reads it.
    void progress(bool &continueFlag, const std::string &name, std::int64_t amount) override {
        call([&] { m_target.progress(continueFlag, name, amount); });
    }
    void end() override {
        call([&] { m_target.end(); });
    }
    void entryDone(const KIVArchiver::CLzhElement &element) override {
        call([&] { m_target.entryDone(element); });
    }

  private:
    void call(const std::function<void()> &report) {
        // When awayFromTheEventLoop gets no thread, the extraction runs on the dialog's own
        // thread. A blocking queued call to the same thread would wait for itself forever, so the
        // report is made directly there.
        if (QThread::currentThread() == m_context.thread())
            report();
        else
            QMetaObject::invokeMethod(&m_context, report, Qt::BlockingQueuedConnection);
    }
    KIVArchiver::CProgressListener &m_target;
    QObject &m_context;
};

// Runs `work` on a thread of its own while this thread's event loop runs
// with `flags`: the player keeps serving its displays and controllers, and
// the progress window paints (and takes its Cancel, unless user input waits).
// Where no thread can be had, the work runs here. Throws what `work` threw.
void awayFromTheEventLoop(const std::function<void()> &work,
                          QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
    // Written by the worker before it ends and read here only after join(), so it needs no lock.
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker;
    try {
        // The worker uses failure, loop and work by reference. An exception must not leave the
        // thread function, as that would end the program, so it is stored for the caller.
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Queued, not called directly: the work may end before exec() has begun, and a quit
            // given then would be lost. The posted event waits for the loop's thread and ends the
            // loop as soon as it runs.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        // Only the start of the thread can land here, since what the work throws on the worker is
        // caught there. The work has not begun yet, so it is still done just once.
        work();
        return;
    }
    loop.exec(flags);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Library work that takes long (thumbnails, waits for the disk) on the same
// terms. The dialog's copy of the library is left to the work meanwhile: the
// user's clicks and keys wait until it is done, as nothing on this thread
// may change the copy under it; displays, controllers and painting go on.
void libraryWorkAway(const std::function<void()> &work) {
    awayFromTheEventLoop(work, QEventLoop::ExcludeUserInputEvents);
}

// Pairs of label and pattern, separated by bars and closed by a double bar. For "abc" the three
// patterns are *.abc;*.xml, then *.abc, then *.xml, so the combined one comes first.
std::string formatFilter(const std::string &x) {
    return "エクスポートファイル(*." + x + ";*.xml)|*." + x + ";*.xml|" + x + "ファイル(*." + x +
           ")|*." + x + "|XMLファイル(*.xml)|*.xml||";
}

} // namespace

CMyListBackupCommands::CMyListBackupCommands(CMyListDlg &dialog, CLumoraPlayer2App &app)
    : m_dialog(dialog), m_app(app) {}

// The handlers hold a plain pointer to this object, so it must exist for as long as the command
// table may call them. The id passed in is ignored, as each handler serves one command.
void CMyListBackupCommands::claim(CMyListCommands &commands) {
    commands.claim(mylist::ExportBook, [this](int) { OnExport(); });
    commands.claim(mylist::ImportBooks, [this](int) { OnImport(); });
    commands.claim(mylist::Archive, [this](int) { OnArchive(); });
    commands.claim(mylist::Restore, [this](int) { OnRestore(); });
    commands.claim(mylist::ConvertToAlbum, [this](int) { OnConvertToAlbum(); });
}

std::string CMyListBackupCommands::bookFileFilter(const std::string &extension) {
    return formatFilter(extension);
}

// Each command gets a fresh tool. A tool factory or progress factory that has been set replaces
// the default, and libraryWorkAway is handed over as the runner for long steps, which holds back
// the user's input meanwhile.
std::unique_ptr<CPlayListTool> CMyListBackupCommands::makeTool() {
    std::unique_ptr<CPlayListTool> tool =
        m_toolFactory ? m_toolFactory() : std::make_unique<CPlayListTool>(m_app);
    if (m_progressFactory)
        tool->setProgressFactory(m_progressFactory);
    tool->setWorkRunner(libraryWorkAway);
    return tool;
}

// Asked of the dialog at each use, because setBackupPrompts() can replace the object; a reference
// kept from earlier might then point to a destroyed one.
CMyListBackupPrompts &CMyListBackupCommands::prompts() {
    return m_dialog.backupPrompts();
}

bool CMyListBackupCommands::getExtension(std::string &extension) {
    ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(m_dialog.getActiveType());
    if (!parameter)
        return false;
    Bstr text;
    check(parameter->get_Extention(text.put()));
    extension = text.utf8();
    return true;
}

// `where` names the handler in the log, and an empty `failure` means that an exception is only
// logged. `changing` is a pointer because the work sets the flag as it goes: read after the
// exception, it tells a failure before the first change from one in the middle.
void CMyListBackupCommands::run(std::string_view where, const std::string &failure,
                                const bool *changing, const std::function<void()> &work) {
    std::string error;
    try {
        work();
        return;
    } catch (const std::exception &e) {
        // kiv::com::ComError among them.
        error = e.what();
    }
    m_app.writeLog(4, "CMyListDlg::" + std::string(where) + ": " + error);
    // The copy keeps what the command did before it failed; the lists show
    // it and "Update" hands it over.
    if (changing && *changing)
        showChangedCopy();
    if (!failure.empty())
        prompts().message(failure);
}

// Reloads the book lists before the row lists, since loadBookList() empties a list and its
// selection with it, and the row lists follow the selection. They are emptied if nothing is
// selected, so no rows of a deleted book stay in view.
void CMyListBackupCommands::showChangedCopy() {
    const std::string &type = m_dialog.getActiveType();
    m_dialog.loadBookList(m_dialog.albumList(), type, m_dialog.getActiveSort());
    m_dialog.loadBookList(m_dialog.myListList(), type, "playlist");
    m_dialog.showAlbumRows();
    m_dialog.showMyListRows();
    m_dialog.setModified();
    m_dialog.updateButtons();
}

// ---- export and import ----

void CMyListBackupCommands::OnExport() {
    run("OnExport()", ExportFailed, nullptr, [this] {
        ComPtr<IPlayListLibrary> library = m_dialog.getLibrary();
        const CPlayListCtrlEx *active = m_dialog.getActiveBookList();
        std::string shelf, nameSpace;
        // The active book list decides the shelf: the album list uses the current view and leaves
        // nameSpace empty, the my lists use "playlist" for both. Without either, the command ends
        // silently.
        if (active && active == m_dialog.albumList()) {
            shelf = m_dialog.getActiveSort();
        } else if (active && active == m_dialog.myListList()) {
            shelf = nameSpace = "playlist";
        } else {
            return;
        }
        // The item data is the book's position in its shelf, which differs from the row in the
        // album list, as that one is shown sorted.
        const int index = m_dialog.getSelectedData(active);
        if (index < 0 || !library)
            return;
        const std::string &type = m_dialog.getActiveType();
        std::unique_ptr<CPlayListTool> tool = makeTool();
        ComPtr<IPlayListBook> book = tool->getBookAt(library.get(), type, shelf, index);
        std::string extension;
        if (!book || !getExtension(extension))
            return;
        // A name only, made as the library names book files, so that the
        // dialog stays in the folder last used whatever the title holds.
        const std::u16string suffix = kiv::text::utf8ToUtf16("." + extension);
        const std::string proposed = kiv::text::utf16ToUtf8(
            kiv::shell::fileNameBase(kiv::text::utf8ToUtf16(tagNameOf(book.get())), suffix) +
            suffix);
        const std::optional<std::string> path =
            prompts().getSaveFileName({proposed, formatFilter(extension), extension});
        if (!path)
            return;
        const PlayListTool::ArchiveInformation information{type, book.get(), nameSpace};
        tool->setParentWnd(&m_dialog);
        const int result = tool->export_(*path, library.get(), information);
        // A refusal text from the tool takes the place of the general result. Otherwise 0 is
        // success, 1 a cancel, and any other value a failure.
        if (const std::string why = tool->refusal(); !why.empty())
            prompts().message(why);
        else
            prompts().message(result == 0   ? ExportDone
                              : result == 1 ? ExportCancelled
                                            : ExportFailed);
    });
}

void CMyListBackupCommands::OnImport() {
    bool changing = false;
    run("OnImport()", "", &changing, [this, &changing] {
        ComPtr<IPlayListLibrary> library = m_dialog.getLibrary();
        const std::string type = m_dialog.getActiveType();
        ComPtr<_VJPLCreationParameter> parameter = m_app.getCreationParameter(type);
        std::string extension;
        if (!library || !parameter || !getExtension(extension))
            return;
        const std::optional<std::string> path =
            prompts().getOpenFileName({"", formatFilter(extension), extension});
        if (!path)
            return;
        std::unique_ptr<CPlayListTool> tool = makeTool();
        PlayListTool::PlayListInfomation information;
        tool->getBookFileAttributes(*path, &information, library.get(), parameter.get());
        // A file counts as unknown only if both type and title are empty. One with a title but no
        // type gets past this and is turned away by the type comparison below.
        if (information.type.empty() && information.title.empty()) {
            prompts().message("インポートするファイルのタイトル情報が特定できません。\n"
                              "インポート可能なファイルでない可能性があります。");
            return;
        }
        if (information.type != type) {
            prompts().message("インポートするファイルが現在編集中の種類と異なります。");
            return;
        }
        const CPlayListCtrlEx *active = m_dialog.getActiveBookList();
        const bool albums = active && active == m_dialog.albumList();
        if (!albums && !(active && active == m_dialog.myListList())) {
            prompts().message("インポート先が不明です。");
            return;
        }
        ComPtr<IPlayListShelf> shelf =
            tool->getShelf(library.get(), type, albums ? "title" : "playlist");
        std::vector<IPlayListBook *> found;
        // One information goes in, so the first entry answers for it: null means that no such book
        // exists and the import may go on. An empty result is treated as a failed search, which
        // also keeps front() from being called on an empty vector.
        if (!tool->findBookByUuid(found, 2, {information}, library.get(), shelf.get()) ||
            found.empty()) {
            prompts().message("リストの検索に失敗しました。");
            return;
        }
        if (found.front()) {
            prompts().message("同名のタイトルをアルバムまたはプレイリストが存在しています。");
            return;
        }
        CPlayListInnerResourceUpdaterFactory updaters(m_app);
        std::unique_ptr<CPlayListInnerResourceUpdater> updater = updaters.create(type);
        if (updater)
            updater->setWorkRunner(libraryWorkAway);
        ComPtr<_kivVJFileResource> resource = m_app.getFileResource(type);
        const std::string folder = kiv::shell::folderOf(kiv::shell::toSlashes(*path));
        tool->setParentWnd(&m_dialog);
        // Set just before the import: an exception in the checks above leaves the dialog
        // unmodified, while one from here on makes run() show the changed copy.
        changing = true;
        ComPtr<IPlayListBook> book = tool->importBook(*path, folder, library.get(), shelf.get(),
                                                      resource.get(), updater.get(), "");
        if (!book)
            return;
        tool->setBookUpdated(book.get());
        m_dialog.setModified();
        if (albums)
            m_dialog.loadBookList(m_dialog.albumList(), type, m_dialog.getActiveSort());
        else
            m_dialog.loadBookList(m_dialog.myListList(), type, "playlist");
        m_dialog.setModified();
        m_dialog.updateButtons();
    });
}

// ---- archive and restore ----

void CMyListBackupCommands::OnArchive() {
    bool changing = false;
    run("OnArchive()", ArchiveFailed, &changing, [this, &changing] {
        ComPtr<IPlayListLibrary> library = m_dialog.getLibrary();
        if (!library)
            return;
        CArchiveWizardDlg wizard(prompts().messenger());
        wizard.setLibrary(library.get());
        if (prompts().runArchiveWizard(wizard) != Wizard::IdFinish)
            return;
        std::vector<PlayListTool::ArchiveInformation> informations;
        if (!wizard.getArchiveInformation(wizard.getMethod(), informations))
            return;
        const std::string file = wizard.getArchiveFileName();
        const int operation = wizard.getOperation();
        std::unique_ptr<CPlayListTool> tool = makeTool();
        tool->setParentWnd(&m_dialog);
        // Operations 1 and 2 delete books: the lists follow whatever happened.
        changing = operation == 1 || operation == 2;
        const int result = tool->archive(operation, file, library.get(), informations);
        if (result == 0)
            prompts().message(ArchiveDone, CMyListBackupPrompts::Information);
        else if (const std::string why = tool->refusal(); !why.empty())
            prompts().message(why);
        else
            prompts().message(result == 1 ? ArchiveCancelled : ArchiveFailed);
        // Reached after success, refusal, cancel and failure alike, since books may be gone in
        // each case. An exception is left to run(), which does the same.
        if (changing)
            showChangedCopy();
    });
}

void CMyListBackupCommands::OnRestore() {
    bool changing = false;
    run("OnRestore()", RestoreFailed, &changing, [this, &changing] {
        ComPtr<IPlayListLibrary> library = m_dialog.getLibrary();
        if (!library)
            return;
        // The redo stack goes before the history: the stages on it lean on
        // those below them, and the first stage removes the extraction folder.
        CPlayListRestoreObjects history;
        CPlayListRestoreObjects redo;
        // Cleans up on each way out of the handler, exceptions included. It is declared after both
        // stacks, so it runs while they still exist, and before the wizard and the tool, so these
        // are gone by then. Popping from the top deletes the later stages before the first one.
        struct Stacks {
            CPlayListRestoreObjects &history, &redo;
            ~Stacks() {
                redo.clear();
                while (CPlayListRestoreObject *stage = history.pop())
                    delete stage;
            }
        } stacks{history, redo};
        CPlayListRestoreObjectFactory factory(m_app);
        history.push(factory.createArchiveFile(library.get(), ""));
        CRestoreWizardDlg wizard(
            [&factory](IUnknown *of, const std::string &path) {
                return factory.createArchiveFile(of, path);
            },
            prompts().messenger());
        wizard.setRestoreObjects(&history, &redo);
        if (prompts().runRestoreWizard(wizard) != Wizard::IdFinish)
            return;
        CPlayListRestoreObject *stage = history.top();
        if (!stage)
            return;
        std::string merges, folder, archive;
        if (!stage->getMergeInformation(merges) || !stage->getTemporaryFolder(folder) ||
            !stage->getArchivePath(archive))
            return;

        std::unique_ptr<CPlayListTool> tool = makeTool();
        CFileMergeListener listener(m_app, &m_dialog, m_progressFactory);
        {
            KIVArchiver::CSimpleArchive extractor;
            CRestorePlayListFilter filter(true);
            ThisThreadListener reports(listener, m_dialog);
            bool extracted = false;
            // Run with the default flags, unlike the library work: user input must get through for
            // the Cancel to be taken. The extractor is given the archive and the folder, not the
            // library copy.
            awayFromTheEventLoop([&] {
                // Its end waits for the writing of the extracted files to
                // have started: on this thread too.
                CRestoreExtractionListener flushing(folder, &reports);
                extracted = extractor.extract(archive, folder, &filter, &flushing);
            });
            // A true result from extract() is not enough: errors of single entries count too, and
            // each is logged before the restore is given up.
            const int errors = extractor.getErrors()->count();
            // A merge folder not extracted whole would leave the restored
            // books without their files.
            if (!extracted || errors > 0) {
                listener.setFailed();
                for (int i = 0; i < errors; ++i) {
                    const KIVArchiver::CLzhError *error = extractor.getErrors()->get(i);
                    m_app.writeLog(4, "CMyListDlg::OnRestore(): " + error->getTarget() + ": " +
                                          error->getMessage());
                }
            }
        }
        if (listener.getResult() != CFileMergeListener::Running) {
            prompts().message(listener.getResult() == CFileMergeListener::Cancelled
                                  ? "ユーザによって中断しました。"
                                  : "マージファイル展開中にエラーが発生しました。");
            tool->removeFolder(folder);
            return;
        }
        PlayListTool::RestoreInformations *informations = nullptr;
        if (!stage->getRestoreInformations(informations) || !informations || informations->empty())
            return;
        tool->setParentWnd(&m_dialog);
        changing = true;
        if (!tool->restore(library.get(), folder, merges, informations)) {
            prompts().message(RestoreFailed);
            return;
        }
        const std::string &type = m_dialog.getActiveType();
        m_dialog.loadBookList(m_dialog.albumList(), type, m_dialog.getActiveSort());
        m_dialog.loadBookList(m_dialog.myListList(), type, "playlist");
        m_dialog.setModified();
        m_dialog.updateButtons();
        prompts().message(RestoreDone, CMyListBackupPrompts::Information);
    });
}

// ---- conversion ----

void CMyListBackupCommands::OnConvertToAlbum() {
    bool changing = false;
    run("OnConvertToAlbum()", "", &changing, [this, &changing] {
        ComPtr<IPlayListLibrary> library = m_dialog.getLibrary();
        // The source is taken from the list of my lists itself, whichever list is active.
        const int index = m_dialog.getSelectedData(m_dialog.myListList());
        if (index < 0 || !library)
            return;
        const std::string type = m_dialog.getActiveType();
        std::unique_ptr<CPlayListTool> tool = makeTool();
        ComPtr<IPlayListShelf> myLists = tool->getShelf(library.get(), type, "playlist");
        ComPtr<IPlayListBook> book = tool->getBookAt(library.get(), type, "playlist", index);
        ComPtr<IPlayListShelf> albums = tool->getShelf(library.get(), type, "title");
        CConvertAlbumDlg wizard(*tool, prompts().messenger());
        // The wizard gets plain pointers; the ComPtrs above keep the objects alive while it runs
        // and for the conversion after it.
        wizard.setParameters({type, library.get(), myLists.get(), book.get(), albums.get()});
        if (prompts().runConvertAlbumWizard(wizard) != Wizard::IdFinish)
            return;
        CPlayListInnerResourceUpdaterFactory updaters(m_app);
        std::unique_ptr<CPlayListInnerResourceUpdater> updater = updaters.create(type);
        if (updater)
            updater->setWorkRunner(libraryWorkAway);
        const std::string title = wizard.getTitle();
        changing = true;
        if (!tool->convertToAlbum(library.get(), book.get(), albums.get(), updater.get(), title))
            return;
        // convertToAlbum() reports only success or failure, so the new album is looked up by the
        // title given in the wizard in order to be marked as updated.
        if (ComPtr<IPlayListBook> album = tool->getBook(library.get(), type, "title", title)) {
            tool->setBookUpdated(album.get());
            m_dialog.setModified();
        }
        m_dialog.loadBookList(m_dialog.albumList(), type, m_dialog.getActiveSort());
        m_dialog.setModified();
        m_dialog.updateButtons();
    });
}
