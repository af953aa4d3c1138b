/*
 * Exercises restoring archived play lists, from sorting archive entries to a chain of stages that
 * each create the next. The first stage extracts the list and book files into a temporary folder,
 * and later ones hold the entries to restore, check them against the library and drop what the
 * user leaves out. Entries are shared by reference, so a test edits a stage's choices and then
 * asks that same stage for its successor. The last group calls the tool's checks directly: status
 * by method, overlapping targets and merge folders. Created stages belong to the caller, and the
 * extraction folder must be gone once they are released.
 */
#include "RestoreTestSupport.h"

#include "playlistops/RestoreObjects.h"
#include "playlistops/VerifyChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;
using namespace lumoratest;

// ---------------------------------------------------------------- filter

KIVArchiver::CLzhElement *folderEntry(const std::string &name) {
    // The file header is present but unnamed and the name goes to the folder header, which is how
    // a folder entry differs from a file entry here.
    auto *element = new KIVArchiver::CLzhElement;
    auto *file = new KIVArchiver::CFileNameHeader;
    element->getMappers()->set(KIVArchiver::PartFileName, file);
    auto *folder = new KIVArchiver::CFolderNameHeader;
    folder->setName(name);
    element->getMappers()->set(KIVArchiver::PartFolderName, folder);
    return element;
}

KIVArchiver::CLzhElement *fileEntry(const std::string &name) {
    // No folder part is set, so a filter has to place this file by the folder entries that came
    // before it.
    auto *element = new KIVArchiver::CLzhElement;
    auto *file = new KIVArchiver::CFileNameHeader;
    file->setName(name);
    element->getMappers()->set(KIVArchiver::PartFileName, file);
    return element;
}

TEST(RestorePlayListFilter, SplitsMergeFoldersFromTheRest) {
    struct Entry {
        KIVArchiver::CLzhElement *element;
        bool playListMode, mergeMode;
    };
    // Elements are handed to owner as they are made, and Entry keeps just a raw pointer, so owner
    // has to outlive the table.
    KIVArchiver::CLzhElements owner;
    auto add = [&](KIVArchiver::CLzhElement *element, bool playList, bool merge) {
        owner.add(element);
        return Entry{element, playList, merge};
    };
    const std::vector<Entry> entries = {
        add(fileEntry("ArchiveList.xml"), true, false),
        add(folderEntry("playlist\\"), true, false),
        add(fileEntry("playlist0000.xml"), true, false),
        add(folderEntry("Merge0001.FILES\\"), false, true),
        add(fileEntry("clip.swf"), false, true),
        add(folderEntry("merge0001.files\\clips\\"), false, true),
        add(fileEntry("deep.swf"), false, true),
        // An entry without a folder name keeps the folder it is in.
        add(new KIVArchiver::CLzhElement, true, true),
        add(fileEntry("still-merge.swf"), false, true),
        add(folderEntry("mylist\\playlist\\"), true, false),
        add(fileEntry("playlist0001.xml"), true, false),
        add(folderEntry("merge.files\\"), false, true),
        add(folderEntry("merges\\"), true, false),
    };
    // A filter remembers the folder it last met, so both filters must see the whole sequence in
    // order. "clip.swf" names no folder itself: it goes to the merge filter because
    // "Merge0001.FILES\" came before it. Entries ahead of any folder, such as "ArchiveList.xml",
    // count as play list data.
    CRestorePlayListFilter playLists(false), merges(true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(playLists.accept(entries[i].element), entries[i].playListMode) << i;
        EXPECT_EQ(merges.accept(entries[i].element), entries[i].mergeMode) << i;
    }
}

TEST(RestoreNames, MergeFolderNamesAndDocumentTypes) {
    // The name starts with "merge" and ends with ".files" in any case, and nothing is needed in
    // between. It must also be a single path component, so separators and a drive prefix are
    // refused even around a good name.
    for (const char *good : {"merge0001.files", "MERGE0002.Files", "merge.files"})
        EXPECT_TRUE(PlayListTool::isMergeFolderName(good)) << good;
    for (const char *bad :
         {"", "merge0001", "x/merge0001.files", "merge0001.files\\..", "..\\merge0001.files",
          "merge0001.files/x", "C:merge.files", "movies.files", "mergefiles"})
        EXPECT_FALSE(PlayListTool::isMergeFolderName(bad)) << bad;
    EXPECT_TRUE(
        PlayListTool::hasDocumentTypeDeclaration("<?xml?><!DOCTYPE a [<!ENTITY x \"y\">]>"));
    // An entity declaration is enough without a DOCTYPE in front, and lower case counts too.
    EXPECT_TRUE(PlayListTool::hasDocumentTypeDeclaration("<!entity"));
    // The same in UTF-16, either byte order.
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length. As a plain C string the text would end at its first
    // zero byte, right after "<", and the declaration would never be seen.
    EXPECT_TRUE(PlayListTool::hasDocumentTypeDeclaration("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0"sv));
    EXPECT_TRUE(PlayListTool::hasDocumentTypeDeclaration("\xFE\xFF\0<\0!\0d\0o\0c\0t\0y\0p\0e"sv));
    // A mere entity reference is not a declaration and must pass.
    EXPECT_FALSE(PlayListTool::hasDocumentTypeDeclaration("<a>&amp;</a>"));
}

