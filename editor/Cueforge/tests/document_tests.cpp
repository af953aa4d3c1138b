// The playlist document: reading, writing, rows across chapters, copies, and
// sources that are not books.
#include "TestSupport.h"

#include "DocumentTemplate.h"

namespace cftest {
namespace {

Pairs effectRow(const std::string &title, const std::string &value) {
    return {{"title", title}, {"name", "pulse"}, {"value", value}, {"count", "4"}};
}

std::string threeEffects() {
    return bookXml({{"type", "RepeatEffect"}, {"title", "Beats"}},
                   {effectRow("one", "1"), effectRow("two", "2"), effectRow("three", "3")});
}

class PlayListDocument : public EditorTest {
  protected:
    // Appends a target chapter "linkmovie_target" to the document's book,
    // read from its own text: one row per given movie.
    void addTargetChapter(cueforge::PlayListDocument &document,
                          const std::vector<std::string> &movies) {
        ComPtr<ITrove> trove = cueforge::PlayList::getDatabase();
        ComPtr<IKWBSchema> schema;
        ComPtr<IKWBConnection> connection;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ASSERT_EQ(trove->createSchema(schema.put()), S_OK);
        ASSERT_EQ(
            schema->loadXml(cueforge::bstr("<s><KWB_Target><KWB_Scan>linkmovie_targets</KWB_Scan>"
                                           "<KWB_Scan>target</KWB_Scan></KWB_Target><KWB_Mapping>"
                                           "<KWB_Value Name=\"movie\"/></KWB_Mapping></s>"),
                            stXML, &loaded),
            S_OK);
        std::string xml = "<b><linkmovie_targets>";
        for (const std::string &movie : movies)
            xml += "<target><movie>" + movie + "</movie></target>";
        xml += "</linkmovie_targets></b>";
        ASSERT_EQ(trove->createConnection(connection.put()), S_OK);
        ASSERT_EQ(connection->loadXml(cueforge::bstr(xml), stXML, &loaded), S_OK);
        ComPtr<IPlayListChapter> chapter, added;
        ComPtr<IPlayListChapters> chapters;
        ASSERT_EQ(frame().getLibrary()->createChapter(schema.get(), connection.get(),
                                                      cueforge::bstr("linkmovie_target"),
                                                      chapter.put()),
                  S_OK);
        ASSERT_TRUE(chapter);
        document.getBook()->get_chapters(chapters.put());
        chapters->add(chapter.get(), added.put());
    }
    std::vector<std::string> titles(cueforge::PlayListDocument &document) {
        std::vector<std::string> list;
        for (LONG i = 0; i < document.Count(); ++i)
            list.push_back(rowValues(document, i).at(0));
        return list;
    }
    std::vector<std::string> targets(cueforge::PlayListDocument &document) {
        std::vector<std::string> list;
        ComPtr<IPlayListChapter> chapter = cueforge::chapterAt(document.getBook().get(), 2);
        for (LONG i = 0; i < cueforge::rowCount(chapter.get()); ++i)
            list.push_back(fieldOfRow(document, 2, i, 0));
        return list;
    }
};

TEST_F(PlayListDocument, BookWithoutRowsHasNoRows) {
    auto document = readDocument("RepeatEffect", bookXml({{"type", "RepeatEffect"}}, {}), 1);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isAvail());
    EXPECT_EQ(document->Count(), 0);
    EXPECT_EQ(cueforge::chapterCount(document->getBook().get()), 2);
    EXPECT_EQ(fieldOfRow(*document, 1, 0, 1), "RepeatEffect");
}

TEST_F(PlayListDocument, RowsStandInColumnOrderWithMissingColumnsAdded) {
    // The row lists its pairs out of order and lacks "count" and "genre".
    auto document = readDocument(
        "RepeatEffect",
        bookXml({{"type", "RepeatEffect"}},
                {{{"value", "0.5"}, {"title", "slow"}, {"name", "pulse"}, {"author", "Kai"}}}),
        1);
    ASSERT_TRUE(document);
    EXPECT_EQ(rowValues(*document, 0),
              (std::vector<std::string>{"slow", "pulse", "0.5", "", "Kai", "", "", "", ""}));
    EXPECT_EQ(fieldOfRow(*document, 0, 0, 6), "count");
}

TEST_F(PlayListDocument, AddRowAppendsTheDefaultRow) {
    auto document = readDocument("RepeatEffect", threeEffects(), 1);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->addRow());
    ASSERT_EQ(document->Count(), 4);
    EXPECT_EQ(titles(*document), (std::vector<std::string>{"one", "two", "three", ""}));
    EXPECT_EQ(rowValues(*document, 3),
              (std::vector<std::string>{"", "", "", "1", "", "", "", "", ""}));
    EXPECT_EQ(fieldOfRow(*document, 0, 3, 0), "title");
}

TEST_F(PlayListDocument, InsertBeforeRowKeepsTheTargetChaptersParallel) {
    auto document = readDocument("RepeatEffect", threeEffects(), 1);
    ASSERT_TRUE(document);
    addTargetChapter(*document, {"t0", "t1", "t2"});

    ASSERT_TRUE(document->insertBeforeRow(0));
    EXPECT_EQ(titles(*document), (std::vector<std::string>{"", "one", "two", "three"}));
    EXPECT_EQ(rowValues(*document, 0).at(3), "1");
    EXPECT_EQ(targets(*document), (std::vector<std::string>{"", "t0", "t1", "t2"}));
    EXPECT_EQ(cueforge::rowCount(document->attributes().get()), 2);

    ASSERT_TRUE(document->insertBeforeRow(2));
    EXPECT_EQ(titles(*document), (std::vector<std::string>{"", "one", "", "two", "three"}));
    EXPECT_EQ(targets(*document), (std::vector<std::string>{"", "t0", "", "t1", "t2"}));

    EXPECT_EQ(cueforge::chapterCount(document->getListTargetBook().get()), 1);
    EXPECT_EQ(cueforge::chapterCount(document->getListDataBook().get()), 2);
}

