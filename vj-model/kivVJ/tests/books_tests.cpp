// The book file operations of the playlist manager: export, import, save,
// rename, add, delete and normalise, in temporary data folders.
#include "TestSupport.h"
#include "kivVJPlayList.h"

#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    explicit ScopedTemporaryFolder(const fs::path &folder)
        : m_folder(folder), m_tmpdir("TMPDIR", folder.c_str()) {
        fs::create_directories(folder);
    }
    std::vector<std::string> leftOver() const { return filesIn(m_folder); }

  private:
    fs::path m_folder;
    kiv::test::ScopedEnv m_tmpdir;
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
    // The answer of exportBook of `album` (a PlayList book unless `type`
    // says), failing the test when the call fails.
    bool exportAlbum(IPlayListBook *album, const fs::path &folder, const std::string &fileName,
                     const std::string &title, _VJPLReplacementResources *replacements,
                     _VJPLCreationParameter *type = nullptr) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = m_world.manager->exportBook(
            bstr(folder.string()), bstr(fileName), bstr(title), m_library.get(), album,
            type ? type : m_world.type("PlayList").get(), replacements, &result);
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }
    ComPtr<_VJPLPlayListAnalyzer> analyzer(bool myList, const std::string &type = "PlayList") {
        ComPtr<_VJPLPlayListAnalyzer> made;
        m_world.factory->createPlayListAnalyzer(bstr(m_root.string()), m_world.type(type).get(),
                                                myList ? VARIANT_TRUE : VARIANT_FALSE, made.put());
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
        writeFile(albums() / "Show.fpl", bookFile("PlayList", "Show",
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
        m_replacements->add(bstr("new\\thumbs\\clip.jpg"), bstr("THUMBS\\clip.jpg"), added.put());
    }

    // The answer of exportBook, failing the test when the call fails.
    bool exportTo(const fs::path &folder, const std::string &fileName, const std::string &title,
                  _VJPLCreationParameter *type = nullptr) {
        return exportAlbum(book("path", "Show.fpl").get(), folder, fileName, title,
                           m_replacements.get(), type);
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

// Rows as outside files and edits leave them: keys in any order, keys of no
// keyword, a pair without a key, a key twice, missing keywords, values to
// escape, rows without text between others and at the end.
const Rows &edgeRows() {
    static const Rows rows{
        {{"thumbnailDIBPath", "movies/a.bmp"},
         {"custom", "kept"},
         {"filename", "movies\\clip.swf"},
         {"path", "Edge.fpl"},
         {"title", "All"},
         {"thumbnailFile", "THUMBS\\clip.jpg"},
         {"thumbnailJPGPath", "movies/a.jpg"},
         {"author", "Ann"}},
        {{"title", "Only a title"}},
        {{"title", "Hole"}, {"", "orphan"}, {"filename", "movies\\clip.swf"}, {"genre", ""}},
        {{"filename", "movies\\clip.swf"}, {"filename", "second.swf"}, {"title", "Twice"}},
        {},
        {{"title", " a\r\nb & <c> \t"}, {"scene", "   "}, {"filename", "no replacement.swf"}},
        {{"title", "t"},
         {"filename", "f"},
         {"scene", "s"},
         {"frameLabel", "l"},
         {"author", "a"},
         {"genre", "g"},
         {"creationDate", "d"},
         {"totalFrame", "9"},
         {"type", "x"},
         {"thumbnailFile", ""},
         {"thumbnailFileFrame", "1"},
         {"path", "p"},
         {"thumbnailJPGPath", "j"},
         {"thumbnailDIBPath", "b"},
         {"extra1", "e1"},
         {"extra2", "e2"}},
        {},
    };
    return rows;
}

TEST_F(Export, WritesTheGoldenBytesOfEdgeRows) {
    writeFile(
        albums() / "Edge.fpl",
        bookXml(
            {{"type", "PlayList"}, {"title", "Edge"}, {"path", "Edge.fpl"}, {"comment", "stays"}},
            edgeRows()));
    build();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(m_world.manager->exportBook(bstr(m_out.string()), bstr("edge.fpl"), bstr(""),
                                          m_library.get(), book("path", "Edge.fpl").get(),
                                          m_world.type("PlayList").get(), m_replacements.get(),
                                          &result),
              S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(readFile(m_out / "edge.fpl"),
              readFile(fs::path(KIV_TEST_DATA_DIR) / "export_edges_golden.fpl"));
}

// A replacement list of another make than the library's: it answers
// through its interface only, passing each call to a list of ours.
class ForwardingReplacements final
    : public kiv::com::ComObject<ForwardingReplacements, _VJPLReplacementResources> {
  public:
    explicit ForwardingReplacements(ComPtr<_VJPLReplacementResources> inner)
        : m_inner(std::move(inner)) {}

    HRESULT add(BSTR value, BSTR strKey, _VJPLReplacementResource **lpResult) override {
        return m_inner->add(value, strKey, lpResult);
    }
    HRESULT getNamedItem(BSTR strKey, _VJPLReplacementResource **pVal) override {
        ++lookups;
        return m_inner->getNamedItem(strKey, pVal);
    }

    int lookups = 0;

  private:
    ComPtr<_VJPLReplacementResources> m_inner;
};

// The edge rows write the same bytes whether the new resource paths come
// from the library's own list or from one of another make.
TEST_F(Export, AReplacementListOfAnotherMakeWritesTheSameBytes) {
    writeFile(
        albums() / "Edge.fpl",
        bookXml(
            {{"type", "PlayList"}, {"title", "Edge"}, {"path", "Edge.fpl"}, {"comment", "stays"}},
            edgeRows()));
    build();
    auto foreign = kiv::com::makeCom<ForwardingReplacements>(m_replacements);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(m_world.manager->exportBook(bstr(m_out.string()), bstr("edge.fpl"), bstr(""),
                                          m_library.get(), book("path", "Edge.fpl").get(),
                                          m_world.type("PlayList").get(), foreign.get(), &result),
              S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    EXPECT_GT(foreign->lookups, 0);
    EXPECT_EQ(readFile(m_out / "edge.fpl"),
              readFile(fs::path(KIV_TEST_DATA_DIR) / "export_edges_golden.fpl"));
}

// A row of plain values and the same row whose hidden value has a tab,
// which a file could change, write the same: whatever way the export takes
// for either, the keys are mapped, the resources replaced and the hidden
// keywords dropped alike (free pairs used up or not, keys twice or of no
// keyword, pairs without a key, resources missing or empty).
TEST_F(Export, RowsWriteTheSameWhateverTheirHiddenValues) {
    // 24 pairs a row: none free, then two free for the missing keywords.
    Pairs crowded;
    for (int i = 0; i < 23; ++i)
        crowded.push_back({"custom" + std::to_string(i), std::to_string(i)});
    const Pairs twoFree(crowded.begin() + 2, crowded.end());
    // Every keyword and ten more pairs: edited below so that two keywords
    // are missing and one pair is free.
    Pairs full;
    for (const std::string &keyword : listType("PlayList").keywords)
        full.push_back({keyword, keyword + " value"});
    full.insert(full.end(), crowded.begin(), crowded.begin() + 10);
    const Rows &edges = edgeRows();
    const Rows patterns{
        edges[0],
        edges[1],
        edges[2],
        edges[3],
        edges[6],
        {},
        crowded,
        twoFree,
        full,
        {{"", "orphan"}, {"custom", "c"}, {"", ""}, {"", "v"}},
        {{"thumbnailFile", "THUMBS\\clip.jpg"},
         {"thumbnailFile", "movies\\clip.swf"},
         {"filename", ""},
         {"title", "resources"}},
        {{"thumbnailJPGPath", "j"},
         {"genre", "g"},
         {"author", "a"},
         {"title", "backwards"},
         {"path", "p"},
         {"filename", "movies\\clip.swf"}},
    };
    Rows rows;
    for (const Pairs &pattern : patterns) {
        for (const char *hidden : {"xy", "x\ty"}) {
            rows.push_back(pattern);
            auto pair = std::find_if(rows.back().begin(), rows.back().end(),
                                     [](const auto &p) { return p.first == "thumbnailDIBPath"; });
            if (pair == rows.back().end())
                rows.back().push_back({"thumbnailDIBPath", hidden});
            else
                pair->second = hidden;
        }
    }
    writeFile(albums() / "Mixed.fpl", bookFile("PlayList", "Mixed", rows));
    build();
    const auto fullAt = static_cast<LONG>(
        2 * (std::find(patterns.begin(), patterns.end(), full) - patterns.begin()));
    auto parameter = chapterOf(book("path", "Mixed.fpl").get(), "parameter");
    for (LONG r : {fullAt, fullAt + 1}) {
        setField(rowAt(parameter.get(), r).get(), 0, "zzz"); // the key "title"
        setField(rowAt(parameter.get(), r).get(), 8, "");    // the key "author"
    }
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(m_world.manager->exportBook(bstr(m_out.string()), bstr("mixed.fpl"), bstr(""),
                                          m_library.get(), book("path", "Mixed.fpl").get(),
                                          m_world.type("PlayList").get(), m_replacements.get(),
                                          &result),
              S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    const std::string written = readFile(m_out / "mixed.fpl");
    std::vector<std::string> rowXml;
    for (std::size_t at = written.find("<row"); at != std::string::npos;
         at = written.find("<row", at + 1)) {
        if (written.compare(at, 6, "<row/>") == 0) {
            rowXml.push_back("<row/>");
        } else if (written.compare(at, 5, "<row>") == 0) {
            const std::size_t end = written.find("</row>", at);
            ASSERT_NE(end, std::string::npos);
            rowXml.push_back(written.substr(at, end + 6 - at));
        }
    }
    ASSERT_EQ(rowXml.size(), rows.size()) << written;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_EQ(rowXml[2 * i], rowXml[2 * i + 1]) << "pattern " << i;
    EXPECT_NE(written.find("new/clip.swf"), std::string::npos);
    EXPECT_EQ(written.find("x\ty"), std::string::npos);
}

// A book of other chapters is written to a temporary file and read back
// before it is edited; a book of the type's two chapters is copied without
// the file. Both ways write the same bytes, also for rows without any text
// (kept between others, dropped at the end, as a file keeps them) and for
// values a file holds escaped or as blanks only.
TEST_F(Export, CopyingTheBookWritesWhatATemporaryFileGives) {
    auto album = book("path", "Show.fpl");
    auto parameter = chapterOf(album.get(), "parameter");
    auto rows = rowsOf(parameter.get());
    setField(rowAt(parameter.get(), 0).get(), 5, "   ");
    setField(rowAt(parameter.get(), 1).get(), 1, " a\r\nb & <c> \t");
    auto blankRow = [&] {
        ComPtr<IPlayListRow> row;
        EXPECT_EQ(m_library->createRow(nullptr, row.put()), S_OK);
        return row;
    };
    ComPtr<IPlayListRow> added;
    ASSERT_EQ(rows->insertBefore(blankRow().get(), rowAt(parameter.get(), 1).get(), added.put()),
              S_OK);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(rows->add(blankRow().get(), added.put()), S_OK);
    ASSERT_EQ(countOf(rows), 5);

    // The same chapters and one more, over a schema of its own.
    ComPtr<IPlayListBook> other;
    ASSERT_EQ(m_library->createBook(bstr("Other"), other.put()), S_OK);
    ComPtr<IPlayListChapters> chapters;
    ASSERT_EQ(other->get_chapters(chapters.put()), S_OK);
    ComPtr<IPlayListChapter> member;
    for (const char *tag : {"parameter", "attribute"})
        ASSERT_EQ(chapters->add(chapterOf(album.get(), tag).get(), member.put()), S_OK);
    ComPtr<IKWBSchema> schema;
    ASSERT_EQ(m_world.trove->createSchema(schema.put()), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(schema->loadXml(bstr("<s><KWB_Target><KWB_Scan>notes</KWB_Scan><KWB_Scan>note"
                                   "</KWB_Scan></KWB_Target><KWB_Mapping><KWB_Value Name=\"text\"/>"
                                   "</KWB_Mapping></s>"),
                              stXML, &ok),
              S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ComPtr<IKWBConnection> connection;
    ASSERT_EQ(m_world.trove->createConnection(connection.put()), S_OK);
    ASSERT_EQ(connection->loadFile(
                  bstr((settingsDir() / listType("PlayList").emptyResource).string()), &ok),
              S_OK);
    ComPtr<IPlayListChapter> notes;
    ASSERT_EQ(m_library->createChapter(schema.get(), connection.get(), bstr("notes"), notes.put()),
              S_OK);
    ASSERT_TRUE(notes);
    ASSERT_EQ(chapters->add(notes.get(), member.put()), S_OK);

    std::vector<std::string> *lines = nullptr;
    ASSERT_EQ(m_world.manager->putref_logger(recordingLogger(&lines).get()), S_OK);
    const std::string readBack =
        "debug: kivVJPlayList.exportBook(): 開始 - 一時プレイリストファイル読み込み";
    const auto wentThroughAFile = [&] {
        return std::find(lines->begin(), lines->end(), readBack) != lines->end();
    };
    auto exportOf = [&](IPlayListBook *from, const std::string &fileName) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(m_world.manager->exportBook(bstr(m_out.string()), bstr(fileName), bstr("Same"),
                                              m_library.get(), from, m_world.type("PlayList").get(),
                                              m_replacements.get(), &result),
                  S_OK)
            << errorDescription();
        EXPECT_EQ(result, VARIANT_TRUE);
        return readFile(m_out / fileName);
    };
    const std::string copied = exportOf(album.get(), "copied.fpl");
    EXPECT_FALSE(wentThroughAFile());
    lines->clear();
    const std::string readAgain = exportOf(other.get(), "read.fpl");
    EXPECT_TRUE(wentThroughAFile());
    EXPECT_EQ(copied, readAgain);
    EXPECT_NE(copied.find("&amp; &lt;c&gt;"), std::string::npos) << copied;
    EXPECT_TRUE(m_temporary.leftOver().empty());
}

// The document an export hands back with its file is, markup for markup,
// the one a connection reads from the file; where the file would read
// otherwise (line ends, tabs, blanks only) none is handed back.
TEST_F(Export, TheDocumentHandedBackIsWhatItsFileReads) {
    // The edge rows but the one of line ends and tabs.
    Rows edges = edgeRows();
    edges.erase(edges.begin() + 5);
    writeFile(
        albums() / "Edge.fpl",
        bookXml(
            {{"type", "PlayList"}, {"title", "Edge"}, {"path", "Edge.fpl"}, {"comment", "stays"}},
            edges));
    build();
    auto blankPath = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    ComPtr<_VJPLReplacementResource> added;
    blankPath->add(bstr("   "), bstr("movies\\clip.swf"), added.put());
    auto manager = kiv::com::makeCom<kiv::vj::kivVJPlayList>();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->putref_schemaNamedMap(m_world.schemas.get()), S_OK);
    struct Case {
        std::string book;
        std::string title;
        bool blankPath; // clip.swf gets a new path of blanks only
        bool handedBack;
    };
    for (const Case &c :
         {Case{"Show.fpl", "Shown", false, true}, Case{"Edge.fpl", "", false, true},
          Case{"Show.fpl", "Line\r\nend", false, false}, Case{"Show.fpl", "Tab\t", false, false},
          Case{"Show.fpl", "   ", false, false}, Case{"Show.fpl", "Blank path", true, false}}) {
        SCOPED_TRACE(c.book + " titled \"" + c.title + "\"");
        ComPtr<_VJPLReplacementResources> replacements = c.blankPath ? blankPath : m_replacements;
        VARIANT_BOOL result = VARIANT_FALSE;
        ComPtr<IKWBConnection> written;
        ASSERT_EQ(manager->exportBookFile(bstr(m_out.string()), bstr("out.fpl"), bstr(c.title),
                                          m_library.get(), book("path", c.book).get(),
                                          m_world.type("PlayList").get(), replacements.get(),
                                          &result, &written),
                  S_OK);
        ASSERT_EQ(result, VARIANT_TRUE);
        EXPECT_EQ(bool(written), c.handedBack);
        if (!written)
            continue;
        ComPtr<IKWBConnection> read;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ASSERT_EQ(m_world.trove->createConnection(read.put()), S_OK);
        ASSERT_EQ(read->loadFile(bstr((m_out / "out.fpl").string()), &loaded), S_OK);
        ASSERT_EQ(loaded, VARIANT_TRUE);
        Bstr heldXml;
        Bstr readXml;
        ASSERT_EQ(written->get_xml(heldXml.put()), S_OK);
        ASSERT_EQ(read->get_xml(readXml.put()), S_OK);
        EXPECT_EQ(heldXml.utf8(), readXml.utf8());
    }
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
    // A title too long for a file name gives a name that can still be saved.
    std::string longTitle;
    for (int i = 0; i < 300; ++i)
        longTitle += "\xE3\x81\x82";
    ASSERT_TRUE(exportTo(m_out, "", longTitle));
    // The whole name, extension included, is cut at 255 bytes on a character boundary.
    EXPECT_TRUE(fs::exists(m_out / (longTitle.substr(0, 249) + ".fpl")));
    EXPECT_TRUE(m_temporary.leftOver().empty());
}

TEST_F(Export, RefusalsAndFailuresLeaveNoTemporaryFile) {
    ListType missingTemplate = listType("PlayList");
    missingTemplate.emptyResource = "missing_empty.xml";
    auto noTemplate = description(m_world.trove.get(), missingTemplate, m_root);
    auto badHidden = description(m_world.trove.get(), listType("PlayList"), m_root);
    badHidden->putref_HiddenKeywords(keyList(m_world.trove.get(), {"path", "notAKeyword"}).get());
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

TEST_F(Export, NullArgumentsAreRefused) {
    auto album = book("path", "Show.fpl");
    auto type = m_world.type("PlayList");
    const Bstr folder = bstr(m_out.string());
    struct Case {
        IPlayListLibrary *library;
        IPlayListBook *book;
        _VJPLCreationParameter *type;
        _VJPLReplacementResources *replacements;
    };
    const Case cases[] = {{nullptr, album.get(), type.get(), m_replacements.get()},
                          {m_library.get(), nullptr, type.get(), m_replacements.get()},
                          {m_library.get(), album.get(), nullptr, m_replacements.get()},
                          {m_library.get(), album.get(), type.get(), nullptr}};
    for (const Case &c : cases) {
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(m_world.manager->exportBook(folder, bstr(""), bstr(""), c.library, c.book, c.type,
                                              c.replacements, &result),
                  S_OK);
        EXPECT_EQ(result, VARIANT_FALSE);
    }
    EXPECT_TRUE(filesIn(m_out).empty());
}

// The empty book an export writes from is read again once its file is
// another, and no export's edits reach the next one's copy: each export
// writes what a manager that never read the file before writes.
TEST_F(Export, TheEmptyBookIsReadAgainOnceItsFileChanges) {
    const fs::path emptyFile = m_root / "own_empty.xml";
    ListType own = listType("PlayList");
    own.emptyResource = emptyFile.string();
    const ComPtr<_VJPLCreationParameter> type = description(m_world.trove.get(), own, m_root);
    const std::string original = readFile(settingsDir() / listType("PlayList").emptyResource);
    const std::string noted = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook>\n"
                              "  <note>changed</note>\n  <attributes/>\n  <rows/>\n"
                              "</playListBook>\n";
    const fs::path fresh = freshDir("export-fresh");
    struct Step {
        const std::string *text; // written over the empty book first, when not null
        const char *fileName;
    };
    for (const Step &step :
         {Step{&original, "first.fpl"}, Step{nullptr, "again.fpl"}, Step{&noted, "noted.fpl"},
          Step{nullptr, "noted-again.fpl"}, Step{&original, "back.fpl"}}) {
        SCOPED_TRACE(step.fileName);
        if (step.text) {
            // Written as a new file, as an editor saves it.
            writeFile(m_root / "own_empty.new", *step.text);
            fs::rename(m_root / "own_empty.new", emptyFile);
        }
        ASSERT_TRUE(exportTo(m_out, step.fileName, "Shown", type.get()));
        auto manager = kiv::com::makeCom<kiv::vj::kivVJPlayList>();
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->putref_schemaNamedMap(m_world.schemas.get()), S_OK);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(manager->exportBook(bstr(fresh.string()), bstr(step.fileName), bstr("Shown"),
                                      m_library.get(), book("path", "Show.fpl").get(), type.get(),
                                      m_replacements.get(), &result),
                  S_OK);
        ASSERT_EQ(result, VARIANT_TRUE);
        const std::string written = readFile(m_out / step.fileName);
        EXPECT_EQ(written, readFile(fresh / step.fileName));
        EXPECT_EQ(written.find("<note>changed</note>") != std::string::npos,
                  step.text == &noted || std::string_view(step.fileName) == "noted-again.fpl");
    }
}

TEST_F(Export, LogsItsSteps) {
    std::vector<std::string> *lines = nullptr;
    ASSERT_EQ(m_world.manager->putref_logger(recordingLogger(&lines).get()), S_OK);
    ASSERT_TRUE(exportTo(m_out, "", "Logged"));
    ASSERT_FALSE(lines->empty());
    const std::string prefix = "debug: kivVJPlayList.exportBook(): ";
    EXPECT_EQ(lines->front(), prefix + "call");
    EXPECT_EQ(lines->back(), prefix + "finish");
    for (const char *step : {"終了 - 空のリストファイル読み込み",
                             "終了 - 一時プレイリストファイル保存", "終了 - リソースファイル処理",
                             "終了 - 非公開キーワード削除", "非公開キーワード削後 - begin -dump",
                             "正規化後 - end - dump", "終了 - エクスポートファイルの保存"})
        EXPECT_NE(std::find(lines->begin(), lines->end(), prefix + step), lines->end()) << step;
    // The dumps show the count and the first row as edited, not a later one.
    for (const char *dump : {"非公開キーワード削後 - ", "正規化後 - "}) {
        for (const char *line :
             {"varParameterChapter.Rows.count= 2", "varChapterRecord.fields.item( 1)=Clip 1"})
            EXPECT_NE(std::find(lines->begin(), lines->end(), prefix + dump + line), lines->end())
                << dump << line;
    }
    EXPECT_NE(
        std::find(lines->begin(), lines->end(),
                  prefix + "非公開キーワード削後 - varChapterRecord.fields.item( 3)=new/clip.swf"),
        lines->end());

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

// What a book file holds between its rows element's tags.
std::string rowsPart(const std::string &file) {
    const auto begin = file.find("<rows>");
    const auto end = file.rfind("</rows>");
    return begin == std::string::npos || end == std::string::npos
               ? std::string()
               : file.substr(begin + 6, end - begin - 6);
}

// ---- import ------------------------------------------------------------------------------

class Import : public Books {
  protected:
    Import() {
        writeFile(
            m_outside / "show.fpl",
            bookFile("PlayList", "Show",
                     {{{"title", "r1"}, {"filename", "movies\\clip.swf"}, {"author", "Ann"}}}));
        m_replacements = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
        ComPtr<_VJPLReplacementResource> added;
        m_replacements->add(bstr("_Import\\20101231235959\\clip.swf"), bstr("movies\\clip.swf"),
                            added.put());
    }

    ComPtr<IPlayListBook> temporary(const fs::path &file) {
        ComPtr<IPlayListBook> book;
        EXPECT_EQ(m_world.manager->createTemporaryBook(bstr(file.string()), m_world.types.get(),
                                                       m_library.get(), book.put()),
                  S_OK);
        return book;
    }

    using Importer = HRESULT (_kivVJPlayList::*)(BSTR, _VJPLCreationParameters *,
                                                 _VJPLReplacementResources *, IPlayListLibrary *,
                                                 IPlayListBook *, BSTR, BSTR, IPlayListBook **);
    ComPtr<IPlayListBook> import(Importer importer, const fs::path &file, IPlayListBook *source,
                                 const std::string &title = "") {
        ComPtr<IPlayListBook> result;
        const HRESULT hr = (m_world.manager.get()->*importer)(
            bstr(m_root.string()), m_world.types.get(), m_replacements.get(), m_library.get(),
            source, bstr(file.string()), bstr(title), result.put());
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result;
    }
    ComPtr<IPlayListBook> importAlbum(const fs::path &file, const std::string &title = "") {
        auto source = temporary(file);
        EXPECT_TRUE(source);
        return source ? import(&_kivVJPlayList::importBookForAlbum, file, source.get(), title)
                      : nullptr;
    }
    ComPtr<IPlayListBook> importMyList(const fs::path &file, const std::string &title = "") {
        auto source = temporary(file);
        EXPECT_TRUE(source);
        return source ? import(&_kivVJPlayList::importBookForPlayList, file, source.get(), title)
                      : nullptr;
    }

    fs::path m_outside = freshDir("outside");
    ComPtr<_VJPLReplacementResources> m_replacements;
};

TEST_F(Import, WritesTheGoldenBytesOfEdgeRows) {
    writeFile(
        m_outside / "edge.fpl",
        bookXml(
            {{"type", "PlayList"}, {"title", "Edge"}, {"path", "Edge.fpl"}, {"comment", "stays"}},
            edgeRows()));
    build();
    ASSERT_TRUE(importAlbum(m_outside / "edge.fpl"));
    EXPECT_EQ(readFile(albums() / "edge.fpl"),
              readFile(fs::path(KIV_TEST_DATA_DIR) / "import_edges_golden.fpl"));
}

TEST_F(Import, ResourceFolderNamesFromTheClock) {
    Bstr name;
    ASSERT_EQ(m_world.manager->genereteNewResourceFolderName(
                  bstr(m_root.string()), m_world.type("PlayList").get(), name.put()),
              S_OK);
    const std::string text = name.utf8();
    ASSERT_EQ(text.size(), std::string("_Import\\20101231235959").size()) << text;
    EXPECT_EQ(text.substr(0, 8), "_Import\\");
    EXPECT_TRUE(std::all_of(text.begin() + 8, text.end(), ::isdigit)) << text;

    ASSERT_EQ(m_world.manager->genereteNewResourceFolderName(
                  bstr((m_root / "missing").string()), m_world.type("PlayList").get(), name.put()),
              S_OK);
    EXPECT_EQ(name.utf8(), "");
    EXPECT_FALSE(name.isNull());
    ASSERT_EQ(
        m_world.manager->genereteNewResourceFolderName(bstr(m_root.string()), nullptr, name.put()),
        S_OK);
    EXPECT_EQ(name.utf8(), "");
}

TEST_F(Import, AlbumNamesClashWithNeitherShelfNorDisk) {
    writeFile(albums() / "show.fpl", bookFile("PlayList", "Show", {}));
    writeFile(albums() / "show(1).fpl", bookFile("PlayList", "Show(1)", {}));
    writeFile(albums() / "B.fpl", bookFile("PlayList", "Bee", {}));
    writeFile(albums() / "c.fpl", bookFile("PlayList", "See", {}));
    // On disk but not loaded: it must survive the import.
    writeFile(albums() / "show(2).fpl", "not a book");
    build();
    ASSERT_EQ(shelfTags("path"),
              (std::vector<std::string>{"B.fpl", "c.fpl", "show(1).fpl", "show.fpl"}));

    auto titleBook = importAlbum(m_outside / "show.fpl");
    ASSERT_TRUE(titleBook);
    EXPECT_EQ(tagOf(titleBook), "Show(2)");
    EXPECT_EQ(readFile(albums() / "show(2).fpl"), "not a book");
    ASSERT_TRUE(fs::exists(albums() / "show(3).fpl"));
    const std::string written = readFile(albums() / "show(3).fpl");
    EXPECT_NE(written.find("<value>Show(2)</value>"), std::string::npos) << written;
    EXPECT_NE(written.find("<value>_Import/20101231235959/clip.swf</value>"), std::string::npos)
        << written;
    EXPECT_EQ(written.find("<key>path</key>"), std::string::npos) << written;

    // Placed by code-unit order of the tags.
    EXPECT_EQ(shelfTags("path"), (std::vector<std::string>{"B.fpl", "c.fpl", "show(1).fpl",
                                                           "show(3).fpl", "show.fpl"}));
    EXPECT_EQ(shelfTags("title"),
              (std::vector<std::string>{"Bee", "See", "Show(1)", "Show", "Show(2)"}));
    auto album = book("path", "show(3).fpl");
    ASSERT_TRUE(album);
    EXPECT_EQ(attributeOf(album.get(), "path"), "show(3).fpl");
    EXPECT_EQ(countOf(rowsOf(chapterOf(book("author", "Ann").get(), "parameter").get())), 1);

    // The outside book is left as it was.
    EXPECT_EQ(readFile(m_outside / "show.fpl"),
              bookFile("PlayList", "Show",
                       {{{"title", "r1"}, {"filename", "movies\\clip.swf"}, {"author", "Ann"}}}));
}

// A name cut to fit takes its counter after a shorter cut: the shelf is
// asked for the counted names too, even where only it holds them.
TEST_F(Import, ACutNameClashesWithNoneOfTheShelfsCountedNames) {
    const std::string whole(251, 'a');
    const std::string cut(248, 'a');
    for (const std::string &name : {whole + ".fpl", cut + "(1).fpl"})
        writeFile(albums() / name, bookFile("PlayList", name.substr(248), {}));
    build();
    // Loaded, then gone from the disk: only the shelf knows the names.
    fs::remove(albums() / (whole + ".fpl"));
    fs::remove(albums() / (cut + "(1).fpl"));
    writeFile(m_outside / (whole + ".fpl"), bookFile("PlayList", "Long", {}));
    auto titleBook = importAlbum(m_outside / (whole + ".fpl"));
    ASSERT_TRUE(titleBook);
    EXPECT_EQ(filesIn(albums()), std::vector<std::string>{cut + "(2).fpl"});
    EXPECT_TRUE(book("path", cut + "(2).fpl"));
}

TEST_F(Import, PlacementCountsLetterCase) {
    writeFile(albums() / "B.fpl", bookFile("PlayList", "Bee", {}));
    writeFile(albums() / "c.fpl", bookFile("PlayList", "See", {}));
    writeFile(m_outside / "a.fpl", bookFile("PlayList", "bee", {}));
    build();
    ASSERT_TRUE(importAlbum(m_outside / "a.fpl", "Wanted"));
    EXPECT_EQ(shelfTags("path"), (std::vector<std::string>{"B.fpl", "a.fpl", "c.fpl"}));
    EXPECT_EQ(shelfTags("title"), (std::vector<std::string>{"Bee", "See", "Wanted"}));
    // Names on disk compare as Windows compares them: "b.fpl" is taken by
    // "B.fpl".
    writeFile(m_outside / "b.fpl", bookFile("PlayList", "bee", {}));
    ASSERT_TRUE(importAlbum(m_outside / "b.fpl"));
    EXPECT_EQ(shelfTags("path"), (std::vector<std::string>{"B.fpl", "a.fpl", "b(1).fpl", "c.fpl"}));
}

TEST_F(Import, AnExtensionTheLibraryWouldNotReadIsReplaced) {
    writeFile(m_outside / "list.txt", bookFile("PlayList", "List", {}));
    writeFile(m_outside / "other.XML", bookFile("PlayList", "Other", {}));
    writeFile(m_outside / "bare", bookFile("PlayList", "Bare", {}));
    build();
    ASSERT_TRUE(importAlbum(m_outside / "list.txt"));
    ASSERT_TRUE(importAlbum(m_outside / "other.XML"));
    ASSERT_TRUE(importAlbum(m_outside / "bare"));
    EXPECT_EQ(filesIn(albums()), (std::vector<std::string>{"bare.fpl", "list.fpl", "other.XML"}));
}

TEST_F(Import, MyListNamesClashWithNoFile) {
    writeFile(myLists() / "show.fpl", "not a book");
    writeFile(myLists() / "Mine.fpl", bookFile("PlayList", "Mine", {}));
    build();
    VARIANT_BOOL normalised = VARIANT_FALSE;
    ASSERT_EQ(m_world.manager->nomalizePlayList(m_library.get(), m_world.types.get(), &normalised),
              S_OK);

    auto list = importMyList(m_outside / "show.fpl", "Mine");
    ASSERT_TRUE(list);
    EXPECT_EQ(tagOf(list), "Mine(1)");
    EXPECT_EQ(attributeOf(list.get(), "path"), "show(1).fpl");
    EXPECT_EQ(attributeOf(list.get(), "title"), "Mine(1)");
    EXPECT_EQ(readFile(myLists() / "show.fpl"), "not a book");
    EXPECT_NE(readFile(myLists() / "show(1).fpl").find("<value>Mine(1)</value>"),
              std::string::npos);
    EXPECT_EQ(shelfTags("playlist"), (std::vector<std::string>{"Mine", "Mine(1)"}));

    // The book's own title when none is wanted.
    auto second = importMyList(m_outside / "show.fpl");
    ASSERT_TRUE(second);
    EXPECT_EQ(tagOf(second), "Show");
    EXPECT_EQ(attributeOf(second.get(), "path"), "show(2).fpl");
}

// Every value of a book's chapter, row by row in field order.
std::vector<std::vector<std::string>> chapterValues(IPlayListBook *book, const std::string &name) {
    std::vector<std::vector<std::string>> values;
    auto rows = rowsOf(chapterOf(book, name).get());
    const LONG count = countOf(rows);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        ComPtr<IDispatch> recordObject;
        ComPtr<IKWBFields> fields;
        // The typed lists answer S_FALSE.
        EXPECT_TRUE(SUCCEEDED(rows->get_item(i, row.put())) && row);
        if (!row)
            continue;
        EXPECT_EQ(row->get_record(recordObject.put()), S_OK);
        auto record = recordObject.as<IKWBRecord>();
        EXPECT_TRUE(record && SUCCEEDED(record->get_fields(fields.put())) && fields);
        LONG fieldCount = 0;
        if (fields)
            fields->get_count(&fieldCount);
        values.emplace_back();
        for (LONG j = 0; j < fieldCount; ++j) {
            ComPtr<IKWBField> field;
            Bstr value;
            if (SUCCEEDED(fields->get_item(j, field.put())) && field)
                field->get_value(value.put());
            values.back().push_back(value.utf8());
        }
    }
    return values;
}

// The book an import adds holds what its file gives when the library reads
// it: the same rows, values and attributes, into the album and the my list,
// whatever the text (markup characters, blanks around and inside, line ends,
// a title of blanks only).
TEST_F(Import, TheImportedBookHoldsWhatItsFileReads) {
    writeFile(m_outside / "odd.fpl",
              bookFile("PlayList", " Odd & <Title> ",
                       {{{"title", "a&b <c> \"d\""},
                         {"filename", "movies\\clip.swf"},
                         {"author", " Ann "},
                         {"genre", "x\ny\r\nz"}},
                        {{"title", "r2"}, {"filename", "movies\\gone.swf"}, {"scene", "\t"}}}));
    struct Case {
        bool myList;
        std::string title;
        bool blankPath; // a new resource path of blanks only
        std::string file;
    };
    for (const Case &c :
         {Case{false, "", false, "odd.fpl"}, Case{true, "", false, "odd.fpl"},
          Case{false, " Re\rnamed\t", false, "odd(1).fpl"}, Case{false, "", true, "odd(2).fpl"}}) {
        SCOPED_TRACE(c.file + (c.myList ? " into the my lists" : " into the albums"));
        if (c.blankPath) {
            ComPtr<_VJPLReplacementResource> added;
            m_replacements->add(bstr("   "), bstr("movies\\gone.swf"), added.put());
        }
        build();
        auto imported = c.myList ? importMyList(m_outside / "odd.fpl", c.title)
                                 : importAlbum(m_outside / "odd.fpl", c.title);
        ASSERT_TRUE(imported);
        const std::string shelf = c.myList ? "playlist" : "path";
        auto held = c.myList ? imported : book("path", c.file);
        ASSERT_TRUE(held);
        const auto rows = chapterValues(held.get(), "parameter");
        const auto attributes = chapterValues(held.get(), "attribute");
        ASSERT_EQ(rows.size(), 2u);

        build();
        // A build tags my lists with their file names until they are
        // normalised.
        auto read = book(shelf, c.file);
        ASSERT_TRUE(read);
        EXPECT_EQ(chapterValues(read.get(), "parameter"), rows);
        EXPECT_EQ(chapterValues(read.get(), "attribute"), attributes);
    }
}

// Each row of an imported book holds its own values, whatever the row
// before it held: longer texts, more pairs, text beyond ASCII, or none.
TEST_F(Import, EachRowTakesItsOwnValuesWhateverCameBefore) {
    const Rows rows{
        {{"title", "a long first title"},
         {"filename", "movies\\a rather long clip name.swf"},
         {"author", "Ann"},
         {"genre", "Pop"},
         {"scene", "s1"}},
        {{"title", "b"}},
        {{"title", "\u00e9t\u00e9 \u6f22"}, {"genre", "\u00e9"}},
        {{"title", "c"}, {"genre", "g"}},
        {},
        {{"genre", "last"}},
    };
    writeFile(m_outside / "rows.fpl", bookFile("PlayList", "Rows", rows));
    build();
    ASSERT_TRUE(importAlbum(m_outside / "rows.fpl"));
    auto album = book("path", "rows.fpl");
    ASSERT_TRUE(album);
    auto chapter = chapterOf(album.get(), "parameter");
    ASSERT_EQ(countOf(rowsOf(chapter.get())), LONG(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto row = rowAt(chapter.get(), LONG(i));
        ASSERT_TRUE(row);
        for (const char *keyword : {"title", "filename", "author", "genre", "scene"}) {
            std::string expected;
            for (const auto &[key, value] : rows[i])
                if (key == keyword)
                    expected = value;
            EXPECT_EQ(valueOf(row.get(), "PlayList", keyword), expected) << keyword;
        }
    }
}

// The markup of the whole document a book's rows are read from.
std::string documentXml(IPlayListBook *book) {
    ComPtr<IDispatch> held;
    EXPECT_EQ(chapterOf(book, "parameter")->get_recordSet(held.put()), S_OK);
    auto records = held.as<IKWBRecordSet>();
    ComPtr<IKWBConnection> connection;
    Bstr xml;
    EXPECT_TRUE(records && SUCCEEDED(records->get_connection(connection.put())) && connection &&
                SUCCEEDED(connection->get_xml(xml.put())));
    return xml.utf8();
}

// What a save of the book's chapters writes over the type's empty book.
std::string chaptersXml(ITrove *trove, IPlayListBook *book) {
    ComPtr<IKWBConnection> empty;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(trove->createConnection(empty.put()), S_OK);
    EXPECT_EQ(empty->loadFile(bstr((settingsDir() / listType("PlayList").emptyResource).string()),
                              &loaded),
              S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
    ComPtr<IPlayListChapters> chapters;
    Bstr xml;
    EXPECT_EQ(book->get_chapters(chapters.put()), S_OK);
    EXPECT_EQ(book->getXMLFromChapters(empty.get(), chapters.get(), xml.put()), S_OK);
    return xml.utf8();
}

// Whether the import shelves the book from the document it saved or reads
// its file again, the book holds the document the file gives and saves the
// same bytes as the book a build reads from the file: for plain values,
// for empty pairs and rows, and for values a file could change (blanks
// only, line ends, tabs) from a new title or a new resource path.
TEST_F(Import, TheImportedBookIsTheDocumentItsFileGives) {
    ComPtr<_VJPLReplacementResource> added;
    m_replacements->add(bstr("   "), bstr("movies\\blank.swf"), added.put());
    m_replacements->add(bstr("new\ttab.swf"), bstr("movies\\tab.swf"), added.put());
    struct Case {
        std::string name;
        Rows rows;
        Pairs attributes;
        std::string title;
    };
    // The edge rows but the one of line ends and tabs.
    Rows edges = edgeRows();
    edges.erase(edges.begin() + 5);
    const std::vector<Case> cases{
        {"edges", edges, {{"path", "Edge.fpl"}, {"comment", "stays"}}, ""},
        {"plain",
         {{{"title", "r1"}, {"filename", "movies\\clip.swf"}, {"author", "Ann"}},
          {{"title", "a&b <c> \"d\" \u00e9\u6f22\U0001F600"}, {"genre", " Pop "}}},
         {{"comment", "stays"}},
         ""},
        {"holes",
         {{{"title", "Hole"}, {"", "orphan"}, {"genre", ""}}, {}, {{"title", "after"}}, {}},
         {},
         "Wanted"},
        {"blank path", {{{"title", "r1"}, {"filename", "movies\\blank.swf"}}}, {}, ""},
        {"tab in path", {{{"title", "r1"}, {"filename", "movies\\tab.swf"}}}, {}, ""},
        {"line end in title", {{{"title", "r1"}}}, {}, "Re\r\nnamed"},
    };
    for (const Case &c : cases) {
        for (bool myList : {false, true}) {
            SCOPED_TRACE(c.name + (myList ? " into the my lists" : " into the albums"));
            Pairs attributes{{"type", "PlayList"}, {"title", c.name}};
            attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
            const std::string file = c.name + (myList ? "-mine.fpl" : ".fpl");
            writeFile(m_outside / file, bookXml(attributes, c.rows));
            build();
            auto imported = myList ? importMyList(m_outside / file, c.title)
                                   : importAlbum(m_outside / file, c.title);
            ASSERT_TRUE(imported);
            auto held = myList ? imported : book("path", file);
            ASSERT_TRUE(held);
            const std::string document = documentXml(held.get());
            const std::string saved = chaptersXml(m_world.trove.get(), held.get());
            EXPECT_NE(saved, "");

            build();
            auto read = book(myList ? "playlist" : "path", file);
            ASSERT_TRUE(read);
            EXPECT_EQ(documentXml(read.get()), document);
            EXPECT_EQ(chaptersXml(m_world.trove.get(), read.get()), saved);
        }
    }
}

// A book of many rows, each kind of row many times over, writes the rows
// that books of a few of them write, row for row, and its album holds the
// document its file gives: whether a row goes through a record or, in a
// book of many rows, is written as the elements that normalising leaves of
// one; for books of such rows only and for one with rows of both ways.
// Kinds: new resource paths, a title alone, markup characters and text
// beyond ASCII, blanks at the ends, a pair the keywords do not name; in the
// second and third books no value at all; in the third a character outside
// the basic plane and a tab. The export of the first book writes its rows
// without making them as elements; the others hold rows that cannot be
// written so, and their exports start again making every row.
TEST_F(Import, ManyRowsWriteWhatAFewOfThemWrite) {
    const auto rowOf = [](std::size_t kind, std::size_t i) -> Pairs {
        const std::string n = std::to_string(i);
        switch (kind) {
        case 0:
            return {{"title", "r" + n}, {"filename", "movies\\clip.swf"}, {"author", "Ann " + n}};
        case 1:
            return {{"title", "only " + n}};
        case 2:
            return {{"title", "a&b <c> \"d\" " + n}, {"genre", "\u00e9t\u00e9 \u6f22" + n}};
        case 3:
            return {{"title", " blanks " + n + " "}, {"scene", n}};
        case 4:
            return {{"title", "custom " + n}, {"custom", "kept " + n}};
        case 5:
            return {};
        case 6:
            return {{"title", "face \U0001F600 " + n}, {"author", "Bob"}};
        default:
            return {{"title", "tab\t" + n}};
        }
    };
    for (const std::size_t kinds : {std::size_t(5), std::size_t(6), std::size_t(8)}) {
        SCOPED_TRACE(std::to_string(kinds) + " kinds of rows");
        const std::string tag = std::to_string(kinds);
        const std::size_t count = kinds * 20;
        Rows all;
        for (std::size_t i = 0; i < count; ++i)
            all.push_back(rowOf(i % kinds, i));

        // Books of 24 rows: too few to be written but through records.
        std::string expected;
        for (std::size_t from = 0; from < count; from += 24) {
            const std::string name = "part" + tag + "-" + std::to_string(from) + ".fpl";
            const Rows part(all.begin() + std::ptrdiff_t(from),
                            all.begin() + std::ptrdiff_t(std::min(count, from + 24)));
            writeFile(m_outside / name, bookFile("PlayList", "Part", part));
            build();
            ASSERT_TRUE(importAlbum(m_outside / name));
            expected += rowsPart(readFile(albums() / name));
        }
        ASSERT_NE(expected, "");

        for (bool myList : {false, true}) {
            SCOPED_TRACE(myList ? "into the my lists" : "into the albums");
            const std::string name = "many" + tag + (myList ? "-mine.fpl" : ".fpl");
            writeFile(m_outside / name, bookFile("PlayList", "Many", all));
            build();
            auto imported = myList ? importMyList(m_outside / name) : importAlbum(m_outside / name);
            ASSERT_TRUE(imported);
            EXPECT_EQ(rowsPart(readFile((myList ? myLists() : albums()) / name)), expected);
            auto held = myList ? imported : book("path", name);
            ASSERT_TRUE(held);
            const std::string document = documentXml(held.get());
            build();
            auto read = book(myList ? "playlist" : "path", name);
            ASSERT_TRUE(read);
            EXPECT_EQ(documentXml(read.get()), document);
            EXPECT_EQ(countOf(rowsOf(chapterOf(read.get(), "parameter").get())), LONG(count));
        }

        // Exported, which drops the document after its save, the big album
        // writes its rows as exports of the albums of 24 write theirs, with
        // a resource path moved in both.
        auto moved = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
        ComPtr<_VJPLReplacementResource> added;
        ASSERT_EQ(
            moved->add(bstr("out\\clip.swf"), bstr("_Import/20101231235959/clip.swf"), added.put()),
            S_OK);
        const fs::path out = freshDir("many-export-" + tag);
        const auto exported = [&](const std::string &album) {
            const std::string file = "exported-" + album;
            EXPECT_TRUE(exportAlbum(book("path", album).get(), out, file, "", moved.get()))
                << album;
            return rowsPart(readFile(out / file));
        };
        std::string parts;
        for (std::size_t from = 0; from < count; from += 24)
            parts += exported("part" + tag + "-" + std::to_string(from) + ".fpl");
        EXPECT_NE(parts.find("<value>out/clip.swf</value>"), std::string::npos);
        EXPECT_EQ(exported("many" + tag + ".fpl"), parts);

        // Made as a document, as for an import that keeps it, the export
        // writes the same file byte for byte.
        auto manager = kiv::com::makeCom<kiv::vj::kivVJPlayList>();
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->putref_schemaNamedMap(m_world.schemas.get()), S_OK);
        VARIANT_BOOL result = VARIANT_FALSE;
        ComPtr<IKWBConnection> written;
        ASSERT_EQ(
            manager->exportBookFile(bstr(out.string()), bstr("as-document.fpl"), bstr(""),
                                    m_library.get(), book("path", "many" + tag + ".fpl").get(),
                                    m_world.type("PlayList").get(), moved.get(), &result, &written),
            S_OK);
        ASSERT_EQ(result, VARIANT_TRUE);
        EXPECT_EQ(readFile(out / "as-document.fpl"),
                  readFile(out / ("exported-many" + tag + ".fpl")));
    }
}

// An empty book that holds a row already: every row of a big import is
// written as the rows of small imports are, and the row held is normalised
// with them as it is in every import.
TEST_F(Import, ManyRowsBesideARowTheEmptyBookHolds) {
    const fs::path emptyFile = m_root / "held_empty.xml";
    writeFile(emptyFile,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook>\n"
              "  <attributes/>\n  <rows><row><param><key/><value/></param></row></rows>\n"
              "</playListBook>\n");
    ASSERT_EQ(m_world.type("PlayList")->put_EmptyResource(bstr(emptyFile.string())), S_OK);
    Rows all;
    for (std::size_t i = 0; i < 96; ++i)
        all.push_back({{"title", "r" + std::to_string(i)}, {"author", "Ann"}});

    // What the row held becomes (what comes before the first row imported),
    // then the rows of books of 24 after it.
    std::string held;
    std::string expected;
    for (std::size_t from = 0; from < all.size(); from += 24) {
        const std::string name = "part-" + std::to_string(from) + ".fpl";
        writeFile(m_outside / name, bookFile("PlayList", "Part",
                                             Rows(all.begin() + std::ptrdiff_t(from),
                                                  all.begin() + std::ptrdiff_t(from + 24))));
        build();
        ASSERT_TRUE(importAlbum(m_outside / name));
        const std::string part = rowsPart(readFile(albums() / name));
        if (from == 0) {
            held = part.substr(0, part.find("<row><param><key>title</key><value>r0<"));
            ASSERT_NE(held, part);
            expected = held;
        }
        ASSERT_TRUE(part.starts_with(held)) << part;
        expected += part.substr(held.size());
    }

    writeFile(m_outside / "many.fpl", bookFile("PlayList", "Many", all));
    build();
    auto imported = importAlbum(m_outside / "many.fpl");
    ASSERT_TRUE(imported);
    EXPECT_EQ(rowsPart(readFile(albums() / "many.fpl")), expected);
    auto shelved = book("path", "many.fpl");
    ASSERT_TRUE(shelved);
    const std::string document = documentXml(shelved.get());
    build();
    auto read = book("path", "many.fpl");
    ASSERT_TRUE(read);
    EXPECT_EQ(documentXml(read.get()), document);
}

TEST_F(Import, RefusedBeforeAnythingIsWritten) {
    writeFile(albums() / "A.fpl", bookFile("PlayList", "A", {}));
    build();
    auto utility = create<_playListUtility>(kivVJ::ProgIdplayListUtility);
    auto source = temporary(m_outside / "show.fpl");
    ASSERT_TRUE(source);
    auto attributes = chapterOf(source.get(), "attribute");
    ComPtr<IKWBField> type;
    ASSERT_EQ(utility->getAttributeField(attributes.get(), bstr("type"), type.put()), S_OK);

    // A type no description has, then no type at all.
    type->put_value(bstr("Unknown"));
    EXPECT_FALSE(import(&_kivVJPlayList::importBookForAlbum, m_outside / "show.fpl", source.get()));
    EXPECT_FALSE(
        import(&_kivVJPlayList::importBookForPlayList, m_outside / "show.fpl", source.get()));
    VARIANT_BOOL deleted = VARIANT_FALSE;
    utility->deleteAttributeField(attributes.get(), bstr("type"), &deleted);
    ASSERT_EQ(deleted, VARIANT_TRUE);
    EXPECT_FALSE(import(&_kivVJPlayList::importBookForAlbum, m_outside / "show.fpl", source.get()));
    // A source file that is not there.
    auto good = temporary(m_outside / "show.fpl");
    EXPECT_FALSE(import(&_kivVJPlayList::importBookForAlbum, m_outside / "gone.fpl", good.get()));

    EXPECT_EQ(filesIn(albums()), std::vector<std::string>{"A.fpl"});
    EXPECT_TRUE(filesIn(myLists()).empty());
}

// A book file's title reads back without the blanks around it: an import
// gives it so, and a title of blanks only makes no book and leaves nothing.
TEST_F(Import, TitlesAreGivenAsTheirBookFilesReadThem) {
    build();
    struct Case {
        const char *title;
        const char *given; // none: no book
    };
    for (const Case &c : {Case{"   ", nullptr}, Case{"\t \n", nullptr}, Case{" Padded ", "Padded"}})
        for (const bool myList : {false, true}) {
            SCOPED_TRACE(std::string(myList ? "my list" : "album") + " titled '" + c.title + "'");
            const auto albumFiles = filesIn(albums());
            const auto listFiles = filesIn(myLists());
            std::vector<std::vector<std::string>> shelves;
            for (const char *shelf : {"path", "title", "playlist"})
                shelves.push_back(shelfTags(shelf));
            auto made = myList ? importMyList(m_outside / "show.fpl", c.title)
                               : importAlbum(m_outside / "show.fpl", c.title);
            if (!c.given) {
                EXPECT_FALSE(made);
                EXPECT_EQ(filesIn(albums()), albumFiles);
                EXPECT_EQ(filesIn(myLists()), listFiles);
                std::size_t i = 0;
                for (const char *shelf : {"path", "title", "playlist"})
                    EXPECT_EQ(shelfTags(shelf), shelves[i++]) << shelf;
                continue;
            }
            ASSERT_TRUE(made);
            EXPECT_EQ(tagOf(made), c.given);
            EXPECT_TRUE(book(myList ? "playlist" : "title", c.given));
        }
    // Read again, the album keeps the title it was given; the my list's file
    // holds it too.
    build();
    EXPECT_TRUE(book("title", "Padded"));
    const std::vector<std::string> lists = filesIn(myLists());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(readFile(myLists() / lists[0]).find("<value>Padded</value>"), std::string::npos);
}

// ---- save, rename, add --------------------------------------------------------------------

class Save : public Books {
  protected:
    ComPtr<IPlayListShelf> myListShelf() {
        return shelfOf(m_library.get(), "PlayList", "playlist");
    }

    ComPtr<IPlayListBook> add(const std::string &tag) {
        ComPtr<IPlayListBook> added;
        EXPECT_EQ(m_world.manager->addBookForPlayList(m_library.get(), myListShelf().get(),
                                                      bstr(tag), m_world.type("PlayList").get(),
                                                      added.put()),
                  S_OK);
        return added;
    }
    bool save(IPlayListBook *book, bool forced, _VJPLPlayListAnalyzer *with = nullptr) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr =
            m_world.manager->saveBook(book, with ? with : analyzer(true).get(),
                                      forced ? VARIANT_TRUE : VARIANT_FALSE, &result);
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }
    bool rename(IPlayListBook *book, const std::string &tag,
                _VJPLPlayListAnalyzer *with = nullptr) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = m_world.manager->renameBookForPlayList(
            m_library.get(), myListShelf().get(), book, bstr(tag),
            with ? with : analyzer(true).get(), &result);
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }
    static bool updated(IPlayListBook *book) {
        VARIANT_BOOL value = VARIANT_FALSE;
        book->get_updated(&value);
        return value == VARIANT_TRUE;
    }
    // An analyzer of my lists whose empty book file is missing.
    ComPtr<_VJPLPlayListAnalyzer> brokenAnalyzer() {
        ListType type = listType("PlayList");
        type.emptyResource = "missing_empty.xml";
        ComPtr<_VJPLPlayListAnalyzer> made;
        m_world.factory->createPlayListAnalyzer(
            bstr(m_root.string()), description(m_world.trove.get(), type, m_root).get(),
            VARIANT_TRUE, made.put());
        return made;
    }
};

TEST_F(Save, UnforcedSavesTakeAFreeNameForcedOnesOverwrite) {
    writeFile(myLists() / "Live.fpl", bookFile("PlayList", "Live", {}));
    writeFile(myLists() / "live-1.fpl", bookFile("PlayList", "Live", {}));
    build();
    auto live = add("Live");
    ASSERT_TRUE(live);
    EXPECT_TRUE(updated(live.get()));
    EXPECT_EQ(filesIn(myLists()), (std::vector<std::string>{"Live.fpl", "live-1.fpl"}));

    ASSERT_TRUE(save(live.get(), false));
    EXPECT_EQ(attributeOf(live.get(), "path"), "Live-2.fpl");
    EXPECT_EQ(attributeOf(live.get(), "title"), "Live");
    EXPECT_EQ(readFile(myLists() / "Live-2.fpl").find("<key>path</key>"), std::string::npos);

    live->put_tagName(bstr("Live again"));
    ASSERT_TRUE(save(live.get(), true));
    EXPECT_EQ(attributeOf(live.get(), "path"), "Live-2.fpl");
    EXPECT_NE(readFile(myLists() / "Live-2.fpl").find("<value>Live again</value>"),
              std::string::npos);
    EXPECT_EQ(filesIn(myLists()),
              (std::vector<std::string>{"Live-2.fpl", "Live.fpl", "live-1.fpl"}));
    // Unforced again: a new file named after the tag.
    ASSERT_TRUE(save(live.get(), false));
    EXPECT_EQ(attributeOf(live.get(), "path"), "Live again.fpl");
}

TEST_F(Save, TagsBecomeFileNames) {
    build();
    struct Case {
        std::string tag;
        std::string file;
    };
    std::string longTag;
    for (int i = 0; i < 300; ++i)
        longTag += "\xC3\xA9";
    const Case cases[] = {
        {"a:b,c", "a b c.fpl"},
        {"semi;colon", "semi;colon.fpl"},
        {"trailing. ", "trailing.fpl"},
        {" leading", " leading.fpl"},
        {"..", "untitled.fpl"},
        {"../../up", ".. .. up.fpl"},
        {"tab\there", "tab here.fpl"},
        // Cut on a character boundary so that the whole name fits in 255 bytes.
        {longTag, longTag.substr(0, 250) + ".fpl"},
    };
    for (const Case &c : cases) {
        auto added = add(c.tag);
        ASSERT_TRUE(added) << c.tag;
        ASSERT_TRUE(save(added.get(), false)) << c.tag;
        EXPECT_TRUE(fs::exists(myLists() / c.file)) << c.file;
        EXPECT_EQ(tagOf(added), c.tag);
    }
    // A tag holding characters XML cannot hold is refused: the book's file
    // could never be read again.
    const std::vector<std::string> before = shelfTags("playlist");
    ComPtr<IPlayListBook> refused;
    EXPECT_EQ(m_world.manager->addBookForPlayList(m_library.get(), myListShelf().get(),
                                                  bstr(std::string("nul\0here\x1F", 10)),
                                                  m_world.type("PlayList").get(), refused.put()),
              E_INVALIDARG);
    EXPECT_FALSE(refused);
    EXPECT_EQ(shelfTags("playlist"), before);
    EXPECT_EQ(attributeOf(book("playlist", "a:b,c").get(), "title"), "a:b,c");
    // A name that starts with a blank is quoted in the attribute.
    EXPECT_EQ(attributeOf(book("playlist", " leading").get(), "path"), "\" leading.fpl\"");
}

// A save writes from the empty book as its file stands: read again once the
// file is replaced, and untouched by the saves before.
TEST_F(Save, TheEmptyBookIsReadAgainOnceItsFileChanges) {
    const fs::path emptyFile = m_root / "own_empty.xml";
    ListType own = listType("PlayList");
    own.emptyResource = emptyFile.string();
    ComPtr<_VJPLPlayListAnalyzer> ownAnalyzer;
    ASSERT_EQ(m_world.factory->createPlayListAnalyzer(
                  bstr(m_root.string()), description(m_world.trove.get(), own, m_root).get(),
                  VARIANT_TRUE, ownAnalyzer.put()),
              S_OK);
    const std::string original = readFile(settingsDir() / listType("PlayList").emptyResource);
    const std::string noted = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook>\n"
                              "  <note>changed</note>\n  <attributes/>\n  <rows/>\n"
                              "</playListBook>\n";
    build();
    struct Step {
        const std::string *text; // written over the empty book first, when not null
        const char *tag;
        bool noted;
    };
    for (const Step &step : {Step{&original, "First", false}, Step{nullptr, "Again", false},
                             Step{&noted, "Noted", true}, Step{nullptr, "Noted again", true},
                             Step{&original, "Back", false}}) {
        SCOPED_TRACE(step.tag);
        if (step.text) {
            writeFile(m_root / "own_empty.new", *step.text);
            fs::rename(m_root / "own_empty.new", emptyFile);
        }
        auto book = add(step.tag);
        ASSERT_TRUE(book);
        ASSERT_TRUE(save(book.get(), false, ownAnalyzer.get()));
        const std::string written = readFile(myLists() / (std::string(step.tag) + ".fpl"));
        EXPECT_EQ(written.find("<note>changed</note>") != std::string::npos, step.noted) << written;
        EXPECT_NE(written.find(std::string("<value>") + step.tag + "</value>"), std::string::npos)
            << written;
    }
}

TEST_F(Save, AFailedSaveKeepsTheBooksFile) {
    build();
    auto keep = add("Keep");
    ASSERT_TRUE(save(keep.get(), false));
    ASSERT_EQ(attributeOf(keep.get(), "path"), "Keep.fpl");

    // The template does not load.
    EXPECT_FALSE(save(keep.get(), true, brokenAnalyzer().get()));
    EXPECT_EQ(attributeOf(keep.get(), "path"), "Keep.fpl");
    // The file cannot be written.
    fs::remove(myLists() / "Keep.fpl");
    fs::create_directories(myLists() / "Keep.fpl");
    EXPECT_FALSE(save(keep.get(), true));
    EXPECT_EQ(attributeOf(keep.get(), "path"), "Keep.fpl");
    // A stored path that names no file of the folder is not followed.
    auto utility = create<_playListUtility>(kivVJ::ProgIdplayListUtility);
    ComPtr<IKWBField> path;
    utility->getAttributeField(chapterOf(keep.get(), "attribute").get(), bstr("path"), path.put());
    path->put_value(bstr("../Escaped.fpl"));
    ASSERT_TRUE(save(keep.get(), true));
    EXPECT_FALSE(fs::exists(m_root / "MyLists" / "Escaped.fpl"));
    EXPECT_EQ(attributeOf(keep.get(), "path"), "Keep-1.fpl");

    // The book's file is a link out of the folder, or a name the folder
    // refuses: the forced save is not written through it, and the edits go
    // to a new file instead of being lost.
    writeFile(m_root / "outside.fpl", "keep me");
    fs::remove(myLists() / "Keep-1.fpl");
    fs::create_symlink(m_root / "outside.fpl", myLists() / "Keep-1.fpl");
    ASSERT_TRUE(save(keep.get(), true));
    EXPECT_EQ(readFile(m_root / "outside.fpl"), "keep me");
    EXPECT_TRUE(fs::is_symlink(myLists() / "Keep-1.fpl"));
    EXPECT_EQ(attributeOf(keep.get(), "path"), "Keep-2.fpl");
    utility->getAttributeField(chapterOf(keep.get(), "attribute").get(), bstr("path"), path.put());
    path->put_value(bstr("C:Keep.fpl"));
    ASSERT_TRUE(save(keep.get(), true));
    EXPECT_EQ(attributeOf(keep.get(), "path"), "Keep-3.fpl");
    EXPECT_FALSE(fs::exists(myLists() / "C:Keep.fpl"));
}

TEST_F(Save, RenameWritesTheNewFileBeforeItDeletesTheOld) {
    build();
    auto a = add("A");
    auto other = add("Other");
    ASSERT_TRUE(save(a.get(), false));
    ASSERT_TRUE(fs::exists(myLists() / "A.fpl"));

    // Windows names ignore case: "a.fpl" is taken by "A.fpl" during the save.
    ASSERT_TRUE(rename(a.get(), "a"));
    EXPECT_EQ(tagOf(a), "a");
    EXPECT_EQ(attributeOf(a.get(), "title"), "a");
    EXPECT_EQ(attributeOf(a.get(), "path"), "a-1.fpl");
    EXPECT_EQ(filesIn(myLists()), std::vector<std::string>{"a-1.fpl"});

    // A tag another book has.
    EXPECT_FALSE(rename(a.get(), "Other"));
    EXPECT_EQ(tagOf(a), "a");
    // A save that fails keeps the old name, title and file.
    EXPECT_FALSE(rename(a.get(), "b", brokenAnalyzer().get()));
    EXPECT_EQ(tagOf(a), "a");
    EXPECT_EQ(attributeOf(a.get(), "title"), "a");
    EXPECT_EQ(filesIn(myLists()), std::vector<std::string>{"a-1.fpl"});

    // Never saved: only tag and title change.
    other->put_updated(VARIANT_FALSE);
    ASSERT_TRUE(rename(other.get(), "Renamed"));
    EXPECT_EQ(tagOf(other), "Renamed");
    EXPECT_TRUE(updated(other.get()));
    EXPECT_EQ(filesIn(myLists()), std::vector<std::string>{"a-1.fpl"});
}

TEST_F(Save, AddAndTagTests) {
    build();
    auto first = add("Live");
    ASSERT_TRUE(first);
    EXPECT_EQ(attributeOf(first.get(), "type"), "PlayList");
    EXPECT_EQ(attributeOf(first.get(), "title"), "Live");
    EXPECT_FALSE(add("Live"));
    EXPECT_TRUE(add("live"));
    EXPECT_TRUE(filesIn(myLists()).empty());

    ComPtr<IPlayListBooks> books = booksOf(myListShelf().get());
    VARIANT_BOOL exists = VARIANT_FALSE;
    m_world.manager->tagNameExists(m_library.get(), books.get(), bstr("Live"), &exists);
    EXPECT_EQ(exists, VARIANT_TRUE);
    m_world.manager->tagNameExists(m_library.get(), books.get(), bstr("LIVE"), &exists);
    EXPECT_EQ(exists, VARIANT_FALSE);
    m_world.manager->tagNameExists(nullptr, books.get(), bstr("Live"), &exists);
    EXPECT_EQ(exists, VARIANT_FALSE);
}

// ---- delete ------------------------------------------------------------------------------

class Delete : public Books {
  protected:
    bool deleteAlbum(IPlayListBook *album, bool withParameter = true) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = m_world.manager->deleteBookForAlbum(
            m_library.get(), album, withParameter ? m_world.type("PlayList").get() : nullptr,
            &result);
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }
    bool deleteMyList(IPlayListBook *list, bool withParameter) {
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = m_world.manager->deleteBookForPlayList(
            shelfOf(m_library.get(), "PlayList", "playlist").get(), list,
            withParameter ? m_world.type("PlayList").get() : nullptr, &result);
        EXPECT_EQ(hr, S_OK) << errorDescription();
        return result == VARIANT_TRUE;
    }
    static void setAttribute(IPlayListBook *book, const std::string &key,
                             const std::string &value) {
        auto utility = create<_playListUtility>(kivVJ::ProgIdplayListUtility);
        ComPtr<IKWBField> field;
        utility->getAttributeField(chapterOf(book, "attribute").get(), bstr(key), field.put());
        ASSERT_TRUE(field);
        field->put_value(bstr(value));
    }
};

TEST_F(Delete, AlbumGoesWithItsRowsItsTitleBookAndItsFile) {
    writeFile(albums() / "X1.fpl",
              bookFile("PlayList", "Same",
                       {{{"title", "one"}, {"author", "Ann"}, {"genre", "Pop"}},
                        {{"title", "two"}, {"author", "Bob"}}}));
    writeFile(
        albums() / "X2.fpl",
        bookFile("PlayList", "Same", {{{"title", "three"}, {"author", "Ann"}, {"genre", "Rock"}}}));
    build();
    auto x1 = book("path", "X1.fpl");
    ASSERT_TRUE(deleteAlbum(book("path", "X2.fpl").get()));

    EXPECT_EQ(filesIn(albums()), std::vector<std::string>{"X1.fpl"});
    EXPECT_EQ(shelfTags("path"), std::vector<std::string>{"X1.fpl"});
    // The title book left is X1's own, though both had the same title.
    ASSERT_EQ(shelfTags("title"), std::vector<std::string>{"Same"});
    auto title = book("title", "Same");
    EXPECT_TRUE(kiv::com::sameObject(chapterOf(title.get(), "parameter").get(),
                                     chapterOf(x1.get(), "parameter").get()));
    auto ann = rowsOf(chapterOf(book("author", "Ann").get(), "parameter").get());
    ASSERT_EQ(countOf(ann), 1);
    EXPECT_EQ(tagOf(rowAt(chapterOf(book("author", "Ann").get(), "parameter").get(), 0)), "one");
    // An emptied classification book stays.
    EXPECT_EQ(shelfTags("genre"), (std::vector<std::string>{"Pop", "Rock"}));
    EXPECT_EQ(countOf(rowsOf(chapterOf(book("genre", "Rock").get(), "parameter").get())), 0);
}

TEST_F(Delete, StoredPathsNeverReachOutsideTheFolder) {
    writeFile(albums() / "A.fpl", bookFile("PlayList", "A", {}));
    writeFile(myLists() / "L.fpl", bookFile("PlayList", "L", {}));
    writeFile(m_root / "evil.fpl", "keep me");
    build();
    auto album = book("path", "A.fpl");
    setAttribute(album.get(), "path", "../evil.fpl");
    EXPECT_FALSE(deleteAlbum(album.get()));
    EXPECT_EQ(shelfTags("path"), std::vector<std::string>{"A.fpl"});

    auto list = book("playlist", "L.fpl");
    setAttribute(list.get(), "path", "..\\..\\evil.fpl");
    EXPECT_TRUE(deleteMyList(list.get(), true));
    EXPECT_TRUE(shelfTags("playlist").empty());
    EXPECT_EQ(readFile(m_root / "evil.fpl"), "keep me");
    EXPECT_EQ(filesIn(myLists()), std::vector<std::string>{"L.fpl"});
    EXPECT_EQ(filesIn(albums()), std::vector<std::string>{"A.fpl"});
}

TEST_F(Delete, MyListFileGoesOnlyWithTheParameter) {
    writeFile(myLists() / "Keep.fpl", bookFile("PlayList", "Keep", {}));
    writeFile(myLists() / "Drop.fpl", bookFile("PlayList", "Drop", {}));
    build();
    EXPECT_TRUE(deleteMyList(book("playlist", "Keep.fpl").get(), false));
    EXPECT_TRUE(deleteMyList(book("playlist", "Drop.fpl").get(), true));
    EXPECT_TRUE(shelfTags("playlist").empty());
    EXPECT_EQ(filesIn(myLists()), std::vector<std::string>{"Keep.fpl"});
}

// ---- normalise -----------------------------------------------------------------------------

TEST_F(Books, NormalisingGivesUniqueTitleTagsOnce) {
    for (const char *file : {"1.fpl", "2.fpl", "3.fpl"})
        writeFile(myLists() / file, bookFile("PlayList", "Live", {}));
    writeFile(myLists() / "4.fpl", bookXml({{"type", "PlayList"}}, {}));
    writeFile(myLists() / "5.fpl", bookFile("PlayList", "Solo", {}));
    build();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(m_world.manager->nomalizePlayList(m_library.get(), m_world.types.get(), &result),
                  S_OK);
        EXPECT_EQ(result, VARIANT_TRUE);
        EXPECT_EQ(shelfTags("playlist"),
                  (std::vector<std::string>{"Live", "Live(1)", "Live(2)", "4.fpl", "Solo"}));
        std::vector<std::string> paths;
        std::vector<bool> changed;
        auto books = booksOf(shelfOf(m_library.get(), "PlayList", "playlist").get());
        for (LONG i = 0; i < countOf(books); ++i) {
            ComPtr<IPlayListBook> book;
            books->get_item(i, book.put());
            paths.push_back(attributeOf(book.get(), "path"));
            VARIANT_BOOL updated = VARIANT_FALSE;
            book->get_updated(&updated);
            changed.push_back(updated == VARIANT_TRUE);
        }
        EXPECT_EQ(paths, (std::vector<std::string>{"1.fpl", "2.fpl", "3.fpl", "4.fpl", "5.fpl"}));
        EXPECT_EQ(changed, (std::vector<bool>{false, true, true, false, false}));
    }
}

TEST_F(Books, NormalisingEndsAtAStackOfNoDescribedType) {
    writeFile(myLists("PlayList") / "p.fpl", bookFile("PlayList", "P", {}));
    writeFile(myLists("OnAirContents") / "o.fc", bookFile("OnAirContents", "O", {}));
    build();
    auto some = descriptions(m_world.trove.get(), m_root,
                             {listType("PlayList"), listType("OnAirContents")});
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(m_world.manager->nomalizePlayList(m_library.get(), some.get(), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(shelfTags("playlist"), std::vector<std::string>{"P"});
    EXPECT_EQ(shelfTags("playlist", "OnAirContents"), std::vector<std::string>{"o.fc"});
}

} // namespace