TEST(RestoreObjects, TheStackOwnsWhatItHolds) {
    // Counts its living instances through a reference to the test's own counter, so deletions made
    // by the stack show up there.
    struct Counted : CPlayListRestoreObject {
        explicit Counted(int &alive) : alive(alive) { ++alive; }
        ~Counted() override { --alive; }
        bool getArchivePath(std::string &) override { return false; }
        bool getRestoreInformations(RestoreInformations *&) override { return false; }
        CPlayListRestoreObject *createNext() override { return nullptr; }
        bool getErrorMessage(std::string &) override { return true; }
        bool isVerified() override { return false; }
        IUnknown *getLibrary() override { return nullptr; }
        bool getTemporaryFolder(std::string &) override { return false; }
        bool getMergeInformation(std::string &) override { return false; }
        int &alive;
    };
    int alive = 0;
    {
        CPlayListRestoreObjects stack;
        // An empty stack answers null from both top and pop, and a null push is refused, so a null
        // result can only mean that nothing is held.
        EXPECT_EQ(stack.top(), nullptr);
        EXPECT_EQ(stack.pop(), nullptr);
        EXPECT_FALSE(stack.push(nullptr));
        auto *first = new Counted(alive);
        auto *second = new Counted(alive);
        EXPECT_TRUE(stack.push(first));
        EXPECT_TRUE(stack.push(second));
        EXPECT_EQ(stack.top(), second);
        // pop hands ownership to the caller. The object is still alive afterwards, hence the count
        // of 2, and dies at the reset below.
        std::unique_ptr<CPlayListRestoreObject> popped(stack.pop());
        EXPECT_EQ(popped.get(), second);
        EXPECT_EQ(alive, 2);
        popped.reset();
        // One object is left after the reset, so this push makes two again, and clear must delete
        // both to reach 0.
        EXPECT_TRUE(stack.push(new Counted(alive)));
        EXPECT_TRUE(stack.clear());
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(stack.top(), nullptr);
        // Left on the stack on purpose: the destructor at the end of the scope has to delete it.
        stack.push(new Counted(alive));
    }
    EXPECT_EQ(alive, 0);
}

// ---------------------------------------------------------------- stages

class RestoreStages : public RestoreFixture {
  protected:
    // Three archived books: an album "Ten" (the library has one), a my list
    // "New" and an album "Other" of LinkMovie.
    fs::path threeBooks() {
        // The list names its first two books with backslashes and the third with a slash, while
        // the archive stores slashes throughout. The reader has to treat both alike to find the
        // extracted files.
        return archive(
            "three.qar",
            {{"ArchiveList.xml",
              archiveListXml({{"PlayList", "playlist\\playlist0000.xml", "Ten", ""},
                              {"PlayList", "mylist\\playlist\\playlist0001.xml", "New", "playlist"},
                              {"LinkMovie", "linkmovie/playlist0002.xml", "Other", ""}},
                             {{"LinkMovie", "merge0001.files"}, {"PlayList", "merge0002.files"}})},
             {"playlist/playlist0000.xml", bookXml("PlayList", "Ten", {"a.swf"})},
             {"mylist/playlist/playlist0001.xml", bookXml("PlayList", "New", {})},
             {"linkmovie/playlist0002.xml", bookXml("LinkMovie", "Other", {})},
             {"merge0001.files/x.swf", "x"},
             {"merge0002.files/a.swf", "a"}});
    }
    std::unique_ptr<CPlayListRestoreObject> firstStage(const fs::path &path) {
        // The factory ends with this function, so the stage it made has to work without it.
        CPlayListRestoreObjectFactory factory(*app);
        return std::unique_ptr<CPlayListRestoreObject>(
            factory.createArchiveFile(library.get(), path.string()));
    }
    static std::string messageOf(CPlayListRestoreObject &stage) {
        // The query succeeds even when there is no error and then writes an empty text. A message
        // left at "unset" would show that nothing was written.
        std::string message = "unset";
        EXPECT_TRUE(stage.getErrorMessage(message));
        return message;
    }
    static RestoreInformations &entriesOf(CPlayListRestoreObject &stage) {
        // Returns the stage's own entries, not a copy: edits made through the reference decide
        // what the stage does next, and the reference is good only while the stage lives. The
        // stage must hold a list, which the first one does not.
        RestoreInformations *entries = nullptr;
        EXPECT_TRUE(stage.getRestoreInformations(entries));
        return *entries;
    }
};

