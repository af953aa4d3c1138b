// The module functions of the library, called directly.
#include "TestSupport.h"

#include "Common.h"
#include "kivVJModule.h"

#include "msxml/msxml.h"

#include <gtest/gtest.h>

using namespace vjtest;
namespace m = kiv::vj::kivVJModule;

namespace {

// The module functions work on UTF-16 text, while the tables and messages of these tests are
// UTF-8. This and the next function convert between the two.
std::string u8(const std::u16string &text) {
    return kiv::vj::toUtf8(text);
}
std::u16string u16(const std::string &text) {
    return kiv::vj::toUtf16(text);
}

// A record of a record set over `xml` whose rows hold `pairs` key/value
// pairs; `*versions`, when given, tells the changes of its document.
ComPtr<IKWBRecord> pairRecord(ITrove *trove, int pairs, const std::string &xml,
                              ComPtr<IDocumentStructureVersion> *versions = nullptr) {
    // The scheme makes each "row" element a record and maps its "param" elements to key and value
    // fields in turn. With 2 pairs a record has fields 0 to 3: key, value, key, value. Pair i thus
    // has its key in field 2i and its value in field 2i+1.
    const std::string scheme = "<s><KWB_Target><KWB_Scan>rows</KWB_Scan><KWB_Scan>row</KWB_Scan>"
                               "</KWB_Target><KWB_Mapping><KWB_Group Name=\"param\" Length=\"" +
                               std::to_string(pairs) +
                               "\"><KWB_Value Name=\"key\"/><KWB_Value Name=\"value\"/>"
                               "</KWB_Group></KWB_Mapping></s>";
    ComPtr<IKWBRecordSet> set;
    trove->createRecordSet(set.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    set->loadXml(bstr(scheme), stXML, bstr(xml), stXML, &ok);
    EXPECT_EQ(ok, VARIANT_TRUE);
    ComPtr<IKWBRecord> record;
    // Only the first record is handed out, so one row in the xml is enough.
    set->queryItem(0, nullptr, record.put());
    if (versions) {
        // The version counter belongs to the document behind the record set, which is reached
        // through the connection. It lets a test see whether a call wrote anything at all, even
        // when the values read the same afterwards.
        ComPtr<IKWBConnection> connection;
        ComPtr<IUnknown> document;
        set->get_connection(connection.put());
        connection->get_documentSource(document.put());
        *versions = document.as<IDocumentStructureVersion>();
    }
    return record;
}

// The content version of a document, which grows with every change.
std::uint64_t contentVersion(IDocumentStructureVersion *versions) {
    std::uint64_t version = 0;
    EXPECT_EQ(versions->get_contentVersion(&version), S_OK);
    return version;
}

// Reads all fields of a record in index order, keys and values mixed, so a comparison covers the
// keys too.
std::vector<std::string> valuesOf(IKWBRecord *record) {
    ComPtr<IKWBFields> fields;
    record->get_fields(fields.put());
    LONG count = 0;
    fields->get_count(&count);
    std::vector<std::string> values;
    for (LONG i = 0; i < count; ++i) {
        std::u16string value;
        EXPECT_EQ(m::fieldValue(record, i, &value), S_OK);
        values.push_back(u8(value));
    }
    return values;
}

} // namespace

TEST(VJModule, TextHelpers) {
    // One input and what each of the four helpers makes of it. Each helper gets the raw input, not
    // the result of the one before.
    struct Case {
        std::string in, backslashed, appended, unquoted, quoted;
    };
    // The edges of the rules: an empty text gets no backslash, and a text that ends in one gets no
    // second. Quotes go only as a pair around some text, so two bare quotes and a single opening
    // quote stay. Quotes are added only when the first character is a blank.
    for (const Case &c : std::vector<Case>{
             {"", "", "", "", ""},
             {"a/b\\c", "a\\b\\c", "a/b\\c\\", "a/b\\c", "a/b\\c"},
             {"dir\\", "dir\\", "dir\\", "dir\\", "dir\\"},
             {"\"\"", "\"\"", "\"\"\\", "\"\"", "\"\""},
             {"\"x\"", "\"x\"", "\"x\"\\", "x", "\"x\""},
             {"\"x", "\"x", "\"x\\", "\"x", "\"x"},
             {" Live.fpl", " Live.fpl", " Live.fpl\\", " Live.fpl", "\" Live.fpl\""},
             {"\" Live.fpl\"", "\" Live.fpl\"", "\" Live.fpl\"\\", " Live.fpl", "\" Live.fpl\""},
         }) {
        EXPECT_EQ(u8(m::toBackslashPath(u16(c.in))), c.backslashed) << c.in;
        EXPECT_EQ(u8(m::appendBackslash(u16(c.in))), c.appended) << c.in;
        EXPECT_EQ(u8(m::unquoteText(u16(c.in))), c.unquoted) << c.in;
        EXPECT_EQ(u8(m::quoteIfLeadingBlank(u16(c.in))), c.quoted) << c.in;
    }
    // A quoted name survives the round trip the "path" attribute makes.
    EXPECT_EQ(m::unquoteText(m::quoteIfLeadingBlank(u" a")), u" a");
    EXPECT_TRUE(m::isNothing(nullptr));
}

// Folding also covers letters outside ASCII, such as the umlaut here. It leaves separators alone,
// so two paths that differ only in the kind of slash are different keys.
TEST(VJModule, KeysIgnoreLetterCase) {
    EXPECT_EQ(kiv::vj::foldKey(u"Clip.SWF"), kiv::vj::foldKey(u"clip.swf"));
    EXPECT_EQ(kiv::vj::foldKey(u"ÄRGER"), kiv::vj::foldKey(u"ärger"));
    EXPECT_NE(kiv::vj::foldKey(u"clip/a"), kiv::vj::foldKey(u"clip\\a"));
}

// Short keyed lists are searched from the front and long ones through their
// map: both find a key in any letter case, refuse it in another case, and
// keep the other keys findable after an erase, as a list grows past the
// short length and shrinks below it again. Keys are short, long, or 23 and
// 24 units in one list (kept in place or on the heap).
TEST(VJModule, KeyedListsFindKeysWithoutCaseAtEveryLength) {
    // A key is the stem followed by its number. With stem 22, members 0 to 9 have keys of 23 units
    // and members 10 to 99 keys of 24, so the longer lists hold both kinds.
    for (std::size_t stem : {std::size_t(4), std::size_t(22), std::size_t(40)})
        for (int length : {1, 8, 9, 20, 200}) {
            SCOPED_TRACE(testing::Message() << "stem " << stem << ", length " << length);
            kiv::vj::KeyedList<IUnknown> list;
            std::vector<ComPtr<IUnknown>> members;
            // Builds the key of member i with all its letters in one case. The last letter of the
            // stem is a single UTF-16 unit outside ASCII, so a search that folds only ASCII
            // letters would miss it.
            auto key = [stem](int i, bool upper) {
                return std::u16string(stem - 1, upper ? u'K' : u'k') +
                       (upper ? u"\u00C4" : u"\u00E4") + kiv::vj::toUtf16(std::to_string(i));
            };
            for (int i = 0; i < length; ++i) {
                // The members are compared by identity only, so a plain object of the library will
                // do.
                members.push_back(create<IUnknown>(kivVJ::ProgIdVJPLReplacementResources));
                ASSERT_TRUE(list.insert(key(i, i % 2 == 0), members.back())) << i;
                // The same key in the other case must be refused. The size checked after the loop
                // shows that the refused inserts left nothing behind.
                EXPECT_FALSE(list.insert(key(i, i % 2 != 0), members.back())) << i;
            }
            ASSERT_EQ(list.size(), std::size_t(length));
            for (int i = 0; i < length; ++i) {
                EXPECT_EQ(list.find(key(i, true)), members[i].get()) << i;
                EXPECT_EQ(list.find(key(i, false)), members[i].get()) << i;
                // findFolded expects a key that is already folded and must reach the same member
                // as find.
                EXPECT_EQ(list.findFolded(kiv::vj::foldKey(key(i, false))), members[i].get()) << i;
            }
            // Members are numbered from 0 to length - 1, so this key was never inserted.
            EXPECT_EQ(list.find(key(length, true)), nullptr);
            EXPECT_FALSE(list.contains(u"key"));

            // Erasing down to one member; the others stay where they were found.
            for (int gone = 0; gone < length - 1; ++gone) {
                // Each key is erased in the opposite case to the one it was inserted in: member 0
                // went in with capitals and is erased in small letters.
                ASSERT_TRUE(list.erase(key(gone, gone % 2 != 0))) << gone;
                EXPECT_FALSE(list.contains(key(gone, true))) << gone;
                // Erasing from the front shifts all the remaining members. If the search still
                // relied on an old position, it would return a neighbour or nothing, so each
                // survivor is looked up after each erase.
                for (int i = gone + 1; i < length; ++i)
                    EXPECT_EQ(list.find(key(i, i % 3 == 0)), members[i].get()) << gone << " " << i;
                // The order of insertion is kept: once member 0 is gone, member 1 is the first.
                EXPECT_EQ(list.at(0).get(), members[gone + 1].get()) << gone;
            }
            // Erasing an absent key returns false and removes nothing. For length 1 the loop above
            // does not run, and the single member is still there.
            EXPECT_FALSE(list.erase(key(length, true)));
            EXPECT_EQ(list.size(), 1u);
        }
}

// A keyword's position is the index of its value field in a record of key and value pairs. The
// keyword at place i, counted from 0, gives 2i+1: title 1, Path 3, author 5. An absent keyword
// gives 0, which cannot be mistaken for a value, since field 0 holds a key.
TEST(VJModule, KeywordPositionsAreValueFieldsAndRefuseDuplicates) {
    auto trove = create<ITrove>(Trove2::ProgIdTrove);
    m::KeywordPositions positions;
    ASSERT_EQ(
        m::getKeywordPositions(keyList(trove.get(), {"title", "Path", "author"}).get(), &positions),
        S_OK);
    struct Case {
        std::u16string keyword;
        LONG position;
    };
    for (const Case &c :
         {Case{u"title", 1}, Case{u"path", 3}, Case{u"AUTHOR", 5}, Case{u"genre", 0}})
        EXPECT_EQ(positions.position(c.keyword), c.position) << u8(c.keyword);
    // The same object is filled again, so an empty key list must also clear the three earlier
    // keywords.
    EXPECT_EQ(m::getKeywordPositions(keyList(trove.get(), {}).get(), &positions), S_OK);
    EXPECT_EQ(positions.size(), 0u);
    // Lookups ignore letter case, so these two keywords would claim the same entry. The call
    // fails, and its message names the second one as it was spelled.
    EXPECT_TRUE(
        FAILED(m::getKeywordPositions(keyList(trove.get(), {"title", "TITLE"}).get(), &positions)));
    EXPECT_NE(errorDescription().find("TITLE"), std::string::npos);
    EXPECT_TRUE(FAILED(m::getKeywordPositions(nullptr, &positions)));
}

TEST(VJModule, CopyRecordFieldsByPositionEmptiesTheRest) {
    auto trove = create<ITrove>(Trove2::ProgIdTrove);
    // The source has 4 fields and the destination 6. Fields are matched by index and not by key,
    // so "x" becomes "a", and the last pair, which has no counterpart, is emptied.
    ComPtr<IKWBRecord> source =
        pairRecord(trove.get(), 2,
                   "<rows><row><param><key>a</key><value>1</value></param>"
                   "<param><key>b</key><value>2</value></param></row></rows>");
    ComPtr<IKWBRecord> destination = pairRecord(
        trove.get(), 3,
        "<rows><row><param><key>x</key><value>7</value></param><param><key>y</key><value>8</value>"
        "</param><param><key>z</key><value>9</value></param></row></rows>");
    bool copied = false;
    ASSERT_EQ(m::copyRecordFields(destination.get(), source.get(), &copied), S_OK);
    EXPECT_TRUE(copied);
    EXPECT_EQ(valuesOf(destination.get()), (std::vector<std::string>{"a", "1", "b", "2", "", ""}));
    // A null destination is no error, but nothing is copied. The flag was true before, so the call
    // itself must reset it.
    EXPECT_EQ(m::copyRecordFields(nullptr, source.get(), &copied), S_OK);
    EXPECT_FALSE(copied);
}

// Values go into the fields of their index, each written only where the
// field reads otherwise; through field objects fetched once, every field
// takes one (empty past the values).
TEST(VJModule, PutValuesWritesOnlyTheFieldsThatReadOtherwise) {
    auto trove = create<ITrove>(Trove2::ProgIdTrove);
    ComPtr<IDocumentStructureVersion> versions;
    ComPtr<IKWBRecord> record =
        pairRecord(trove.get(), 2,
                   "<rows><row><param><key>a</key><value>1</value></param>"
                   "<param><key>b</key><value>2</value></param></row></rows>",
                   &versions);
    ASSERT_TRUE(record && versions);
    // Turns literals into the Bstr list that the put functions take.
    auto values = [](std::vector<std::u16string> texts) {
        std::vector<Bstr> made;
        for (const auto &text : texts)
            made.emplace_back(text);
        return made;
    };
    std::uint64_t version = contentVersion(versions.get());
    // The three values equal what the fields already hold, so nothing is written and the version
    // stays. With false as the last argument, the fourth field is left alone although no value is
    // given for it.
    ASSERT_EQ(m::putRecordValues(record.get(), values({u"a", u"1", u"b"}), false), S_OK);
    EXPECT_EQ(contentVersion(versions.get()), version);
    // With true, the fields past the values are emptied: the second pair, "b" and "2", is gone
    // afterwards.
    ASSERT_EQ(m::putRecordValues(record.get(), values({u"a", u"3"}), true), S_OK);
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"a", "3", "", ""}));
    EXPECT_NE(contentVersion(versions.get()), version);

    // The field objects are fetched once and used for several puts, which spares looking the
    // fields up in the record each time.
    std::vector<ComPtr<IKWBField>> fields;
    ASSERT_EQ(m::recordFieldObjects(record.get(), &fields), S_OK);
    ASSERT_EQ(fields.size(), 4u);
    version = contentVersion(versions.get());
    // The record already reads "a", "3" and two empty fields, so even the emptying of the rest
    // writes nothing.
    ASSERT_EQ(m::putFieldValues(fields, values({u"a", u"3"})), S_OK);
    EXPECT_EQ(contentVersion(versions.get()), version);
    ASSERT_EQ(m::putFieldValues(fields, values({u"c", u"", u"d", u"4"})), S_OK);
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"c", "", "d", "4"}));
    // A single value for four fields: the other three are emptied, and no flag is needed for it as
    // with putRecordValues.
    ASSERT_EQ(m::putFieldValues(fields, values({u"e"})), S_OK);
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"e", "", "", ""}));
}

