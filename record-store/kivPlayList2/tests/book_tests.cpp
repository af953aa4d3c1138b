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
class Book : public ::testing::Test {
  protected:
    void SetUp() override {
        trove = newTrove();
        ASSERT_TRUE(trove);
        library = newLibrary();
        ASSERT_TRUE(library);
        parameterSchema = loadSchema(trove.get(), dataFile("parameter_scheme.xml"));
        attributeSchema = loadSchema(trove.get(), dataFile("attribute_scheme.xml"));
        targetSchema = loadSchema(trove.get(), dataFile("target_scheme.xml"));
        connection = loadConnection(trove.get(), dataFile("book.xml"));
    }

    ComPtr<IPlayListChapter> chapter(IKWBSchema *schema, const char *tag) {
        ComPtr<IPlayListChapter> result;
        EXPECT_EQ(library->createChapter(schema, connection.get(), bstr(tag), result.put()), S_OK);
        return result;
    }

    // Opens the three chapters and a book holding them.
    void openBook() {
        parameter = chapter(parameterSchema.get(), "parameter");
        attribute = chapter(attributeSchema.get(), "attribute");
        target = chapter(targetSchema.get(), "linkmovie_target");
        ASSERT_TRUE(parameter && attribute && target);
        library->createBook(bstr("book.kpl"), book.put());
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

    ComPtr<IPlayListRow> row(IPlayListChapter *c, LONG index) {
        ComPtr<IPlayListRow> r;
        rowsOf(c)->get_item(index, r.put());
        return r;
    }

    // A fresh connection on the empty template, as callers write books.
    ComPtr<IKWBConnection> emptyTemplate() {
        return loadConnection(trove.get(), dataFile("empty_book.xml"));
    }

    // Moves the last row of each chapter to the front, adds a row to the
    // parameter and target chapters and changes the book's title.
    void editBook() {
        for (auto &c : {parameter, target}) {
            auto rows = rowsOf(c.get());
            auto last = row(c.get(), countOf(rows.get()) - 1);
            auto first = row(c.get(), 0);
            ComPtr<IPlayListRow> out;
            ASSERT_EQ(rows->remove(last.get(), out.put()), S_OK);
            ASSERT_EQ(rows->insertBefore(last.get(), first.get(), out.put()), S_OK);
        }
        ComPtr<IPlayListRow> added, out;
        library->createRow(nullptr, added.put());
        ASSERT_EQ(rowsOf(parameter.get())->add(added.get(), out.put()), S_OK);
        const char *values[] = {"title", "新曲 café", "path", "new.swf", "author", ""};
        for (LONG i = 0; i < 6; ++i)
            setFieldValue(added.get(), i, values[i]);
        library->createRow(nullptr, added.put());
        ASSERT_EQ(rowsOf(target.get())->add(added.get(), out.put()), S_OK);
        setFieldValue(added.get(), 0, "4");
        setFieldValue(added.get(), 1, "d.swf");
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

TEST_F(Book, ChaptersOpenWithOneRowPerRecordAndIdentifiersInOrder) {
    openBook();
    EXPECT_EQ(idOf(parameter), "PL0");
    EXPECT_EQ(idsOf(rowsOf(parameter.get()).get()), (Ids{"PL1", "PL2", "PL3"}));
    EXPECT_EQ(idOf(attribute), "PL4");
    EXPECT_EQ(idsOf(rowsOf(attribute.get()).get()), (Ids{"PL5", "PL6"}));
    EXPECT_EQ(idOf(target), "PL7");
    EXPECT_EQ(idsOf(rowsOf(target.get()).get()), (Ids{"PL8", "PL9", "PL10"}));
    EXPECT_EQ(idOf(book), "PL11");
    EXPECT_EQ(tagsOf(chapters.get()),
              (std::vector<std::string>{"parameter", "attribute", "linkmovie_target"}));
    EXPECT_EQ(tagsOf(rowsOf(parameter.get()).get()), (std::vector<std::string>{"", "", ""}));

    EXPECT_EQ(fieldValue(row(parameter.get(), 0).get(), 1), "朝の歌");
    EXPECT_EQ(fieldValue(row(parameter.get(), 1).get(), 3), "movies\\evening.swf");
    EXPECT_EQ(fieldValue(row(attribute.get(), 1).get(), 0), "title");
    EXPECT_EQ(fieldValue(row(target.get(), 2).get(), 0), "3");
    EXPECT_EQ(fieldValue(row(target.get(), 2).get(), 1), "c.swf");

    // Chapter, rows list and rows share the one record set.
    ComPtr<IDispatch> chapterSet, rowsSet;
    parameter->get_recordSet(chapterSet.put());
    rowsOf(parameter.get())->get_recordSet(rowsSet.put());
    ASSERT_TRUE(chapterSet.as<IKWBRecordSet>());
    EXPECT_EQ(chapterSet.get(), rowsSet.get());
}

TEST_F(Book, WritingFollowsRowOrderByteForByte) {
    openBook();
    editBook();
    Bstr xml;
    ASSERT_EQ(book->getXMLFromChapters(emptyTemplate().get(), chapters.get(), xml.put()), S_OK);
    EXPECT_EQ(xml.utf8(), readFile(dataFile("expected_book_xml.txt")));

    fs::path saved = tempDir() / "written.kpl";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(book->saveBook(emptyTemplate().get(), chapters.get(), bstr(saved.c_str()), &ok),
              S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(readFile(saved), readFile(dataFile("expected_book.xml")));
}

} // namespace
} // namespace pl2test