TEST_F(RestoreStages, TheChainReadsChecksAndNarrows) {
    // The first stage knows the archive and the library but has read nothing yet, so it has no
    // entries and is not verified.
    auto stage1 = firstStage(threeBooks());
    std::string text;
    RestoreInformations *none = nullptr;
    EXPECT_FALSE(stage1->getRestoreInformations(none));
    EXPECT_FALSE(stage1->isVerified());
    EXPECT_EQ(stage1->getLibrary(), library.get());

    std::unique_ptr<CPlayListRestoreObject> list1(stage1->createNext());
    ASSERT_TRUE(list1) << messageOf(*stage1);
    EXPECT_EQ(messageOf(*stage1), "");
    std::string folder;
    ASSERT_TRUE(list1->getTemporaryFolder(folder));
    // Exactly one extraction folder exists, and it is the one that the new stage reports.
    EXPECT_EQ(qelFolders(), std::vector<std::string>{fs::path(folder).filename().string()});
    // Only the list and the book files come out; the merge folders wait.
    EXPECT_TRUE(fs::exists(fs::path(folder) / "ArchiveList.xml"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "linkmovie/playlist0002.xml"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "merge0001.files"));
    ASSERT_TRUE(list1->getMergeInformation(text));
    EXPECT_NE(text.find("merge0002.files"), std::string::npos);
    ASSERT_TRUE(list1->getArchivePath(text));
    EXPECT_EQ(text, (work / "three.qar").string());

    RestoreInformations &read = entriesOf(*list1);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].strType, "PlayList");
    EXPECT_EQ(read[1].strNameSpace, "playlist");
    EXPECT_EQ(read[1].strTitle, "New");
    EXPECT_EQ(read[1].strNewTitle, "");
    EXPECT_EQ(read[0].strNameSpace, "");
    // The path is already resolved: the list's "playlist\playlist0000.xml" has become a full path
    // with slashes under the extraction folder.
    EXPECT_EQ(read[0].strPath, folder + "/playlist/playlist0000.xml");
    EXPECT_EQ(read[2].strPath, folder + "/linkmovie/playlist0002.xml");
    for (const RestoreInformation &entry : read) {
        // Entries start as plain imports with status 1, meaning not checked yet.
        EXPECT_EQ(entry.nMethod, PlayListTool::rmImport);
        EXPECT_EQ(entry.nStatus, 1);
    }
    EXPECT_FALSE(list1->isVerified());

    // List 2 is checked as it is made: "Ten" exists already.
    std::unique_ptr<CPlayListRestoreObject> list2(list1->createNext());
    ASSERT_TRUE(list2) << messageOf(*list1);
    EXPECT_FALSE(list2->isVerified());
    // A reference into list2, so the changes made further down are what its next createNext sees.
    RestoreInformations &chosen = entriesOf(*list2);
    ASSERT_EQ(chosen.size(), 3u);
    // Status 2 marks a title that its shelf already has, and 0 an entry that can be restored.
    EXPECT_EQ(chosen[0].nStatus, 2);
    EXPECT_EQ(chosen[1].nStatus, 0);
    EXPECT_EQ(chosen[2].nStatus, 0);
    EXPECT_EQ(list2->createNext(), nullptr);
    // Positions in messages count from 1, so the entry at index 0 is reported as [1].
    EXPECT_EQ(messageOf(*list2), "既存の素材との整合性に問題があります。\n位置=[1]");

    // Settled by the user: "Ten" under a new title, "Other" left out.
    chosen[0].nMethod = PlayListTool::rmRenameToNewElement;
    // For a rename the new title is what gets checked, so the clash over "Ten" goes away.
    chosen[0].strNewTitle = "Ten(1)";
    chosen[2].nMethod = PlayListTool::rmNoImport;
    // Asking again checks the edited entries afresh, which is why the status of the first falls
    // from 2 to 0. The entry left out is not passed on, so list 3 has two.
    std::unique_ptr<CPlayListRestoreObject> list3(list2->createNext());
    ASSERT_TRUE(list3) << messageOf(*list2);
    EXPECT_EQ(messageOf(*list2), "");
    EXPECT_EQ(chosen[0].nStatus, 0);
    EXPECT_EQ(chosen[2].nStatus, 0);
    ASSERT_EQ(entriesOf(*list3).size(), 2u);
    EXPECT_EQ(entriesOf(*list3)[0].strNewTitle, "Ten(1)");
    // The flags flip at each stage: list 3 is not checked, list 4 is.
    EXPECT_FALSE(list3->isVerified());
    std::unique_ptr<CPlayListRestoreObject> list4(list3->createNext());
    ASSERT_TRUE(list4);
    EXPECT_TRUE(list4->isVerified());

    // Every method left out: nothing to restore.
    for (RestoreInformation &entry : chosen)
        entry.nMethod = PlayListTool::rmNoImport;
    // A stage that already gave a successor can be asked again and judges its entries as they now
    // stand.
    EXPECT_EQ(list2->createNext(), nullptr);
    EXPECT_EQ(messageOf(*list2), "復元対象とする項目は一つ以上必要です。");

    // chosen and read refer into list2 and list1 and must not be used from here on. With the last
    // stage released, no extraction folder may remain.
    list4.reset();
    list3.reset();
    list2.reset();
    list1.reset();
    stage1.reset();
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(RestoreStages, DuplicateTargetsAreListedFromTheSecond) {
    const fs::path path = archive(
        "dup.qar", {{"ArchiveList.xml",
                     archiveListXml({{"PlayList", "playlist\\playlist0000.xml", "A", ""},
                                     {"PlayList", "playlist\\playlist0001.xml", "A", ""},
                                     {"PlayList", "playlist\\playlist0002.xml", "A", "playlist"}},
                                    {})},
                    {"playlist/playlist0000.xml", bookXml("PlayList", "A", {})},
                    {"playlist/playlist0001.xml", bookXml("PlayList", "A", {})},
                    {"playlist/playlist0002.xml", bookXml("PlayList", "A", {})}});
    auto stage1 = firstStage(path);
    std::unique_ptr<CPlayListRestoreObject> list1(stage1->createNext());
    ASSERT_TRUE(list1) << messageOf(*stage1);
    std::unique_ptr<CPlayListRestoreObject> list2(list1->createNext());
    ASSERT_TRUE(list2);
    // The library has no "A", so checking against it succeeds. Duplicates within the list are a
    // separate matter and come up only when the next stage is requested.
    EXPECT_TRUE(list2->isVerified());
    EXPECT_EQ(list2->createNext(), nullptr);
    // Of the three entries titled "A", the third goes to the other shelf and is no duplicate. The
    // first claims the name, so just the second, index 1, is named as [2].
    EXPECT_EQ(messageOf(*list2), "重複している項目名があります。\n位置=[2]");
}

