// KWBRecordMapper: key/value records ordered by a list of keys.
#include "RecordTestSupport.h"

#include <functional>

namespace trove2test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A record set of one record holding `pairs` as p/k and p/v elements, laid out
// as `slots` repeated pairs.
ComPtr<IKWBRecordSet> pairSet(const Pairs &pairs, int slots) {
    std::string data = "<DOC><LIST><ITEM>";
    // Keys and values go into the XML as they stand, without escaping. That lets a case pass
    // CDATA, a comment or an entity, but a caller who wants a plain less-than sign must escape it.
    for (const auto &[key, value] : pairs)
        data += "<p><k>" + key + "</k><v>" + value + "</v></p>";
    data += "</ITEM></LIST></DOC>";
    // The layout may have more slots than there are pairs. Slots without elements still count as
    // fields and read as empty: four pairs in six slots give twelve values, the last four empty.
    return openSet(listSchema("<KWB_Group Name='p' Length='" + std::to_string(slots) +
                              "'><KWB_Value Name='k'/><KWB_Value Name='v'/></KWB_Group>"),
                   data);
}

// Keys keep the order given. An empty argument list means a null key list for the mapper, not a
// list without items.
ComPtr<IKWBRecordMapper> mapperFor(std::initializer_list<const char *> keys) {
    auto trove = newTrove();
    auto list = create<IKWBRecordMapKeys>("Trove2.KWBRecordMapKeys");
    for (const char *key : keys) {
        ComPtr<IKWBRecordMapKey> mapKey;
        trove->createRecordMapKey(bstr(key), mapKey.put());
        list->add(mapKey.get(), nullptr);
    }
    ComPtr<IKWBRecordMapper> mapper;
    // The local list pointer goes away on return, so the mapper has to hold its own reference for
    // later calls to work.
    trove->createRecordMapper(keys.size() ? list.get() : nullptr, mapper.put());
    return mapper;
}

// A failed execute is recorded by the expectation but does not stop the test. The result may be
// null, so callers assert it before reading.
ComPtr<IKWBRecord> mapped(IKWBRecordMapper *mapper, IKWBRecord *record) {
    ComPtr<IKWBRecord> result;
    EXPECT_EQ(mapper->execute(record, result.put()), S_OK);
    return result;
}

// A record of another implementation, whose fields and definitions are
// reached through the interfaces only.
class ForeignFields final : public kiv::com::ComObject<ForeignFields, IKWBFields> {
  public:
    // Each call is forwarded to the wrapped list, so the data behind it is real; what changes is
    // the object's class. The field objects that come out are the inner ones, not wrapped.
    explicit ForeignFields(ComPtr<IKWBFields> inner) : m_inner(std::move(inner)) {}
    HRESULT add(IKWBField *field, IKWBField **out) override { return m_inner->add(field, out); }
    HRESULT get_item(LONG index, IKWBField **out) override { return m_inner->get_item(index, out); }
    HRESULT get_count(LONG *out) override { return m_inner->get_count(out); }
    HRESULT remove(LONG index, IKWBField **out) override { return m_inner->remove(index, out); }

  private:
    // Keeps the inner list alive for as long as the wrapper is referenced.
    ComPtr<IKWBFields> m_inner;
};

// Does for definitions what the class above does for fields. Items pass through unwrapped, so
// their identity can still be compared with the inner list's.
class ForeignDefinitions final
    : public kiv::com::ComObject<ForeignDefinitions, IKWBRecordDefinitions> {
  public:
    explicit ForeignDefinitions(ComPtr<IKWBRecordDefinitions> inner) : m_inner(std::move(inner)) {}
    HRESULT add(IKWBRecordDefinition *definition, IKWBRecordDefinition **out) override {
        return m_inner->add(definition, out);
    }
    HRESULT get_count(LONG *out) override { return m_inner->get_count(out); }
    HRESULT get_item(LONG index, IKWBRecordDefinition **out) override {
        return m_inner->get_item(index, out);
    }
    HRESULT remove(LONG index, IKWBRecordDefinition **out) override {
        return m_inner->remove(index, out);
    }

  private:
    ComPtr<IKWBRecordDefinitions> m_inner;
};

// Stands in front of one of the module's records and wraps the two lists it hands out. Code that
// tries to recognise the module's own classes fails to at the record and at both lists, and has to
// use the interfaces.
class ForeignRecord final : public kiv::com::ComObject<ForeignRecord, IKWBRecord> {
  public:
    explicit ForeignRecord(ComPtr<IKWBRecord> inner) : m_inner(std::move(inner)) {}
    HRESULT getDefinitions(IKWBRecordDefinitions **out) override {
        ComPtr<IKWBRecordDefinitions> inner;
        // A null inner list stays null instead of being wrapped, and the inner HRESULT is passed
        // on unchanged. The detach hands the new wrapper's reference to the caller, who releases
        // it.
        HRESULT hr = m_inner->getDefinitions(inner.put());
        *out = inner ? kiv::com::makeCom<ForeignDefinitions>(inner).detach() : nullptr;
        return hr;
    }
    HRESULT get_fields(IKWBFields **out) override {
        // A new wrapper is made on each call, so two calls give different objects over the same
        // inner list.
        ComPtr<IKWBFields> inner;
        HRESULT hr = m_inner->get_fields(inner.put());
        *out = inner ? kiv::com::makeCom<ForeignFields>(inner).detach() : nullptr;
        return hr;
    }
    // The clone is the inner record's and comes back unwrapped.
    HRESULT clone(IKWBRecord **out) override { return m_inner->clone(out); }
    // Works on the inner record in place, so the wrapper shows the restricted fields afterwards.
    HRESULT extract(IKWBRecordDefinitions *definitions, VARIANT_BOOL fold,
                    VARIANT_BOOL *out) override {
        return m_inner->extract(definitions, fold, out);
    }

