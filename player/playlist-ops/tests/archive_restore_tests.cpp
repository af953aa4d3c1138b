#include "RestoreTestSupport.h"

#include "playlistops/LibraryNodes.h"
#include "playlistops/ParameterFieldIndexesFactory.h"
#include "playlistops/RestoreObjects.h"

#include "kivcom/flushes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using kiv::com::ComPtr;
using PlayListTool::ArchiveInformation;
using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;
using namespace lumoratest;

// A silent sink that starts answering "cancelled" once the text it shows
// begins with `from`.
class CancelFrom : public CNullProgressDlg {
  public:
    explicit CancelFrom(std::string from) : m_from(std::move(from)) {}
    bool isCancelled() override { return m_cancelling; }
    void setText(std::string_view text) override {
        if (text.starts_with(m_from))
            m_cancelling = true;
    }

  private:
    std::string m_from;
    bool m_cancelling = false;
};

class ArchiveWriting : public RestoreFixture {
  protected:
    ArchiveInformation albumInfo(const std::string &title, const std::string &type = "PlayList") {
        held.push_back(album(title, type));
        return {type, held.back().get(), ""};
    }
    ArchiveInformation myListInfo(const std::string &title, const std::string &type = "PlayList") {
        held.push_back(myList(title, type));
        return {type, held.back().get(), "playlist"};
    }
    // The archive's entries, extracted by the archiver.
    std::vector<std::string> entriesOf(const fs::path &archive) {
        const fs::path target = work / "x";
        fs::remove_all(target);
        fs::create_directories(target);
        KIVArchiver::CSimpleArchive reader;
        EXPECT_TRUE(reader.extract(archive.string(), target.string(), nullptr, nullptr));
        std::vector<std::string> names;
        for (const auto &entry : fs::recursive_directory_iterator(target))
            names.push_back(fs::relative(entry.path(), target).string() +
                            (entry.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }
    // The list of an archive as the restore's first two stages read it.
    struct ReadList {
        std::unique_ptr<CPlayListRestoreObject> stage, list;
        RestoreInformations *entries = nullptr;
    };
    ReadList readList(const fs::path &archive) {
        CPlayListRestoreObjectFactory factory(*app);
        ReadList read;
        read.stage.reset(factory.createArchiveFile(library.get(), archive.string()));
        read.list.reset(read.stage->createNext());
        if (read.list)
            read.list->getRestoreInformations(read.entries);
        return read;
    }
    std::vector<ComPtr<IPlayListBook>> held;
};

TEST_F(ArchiveWriting, BooksAreNumberedByTheirPlaceInTheChoice) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Ten"), albumInfo("Closing"), myListInfo("Favourites")}),
              0);
    const std::vector<std::string> names = entriesOf(out);
    for (const char *name :
         {"ArchiveList.xml", "playlist/", "playlist/playlist0000.xml", "playlist/playlist0001.xml",
          "mylist/", "mylist/playlist/", "mylist/playlist/playlist0002.xml", "merge0001.files/"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::count_if(
                  names.begin(), names.end(),
                  [](const std::string &n) { return n.starts_with("merge") && n.ends_with("/"); }),
              1);
    // The books stay; nothing is left in the temporary folder.
    EXPECT_TRUE(album("Ten"));
    EXPECT_TRUE(qelFolders().empty());

    // Read back by the restore side: export order, name space for the my list only.
    ReadList read = readList(out);
    ASSERT_TRUE(read.list);
    RestoreInformations *entries = read.entries;
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].strTitle, "Ten");
    EXPECT_EQ((*entries)[1].strTitle, "Closing");
    EXPECT_EQ((*entries)[2].strTitle, "Favourites");
    EXPECT_EQ((*entries)[0].strNameSpace, "");
    EXPECT_EQ((*entries)[1].strNameSpace, "");
    EXPECT_EQ((*entries)[2].strNameSpace, "playlist");
}

// Titles that XML and the list's embedded texts treat specially come back
// from the list exactly as the books hold them.
TEST_F(ArchiveWriting, TitlesReadBackExactly) {
    const std::vector<std::string> titles = {"a<b>&c\"d'e",
                                             "  blanks around  ",
                                             "two\nlines",
                                             "tab\there",
                                             "cr\r\nlf",
                                             "lone\rcr",
                                             "\xF0\x9F\x8E\xB5 note",
                                             "ns:name",
                                             "]]> end",
                                             "&amp; said",
                                             "\xE3\x83\x9E\xE3\x82\xA4"};
    std::vector<ArchiveInformation> infos;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        ComPtr<IPlayListBook> book = addMyList("T" + std::to_string(i));
        ASSERT_TRUE(book) << i;
        ASSERT_TRUE(SUCCEEDED(book->put_tagName(kiv::com::Bstr::fromUtf8(titles[i])))) << i;
        held.push_back(book);
        infos.push_back({"PlayList", book.get(), "playlist"});
    }
    const fs::path out = work / "titles.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(), infos), 0);
    ReadList read = readList(out);
    ASSERT_TRUE(read.list);
    RestoreInformations *entries = read.entries;
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ((*entries)[i].strTitle, titles[i]) << i;
        EXPECT_EQ((*entries)[i].strNameSpace, "playlist") << i;
        EXPECT_EQ((*entries)[i].strType, "PlayList") << i;
        EXPECT_TRUE(fs::is_regular_file((*entries)[i].strPath)) << i;
    }
    // Restored over themselves, each book keeps its title and is found by it.
    std::string folder, merges;
    read.list->getTemporaryFolder(folder);
    read.list->getMergeInformation(merges);
    KIVArchiver::CSimpleArchive archiver;
    CRestorePlayListFilter filter(true);
    ASSERT_TRUE(archiver.extract(out.string(), folder, &filter, nullptr));
    for (RestoreInformation &entry : *entries)
        entry.nMethod = PlayListTool::rmOverWrite;
    ASSERT_TRUE(tool->restore(library.get(), folder, merges, entries));
    for (std::size_t i = 0; i < titles.size(); ++i) {
        ComPtr<IPlayListBook> restored = myList(titles[i]);
        ASSERT_TRUE(restored) << i;
        EXPECT_NE(restored.get(), held[i].get()) << i;
    }
}