TEST_F(RestoreStages, TheListIsDecodedByItsDeclaration) {
    // "お気に入り" in code page 932, in a list that says so.
    const std::string title = "\x82\xa8\x8b\x43\x82\xc9\x93\xfc\x82\xe8";
    // The title is put in as raw bytes. Its fourth byte, 0x43, is also the ASCII letter C, so the
    // text comes out right only if the decoder takes 0x8B 0x43 as one character.
    std::string list =
        archiveListXml({{"PlayList", "mylist\\playlist\\playlist0000.xml", title, "playlist"}}, {});
    const std::string utf8 = "encoding=\"UTF-8\"";
    // Only the declaration changes, since the title bytes are in that encoding already. The
    // searched text has to be present, or replace would throw for a position past the end.
    list.replace(list.find(utf8), utf8.size(), "encoding=\"Shift_JIS\"");
    const fs::path path =
        archive("sjis.qar", {{"ArchiveList.xml", list},
                             {"mylist/playlist/playlist0000.xml", bookXml("PlayList", "A", {})}});
    auto stage1 = firstStage(path);
    std::unique_ptr<CPlayListRestoreObject> list1(stage1->createNext());
    ASSERT_TRUE(list1) << messageOf(*stage1);
    ASSERT_EQ(entriesOf(*list1).size(), 1u);
    // Whatever the list was encoded in, titles are held as UTF-8.
    EXPECT_EQ(entriesOf(*list1)[0].strTitle, "お気に入り");
}