  private:
    ComPtr<IKWBRecord> m_inner;
};

// One record, one key list and what both records must read afterwards. Values are listed flat as
// key, value, key, value, so pair n stands at 2n and 2n+1.
struct MapperCase {
    const char *name;
    Pairs pairs;
    std::initializer_list<const char *> keys;
    std::vector<std::string> result; // values of the mapped record
    // Checked as well because mapping can write: a key that the record lacks is stored in a pair
    // whose key is empty.
    std::vector<std::string> source; // values of the source record afterwards
};

// In the first case scheme is missing and goes into the free last pair, and comment follows the
// listed keys. In the second, both keys are missing: extension sorts before type and takes pair 0,
// whose value old is emptied, and type takes pair 2. The result still follows the key list, type
// first, so the order of filling and the order of the result are separate.
const MapperCase mapperCases[] = {
    {"missing key takes the free pair",
     {{"type", "PlayList"}, {"extension", "fpl"}, {"comment", "x"}, {"", ""}},
     {"extension", "type", "scheme"},
     {"extension", "fpl", "type", "PlayList", "scheme", "", "comment", "x"},
     {"type", "PlayList", "extension", "fpl", "comment", "x", "scheme", ""}},
    {"missing keys take free pairs in byte order",
     {{"", "old"}, {"a", "1"}, {"", ""}},
     {"type", "extension"},
     {"type", "", "extension", "", "a", "1"},
     {"extension", "", "a", "1", "type", ""}},
    {"no keys: the keyed pairs in record order, nothing written",
     {{"b", "2"}, {"", ""}, {"a", "1"}},
     {},
     {"b", "2", "a", "1"},
     {"b", "2", "", "", "a", "1"}},
    {"a key found twice: the second pair is another pair",
     {{"x", "1"}, {"y", "2"}, {"x", "3"}},
     {"x"},
     {"x", "1", "y", "2", "x", "3"},
     {"x", "1", "y", "2", "x", "3"}},
    {"missing keys compared as UTF-16: a surrogate pair before U+FF21",
     {{"", ""}, {"", ""}},
     {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80"},
     {"\xEF\xBC\xA1", "", "\xF0\x9F\x98\x80", ""},
     {"\xF0\x9F\x98\x80", "", "\xEF\xBC\xA1", ""}},
    {"keys stored in any form: CDATA, beside a comment, not ASCII",
     {{"<![CDATA[b]]>", "2"}, {"c<!--n-->", "3"}, {"\xC3\xA9", "4"}, {"a", "1"}},
     {"a", "b", "c", "\xC3\xA9"},
     {"a", "1", "b", "2", "c", "3", "\xC3\xA9", "4"},
     {"b", "2", "c", "3", "\xC3\xA9", "4", "a", "1"}},
    {"a key without a pair and without a free pair gets an empty pair",
     {{"a", "1"}, {"b", "2"}},
     {"missing", "b", "a"},
     {"", "", "b", "2", "a", "1"},
     {"a", "1", "b", "2"}},
};

// Also for a record of another implementation.
TEST(KWBRecordMapper, OrdersPairsByTheKeyList) {
    // The surrogate case tells two orders apart: U+1F600 starts with the unit D83D, below FF21,
    // while in UTF-8 its first byte F0 is above EF. Sorting missing keys by their UTF-8 bytes
    // would swap the two pairs of the source.
    for (const auto &c : mapperCases)
        for (bool foreign : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (foreign ? ", foreign record" : ""));
            // As many slots as pairs, so the free pairs are just those a case lists with an empty
            // key. A spare slot would take a missing key and spoil the last case.
            auto set = pairSet(c.pairs, static_cast<int>(c.pairs.size()));
            ASSERT_TRUE(set);
            // The set is built anew for each run, because the mapping before may have written keys
            // into its record.
            ComPtr<IKWBRecord> record = recordAt(set.get(), 0);
            if (foreign)
                record = kiv::com::makeCom<ForeignRecord>(record);
            // A new mapper for each case leaves nothing carried over; reuse of one mapper is
            // tested separately.
            auto mapper = mapperFor(c.keys);
            ASSERT_TRUE(mapper);
            auto result = mapped(mapper.get(), record.get());
            ASSERT_TRUE(result);
            EXPECT_EQ(valuesOf(result.get()), c.result);
            // Read after the mapping, so it shows the keys written into free pairs and that the
            // source's own order has not changed.
            EXPECT_EQ(valuesOf(record.get()), c.source);
            ComPtr<IKWBRecordDefinitions> definitions;
            result->getDefinitions(definitions.put());
            // Fields and definitions must stay parallel, also for the empty pair of a key that
            // found no place.
            LONG count = -1;
            definitions->get_count(&count);
            EXPECT_EQ(count, fieldCount(result.get()));
        }
}

