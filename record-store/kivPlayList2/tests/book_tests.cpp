// Books, chapters and rows over the record database: chapters opened from a
// three-chapter book file, rows bound to records, and books written back.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pl2test {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

fs::path dataFile(const char *name) {
    return fs::path(KIV_TEST_DATA_DIR) / name;
}

// The fixture book: chapter 0 "parameter" (three rows of three key/value
// pairs), chapter 1 "attribute" (two key/value rows), chapter 2
// "linkmovie_target" (three rows with an attribute and a value).
class PlayListBookFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // GoogleTest makes a new fixture for every test, so the library is new too and its
        // identifiers start again at PL0. The literal identifiers expected below rely on that.
        trove = newTrove();
        ASSERT_TRUE(trove);
        library = newLibrary();
        ASSERT_TRUE(library);
        parameterSchema = loadSchema(trove.get(), dataFile("parameter_scheme.xml"));
        attributeSchema = loadSchema(trove.get(), dataFile("attribute_scheme.xml"));
        targetSchema = loadSchema(trove.get(), dataFile("target_scheme.xml"));
        connection = loadConnection(trove.get(), dataFile("book.xml"));
    }

    // createChapter answers S_OK even when no chapter opens, so the expectation here does not
    // prove there is one; callers check the pointer. A null tag is passed on as a null BSTR.
    ComPtr<IPlayListChapter> chapter(IKWBSchema *schema, const char *tag) {
        ComPtr<IPlayListChapter> result;
        EXPECT_EQ(library->createChapter(schema, connection.get(), tag ? bstr(tag) : Bstr(),
                                         result.put()),
                  S_OK);
        return result;
    }

    // Opens the three chapters and a book holding them.
    void openBook() {
        // The order of creation fixes the identifiers: a chapter takes the next number and its
        // rows the ones after it. With 3, 2 and 3 rows the chapters become PL0, PL4 and PL7, and
        // the book made afterwards becomes PL11. Reordering these calls breaks the tests that name
        // identifiers.
        parameter = chapter(parameterSchema.get(), "parameter");
        attribute = chapter(attributeSchema.get(), "attribute");
        target = chapter(targetSchema.get(), "linkmovie_target");
        ASSERT_TRUE(parameter && attribute && target);
        library->createBook(bstr("book.kpl"), book.put());
        // This is the book's own list, filled here and later handed back to the book's writing
        // methods as their argument.
        book->get_chapters(chapters.put());
        for (auto &c : {parameter, attribute, target}) {
            ComPtr<IPlayListChapter> out;
            ASSERT_EQ(chapters->add(c.get(), out.put()), S_OK);
        }
    }

    ComPtr<IPlayListRows> rowsOf(IPlayListChapter *c) {
        ComPtr<IPlayListRows> rows;
        c->get_rows(rows.put());
        return rows;
    }

    // The typed get_item answers S_FALSE whether or not it finds a row, so its result is not
    // checked. An index outside the list shows up as a null pointer.
    ComPtr<IPlayListRow> row(IPlayListChapter *c, LONG index) {
        ComPtr<IPlayListRow> r;
        rowsOf(c)->get_item(index, r.put());
        return r;
    }

    // A fresh connection on the empty template, as callers write books.
    ComPtr<IKWBConnection> emptyTemplate() {
        // Writing leaves the rows in the connection it is given, so each write needs a new
        // template; a reused one would carry the rows of the write before.
        return loadConnection(trove.get(), dataFile("empty_book.xml"));
    }

    // Moves the last row of each chapter to the front, adds a row to the
    // parameter and target chapters and changes the book's title.
    void editBook() {
        for (auto &c : {parameter, target}) {
            // Both rows are fetched before the removal, while their indexes still hold, and the
            // pointers keep them alive while they are moved. Rows 0, 1, 2 end up in the order 2,
            // 0, 1.
            auto rows = rowsOf(c.get());
            auto last = row(c.get(), countOf(rows.get()) - 1);
            auto first = row(c.get(), 0);
            ComPtr<IPlayListRow> out;
            ASSERT_EQ(rows->remove(last.get(), out.put()), S_OK);
            ASSERT_EQ(rows->insertBefore(last.get(), first.get(), out.put()), S_OK);
        }
        ComPtr<IPlayListRow> added, out;
        library->createRow(nullptr, added.put());
        // The row has to go in before its fields are set: it is created without a record, and
        // adding it to a list with a record set is what binds one. Until then setFieldValue finds
        // no field.
        ASSERT_EQ(rowsOf(parameter.get())->add(added.get(), out.put()), S_OK);
        // The six fields are three key/value pairs laid flat, keys at even and values at odd
        // indexes. The last value is left empty on purpose, so that the written book also covers a
        // key without a value.
        const char *values[] = {"title", "新曲 café", "path", "new.swf", "author", ""};
        for (LONG i = 0; i < 6; ++i)
            setFieldValue(added.get(), i, values[i]);
        library->createRow(nullptr, added.put());
        ASSERT_EQ(rowsOf(target.get())->add(added.get(), out.put()), S_OK);
        setFieldValue(added.get(), 0, "4");
        setFieldValue(added.get(), 1, "d.swf");
        // Row 1 of the attribute chapter holds the key "title" in field 0, so field 1 is the
        // book's title.
        setFieldValue(row(attribute.get(), 1).get(), 1, "私の本 2");
    }

    ComPtr<ITrove> trove;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IKWBSchema> parameterSchema, attributeSchema, targetSchema;
    ComPtr<IKWBConnection> connection;
    ComPtr<IPlayListChapter> parameter, attribute, target;
    ComPtr<IPlayListBook> book;
    ComPtr<IPlayListChapters> chapters;
};

