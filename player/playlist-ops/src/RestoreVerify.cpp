// Reading archive lists, and checking restore entries against each other and
// against the library.
#include "PlayListToolImpl.h"
#include "RestoreLists.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/RestoreObjects.h"
#include "playlistops/VerifyChecker.h"
#include "settings/SettingsStore.h"

#include "ComQuery.h"
#include "kivcom/com.h"
#include "kivshell/confine.h"
#include "kivshell/path.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::playlistops::ask;
using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;

namespace {

std::string stringOf(const CSettingsStore &store, std::string_view key) {
    std::string value;
    store.getString(key, value);
    return value;
}

bool readFile(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
    return bool(in) || in.eof();
}

} // namespace

namespace PlayListTool {

ArchiveListReader::Outcome ArchiveListReader::open(const std::string &listFile,
                                                   std::string &playLists, std::string &merges) {
    std::string text;
    if (!readFile(listFile, text) || hasDocumentTypeDeclaration(text))
        return ListUnreadable;
    // Read from the file, so that its declared encoding decodes it.
    CSettingsStore store;
    if (!store.openXml(m_shell.resolvePath(ArchiveScheme, 0), CSettingsStore::SourcePath, listFile,
                       CSettingsStore::SourcePath) ||
        store.getCount() < 1)
        return ListUnreadable;
    store.setIndex(0);
    if (!store.getString(KeyPlayLists, playLists))
        return NoPlayLists;
    if (!store.getString(KeyMerges, merges))
        return NoMerges;
    return Opened;
}

bool ArchiveListReader::readRestoreInformations(const std::string &playLists,
                                                const std::string &folder,
                                                RestoreInformations &entries) {
    if (playLists.empty() || folder.empty() || hasDocumentTypeDeclaration(playLists))
        return false;
    CSettingsStore store;
    if (!store.openXml(m_shell.resolvePath(ArchivePlayListScheme, 0), CSettingsStore::SourcePath,
                       playLists, CSettingsStore::SourceXml))
        return false;
    const std::int32_t count = store.getCount();
    entries.reserve(entries.size() + std::size_t(count));
    kiv::shell::Confiner books(folder);
    for (std::int32_t i = 0; i < count; ++i) {
        store.setIndex(i);
        RestoreInformation entry;
        entry.strType = stringOf(store, KeyPlayListType);
        entry.strTitle = stringOf(store, KeyPlayListTitle);
        entry.strNameSpace = stringOf(store, KeyPlayListNameSpace);
        // A book path that is absolute, climbs with "..", names a drive or
        // a server, or leads out through a link names no book.
        const kiv::shell::ConfinedPath path = books.confine(stringOf(store, KeyPlayListPath));
        if (path)
            entry.strPath = path.path;
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace PlayListTool

// ---------------------------------------------------------------- checkers

bool CVerifyCheckerComposit::add(CVerifyChecker *checker) {
    if (!checker)
        return false;
    m_checkers.emplace_back(checker);
    return true;
}

bool CVerifyCheckerComposit::doVerify(IUnknown *library, RestoreInformation &entry) {
    for (const auto &checker : m_checkers) {
        if (!checker->doVerify(library, entry))
            return false;
        if (entry.nStatus != 0)
            return true;
    }
    return true;
}

bool CVerifyCheckerNoImport::doVerify(IUnknown *, RestoreInformation &entry) {
    entry.nStatus = 0;
    return true;
}

bool CVerifyCheckerRerouceExists::doVerify(IUnknown *, RestoreInformation &entry) {
    // Only a regular file is read as a book: a folder of the same name is none.
    std::error_code ec;
    entry.nStatus = !entry.strPath.empty() && fs::is_regular_file(entry.strPath, ec) ? 0 : 8;
    return true;
}

bool CVerifyCheckerParameter::doVerify(IUnknown *library, RestoreInformation &entry) {
    const std::string prefix = "CVerifyCheckerParameter::doVerify(): ";
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary) {
        m_shell.writeLog(4, prefix + "ライブラリオブジェクトのインスタンス取得に失敗");
        return false;
    }
    entry.nStatus = 9;
    if (entry.strType.empty()) {
        m_shell.writeLog(1, prefix + "アーカイブ種類が不明");
        return true;
    }
    if (playListLibrary != m_pLibrary) {
        m_pLibrary = playListLibrary;
        m_pStackMap.reset();
        ComPtr<IPlayListStacks> stacks;
        check(playListLibrary->get_stacks(stacks.put()));
        if (stacks)
            check(playListLibrary->createNamedNodeMap(stacks.get(), m_pStackMap.put()));
    }
    ComPtr<IPlayListNode> stack;
    if (m_pStackMap)
        check(m_pStackMap->getNamedItem(Bstr::fromUtf8(entry.strType), stack.put()));
    if (!stack) {
        m_shell.writeLog(1, prefix + "ノードオブジェクトの取得に失敗");
        return true;
    }
    if (!entry.strNameSpace.empty() && entry.strNameSpace != "playlist") {
        m_shell.writeLog(1, prefix + "playlist以外の名前空間が利用された");
        return true;
    }
    const std::string *title = entry.nMethod == PlayListTool::rmImport ? &entry.strTitle
                               : entry.nMethod == PlayListTool::rmRenameToNewElement
                                   ? &entry.strNewTitle
                                   : nullptr;
    if (title && title->empty()) {
        m_shell.writeLog(1, prefix + "タイトルが空白");
        return true;
    }
    if (title && title->find('&') != std::string::npos) {
        entry.nStatus = 6;
        m_shell.writeLog(1, prefix + "'&'が含まれたタイトルは復元できない");
        return true;
    }
    entry.nStatus = 0;
    return true;
}

bool CVerifyCheckerOverlapTitle::initialize(bool titleCandidate, bool find) {
    m_bTitleCandidate = titleCandidate;
    m_bFind = find;
    m_shell.writeLog(
        1, std::string("CVerifyCheckerOverlapTitle::initialize(): m_bTitleCandidate=") +
               (titleCandidate ? "true" : "false") + ",m_bFind=" + (find ? "true" : "false"));
    return true;
}

bool CVerifyCheckerOverlapTitle::doVerify(IUnknown *library, RestoreInformation &entry) {
    const std::string prefix = "CVerifyCheckerOverlapTitle::doVerify(): ";
    auto playListLibrary = ask<IPlayListLibrary>(library);
    if (!playListLibrary) {
        m_shell.writeLog(4, prefix + "ライブラリオブジェクトのインスタンス取得に失敗");
        return false;
    }
    entry.nStatus = m_bTitleCandidate && m_bFind ? 5 : m_bFind ? 3 : m_bTitleCandidate ? 4 : 2;
    const std::string &name = m_bTitleCandidate ? entry.strNewTitle : entry.strTitle;
    const std::string shelf = entry.strNameSpace.empty() ? "title" : entry.strNameSpace;

    if (playListLibrary != m_library) {
        m_library = playListLibrary;
        m_books.clear();
    }
    auto key = std::make_pair(entry.strType, shelf);
    auto it = m_books.find(key);
    if (it == m_books.end()) {
        ComPtr<IPlayListNamedNodeMap> map;
        if (ComPtr<IPlayListShelf> found = m_tool.getShelf(library, entry.strType, shelf)) {
            ComPtr<IPlayListBooks> books;
            check(found->get_books(books.put()));
            if (books)
                check(playListLibrary->createNamedNodeMap(books.get(), map.put()));
        }
        it = m_books.emplace(std::move(key), std::move(map)).first;
    }
    ComPtr<IPlayListNode> book;
    if (!name.empty() && it->second)
        check(it->second->getNamedItem(Bstr::fromUtf8(name), book.put()));
    const bool found = bool(ask<IPlayListBook>(book.get()));
    if (m_bFind && !found)
        m_shell.writeLog(1, prefix + "タイトル" + name + " が見つからない");
    else if (!m_bFind && found)
        m_shell.writeLog(1, prefix + "タイトル" + name + " が見つかった");
    else
        entry.nStatus = 0;
    return true;
}

CVerifyChecker *CVerifyCheckerFactory::create(int method) {
    if (method == PlayListTool::rmNoImport)
        return new CVerifyCheckerNoImport;
    if (method != PlayListTool::rmImport && method != PlayListTool::rmOverWrite &&
        method != PlayListTool::rmRenameToNewElement)
        return nullptr;
    auto composite = std::make_unique<CVerifyCheckerComposit>();
    composite->add(new CVerifyCheckerRerouceExists);
    composite->add(new CVerifyCheckerParameter(m_shell));
    auto title = std::make_unique<CVerifyCheckerOverlapTitle>(m_shell, m_tool);
    title->initialize(method == PlayListTool::rmRenameToNewElement,
                      method == PlayListTool::rmOverWrite);
    composite->add(title.release());
    return composite.release();
}

// ---------------------------------------------------------------- tool operations

bool CPlayListToolImpl::getOverlapIndexes(const RestoreInformations &entries,
                                          std::vector<int> &indexes) {
    if (entries.empty())
        return false;
    indexes.clear();
    // Albums and my lists apart; per list type the names taken so far.
    std::map<std::string, std::set<std::string>> albums, myLists;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RestoreInformation &entry = entries[i];
        auto &names = (entry.strNameSpace.empty() ? albums : myLists)[entry.strType];
        const std::string *name =
            entry.nMethod == PlayListTool::rmImport || entry.nMethod == PlayListTool::rmOverWrite
                ? &entry.strTitle
            : entry.nMethod == PlayListTool::rmRenameToNewElement ? &entry.strNewTitle
                                                                  : nullptr;
        if (!name || !names.insert(*name).second)
            indexes.push_back(int(i));
    }
    return true;
}

bool CPlayListToolImpl::verifyRestoreInformation(IUnknown *library, RestoreInformations &entries,
                                                 std::vector<int> &indexes) {
    const std::string prefix = "CPlayListToolImpl::verifyRestoreInformation(): ";
    m_shell.writeLog(1, prefix + "call");
    struct Finish {
        CPlayListShellInterface &shell;
        std::string text;
        ~Finish() { shell.writeLog(1, text); }
    } finish{m_shell, prefix + "finish"};
    if (!ask<IPlayListLibrary>(library)) {
        m_shell.writeLog(1, prefix + "ライブラリのインスタンスが無効");
        return false;
    }
    if (entries.empty()) {
        m_shell.writeLog(1, prefix + "リストア情報に含まれる要素が無い");
        return false;
    }
    m_shell.writeLog(1, prefix + "開始 - リストア方法ごとの要素チェック");
    static constexpr const char *methodNames[] = {"rmNoImport", "rmImport", "rmOverWrite",
                                                  "rmRenameToNewElement"};
    CVerifyCheckerFactory factory(m_shell, *this);
    std::map<int, std::unique_ptr<CVerifyChecker>> checkers;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        RestoreInformation copy = entries[i];
        const int method = copy.nMethod;
        m_shell.writeLog(
            1, prefix + "i=" + std::to_string(i) + ",リストア方法=" +
                   (method >= 0 && method <= 3 ? methodNames[method] : "不明なりストア方法"));
        auto it = checkers.find(method);
        if (it == checkers.end())
            it = checkers.emplace(method, std::unique_ptr<CVerifyChecker>(factory.create(method)))
                     .first;
        if (!it->second || !it->second->doVerify(library, copy)) {
            m_shell.writeLog(1, prefix + "pChecker->doVerify() = false,i = " + std::to_string(i));
            m_shell.writeLog(1, prefix + "中断 - リストア方法ごとの要素チェック");
            return false;
        }
        entries[i] = std::move(copy);
        if (entries[i].nStatus != 0)
            indexes.push_back(int(i));
    }
    m_shell.writeLog(1, prefix + "終了 - リストア方法ごとの要素チェック");
    return true;
}