// One mapper over the records of a book whose keys stand in different
// orders, at different pairs, or not at all: each record is mapped by its
// own keys, whatever the records mapped before held.
TEST(KWBRecordMapper, MapsEachRecordOfASetByItsOwnKeys) {
    // With keys a, b, c the third record lacks c but has a free pair, so c is written there. The
    // fourth lacks c and has no free pair: c gets an empty pair and x follows. In the fifth the
    // first b answers the key, and the second b comes after the empty pair of c as a pair with
    // another key would.
    const struct {
        Pairs pairs;
        std::vector<std::string> result;
        std::vector<std::string> source;
    } records[] = {
        {{{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {"a", "1", "b", "2", "c", "3"},
         {"a", "1", "b", "2", "c", "3"}},
        {{{"c", "3"}, {"a", "1"}, {"b", "2"}},
         {"a", "1", "b", "2", "c", "3"},
         {"c", "3", "a", "1", "b", "2"}},
        {{{"b", "2"}, {"", ""}, {"a", "1"}},
         {"a", "1", "b", "2", "c", ""},
         {"b", "2", "c", "", "a", "1"}},
        {{{"x", "9"}, {"a", "1"}, {"b", "2"}},
         {"a", "1", "b", "2", "", "", "x", "9"},
         {"x", "9", "a", "1", "b", "2"}},
        {{{"b", "2"}, {"b", "5"}, {"a", "1"}},
         {"a", "1", "b", "2", "", "", "b", "5"},
         {"b", "2", "b", "5", "a", "1"}},
    };
    // Written out here because pairSet makes a set with a single record.
    std::string data = "<DOC><LIST>";
    for (const auto &record : records) {
        data += "<ITEM>";
        for (const auto &[key, value] : record.pairs)
            data += "<p><k>" + key + "</k><v>" + value + "</v></p>";
        data += "</ITEM>";
    }
    data += "</LIST></DOC>";
    auto set = openSet(listSchema("<KWB_Group Name='p' Length='3'><KWB_Value Name='k'/>"
                                  "<KWB_Value Name='v'/></KWB_Group>"),
                       data);
    ASSERT_TRUE(set);
    // Made once outside the loops; anything it remembers from one record is carried into the next,
    // which is what the test is after.
    auto mapper = mapperFor({"a", "b", "c"});
    ASSERT_TRUE(mapper);
    // Twice over, so that every record also follows every other.
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(records); ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", record " + std::to_string(i));
            ComPtr<IKWBRecord> record = recordAt(set.get(), static_cast<LONG>(i));
            // In the second round the third record already holds the c written in the first. It is
            // now found instead of filled in, and the expected values are the same either way.
            auto result = mapped(mapper.get(), record.get());
            ASSERT_TRUE(result);
            EXPECT_EQ(valuesOf(result.get()), records[i].result);
            EXPECT_EQ(valuesOf(record.get()), records[i].source);
        }
}

TEST(KWBRecordMapper, ResultSharesFieldsWithTheSource) {
    auto set = pairSet({{"type", "PlayList"}, {"extension", "fpl"}}, 2);
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    // The mapper is a temporary and is gone after this statement, so the result has to work
    // without it.
    auto result = mapped(mapperFor({"extension", "type"}).get(), record.get());
    ASSERT_TRUE(result);
    EXPECT_EQ(valueAt(result.get(), 1), "fpl");
    // The result reads extension, fpl, type, PlayList. Its field 3 is the source's field 1, and
    // the value written through one is read through the other.
    EXPECT_EQ(putValue(fieldAt(result.get(), 3).get(), "Book"), S_OK);
    EXPECT_EQ(valueAt(record.get(), 1), "Book");
}