TEST_F(PlayListBookFile, ChaptersOpenWithOneRowPerRecordAndIdentifiersInOrder) {
    openBook();
    // One counter serves chapters, rows and the book: 0 for the first chapter, 1 to 3 for its
    // rows, 4 for the next chapter, and so on up to 11 for the book.
    EXPECT_EQ(idOf(parameter), "PL0");
    EXPECT_EQ(idsOf(rowsOf(parameter.get()).get()), (Ids{"PL1", "PL2", "PL3"}));
    EXPECT_EQ(idOf(attribute), "PL4");
    EXPECT_EQ(idsOf(rowsOf(attribute.get()).get()), (Ids{"PL5", "PL6"}));
    EXPECT_EQ(idOf(target), "PL7");
    EXPECT_EQ(idsOf(rowsOf(target.get()).get()), (Ids{"PL8", "PL9", "PL10"}));
    EXPECT_EQ(idOf(book), "PL11");
    EXPECT_EQ(tagsOf(chapters.get()),
              (std::vector<std::string>{"parameter", "attribute", "linkmovie_target"}));
    // Only the chapters were given tags; rows made from records have an empty one.
    EXPECT_EQ(tagsOf(rowsOf(parameter.get()).get()), (std::vector<std::string>{"", "", ""}));

    EXPECT_EQ(fieldValue(row(parameter.get(), 0).get(), 1), "朝の歌");
    // Field 3 is the value of the second key/value pair, the movie path of the row.
    EXPECT_EQ(fieldValue(row(parameter.get(), 1).get(), 3), "movies\\evening.swf");
    EXPECT_EQ(fieldValue(row(attribute.get(), 1).get(), 0), "title");
    EXPECT_EQ(fieldValue(row(target.get(), 2).get(), 0), "3");
    EXPECT_EQ(fieldValue(row(target.get(), 2).get(), 1), "c.swf");

    // Chapter, rows list and rows share the one record set.
    ComPtr<IDispatch> chapterSet, rowsSet;
    parameter->get_recordSet(chapterSet.put());
    rowsOf(parameter.get())->get_recordSet(rowsSet.put());
    ASSERT_TRUE(chapterSet.as<IKWBRecordSet>());
    // Compares the interface pointers themselves, so an equal copy of the set would not pass.
    EXPECT_EQ(chapterSet.get(), rowsSet.get());
}

