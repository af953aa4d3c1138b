// The resource files of books: listing the files chosen books use, giving
// them clash-free names in a new folder, and moving or copying them there.
#include "PlayListToolImpl.h"

#include "ComQuery.h"
#include "StringTable.h"
#include "ToolSupport.h"
#include "playlistops/ParameterFieldIndexesFactory.h"
#include "settings/SettingsStore.h"

#include "kivshell/confine.h"
#include "kivshell/filecopy.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::ask;
using kiv::playlistops::creationText;
using kiv::playlistops::namedItem;
using kiv::playlistops::OperationLog;

namespace {

// The file name of a stored path: what follows its last "\", "/" or ":".
std::string_view storedFileName(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (const char c = path[i - 1]; c == '\\' || c == '/' || c == ':')
            return path.substr(i);
    return path;
}

// Keys, each with a value, held in one text and one table: a listing of
// many thousand paths or names makes no allocation per key.
template <typename Char, typename Value> class KeyTable {
  public:
    using Key = std::basic_string_view<Char>;

    explicit KeyTable(std::size_t expected) {
        m_entries.reserve(expected);
        std::size_t table = 16;
        while (table < expected * 2)
            table *= 2;
        m_slots.assign(table, 0);
    }

    // Room for `count` keys in all, that none of them grows the table.
    void reserve(std::size_t count) {
        m_entries.reserve(count);
        std::size_t table = m_slots.size();
        while (table < count * 2)
            table *= 2;
        if (table != m_slots.size())
            rehash(table);
    }

    // The value under `key`, and whether it was added (with `value`) now.
    std::pair<Value *, bool> emplace(Key key, Value value) {
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            grow();
        const std::size_t hash = std::hash<Key>()(key);
        std::size_t slot = hash & (m_slots.size() - 1);
        for (; m_slots[slot] != 0; slot = (slot + 1) & (m_slots.size() - 1)) {
            Entry &entry = m_entries[m_slots[slot] - 1];
            if (entry.hash == hash && keyOf(entry) == key)
                return {&entry.value, false};
        }
        m_entries.push_back({m_text.size(), key.size(), hash, std::move(value)});
        m_text.append(key);
        m_slots[slot] = m_entries.size();
        return {&m_entries.back().value, true};
    }

  private:
    struct Entry {
        std::size_t offset;
        std::size_t size;
        std::size_t hash;
        Value value;
    };

    Key keyOf(const Entry &entry) const { return Key(m_text).substr(entry.offset, entry.size); }

    void grow() { rehash(m_slots.size() * 2); }

    void rehash(std::size_t size) {
        std::vector<std::size_t> table(size, 0);
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            std::size_t slot = m_entries[i].hash & (table.size() - 1);
            while (table[slot] != 0)
                slot = (slot + 1) & (table.size() - 1);
            table[slot] = i + 1;
        }
        m_slots = std::move(table);
    }

    std::basic_string<Char> m_text;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_slots; // index + 1 into m_entries; 0 free
};

// Names that are no file of a folder get no replacement, so no file
// operation is ever made on them.
bool isNoFileName(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

// A row's path as Windows compares it: without case, "\\" and "/" alike.
std::u16string foldedPath(std::string_view path) {
    return kiv::shell::fileNameMatchKey(kiv::shell::toSlashes(path));
}

// The name an earlier import or row of the operation gave the file a row
// names: the same path, the same file found, or, when the file is no longer
// there to be found, a path that found it.
const std::string *placedName(const PlacedNames &placed, const UsingResourceFile &file) {
    if (auto known = placed.byPath.find(file.path); known != placed.byPath.end())
        return &known->second;
    if (!file.checked)
        return nullptr;
    if (!file.checked->source.empty()) {
        auto known = placed.bySource.find(file.checked->source);
        return known != placed.bySource.end() ? &known->second : nullptr;
    }
    if (file.checked->refusal == "no such file") {
        auto known = placed.byFoldedPath.find(foldedPath(file.path));
        return known != placed.byFoldedPath.end() ? &known->second : nullptr;
    }
    return nullptr;
}

// The number written right after "(" up to the first character that is no
// digit; 0 when there is none or it is negative.
int numberAfter(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX - 1);
    return negative ? 0 : int(value);
}

struct FileState {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
};