// A mapper's field access reads what the field objects read and writes as
// they write, on the module's own records (a source and a mapped result)
// and on a record of another implementation, and its view of a field reads
// the same; an index without a field is told by S_FALSE and leaves the data
// alone.
TEST(KWBRecordMapper, FieldAccessReadsAndWritesAsTheFieldObjects) {
    // The second pair has no value element: it reads the layout's default
    // and a write makes the element.
    const std::string data = "<DOC><LIST><ITEM><p><k>type</k><v>PlayList</v></p><p><k>ext</k></p>"
                             "<p><k>note</k><v>&lt;x&gt; &#x1F600;</v></p></ITEM></LIST></DOC>";
    // The default makes a missing value element visible: the ext pair reads dflt, not an empty
    // text.
    const std::string schema = listSchema("<KWB_Group Name='p' Length='3'><KWB_Value Name='k'/>"
                                          "<KWB_Value Name='v' Default='dflt'/></KWB_Group>");
    // The three keys are all present in the record, so mapping only reorders and writes nothing.
    // Otherwise the data could change before the field access is tried.
    auto mapper = mapperFor({"ext", "type", "note"});
    ASSERT_TRUE(mapper);
    // Both interfaces come from the mapper object, but their calls name the record to work on.
    auto access = mapper.as<IKWBRecordFieldAccess>();
    auto view = mapper.as<IKWBRecordFieldView>();
    ASSERT_TRUE(access && view);
    // Each entry is a recipe and not a record, so the same kind of record can be made over the set
    // and over its twin.
    const std::vector<std::pair<const char *, std::function<ComPtr<IKWBRecord>(IKWBRecordSet *)>>>
        cases{
            {"own record", [](IKWBRecordSet *set) { return recordAt(set, 0); }},
            {"mapped result",
             [&](IKWBRecordSet *set) { return mapped(mapper.get(), recordAt(set, 0).get()); }},
            {"foreign record",
             [](IKWBRecordSet *set) -> ComPtr<IKWBRecord> {
                 return kiv::com::makeCom<ForeignRecord>(recordAt(set, 0));
             }},
        };
    for (const auto &[name, recordOf] : cases) {
        SCOPED_TRACE(name);
        // One set written through the access, a twin through field objects.
        auto set = openSet(schema, data);
        // The twin starts from the same text and is touched through field objects alone, which
        // makes it the reference for reads and writes.
        auto twin = openSet(schema, data);
        ASSERT_TRUE(set && twin);
        auto record = recordOf(set.get());
        auto twinRecord = recordOf(twin.get());
        ASSERT_TRUE(record && twinRecord);
        // Three slots of two fields each give six.
        const LONG count = fieldCount(record.get());
        ASSERT_EQ(count, 6);
        // The view's holders are reused from field to field, as a caller
        // reading many records does.
        Bstr holder;
        std::u16string ascii;
        for (LONG i = 0; i < count; ++i) {
            Bstr value;
            EXPECT_EQ(access->fieldValue(record.get(), i, value.put()), S_OK) << i;
            // The expected text comes from the twin's field object, so the default and the decoded
            // entities need not be spelled out here.
            EXPECT_EQ(value.utf8(), valueAt(twinRecord.get(), i)) << i;
            std::u16string_view viewed;
            // The view is compared before the next call is given the same holders, since its text
            // may stand in them.
            EXPECT_EQ(view->viewFieldValue(record.get(), i, &holder, &ascii, &viewed), S_OK) << i;
            EXPECT_EQ(Bstr(viewed).utf8(), valueAt(twinRecord.get(), i)) << i;
        }
        // The two nearest indexes outside: -1 before the first field and 6 after the last.
        for (LONG outside : {LONG(-1), count}) {
            Bstr value;
            EXPECT_EQ(access->fieldValue(record.get(), outside, value.put()), S_FALSE);
            EXPECT_TRUE(value.isNull());
            // Starts with text in it, so the emptiness checked below shows that the call cleared
            // the view even though it found no field.
            std::u16string_view viewed = u"left";
            EXPECT_EQ(view->viewFieldValue(record.get(), outside, &holder, &ascii, &viewed),
                      S_FALSE);
            EXPECT_TRUE(viewed.empty());
            // That this write changed nothing shows later, when the two sets' XML is compared.
            EXPECT_EQ(access->putFieldValue(record.get(), outside, bstr("x")), S_FALSE);
        }
        // Odd indexes are the values; the keys stay as they are. The missing value element is at
        // index 3 in the source order and at index 1 in the mapped one, so the loop reaches it in
        // both.
        for (LONG i = 1; i < count; i += 2) {
            // The angle brackets and ampersand need escaping in XML, so both ways of writing must
            // agree on that too.
            const std::string value = "v" + std::to_string(i) + " <&>";
            EXPECT_EQ(access->putFieldValue(record.get(), i, bstr(value.c_str())), S_OK);
            EXPECT_EQ(putValue(fieldAt(twinRecord.get(), i).get(), value.c_str()), S_OK);
        }
        // The whole data is compared first: it shows elements created and refused writes, which
        // equal field values alone would not.
        EXPECT_EQ(dataXml(set.get()), dataXml(twin.get()));
        EXPECT_EQ(valuesOf(record.get()), valuesOf(twinRecord.get()));
    }
}

// The results of records that map alike may share how their fields are
// listed: taking a field out of one result or adding one leaves the others
// as they were, each result reads and writes its own record, and records
// mapped afterwards map as before.
TEST(KWBRecordMapper, ResultsOfRecordsMappedAlikeStayApart) {
    // The three records have the same keys at the same places and differ only in their values, so
    // a result that read another record would show at once.
    std::string data = "<DOC><LIST>";
    for (const std::string n : {"1", "2", "3"})
        data += "<ITEM><p><k>b</k><v>b" + n + "</v></p><p><k>a</k><v>a" + n + "</v></p></ITEM>";
    data += "</LIST></DOC>";
    auto set = openSet(listSchema("<KWB_Group Name='p' Length='2'><KWB_Value Name='k'/>"
                                  "<KWB_Value Name='v'/></KWB_Group>"),
                       data);
    ASSERT_TRUE(set);
    auto mapper = mapperFor({"a", "b"});
    ASSERT_TRUE(mapper);
    // The data has b before a and the mapper lists a first, so record 1 is expected as a, a1, b,
    // b1.
    auto mappedValues = [](const std::string &n) {
        return std::vector<std::string>{"a", "a" + n, "b", "b" + n};
    };
    // All three results are kept alive together; one made and dropped at a time could not disturb
    // another.
    std::vector<ComPtr<IKWBRecord>> results;
    for (LONG i = 0; i < 3; ++i) {
        results.push_back(mapped(mapper.get(), recordAt(set.get(), i).get()));
        ASSERT_TRUE(results.back());
    }

    ComPtr<IKWBFields> first, second;
    ASSERT_EQ(results[0]->get_fields(first.put()), S_OK);
    ASSERT_EQ(results[1]->get_fields(second.put()), S_OK);
    ComPtr<IKWBField> standing;
    // As with the other lists, remove gives back the field now standing at the index: the key a is
    // taken out and its value a1 moves to the front.
    EXPECT_EQ(first->remove(0, standing.put()), S_OK);
    EXPECT_EQ(valueOf(standing.get()), "a1");
    // Puts the third record's a3 at the end of the second result. The field then stands in two
    // lists and still belongs to the third record.
    EXPECT_EQ(second->add(fieldAt(results[2].get(), 1).get(), nullptr), S_OK);
    EXPECT_EQ(valuesOf(results[0].get()), (std::vector<std::string>{"a1", "b", "b1"}));
    EXPECT_EQ(valuesOf(results[1].get()), (std::vector<std::string>{"a", "a2", "b", "b2", "a3"}));
    EXPECT_EQ(valuesOf(results[2].get()), mappedValues("3"));

    // Field 3 of the result is the value of b, which is the first pair of the source, so the write
    // is looked for at index 1 of the third record.
    EXPECT_EQ(putValue(fieldAt(results[2].get(), 3).get(), "new"), S_OK);
    EXPECT_EQ(valueAt(recordAt(set.get(), 2).get(), 1), "new");
    EXPECT_EQ(valueAt(recordAt(set.get(), 1).get(), 1), "b2");
    // The first result lost a field at the front, so its b1 is now at index 2.
    EXPECT_EQ(valueAt(results[0].get(), 2), "b1");

    // Only the first two are mapped again, because the third record's b now reads new. Their lists
    // were the ones changed, and mapping them afresh must give the full four fields.
    for (LONG i = 0; i < 2; ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " again");
        auto again = mapped(mapper.get(), recordAt(set.get(), i).get());
        ASSERT_TRUE(again);
        EXPECT_EQ(valuesOf(again.get()), mappedValues(std::to_string(i + 1)));
    }
}