TEST_F(RestoreStages, FirstStageFailuresSayWhy) {
    // This inner list is good enough to get as far as the merge step, as nomerges.qar shows. So
    // innerdoctype.qar, which uses the same text, fails purely for the declaration put in front of
    // it.
    const std::string playLists =
        "<PlayLists><PlayList><ACHIVE_PLAYLIST_TYPE>PlayList</ACHIVE_PLAYLIST_TYPE>"
        "</PlayList></PlayLists>";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message;
    };
    // Cases follow the order of the work: finding the list file, parsing it, reading the play
    // lists, then the merges. The two sections hold XML as escaped text that is parsed a second
    // time, so a document type has to be refused at both levels.
    const std::vector<Case> cases = {
        {"nolist.qar",
         {{"playlist/playlist0000.xml", "x"}},
         "アーカイブリストファイルが見つかりません。"},
        {"notxml.qar",
         {{"ArchiveList.xml", "not xml"}},
         "アーカイブリストファイルもしくはスキーマファイルに異状があります。"},
        {"norecord.qar",
         {{"ArchiveList.xml", "<ArchiveList/>"}},
         "アーカイブリストファイルもしくはスキーマファイルに異状があります。"},
        {"doctype.qar",
         {{"ArchiveList.xml",
           "<?xml version=\"1.0\"?><!DOCTYPE ArchiveList [<!ENTITY x SYSTEM "
           "\"file:///etc/passwd\">]><ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS>&x;"
           "</ARCHIVE_PLAYLISTS><ARCHIVE_MERGES/></ARCHIVE></ArchiveList>"}},
         "アーカイブリストファイルもしくはスキーマファイルに異状があります。"},
        // A section the record lacks reads as an empty text, which names no list.
        {"noplaylists.qar",
         {{"ArchiveList.xml", "<ArchiveList><ARCHIVE/></ArchiveList>"}},
         "プレイリスト一覧の取得に失敗しました(2)。"},
        {"emptyplaylists.qar",
         {{"ArchiveList.xml", "<ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS/><ARCHIVE_MERGES>x"
                              "</ARCHIVE_MERGES></ARCHIVE></ArchiveList>"}},
         "プレイリスト一覧の取得に失敗しました(2)。"},
        {"innerdoctype.qar",
         {{"ArchiveList.xml",
           "<ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS>" +
               escapeXml("<!DOCTYPE PlayLists [<!ENTITY a \"aaaa\">]>" + playLists) +
               "</ARCHIVE_PLAYLISTS><ARCHIVE_MERGES>x</ARCHIVE_MERGES></ARCHIVE></ArchiveList>"}},
         "プレイリスト一覧の取得に失敗しました(2)。"},
        {"nomerges.qar",
         {{"ArchiveList.xml", "<ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS>" + escapeXml(playLists) +
                                  "</ARCHIVE_PLAYLISTS></ARCHIVE></ArchiveList>"}},
         "マージファイル情報の取得に失敗しました。"},
    };
    for (const Case &c : cases) {
        // A fresh stage and archive per case, so that no message can carry over from the case
        // before.
        auto stage1 = firstStage(archive(c.name, c.files));
        EXPECT_EQ(stage1->createNext(), nullptr) << c.name;
        EXPECT_EQ(messageOf(*stage1), c.message) << c.name;
    }

    // An empty path is told apart from a path that leads to no usable archive, which gets a
    // different message below.
    auto unnamed = firstStage("");
    EXPECT_EQ(unnamed->createNext(), nullptr);
    EXPECT_EQ(messageOf(*unnamed), "ファイル名が無効です。");

    // A missing or broken archive leaves no folder behind.
    auto missing = firstStage(work / "missing.qar");
    EXPECT_EQ(missing->createNext(), nullptr);
    EXPECT_EQ(messageOf(*missing), "テンポラリデータの作成に失敗しました。");
    kiv::test::writeFile(work / "broken.qar", "not an archive at all, not even close to one");
    auto broken = firstStage(work / "broken.qar");
    EXPECT_EQ(broken->createNext(), nullptr);
    EXPECT_EQ(messageOf(*broken), "テンポラリデータの作成に失敗しました。");
    // The query still succeeds after a failed extraction, but it must overwrite the text with an
    // empty one and so report no folder.
    std::string folder = "unset";
    EXPECT_TRUE(broken->getTemporaryFolder(folder));
    EXPECT_EQ(folder, "");
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(RestoreStages, AListWithoutBooksAndRepeatedExtractions) {
    const fs::path path = archive(
        "empty.qar", {{"ArchiveList.xml", archiveListXml({}, {{"PlayList", "merge0001.files"}})},
                      {"merge0001.files/a.swf", "a"}});
    auto stage1 = firstStage(path);
    std::unique_ptr<CPlayListRestoreObject> first(stage1->createNext());
    ASSERT_TRUE(first) << messageOf(*stage1);
    // A list without books is read successfully. Having nothing to restore becomes an error only
    // when the next stage is requested.
    EXPECT_TRUE(entriesOf(*first).empty());
    EXPECT_EQ(first->createNext(), nullptr);
    EXPECT_EQ(messageOf(*first), "復元対象とする項目は一つ以上必要です。");
    // A second extraction replaces the first folder, which goes.
    std::unique_ptr<CPlayListRestoreObject> second(stage1->createNext());
    ASSERT_TRUE(second);
    std::string folder;
    second->getTemporaryFolder(folder);
    // The older stage is still held here, yet its folder is already gone: the folder follows the
    // latest extraction, not the stage that was returned with it.
    EXPECT_EQ(qelFolders(), std::vector<std::string>{fs::path(folder).filename().string()});
    second.reset();
    first.reset();
    stage1.reset();
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(RestoreStages, BookPathsStayInsideTheExtractionFolder) {
    fs::create_directories(work / "outside");
    // A readable book is put outside the extraction folder, so its rows are refused for where they
    // point and not because the file is missing.
    kiv::test::writeFile(work / "outside/playlist.xml", bookXml("PlayList", "Out", {}));
    const std::vector<std::string> paths = {"..\\..\\outside\\playlist.xml",
                                            (work / "outside/playlist.xml").string(),
                                            "C:\\outside\\playlist.xml",
                                            "\\\\server\\share\\playlist.xml",
                                            "",
                                            "playlist/../playlist/playlist0000.xml",
                                            "playlist"};
    std::vector<ListRow> rows;
    // The index makes the titles differ, "Out0" to "Out6", so no row can be marked for a clash of
    // names instead of its path.
    for (std::size_t i = 0; i < paths.size(); ++i)
        rows.push_back({"PlayList", paths[i], "Out" + std::to_string(i), ""});
    // A good row at the end shows that refused paths do not stop the rows after them from being
    // checked.
    rows.push_back({"PlayList", "playlist\\playlist0000.xml", "In", ""});
    const fs::path path =
        archive("links.qar", {{"ArchiveList.xml", archiveListXml(rows, {})},
                              {"playlist/playlist0000.xml", bookXml("PlayList", "In", {})}});
    auto stage1 = firstStage(path);
    std::unique_ptr<CPlayListRestoreObject> list1(stage1->createNext());
    ASSERT_TRUE(list1) << messageOf(*stage1);
    std::unique_ptr<CPlayListRestoreObject> list2(list1->createNext());
    ASSERT_TRUE(list2);
    const RestoreInformations &entries = entriesOf(*list2);
    ASSERT_EQ(entries.size(), paths.size() + 1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A folder inside is no book file either.
        if (paths[i] != "playlist") {
            // An unacceptable path is blanked instead of kept. That includes
            // "playlist/../playlist/playlist0000.xml", which would lead back to a real file
            // inside: the ".." alone is enough to refuse it.
            EXPECT_EQ(entries[i].strPath, "") << paths[i];
        }
        // With no usable file behind the path, checking gives status 8. The list itself is still
        // read, so the user sees which entries fail.
        EXPECT_EQ(entries[i].nStatus, 8) << paths[i];
    }
    EXPECT_EQ(entries.back().nStatus, 0);
}

// ---------------------------------------------------------------- checks

class RestoreChecks : public RestoreFixture {
  protected:
    RestoreInformation entry(int method, std::string type, std::string nameSpace, std::string title,
                             std::string newTitle = {}, bool file = true) {
        // The status is left at its initial value, which the tests below see as 1 where an entry
        // was not reached. With file set to false the path names a file that is never written.
        RestoreInformation e;
        e.nMethod = method;
        e.strType = std::move(type);
        e.strNameSpace = std::move(nameSpace);
        e.strTitle = std::move(title);
        e.strNewTitle = std::move(newTitle);
        e.strPath = file ? (work / "book.xml").string() : (work / "none.xml").string();
        return e;
    }
    void SetUp() override {
        // The base class has to run first, because the path written next lies in the work folder
        // it provides.
        RestoreFixture::SetUp();
        // The content is no book at all, and entries using it can still get status 0: the check
        // asks for a file, not for what is in it.
        kiv::test::writeFile(work / "book.xml", "x");
    }
};

TEST_F(RestoreChecks, StatusesByMethod) {
    using namespace PlayListTool;
    struct Case {
        RestoreInformation entry;
        int status;
    };
    // Order matters where several faults meet: "Ten" without a file gives 8, not 2. An import
    // reports a taken title as 2 and a title like "A&B" as 6. An overwrite needs an existing
    // target, so "A&B" gives 3 there. A rename is judged by its new title, giving 4 if that is
    // taken and 9 if it is empty. An entry left out passes whatever its fields hold.
    const std::vector<Case> cases = {
        {entry(rmNoImport, "", "weird", ""), 0},
        {entry(rmImport, "PlayList", "", "Ten", "", false), 8},
        {entry(rmImport, "", "", "X"), 9},
        {entry(rmImport, "Nothing", "", "X"), 9},
        {entry(rmImport, "PlayList", "other", "X"), 9},
        {entry(rmImport, "PlayList", "", ""), 9},
        {entry(rmImport, "PlayList", "", "A&B"), 6},
        {entry(rmImport, "PlayList", "", "Ten"), 2},
        {entry(rmImport, "PlayList", "playlist", "Ten"), 0},
        {entry(rmImport, "PlayList", "playlist", "Favourites"), 2},
        {entry(rmImport, "PlayList", "", "ten"), 0},
        {entry(rmOverWrite, "PlayList", "", "Ten"), 0},
        {entry(rmOverWrite, "PlayList", "", "A&B"), 3},
        {entry(rmOverWrite, "PlayList", "", ""), 3},
        {entry(rmOverWrite, "PlayList", "playlist", "Ten"), 3},
        {entry(rmRenameToNewElement, "PlayList", "", "Ten", "Ten"), 4},
        {entry(rmRenameToNewElement, "PlayList", "", "Ten", "Ten2"), 0},
        {entry(rmRenameToNewElement, "PlayList", "", "Ten", ""), 9},
        {entry(rmRenameToNewElement, "PlayList", "", "A&B", "C&D"), 6},
        {entry(rmRenameToNewElement, "LinkMovie", "", "X", "Shapes"), 4},
    };
    RestoreInformations entries;
    for (const Case &c : cases)
        entries.push_back(c.entry);
    // The value put in beforehand must survive: found indexes are appended to the list, not
    // written over it.
    std::vector<int> indexes = {-1};
    // True means that the check ran to the end, not that the entries passed; failures show in the
    // statuses and indexes.
    ASSERT_TRUE(tool->verifyRestoreInformation(library.get(), entries, indexes));
    std::vector<int> expected = {-1};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(entries[i].nStatus, cases[i].status) << i;
        if (cases[i].status != 0)
            expected.push_back(int(i));
    }
    EXPECT_EQ(indexes, expected);
}