TEST_F(PlayListBookFile, WritingFollowsRowOrderByteForByte) {
    openBook();
    editBook();
    Bstr xml;
    // The expected text holds the edited book, so a change to editBook or to the fixture book
    // needs new expected files. The string and the saved file have separate expectations and are
    // each written from their own template.
    ASSERT_EQ(book->getXMLFromChapters(emptyTemplate().get(), chapters.get(), xml.put()), S_OK);
    EXPECT_EQ(xml.utf8(), readFile(dataFile("expected_book_xml.txt")));

    fs::path saved = tempDir() / "written.kpl";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(saved.c_str()), &ok),
              S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(readFile(saved), readFile(dataFile("expected_book.xml")));
}

TEST_F(PlayListBookFile, MovedRowsKeepTheirRecordsWhereTheyWere) {
    openBook();
    editBook();
    // The loaded document still holds the records in their first order; the
    // new rows' records were appended at the end.
    Bstr xml;
    // Reads the connection the chapters were opened from, not a written book. Moving a row changes
    // the list alone, so the third records, with 夜 and c.swf, still come after the first ones
    // although their rows now lead.
    connection->get_xml(xml.put());
    std::string loaded = xml.utf8();
    EXPECT_LT(loaded.find("朝の歌"), loaded.find("夜"));
    // The record of the added row was appended to the set, so it follows the loaded ones.
    EXPECT_LT(loaded.find("夜"), loaded.find("新曲"));
    EXPECT_LT(loaded.find("c.swf"), loaded.find("d.swf"));
    EXPECT_LT(loaded.find("a.swf"), loaded.find("c.swf"));
}

TEST_F(PlayListBookFile, NullArgumentsGiveNoOutput) {
    openBook();
    fs::path path = tempDir() / "never.kpl";
    struct Case {
        const char *name;
        bool source;
        bool chapters;
    } cases[] = {
        {"no source", false, true}, {"no chapters", true, false}, {"neither", false, false}};
    for (const Case &c : cases) {
        auto source = emptyTemplate();
        Bstr xml;
        EXPECT_EQ(book->getXMLFromChapters(c.source ? source.get() : nullptr,
                                           c.chapters ? chapters.get() : nullptr, xml.put()),
                  S_OK)
            << c.name;
        // The output has to be an empty string and not a null BSTR; the conversion to UTF-8 on the
        // next line would not show the difference.
        EXPECT_FALSE(xml.isNull()) << c.name;
        EXPECT_EQ(xml.utf8(), "") << c.name;
        // Starts as true, so that the false expected below must have been written by the call.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(book->saveBook(c.source ? source.get() : nullptr,
                                 c.chapters ? chapters.get() : nullptr, bstr(path.c_str()), &ok),
                  S_OK)
            << c.name;
        EXPECT_EQ(ok, VARIANT_FALSE) << c.name;
        EXPECT_FALSE(fs::exists(path)) << c.name;
    }
    // A source that is no connection gives no output either.
    Bstr xml;
    // The trove is a live object of the wrong kind, so this goes past a plain null check on the
    // source.
    EXPECT_EQ(book->getXMLFromChapters(trove.get(), chapters.get(), xml.put()), S_OK);
    EXPECT_EQ(xml.utf8(), "");
    // A null out-pointer is the caller's error and the one case here that gives a failing HRESULT;
    // the unusable inputs above answer S_OK with empty output.
    EXPECT_EQ(book->getXMLFromChapters(emptyTemplate().get(), chapters.get(), nullptr), E_POINTER);
    EXPECT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(path.c_str()), nullptr),
              E_POINTER);
}