// stat, never open: a FIFO or a device named by a row must not block or
// wake anything.
FileState examine(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {true, S_ISREG(info.st_mode), S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0};
}

// examine() of many rows' paths in one folder: a path below the folder is
// looked up from the folder, opened once, instead of from the root each time.
class FolderExaminer {
  public:
    explicit FolderExaminer(const std::string &folder)
        : m_folder(folder), m_prefix(kiv::shell::normalize(folder)) {
        if (!m_prefix.empty() && m_prefix.back() != '/') {
            m_fd = ::open(m_prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            m_prefix += '/';
        }
    }
    ~FolderExaminer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderExaminer(const FolderExaminer &) = delete;
    FolderExaminer &operator=(const FolderExaminer &) = delete;

    FileState examine(const std::string &row) const {
        // A row's path that normalising leaves as it is (most are) is the
        // path below the folder as it stands.
        std::string path;
        const char *relative = row.c_str();
        if (m_fd < 0 || !kiv::shell::isRelative(row) || !kiv::shell::isNormal(row)) {
            path = kiv::shell::combine(m_folder, row);
            if (m_fd < 0 || path.size() <= m_prefix.size() || !path.starts_with(m_prefix))
                return ::examine(path);
            relative = path.c_str() + m_prefix.size();
        }
        // Nothing is found below a folder that is not there.
        if (const char *cut = std::strrchr(relative, '/'); cut && !isFolder({relative, cut}))
            return {};
        struct stat info {};
        if (::fstatat(m_fd, relative, &info, 0) != 0)
            return {};
        return {true, S_ISREG(info.st_mode),
                S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0};
    }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };

    bool isFolder(std::string_view relative) const {
        auto known = m_folders.find(relative);
        if (known == m_folders.end()) {
            struct stat info {};
            const std::string name(relative);
            const bool folder =
                ::fstatat(m_fd, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
            known = m_folders.emplace(name, folder).first;
        }
        return known->second;
    }

    const std::string &m_folder;
    // Whether each folder on the rows' paths is there (links followed).
    mutable std::unordered_map<std::string, bool, Hash, std::equal_to<>> m_folders;
    std::string m_prefix; // the folder's path as combine() writes it, with a "/"
    int m_fd = -1;
};

// A file of a folder of foreign data, as it may be read: the row's path
// relative, without ".." or NUL, not leading out through a link, naming a
// regular file, and in mode 0 (a move) not a link itself. Empty, with the
// reason, when it may not; else `size` is the file's.
std::string outsideSource(kiv::shell::Confiner &folder, std::string_view path, int fileMode,
                          std::string &why, std::uint64_t *size = nullptr) {
    kiv::shell::ConfinedFile file;
    kiv::shell::ConfinedPath confined =
        folder.confine(path, kiv::shell::NameMatch::IgnoreCase, &file);
    if (!confined) {
        why = std::string(kiv::shell::describe(confined.error));
        return {};
    }
    // The file the walk found, under whatever case it has on the disk.
    if (fileMode == 0 && file.link) {
        why = "a symbolic link is not moved";
        return {};
    }
    if (!file.exists) {
        why = "no such file";
        return {};
    }
    if (!file.regular) {
        why = "no regular file";
        return {};
    }
    if (size)
        *size = file.size;
    return std::move(confined.path);
}

// A file for a folder that is packed and removed: a second name of the
// source's own file where the file system allows one (the bytes are the
// same, and stay the source's), else a copy. Only a regular file (links
// followed) is taken, as by a copy.
kiv::shell::FileTransfer linkOrCopyUnflushed(const std::string &source, const std::string &target) {
    struct stat before {};
    if (::stat(source.c_str(), &before) == 0 && S_ISREG(before.st_mode) &&
        ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        // What got the name must be the file that was examined.
        struct stat linked {};
        if (::lstat(target.c_str(), &linked) == 0 && S_ISREG(linked.st_mode) &&
            linked.st_dev == before.st_dev && linked.st_ino == before.st_ino)
            return {true, 0, ""};
        ::unlink(target.c_str());
    }
    return kiv::shell::copyFileUnflushed(source, target);
}

} // namespace