TEST(VJModule, BookAttributesReadInOrderUntilOneIsMissing) {
    fs::path root = freshDir("attributes");
    writeFile(root / "Movies" / "all.fpl",
              bookXml({{"type", "PlayList"}, {"title", "All"}}, {{{"title", "x"}}}));
    // This book has no title, which is the last of the three attributes to be read.
    writeFile(root / "MyLists" / "PlayList" / "untitled.fpl",
              bookXml({{"type", "PlayList"}}, {{{"title", "x"}}}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    ComPtr<IPlayListBook> all = bookOf(library.get(), "PlayList", "path", "all.fpl");
    m::BookAttributes attributes;
    bool read = false;
    ASSERT_EQ(m::getBookAttributes(&attributes, library.get(), all.get(), &read), S_OK);
    EXPECT_TRUE(read);
    EXPECT_EQ(attributes.path, u"all.fpl");
    EXPECT_EQ(attributes.type, u"PlayList");
    EXPECT_EQ(attributes.title, u"All");

    m::BookAttributes partial;
    ComPtr<IPlayListBook> untitled = bookOf(library.get(), "PlayList", "playlist", "untitled.fpl");
    // A missing title is reported by the flag and not by the result code. The path and type read
    // before it stay in the structure, so a caller must check the flag before using the title.
    ASSERT_EQ(m::getBookAttributes(&partial, library.get(), untitled.get(), &read), S_OK);
    EXPECT_FALSE(read);
    EXPECT_EQ(partial.path, u"untitled.fpl");
    EXPECT_EQ(partial.type, u"PlayList");

    // A newly created book with no attributes at all is an error, unlike the book above that lacks
    // only its title.
    ComPtr<IPlayListBook> bare;
    library->createBook(bstr("bare"), bare.put());
    EXPECT_TRUE(FAILED(m::getBookAttributes(&partial, library.get(), bare.get(), &read)));
    // Without a library the call does nothing, returns S_OK and reports that nothing was read.
    EXPECT_EQ(m::getBookAttributes(&partial, nullptr, all.get(), &read), S_OK);
    EXPECT_FALSE(read);
}

TEST(VJModule, DumpBookWritesTheFirstRowAtDebugLevel) {
    fs::path root = freshDir("dump");
    writeFile(root / "RepeatEffect" / "p.re",
              bookXml({{"type", "RepeatEffect"}, {"title", "P"}},
                      {{{"title", "slow"}, {"name", "pulse"}, {"value", "0.5"}}}));
    writeFile(root / "RepeatEffect" / "empty.re",
              bookXml({{"type", "RepeatEffect"}, {"title", "E"}}, {}));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    std::vector<std::string> *lines = nullptr;
    // The logger adds its lines to the list that `lines` points to, so clearing the list starts a
    // new record for the next dump.
    ComPtr<IKivLogger> logger = recordingLogger(&lines);

    m::dumpBook(u"X - ", bookOf(library.get(), "RepeatEffect", "path", "p.re").get(), logger.get());
    ASSERT_EQ(lines->size(), 1u + 1u + 18u + 1u);
    EXPECT_EQ(lines->front(), "debug: X - begin -dump");
    EXPECT_EQ((*lines)[1], "debug: X - varParameterChapter.Rows.count= 1");
    EXPECT_EQ((*lines)[2], "debug: X - varChapterRecord.fields.item( 0)=title");
    EXPECT_EQ((*lines)[3], "debug: X - varChapterRecord.fields.item( 1)=slow");
    EXPECT_EQ((*lines)[6], "debug: X - varChapterRecord.fields.item( 4)=value");
    EXPECT_EQ((*lines)[7], "debug: X - varChapterRecord.fields.item( 5)=0.5");
    EXPECT_EQ(lines->back(), "debug: X - end - dump");

    lines->clear();
    // An empty prefix adds nothing in front of the messages. Without a row, the field lines give
    // way to one Japanese line saying that the dump failed because no row could be fetched, and
    // the end line is still written.
    m::dumpBook(u"", bookOf(library.get(), "RepeatEffect", "path", "empty.re").get(), logger.get());
    EXPECT_EQ(*lines, (std::vector<std::string>{
                          "debug: begin -dump", "debug: varParameterChapter.Rows.count= 0",
                          "debug: dumpに失敗(row 取得に失敗)", "debug: end - dump"}));

    lines->clear();
    ComPtr<IPlayListBook> title = bookOf(library.get(), "RepeatEffect", "title", "P");
    // Builds a book that has an attribute chapter, taken from the other book, but no parameter
    // chapter.
    ComPtr<IPlayListBook> attributesOnly;
    library->createBook(bstr("a"), attributesOnly.put());
    ComPtr<IPlayListChapters> chapters;
    attributesOnly->get_chapters(chapters.put());
    ComPtr<IPlayListChapter> added;
    chapters->add(chapterOf(title.get(), "attribute").get(), added.put());
    m::dumpBook(u"", attributesOnly.get(), logger.get());
    // When the parameter chapter cannot be fetched, the dump says so and lists the chapters that
    // the book does have, with their count and tag names, before the end line.
    EXPECT_EQ(*lines, (std::vector<std::string>{"debug: begin -dump",
                                                "debug: dumpに失敗(parameter 取得に失敗)",
                                                "debug: varBook.Chapters.count= 1",
                                                "debug: varBook.Chapters.item( 0).tagNameattribute",
                                                "debug: end - dump"}));
}