TEST_F(PlayListBookFile, BookWithoutLibraryWritesNothing) {
    openBook();
    // Made by class and not by a library. Template and chapters are the same good ones as in the
    // other tests, so the lack of a library is what accounts for the empty result.
    auto detached = create<IPlayListBook>(kivPlayList2::ProgIdPlayListBook);
    Bstr xml;
    EXPECT_EQ(detached->getXMLFromChapters(emptyTemplate().get(), chapters.get(), xml.put()), S_OK);
    EXPECT_EQ(xml.utf8(), "");
    fs::path path = tempDir() / "detached.kpl";
    // Starts as true, so a call that left the flag alone would be noticed.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(detached->saveBook(emptyTemplate().get(), chapters.get(), bstr(path.c_str()), &ok),
              S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PlayListBookFile, WritingKeepsTheTemplatesRecordsInFrontAndTheSourceKeepsTheRows) {
    openBook();
    ComPtr<IKWBConnection> source;
    trove->createConnection(source.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The template already holds one record and has no element for the other two lists, so the
    // output shows both where new rows go and that no other list elements are added.
    source->loadXml(bstr("<book><attributes><attribute><key>kept</key><value>1</value></attribute>"
                         "</attributes></book>"),
                    stXML, &ok);
    ASSERT_EQ(ok, VARIANT_TRUE);
    // A separate list holding one chapter. The chapter stays in the book's own list as well, since
    // a chapter may be a member of several lists.
    auto onlyAttributes = create<IPlayListChapters>(kivPlayList2::ProgIdPlayListChapters);
    ComPtr<IPlayListChapter> out;
    onlyAttributes->add(attribute.get(), out.put());
    Bstr xml;
    book->getXMLFromChapters(source.get(), onlyAttributes.get(), xml.put());
    // The template's record comes first and the chapter's two rows follow in row order.
    const char *expected = "<book><attributes>"
                           "<attribute><key>kept</key><value>1</value></attribute>"
                           "<attribute><key>type</key><value>PlayList</value></attribute>"
                           "<attribute><key>title</key><value>私の本</value></attribute>"
                           "</attributes></book>";
    EXPECT_EQ(xml.utf8(), expected);
    Bstr written;
    // Reads the source again after the write: the rows were appended to the connection itself, not
    // to a copy.
    source->get_xml(written.put());
    EXPECT_EQ(written.utf8(), expected) << "the source connection keeps what was written";
}

// A row whose fields are all empty is still a row: written as an empty
// element, it opens again as one row.
TEST_F(PlayListBookFile, RowWithoutValuesIsWrittenAndOpensAgain) {
    openBook();
    ComPtr<IPlayListRow> blank, out;
    library->createRow(nullptr, blank.put());
    // Goes in before row 1 so that the blank row is not the last of its list; a trailing row
    // without values would be dropped on saving, as the next test shows.
    ASSERT_EQ(rowsOf(parameter.get())
                  ->insertBefore(blank.get(), row(parameter.get(), 1).get(), out.put()),
              S_OK);
    fs::path saved = tempDir() / "blank-row.kpl";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(saved.c_str()), &ok),
              S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);

    // Replacing the fixture's connection makes chapter() below read the saved file instead of the
    // original book.
    connection = loadConnection(trove.get(), saved);
    ASSERT_TRUE(connection);
    auto reopened = chapter(parameterSchema.get(), "parameter");
    ASSERT_TRUE(reopened);
    // Three rows from the fixture book plus the blank one.
    ASSERT_EQ(countOf(rowsOf(reopened.get()).get()), 4);
    EXPECT_EQ(fieldValue(row(reopened.get(), 0).get(), 1), "朝の歌");
    EXPECT_EQ(fieldValue(row(reopened.get(), 1).get(), 0), "");
    EXPECT_EQ(fieldValue(row(reopened.get(), 1).get(), 1), "");
    // The row that was at index 1 now follows the blank one, which shows that the blank row kept
    // its place.
    EXPECT_EQ(fieldValue(row(reopened.get(), 2).get(), 3), "movies\\evening.swf");
}