bool CPlayListToolImpl::getMergeFolders(const std::string &mergeXml, const std::string &folder,
                                        std::map<std::string, std::string> &folders) {
    std::error_code ec;
    if (mergeXml.empty() || folder.empty() || !fs::is_directory(folder, ec) ||
        PlayListTool::hasDocumentTypeDeclaration(mergeXml))
        return false;
    CSettingsStore store;
    if (!store.openXml(m_shell.resolvePath(PlayListTool::ArchiveMergeScheme, 0),
                       CSettingsStore::SourcePath, mergeXml, CSettingsStore::SourceXml))
        return false;
    // Files are moved out of these folders: each must be one merge folder
    // right in the extraction folder, not a path leading anywhere else.
    std::map<std::string, std::string> found;
    const std::int32_t count = store.getCount();
    kiv::shell::Confiner mergeFolders(folder);
    for (std::int32_t i = 0; i < count; ++i) {
        store.setIndex(i);
        const std::string type = stringOf(store, PlayListTool::KeyMergeType);
        const std::string path =
            kiv::shell::toBackslashes(stringOf(store, PlayListTool::KeyMergePath));
        if (!PlayListTool::isMergeFolderName(path))
            return false;
        const kiv::shell::ConfinedPath confined = mergeFolders.confine(path);
        if (!confined || !fs::is_directory(fs::symlink_status(confined.path, ec)))
            return false;
        found.emplace(type, confined.path);
    }
    for (auto &[type, path] : found)
        folders.emplace(type, path);
    return true;
}
