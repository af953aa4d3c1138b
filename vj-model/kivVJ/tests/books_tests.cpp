// The book file operations of the playlist manager: export, import, save,
// rename, add, delete and normalise, in temporary data folders.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace vjtest;

namespace {

using Rows = std::vector<Pairs>;

std::string bookFile(const std::string &type, const std::string &title, const Rows &rows) {
    return bookXml({{"type", type}, {"title", title}}, rows);
}

std::vector<std::string> filesIn(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets TMPDIR to a folder of its own for one test, so that what an export
// leaves behind there can be seen.
class ScopedTemporaryFolder {
  public:
    explicit ScopedTemporaryFolder(const fs::path &folder) : m_folder(folder) {
        if (const char *old = std::getenv("TMPDIR"))
            m_old = old;
        fs::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTemporaryFolder() {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::vector<std::string> leftOver() const { return filesIn(m_folder); }

  private:
    fs::path m_folder;
    std::optional<std::string> m_old;
};

class Books : public ::testing::Test {
  protected:
    Books() {
        for (const ListType &type : playerListTypes()) {
            fs::create_directories(m_root / type.folderName);
            fs::create_directories(myLists(type.typeName));
        }
    }

    fs::path albums(const std::string &type = "PlayList") const {
        return m_root / listType(type).folderName;
    }
    fs::path myLists(const std::string &type = "PlayList") const {
        return m_root / "MyLists" / type;
    }

    IPlayListLibrary *build() {
        m_library = m_world.build(m_root);
        return m_library.get();
    }
    ComPtr<IPlayListBook> book(const std::string &shelf, const std::string &tag,
                               const std::string &type = "PlayList") {
        return bookOf(m_library.get(), type, shelf, tag);
    }
    std::vector<std::string> shelfTags(const std::string &shelf,
                                       const std::string &type = "PlayList") {
        return tagsOf(booksOf(shelfOf(m_library.get(), type, shelf).get()));
    }
    ComPtr<_VJPLPlayListAnalyzer> analyzer(bool myList, const std::string &type = "PlayList") {
        ComPtr<_VJPLPlayListAnalyzer> made;
        m_world.factory->createPlayListAnalyzer(bstr(m_root.string()), m_world.type(type).get(),
                                                myList ? VARIANT_TRUE : VARIANT_FALSE,
                                                made.put());
        return made;
    }

    fs::path m_root = freshDir("books");
    VJWorld m_world{m_root};
    ComPtr<IPlayListLibrary> m_library;
};

// ---- export ------------------------------------------------------------------------------

class Export : public Books {
  protected:
    Export() {
        writeFile(albums() / "Show.fpl",
                  bookFile("PlayList", "Show",
                           {{{"title", "Clip 1"},
                             {"filename", "movies\\clip.swf"},
                             {"scene", "1"},
                             {"author", "Ann"},
                             {"genre", "Pop"},
                             {"thumbnailFile", "thumbs\\clip.jpg"},
                             {"thumbnailJPGPath", "movies/clip_thumb.jpg"},
                             {"thumbnailDIBPath", "movies/clip_thumb.bmp"}},
                            {{"title", "Clip 2"},
                             {"filename", "movies\\other.swf"},
                             {"author", "Bob"},
                             {"thumbnailFile", "thumbs/clip.jpg"}}}));
        build();
        m_replacements = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
        ComPtr<_VJPLReplacementResource> added;
        m_replacements->add(bstr("new\\clip.swf"), bstr("movies\\clip.swf"), added.put());
        m_replacements->add(bstr("new\\thumbs\\clip.jpg"), bstr("THUMBS\\clip.jpg"),
                            added.put());
    }

    // The answer of exportBook, failing the test when the call fails.
    bool exportTo(const fs::path &folder, const std::string &fileName, const std::string &title,
                  _VJPLCreationParameter *type = nullptr) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = m_world.manager->exportBook(
            bstr(folder.string()), bstr(fileName), bstr(title), m_library.get(),
            book("path", "Show.fpl").get(), type ? type : m_world.type("PlayList").get(),
            m_replacements.get(), &result);
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }

    fs::path m_out = freshDir("export");
    ScopedTemporaryFolder m_temporary{freshDir("tmp")};
    ComPtr<_VJPLReplacementResources> m_replacements;
};

TEST_F(Export, WritesTheGoldenFile) {
    ASSERT_TRUE(exportTo(m_out, "", "Shown: a/b"));
    EXPECT_EQ(filesIn(m_out), std::vector<std::string>{"Shown  a b.fpl"});
    EXPECT_EQ(readFile(m_out / "Shown  a b.fpl"),
              readFile(fs::path(KIV_TEST_DATA_DIR) / "export_golden.fpl"));
    EXPECT_TRUE(m_temporary.leftOver().empty());

    // The book in the library is only read.
    auto album = book("path", "Show.fpl");
    EXPECT_EQ(attributeOf(album.get(), "title"), "Show");
    EXPECT_EQ(attributeOf(album.get(), "path"), "Show.fpl");
    auto row = rowAt(chapterOf(album.get(), "parameter").get(), 0);
    EXPECT_EQ(valueOf(row.get(), "PlayList", "filename"), "movies\\clip.swf");
    EXPECT_EQ(valueOf(row.get(), "PlayList", "thumbnailJPGPath"), "movies/clip_thumb.jpg");
}

TEST_F(Export, NamesAndTitles) {
    // A given name is used as it is; an empty title keeps the book's own.
    ASSERT_TRUE(exportTo(m_out, "given.fpl", ""));
    const std::string written = readFile(m_out / "given.fpl");
    EXPECT_NE(written.find("<key>title</key><value>Show</value>"), std::string::npos) << written;
    // A title made only of what a file name cannot hold still names a file.
    ASSERT_TRUE(exportTo(m_out, "", "?*."));
    EXPECT_EQ(filesIn(m_out), (std::vector<std::string>{"given.fpl", "untitled.fpl"}));
    // An existing file of the name is replaced.
    ASSERT_TRUE(exportTo(m_out, "given.fpl", "Other"));
    EXPECT_NE(readFile(m_out / "given.fpl").find("<value>Other</value>"), std::string::npos);
    EXPECT_TRUE(m_temporary.leftOver().empty());
}

TEST_F(Export, RefusalsAndFailuresLeaveNoTemporaryFile) {
    ListType missingTemplate = listType("PlayList");
    missingTemplate.emptyResource = "missing_empty.xml";
    auto noTemplate = description(m_world.trove.get(), missingTemplate, m_root);
    auto badHidden = description(m_world.trove.get(), listType("PlayList"), m_root);
    badHidden->putref_HiddenKeywords(
        keyList(m_world.trove.get(), {"path", "notAKeyword"}).get());
    // A folder where the file should go: the save cannot replace it.
    fs::create_directories(m_out / "Blocked.fpl");

    EXPECT_FALSE(exportTo(m_root / "nowhere", "", ""));
    EXPECT_FALSE(exportTo(m_out, "../escaped.fpl", ""));
    EXPECT_FALSE(exportTo(m_out, "sub/x.fpl", ""));
    EXPECT_FALSE(exportTo(m_out, "", "", noTemplate.get()));
    EXPECT_FALSE(exportTo(m_out, "Blocked.fpl", ""));
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_TRUE(FAILED(m_world.manager->exportBook(
        bstr(m_out.string()), bstr(""), bstr(""), m_library.get(), book("path", "Show.fpl").get(),
        badHidden.get(), m_replacements.get(), &result)));
    EXPECT_EQ(result, VARIANT_FALSE);

    EXPECT_EQ(filesIn(m_out), std::vector<std::string>{"Blocked.fpl"});
    EXPECT_FALSE(fs::exists(m_root / "escaped.fpl"));
    EXPECT_TRUE(m_temporary.leftOver().empty());
}

TEST_F(Export, LogsItsSteps) {
    std::vector<std::string> *lines = nullptr;
    ASSERT_EQ(m_world.manager->putref_logger(recordingLogger(&lines).get()), S_OK);
    ASSERT_TRUE(exportTo(m_out, "", "Logged"));
    ASSERT_FALSE(lines->empty());
    const std::string prefix = "debug: kivVJPlayList.exportBook(): ";
    EXPECT_EQ(lines->front(), prefix + "call");
    EXPECT_EQ(lines->back(), prefix + "finish");
    for (const char *step :
         {"終了 - 空のリストファイル読み込み", "終了 - 一時プレイリストファイル保存",
          "終了 - リソースファイル処理", "終了 - 非公開キーワード削除",
          "非公開キーワード削後 - begin -dump", "正規化後 - end - dump",
          "終了 - エクスポートファイルの保存"})
        EXPECT_NE(std::find(lines->begin(), lines->end(), prefix + step), lines->end()) << step;

    lines->clear();
    fs::create_directories(m_out / "Blocked.fpl");
    EXPECT_FALSE(exportTo(m_out, "Blocked.fpl", ""));
    ASSERT_GE(lines->size(), 2u);
    EXPECT_NE((*lines)[lines->size() - 2].find("の保存に失敗しました"), std::string::npos);
    EXPECT_EQ(lines->back(), prefix + "finish");

    lines->clear();
    EXPECT_FALSE(exportTo(m_root / "nowhere", "", ""));
    EXPECT_EQ(*lines, (std::vector<std::string>{
                          prefix + "call", prefix + "エクスポート用ルートフォルダが存在しません",
                          prefix + "finish"}));

    // Without a logger the export runs the same.
    ASSERT_EQ(m_world.manager->putref_logger(nullptr), S_OK);
    EXPECT_TRUE(exportTo(m_out, "quiet.fpl", ""));
}

} // namespace