TEST_F(PlayListDocument, RowMovesAndDeletionsReachEveryRowChapter) {
    auto document = readDocument("RepeatEffect", threeEffects(), 1);
    ASSERT_TRUE(document);
    addTargetChapter(*document, {"t0", "t1", "t2"});

    EXPECT_FALSE(document->isUpRow(0));
    EXPECT_TRUE(document->upRow(2));
    EXPECT_EQ(titles(*document), (std::vector<std::string>{"one", "three", "two"}));
    EXPECT_EQ(targets(*document), (std::vector<std::string>{"t0", "t2", "t1"}));
    EXPECT_FALSE(document->isDownRow(2));
    EXPECT_TRUE(document->downRow(0));
    EXPECT_EQ(titles(*document), (std::vector<std::string>{"three", "one", "two"}));
    EXPECT_TRUE(document->deleteRow(1));
    EXPECT_EQ(titles(*document), (std::vector<std::string>{"three", "two"}));
    EXPECT_EQ(targets(*document), (std::vector<std::string>{"t2", "t1"}));
}

TEST_F(PlayListDocument, CloneIsAnEmptyDocumentOfTheSameType) {
    auto document = readDocument("RepeatEffect", threeEffects(), 1);
    ASSERT_TRUE(document);
    auto copy = document->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getTemplate(), document->getTemplate());
    EXPECT_TRUE(copy->isAvail());
    EXPECT_EQ(copy->Count(), 0);
    EXPECT_EQ(copy->LastUsedFile(), "");
    EXPECT_EQ(document->Count(), 3);
}

TEST_F(PlayListDocument, WrittenBookReadsBackWithTheSameRows) {
    auto document = readDocument("RepeatEffect", threeEffects(), 1);
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->addRow());
    cueforge::setFieldValue(
        cueforge::fieldAt(
            cueforge::recordOf(cueforge::rowAt(document->parameters().get(), 3).get()).get(), 1)
            .get(),
        "新しい行 & more");
    const std::string path = (temp() / "Beats.re").string();
    ASSERT_TRUE(document->writeDocument(path));

    auto again = readDocument("RepeatEffect", path);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->Count(), 4);
    for (LONG i = 0; i < 4; ++i)
        EXPECT_EQ(rowValues(*again, i), rowValues(*document, i)) << i;
    EXPECT_EQ(titles(*again), (std::vector<std::string>{"one", "two", "three", "新しい行 & more"}));
    EXPECT_EQ(fieldOfRow(*again, 1, 1, 1), "Beats");
}

TEST_F(PlayListDocument, FailedReadKeepsTheBookAndFailedWriteSaysSo) {
    auto document = readDocument("RepeatEffect", threeEffects(), 1);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->readDocument((temp() / "missing.re").string(), 0));
    EXPECT_EQ(document->Count(), 3);
    EXPECT_FALSE(document->readDocument(threeEffects(), 7));
    EXPECT_EQ(document->Count(), 3);

    EXPECT_FALSE(document->writeDocument((temp() / "no-folder" / "x.re").string()));
    EXPECT_FALSE(fs::exists(temp() / "no-folder"));
    fs::remove(playListSettings() / "RepeatEffect_empty.xml");
    EXPECT_FALSE(document->writeDocument((temp() / "x.re").string()));
    EXPECT_FALSE(fs::exists(temp() / "x.re"));
    EXPECT_TRUE(notifier.texts.empty());
}

TEST_F(PlayListDocument, HostileSourcesAreRefused) {
    const fs::path secret = temp() / "secret.txt";
    kiv::test::writeFile(secret, "TOP-SECRET-TEXT");
    const std::string entity =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE playListBook [<!ENTITY x SYSTEM \"file://" +
        secret.string() +
        "\">]>\n<playListBook><attributes><attribute><key>type</key><value>&x;</value>"
        "</attribute></attributes><rows><row><param><key>title</key><value>&x;</value></param>"
        "</row></rows></playListBook>\n";
    const std::string noise(5 * 1024 * 1024, 'Q');
    const std::string book = threeEffects();
    const std::string truncated = book.substr(0, book.size() / 2);

    const std::pair<const char *, const std::string *> sources[] = {
        {"entity.re", &entity}, {"noise.re", &noise}, {"truncated.re", &truncated}};
    for (const auto &[name, contents] : sources) {
        SCOPED_TRACE(name);
        const fs::path file = temp() / name;
        kiv::test::writeFile(file, *contents);
        for (int sourceType : {0, 1}) {
            auto document = frame().getDocumentTemplate().createDocument("RepeatEffect");
            ASSERT_TRUE(document);
            const std::string source = sourceType == 0 ? file.string() : *contents;
            EXPECT_FALSE(document->readDocument(source, sourceType));
            EXPECT_FALSE(document->getBook());
            EXPECT_FALSE(frame().getDocumentTemplate().loadDocument(source, sourceType, nullptr));
        }
    }
}

TEST_F(PlayListDocument, DocumentWithoutItsUtilityCannotBeMade) {
    cueforge::DocumentTemplate &templates = frame().getDocumentTemplate();
    // An empty registry knows no playlist utility.
    kiv::test::ScopedEnv registry("KIV_REGISTRY", (temp() / "empty-registry.xml").c_str());
    EXPECT_THROW(templates.createDocument("RepeatEffect"), kiv::com::ComError);
}

} // namespace
} // namespace cftest
