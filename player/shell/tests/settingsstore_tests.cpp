/*
 * Checks CSettingsStore on pairs of XML files, where a scheme maps element names to the aliases
 * used as keys and a data file holds the values. The fixture writes the files anew for each test,
 * and a test opens a pair before it reads. Getters answer whether the key could be read and leave
 * the caller's variable alone when it could not, so the tests start from values that a wrong write
 * would change. The tests also follow the state a store carries between calls: the record index,
 * changes not yet saved, and the reason for the last failed load.
 */
#include "settings/SettingsStore.h"

#include "Trove2.h"
#include "kivtest/files.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

// SERVER_PORT is the only entry with a default, and the data below has no element for it.
// SECOND_TITLE shares the alias TITLE with an earlier entry, which sets up the check of which
// field wins.
const char *const Scheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<Option_scheme><KWB_Mapping>
  <KWB_Value Name="SERVER_PORT" Alias="SERVER_PORT" Default="2000"/>
  <KWB_Value Name="TITLE" Alias="TITLE"/>
  <KWB_Value Name="FLAG_UPPER" Alias="FLAG_UPPER"/>
  <KWB_Value Name="FLAG_MIXED" Alias="FLAG_MIXED"/>
  <KWB_Value Name="FLAG_ONE" Alias="FLAG_ONE"/>
  <KWB_Value Name="FLAG_YES" Alias="FLAG_YES"/>
  <KWB_Value Name="COLOR" Alias="COLOR"/>
  <KWB_Value Name="COLOR_BLUE" Alias="COLOR_BLUE"/>
  <KWB_Value Name="COLOR_NOHASH" Alias="COLOR_NOHASH"/>
  <KWB_Value Name="COLOR_SHORT" Alias="COLOR_SHORT"/>
  <KWB_Value Name="COLOR_LONG" Alias="COLOR_LONG"/>
  <KWB_Value Name="COLOR_BADPAIR" Alias="COLOR_BADPAIR"/>
  <KWB_Value Name="NUM_TRAIL" Alias="NUM_TRAIL"/>
  <KWB_Value Name="NUM_NONE" Alias="NUM_NONE"/>
  <KWB_Value Name="NUM_BIG" Alias="NUM_BIG"/>
  <KWB_Value Name="NUM_NEG_BIG" Alias="NUM_NEG_BIG"/>
  <KWB_Value Name="NUM_NEG" Alias="NUM_NEG"/>
  <KWB_Value Name="SECOND_TITLE" Alias="TITLE"/>
</KWB_Mapping></Option_scheme>
)";

const char *const Data = R"(<?xml version="1.0" encoding="UTF-8"?>
<Option><TITLE>番組表</TITLE>
<FLAG_UPPER>TRUE</FLAG_UPPER><FLAG_MIXED>True</FLAG_MIXED><FLAG_ONE>1</FLAG_ONE><FLAG_YES>yes</FLAG_YES>
<COLOR>#ff8000</COLOR><COLOR_BLUE>#0000ff</COLOR_BLUE><COLOR_NOHASH>0000ff</COLOR_NOHASH>
<COLOR_SHORT>#00f</COLOR_SHORT><COLOR_LONG>#0000ff0</COLOR_LONG><COLOR_BADPAIR>#g1FFx0</COLOR_BADPAIR>
<NUM_TRAIL> 42abc</NUM_TRAIL><NUM_NONE>abc</NUM_NONE><NUM_BIG>99999999999</NUM_BIG>
<NUM_NEG_BIG>-99999999999</NUM_NEG_BIG><NUM_NEG>-17</NUM_NEG><SECOND_TITLE>other</SECOND_TITLE></Option>
)";

// The two scan steps form a path, commands and then command, so each command element becomes one
// record.
const char *const ListScheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<List_scheme><KWB_Target><KWB_Scan>commands</KWB_Scan><KWB_Scan>command</KWB_Scan></KWB_Target>
<KWB_Mapping><KWB_Value Name="name" Alias="NAME"/><KWB_Value Name="path" Alias="PATH"/></KWB_Mapping>
</List_scheme>
)";

const char *const ListData = R"(<?xml version="1.0" encoding="UTF-8"?>
<list><commands><command><name>first</name><path>a</path></command>
<command><name>second</name><path>b</path></command></commands></list>
)";

// googletest makes a new fixture object for each test, so index, loaded data and files do not
// carry over. The store is declared after the folder and is therefore destroyed before it.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(scheme(), Scheme);
        writeFile(data(), Data);
        writeFile(folder / "List_scheme.xml", ListScheme);
        writeFile(folder / "List.xml", ListData);
    }
    std::string scheme() const { return (folder / "Option_scheme.xml").string(); }
    std::string data() const { return (folder / "Option.xml").string(); }
    std::string path(const char *name) const { return (folder / name).string(); }
    // Returns void because ASSERT_TRUE leaves the function with a plain return when it fails.
    void openList() { ASSERT_TRUE(store.open(path("List_scheme.xml"), path("List.xml"))); }

    TempFolder folder;
    CSettingsStore store;
};