TEST_F(ArchiveWriting, MergeFoldersFollowTheTypeNames) {
    const fs::path out = work / "two.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Set A", "LinkMovie")}),
              0);
    std::string merges;
    ReadList read = readList(out);
    ASSERT_TRUE(read.list);
    read.list->getMergeInformation(merges);
    const std::size_t linkMovie = merges.find("LinkMovie");
    const std::size_t playList = merges.find("PlayList");
    ASSERT_NE(linkMovie, std::string::npos) << merges;
    EXPECT_LT(linkMovie, merges.find("merge0001.files")) << merges;
    EXPECT_LT(merges.find("merge0001.files"), playList) << merges;
    EXPECT_LT(playList, merges.find("merge0002.files")) << merges;
}

TEST_F(ArchiveWriting, OperationsAndFileNames) {
    EXPECT_EQ(tool->archive(0, "", library.get(), {albumInfo("Ten")}), 2);
    EXPECT_EQ(tool->archive(1, "", library.get(), {albumInfo("Ten")}), 2);
    EXPECT_EQ(tool->archive(3, (work / "x.qar").string(), library.get(), {albumInfo("Ten")}), 2);
    EXPECT_TRUE(album("Ten"));
    // Delete only: nothing written.
    EXPECT_EQ(tool->archive(2, "", library.get(), {albumInfo("Ten"), myListInfo("Favourites")}), 0);
    EXPECT_FALSE(album("Ten"));
    EXPECT_FALSE(myList("Favourites"));
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(ArchiveWriting, ACancelWhileWritingLeavesTheOlderFileAndTheBooks) {
    const fs::path out = work / "older.qar";
    kiv::test::writeFile(out, "older");
    tool->setProgressFactory(
        [](int, bool) { return std::make_unique<CancelFrom>("アーカイブファイル を作成中"); });
    EXPECT_EQ(
        tool->archive(1, out.string(), library.get(), {albumInfo("Ten"), albumInfo("Closing")}), 1);
    EXPECT_EQ(kiv::test::readFile(out), "older");
    EXPECT_TRUE(album("Ten"));
    EXPECT_TRUE(album("Closing"));
    EXPECT_TRUE(qelFolders().empty());
    // A cancel while preparing.
    tool->setProgressFactory(
        [](int, bool) { return std::make_unique<CancelFrom>("アーカイブの準備"); });
    EXPECT_EQ(tool->archive(1, out.string(), library.get(), {albumInfo("Ten")}), 1);
    EXPECT_TRUE(album("Ten"));
}

TEST_F(ArchiveWriting, AFailureDeletesNoBook) {
    // A folder where the archive file should go.
    fs::create_directories(work / "taken.qar");
    EXPECT_EQ(tool->archive(1, (work / "taken.qar").string(), library.get(), {albumInfo("Ten")}),
              2);
    EXPECT_EQ(tool->archive(1, (work / "none/out.qar").string(), library.get(), {albumInfo("Ten")}),
              2);
    EXPECT_TRUE(album("Ten"));
    EXPECT_TRUE(qelFolders().empty());
    // A resource that cannot be copied fails the archive.
    fs::remove(dataFolder() / "Movies/clips/r3.swf");
    fs::create_directories(dataFolder() / "Movies/clips/r3.swf");
    kiv::test::writeFile(dataFolder() / "Movies/clips/r3.swf/inside", "x");
    EXPECT_EQ(tool->archive(1, (work / "out.qar").string(), library.get(), {albumInfo("Ten")}), 2);
    EXPECT_TRUE(album("Ten"));
    EXPECT_FALSE(fs::exists(work / "out.qar"));
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(ArchiveWriting, AGoodMoveDeletesTheBooks) {
    const fs::path out = work / "moved.qar";
    EXPECT_EQ(tool->archive(1, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Favourites")}),
              0);
    EXPECT_FALSE(album("Closing"));
    EXPECT_FALSE(myList("Favourites"));
    EXPECT_TRUE(fs::exists(out));
}

// ---------------------------------------------------------------- restore

class Restoring : public ArchiveWriting {
  protected:
    // Extracts an archive as the restore command does and gives its entries;
    // `listened` has the extraction's listener of the programs watch it.
    struct Extracted {
        std::unique_ptr<CPlayListRestoreObject> stage, list;
        RestoreInformations *entries = nullptr;
        std::string folder, merges;
    };
    Extracted extract(const fs::path &archive, bool listened = false) {
        Extracted e;
        CPlayListRestoreObjectFactory factory(*app);
        e.stage.reset(factory.createArchiveFile(library.get(), archive.string()));
        e.list.reset(e.stage->createNext());
        EXPECT_TRUE(e.list);
        if (!e.list)
            return e;
        e.list->getRestoreInformations(e.entries);
        e.list->getTemporaryFolder(e.folder);
        e.list->getMergeInformation(e.merges);
        KIVArchiver::CSimpleArchive archiver;
        CRestorePlayListFilter filter(true);
        std::optional<CRestoreExtractionListener> listener;
        if (listened)
            listener.emplace(e.folder);
        EXPECT_TRUE(
            archiver.extract(archive.string(), e.folder, &filter, listener ? &*listener : nullptr));
        return e;
    }
    // The restore of `e` while the PlayList my lists' folder is away, so
    // that a my list of the archive is refused when it is made.
    bool restoreWithoutMyListFolder(const Extracted &e) {
        kiv::com::Bstr listPath;
        EXPECT_TRUE(
            SUCCEEDED(app->getCreationParameter("PlayList")->get_PlayListPath(listPath.put())));
        const fs::path myLists = listPath.utf8(), away = listPath.utf8() + ".away";
        fs::rename(myLists, away);
        const bool restored = tool->restore(library.get(), e.folder, e.merges, e.entries);
        fs::rename(away, myLists);
        return restored;
    }
    // An archive of the PlayList albums "Alpha" and "Beta" and the my list
    // "Gamma", whose rows name `alpha`, `beta` and `gamma`, with `merged`
    // (path below the merge folder, bytes) as their resource files.
    fs::path alphaBetaGamma(const std::string &name, const std::vector<std::string> &alpha,
                            const std::vector<std::string> &beta,
                            const std::vector<std::string> &gamma,
                            const std::vector<std::pair<std::string, std::string>> &merged) {
        std::vector<std::pair<std::string, std::string>> files = {
            {"ArchiveList.xml",
             archiveListXml(
                 {{"PlayList", "playlist\\playlist0000.xml", "Alpha", ""},
                  {"PlayList", "playlist\\playlist0001.xml", "Beta", ""},
                  {"PlayList", "mylist\\playlist\\playlist0002.xml", "Gamma", "playlist"}},
                 {{"PlayList", "merge0001.files"}})},
            {"playlist/playlist0000.xml", bookXml("PlayList", "Alpha", alpha)},
            {"playlist/playlist0001.xml", bookXml("PlayList", "Beta", beta)},
            {"mylist/playlist/playlist0002.xml", bookXml("PlayList", "Gamma", gamma)}};
        for (const auto &[path, bytes] : merged)
            files.emplace_back("merge0001.files/" + path, bytes);
        return archive(name, files);
    }
    // The stack of a list type in the library.
    ComPtr<IPlayListStack> stackOf(std::string_view type) {
        for (ComPtr<IPlayListStack> &stack : kiv::playlistops::stacksOf(library.get()))
            if (kiv::playlistops::tagNameOf(stack.get()) == type)
                return stack;
        return nullptr;
    }
    // The bytes of the file each row of a book of `type` names in its first
    // resource field ("filename" of PlayList).
    std::vector<std::string> rowFileBytes(IPlayListBook *book,
                                          const std::string &type = "PlayList") {
        std::vector<std::string> bytes;
        CParameterFieldIndexesFactory factory(*app);
        ComPtr<IPlayListChapter> chapter =
            tool->getChapter(library.get(), book, CPlayListTool::ParameterChapter);
        if (!chapter)
            return bytes;
        for (const std::string &path : kiv::playlistops::fieldValues(
                 chapter.get(), {factory.getFieldIndexes(type)->front()})) {
            const fs::path file = dataFolder() / "Movies" / path;
            bytes.push_back(fs::is_regular_file(file) ? kiv::test::readFile(file) : "missing");
        }
        return bytes;
    }
};

// What an extraction reports, in order.
class ReportRecorder : public KIVArchiver::CProgressListener {
  public:
    void begin(std::int64_t total) override { reports.push_back("begin " + std::to_string(total)); }
    void progress(bool &, const std::string &name, std::int64_t amount) override {
        reports.push_back("progress " + name + " " + std::to_string(amount));
    }
    void end() override { reports.push_back("end"); }
    void entryDone(const KIVArchiver::CLzhElement &element) override {
        reports.push_back("done " + element.getDisplayPath());
    }
    std::vector<std::string> reports;
};

TEST_F(Restoring, TheMergeExtractionListenerChangesNeitherFilesNorReports) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Favourites")}),
              0);
    // Each file below the folder with its bytes; folders end in "/".
    const auto contents = [](const fs::path &folder) {
        std::map<std::string, std::string> found;
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = fs::relative(entry.path(), folder).string();
            if (entry.is_directory())
                found[name + "/"];
            else
                found[name] = kiv::test::readFile(entry.path());
        }
        return found;
    };
    const auto extractMerges = [&](const fs::path &target,
                                   KIVArchiver::CProgressListener *listener) {
        fs::create_directories(target);
        KIVArchiver::CSimpleArchive archiver;
        CRestorePlayListFilter filter(true);
        EXPECT_TRUE(archiver.extract(out.string(), target.string(), &filter, listener));
        EXPECT_EQ(archiver.getErrors()->count(), 0);
        return contents(target);
    };
    ReportRecorder direct;
    const std::map<std::string, std::string> plain = extractMerges(work / "plain", &direct);
    ASSERT_FALSE(plain.empty());
    ReportRecorder behind;
    CRestoreExtractionListener listener((work / "flushed").string(), &behind);
    EXPECT_EQ(extractMerges(work / "flushed", &listener), plain);
    EXPECT_EQ(behind.reports, direct.reports);
    // Used again once its first run ended, it does the same again.
    behind.reports.clear();
    fs::remove_all(work / "flushed");
    EXPECT_EQ(extractMerges(work / "flushed", &listener), plain);
    EXPECT_EQ(behind.reports, direct.reports);
    // Alone, and pointed at a folder that holds none of the files: nothing
    // is reported and nothing else changes.
    CRestoreExtractionListener alone((work / "elsewhere").string());
    EXPECT_EQ(extractMerges(work / "alone", &alone), plain);
    EXPECT_FALSE(fs::exists(work / "elsewhere"));
}