// Each result describes its fields by the source record's own definitions
// (an unbound one, index -1, for a key without a pair), whatever the mapper
// mapped before: records of one set picking the same positions, of another
// set over the same layout, of another layout, of another implementation.
TEST(KWBRecordMapper, ResultDefinitionsAreTheSourcesOwnAtTheMappedPositions) {
    const std::string pairsOf3 = "<KWB_Group Name='p' Length='3'><KWB_Value Name='k'/>"
                                 "<KWB_Value Name='v'/></KWB_Group>";
    // Three pairs fill the three slots, so the key named missing finds no free pair and gets
    // unbound definitions.
    const std::string keyed = "<ITEM><p><k>b</k><v>2</v></p><p><k>a</k><v>1</v></p>"
                              "<p><k>x</k><v>9</v></p></ITEM>";
    // The third record has one pair and two empty slots, so here the missing keys do find places.
    auto first = openSet(listSchema(pairsOf3), "<DOC><LIST>" + keyed + keyed +
                                                   "<ITEM><p><k>a</k><v>1</v></p></ITEM>"
                                                   "</LIST></DOC>");
    auto second = openSet(listSchema(pairsOf3), "<DOC><LIST>" + keyed + "</LIST></DOC>");
    // This layout has four single values instead of a repeated group; neighbouring fields still
    // act as key and value. Positions learnt from the six-field layout do not fit it.
    auto shorter = openSet(listSchema("<KWB_Value Name='k'/><KWB_Value Name='v'/>"
                                      "<KWB_Value Name='k2'/><KWB_Value Name='v2'/>"),
                           "<DOC><LIST><ITEM><k>a</k><v>1</v><k2>b</k2><v2>2</v2></ITEM>"
                           "</LIST></DOC>");
    ASSERT_TRUE(first && second && shorter);
    auto foreign = [&](LONG index) -> ComPtr<IKWBRecord> {
        return kiv::com::makeCom<ForeignRecord>(recordAt(first.get(), index));
    };
    // Definition indexes in the key list's order (a, missing, b), then the
    // pairs with other keys; -1 for the unbound pair of a key with no pair.
    const std::vector<LONG> keyedOrder{2, 3, -1, -1, 0, 1, 4, 5};
    // For keyedOrder, a is the second pair, hence 2 and 3, b the first, hence 0 and 1, and x the
    // third, hence 4 and 5. In the record with free pairs, b sorts before missing and takes 2 and
    // 3, leaving 4 and 5 for missing; listed by key order that reads 0, 1, 4, 5, 2, 3.
    const struct {
        const char *name;
        std::function<ComPtr<IKWBRecord>()> record;
        std::vector<LONG> indexes;
    } cases[] = {
        {"first record", [&] { return recordAt(first.get(), 0); }, keyedOrder},
        {"its twin in the same set", [&] { return recordAt(first.get(), 1); }, keyedOrder},
        {"its twin in another set", [&] { return recordAt(second.get(), 0); }, keyedOrder},
        {"free pairs taken in key order",
         [&] { return recordAt(first.get(), 2); },
         {0, 1, 4, 5, 2, 3}},
        {"another layout", [&] { return recordAt(shorter.get(), 0); }, {0, 1, -1, -1, 2, 3}},
        {"another implementation", [&] { return foreign(0); }, keyedOrder},
        {"the first again", [&] { return recordAt(first.get(), 0); }, keyedOrder},
    };
    // One mapper serves all the cases, so positions kept from one record meet records of another
    // set, layout and class.
    auto mapper = mapperFor({"a", "missing", "b"});
    ASSERT_TRUE(mapper);
    // The results are held, so that one made earlier is read after the others.
    std::vector<std::pair<ComPtr<IKWBRecord>, ComPtr<IKWBRecord>>> results;
    for (const auto &c : cases) {
        auto record = c.record();
        ASSERT_TRUE(record) << c.name;
        // The source is kept next to its result, since the second loop compares the definitions of
        // the two.
        results.emplace_back(record, mapped(mapper.get(), record.get()));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto &[record, result] = results[i];
        ASSERT_TRUE(result);
        // own is the source's list and got the result's; an index read from got is looked up in
        // own.
        ComPtr<IKWBRecordDefinitions> own, got;
        ASSERT_EQ(record->getDefinitions(own.put()), S_OK);
        ASSERT_EQ(result->getDefinitions(got.put()), S_OK);
        ASSERT_TRUE(own && got);
        const std::vector<LONG> &expected = cases[i].indexes;
        LONG count = 0;
        ASSERT_EQ(got->get_count(&count), S_OK);
        ASSERT_EQ(count, static_cast<LONG>(expected.size()));
        EXPECT_EQ(fieldCount(result.get()), count);
        for (LONG k = 0; k < count; ++k) {
            ComPtr<IKWBRecordDefinition> definition, source;
            ASSERT_EQ(got->get_item(k, definition.put()), S_OK);
            ASSERT_TRUE(definition);
            LONG index = 0;
            ASSERT_EQ(definition->get_index(&index), S_OK);
            EXPECT_EQ(index, expected[k]) << "definition " << k;
            // An unbound definition has no counterpart in the source, so there is nothing to
            // compare it with.
            if (expected[k] < 0)
                continue;
            ASSERT_EQ(own->get_item(expected[k], source.put()), S_OK);
            // Equal indexes are not enough, as two sets over the same layout share them; the
            // object itself must be the source's. This holds for the foreign record too, because
            // its wrapper passes the inner definitions through.
            EXPECT_TRUE(kiv::com::sameObject(definition.get(), source.get())) << "definition " << k;
            EXPECT_EQ(valueAt(result.get(), k), valueAt(record.get(), expected[k]));
        }
    }
}