// Saving normalises the book: a row element that carries no value at all and
// is the last of its list is removed (with its list element when that is left
// empty); the rows before it are kept and the book opens again.
TEST_F(PlayListBookFile, TrailingRowWithoutValuesIsNormalisedAway) {
    fs::path input = tempDir() / "empty-row.kpl";
    {
        // The inner scope closes the stream, and with it flushes the file, before the book is
        // loaded.
        std::ofstream out(input, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book>\n  <parameters>\n"
               "    <parameter><param><key>title</key><value>B</value></param></parameter>\n"
               "    <parameter>\n    </parameter>\n"
               "  </parameters>\n  <attributes/>\n  <linkmovie_targets/>\n</book>\n";
    }
    // The connection is replaced before openBook, so that all three chapters are opened from this
    // file and not from the fixture book.
    connection = loadConnection(trove.get(), input);
    ASSERT_TRUE(connection);
    openBook();
    // Opening still counts the empty element as a row; it disappears only on saving, where the
    // count below falls from 2 to 1.
    ASSERT_EQ(countOf(rowsOf(parameter.get()).get()), 2);
    fs::path saved = tempDir() / "empty-row-saved.kpl";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(saved.c_str()), &ok),
              S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    connection = loadConnection(trove.get(), saved);
    ASSERT_TRUE(connection);
    auto reopened = chapter(parameterSchema.get(), "parameter");
    ASSERT_TRUE(reopened);
    ASSERT_EQ(countOf(rowsOf(reopened.get()).get()), 1) << readFile(saved);
    EXPECT_EQ(fieldValue(row(reopened.get(), 0).get(), 1), "B");
}

TEST_F(PlayListBookFile, ChaptersSharingASchemaWriteIntoOneList) {
    openBook();
    // Opened from the same schema and connection as the attribute chapter, but with a rows list of
    // its own, so reordering its rows leaves the first chapter as it was.
    auto again = chapter(attributeSchema.get(), "attribute again");
    ASSERT_TRUE(again);
    auto pair = create<IPlayListChapters>(kivPlayList2::ProgIdPlayListChapters);
    ComPtr<IPlayListChapter> out;
    pair->add(attribute.get(), out.put());
    pair->add(again.get(), out.put());
    // Reverse the second chapter's rows so the two halves can be told apart.
    auto rows = rowsOf(again.get());
    auto last = row(again.get(), 1);
    ComPtr<IPlayListRow> next;
    rows->remove(last.get(), next.put());
    // After the removal one row is left, at index 0. Inserting before it turns type, title into
    // title, type.
    rows->insertBefore(last.get(), row(again.get(), 0).get(), next.put());
    Bstr xml;
    book->getXMLFromChapters(emptyTemplate().get(), pair.get(), xml.put());
    // Four rows from two chapters of two, chapter by chapter: type, title from the first, then
    // title, type from the second. The lists without a chapter stay as the template's empty
    // elements.
    EXPECT_EQ(xml.utf8(), "<book><parameters/><attributes>"
                          "<attribute><key>type</key><value>PlayList</value></attribute>"
                          "<attribute><key>title</key><value>私の本</value></attribute>"
                          "<attribute><key>title</key><value>私の本</value></attribute>"
                          "<attribute><key>type</key><value>PlayList</value></attribute>"
                          "</attributes><linkmovie_targets/></book>");
}

// ---- saving over files ----------------------------------------------------------