bool ResourceMergeJournal::undo() {
    bool all = true;
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
        if (it->moved)
            all = kiv::shell::moveFile(it->destination, it->source).done && all;
        else
            all = (::unlink(it->destination.c_str()) == 0 || errno == ENOENT) && all;
    }
    transfers.clear();
    return all;
}

bool CPlayListToolImpl::getUsingResourceFiles(
    std::vector<UsingResourceFile> &files, IUnknown *library,
    const std::vector<PlayListTool::ArchiveInformation> &informations, std::string_view typeName,
    const std::string &sourceFolder, CParameterFieldIndexesFactory *factory,
    ResourceMergeJournal::Sources sources, int fileMode) {
    OperationLog log(m_shell, "getUsingResourceFiles");
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary) {
        log.line("spLibrary のインスタンスが見つからない");
        return false;
    }
    if (!factory) {
        log.line("pParameterFieldIndexesFactory のインスタンスが見つからない");
        return false;
    }
    KeyTable<char, bool> listed(0);
    const bool outside = sources == ResourceMergeJournal::Sources::Outside;
    const auto lookedIn = std::make_shared<const std::string>(sourceFolder);
    std::optional<kiv::shell::Confiner> confiner;
    std::optional<FolderExaminer> examiner;
    for (const PlayListTool::ArchiveInformation &information : informations) {
        if (information.type != typeName)
            continue;
        const std::vector<int> *positions = factory->getFieldIndexes(typeName);
        if (!positions)
            continue;
        ComPtr<IPlayListChapter> chapter =
            getChapter(playListLibrary.get(), information.book, CPlayListTool::ParameterChapter);
        if (!chapter)
            continue;
        std::vector<std::string> paths =
            kiv::playlistops::fieldValues(chapter.get(), *positions, m_shell.getDatabase().get());
        if (const std::size_t needed = files.size() + paths.size(); needed > files.capacity())
            files.reserve(std::max(needed, 2 * files.capacity()));
        listed.reserve(files.size() + paths.size());
        for (std::string &path : paths) {
            if (!listed.emplace(path, true).second)
                continue;
            std::uint64_t size = 0;
            std::optional<UsingResourceFile::Check> checked;
            if (path.empty()) {
            } else if (outside) {
                if (!confiner)
                    confiner.emplace(sourceFolder, kiv::shell::Confiner::Entries::Stay);
                std::string why;
                std::string source = outsideSource(*confiner, path, fileMode, why, &size);
                if (source.empty())
                    log.line("読み込まないファイル=" + path + " - " + why, 3);
                checked = UsingResourceFile::Check{lookedIn, fileMode, std::move(source),
                                                   std::move(why), true};
            } else {
                if (!examiner)
                    examiner.emplace(sourceFolder);
                const FileState state = examiner->examine(path);
                size = state.size;
                checked = UsingResourceFile::Check{
                    lookedIn, fileMode, {}, state.exists ? "" : "no such file", false};
            }
            files.push_back({std::move(path), std::uint32_t(size), std::move(checked)});
        }
    }
    log.elapsed();
    return true;
}

