// The playlist utility: attribute rows and the row operations across all row
// chapters of a book.
#include "TestSupport.h"
#include "kivVJModule.h"

#include <gtest/gtest.h>

using namespace vjtest;

namespace {

// Scheme for the fixture's target chapter: the two scan steps walk targets, then target, so each
// target element is one row, and the single mapping makes LinkMovie that row's field 0. The
// element names must match the XML built in BookFixture.
const char *TargetScheme = "<targetScheme><KWB_Target><KWB_Scan>targets</KWB_Scan>"
                           "<KWB_Scan>target</KWB_Scan></KWB_Target><KWB_Mapping>"
                           "<KWB_Value Name=\"LinkMovie\"/></KWB_Mapping></targetScheme>";

// A book of one library with the chapters "parameter", "attribute" and
// "linkmovie_target"; rows tagged r0.. and targets t0.. so that orders read
// at a glance.
class BookFixture {
  public:
    // With targets left at -1 the book gets as many targets as rows, so its row chapters are in
    // step. Passing another count, as in f(3, 2), puts them out of step on purpose.
    explicit BookFixture(int rows, int targets = -1, ComPtr<IPlayListLibrary> shared = nullptr) {
        if (targets < 0)
            targets = rows;
        // Two fixtures that copy rows between their books are given one library through shared;
        // the trove below is then taken from that same library.
        library = shared ? shared : create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
        ComPtr<IDispatch> factory;
        library->get_dataObjectFactory(factory.put());
        trove = factory.as<ITrove>();
        // One attribute row is always present, key "type" with value "LinkMovie", whatever the row
        // count. Tests that count attribute rows must add it in.
        std::string xml = "<playListBook><attributes><attribute><key>type</key>"
                          "<value>LinkMovie</value></attribute></attributes><rows>";
        for (int i = 0; i < rows; ++i)
            xml += "<row><param><key>title</key><value>r" + std::to_string(i) +
                   "</value></param></row>";
        xml += "</rows><targets>";
        for (int i = 0; i < targets; ++i)
            xml += "<target><LinkMovie>t" + std::to_string(i) + "</LinkMovie></target>";
        xml += "</targets></playListBook>";
        trove->createConnection(connection.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        // All three chapters read their rows from this one connection, each through its own
        // schema, so the document has to be loaded before the chapters are created.
        connection->loadXml(bstr(xml), stXML, &ok);
        // Checks in the constructor and in the schema helpers use EXPECT because a fatal ASSERT
        // returns without a value, which neither a constructor nor a function with a result
        // allows. A failed set-up therefore records a failure and carries on.
        EXPECT_EQ(ok, VARIANT_TRUE);
        library->createBook(bstr("book"), book.put());
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        // The list order fixes the chapter positions that tests pass to chapterAt: 0 for
        // "parameter", 1 for "attribute", 2 for "linkmovie_target". Reordering it breaks those
        // tests.
        for (auto [tag, schema] : {std::pair{"parameter", scheme("playlist_scheme.xml")},
                                   std::pair{"attribute", scheme("playlist_parameter_scheme.xml")},
                                   std::pair{"linkmovie_target", text(TargetScheme)}}) {
            ComPtr<IPlayListChapter> chapter;
            library->createChapter(schema.get(), connection.get(), bstr(tag), chapter.put());
            EXPECT_TRUE(chapter) << tag;
            ComPtr<IPlayListChapter> added;
            chapters->add(chapter.get(), added.put());
        }
        // The title is field 1 of a parameter row, while the target text is field 0 of a target
        // row. The attribute chapter stays untagged, as order() does not read it.
        tagRows(chapterOf(book.get(), "parameter").get(), 1);
        tagRows(chapterOf(book.get(), "linkmovie_target").get(), 0);
    }

    // "r1 r0 r2 | t1 t0 t2": the tags of the row chapters.
    std::string order() const {
        // Every tag is added with a space before it, and the bar is added only once there is text,
        // so the result starts with one space that substr(1) drops. At least one of the two
        // chapters must have a row, since substr(1) throws on an empty string.
        std::string text;
        for (const char *tag : {"parameter", "linkmovie_target"}) {
            if (!text.empty())
                text += " |";
            for (const std::string &row : tagsOf(rowsOf(chapterOf(book.get(), tag).get())))
                text += (text.empty() || text.back() == '|' ? " " : " ") + row;
        }
        return text.substr(1);
    }

    ComPtr<IPlayListRows> rows(const char *tag) const {
        return rowsOf(chapterOf(book.get(), tag).get());
    }

    // Members are destroyed in reverse order of declaration, so the book is released first and the
    // library last.
    ComPtr<IPlayListLibrary> library;
    ComPtr<ITrove> trove;
    ComPtr<IKWBConnection> connection;
    ComPtr<IPlayListBook> book;

  private:
    // Loads a schema from the settings directory, so the parameter and attribute chapters are
    // tested with the scheme files kept there, not with copies written into the test.
    ComPtr<IKWBSchema> scheme(const char *file) {
        ComPtr<IKWBSchema> schema;
        trove->createSchema(schema.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        schema->loadFile(bstr((settingsDir() / file).string()), &ok);
        EXPECT_EQ(ok, VARIANT_TRUE) << file;
        return schema;
    }
    // Counterpart of scheme() for a schema given as XML text; the target chapter uses it with
    // TargetScheme.
    ComPtr<IKWBSchema> text(const char *xml) {
        ComPtr<IKWBSchema> schema;
        trove->createSchema(schema.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        schema->loadXml(bstr(xml), stXML, &ok);
        EXPECT_EQ(ok, VARIANT_TRUE);
        return schema;
    }
    // Row tags from the first field value of each row (the title, or the
    // target text).
    static void tagRows(IPlayListChapter *chapter, LONG field) {
        ComPtr<IPlayListRows> rows = rowsOf(chapter);
        for (LONG i = 0; i < countOf(rows); ++i) {
            ComPtr<IPlayListRow> row;
            rows->get_item(i, row.put());
            // The tag is taken from the field once, at set-up. Later tests can therefore compare
            // tag and field to see that both came along with a copied row.
            row->put_tagName(bstr(fieldOf(row.get(), field)));
        }
    }
};

ComPtr<_playListUtility> utility() {
    return create<_playListUtility>(kivVJ::ProgIdplayListUtility);
}

// Builds the row selection for moveRow. The indexes go in as listed, with no check here for order,
// duplicates or range, so a test can hand moveRow a selection it has to refuse.
ComPtr<_VJPLRowMoveParameter> selection(std::initializer_list<LONG> indexes) {
    auto rows = create<_VJPLRowMoveParameter>(kivVJ::ProgIdVJPLRowMoveParameter);
    for (LONG index : indexes) {
        LONG count = 0;
        rows->add(index, &count);
    }
    return rows;
}

bool sameObject(IUnknown *a, IUnknown *b) {
    return kiv::com::sameObject(a, b);
}

// Gives a null pointer for a null book, so a book that a failed call left empty does not get
// dereferenced here.
ComPtr<IPlayListChapters> chaptersOf(IPlayListBook *book) {
    ComPtr<IPlayListChapters> chapters;
    if (book)
        book->get_chapters(chapters.put());
    return chapters;
}

} // namespace

// The data book holds the chapters with rows to play, "parameter" and "linkmovie_target", and
// leaves out "attribute"; the target book holds the target chapter alone. Both must hold the very
// chapter objects of the source book, so a change made through one is seen in the others.
TEST(PlayListUtility, DataAndTargetBooksShareTheRowChapters) {
    BookFixture f(3);
    auto u = utility();
    ComPtr<IPlayListBook> data, target;
    ASSERT_EQ(u->getListDataBook(f.book.get(), data.put()), S_OK);
    ASSERT_EQ(u->getListTargetBook(f.book.get(), target.put()), S_OK);
    EXPECT_EQ(tagsOf(chaptersOf(data.get())),
              (std::vector<std::string>{"parameter", "linkmovie_target"}));
    EXPECT_EQ(tagsOf(chaptersOf(target.get())), (std::vector<std::string>{"linkmovie_target"}));
    EXPECT_EQ(tagOf(data), "");
    EXPECT_TRUE(sameObject(chapterAt(data.get(), 0).get(), chapterAt(f.book.get(), 0).get()));
    // Position 1 in the data book is position 2 in the source book, because the attribute chapter
    // between them is skipped.
    EXPECT_TRUE(sameObject(chapterAt(data.get(), 1).get(), chapterAt(f.book.get(), 2).get()));
    EXPECT_TRUE(sameObject(chapterAt(target.get(), 0).get(), chapterAt(f.book.get(), 2).get()));
    // No book in means no book out, and that counts as success rather than failure.
    ASSERT_EQ(u->getListDataBook(nullptr, data.put()), S_OK);
    EXPECT_FALSE(data);
    ASSERT_EQ(u->getListTargetBook(nullptr, target.put()), S_OK);
    EXPECT_FALSE(target);

    // Late-bound, a book is an object and no book is Nothing: both travel
    // as VT_DISPATCH.
    ComPtr<IDispatch> late = u.as<IDispatch>();
    // GetIDsOfNames takes names as non-const pointers, hence the cast of the literal.
    LPOLESTR name = const_cast<LPOLESTR>(u"getListDataBook");
    DISPID id = 0;
    ASSERT_EQ(late->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    for (IPlayListBook *book : {f.book.get(), static_cast<IPlayListBook *>(nullptr)}) {
        kiv::com::Variant arg = kiv::com::Variant::fromDispatch(book);
        DISPPARAMS params{&arg, nullptr, 1, 0};
        kiv::com::Variant result;
        ASSERT_EQ(
            late->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
        // The type has to be VT_DISPATCH for the null book too, with a null pdispVal; an empty
        // variant would not do as Nothing.
        EXPECT_EQ(result.vt, VT_DISPATCH);
        EXPECT_EQ(result.pdispVal != nullptr, book != nullptr);
    }
}

// Runs each operation on a fresh book of five rows and five targets and compares both row chapters
// afterwards. An operation that touched only one chapter would show at once, as r1 standing where
// t0 stands. The table also pins down how each method answers a bad index, which differs between
// them.
TEST(PlayListUtility, RowOperationsKeepTheRowChaptersInStep) {
    using Operation = std::function<HRESULT(_playListUtility *, IPlayListBook *, VARIANT_BOOL *)>;
    const std::string unchanged = "r0 r1 r2 r3 r4 | t0 t1 t2 t3 t4";
    auto up = [](LONG i) -> Operation {
        return [i](_playListUtility *u, IPlayListBook *b, VARIANT_BOOL *r) {
            return u->upRow(b, i, r);
        };
    };
    auto down = [](LONG i) -> Operation {
        return [i](_playListUtility *u, IPlayListBook *b, VARIANT_BOOL *r) {
            return u->downRow(b, i, r);
        };
    };
    // The lambda captures the selection's ComPtr by value, which keeps the object alive for as
    // long as the table holds the operation.
    auto move = [](std::initializer_list<LONG> rows, LONG insert) -> Operation {
        auto parameter = selection(rows);
        return [parameter, insert](_playListUtility *u, IPlayListBook *b, VARIANT_BOOL *r) {
            return u->moveRow(b, parameter.get(), insert, r);
        };
    };
    auto remove = [](LONG i) -> Operation {
        return [i](_playListUtility *u, IPlayListBook *b, VARIANT_BOOL *r) {
            return u->deleteRow(b, i, r);
        };
    };
    // The result flag and the failure are checked separately, because a refused operation may
    // still return a success code with VARIANT_FALSE.
    struct Case {
        const char *name;
        Operation operation;
        VARIANT_BOOL result;
        std::string order;
        bool fails = false; // a row the book lacks: an error, nothing changed
    };
    // Insert positions count rows as they stood before the move, and moved rows keep the order of
    // the selection. Moving 4 and 0 before 2 takes out r4 and r0, leaving r1 r2 r3, and puts them
    // before r2: r1 r4 r0 r2 r3. Both 5, the row count, and -1 append. For a row outside the book,
    // upRow and downRow fail, moveRow succeeds with VARIANT_FALSE and changes nothing, and
    // deleteRow reports VARIANT_TRUE.
    const std::vector<Case> cases{
        {"up 0", up(0), VARIANT_FALSE, unchanged},
        {"up 1", up(1), VARIANT_TRUE, "r1 r0 r2 r3 r4 | t1 t0 t2 t3 t4"},
        {"up 4", up(4), VARIANT_TRUE, "r0 r1 r2 r4 r3 | t0 t1 t2 t4 t3"},
        {"up past the end", up(5), VARIANT_FALSE, unchanged, true},
        {"down 0", down(0), VARIANT_TRUE, "r1 r0 r2 r3 r4 | t1 t0 t2 t3 t4"},
        {"down second to last", down(3), VARIANT_TRUE, "r0 r1 r2 r4 r3 | t0 t1 t2 t4 t3"},
        {"down last", down(4), VARIANT_FALSE, unchanged},
        {"down -1", down(-1), VARIANT_FALSE, unchanged, true},
        {"move 3 and 1 before 0", move({3, 1}, 0), VARIANT_TRUE, "r3 r1 r0 r2 r4 | t3 t1 t0 t2 t4"},
        {"move 4 and 0 before 2", move({4, 0}, 2), VARIANT_TRUE, "r1 r4 r0 r2 r3 | t1 t4 t0 t2 t3"},
        {"move to the end", move({0, 2}, 5), VARIANT_TRUE, "r1 r3 r4 r0 r2 | t1 t3 t4 t0 t2"},
        {"move before -1 appends", move({4, 0}, -1), VARIANT_TRUE,
         "r1 r2 r3 r4 r0 | t1 t2 t3 t4 t0"},
        {"move onto itself", move({1}, 1), VARIANT_FALSE, unchanged},
        {"move nothing", move({}, 0), VARIANT_FALSE, unchanged},
        {"move a row twice", move({2, 2}, 0), VARIANT_FALSE, unchanged},
        {"move a row outside", move({1, 7}, 0), VARIANT_FALSE, unchanged},
        {"move a negative row", move({-1}, 0), VARIANT_FALSE, unchanged},
        {"delete 1", remove(1), VARIANT_TRUE, "r0 r2 r3 r4 | t0 t2 t3 t4"},
        {"delete outside", remove(9), VARIANT_TRUE, unchanged},
        {"delete -1", remove(-1), VARIANT_TRUE, unchanged},
    };
    auto u = utility();
    for (const Case &c : cases) {
        BookFixture f(5);
        ASSERT_EQ(f.order(), unchanged);
        // 2 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a method that leaves its result
        // unwritten is caught, in the failing cases too.
        VARIANT_BOOL result = 2;
        const HRESULT hr = c.operation(u.get(), f.book.get(), &result);
        EXPECT_EQ(FAILED(hr), c.fails) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(f.order(), c.order) << c.name;
    }
}

// Moving a row replaces it in the list by a new row object with its own creation identifier, on
// the same record and with the same tag. Code that holds the old row pointer across a move no
// longer holds the row in the list. The row it passes is left as it was.
TEST(PlayListUtility, MovedRowIsANewRowWithTheSameRecordAndTag) {
    BookFixture f(3);
    auto rows = f.rows("parameter");
    // These references are held across the move so that the old row objects stay alive; a freed
    // object's address could be reused and make the identity checks below meaningless.
    ComPtr<IPlayListRow> before0, before1;
    rows->get_item(0, before0.put());
    rows->get_item(1, before1.put());
    VARIANT_BOOL moved = VARIANT_FALSE;
    ASSERT_EQ(utility()->upRow(f.book.get(), 1, &moved), S_OK);
    ASSERT_EQ(moved, VARIANT_TRUE);
    ComPtr<IPlayListRow> after0, after1;
    // The rows collection fetched before the move is read again here, so it must reflect the
    // change without being fetched anew.
    rows->get_item(0, after0.put());
    rows->get_item(1, after1.put());
    EXPECT_FALSE(sameObject(after0.get(), before1.get()));
    EXPECT_TRUE(sameObject(recordOf(after0.get()).get(), recordOf(before1.get()).get()));
    EXPECT_EQ(tagOf(after0), "r1");
    EXPECT_TRUE(sameObject(after1.get(), before0.get())) << "the neighbour keeps its object";
    Bstr oldId, newId;
    before1->get_creationIdentifier(oldId.put());
    after0->get_creationIdentifier(newId.put());
    EXPECT_NE(oldId.utf8(), newId.utf8());
}

// An operation has to check every row chapter before it changes the first one. Otherwise a row
// missing from the second chapter would be found only after the first had been altered, leaving
// the book half changed.
TEST(PlayListUtility, ChaptersOutOfStepAreCheckedBeforeAnyChanges) {
    // Three rows, two targets: the target chapter lacks row 2.
    const std::string unchanged = "r0 r1 r2 | t0 t1";
    struct Case {
        const char *name;
        std::function<HRESULT(_playListUtility *, IPlayListBook *, VARIANT_BOOL *)> operation;
        VARIANT_BOOL result;
        std::string order;
        bool fails = false;
    };
    // Row 2 exists only among the parameters, so raising it fails and moving it is refused. As an
    // insert position, 2 is a row in one chapter and the end of the other, which is refused as
    // well. Position 3 is the end of the parameters and beyond the two targets, and counts as the
    // end for both: r1 r2 r0 and t1 t0. Deleting row 2 removes it where it exists and skips the
    // other chapter.
    const std::vector<Case> cases{
        {"up a row only chapter 0 has", [](auto *u, auto *b, auto *r) { return u->upRow(b, 2, r); },
         VARIANT_FALSE, unchanged, true},
        {"move a row only chapter 0 has",
         [](auto *u, auto *b, auto *r) { return u->moveRow(b, selection({2}).get(), 0, r); },
         VARIANT_FALSE, unchanged},
        {"move before a row only chapter 0 has",
         [](auto *u, auto *b, auto *r) { return u->moveRow(b, selection({0}).get(), 2, r); },
         VARIANT_FALSE, unchanged},
        {"move to the end of both",
         [](auto *u, auto *b, auto *r) { return u->moveRow(b, selection({0}).get(), 3, r); },
         VARIANT_TRUE, "r1 r2 r0 | t1 t0"},
        {"delete a row only chapter 0 has",
         [](auto *u, auto *b, auto *r) { return u->deleteRow(b, 2, r); }, VARIANT_TRUE,
         "r0 r1 | t0 t1"},
    };
    auto u = utility();
    for (const Case &c : cases) {
        BookFixture f(3, 2);
        VARIANT_BOOL result = 2;
        const HRESULT hr = c.operation(u.get(), f.book.get(), &result);
        EXPECT_EQ(FAILED(hr), c.fails) << c.name;
        if (c.fails) {
            // A failing call must also leave an error description for the caller, not just a
            // failure code.
            EXPECT_FALSE(errorDescription().empty()) << c.name;
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(f.order(), c.order) << c.name;
    }
}

// Copies go from a book of three rows into one of two, so source index 2 is valid although the
// destination has no such row. The index refers to the source, refIndex to the destination. Both
// row chapters must receive their copy at the same place.
TEST(PlayListUtility, AddAndInsertCopyARowIntoEveryChapter) {
    // The marker for addRow is -2 because -1 is itself a refIndex under test: it appends.
    struct Case {
        const char *name;
        LONG index;
        LONG refIndex; // -2: addRow
        VARIANT_BOOL result;
        std::string order;
    };
    const std::string unchanged = "r0 r1 | t0 t1";
    // Inserting source row 0 before destination row 1 gives r0 r0 r1, the copy being the middle
    // one. A refIndex of 2, the destination's count, appends just as -1 does. A source index of 3
    // or -1 yields VARIANT_FALSE with S_OK and adds nothing.
    for (Case c :
         {Case{"add row 1", 1, -2, VARIANT_TRUE, "r0 r1 r1 | t0 t1 t1"},
          Case{"add past the source", 3, -2, VARIANT_FALSE, unchanged},
          Case{"add -1", -1, -2, VARIANT_FALSE, unchanged},
          Case{"insert 2 before 0", 2, 0, VARIANT_TRUE, "r2 r0 r1 | t2 t0 t1"},
          Case{"insert 0 before 1", 0, 1, VARIANT_TRUE, "r0 r0 r1 | t0 t0 t1"},
          Case{"insert before the count appends", 2, 2, VARIANT_TRUE, "r0 r1 r2 | t0 t1 t2"},
          Case{"insert before -1 appends", 2, -1, VARIANT_TRUE, "r0 r1 r2 | t0 t1 t2"},
          Case{"insert past the source", 3, 0, VARIANT_FALSE, unchanged}}) {
        BookFixture source(3);
        // The destination is built on the source's library, so both books and their chapters come
        // from one library object.
        BookFixture destination(2, 2, source.library);
        auto u = utility();
        VARIANT_BOOL result = 2;
        HRESULT hr = c.refIndex == -2
                         ? u->addRow(destination.book.get(), c.index, source.book.get(), &result)
                         : u->insertBeforeRow(destination.book.get(), c.index, source.book.get(),
                                              c.refIndex, &result);
        EXPECT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        // The copies' fields hold the source values in new records of the
        // destination; the tags follow the rows.
        EXPECT_EQ(destination.order(), c.order) << c.name;
        auto rows = destination.rows("parameter");
        for (LONG i = 0; i < countOf(rows); ++i) {
            ComPtr<IPlayListRow> row;
            rows->get_item(i, row.put());
            // order() sees only tags, so this compares the title field with the tag: a copy with
            // the right tag but an empty or wrong record would fail here.
            EXPECT_EQ(fieldOf(row.get(), 1), tagOf(row)) << c.name << " row " << i;
        }
    }
}

// A copy writes to several chapters, so the source row, the destination chapters and the insert
// position must all be checked before the first write. Each failing call here breaks one of these
// conditions, and the destination must come out unchanged.
TEST(PlayListUtility, CopiesCheckBothBooksBeforeAnyChanges) {
    auto u = utility();
    {
        // The destination has no target chapter.
        BookFixture source(3);
        BookFixture destination(2, 2, source.library);
        ComPtr<IPlayListChapters> chapters = chaptersOf(destination.book.get());
        ComPtr<IPlayListChapter> target = chapterOf(destination.book.get(), "linkmovie_target");
        ComPtr<IPlayListChapter> next;
        // Removing the target chapter leaves the parameter chapter as the one place where a copy
        // could still land.
        chapters->remove(target.get(), next.put());
        VARIANT_BOOL result = 2;
        EXPECT_TRUE(FAILED(u->addRow(destination.book.get(), 0, source.book.get(), &result)));
        EXPECT_EQ(result, VARIANT_FALSE);
        // Counts the parameter rows directly, because order() reads the target chapter as well and
        // that one is gone.
        EXPECT_EQ(countOf(destination.rows("parameter")), 2);
    }
    {
        // The source's target chapter lacks row 2; the destination's lacks row 1.
        BookFixture source(3, 2);
        BookFixture destination(2, 1, source.library);
        VARIANT_BOOL result = 2;
        // Source row 2 exists as r2, but there is no t2 to copy along with it.
        EXPECT_TRUE(FAILED(u->addRow(destination.book.get(), 2, source.book.get(), &result)));
        EXPECT_EQ(result, VARIANT_FALSE);
        // Here source row 0 exists in both chapters, and it is the position that fails:
        // destination row 1 exists as r1, while its only target is t0.
        EXPECT_TRUE(
            FAILED(u->insertBeforeRow(destination.book.get(), 0, source.book.get(), 1, &result)));
        EXPECT_EQ(result, VARIANT_FALSE);
        EXPECT_EQ(destination.order(), "r0 r1 | t0");
        // A null destination is not an error for addRow: it returns S_OK with VARIANT_FALSE.
        EXPECT_EQ(u->addRow(nullptr, 0, source.book.get(), &result), S_OK);
        EXPECT_EQ(result, VARIANT_FALSE);
    }
}

// Covers the queries a caller uses to enable moving up or down, and how they treat null and bare
// books. No book counts as zero rows, whereas a book without chapters makes getRowCount fail.
TEST(PlayListUtility, RowCountsAndTests) {
    BookFixture f(3);
    auto u = utility();
    LONG count = -1;
    EXPECT_EQ(u->getRowCount(f.book.get(), &count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(u->getRowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<IPlayListBook> bare;
    f.library->createBook(bstr("bare"), bare.put());
    EXPECT_TRUE(FAILED(u->getRowCount(bare.get(), &count))) << "a book without chapters";

    struct Case {
        LONG index;
        VARIANT_BOOL up;
        VARIANT_BOOL down;
    };
    // The two tests look at one end each and do not check that the row exists. Up is true for an
    // index above 0, so also for 7 in a book of three; down is true for an index below the last
    // row, 2, so also for -1. A true answer therefore does not promise that upRow or downRow will
    // succeed.
    for (Case c : {Case{-1, VARIANT_FALSE, VARIANT_TRUE}, Case{0, VARIANT_FALSE, VARIANT_TRUE},
                   Case{1, VARIANT_TRUE, VARIANT_TRUE}, Case{2, VARIANT_TRUE, VARIANT_FALSE},
                   Case{7, VARIANT_TRUE, VARIANT_FALSE}}) {
        VARIANT_BOOL up = 2, down = 2;
        u->isUpRow(f.book.get(), c.index, &up);
        u->isDownRow(f.book.get(), c.index, &down);
        EXPECT_EQ(up, c.up) << c.index;
        EXPECT_EQ(down, c.down) << c.index;
    }
    VARIANT_BOOL answer = 2;
    u->isUpRow(nullptr, 1, &answer);
    EXPECT_EQ(answer, VARIANT_FALSE);
    u->isDownRow(nullptr, 0, &answer);
    EXPECT_EQ(answer, VARIANT_FALSE);
    // Unlike the two queries above, deleteRow treats a null book as a failure.
    EXPECT_TRUE(FAILED(u->deleteRow(nullptr, 0, &answer)));

    // Late-bound, as script callers reach it.
    ComPtr<IDispatch> late = u.as<IDispatch>();
    LPOLESTR name = const_cast<LPOLESTR>(u"getRowCount");
    DISPID id = 0;
    ASSERT_EQ(late->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    kiv::com::Variant arg = kiv::com::Variant::fromDispatch(f.book.get());
    DISPPARAMS params{&arg, nullptr, 1, 0};
    kiv::com::Variant result;
    ASSERT_EQ(late->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    // The row count has to reach late-bound callers as a 32-bit integer variant.
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 3);
}

// An attribute is a row whose field 0 is the key and whose value is the field these methods
// return. Creating always adds a row, even for a key already there; finding and deleting act on
// the first row with that key.
TEST(PlayListUtility, AttributeFieldsAreRowsKeyedByFieldZero) {
    BookFixture f(1);
    auto u = utility();
    ComPtr<IPlayListChapter> attribute = chapterOf(f.book.get(), "attribute");
    ComPtr<IKWBField> first, second, found;
    ASSERT_EQ(u->createAttributeField(f.book.get(), attribute.get(), bstr("title"), first.put()),
              S_OK);
    ASSERT_EQ(u->createAttributeField(f.book.get(), attribute.get(), bstr("title"), second.put()),
              S_OK);
    ASSERT_TRUE(first && second);
    // The field returned by createAttributeField is the live one of the new row: a value written
    // to it is what getAttributeField finds below.
    first->put_value(bstr("A"));
    second->put_value(bstr("B"));
    EXPECT_EQ(countOf(rowsOf(attribute.get())), 3) << "type and two titles";

    struct Case {
        const char *key;
        const char *value; // nullptr: no field
    };
    // Of the two titles the first, "A", is found. "type" comes from the fixture's XML, and "Title"
    // finds nothing because keys are compared with case.
    for (Case c : {Case{"title", "A"}, Case{"type", "LinkMovie"}, Case{"Title", nullptr},
                   Case{"path", nullptr}}) {
        // A missing key is a success with a null field. As found is reused from case to case, it
        // must also be emptied when nothing matches.
        ASSERT_EQ(u->getAttributeField(attribute.get(), bstr(c.key), found.put()), S_OK);
        ASSERT_EQ(bool(found), c.value != nullptr) << c.key;
        if (found) {
            Bstr value;
            found->get_value(value.put());
            EXPECT_EQ(value.utf8(), c.value);
        }
    }
    VARIANT_BOOL deleted = VARIANT_FALSE;
    ASSERT_EQ(u->deleteAttributeField(attribute.get(), bstr("title"), &deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
    u->getAttributeField(attribute.get(), bstr("title"), found.put());
    Bstr value;
    found->get_value(value.put());
    // Only the first title row was deleted, so the second one now answers for the key.
    EXPECT_EQ(value.utf8(), "B");
    u->deleteAttributeField(attribute.get(), bstr("path"), &deleted);
    EXPECT_EQ(deleted, VARIANT_FALSE);

    EXPECT_TRUE(FAILED(u->getAttributeField(nullptr, bstr("title"), found.put())));
    // A null book fails even though the attribute chapter passed with it is valid.
    EXPECT_TRUE(FAILED(u->createAttributeField(nullptr, attribute.get(), bstr("x"), found.put())));
}

// A book's chapters of some tags, found at once or one by one, and the nodes
// of those tags in its chapter list, are those a named node map of the list
// gives: the first of each tag, compared
// exactly; null for a tag no chapter has.
TEST(PlayListUtility, NamedChaptersAreThoseOfANamedNodeMap) {
    BookFixture f(2);
    ComPtr<IPlayListChapters> chapters;
    ASSERT_EQ(f.book->get_chapters(chapters.put()), S_OK);
    // A second "parameter" chapter and one whose tag differs only in case.
    for (const char *tag : {"parameter", "Attribute"}) {
        ComPtr<IPlayListNode> node;
        // Both additions are deep clones of the attribute chapter, at position 1, given a new tag.
        // They are appended, so the second "parameter" ends up at position 3 and "Attribute" at
        // position 4.
        chapterAt(f.book.get(), 1)->cloneNode(VARIANT_TRUE, node.put());
        const ComPtr<IPlayListChapter> copy = node.as<IPlayListChapter>();
        ASSERT_TRUE(copy) << tag;
        copy->put_tagName(bstr(tag));
        ComPtr<IPlayListChapter> added;
        chapters->add(copy.get(), added.put());
    }
    ComPtr<IPlayListNamedNodeMap> map;
    ASSERT_EQ(f.library->createNamedNodeMap(chapters.get(), map.put()), S_OK);
    // "parameter" is asked for twice, at 1 and 5, and both slots must get the same chapter; "none"
    // matches no chapter.
    const std::u16string_view tags[] = {u"attribute", u"parameter",        u"none",
                                        u"Attribute", u"linkmovie_target", u"parameter"};
    // Parallel to tags: found[i] receives the chapter for tags[i].
    ComPtr<IPlayListChapter> found[std::size(tags)];
    ASSERT_EQ(kiv::vj::kivVJModule::namedChapters(f.library.get(), f.book.get(), tags, found),
              S_OK);
    for (std::size_t i = 0; i < std::size(tags); ++i) {
        SCOPED_TRACE(i);
        ComPtr<IPlayListNode> expected;
        map->getNamedItem(kiv::com::Bstr(tags[i]), expected.put());
        ComPtr<IPlayListChapter> one;
        ASSERT_EQ(kiv::vj::kivVJModule::namedChapter(f.library.get(), f.book.get(), tags[i], &one),
                  S_OK);
        ComPtr<IPlayListNode> node;
        ASSERT_EQ(kiv::vj::kivVJModule::namedNode(f.library.get(), chapters.get(), tags[i], &node),
                  S_OK);
        // The map hands out nodes and the other calls chapters, and pointers to different
        // interfaces of one object may differ. COM guarantees a single IUnknown pointer per
        // object, so the comparison goes through that.
        EXPECT_EQ(found[i].as<IUnknown>().get(), expected.as<IUnknown>().get());
        EXPECT_EQ(one.as<IUnknown>().get(), expected.as<IUnknown>().get());
        EXPECT_EQ(node.as<IUnknown>().get(), expected.as<IUnknown>().get());
        // Without this check the comparisons above would also pass if every lookup returned null;
        // only "none" may be absent.
        EXPECT_EQ(!expected, tags[i] == u"none");
    }
    // Fixed positions confirm the rule without the map: "parameter" is the original at 0, not the
    // clone at 3, and "Attribute" is the clone at 4, not "attribute" at 1.
    EXPECT_EQ(found[1].as<IUnknown>().get(), chapterAt(f.book.get(), 0).as<IUnknown>().get());
    EXPECT_EQ(found[3].as<IUnknown>().get(), chapterAt(f.book.get(), 4).as<IUnknown>().get());

    // No book or no library: a failure; a book without chapters: none. No
    // chapter is left from before either way.
    ComPtr<IPlayListBook> bare;
    f.library->createBook(bstr("bare"), bare.put());
    struct Case {
        IPlayListLibrary *library;
        IPlayListBook *book;
        bool fails;
    };
    for (const Case &c : {Case{f.library.get(), nullptr, true}, Case{nullptr, f.book.get(), true},
                          Case{f.library.get(), bare.get(), false}}) {
        // Slot 0 is filled with a real chapter before each call, so a call that returned without
        // clearing its output would be noticed.
        found[0] = chapterAt(f.book.get(), 0);
        EXPECT_EQ(FAILED(kiv::vj::kivVJModule::namedChapters(c.library, c.book, tags, found)),
                  c.fails);
        EXPECT_FALSE(found[0]);
    }
}