TEST(KWBRecordMapper, AKeyWithoutAPairNeverTouchesAnotherKeysValue) {
    // A single slot, taken by a, leaves no free pair for the missing key.
    auto set = pairSet({{"a", "1"}}, 1);
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    auto result = mapped(mapperFor({"missing", "a"}).get(), record.get());
    ASSERT_TRUE(result);
    // Index 1 is the value of the empty pair that stands for the missing key. The write answers
    // S_OK but is kept nowhere: the result still reads empty there, and neither a's value nor the
    // XML changes.
    EXPECT_EQ(putValue(fieldAt(result.get(), 1).get(), "written"), S_OK);
    EXPECT_EQ(valuesOf(result.get()), (std::vector<std::string>{"", "", "a", "1"}));
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"a", "1"}));
    EXPECT_EQ(dataXml(set.get()), "<DOC><LIST><ITEM><p><k>a</k><v>1</v></p></ITEM></LIST></DOC>");
}

// A key of another implementation, whose value may change without the
// module knowing.
class ForeignKey final : public kiv::com::ComObject<ForeignKey, IKWBRecordMapKey> {
  public:
    // Gives out a copy, which the caller owns and frees, so the key's own string stays intact.
    HRESULT get_value(BSTR *out) override {
        *out = m_value.copy();
        return S_OK;
    }
    HRESULT put_value(BSTR value) override {
        // Takes a copy, because the caller keeps ownership of the string passed in.
        m_value = Bstr::copyOf(value);
        return S_OK;
    }

  private:
    Bstr m_value;
};