TEST_F(Restoring, MethodsImportOverwriteAndRename) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Favourites"), albumInfo("Ten")}),
              0);
    Extracted e = extract(out);
    ASSERT_TRUE(e.entries);
    (*e.entries)[0].nMethod = PlayListTool::rmOverWrite;
    (*e.entries)[1].nMethod = PlayListTool::rmRenameToNewElement;
    (*e.entries)[1].strNewTitle = "Again";
    (*e.entries)[2].nMethod = PlayListTool::rmNoImport;
    ComPtr<IPlayListBook> oldClosing = album("Closing");
    ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries));
    // The overwrite took the old title and left one book of it.
    const std::vector<std::string> titles = bookTags(library.get(), "PlayList", "title");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Closing"), 1);
    ComPtr<IPlayListBook> newClosing = album("Closing");
    ASSERT_TRUE(newClosing);
    EXPECT_NE(newClosing.get(), oldClosing.get());
    EXPECT_EQ(rowTitles(newClosing.get()).size(), 1u);
    EXPECT_TRUE(isUpdated(newClosing.get()));
    ComPtr<IPlayListBook> again = myList("Again");
    ASSERT_TRUE(again);
    EXPECT_EQ(rowTitles(again.get()).size(), 2u);
    EXPECT_TRUE(myList("Favourites"));
}