ComPtr<_VJPLReplacementResources>
CPlayListToolImpl::createReplacementResources(const std::vector<UsingResourceFile> &files,
                                              std::string_view folderName, PlacedNames *placed) {
    OperationLog log(m_shell, "createReplacementResources");
    // Names compare as a Windows disk compares them: an export lands on one.
    KeyTable<char16_t, const std::string *> takenBy(files.size());
    // A name is the stored file name, or one made for a clash.
    std::vector<std::string_view> names(files.size());
    std::vector<std::string> madeNames;
    std::vector<std::size_t> clashes;
    // Rows that name a file another row names too take that row's name: by
    // the file found (paths in another case, or through "." steps), or, for
    // a path naming no file as it is written, the first file found by a
    // path that differs from it only in case, as Windows would find it.
    // Files that differ only in case are two files, each with a name.
    constexpr std::size_t None = std::size_t(-1);
    std::vector<std::size_t> sameAs(files.size(), None);
    {
        std::map<std::string_view, std::size_t> firstFound;
        std::map<std::u16string, std::size_t> firstOfPath;
        std::vector<std::size_t> unfound;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::optional<UsingResourceFile::Check> &checked = files[i].checked;
            if (isNoFileName(storedFileName(files[i].path)) || !checked)
                continue;
            if (!checked->source.empty()) {
                auto [first, added] = firstFound.emplace(checked->source, i);
                if (!added)
                    sameAs[i] = first->second;
            }
            const bool found =
                checked->outside ? !checked->source.empty() : checked->refusal.empty();
            if (found)
                firstOfPath.emplace(foldedPath(files[i].path), i);
            else if (checked->refusal == "no such file")
                unfound.push_back(i);
        }
        // With no file found there is none to take, and the unfound paths
        // need no folding (an export of an album whose files are all gone).
        if (!firstOfPath.empty())
            for (std::size_t i : unfound)
                if (auto first = firstOfPath.find(foldedPath(files[i].path));
                    first != firstOfPath.end())
                    sameAs[i] = first->second;
    }
    if (placed)
        for (const auto &[key, path] : placed->byName)
            takenBy.emplace(key, &path);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string_view name = storedFileName(files[i].path);
        if (isNoFileName(name))
            continue;
        // A file an earlier import (or row) placed keeps the name it has there.
        if (const std::string *known = placed ? placedName(*placed, files[i]) : nullptr) {
            names[i] = *known;
            sameAs[i] = None;
            continue;
        }
        if (sameAs[i] != None)
            continue;
        auto [taker, added] = takenBy.emplace(kiv::shell::fileNameMatchKey(name), &files[i].path);
        if (added)
            names[i] = name;
        else if (**taker != files[i].path)
            clashes.push_back(i);
    }
    madeNames.reserve(clashes.size());
    for (std::size_t i : clashes) {
        const std::string_view name = storedFileName(files[i].path);
        const std::size_t dot = name.rfind('.');
        const std::string_view extension =
            dot == std::string_view::npos ? std::string_view() : name.substr(dot);
        std::string_view base = name.substr(0, name.size() - extension.size());
        int n = 0;
        if (const std::size_t open = base.rfind('('); open != std::string_view::npos) {
            if (base.find(')', open) != std::string_view::npos)
                n = numberAfter(base.substr(open + 1));
            base = base.substr(0, open);
        }
        for (long long k = n + 1;; ++k) {
            std::string candidate =
                std::string(base) + "(" + std::to_string(k) + ")" + std::string(extension);
            if (takenBy.emplace(kiv::shell::fileNameMatchKey(candidate), &files[i].path).second) {
                names[i] = madeNames.emplace_back(std::move(candidate));
                break;
            }
        }
    }

    // The row taken after is one with a name of its own, or one that takes
    // the name of an earlier row that has.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (std::size_t first = sameAs[i]; first != None) {
            if (sameAs[first] != None)
                first = sameAs[first];
            names[i] = names[first];
        }

    if (placed)
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (names[i].empty())
                continue;
            if (placed->byPath.emplace(files[i].path, names[i]).second)
                placed->byName.emplace(kiv::shell::fileNameMatchKey(names[i]), files[i].path);
            if (files[i].checked && !files[i].checked->source.empty() &&
                placed->bySource.emplace(files[i].checked->source, names[i]).second)
                placed->byFoldedPath.emplace(foldedPath(files[i].path), names[i]);
        }

    ComPtr<_VJPLReplacementResources> set;
    const HRESULT hr = kiv::com::createInstance(kivVJ::ProgIdVJPLReplacementResources, &set);
    if (hr != E_NOINTERFACE)
        check(hr);
    if (!set)
        return nullptr;
    std::string folder = kiv::shell::toSlashes(folderName);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::size_t folderSize = folder.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (names[i].empty())
            continue;
        folder.resize(folderSize);
        folder.append(names[i]);
        ComPtr<_VJPLReplacementResource> added;
        check(set->add(Bstr::fromUtf8(folder), Bstr::fromUtf8(files[i].path), added.put()));
    }
    log.elapsed();
    return set;
}