TEST_F(RestoreChecks, VerificationRefusesAndStops) {
    using namespace PlayListTool;
    std::vector<int> indexes;
    RestoreInformations none;
    EXPECT_FALSE(tool->verifyRestoreInformation(library.get(), none, indexes));
    RestoreInformations one = {entry(rmImport, "PlayList", "", "Ten")};
    EXPECT_FALSE(tool->verifyRestoreInformation(nullptr, one, indexes));
    // Without a library nothing is checked, so the entry keeps status 1.
    EXPECT_EQ(one[0].nStatus, 1);
    // An unknown method stops the check there; the entries after it keep
    // their status.
    RestoreInformations mixed = {entry(rmImport, "PlayList", "", "Ten"),
                                 entry(7, "PlayList", "", "X"),
                                 entry(rmImport, "PlayList", "", "Y")};
    // Method 7 is unknown, so the call fails, yet what was found before it stays: entry 0 has its
    // status 2 and its index is in the list.
    EXPECT_FALSE(tool->verifyRestoreInformation(library.get(), mixed, indexes));
    EXPECT_EQ(mixed[0].nStatus, 2);
    EXPECT_EQ(mixed[1].nStatus, 1);
    EXPECT_EQ(mixed[2].nStatus, 1);
    EXPECT_EQ(indexes, std::vector<int>{0});
}