// The steps of the file layer while it lives, from any thread.
class FileSteps {
  public:
    FileSteps() {
        kiv::com::setFileSteps([this](std::string_view step, const std::string &path) {
            std::lock_guard guard(m_lock);
            m_steps.emplace_back(step, path);
        });
    }
    ~FileSteps() { kiv::com::setFileSteps({}); }
    std::vector<std::pair<std::string, std::string>> steps() {
        std::lock_guard guard(m_lock);
        return m_steps;
    }
    // Why the steps let a file be deleted, or the work end, while a file that
    // was given its name, or that name's folder entry, was not on disk yet;
    // empty when they never do.
    std::string unflushedAtADeletion() {
        std::set<std::string> files, folders;
        std::string last;
        for (const auto &[step, path] : steps()) {
            if (step == "rename") {
                // Flushed right before its rename, or to be flushed later.
                if (last != "fsync " + path)
                    files.insert(path);
                folders.insert(fs::path(path).parent_path().string());
            } else if (step == "fsync" || step == "unlink (own)") {
                // A file the run named and took away again holds nothing
                // older: it needs no flush (its folder still does).
                files.erase(path);
            } else if (step == "fsync folder") {
                folders.erase(path);
            } else if (step == "unlink" && (!files.empty() || !folders.empty())) {
                return "deleted " + path + " before " +
                       (files.empty() ? *folders.begin() : *files.begin()) + " was on disk";
            }
            last = step + " " + path;
        }
        if (!files.empty() || !folders.empty())
            return "ended before " + (files.empty() ? *folders.begin() : *files.begin()) +
                   " was on disk";
        return {};
    }
    // How many steps of the kind come before the first deletion.
    std::size_t beforeFirstDeletion(const std::string &kind) {
        std::size_t count = 0;
        for (const auto &[step, path] : steps()) {
            if (step == "unlink")
                break;
            count += step == kind;
        }
        return count;
    }

  private:
    std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_steps;
};

// Every book file, resource file and archive that a restore over old books
// or a moving archive writes is on disk, and the folders naming them, before
// anything it replaces is deleted and before it is told done; the books of a
// restore are flushed together.
TEST_F(Restoring, WhatIsWrittenIsOnDiskBeforeAnythingIsDeleted) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Favourites")}),
              0);
    {
        Extracted e = extract(out);
        ASSERT_TRUE(e.entries);
        for (RestoreInformation &entry : *e.entries)
            entry.nMethod = PlayListTool::rmOverWrite;
        FileSteps steps;
        ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries));
        EXPECT_EQ(steps.unflushedAtADeletion(), "");
        // The resource files and the two new books are flushed before the
        // first old book goes.
        EXPECT_GE(steps.beforeFirstDeletion("fsync"), 3u);
        bool deleted = false;
        for (const auto &[step, path] : steps.steps())
            deleted = deleted || step == "unlink";
        EXPECT_TRUE(deleted);
    }
    {
        FileSteps steps;
        ASSERT_EQ(tool->archive(1, out.string(), library.get(), {albumInfo("Ten")}), 0);
        EXPECT_EQ(steps.unflushedAtADeletion(), "");
        // The archive replaced the older one only once on disk; the files
        // of the temporary folder it was packed from never needed to be.
        const auto all = steps.steps();
        const auto renamed =
            std::find(all.begin(), all.end(), std::make_pair(std::string("rename"), out.string()));
        ASSERT_NE(renamed, all.end());
        ASSERT_NE(renamed, all.begin());
        EXPECT_EQ(*(renamed - 1), std::make_pair(std::string("fsync"), out.string()));
        for (const auto &[step, path] : all)
            EXPECT_TRUE(!path.starts_with(temporary().string()) || step == "rename (scratch)")
                << step << " " << path;
        // The book goes as a change of the journal: set aside, then deleted
        // only once the change is marked done.
        std::vector<std::string> journaled;
        for (const auto &[step, path] : all)
            if (step == "aside" || step == "commit" || step == "unlink")
                journaled.push_back(step + " " + fs::path(path).filename().string());
        ASSERT_EQ(journaled.size(), 3u);
        EXPECT_TRUE(journaled[0].starts_with("aside ")) << journaled[0];
        EXPECT_EQ(journaled[1], "commit .kivjournal");
        EXPECT_EQ(journaled[2], "unlink " + journaled[0].substr(6));
        EXPECT_FALSE(album("Ten"));
    }
}

