// Export of one album or my list as a book file with its resource files in a
// ".files" folder beside it, and reading the attributes of a book file.
#include "PlayListToolImpl.h"

#include "ComQuery.h"
#include "ToolSupport.h"

#include "kivshell/atomicfile.h"
#include "kivshell/filecopy.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::ask;
using kiv::playlistops::OperationLog;
using kiv::playlistops::tagNameOf;

namespace {

// Whether anything is called `name` in the folder, as a disk that ignores
// case would find it.
bool anythingNamed(const std::string &folder, std::string_view name) {
    struct stat info {};
    const std::string exact = kiv::shell::combine(folder, name);
    // lstat does not follow links, so a link that leads nowhere also counts as a taken name; mkdir
    // would fail on it as well.
    if (::lstat(exact.c_str(), &info) == 0)
        return true;
    return kiv::shell::findInFolder(folder.empty() ? "." : folder, name).has_value();
}

// The copies of a failed or cancelled export and the folder it made go;
// whatever else is in the folder by then keeps it.
void removeExportFolder(ResourceMergeJournal &journal, const std::string &folder) {
    // The copies must go first: rmdir takes only an empty folder and fails, leaving it in place,
    // while a foreign file is still inside.
    journal.undo();
    ::rmdir(folder.c_str());
    kiv::shell::syncFolder(kiv::shell::folderOf(folder));
}

} // namespace

// Returns 0 when the book and its copies are written, 2 on a refusal or failure, and otherwise the
// merge's own code. Every test that writes nothing comes before the mkdir; from there on each
// failing return goes through removeExportFolder(). The book file is written last, so a failed
// copy leaves an older book of that name as it was.
int CPlayListToolImpl::export_(std::string_view path, IUnknown *library,
                               const PlayListTool::ArchiveInformation &information) {
    OperationLog log(m_shell, "export");
    // Both texts describe the latest run, so they are emptied before the first return; otherwise a
    // refusal of an earlier run would be read as the reason for this one.
    m_copyFailure.clear();
    m_refusal.clear();
    if (path.empty()) {
        log.line("ファイル名が無効", 3);
        return 2;
    }
    if (!ask<IPlayListLibrary>(library)) {
        log.line("プレイリストライブラリが無効", 4);
        return 2;
    }
    const std::string file = kiv::shell::toSlashes(path);
    const std::string parent = kiv::shell::folderOf(file);
    const std::string folderName = std::string(kiv::shell::baseName(file)) + ".files";
    const std::string folder = kiv::shell::combine(parent, folderName);
    // A link is followed to the file it names, which the book replaces; the
    // folder of copies stays beside the name given, where the rows find it.
    const std::string target = kiv::shell::saveTargetOf(file);
    if (target.empty()) {
        m_refusal = "エクスポート先 " + file +
                    " はファイルではないものへのリンクです。別のファイル名を指定してください。";
        log.line(m_refusal, 3);
        return 2;
    }
    // A path ending in a slash has no file name to write to. The folder name must be free in any
    // letter case, since on a disk that ignores case the copies would land in the folder already
    // there.
    if (kiv::shell::fileName(file).empty() || anythingNamed(parent, folderName)) {
        log.line("既にリソースフォルダ" + folder + " が存在", 4);
        return 2;
    }
    std::vector<std::unique_ptr<CArchiveInnnerInformation>> measured;
    // The measuring works on a list of books and groups their files by list type, so one book
    // gives the one entry read through front() below; an empty list has to be refused here for
    // that reason.
    if (!measureArchive(library, {information}, measured, folderName) || measured.empty()) {
        log.line("変換元情報の取得に失敗", 4);
        return 2;
    }
    // The name as given goes into the message, while the resolved target is what gets compared.
    // With true, a target lying in a folder that holds one of the book's own resource files is
    // refused too, not just one that is such a file.
    m_refusal = ownFileClash(file, target, library, {information}, measured, true);
    if (!m_refusal.empty()) {
        log.line(m_refusal, 3);
        return 2;
    }
    // The folder must be new: only then may a failure take it away again.
    if (::mkdir(folder.c_str(), 0777) != 0) {
        // Also reached when the name was taken after the check above, as mkdir fails on an
        // existing name. Nothing is removed here, because the folder is not this run's.
        log.line("リソースフォルダ" + folder + " の作成に失敗", 4);
        return 2;
    }
    ResourceMergeJournal journal;
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(information.type);
    const CArchiveInnnerInformation &first = *measured.front();
    int result = 0;
    {
        // The progress window lives only in this block, so it is gone before the result is handled
        // and the book is written.
        std::unique_ptr<CProgressUI> progress = createProgressUI(int(first.marks.size()), true);
        progress->setRange(0, int(first.marks.size()));
        progress->setPos(0);
        progress->setStep(1);
        // With true the first argument is the folder copied into; stageImport() passes false and
        // gives the folder to read from in the same place.
        result = generateResourceFileMerge(parent, information.type, first.files,
                                           first.replacementResources.get(), first.marks,
                                           progress.get(), true, 1, &journal);
    }
    // A copy that did not arrive would leave the book pointing at nothing.
    if (result == 0 && journal.failures > 0) {
        // The merge can return 0 although single files failed, so the journal's count decides.
        // Setting 2 sends this case through the same clean-up as a failed merge.
        m_copyFailure = journal.firstFailedTransfer;
        result = 2;
    }
    if (result != 0) {
        log.line("generateResourceFileMerge() の呼び出しに失敗");
        removeExportFolder(journal, folder);
        return result;
    }
    // The resolved target is written, not the name given, so a link stays a link and the file
    // behind it is replaced.
    if (!exportBook(target, library, information.book, parameter.get(),
                    first.replacementResources.get())) {
        log.line("exportBook() の呼び出しに失敗");
        removeExportFolder(journal, folder);
        return 2;
    }
    log.elapsed();
    return 0;
}