TEST_F(RestoreChecks, OverlapsByTypeShelfAndTargetName) {
    using namespace PlayListTool;
    // Two entries overlap when type, shelf and target title agree. The target of a rename is its
    // new title: entry 4 claims "C" and leaves "B" free for entry 5, while entry 7 runs into "C".
    RestoreInformations entries = {
        entry(rmImport, "PlayList", "", "A"),         // 0
        entry(rmImport, "PlayList", "", "a"),         // 1: case matters
        entry(rmImport, "PlayList", "playlist", "A"), // 2: other shelf kind
        entry(rmImport, "LinkMovie", "", "A"),        // 3: other type
        entry(rmRenameToNewElement, "PlayList", "", "B", "C"),
        entry(rmImport, "PlayList", "", "B"),                  // 5: old title of a rename
        entry(rmOverWrite, "PlayList", "", "A"),               // 6: duplicate
        entry(rmRenameToNewElement, "PlayList", "", "X", "C"), // 7: duplicate new title
        entry(rmNoImport, "PlayList", "", "Q"),                // 8: always listed
        entry(9, "PlayList", "", "R"),                         // 9: always listed
    };
    // Unlike the check against the library, this call replaces the list, so 42 must be gone
    // afterwards.
    std::vector<int> indexes = {42};
    ASSERT_TRUE(tool->getOverlapIndexes(entries, indexes));
    EXPECT_EQ(indexes, (std::vector<int>{6, 7, 8, 9}));
    RestoreInformations none;
    EXPECT_FALSE(tool->getOverlapIndexes(none, indexes));
}