// The mapper follows its key list as it changes between two mappings: a
// key's value set, keys added and removed, a foreign key's value set.
TEST(KWBRecordMapper, FollowsChangesOfItsKeysBetweenMappings) {
    // No pair is free, so a missing key is never written into the record and the same record can
    // serve every step.
    auto set = pairSet({{"a", "1"}, {"b", "2"}, {"c", "3"}}, 3);
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    auto trove = newTrove();
    auto list = create<IKWBRecordMapKeys>("Trove2.KWBRecordMapKeys");
    auto key = [&](const char *text) {
        ComPtr<IKWBRecordMapKey> made;
        trove->createRecordMapKey(bstr(text), made.put());
        return made;
    };
    // Both keys are held here as well as in the list; second is changed later without going
    // through the list.
    auto first = key("a"), second = key("b");
    list->add(first.get(), nullptr);
    list->add(second.get(), nullptr);
    ComPtr<IKWBRecordMapper> mapper;
    ASSERT_EQ(trove->createRecordMapper(list.get(), mapper.put()), S_OK);
    auto foreign = kiv::com::makeCom<ForeignKey>();
    // Each step builds on the one before, so they cannot be reordered. The list goes from a, b to
    // a, c, then a, c, x, then c, x, then c, x, b and last c, x, a. The key x has no pair and
    // shows as two empty texts, and pairs whose key is not listed follow in record order.
    const struct {
        const char *name;
        std::function<void()> change;
        std::vector<std::string> result;
    } steps[] = {
        {"as made", [] {}, {"a", "1", "b", "2", "c", "3"}},
        {"a key's value set",
         [&] { second->put_value(bstr("c")); },
         {"a", "1", "c", "3", "b", "2"}},
        {"a key added",
         [&] { list->add(key("x").get(), nullptr); },
         {"a", "1", "c", "3", "", "", "b", "2"}},
        {"a key removed",
         [&] { list->remove(0, nullptr); },
         {"c", "3", "", "", "a", "1", "b", "2"}},
        {"a foreign key added",
         [&] {
             // The value is set before the key joins the list; the next step changes it with the
             // key already inside, where neither the list nor the mapper is called.
             foreign->put_value(bstr("b"));
             list->add(foreign.get(), nullptr);
         },
         {"c", "3", "", "", "b", "2", "a", "1"}},
        {"the foreign key's value set",
         [&] { foreign->put_value(bstr("a")); },
         {"c", "3", "", "", "a", "1", "b", "2"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The same mapper and record are used in all steps, so a differing result can come only
        // from the changed keys.
        auto result = mapped(mapper.get(), record.get());
        ASSERT_TRUE(result);
        EXPECT_EQ(valuesOf(result.get()), step.result);
    }
}

// A key missing from a record is written into its free pair with the key's
// text as it stands at that mapping, also after the list's keys changed.
TEST(KWBRecordMapper, WritesTheKeysCurrentTextIntoAFreePair) {
    // Two slots with one stored pair leave the second free in each of the three records, without
    // any elements yet.
    auto set = openSet(listSchema("<KWB_Group Name='p' Length='2'><KWB_Value Name='k'/>"
                                  "<KWB_Value Name='v'/></KWB_Group>"),
                       "<DOC><LIST><ITEM><p><k>a</k><v>1</v></p></ITEM>"
                       "<ITEM><p><k>a</k><v>2</v></p></ITEM>"
                       "<ITEM><p><k>a</k><v>3</v></p></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    auto trove = newTrove();
    auto list = create<IKWBRecordMapKeys>("Trove2.KWBRecordMapKeys");
    ComPtr<IKWBRecordMapKey> first, second;
    trove->createRecordMapKey(bstr("a"), first.put());
    trove->createRecordMapKey(bstr("x"), second.put());
    list->add(first.get(), nullptr);
    list->add(second.get(), nullptr);
    ComPtr<IKWBRecordMapper> mapper;
    ASSERT_EQ(trove->createRecordMapper(list.get(), mapper.put()), S_OK);
    // Step i maps record i, so each mapping meets an untouched free pair. The third step repeats
    // y, to see that a text already written for one record is also written for the next.
    const struct {
        const char *secondKey;
        std::vector<std::string> result;
    } steps[] = {
        {"x", {"a", "1", "x", ""}},
        {"y", {"a", "2", "y", ""}},
        {"y", {"a", "3", "y", ""}},
    };
    for (LONG i = 0; i < LONG(std::size(steps)); ++i) {
        SCOPED_TRACE(i);
        // Changes the key in place while the list and the mapper stay the same, so an x remembered
        // from the first record would show up in the second.
        second->put_value(bstr(steps[i].secondKey));
        auto result = mapped(mapper.get(), recordAt(set.get(), i).get());
        ASSERT_TRUE(result);
        EXPECT_EQ(valuesOf(result.get()), steps[i].result);
    }
    // Filling a free pair makes its elements: the key with its text and an empty value beside it.
    EXPECT_EQ(dataXml(set.get()),
              "<DOC><LIST><ITEM><p><k>a</k><v>1</v></p><p><k>x</k><v/></p></ITEM>"
              "<ITEM><p><k>a</k><v>2</v></p><p><k>y</k><v/></p></ITEM>"
              "<ITEM><p><k>a</k><v>3</v></p><p><k>y</k><v/></p></ITEM></LIST></DOC>");
}

TEST(KWBRecordMapper, NullOrEmptyRecordGivesNoResult) {
    auto mapper = mapperFor({"a"});
    ComPtr<IKWBRecord> result;
    // A null record is not an error: the call succeeds and the result is null, so callers must
    // test the pointer and not only the HRESULT.
    EXPECT_EQ(mapper->execute(nullptr, result.put()), S_OK);
    EXPECT_FALSE(result);
    auto set =
        openSet(listSchema("<KWB_Attribute Name='id'/>"), "<DOC><LIST><ITEM id='1'/></LIST></DOC>");
    ASSERT_TRUE(set);
    ComPtr<IKWBRecord> restricted = recordAt(set.get(), 0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ComPtr<IKWBRecordDefinitions> none =
        create<IKWBRecordDefinitions>("Trove2.KWBRecordDefinitions");
    // Restricting the record to an empty list of definitions is meant to leave it without fields.
    // The outcome in ok is not checked.
    restricted->extract(none.get(), VARIANT_TRUE, &ok);
    EXPECT_EQ(mapper->execute(restricted.get(), result.put()), S_OK);
    EXPECT_FALSE(result);
}

TEST(KWBRecordMapper, KeysPropertyHoldsTheGivenList) {
    auto trove = newTrove();
    auto keys = create<IKWBRecordMapKeys>("Trove2.KWBRecordMapKeys");
    ComPtr<IKWBRecordMapper> mapper;
    // A mapper may be made without keys; its property then reads null with S_OK.
    trove->createRecordMapper(nullptr, mapper.put());
    ASSERT_TRUE(mapper);
    ComPtr<IKWBRecordMapKeys> held;
    EXPECT_EQ(mapper->get_keys(held.put()), S_OK);
    EXPECT_FALSE(held);
    EXPECT_EQ(mapper->put_keys(keys.get()), S_OK);
    EXPECT_EQ(mapper->get_keys(held.put()), S_OK);
    // The property gives back the same list object and not a copy, so later changes to the list
    // reach the mapper.
    EXPECT_EQ(held.get(), keys.get());
    auto errorInfo = mapper.as<ISupportErrorInfo>();
    ASSERT_TRUE(errorInfo);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IKWBRecordMapper::iid), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
}

// ---- whole records' values (IKWBRecordValues) ------------------------------------------

std::vector<std::string> utf8Of(const std::vector<std::u16string> &values) {
    // Brings whole-record values into the form valuesOf gives, so that the two can be compared
    // directly.
    std::vector<std::string> texts;
    for (const std::u16string &value : values)
        texts.push_back(Bstr(value).utf8());
    return texts;
}

// The opposite way, for handing a case's texts to writeValues.
std::vector<std::u16string> utf16Of(const std::vector<std::string> &values) {
    std::vector<std::u16string> texts;
    for (const std::string &value : values)
        texts.push_back(Bstr::fromUtf8(value).str());
    return texts;
}

// Values read as a whole are what each field gives, for a bound record, a
// mapped one sharing its entries and one of another implementation, and a
// list read before keeps nothing of its old texts.
TEST(KWBRecordValues, ReadGivesWhatEachFieldGives) {
    // Covers text outside ASCII, a surrogate pair, CDATA, an entity, an empty value and a longer
    // ASCII text. Four pairs in six slots also leave fields without any elements.
    auto set = pairSet({{"title", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
                        {"<![CDATA[a<b]]>", "x&amp;y"},
                        {"empty", ""},
                        {"long key of ascii text", "1"}},
                       6);
    ASSERT_TRUE(set);
    // Any mapper can supply the interface. Its keys do not reorder what is read: the source record
    // is expected in its own order, although these keys name another.
    auto io = mapperFor({"empty", "title"}).as<IKWBRecordValues>();
    ASSERT_TRUE(io);
    ComPtr<IKWBRecord> record = recordAt(set.get(), 0);
    ComPtr<IKWBRecord> byKeys = mapped(mapperFor({"empty", "title"}).get(), record.get());
    ASSERT_TRUE(byKeys);
    auto foreign = kiv::com::makeCom<ForeignRecord>(record);
    // Twenty long entries against twelve fields: the list must shrink, and no tail of an old text
    // may stay behind a shorter new one. It is not reset between the three records either.
    std::vector<std::u16string> values(20, u"old text longer than any value read");
    // The cast gives the third pointer the type of the other two, without which the braced list
    // has no common element type.
    for (IKWBRecord *read :
         {record.get(), byKeys.get(), static_cast<IKWBRecord *>(foreign.get())}) {
        ASSERT_EQ(io->readValues(read, &values), S_OK);
        EXPECT_EQ(utf8Of(values), valuesOf(read));
    }
    EXPECT_EQ(values.size(), 12u);
    // Both pointers are required; here a null record is an error, unlike in execute, which accepts
    // it.
    EXPECT_EQ(io->readValues(nullptr, &values), E_POINTER);
    EXPECT_EQ(io->readValues(record.get(), nullptr), E_POINTER);
}

// A whole record written is what writing its fields one by one as the
// flags say gives: the same values and the same data, for our records and
// another implementation's.
TEST(KWBRecordValues, WriteIsWhatFieldByFieldWritesGive) {
    struct Case {
        const char *name;
        Pairs pairs;
        std::vector<std::string> values;
        // When false, writing stops at the shorter of values and fields; when true, it goes on to
        // the last field and empties those without a value.
        bool everyField;
        // The caller's statement that the record holds nothing yet. Empty values can then be
        // skipped and the others written without comparing them first.
        bool readsEmpty;
        std::vector<std::string> result;
    };
    // Three slots make six fields in every case. In the first, eight values are given, so the last
    // two, e and 5, have no field and are dropped. In the last, the key a is stored as CDATA and
    // an equal value is written, which must leave that form alone.
    const Case cases[] = {
        {"values past the fields are dropped, the fields past the values kept",
         {{"a", "1"}, {"b", "2"}},
         {"a", "9", "c", "3", "d", "4", "e", "5"},
         false,
         false,
         {"a", "9", "c", "3", "d", "4"}},
        {"every field: those past the values are emptied",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {"a", "1"},
         true,
         false,
         {"a", "1", "", "", "", ""}},
        {"reads empty: empty values are passed over",
         {},
         {"", "x", "k\xC3\xA9y", "<m>"},
         false,
         true,
         {"", "x", "k\xC3\xA9y", "<m>", "", ""}},
        {"reads empty with every field", {}, {"k"}, true, true, {"k", "", "", "", "", ""}},
        {"an equal value stays as stored",
         {{"<![CDATA[a]]>", "1"}},
         {"a", "2"},
         false,
         false,
         {"a", "2", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The keys play no part in writing by position, so the mapper is made without any.
        auto io = mapperFor({}).as<IKWBRecordValues>();
        ASSERT_TRUE(io);
        for (bool foreign : {false, true}) {
            SCOPED_TRACE(foreign ? "another implementation's record" : "our record");
            auto whole = pairSet(c.pairs, 3);
            // The reference set, written field by field below; it starts from the same data as the
            // one written whole.
            auto byField = pairSet(c.pairs, 3);
            ASSERT_TRUE(whole && byField);
            ComPtr<IKWBRecord> written = recordAt(whole.get(), 0);
            if (foreign)
                written = kiv::com::makeCom<ForeignRecord>(written);
            // Only this side is wrapped for the foreign run. The reference stays a record of the
            // module, so both kinds are measured against the same thing.
            ASSERT_EQ(io->writeValues(written.get(), utf16Of(c.values), c.everyField, c.readsEmpty),
                      S_OK);
            ComPtr<IKWBRecord> reference = recordAt(byField.get(), 0);
            const LONG count = fieldCount(reference.get());
            // With six fields, eight values give an end of 6 and two values an end of 2; with
            // everyField set it is 6 whatever the number of values.
            const LONG end = c.everyField ? count : std::min(count, LONG(c.values.size()));
            for (LONG j = 0; j < end; ++j) {
                // A field past the end of the list counts as given an empty value, which is how
                // everyField empties it.
                const std::string value = j < LONG(c.values.size()) ? c.values[j] : "";
                if (value.empty() && c.readsEmpty)
                    continue;
                ComPtr<IKWBField> field = fieldAt(reference.get(), j);
                // An equal value is left unwritten, since a write could replace its stored form,
                // such as CDATA. With readsEmpty the current value is not read at all.
                if (c.readsEmpty || valueOf(field.get()) != value) {
                    ASSERT_EQ(putValue(field.get(), value.c_str()), S_OK);
                }
            }
            EXPECT_EQ(valuesOf(written.get()), c.result);
            EXPECT_EQ(valuesOf(reference.get()), c.result);
            // The values can agree while the data differs, for example by an element created for
            // an empty value or a CDATA section turned into plain text, so the XML is compared
            // too.
            EXPECT_EQ(dataXml(whole.get()), dataXml(byField.get()));
        }
    }
    auto io = mapperFor({}).as<IKWBRecordValues>();
    // The null record is refused even though the list is empty and there is nothing to write.
    EXPECT_EQ(io->writeValues(nullptr, {}, true, false), E_POINTER);
}

} // namespace
} // namespace trove2test