// The resource files a restore brings in are flushed where they land, and so
// are the folders that name them, before the first old book is set aside:
// the extraction's listener only starts their writing.
TEST_F(Restoring, BroughtResourceFilesAreOnDiskBeforeTheOldBooksGo) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Favourites")}),
              0);
    Extracted e = extract(out, true);
    ASSERT_TRUE(e.entries);
    for (RestoreInformation &entry : *e.entries)
        entry.nMethod = PlayListTool::rmOverWrite;
    // The names of the files the archive brings, and every file of the data
    // folder before the restore.
    std::set<std::string> extracted;
    for (const auto &entry : fs::recursive_directory_iterator(e.folder))
        if (entry.is_regular_file())
            extracted.insert(entry.path().filename().string());
    const auto files = [this] {
        std::set<fs::path> found;
        for (const auto &entry : fs::recursive_directory_iterator(dataFolder()))
            if (entry.is_regular_file())
                found.insert(fs::weakly_canonical(entry.path()));
        return found;
    };
    const std::set<fs::path> before = files();
    FileSteps steps;
    ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries));
    const auto all = steps.steps();
    // Where the first step of the kind on the path is; all.size() when none.
    const auto first = [&all](std::string_view kind, const fs::path &path) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].first == kind &&
                (path.empty() || fs::weakly_canonical(all[i].second) == path))
                return i;
        return all.size();
    };
    const std::size_t aside = first("aside", {});
    ASSERT_LT(aside, all.size());
    std::size_t brought = 0;
    for (const fs::path &file : files()) {
        if (before.count(file) || file.string().find("/_Import/") == std::string::npos ||
            !extracted.count(file.filename().string()))
            continue;
        ++brought;
        EXPECT_LT(first("fsync", file), aside) << file;
        EXPECT_LT(first("fsync folder", file.parent_path()), aside) << file;
    }
    EXPECT_GT(brought, 0u);
}

TEST_F(Restoring, AnOverwrittenAlbumIsFiledUnderItsNewBookFile) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(), {albumInfo("Closing")}), 0);
    const std::size_t albums = bookTags(library.get(), "PlayList", "path").size();
    // Overwritten twice in one session, then removed: each step finds the
    // album under the book file it has by then.
    for (int round = 0; round < 2; ++round) {
        Extracted e = extract(out);
        ASSERT_TRUE(e.entries);
        (*e.entries)[0].nMethod = PlayListTool::rmOverWrite;
        ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries)) << round;
        const std::vector<std::string> files = bookTags(library.get(), "PlayList", "path");
        EXPECT_EQ(files.size(), albums) << round;
        // Filed before the first album whose file name sorts after its own,
        // byte by byte.
        const auto filed = std::find(files.begin(), files.end(), "Closing.fpl");
        ASSERT_NE(filed, files.end()) << round;
        EXPECT_TRUE(std::all_of(files.begin(), filed, [&](const std::string &file) {
            return file <= *filed;
        })) << round;
        if (filed + 1 != files.end()) {
            EXPECT_GT(*(filed + 1), *filed) << round;
        }
        for (const std::string &file : files)
            EXPECT_TRUE(fs::is_regular_file(dataFolder() / "Movies" / file)) << file;
    }
    ComPtr<IPlayListBook> restored = album("Closing");
    ASSERT_TRUE(restored);
    EXPECT_TRUE(tool->removeBookForAlbum(library.get(), restored.get(),
                                         app->getFileResource("PlayList").get(),
                                         app->getCreationParameter("PlayList").get()));
    EXPECT_FALSE(album("Closing"));
    EXPECT_EQ(bookTags(library.get(), "PlayList", "path").size(), albums - 1);
}