TEST_F(RestoreChecks, ManyEntriesAreCheckedAgainstOneMapPerShelf) {
    using namespace PlayListTool;
    RestoreInformations entries;
    // Titles run from "T0" to "T19999" with even numbers in one shelf and odd ones in the other.
    // None repeats or exists in the library, so the "Ten" added last, at index 20000, is the one
    // clash.
    for (int i = 0; i < 20000; ++i)
        entries.push_back(
            entry(rmImport, "PlayList", i % 2 ? "playlist" : "", "T" + std::to_string(i)));
    entries.push_back(entry(rmImport, "PlayList", "", "Ten"));
    std::vector<int> indexes;
    ASSERT_TRUE(tool->verifyRestoreInformation(library.get(), entries, indexes));
    EXPECT_EQ(indexes, std::vector<int>{20000});
    // "Ten" clashes with the library but with no other entry, so the index left from the call
    // above has to be cleared.
    ASSERT_TRUE(tool->getOverlapIndexes(entries, indexes));
    EXPECT_TRUE(indexes.empty());
}

TEST_F(RestoreChecks, MergeFoldersStayInTheExtractionFolder) {
    const fs::path folder = work / "x";
    for (const char *name : {"merge0001.files", "Merge0002.FILES", "merge0003.files"})
        fs::create_directories(folder / name);
    // A plain file with an acceptable name, so that the name alone is not enough: the entry must
    // be a real folder.
    kiv::test::writeFile(folder / "merge0004.files", "a file");
    fs::create_directories(work / "elsewhere.files");
    // The link has a good name and leads to an existing folder, but that folder lies outside the
    // extraction folder, so it has to be refused.
    fs::create_directory_symlink(work / "elsewhere.files", folder / "merge0005.files");
    // Rows go into the XML unescaped, so their texts must not contain markup characters.
    auto merges = [](const std::vector<MergeRow> &rows) {
        std::string text = "<Merges>";
        for (const MergeRow &row : rows)
            text += "<Merge><ACHIVE_MERGE_TYPE>" + row.type +
                    "</ACHIVE_MERGE_TYPE><ACHIVE_MERGE_PATH>" + row.path +
                    "</ACHIVE_MERGE_PATH></Merge>";
        return text + "</Merges>";
    };
    // The first folder for a type wins, and an entry already in the map counts as first.
    // "OnAirContents" therefore keeps its value, and "PlayList" takes merge0001.files and ignores
    // merge0003.files, without the call failing.
    std::map<std::string, std::string> found = {{"OnAirContents", "kept"}};
    ASSERT_TRUE(tool->getMergeFolders(merges({{"PlayList", "merge0001.files"},
                                              {"LinkMovie", "Merge0002.FILES"},
                                              {"PlayList", "merge0003.files"},
                                              {"OnAirContents", "merge0003.files"}}),
                                      folder.string(), found));
    EXPECT_EQ(found, (std::map<std::string, std::string>{
                         {"LinkMovie", (folder / "Merge0002.FILES").string()},
                         {"OnAirContents", "kept"},
                         {"PlayList", (folder / "merge0001.files").string()}}));
    // A list without merges is valid, in contrast to an empty text, which is refused below.
    EXPECT_TRUE(tool->getMergeFolders(merges({}), folder.string(), found));

    for (const char *bad : {"../x/merge0001.files", "merge0001.files/../../x",
                            "/tmp/merge0001.files", "merge0009.files", "merge0004.files",
                            "merge0005.files", "movies", "merge0001.files/sub"}) {
        // A new map for each name, so that an entry added by one refused row could not be hidden
        // by another.
        std::map<std::string, std::string> untouched;
        EXPECT_FALSE(tool->getMergeFolders(merges({{"PlayList", bad}}), folder.string(), untouched))
            << bad;
        EXPECT_TRUE(untouched.empty()) << bad;
    }
    std::map<std::string, std::string> untouched;
    EXPECT_FALSE(tool->getMergeFolders("", folder.string(), untouched));
    // The folder is required even when there are no merges to look for in it.
    EXPECT_FALSE(tool->getMergeFolders(merges({}), (work / "none").string(), untouched));
    EXPECT_FALSE(tool->getMergeFolders("<!DOCTYPE Merges><Merges/>", folder.string(), untouched));
    EXPECT_FALSE(tool->getMergeFolders("not xml", folder.string(), untouched));
}

} // namespace