bool CPlayListToolImpl::measureArchive(
    IUnknown *library, const std::vector<PlayListTool::ArchiveInformation> &informations,
    std::vector<std::unique_ptr<CArchiveInnnerInformation>> &list, std::string_view text) {
    OperationLog log(m_shell, "measureArchive");
    if (!ask<IPlayListLibrary>(library)) {
        log.line("プレイリストライブラリが無効", 4);
        return false;
    }
    std::set<std::string> types;
    for (std::size_t i = 0; i < informations.size(); ++i) {
        if (!informations[i].book) {
            log.line("検証中インデックス" + std::to_string(i) + "のBookが無効", 4);
            return false;
        }
        if (informations[i].type.empty()) {
            log.line("アーカイブ種類が不明", 4);
            return false;
        }
        types.insert(informations[i].type);
    }
    CParameterFieldIndexesFactory factory(m_shell);
    for (const std::string &type : types) {
        log.line("開始 - 素材種類" + type + " のアーカイブ処理");
        ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(type);
        if (!parameter) {
            log.line("生成パラメータオブジェクトのインスタンスが見つからない");
            return false;
        }
        const std::string folder = m_shell.resolvePath(
            creationText(parameter.get(), &_VJPLCreationParameter::get_FolderName), 2);
        auto information = std::make_unique<CArchiveInnnerInformation>();
        information->type = type;
        if (!getUsingResourceFiles(information->files, library, informations, type,
                                   kiv::shell::toSlashes(folder), &factory)) {
            log.line("getUsingResourceFiles() が失敗");
            return false;
        }
        std::int64_t total = 0;
        for (const UsingResourceFile &file : information->files)
            total += file.size;
        PlayListTool::createProgressMarks(information->marks, total,
                                          kiv::playlistops::ResourceMarkStep);
        information->replacementResources = createReplacementResources(information->files, text);
        if (!information->replacementResources) {
            log.line("createReplacementResources() が失敗");
            return false;
        }
        list.push_back(std::move(information));
        log.line("終了 - 素材種類" + type + " のアーカイブ処理");
    }
    log.elapsed();
    return true;
}

bool CPlayListToolImpl::createFolder(const std::string &path) {
    OperationLog log(m_shell, "createFolder");
    struct stat info {};
    bool made = false;
    if (::lstat(path.c_str(), &info) == 0) {
        // A file in the way is somebody's data: it stays.
        made = S_ISDIR(info.st_mode);
        if (!made)
            log.line("フォルダ" + path + " の位置にファイルが存在", 3);
    } else {
        made = ::mkdir(path.c_str(), 0777) == 0;
    }
    if (made)
        log.elapsed();
    return made;
}