TEST_F(Restoring, AFailingEntryLeavesTheLibraryAsItWas) {
    const fs::path out = work / "out.qar";
    ASSERT_EQ(
        tool->archive(0, out.string(), library.get(), {albumInfo("Closing"), albumInfo("Ten")}), 0);
    const auto titles = bookTags(library.get(), "PlayList", "title");
    auto everything = [](const fs::path &folder) {
        std::set<std::string> paths;
        for (const auto &entry : fs::recursive_directory_iterator(folder))
            paths.insert(fs::relative(entry.path(), folder).string());
        return paths;
    };
    {
        // An overwrite without a book to replace: refused before any import.
        Extracted e = extract(out);
        (*e.entries)[0].nMethod = PlayListTool::rmRenameToNewElement;
        (*e.entries)[0].strNewTitle = "New";
        (*e.entries)[1].nMethod = PlayListTool::rmOverWrite;
        (*e.entries)[1].strTitle = "Gone";
        EXPECT_FALSE(tool->restore(library.get(), e.folder, e.merges, e.entries));
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
    }
    {
        // The second import fails: the first is taken back.
        Extracted e = extract(out);
        (*e.entries)[0].nMethod = PlayListTool::rmRenameToNewElement;
        (*e.entries)[0].strNewTitle = "New";
        (*e.entries)[1].nMethod = PlayListTool::rmRenameToNewElement;
        (*e.entries)[1].strNewTitle = "Other";
        fs::remove((*e.entries)[1].strPath);
        // The first book's resource files came in before the second failed:
        // they go back where they came from and no import folder stays.
        const std::set<std::string> data = everything(dataFolder() / "Movies");
        const std::set<std::string> extracted = everything(e.folder);
        EXPECT_FALSE(tool->restore(library.get(), e.folder, e.merges, e.entries));
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
        EXPECT_EQ(everything(dataFolder() / "Movies"), data);
        EXPECT_EQ(everything(e.folder), extracted);
    }
    {
        // A book file of another type than its entry: refused before its
        // resource files come in, and the album it would replace stays.
        Extracted e = extract(out);
        (*e.entries)[0].nMethod = PlayListTool::rmOverWrite;
        (*e.entries)[1].nMethod = PlayListTool::rmNoImport;
        std::string book = kiv::test::readFile((*e.entries)[0].strPath);
        const std::string type = "<value>PlayList</value>";
        ASSERT_NE(book.find(type), std::string::npos);
        book.replace(book.find(type), type.size(), "<value>LinkMovie</value>");
        kiv::test::writeFile((*e.entries)[0].strPath, book);
        const auto linkMovies = bookTags(library.get(), "LinkMovie", "title");
        const std::set<std::string> data = everything(dataFolder() / "Movies");
        EXPECT_FALSE(tool->restore(library.get(), e.folder, e.merges, e.entries));
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
        EXPECT_EQ(bookTags(library.get(), "LinkMovie", "title"), linkMovies);
        EXPECT_EQ(everything(dataFolder() / "Movies"), data);
    }
    {
        // Another book of the shelf holds the title to be taken over: the
        // successor could not take it, so nothing is replaced.
        Extracted e = extract(out);
        (*e.entries)[0].nMethod = PlayListTool::rmOverWrite;
        (*e.entries)[1].nMethod = PlayListTool::rmNoImport;
        ComPtr<IPlayListBook> ten = album("Ten");
        ASSERT_TRUE(ten);
        ASSERT_TRUE(SUCCEEDED(ten->put_tagName(kiv::com::Bstr::fromUtf8("Closing"))));
        const auto twice = bookTags(library.get(), "PlayList", "title");
        const std::set<std::string> data = everything(dataFolder() / "Movies");
        EXPECT_FALSE(tool->restore(library.get(), e.folder, e.merges, e.entries));
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), twice);
        EXPECT_EQ(everything(dataFolder() / "Movies"), data);
        ASSERT_TRUE(SUCCEEDED(ten->put_tagName(kiv::com::Bstr::fromUtf8("Ten"))));
    }
    {
        // The first book is refused when it is made, after the second book,
        // of the same type, brought its files into the import folder they
        // share: the files go back and no import folder stays.
        const fs::path path = archive(
            "refused.qar",
            {{"ArchiveList.xml",
              archiveListXml({{"PlayList", "mylist\\playlist\\playlist0000.xml", "New", "playlist"},
                              {"PlayList", "playlist\\playlist0001.xml", "Other", ""}},
                             {{"PlayList", "merge0001.files"}})},
             {"mylist/playlist/playlist0000.xml", bookXml("PlayList", "New", {"m.swf"})},
             {"playlist/playlist0001.xml", bookXml("PlayList", "Other", {"o.swf"})},
             {"merge0001.files/m.swf", "m"},
             {"merge0001.files/o.swf", "o"}});
        Extracted e = extract(path);
        ASSERT_TRUE(e.entries);
        const std::set<std::string> data = everything(dataFolder() / "Movies");
        const std::set<std::string> extracted = everything(e.folder);
        const bool restored = restoreWithoutMyListFolder(e);
        EXPECT_FALSE(restored);
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
        EXPECT_FALSE(myList("New"));
        EXPECT_EQ(everything(dataFolder() / "Movies"), data);
        EXPECT_EQ(everything(e.folder), extracted);
    }
    {
        // The album is in, with the thumbnails its update drew in the import
        // folder, when the my list after it is refused: the album goes, and
        // so do its thumbnails and the import folder.
        const fs::path out2 = work / "thumbnails.qar";
        ASSERT_EQ(tool->archive(0, out2.string(), library.get(),
                                {albumInfo("Closing"), myListInfo("Favourites")}),
                  0);
        Extracted e = extract(out2);
        ASSERT_TRUE(e.entries);
        (*e.entries)[0].nMethod = PlayListTool::rmRenameToNewElement;
        (*e.entries)[0].strNewTitle = "New";
        (*e.entries)[1].nMethod = PlayListTool::rmRenameToNewElement;
        (*e.entries)[1].strNewTitle = "Other";
        const std::set<std::string> data = everything(dataFolder() / "Movies");
        const bool restored = restoreWithoutMyListFolder(e);
        EXPECT_FALSE(restored);
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
        EXPECT_EQ(everything(dataFolder() / "Movies"), data);
    }
    {
        // Nothing chosen: nothing changes, and no entries at all is fine too.
        Extracted e = extract(out);
        for (RestoreInformation &entry : *e.entries)
            entry.nMethod = PlayListTool::rmNoImport;
        EXPECT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries));
        RestoreInformations none;
        EXPECT_TRUE(tool->restore(library.get(), e.folder, e.merges, &none));
        EXPECT_FALSE(tool->restore(library.get(), e.folder, e.merges, nullptr));
        EXPECT_FALSE(tool->restore(library.get(), e.folder, "", e.entries));
        EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
    }
    EXPECT_TRUE(qelFolders().empty());
}