TEST_F(PlayListBookFile, SaveReplacesAnOldBookWhole) {
    openBook();
    fs::path folder = tempDir() / "replace";
    fs::create_directories(folder);
    fs::path path = folder / "book.kpl";
    // Much longer than the new book, so a save that overwrote the file without shortening it would
    // leave a run of x after the end tag.
    writeFile(path, std::string(100000, 'x'));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(path.c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    std::string bytes = readFile(path);
    // The declaration names Shift_JIS and lines end in CR LF, so these checks are on raw bytes and
    // not on decoded text.
    EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"));
    EXPECT_TRUE(bytes.ends_with("</book>\r\n")) << "no tail of the longer old file";
    // Lists the whole folder, so a leftover under whatever name makes the comparison fail.
    std::vector<fs::path> entries(fs::directory_iterator(folder), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{path}) << "no temporary file left behind";
}

TEST_F(PlayListBookFile, FailedSaveLeavesNothingBehind) {
    openBook();
    fs::path folder = tempDir() / "failing";
    // Creates book.kpl itself as a folder, which stops a file from taking that name in the first
    // case.
    fs::create_directories(folder / "book.kpl");
    struct Case {
        const char *name;
        fs::path path;
    } cases[] = {
        {"a folder where the file should go", folder / "book.kpl"},
        {"a folder that does not exist", folder / "missing" / "book.kpl"},
    };
    for (const Case &c : cases) {
        // Starts as true: the HRESULT is S_OK even for a failed save, so the flag is what reports
        // the failure and must have been written.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(c.path.c_str()), &ok),
                  S_OK)
            << c.name;
        EXPECT_EQ(ok, VARIANT_FALSE) << c.name;
    }
    std::vector<fs::path> entries(fs::directory_iterator(folder), fs::directory_iterator{});
    // The folder made above has to be the only entry, which rules out a leftover temporary file
    // and a created "missing" folder. The next line checks that nothing was put inside book.kpl
    // either.
    EXPECT_EQ(entries, std::vector<fs::path>{folder / "book.kpl"});
    EXPECT_TRUE(fs::is_empty(folder / "book.kpl"));
}

// ---- chapters and rows ------------------------------------------------------------