int CPlayListToolImpl::generateResourceFileMerge(const std::string &root, std::string_view typeName,
                                                 const std::vector<UsingResourceFile> &files,
                                                 IUnknown *replacementResources,
                                                 const std::vector<std::int64_t> &marks,
                                                 CProgressUI *progress, bool direction,
                                                 int fileMode, ResourceMergeJournal *journal) {
    OperationLog log(m_shell, "generateResourceFileMerge");
    CNullProgressDlg silent;
    if (!progress)
        progress = &silent;
    progress->setText("マージファイルを作成中...");
    if (typeName.empty()) {
        log.line("アーカイブ対象指定は空白です");
        return 2;
    }
    auto replacements = ask<_VJPLReplacementResources>(replacementResources);
    if (!replacements) {
        log.line("spReplacementResources のインスタンスが見つかりません");
        return 2;
    }
    ComPtr<_VJPLCreationParameter> parameter = m_shell.getCreationParameter(typeName);
    if (!parameter)
        throw ComError(E_POINTER);
    const std::string typeFolder = kiv::shell::toSlashes(m_shell.resolvePath(
        creationText(parameter.get(), &_VJPLCreationParameter::get_FolderName), 2));
    const std::string sourceRoot = direction ? typeFolder : kiv::shell::toSlashes(root);
    const std::string destinationRoot = direction ? kiv::shell::toSlashes(root) : typeFolder;
    const bool outside = journal && journal->sources == ResourceMergeJournal::Sources::Outside;

    // Each file is flushed before it is named; the folders their names went
    // into (and, for moves, came out of) are flushed once, on every way out,
    // so before the caller writes a book naming the files.
    // A journal may take the folders for its caller to flush later.
    struct FolderFlushes {
        std::set<std::string> folders;
        ~FolderFlushes() {
            for (const std::string &folder : folders)
                kiv::shell::syncFolder(folder);
        }
    } flushes;
    std::set<std::string> &flushFolders =
        journal && journal->folderFlushes ? *journal->folderFlushes : flushes.folders;
    const bool flushSources = !journal || !journal->temporarySources;
    // Durable copies are written one after another while the disk takes
    // them, and named together at the end; a cancel or an error on the way
    // drops them all (the batch removes what it made).
    const bool batched = fileMode != 0 && (!journal || journal->durable);
    kiv::shell::CopyBatch batch(kiv::shell::FolderFlush::Caller);
    struct BatchedCopy {
        std::size_t index;
        std::string source;
        std::string destination;
    };
    std::vector<BatchedCopy> batchedCopies;
    const auto copyFailed = [&](const std::string &source, const kiv::shell::FileTransfer &done) {
        const std::string why = std::string(done.failedStep) + ": " + std::strerror(done.error);
        log.line("コピー失敗=" + source + " - " + why, 3);
        if (journal) {
            ++journal->failures;
            if (journal->failedTransfers++ == 0)
                journal->firstFailedTransfer = source + " (" + why + ")";
        }
    };
    // Every path is confined below the same two folders.
    std::optional<kiv::shell::Confiner> sourceConfiner, destinationConfiner;
    // The files moved or copied, by source.
    std::map<std::string, std::string> brought;
    std::int64_t total = 0;
    std::size_t mark = 0;
    for (const UsingResourceFile &file : files) {
        if (progress->isCancelled())
            return 1;
        const std::string &key = file.path;
        std::string source;
        bool exists = false;
        if (key.empty() || isNoFileName(storedFileName(key))) {
            // Nothing to bring: counted as done.
            exists = true;
        } else if (outside) {
            // The measure looked at the file already when it read the same
            // folder for the same mode.
            std::string why;
            if (file.checked && file.checked->outside && *file.checked->folder == sourceRoot &&
                file.checked->fileMode == fileMode) {
                source = file.checked->source;
                why = file.checked->refusal;
            } else {
                if (!sourceConfiner)
                    sourceConfiner.emplace(sourceRoot);
                source = outsideSource(*sourceConfiner, key, fileMode, why);
            }
            exists = !source.empty();
            if (!exists && why != "no such file") {
                log.line("取り込まないファイル=" + key + " - " + why, 3);
                ++journal->failures;
                exists = true; // refused, not missing: counted, never brought
                source.clear();
            }
        } else {
            // The measure looked at the file already in the same folder; one
            // that went since fails to copy and is counted. The path of a
            // file that is not there is never used, so it is not made.
            const bool measured =
                file.checked && !file.checked->outside && *file.checked->folder == sourceRoot;
            const bool seenThere = measured && file.checked->refusal.empty();
            if (seenThere || !measured)
                source = kiv::shell::combine(sourceRoot, key);
            exists = measured ? seenThere : examine(source).exists;
        }
        if (!exists) {
            if (fileMode == 0)
                continue;
        } else if (!source.empty() && fileMode != 2) {
            ComPtr<_VJPLReplacementResource> entry;
            check(replacements->getNamedItem(Bstr::fromUtf8(key), entry.put()));
            if (!entry)
                throw ComError(E_POINTER);
            Bstr value;
            check(entry->get_value(value.put()));
            const auto started = std::chrono::steady_clock::now();
            std::string destination;
            if (outside) {
                // The new path is ours, but the folder it lands in is checked too.
                if (!destinationConfiner)
                    destinationConfiner.emplace(destinationRoot);
                const kiv::shell::ConfinedPath confined =
                    destinationConfiner->confine(value.utf8(), kiv::shell::NameMatch::Exact);
                destination = confined.path;
            } else {
                destination = kiv::shell::combine(destinationRoot, value.utf8());
            }
            // A file two rows name is brought there once.
            const auto earlier = brought.find(source);
            const bool there = earlier != brought.end() && earlier->second == destination;
            kiv::shell::FileTransfer done{there};
            if (!destination.empty() && !there) {
                constexpr auto flush = kiv::shell::FolderFlush::Caller;
                if (fileMode == 0)
                    done = kiv::shell::moveFile(source, destination, flush);
                else if (batched)
                    done = batch.add(source, destination);
                else
                    done = linkOrCopyUnflushed(source, destination);
                if (done && fileMode == 0) {
                    flushFolders.insert(kiv::shell::folderForFiles(destination));
                    if (flushSources)
                        flushFolders.insert(kiv::shell::folderForFiles(source));
                }
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            log.line("経過時間=" + std::to_string(ms.count()) +
                     "ms - コピー対象ファイル=" + source);
            if (!done) {
                copyFailed(source, done);
                continue;
            }
            if (!there && batched)
                batchedCopies.push_back({batch.size() - 1, source, destination});
            else if (!there && journal)
                journal->transfers.push_back({source, destination, fileMode == 0});
            brought.emplace(source, destination);
        }
        total += file.size;
        while (mark < marks.size() && total >= marks[mark]) {
            progress->stepIt();
            progress->setText("マージファイル作成中...(" + std::to_string(mark + 1) + "/" +
                              std::to_string(marks.size()) + ")");
            ++mark;
        }
    }
    if (batched) {
        batch.commit();
        for (const BatchedCopy &copy : batchedCopies) {
            if (const kiv::shell::FileTransfer &done = batch.result(copy.index); !done) {
                copyFailed(copy.source, done);
                continue;
            }
            flushFolders.insert(kiv::shell::folderForFiles(copy.destination));
            if (journal)
                journal->transfers.push_back({copy.source, copy.destination, false});
        }
    }
    if (!marks.empty())
        progress->stepIt();
    log.elapsed();
    return 0;
}

bool CPlayListToolImpl::generateResourceFolder(const std::string &root, std::string_view typeName,
                                               std::string &folder, IUnknown *recordSet) {
    OperationLog log(m_shell, "generateResourceFolder");
    if (root.empty()) {
        log.line("ルートパスは空白です");
        return false;
    }
    auto records = ask<IKWBRecordSet>(recordSet);
    if (!records) {
        log.line("spRecordSet のインスタンスが見つかりません");
        return false;
    }
    CSettingsStore store;
    if (!store.attach(records.get())) {
        log.line("レコードセットへのプロファイルオブジェクトによるAttach に失敗");
        return false;
    }
    std::string name;
    std::string candidate;
    for (int n = 1;; ++n) {
        char formatted[32];
        std::snprintf(formatted, sizeof formatted, "merge%04d.files", n);
        name = formatted;
        candidate = kiv::shell::combine(kiv::shell::toSlashes(root), name);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) != 0)
            break;
    }
    if (!createFolder(candidate))
        return false;
    folder = candidate;
    LONG count = 0;
    check(records->get_count(&count));
    ComPtr<IKWBRecord> added;
    check(records->add(nullptr, added.put()));
    store.setIndex(count);
    store.setString("ACHIVE_MERGE_TYPE", typeName);
    store.setString("ACHIVE_MERGE_PATH", kiv::shell::toSlashes(name));
    log.elapsed();
    return true;
}