// Books of one type share one import folder: a file of one book never takes
// the place of another book's file of the same name, while a file that two
// books name stays one file.
TEST_F(Restoring, BooksOfATypeKeepTheirOwnFilesOfOneName) {
    const fs::path path = alphaBetaGamma("clash.qar", {"a\\clip.swf", "shared.swf"},
                                         {"b\\clip.swf", "shared.swf"}, {"clip.swf", "b\\clip.swf"},
                                         {{"a/clip.swf", "alpha"},
                                          {"b/clip.swf", "beta"},
                                          {"clip.swf", "gamma"},
                                          {"shared.swf", "shared"}});
    Extracted e = extract(path);
    ASSERT_TRUE(e.entries);
    ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries));
    ComPtr<IPlayListBook> alpha = album("Alpha"), beta = album("Beta"), gamma = myList("Gamma");
    ASSERT_TRUE(alpha && beta && gamma);
    EXPECT_EQ(rowFileBytes(alpha.get()), (std::vector<std::string>{"alpha", "shared"}));
    EXPECT_EQ(rowFileBytes(beta.get()), (std::vector<std::string>{"beta", "shared"}));
    EXPECT_EQ(rowFileBytes(gamma.get()), (std::vector<std::string>{"gamma", "beta"}));
}

// A failed restore takes its books out again; a book that cannot be taken
// out keeps its files, also the one an earlier book of its type brought into
// the import folder they share.
TEST_F(Restoring, ABookThatStaysKeepsTheFilesItSharesWithABookThatWent) {
    const fs::path path =
        alphaBetaGamma("kept.qar", {"shared.swf"}, {"shared.swf", "b.swf"}, {"g.swf"},
                       {{"shared.swf", "shared"}, {"b.swf", "beta"}, {"g.swf", "gamma"}});
    Extracted e = extract(path);
    ASSERT_TRUE(e.entries);
    // Once both albums are in, Beta is retitled behind the restore's back, so
    // that it cannot be taken out; the my list after them is refused.
    class Retitle : public CNullProgressDlg {
      public:
        explicit Retitle(std::function<void()> act) : m_act(std::move(act)) {}
        void setText(std::string_view text) override {
            if (text.find("(3/3)") != std::string_view::npos && ++m_seen == 2)
                m_act();
        }

      private:
        std::function<void()> m_act;
        int m_seen = 0;
    };
    tool->setProgressFactory([this](int, bool) {
        return std::make_unique<Retitle>([this] {
            if (ComPtr<IPlayListBook> beta = album("Beta"))
                beta->put_tagName(kiv::com::Bstr::fromUtf8("Beta kept"));
        });
    });
    const bool restored = restoreWithoutMyListFolder(e);
    EXPECT_FALSE(restored);
    EXPECT_FALSE(album("Alpha"));
    ComPtr<IPlayListBook> beta = album("Beta kept");
    ASSERT_TRUE(beta);
    EXPECT_EQ(rowFileBytes(beta.get()), (std::vector<std::string>{"shared", "beta"}));
}

// A file is found in the archive as Windows finds it, whatever the case and
// slashes of the path that names it: two such paths, in one book or in two,
// name the one file, which the restore brings once.
TEST_F(Restoring, PathsThatDifferInCaseOrSlashesNameOneFile) {
    struct Case {
        std::vector<std::string> first, second;
    };
    const std::vector<Case> cases = {
        {{"b\\clip.swf"}, {"B\\CLIP.swf"}},
        {{"b\\clip.swf"}, {"b/clip.swf"}},
        {{"b\\clip.swf", "B\\Clip.swf"}, {}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        const std::string first = "First" + std::to_string(n),
                          second = "Second" + std::to_string(n);
        const fs::path path =
            archive("case" + std::to_string(n) + ".qar",
                    {{"ArchiveList.xml",
                      archiveListXml({{"PlayList", "playlist\\playlist0000.xml", first, ""},
                                      {"PlayList", "playlist\\playlist0001.xml", second, ""}},
                                     {{"PlayList", "merge0001.files"}})},
                     {"playlist/playlist0000.xml", bookXml("PlayList", first, c.first)},
                     {"playlist/playlist0001.xml", bookXml("PlayList", second, c.second)},
                     {"merge0001.files/b/clip.swf", "clip"}});
        Extracted e = extract(path);
        ASSERT_TRUE(e.entries) << n;
        ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries)) << n;
        ComPtr<IPlayListBook> one = album(first), two = album(second);
        ASSERT_TRUE(one && two) << n;
        EXPECT_EQ(rowFileBytes(one.get()), std::vector<std::string>(c.first.size(), "clip")) << n;
        EXPECT_EQ(rowFileBytes(two.get()), std::vector<std::string>(c.second.size(), "clip")) << n;
    }
}

// Two types whose books keep their files in one folder (set so by their
// folder settings): their books' files of one name both come in, each book
// naming its own.
TEST_F(Restoring, TypesOfOneFolderKeepTheirOwnFilesOfOneName) {
    ASSERT_TRUE(SUCCEEDED(app->getCreationParameter("LinkMovie")
                              ->put_FolderName(kiv::com::Bstr::fromUtf8("Movies"))));
    std::string linkBook = bookXml("LinkMovie", "Link", {"x.swf"});
    for (std::size_t at; (at = linkBook.find("filename")) != std::string::npos;)
        linkBook.replace(at, 8, "movieName");
    const fs::path path = archive(
        "one-folder.qar",
        {{"ArchiveList.xml",
          archiveListXml({{"PlayList", "playlist\\playlist0000.xml", "Play", ""},
                          {"LinkMovie", "linkmovie\\linkmovie0000.xml", "Link", ""}},
                         {{"PlayList", "merge0001.files"}, {"LinkMovie", "merge0002.files"}})},
         {"playlist/playlist0000.xml", bookXml("PlayList", "Play", {"x.swf"})},
         {"linkmovie/linkmovie0000.xml", linkBook},
         {"merge0001.files/x.swf", "play"},
         {"merge0002.files/x.swf", "link"}});
    Extracted e = extract(path);
    ASSERT_TRUE(e.entries);
    ASSERT_TRUE(tool->restore(library.get(), e.folder, e.merges, e.entries));
    ComPtr<IPlayListBook> play = album("Play"), link = album("Link", "LinkMovie");
    ASSERT_TRUE(play && link);
    EXPECT_EQ(rowFileBytes(play.get()), std::vector<std::string>{"play"});
    EXPECT_EQ(rowFileBytes(link.get(), "LinkMovie"), std::vector<std::string>{"link"});
}