TEST_F(PlayListBookFile, ChapterThatDoesNotOpenIsNullAndTakesNoIdentifier) {
    ComPtr<IKWBSchema> noMapping;
    trove->createSchema(noMapping.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Well-formed XML that makes a schema object, but one from which no chapter can be opened.
    noMapping->loadXml(bstr("<S><KWB_Target><KWB_Scan>a</KWB_Scan></KWB_Target></S>"), stXML, &ok);
    ComPtr<IPlayListChapter> none;
    EXPECT_EQ(library->createChapter(noMapping.get(), connection.get(), bstr("x"), none.put()),
              S_OK);
    EXPECT_FALSE(none);
    // Arguments of the wrong kinds, and a library without a factory.
    EXPECT_EQ(library->createChapter(connection.get(), connection.get(), nullptr, none.put()),
              S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(library->createChapter(parameterSchema.get(), nullptr, nullptr, none.put()), S_OK);
    EXPECT_FALSE(none);
    // A second library is used so that taking the factory away leaves the fixture's library
    // complete for the checks below.
    auto bare = newLibrary();
    bare->putref_dataObjectFactory(nullptr);
    EXPECT_EQ(bare->createChapter(parameterSchema.get(), connection.get(), nullptr, none.put()),
              S_OK);
    EXPECT_FALSE(none);
    ComPtr<IPlayListRow> next;
    library->createRow(nullptr, next.put());
    // openBook was not called, so this row takes the first number of the library. The three failed
    // openings on the same library before it must have used none, or this would be a later one.
    EXPECT_EQ(idOf(next), "PL0");
    // A null tag does not stop a chapter from opening; the tag then reads as empty.
    auto untagged = chapter(parameterSchema.get(), nullptr);
    EXPECT_EQ(tagOf(untagged), "");
}

TEST_F(PlayListBookFile, PuttingARecordSetRebuildsTheRows) {
    openBook();
    ComPtr<IDispatch> recordSet;
    parameter->get_recordSet(recordSet.put());
    // Taken before the set is put back and used again afterwards, which shows that the same list
    // is refilled and not replaced by a new one.
    auto rows = rowsOf(parameter.get());
    ASSERT_EQ(parameter->put_recordSet(recordSet.get()), S_OK);
    // Even the set the chapter already had gives new rows. openBook used the numbers 0 to 11, so
    // the three new ones are 12 to 14.
    EXPECT_EQ(idsOf(rows.get()), (Ids{"PL12", "PL13", "PL14"}));
    EXPECT_EQ(fieldValue(row(parameter.get(), 2).get(), 1), "夜");
    // Each row is the library's and holds the set's record at its position.
    auto records = recordSet.as<IKWBRecordSet>();
    for (LONG i = 0; i < 3; ++i) {
        ComPtr<IPlayListLibrary> owner;
        row(parameter.get(), i)->get_playListLibrary(owner.put());
        // Compares object identity, because pointers to different interfaces of one COM object may
        // differ.
        EXPECT_TRUE(kiv::com::sameObject(owner.get(), library.get())) << i;
        ComPtr<IDispatch> held;
        row(parameter.get(), i)->get_record(held.put());
        ComPtr<IKWBRecord> record;
        records->queryItem(i, nullptr, record.put());
        ComPtr<IKWBFields> heldFields, fields;
        held.as<IKWBRecord>()->get_fields(heldFields.put());
        record->get_fields(fields.put());
        // Equal pointers to the fields mean that the row holds the set's own record and not a copy
        // with the same values.
        EXPECT_EQ(heldFields.get(), fields.get()) << "the same record of the set at " << i;
    }

    // Null is a valid set: it empties the rows and is passed on to the rows list, so chapter and
    // list both answer null afterwards.
    ASSERT_EQ(parameter->put_recordSet(nullptr), S_OK);
    EXPECT_EQ(countOf(rows.get()), 0);
    ComPtr<IDispatch> none;
    rows->get_recordSet(none.put());
    EXPECT_FALSE(none);
    parameter->get_recordSet(none.put());
    EXPECT_FALSE(none);

    // A chapter made by class has no library: it takes the set but makes no rows.
    auto bare = create<IPlayListChapter>(kivPlayList2::ProgIdPlayListChapter);
    ASSERT_EQ(bare->put_recordSet(recordSet.get()), S_OK);
    // The rows come from the library, so without one the list stays empty although the set holds
    // three records. The set still reaches the rows list, as the last check shows.
    EXPECT_EQ(countOf(rowsOf(bare.get()).get()), 0);
    ComPtr<IDispatch> held;
    rowsOf(bare.get())->get_recordSet(held.put());
    EXPECT_EQ(held.get(), recordSet.get());
}

// The chapter must hold a record set, since the converted pointer is used without a check. The
// count starts at -1, so a failed call does not look like an empty set.
LONG recordCount(IPlayListChapter *chapter) {
    ComPtr<IDispatch> set;
    chapter->get_recordSet(set.put());
    LONG count = -1;
    set.as<IKWBRecordSet>()->get_count(&count);
    return count;
}

TEST_F(PlayListBookFile, RowsGetRecordsOnlyWhenTheyGoIn) {
    openBook();
    auto rows = rowsOf(target.get());
    // The same list through its plain interface, whose members take another way to the step that
    // binds records.
    auto plain = rows.as<IPlayListNodeList>();
    Bstr before;
    // Kept to prove further down that refused rows leave no trace in the document.
    connection->get_xml(before.put());
    auto existing = row(target.get(), 0);

    // A row without a record that carries a member's identifier (PL8, from
    // an issuer that has counted to 8 again) is refused by every insert, and
    // no record is made for it: the document stays as it was.
    ComPtr<IPlayListIDIssuer> issuer;
    library->get_idIssuer(issuer.put());
    auto again = create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer");
    // Eight calls use up the numbers 0 to 7, so the next identifier this issuer gives is PL8, the
    // one the first target row already has.
    for (LONG n = 0, id = 0; n < 8; ++n)
        again->issueCreateID(&id);
    library->putref_idIssuer(again.get());
    ComPtr<IPlayListRow> twin;
    library->createRow(nullptr, twin.put());
    // The library's own issuer goes back in, so that rows created below get numbers no member has
    // yet.
    library->putref_idIssuer(issuer.get());
    ASSERT_EQ(idOf(twin), idOf(existing));

    ComPtr<IPlayListRow> typedOut;
    EXPECT_EQ(rows->add(twin.get(), typedOut.put()), S_FALSE);
    EXPECT_EQ(typedOut.get(), twin.get()) << "a refused row is still handed back";
    // Naming a position does not get around the check: the identifier is compared with the whole
    // list, not just with the neighbours.
    EXPECT_EQ(rows->insertBefore(twin.get(), row(target.get(), 1).get(), typedOut.put()), S_FALSE);
    // Here it is the member itself that is added again, not another row with its identifier.
    EXPECT_EQ(rows->add(existing.get(), typedOut.put()), S_FALSE);
    ComPtr<IPlayListNode> plainOut;
    EXPECT_EQ(plain->add(twin.as<IPlayListNode>().get(), plainOut.put()), S_FALSE);
    // The plain member returns no node for a refusal, unlike the typed one, which hands the row
    // back.
    EXPECT_FALSE(plainOut);
    ComPtr<IDispatch> none;
    twin->get_record(none.put());
    EXPECT_FALSE(none);
    EXPECT_EQ(recordCount(target.get()), 3);
    Bstr after;
    connection->get_xml(after.put());
    EXPECT_EQ(after.utf8(), before.utf8());

    // A new row without a record gets one at the end of the set, by either member.
    ComPtr<IPlayListRow> first, second;
    library->createRow(nullptr, first.put());
    library->createRow(nullptr, second.put());
    // The row goes to the front of the list, yet its record is appended to the set: row order and
    // record order are independent.
    EXPECT_EQ(rows->insertBefore(first.get(), existing.get(), typedOut.put()), S_OK);
    // Through the plain member the binding step receives only the node and has to query it for its
    // row interface.
    EXPECT_EQ(plain->add(second.as<IPlayListNode>().get(), plainOut.put()), S_OK);
    // The three loaded records plus one for each of the two new rows.
    EXPECT_EQ(recordCount(target.get()), 5);
    for (auto &r : {first, second}) {
        ComPtr<IDispatch> record;
        r->get_record(record.put());
        EXPECT_TRUE(record.as<IKWBRecord>());
    }
    // The new record is empty; nothing is copied from the row it was inserted before.
    EXPECT_EQ(fieldValue(first.get(), 1), "");

    // A row with a record keeps it, even one of another set.
    ComPtr<IPlayListRow> foreign;
    library->createRow(nullptr, foreign.put());
    ComPtr<IDispatch> otherRecord;
    row(attribute.get(), 0)->get_record(otherRecord.put());
    // The record is put before the row goes in, so the list finds one there and makes none.
    foreign->putref_record(otherRecord.get());
    EXPECT_EQ(rows->add(foreign.get(), typedOut.put()), S_OK);
    ComPtr<IDispatch> kept;
    foreign->get_record(kept.put());
    EXPECT_EQ(kept.get(), otherRecord.get());
    // Still 5: the row was added, but the target set did not grow.
    EXPECT_EQ(recordCount(target.get()), 5);

    // Removing a row leaves its record in the set.
    EXPECT_EQ(rows->remove(first.get(), typedOut.put()), S_OK);
    // The list lets go of the row only, so removing rows does not shrink the document.
    EXPECT_EQ(recordCount(target.get()), 5);
}

TEST(PlayListRows, WithoutARecordSetRowsGoInUnbound) {
    auto library = newLibrary();
    // Made by class, so no chapter has given it a record set.
    auto rows = create<IPlayListRows>(kivPlayList2::ProgIdPlayListRows);
    ComPtr<IPlayListRow> row, out;
    library->createRow(nullptr, row.put());
    // The same code as a refusal, so the count below is what proves that the row went in. The
    // output is set before the binding step runs and is therefore filled all the same.
    EXPECT_EQ(rows->add(row.get(), out.put()), S_FALSE) << "inserted, but nothing to bind";
    EXPECT_EQ(out.get(), row.get());
    EXPECT_EQ(countOf(rows.get()), 1);
    ComPtr<IDispatch> record;
    row->get_record(record.put());
    EXPECT_FALSE(record);
}

} // namespace
} // namespace pl2test