// Splits the path and leaves the writing to the play list manager. Ordinary failures come back as
// false, while a failed COM call throws through check(), so callers meet both.
bool CPlayListToolImpl::exportBook(std::string_view path, IUnknown *library, IUnknown *book,
                                   IUnknown *parameter, IUnknown *replacementResources) {
    OperationLog log(m_shell, "exportBook");
    if (path.empty()) {
        log.line("エクスポート先フォルダが空白");
        return false;
    }
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary) {
        log.line("ライブラリのインスタンス取得に失敗");
        return false;
    }
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListBook) {
        log.line("エクスポート元ブックのインスタンス取得に失敗");
        return false;
    }
    log.line("エクスポート元ブック名=" + tagNameOf(playListBook.get()));
    auto creation = ask<_VJPLCreationParameter>(parameter);
    if (!creation)
        return false;
    const std::string file = kiv::shell::toSlashes(path);
    const std::string folder = kiv::shell::folderOf(file);
    // For "out/Mix.xml" the folder is "out" and the name "Mix.xml"; the manager takes them as
    // separate arguments.
    const std::string name(kiv::shell::fileName(file));
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager) {
        log.line("プレイリストツールのインスタンス取得に失敗");
        return false;
    }
    auto replacements = ask<_VJPLReplacementResources>(replacementResources);
    if (!replacements) {
        // convertToAlbum() passes no replacements, so an empty set is made for the manager's call.
        // E_NOINTERFACE is let through to the null test below, which logs it and returns false;
        // other errors throw.
        const HRESULT hr =
            kiv::com::createInstance(kivVJ::ProgIdVJPLReplacementResources, &replacements);
        if (hr != E_NOINTERFACE)
            check(hr);
    }
    if (!replacements) {
        log.line("リソース置換オブジェクトのインスタンス取得に失敗");
        return false;
    }
    VARIANT_BOOL written = VARIANT_FALSE;
    // A bare file name has an empty folder and is sent as ".", the current one. The call can
    // succeed and still report through the flag that no book was written, so both are checked.
    check(manager->exportBook(Bstr::fromUtf8(folder.empty() ? "." : folder), Bstr::fromUtf8(name),
                              Bstr::fromUtf8(""), playListLibrary.get(), playListBook.get(),
                              creation.get(), replacements.get(), &written));
    log.elapsed();
    return written == VARIANT_TRUE;
}

// Loads the book file through the attribute schema of its list type and reads three fields from
// the "attribute" chapter. Returns true only when a uuid was found; type and title may be filled
// even when it returns false.
bool CPlayListToolImpl::getBookFileAttributes(std::string_view path,
                                              PlayListTool::PlayListInfomation *information,
                                              IUnknown *library, IUnknown *parameter) {
    if (path.empty() || !information)
        return false;
    const std::string file = kiv::shell::toSlashes(path);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto creation = ask<_VJPLCreationParameter>(parameter);
    ComPtr<_kivVJSchemaNamedMap> schemas = m_shell.getSchemaNamedMap();
    ComPtr<ITrove> database = m_shell.getDatabase();
    if (!playListLibrary || !creation || !schemas || !database)
        return false;
    Bstr schemaPath;
    check(creation->get_AttributeSchema(schemaPath.put()));
    ComPtr<IKWBSchema> schema;
    check(schemas->getNamedItem(schemaPath.get(), schema.put()));
    if (!schema)
        return false;
    ComPtr<IKWBConnection> connection;
    check(database->createConnection(connection.put()));
    if (!connection)
        return false;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(connection->loadFile(Bstr::fromUtf8(file), &loaded));
    if (loaded != VARIANT_TRUE)
        return false;
    ComPtr<IPlayListChapter> chapter;
    check(playListLibrary->createChapter(schema.get(), connection.get(),
                                         Bstr::fromUtf8("attribute"), chapter.put()));
    if (!chapter || !utility())
        return false;
    // Cleared only once the file is loaded, so the earlier returns leave the caller's structure
    // untouched.
    information->found = 0;
    struct Key {
        const char *name;
        std::string PlayListTool::PlayListInfomation::*text;
        int bit;
    };
    for (const Key &key : {Key{"type", &PlayListTool::PlayListInfomation::type, 1},
                           Key{"title", &PlayListTool::PlayListInfomation::title, 2},
                           Key{"Uuid", &PlayListTool::PlayListInfomation::uuid, 4}}) {
        // A missing field keeps its old text and leaves its bit clear, so the bits in found, not
        // the texts, tell what was read.
        ComPtr<IKWBField> field = getAttributeField(chapter.get(), key.name);
        if (!field)
            continue;
        Bstr value;
        check(field->get_value(value.put()));
        information->*key.text = value.utf8();
        information->found |= key.bit;
    }
    // A file with title and uuid gives 2 | 4 = 6, and 6 & 4 is set: true. One with type and title
    // gives 1 | 2 = 3, and 3 & 4 is 0: false.
    return (information->found & 4) != 0;
}