// The extraction folder on another file system than the data folder, so
// that the resource files are copied over, under a file size limit that
// lets the book files through but not the resource file: a file that is in
// the archive and cannot be brought fails the restore, and stays where it was.
TEST_F(Restoring, AResourceFileThatCannotBeBroughtFailsTheRestore) {
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no second file system";
    std::string shm = "/dev/shm/RestoringXXXXXX";
    ASSERT_TRUE(::mkdtemp(shm.data()));
    struct Remove {
        std::string folder;
        ~Remove() { fs::remove_all(folder); }
    } remove{shm};
    kiv::test::ScopedEnv tmpdir{"TMPDIR", shm.c_str()};
    const std::string big(1 << 20, 'x');
    const fs::path path = archive(
        "big.qar",
        {{"ArchiveList.xml", archiveListXml({{"PlayList", "playlist\\playlist0000.xml", "Big", ""}},
                                            {{"PlayList", "merge0001.files"}})},
         {"playlist/playlist0000.xml", bookXml("PlayList", "Big", {"big.swf"})},
         {"merge0001.files/big.swf", big}});
    Extracted e = extract(path);
    ASSERT_TRUE(e.entries);
    const auto titles = bookTags(library.get(), "PlayList", "title");
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1 << 16;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool restored = tool->restore(library.get(), e.folder, e.merges, e.entries);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(restored);
    EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), titles);
    EXPECT_EQ(kiv::test::readFile(fs::path(e.folder) / "merge0001.files/big.swf"), big);
}

// A restore file setting that names nothing the restore can read leaves the
// emptied albums as they are; one naming a FIFO is not waited on.
TEST_F(Restoring, RestoreFilesThatNameNoArchive) {
    const fs::path out = work / "restore.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(), {albumInfo("Closing")}), 0);
    held.clear();
    for (const std::string &title : bookTags(library.get(), "PlayList", "title"))
        ASSERT_TRUE(tool->removeBookForAlbum(library.get(), album(title).get(),
                                             app->getFileResource("PlayList").get(),
                                             app->getCreationParameter("PlayList").get()))
            << title;
    const auto myLists = bookTags(library.get(), "PlayList", "playlist");
    ComPtr<IPlayListStack> stack = stackOf("PlayList");
    ASSERT_TRUE(stack);
    const fs::path fifo = work / "restore.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kiv::test::writeFile(work / "junk.qar", "not an archive");
    fs::create_directories(work / "folder.qar");
    const std::vector<std::string> settings = {"",
                                               "missing.qar",
                                               (work / "missing.qar").string(),
                                               (work / "junk.qar").string(),
                                               (work / "folder.qar").string(),
                                               fifo.string()};
    for (const std::string &setting : settings) {
        app->setProfileString("MOVIE_RESTORE_FILE_PATH", setting);
        // Should the restore wait on the FIFO, a writer that comes and goes
        // lets it go on, and the case fails.
        std::atomic<bool> done = false, waited = false;
        std::thread writer([&] {
            for (int i = 0; i < 300 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!done) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    waited = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const bool restored = tool->restoreFromRestoreFile(library.get(), stack.get(), true, false);
        done = true;
        writer.join();
        EXPECT_FALSE(restored) << setting;
        EXPECT_FALSE(waited) << setting;
        EXPECT_TRUE(bookTags(library.get(), "PlayList", "title").empty()) << setting;
        EXPECT_EQ(bookTags(library.get(), "PlayList", "playlist"), myLists) << setting;
        EXPECT_TRUE(qelFolders().empty()) << setting;
    }
    // The archive itself brings the album back and stays.
    app->setProfileString("MOVIE_RESTORE_FILE_PATH", out.string());
    EXPECT_TRUE(tool->restoreFromRestoreFile(library.get(), stack.get(), true, false));
    EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), std::vector<std::string>{"Closing"});
    EXPECT_EQ(bookTags(library.get(), "PlayList", "playlist"), myLists);
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(Restoring, RestoreFilesRebuildOnlyWhatIsAskedFor) {
    const fs::path out = work / "restore.qar";
    ASSERT_EQ(tool->archive(0, out.string(), library.get(),
                            {albumInfo("Closing"), myListInfo("Favourites"),
                             myListInfo("Set A", "LinkMovie")}),
              0);
    ComPtr<IPlayListStack> stack = stackOf("PlayList");
    ASSERT_TRUE(stack);
    // No restore file named: nothing happens.
    EXPECT_FALSE(tool->restoreFromRestoreFile(library.get(), stack.get(), true, false));
    EXPECT_FALSE(tool->restoreFromRestoreFile(library.get(), stack.get(), false, false));
    EXPECT_FALSE(tool->restoreFromRestoreFile(library.get(), library.get(), true, true));
}

} // namespace