// The typed getters over one fixture pair: what each text gives, and when the
// getter answers false the caller's value stays.
TEST_F(SettingsStoreTest, TypedGettersReadTheTextOfTheKey) {
    ASSERT_TRUE(store.open(scheme(), data()));
    struct BoolCase {
        const char *key;
        bool result;
        bool value;
    };
    // Only the word "true" gives true, in whatever case. "1" and "yes" are read successfully but
    // give false, while a missing key answers false and keeps the initial true.
    for (const BoolCase &c :
         {BoolCase{"FLAG_UPPER", true, true}, BoolCase{"FLAG_MIXED", true, true},
          BoolCase{"FLAG_ONE", true, false}, BoolCase{"FLAG_YES", true, false},
          BoolCase{"NO_SUCH_KEY", false, true}}) {
        bool value = true;
        EXPECT_EQ(store.getBool(c.key, value), c.result) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    // Its top byte is not zero, unlike the colours expected below, so it cannot be mistaken for
    // one that was read.
    constexpr std::uint32_t Untouched = 0xDEADBEEF;
    struct ColorCase {
        const char *key;
        bool result;
        std::uint32_t value;
    };
    // Red ends up in the low byte and blue in the third: #ff8000 is 0xFF + (0x80 << 8) =
    // 0x000080FF. The text must be "#" and exactly six characters, so #00f and #0000ff0 are
    // refused. #g1FFx0 has the right length and splits into g1, FF and x0, which read as 0, 0xFF
    // and 0 and give 0x0000FF00.
    for (const ColorCase &c :
         {ColorCase{"COLOR", true, 0x000080FF}, ColorCase{"COLOR_BLUE", true, 0x00FF0000},
          ColorCase{"COLOR_NOHASH", false, Untouched}, ColorCase{"COLOR_SHORT", false, Untouched},
          ColorCase{"COLOR_LONG", false, Untouched},
          // A pair that does not start with a digit reads 0; one that stops
          // after its first digit reads that digit alone.
          ColorCase{"COLOR_BADPAIR", true, 0x0000FF00}, ColorCase{"TITLE", false, Untouched}}) {
        std::uint32_t value = Untouched;
        EXPECT_EQ(store.getColor(c.key, value), c.result) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    struct IntCase {
        const char *key;
        bool result;
        std::int32_t value;
    };
    // Reading skips leading blanks and stops at the first character that is no digit, so " 42abc"
    // gives 42 and "abc" gives 0, still with a true answer. Numbers out of range are held at the
    // 32-bit limits. Keys are case-sensitive, so "server_port" is not found.
    for (const IntCase &c :
         {IntCase{"NUM_TRAIL", true, 42}, IntCase{"NUM_NONE", true, 0},
          IntCase{"NUM_BIG", true, 2147483647}, IntCase{"NUM_NEG_BIG", true, -2147483647 - 1},
          IntCase{"NUM_NEG", true, -17}, IntCase{"SERVER_PORT", true, 2000},
          IntCase{"NO_SUCH_KEY", false, 2000}, IntCase{"", false, 2000},
          IntCase{"server_port", false, 2000}}) {
        std::int32_t value = 2000;
        // Starting from 2000 would hide whether the default was written or the variable merely
        // left alone.
        if (std::string(c.key) == "SERVER_PORT")
            value = 1; // the scheme's default stands in for the missing element
        EXPECT_EQ(store.getInt(c.key, value), c.result) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
    std::string title;
    EXPECT_TRUE(store.getString("TITLE", title));
    EXPECT_EQ(title, "番組表") << "the first field of an alias wins";
}

TEST_F(SettingsStoreTest, RecordIndexChoosesTheRecordAndIsNotCheckedUntilRead) {
    openList();
    EXPECT_EQ(store.getCount(), 2);
    std::string name = "unset";
    store.setIndex(1);
    EXPECT_TRUE(store.getString("NAME", name));
    EXPECT_EQ(name, "second");
    // The list has records 0 and 1, so 2 is just past the end and -1 is before the start. setIndex
    // takes both as they are; only the reads and writes that follow answer false.
    for (std::int32_t index : {2, -1}) {
        store.setIndex(index);
        EXPECT_EQ(store.getIndex(), index);
        name = "unset";
        EXPECT_FALSE(store.getString("NAME", name)) << index;
        EXPECT_EQ(name, "unset");
        EXPECT_FALSE(store.setString("NAME", "x")) << index;
    }
    EXPECT_EQ(store.getCount(), 2) << "no record is ever added";
}

TEST_F(SettingsStoreTest, OpeningAgainKeepsTheIndexAndAttachResetsIt) {
    openList();
    store.setIndex(1);
    // The new pair replaces the records but not the index, which now points past the only record.
    // Code that opens another file in the same store has to set the index itself.
    ASSERT_TRUE(store.open(scheme(), data()));
    EXPECT_EQ(store.getIndex(), 1);
    std::string title = "unset";
    EXPECT_FALSE(store.getString("TITLE", title)) << "the option file has one record";

    CSettingsStore other;
    ASSERT_TRUE(other.open(path("List_scheme.xml"), path("List.xml")));
    auto trove = kiv::test::create<ITrove>("Trove2.Trove");
    ASSERT_TRUE(trove);
    kiv::com::ComPtr<IKWBRecordSet> set;
    ASSERT_EQ(trove->createRecordSet(set.put()), S_OK);
    // The call's HRESULT and the loaded flag are two separate answers, so both are checked before
    // the set is used.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(set->loadFile(kiv::com::Bstr::fromUtf8(path("List_scheme.xml")),
                            kiv::com::Bstr::fromUtf8(path("List.xml")), &loaded),
              S_OK);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    // Moved off 0 first, so that finding 0 after attach shows a reset and not just the starting
    // value.
    other.setIndex(1);
    EXPECT_TRUE(other.attach(set.get()));
    EXPECT_EQ(other.getIndex(), 0);
    std::string name;
    EXPECT_TRUE(other.getString("NAME", name));
    EXPECT_EQ(name, "first");

    // Something that is not a record set leaves the store empty.
    EXPECT_FALSE(other.attach(trove.get()));
    // The set attached before is gone as well: a failed attach does not fall back to it.
    EXPECT_EQ(other.getCount(), 0);
    EXPECT_FALSE(other.getString("NAME", name));
    EXPECT_FALSE(other.attach(nullptr));
}

TEST_F(SettingsStoreTest, MissingDataFileGivesAnEmptyStore) {
    // A successful open comes first, so that the empty store afterwards shows that the failed open
    // dropped the old records.
    ASSERT_TRUE(store.open(scheme(), data()));
    EXPECT_FALSE(store.open(scheme(), path("Missing.xml")));
    EXPECT_EQ(store.getCount(), 0);
    std::int32_t port = 2000;
    // The scheme has a default of 2000 for this key, but with no data loaded even the default is
    // not given. Since port already holds 2000, the false answer is what shows it.
    EXPECT_FALSE(store.getInt("SERVER_PORT", port));
    EXPECT_EQ(port, 2000);
    std::string xml;
    EXPECT_FALSE(store.getSourceXml(xml));
    // Saving an empty store fails and must not leave an empty file behind.
    EXPECT_FALSE(store.save(path("Written.xml")));
    EXPECT_FALSE(std::filesystem::exists(folder / "Written.xml"));
}

TEST_F(SettingsStoreTest, UnknownSourceTypeChangesNothing) {
    ASSERT_TRUE(store.open(scheme(), data()));
    // An unknown source type, here 2 for the data and then -1 for the scheme, is refused while the
    // set that was open stays in use. This differs from a load that fails, which empties the
    // store.
    EXPECT_FALSE(store.openXml(scheme(), 0, ListData, 2));
    EXPECT_FALSE(store.openXml(scheme(), -1, data(), 0));
    std::string title;
    EXPECT_TRUE(store.getString("TITLE", title)) << "the old set is still held";
}

TEST_F(SettingsStoreTest, SetStringReachesTheDiskOnlyOnSave) {
    ASSERT_TRUE(store.open(scheme(), data()));
    ASSERT_TRUE(store.setString("TITLE", "新しい <番組> & more"));
    std::string xml;
    ASSERT_TRUE(store.getSourceXml(xml));
    EXPECT_NE(xml.find("新しい &lt;番組&gt; &amp; more"), std::string::npos) << xml;
    // The change shows in the store's XML but the file still holds its original bytes.
    EXPECT_EQ(readFile(data()), Data);

    const std::string written = path("Written.xml");
    ASSERT_TRUE(store.save(written));
    // A second store reads the saved file, so the text must survive both escaping on the way out
    // and unescaping on the way in.
    CSettingsStore reread;
    ASSERT_TRUE(reread.open(scheme(), written));
    std::string title;
    EXPECT_TRUE(reread.getString("TITLE", title));
    EXPECT_EQ(title, "新しい <番組> & more");
    EXPECT_FALSE(store.setString("", "x"));
    EXPECT_FALSE(store.setString("NO_SUCH_KEY", "x"));
}

TEST_F(SettingsStoreTest, OpensFromTextAsFromFiles) {
    ASSERT_TRUE(
        store.openXml(ListScheme, CSettingsStore::SourceXml, ListData, CSettingsStore::SourceXml));
    EXPECT_EQ(store.getCount(), 2);
    // Scheme and data each have their own source type, so a scheme from a path can go with data
    // given as text.
    ASSERT_TRUE(store.openXml(path("List_scheme.xml"), CSettingsStore::SourcePath, ListData,
                              CSettingsStore::SourceXml));
    std::string name;
    EXPECT_TRUE(store.getString("PATH", name));
    EXPECT_EQ(name, "a");
}

// Files a user or another program may have left broken: the store answers
// false or reads the value whole, and reads nothing from outside the file.
TEST_F(SettingsStoreTest, BadFilesAreRefusedOrReadWhole) {
    writeFile(folder / "secret.txt", "TOP-SECRET-CONTENT");
    writeFile(folder / "Broken.xml", "<Option><TITLE>unclosed</Option>");
    // The title refers to an external entity that points at the other file, so a parser that
    // resolved it would put that file's text into the value.
    writeFile(folder / "Entity.xml",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE Option [<!ENTITY leak SYSTEM \"" +
                  path("secret.txt") + "\">]>\n<Option><TITLE>&leak;</TITLE></Option>\n");
    // 1 << 20 is 1,048,576 characters. The first and last differ from the rest, so a value cut
    // short or shifted would not compare equal.
    std::string big(1 << 20, 'x');
    big[0] = 'A';
    big.back() = 'Z';
    writeFile(folder / "Big.xml", "<Option><TITLE>" + big + "</TITLE></Option>");

    EXPECT_FALSE(store.open(scheme(), path("Broken.xml")));
    EXPECT_EQ(store.getCount(), 0);
    EXPECT_FALSE(store.open(path("Missing_scheme.xml"), data()));
    EXPECT_EQ(store.getCount(), 0);

    std::string title;
    // Both outcomes are accepted: the file may be refused or opened. What matters is that the
    // other file's text appears neither in the title nor in the XML.
    if (store.open(scheme(), path("Entity.xml"))) {
        store.getString("TITLE", title);
        std::string xml;
        store.getSourceXml(xml);
        EXPECT_EQ(xml.find("TOP-SECRET"), std::string::npos);
    }
    EXPECT_EQ(title.find("TOP-SECRET"), std::string::npos);

    ASSERT_TRUE(store.open(scheme(), path("Big.xml")));
    ASSERT_TRUE(store.getString("TITLE", title));
    EXPECT_EQ(title, big);
}

// A pair that does not load says why, so that the player can tell the user
// which file it ignores; a data file that is simply missing is no failure.
TEST_F(SettingsStoreTest, AFailedLoadTellsWhy) {
    writeFile(folder / "NotXml.xml", "SERVER_PORT=2100\n");
    writeFile(folder / "Unclosed.xml", "<Option>\n<TITLE>unclosed</Option>");
    struct Case {
        std::string scheme;
        // A path or the XML text itself, depending on dataType.
        std::string data;
        int dataType;
        bool loads;
        std::vector<std::string> failureHolds; // empty: no failure
    };
    const Case cases[] = {
        {scheme(), data(), CSettingsStore::SourcePath, true, {}},
        {scheme(), path("Missing.xml"), CSettingsStore::SourcePath, false, {}},
        {scheme(), path("NotXml.xml"), CSettingsStore::SourcePath, false, {"(line 1, column"}},
        {scheme(), path("Unclosed.xml"), CSettingsStore::SourcePath, false, {"(line 2, column"}},
        {scheme(), "<Option><TITLE>", CSettingsStore::SourceXml, false, {"(line 1, column"}},
        {path("Missing_scheme.xml"),
         data(),
         CSettingsStore::SourcePath,
         false,
         {"its scheme " + path("Missing_scheme.xml") + " cannot be read: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        // A new store for each case, so a message left by one cannot satisfy the next.
        CSettingsStore opened;
        EXPECT_EQ(opened.openXml(c.scheme, CSettingsStore::SourcePath, c.data, c.dataType),
                  c.loads);
        const std::string failure = opened.getLoadFailure();
        if (c.failureHolds.empty()) {
            EXPECT_EQ(failure, "");
        }
        // Only part of the message is compared, which leaves the column and the reason that follow
        // it open.
        for (const std::string &part : c.failureHolds)
            EXPECT_NE(failure.find(part), std::string::npos) << failure;
    }
    // A load that goes through forgets the failure before it.
    ASSERT_FALSE(store.open(scheme(), path("NotXml.xml")));
    EXPECT_NE(store.getLoadFailure(), "");
    ASSERT_TRUE(store.open(scheme(), data()));
    EXPECT_EQ(store.getLoadFailure(), "");
}

} // namespace