ComPtr<IKWBRecordSet> CPlayListToolImpl::createRecordSet(unsigned schemeId, unsigned sourceId,
                                                         bool sourceIsXml) {
    OperationLog log(m_shell, "createRecordSet");
    const std::optional<std::string_view> scheme = PlayListTool::loadString(schemeId);
    const std::optional<std::string_view> source = PlayListTool::loadString(sourceId);
    if (!scheme || !source) {
        log.line("文字列がない,スキーマ=" + std::to_string(schemeId) +
                 ",ソース=" + std::to_string(sourceId));
        return nullptr;
    }
    const std::string schemePath = m_shell.resolvePath(*scheme, 0);
    const std::string sourceText =
        sourceIsXml ? std::string(*source) : m_shell.resolvePath(*source, 1);
    ComPtr<ITrove> database = m_shell.getDatabase();
    ComPtr<IKWBRecordSet> set;
    if (database)
        check(database->createRecordSet(set.put()));
    if (!set) {
        log.line("レコードセットのインスタンス生成に失敗");
        return nullptr;
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(set->loadXml(Bstr::fromUtf8(schemePath), stPath, Bstr::fromUtf8(sourceText),
                       sourceIsXml ? stXML : stPath, &loaded));
    if (loaded != VARIANT_TRUE) {
        log.line("レコードセットのロードに失敗,スキーマファイル=" + schemePath +
                 ",ソースファイル=" + (sourceIsXml ? std::string("[XML指定]") : sourceText));
        return nullptr;
    }
    log.elapsed();
    return set;
}
