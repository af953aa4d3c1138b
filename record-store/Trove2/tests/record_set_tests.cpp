// KWBRecordSet: opening, definitions, queryItem, insertion and removal,
// saves, a settings-store round trip and two record sets on one document.
#include "RecordTestSupport.h"

#include <functional>

#include "internal.h"

namespace trove2test {
namespace {

namespace fs = std::filesystem;

// The IUnknown pointer of a record's fields collection serves as the record's identity: COM gives
// one object the same IUnknown pointer on each query, so two records compare equal when they share
// one collection. The references taken here are released before the caller gets the raw pointer,
// so it may be compared but never owns anything. A null record, a failed call or a missing
// collection gives null.
IUnknown *identityOf(IKWBRecord *record) {
    ComPtr<IKWBFields> fields;
    if (!record || FAILED(record->get_fields(fields.put())) || !fields)
        return nullptr;
    return fields.as<IUnknown>().get(); // the set keeps the collection alive
}

// The index-th element named `tag` in the connection's document (null if
// there is none).
ComPtr<IXMLDOMNode> elementOf(IKWBConnection *connection, const char *tag, LONG index) {
    ComPtr<IUnknown> source;
    ComPtr<IXMLDOMNodeList> found;
    ComPtr<IXMLDOMNode> element;
    // The comparison is with S_OK itself, not SUCCEEDED, so a success code such as S_FALSE also
    // counts as having no document, and the caller gets a null pointer.
    if (connection->get_documentSource(source.put()) != S_OK)
        return {};
    auto document = source.as<IXMLDOMDocument>();
    if (document && document->getElementsByTagName(bstr(tag), found.put()) == S_OK)
        found->get_item(index, element.put());
    return element;
}

LONG countOf(IKWBRecordSet *set) {
    // The count starts at -1, which no real count can be, so a call that leaves the output alone
    // does not pass for an empty set.
    LONG count = -1;
    EXPECT_EQ(set->get_count(&count), S_OK);
    return count;
}

bool succeeded(IKWBRecordSet *set) {
    // The start value is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). The comparison at the
    // end therefore gives true only when the call really wrote VARIANT_TRUE, and not for some
    // other non-zero value.
    VARIANT_BOOL value = 0x55;
    EXPECT_EQ(set->get_succeeded(&value), S_OK);
    return value == VARIANT_TRUE;
}

// Writes each definition as value@index so that a whole list can be compared in one line. The
// index is the one the definition itself carries, not its place in this list: a list picked as id
// then a reads {"id@2", "a@0"}. The count starts at 0, so the result is empty if it is never
// written.
std::vector<std::string> definitionValues(IKWBRecordDefinitions *definitions) {
    std::vector<std::string> values;
    LONG count = 0;
    definitions->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        definitions->get_item(i, definition.put());
        Bstr value;
        LONG index = -1;
        definition->get_value(value.put());
        definition->get_index(&index);
        values.push_back(value.utf8() + "@" + std::to_string(index));
    }
    return values;
}

// Builds a new list from the set's key definitions at the given positions, in the order given.
// With the three-field schema below, {2, 0} gives id then a. Passing the result to recordAt asks
// for a record restricted and reordered in that way. Positions must lie within the set's list,
// since the definition found is added without a check.
ComPtr<IKWBRecordDefinitions> pickDefinitions(IKWBRecordSet *set,
                                              std::initializer_list<LONG> positions) {
    ComPtr<IKWBRecordDefinitions> all, picked;
    set->getDefinitions(dtKey, all.put());
    trove2::createKWBRecordDefinitions(picked.put());
    for (LONG position : positions) {
        ComPtr<IKWBRecordDefinition> definition;
        all->get_item(position, definition.put());
        picked->add(definition.get(), nullptr);
    }
    return picked;
}

// The layout gives the fields their positions: a is 0, b is 1 and the attribute id is 2. Only a
// has an alias and only b has a default. The tests below use these positions as plain numbers, so
// a field added or moved here changes what they mean.
const std::string threeSchema =
    listSchema("<KWB_Value Name='a' Alias='first'/><KWB_Value Name='b' Default='d'/>"
               "<KWB_Attribute Name='id'/>");
// In each record the id and the value of a equal the record's index, so a value read back tells
// which record it came from. No ITEM has a b element, so a value "d" for b can only come from the
// default.
const char *const threeData = "<DOC><LIST><ITEM id='0'><a>0</a></ITEM><ITEM id='1'><a>1</a>"
                              "</ITEM><ITEM id='2'><a>2</a></ITEM></LIST></DOC>";

// Opens the three records anew for each test, since GoogleTest makes a new fixture object per
// test. A test may therefore change the set and its document without touching the others.
class ThreeRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        // The set is checked in SetUp because a fatal failure here keeps the test body from
        // running, and the bodies use the set without asking again.
        set = openSet(threeSchema, threeData);
        ASSERT_TRUE(set);
    }
    // Gives the markup of one record as it stands after opening, when the default of b has been
    // written into the element: item(1, "1") is <ITEM id="1"><a>1</a><b>d</b></ITEM>. The source
    // text has no b, so comparisons with this string also check that opening filled it in.
    std::string item(int id, const char *a, const char *b = "d") {
        return std::string("<ITEM id=\"") + std::to_string(id) + "\"><a>" + a + "</a><b>" + b +
               "</b></ITEM>";
    }
    ComPtr<IKWBRecordSet> set;
};

TEST_F(ThreeRecords, CountAndQueryItem) {
    EXPECT_TRUE(succeeded(set.get()));
    EXPECT_EQ(countOf(set.get()), 3);
    // These are the nearest positions outside the range 0 to 2. Both answer S_OK with no record,
    // so callers have to test the pointer and not the result code.
    for (LONG index : {-1, 3}) {
        ComPtr<IKWBRecord> none;
        EXPECT_EQ(set->queryItem(index, nullptr, none.put()), S_OK);
        EXPECT_FALSE(none);
    }
    auto record = recordAt(set.get(), 1);
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"1", "d", "1"}));
    // Records of the same stored record share their fields collection.
    EXPECT_EQ(identityOf(record.get()), identityOf(recordAt(set.get(), 1).get()));
    ComPtr<IKWBErrors> errors;
    EXPECT_EQ(set->get_errors(errors.put()), S_OK);
    EXPECT_FALSE(errors);
}

TEST_F(ThreeRecords, DefinitionsByKeyAndByAlias) {
    ComPtr<IKWBRecordDefinitions> keys, aliases, again, none;
    ASSERT_EQ(set->getDefinitions(dtKey, keys.put()), S_OK);
    ASSERT_EQ(set->getDefinitions(dtAlias, aliases.put()), S_OK);
    EXPECT_EQ(definitionValues(keys.get()), (std::vector<std::string>{"a@0", "b@1", "id@2"}));
    // A field without an alias keeps its entry, with an empty value. Both lists thus have the same
    // length, and an index found by alias can be used as a field position.
    EXPECT_EQ(definitionValues(aliases.get()), (std::vector<std::string>{"first@0", "@1", "@2"}));
    ASSERT_EQ(set->getDefinitions(dtKey, again.put()), S_OK);
    // Each call hands out a new list, but the definition objects in it are the same ones. A caller
    // can change its own list without changing the next caller's, while definitions may still be
    // compared by pointer.
    EXPECT_NE(again.get(), keys.get());
    ComPtr<IKWBRecordDefinition> first, firstAgain;
    keys->get_item(0, first.put());
    again->get_item(0, firstAgain.put());
    EXPECT_EQ(first.get(), firstAgain.get());
    // A value beyond dtKey and dtAlias is not an error: the call returns S_OK and hands out
    // nothing.
    EXPECT_EQ(set->getDefinitions(DefinitionType(2), none.put()), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(ThreeRecords, QueryItemWithDefinitionsKeepsThemAlignedWithFields) {
    ComPtr<IKWBRecordDefinitions> wanted = pickDefinitions(set.get(), {2, 0});
    ComPtr<IKWBRecordDefinition> unknown;
    // This definition belongs to no field of the schema. It is added as the third entry to show
    // that such an entry is not dropped, which would leave definitions and fields out of step.
    trove2::createKWBRecordDefinition(bstr("gone"), 7, unknown.put());
    wanted->add(unknown.get(), nullptr);
    auto record = recordAt(set.get(), 2, wanted.get());
    ASSERT_TRUE(record);
    // The definition naming no field gets an empty field of its own.
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"2", "2", ""}));
    // Position 0 of the restricted record and position 2 of the full one are both id, and they are
    // one and the same field object. Restricting a record chooses among the fields and does not
    // copy them.
    EXPECT_EQ(fieldAt(record.get(), 0).get(), fieldAt(recordAt(set.get(), 2).get(), 2).get());
    ComPtr<IKWBRecordDefinitions> definitions;
    record->getDefinitions(definitions.put());
    EXPECT_EQ(definitionValues(definitions.get()),
              (std::vector<std::string>{"id@2", "a@0", "gone@7"}));
    // The fields are shared but the collection holding them is not, so a restricted record has an
    // identity other than that of the full record. The set's search for a record depends on this,
    // as the insertion test with a restricted record shows.
    EXPECT_NE(identityOf(record.get()), identityOf(recordAt(set.get(), 2).get()));
}

// Field objects are made when asked for and live while held: every record
// handed out for a stored record reaches the same field, a node one of them
// made by writing is the node of all, and a held field outlives its set.
TEST(KWBRecordSet, FieldsOfOneStoredRecordAreOneFieldWhoeverHandsThemOut) {
    auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/>"),
                       "<DOC><LIST><ITEM><a>0</a></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    auto whole = recordAt(set.get(), 0);
    // The picked record holds only b, so its position 0 is position 1 of the whole record. The
    // data has no b element and the schema no default for it, so the first write has to make the
    // node.
    auto picked = recordAt(set.get(), 0, pickDefinitions(set.get(), {1}).get());
    ASSERT_TRUE(whole && picked);
    // Written through one record's object, let go, then through the other's:
    // one element, holding the last value.
    ASSERT_EQ(putValue(fieldAt(picked.get(), 0).get(), "x"), S_OK);
    EXPECT_EQ(valueAt(whole.get(), 1), "x");
    ASSERT_EQ(putValue(fieldAt(whole.get(), 1).get(), "y"), S_OK);
    // The search string spans the whole LIST, so a second b element, made if the two records did
    // not share the node, would make it fail.
    EXPECT_NE(dataXml(set.get()).find("<LIST><ITEM><a>0</a><b>y</b></ITEM></LIST>"),
              std::string::npos);
    ComPtr<IKWBField> held = fieldAt(whole.get(), 1);
    EXPECT_EQ(held.get(), fieldAt(picked.get(), 0).get());

    ComPtr<IKWBConnection> connection;
    // The connection is taken before the set goes, so that the document can still be looked at
    // when the held field is the only thing left of the records.
    ASSERT_EQ(set->get_connection(connection.put()), S_OK);
    whole = nullptr;
    picked = nullptr;
    set = nullptr;
    EXPECT_EQ(valueOf(held.get()), "y");
    ASSERT_EQ(putValue(held.get(), "z"), S_OK);
    EXPECT_NE(connectionXml(connection.get()).find("<b>z</b>"), std::string::npos);
}

// A held field keeps the nodes it was bound to whatever becomes of them in
// the document: a record element another holder takes out, and the document
// loaded again, leave each field reading and writing its own nodes, which
// go with the last field and not before.
TEST(KWBRecordSet, HeldFieldsKeepTheirNodesWhenTheDocumentLetsGoOfThem) {
    auto set = openSet(threeSchema, threeData);
    ASSERT_TRUE(set);
    ComPtr<IKWBField> a1 = fieldAt(recordAt(set.get(), 1).get(), 0);
    ComPtr<IKWBField> b1 = fieldAt(recordAt(set.get(), 1).get(), 1); // made with its default
    ComPtr<IKWBField> id1 = fieldAt(recordAt(set.get(), 1).get(), 2);
    ComPtr<IKWBField> id2 = fieldAt(recordAt(set.get(), 2).get(), 2);
    ComPtr<IKWBConnection> connection;
    ASSERT_EQ(set->get_connection(connection.put()), S_OK);
    {
        // The element is taken out through the DOM and not through the set, so the set is not
        // told. Index 1 is the ITEM of record 1, the one that a1, b1 and id1 belong to; id2 stays
        // in the document for now.
        ComPtr<IXMLDOMNode> item = elementOf(connection.get(), "ITEM", 1), parent, removed;
        ASSERT_TRUE(item);
        ASSERT_EQ(item->get_parentNode(parent.put()), S_OK);
        ASSERT_EQ(parent->removeChild(item.get(), removed.put()), S_OK);
    }
    EXPECT_EQ(valueOf(a1.get()), "1");
    ASSERT_EQ(putValue(a1.get(), "x"), S_OK);
    // Nothing else in the document's markup contains the letter x, so finding none proves that the
    // write went to the element taken out and not to the document.
    EXPECT_EQ(connectionXml(connection.get()).find("x"), std::string::npos);

    VARIANT_BOOL ok = VARIANT_FALSE;
    // Loading again lets go of the tree that id2 still belonged to. From here on, with set and
    // connection released below, the four fields alone hold on to their nodes.
    ASSERT_EQ(connection->loadXml(bstr("<DOC><LIST/></DOC>"), stXML, &ok), S_OK);
    set = nullptr;
    connection = nullptr;
    EXPECT_EQ(valueOf(a1.get()), "x");
    EXPECT_EQ(valueOf(b1.get()), "d");
    EXPECT_EQ(valueOf(id1.get()), "1");
    // The fields are released one by one while others of the same ITEM are still held. b1 and id1
    // share their element with a1, so letting a1 go must not take the element from under them, and
    // id2 belongs to another record altogether.
    a1 = nullptr;
    ASSERT_EQ(putValue(b1.get(), "e"), S_OK);
    EXPECT_EQ(valueOf(b1.get()), "e");
    b1 = nullptr;
    EXPECT_EQ(valueOf(id2.get()), "2");
    ASSERT_EQ(putValue(id2.get(), "7"), S_OK);
    EXPECT_EQ(valueOf(id2.get()), "7");
    EXPECT_EQ(valueOf(id1.get()), "1");
}

// A held field with no data node yet makes it in the element that owns it,
// a group's or the record's, also after the record set and the document
// have let go of both.
TEST(KWBRecordSet, HeldFieldsWriteIntoTheirOwnersWhenTheSetIsGone) {
    auto set = openSet("<R><KWB_Target><KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan>"
                       "</KWB_Target><KWB_Mapping Name='ITEM'><KWB_Group Name='g'>"
                       "<KWB_Value Name='v'/></KWB_Group><KWB_Value Name='w'/></KWB_Mapping></R>",
                       "<DOC><LIST><ITEM/><ITEM/></LIST></DOC>");
    ASSERT_TRUE(set);
    // The layout gives position 0 to v, inside the group g, and position 1 to w, directly in the
    // record. Writing v therefore needs the g element as owner, and writing w needs the ITEM.
    ComPtr<IKWBField> v0 = fieldAt(recordAt(set.get(), 0).get(), 0);
    ComPtr<IKWBField> v1 = fieldAt(recordAt(set.get(), 1).get(), 0);
    ComPtr<IKWBField> w1 = fieldAt(recordAt(set.get(), 1).get(), 1);
    ComPtr<IKWBConnection> connection;
    ASSERT_EQ(set->get_connection(connection.put()), S_OK);
    ASSERT_EQ(putValue(v0.get(), "a"), S_OK);
    // The second ITEM already has an empty g although nothing was written to it, so the owner of
    // v1 exists before its data node does. No w element appears, as w has neither a value nor a
    // default.
    EXPECT_EQ(connectionXml(connection.get()),
              "<DOC><LIST><ITEM><g><v>a</v></g></ITEM><ITEM><g/></ITEM></LIST></DOC>");

    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(connection->loadXml(bstr("<DOC><LIST/></DOC>"), stXML, &ok), S_OK);
    set = nullptr;
    connection = nullptr;
    // Both writes have to make their nodes now, when the set is gone and the document has been
    // loaded with other content. They succeed only because each field keeps its own owner element.
    ASSERT_EQ(putValue(v1.get(), "b"), S_OK);
    ASSERT_EQ(putValue(w1.get(), "c"), S_OK);
    EXPECT_EQ(valueOf(v0.get()), "a");
    EXPECT_EQ(valueOf(v1.get()), "b");
    EXPECT_EQ(valueOf(w1.get()), "c");
    // v1 lived in the group and w1 in the record around it, so this checks that releasing the
    // inner field leaves the outer one readable.
    v1 = nullptr;
    EXPECT_EQ(valueOf(w1.get()), "c");
}

// The records of a large set, those added and removed later too, each keep
// what their held fields and lists need, in whatever order the set, the
// records and the fields go; a bound field given another owner and layout
// element by hand keeps them as long.
TEST(KWBRecordSet, HeldFieldsOfALargeSetOutliveItInAnyOrder) {
    // Each record's a holds its own index, so a value read later tells which record a field was
    // bound to. The layout puts v of group g at position 0, a at 1 and b at 2.
    constexpr int kRecords = 3000;
    std::string data = "<DOC><LIST>";
    for (int i = 0; i < kRecords; ++i)
        data += "<ITEM><a>" + std::to_string(i) + "</a></ITEM>";
    data += "</LIST><SPARE/></DOC>";
    auto set = openSet(listSchema("<KWB_Group Name='g'><KWB_Value Name='v' Default='d'/>"
                                  "</KWB_Group><KWB_Value Name='a'/><KWB_Value Name='b'/>"),
                       data);
    ASSERT_TRUE(set);
    ASSERT_EQ(countOf(set.get()), kRecords);
    ComPtr<IKWBRecord> added;
    // The new record goes in at position 3000, after the loaded ones, so the positions used below
    // for loaded records are not shifted by it.
    ASSERT_EQ(set->add(nullptr, added.put()), S_OK);
    ASSERT_TRUE(added);

    // Fields of the first, a middle and the last record, the fields list of
    // another, and a field of the added record.
    const std::vector<LONG> picked = {0, kRecords / 2, kRecords - 1};
    // The fields are taken before record 5 is removed, so indexes 0, 1500 and 2999 still equal the
    // values of a. The records they come from are temporaries, which leaves only the fields held.
    std::vector<ComPtr<IKWBField>> held;
    for (LONG index : picked)
        held.push_back(fieldAt(recordAt(set.get(), index).get(), 1));
    ComPtr<IKWBFields> list;
    // Here the whole collection is held and none of its fields, so the fields have to be reachable
    // from the list alone after the set is gone. Record 7 is fetched before the removal, so its a
    // is 7.
    ASSERT_EQ(recordAt(set.get(), 7)->get_fields(list.put()), S_OK);
    ComPtr<IKWBField> addedField = fieldAt(added.get(), 2);
    ASSERT_TRUE(addedField);
    // A removed record's field stays with its node.
    ComPtr<IKWBField> removedField = fieldAt(recordAt(set.get(), 5).get(), 1);
    ComPtr<IKWBRecord> next;
    // Removal hands back the record that followed, so the value is 6. From here on, positions
    // above 4 are one lower than the value of a: position 9 is the record whose a is 10.
    ASSERT_EQ(set->remove(recordAt(set.get(), 5).get(), next.put()), S_OK);
    EXPECT_EQ(valueAt(next.get(), 1), "6");

    // A field of record 9 rebound by hand to the spare element and a new
    // layout element.
    ComPtr<IKWBField> rebound = fieldAt(recordAt(set.get(), 9).get(), 2);
    auto setup = rebound.as<trove2::IKWBFieldSetup>();
    ASSERT_TRUE(setup);
    ComPtr<IKWBConnection> connection;
    ASSERT_EQ(set->get_connection(connection.put()), S_OK);
    ComPtr<IXMLDOMNode> spare = elementOf(connection.get(), "SPARE", 0);
    ASSERT_TRUE(spare);
    auto layout = parseXml("<KWB_Mapping><KWB_Value Name='s' Default='x'/></KWB_Mapping>");
    ComPtr<IXMLDOMNode> layoutRoot = rootNode(layout.get()), sElement;
    ASSERT_EQ(layoutRoot->get_firstChild(sElement.put()), S_OK);
    // With its data node cleared, the field has nothing to read or write directly. The next write
    // must then make a node from the new layout element, here named s, inside the new owner.
    ASSERT_EQ(setup->setDataNode(nullptr), S_OK);
    ASSERT_EQ(setup->setSchemaElement(sElement.get()), S_OK);
    ASSERT_EQ(setup->setOwnerElement(spare.get()), S_OK);
    // The local references go so that the field alone keeps the spare element and the layout
    // element alive. If it held either one weakly, the later write through it would fail.
    layout = nullptr;
    layoutRoot = nullptr;
    sElement = nullptr;
    spare = nullptr;

    // The set goes first while fields, a list and the connection are still held. The reads and
    // writes that follow are mixed with releases on purpose, so that no single order of letting go
    // is relied on.
    set = nullptr;
    added = nullptr;
    next = nullptr;
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(valueOf(held[i].get()), std::to_string(picked[i]));
    EXPECT_EQ(valueOf(removedField.get()), "5");
    ASSERT_EQ(putValue(held[1].get(), "m"), S_OK);
    held[1] = nullptr;
    ASSERT_EQ(putValue(addedField.get(), "n"), S_OK);
    ASSERT_EQ(putValue(rebound.get(), "r"), S_OK);
    held[0] = nullptr;
    LONG listCount = 0;
    ASSERT_EQ(list->get_count(&listCount), S_OK);
    EXPECT_EQ(listCount, 3);
    ComPtr<IKWBField> fromList;
    ASSERT_EQ(list->get_item(1, fromList.put()), S_OK);
    EXPECT_EQ(valueOf(fromList.get()), "7");
    ASSERT_EQ(putValue(fromList.get(), "l"), S_OK);
    const std::string xml = connectionXml(connection.get());
    // In loaded records a stands before g, because a came with the data and the group was added
    // for its default. In the added record g comes first, its default having been written before
    // b. That record has no a, since nothing was ever written to it.
    EXPECT_NE(xml.find("<ITEM><a>m</a><g><v>d</v></g></ITEM>"), std::string::npos);
    EXPECT_NE(xml.find("<ITEM><a>l</a><g><v>d</v></g></ITEM>"), std::string::npos);
    EXPECT_NE(xml.find("<ITEM><g><v>d</v></g><b>n</b></ITEM>"), std::string::npos);
    EXPECT_NE(xml.find("<SPARE><s>r</s></SPARE>"), std::string::npos);
    // The field of the removed record still read 5 above, yet its element is no longer in the
    // document.
    EXPECT_EQ(xml.find("<a>5</a>"), std::string::npos);
    // The connection and the list are released last, which leaves the remaining fields as the only
    // holders. They must still give their values.
    connection = nullptr;
    list = nullptr;
    fromList = nullptr;
    EXPECT_EQ(valueOf(held[2].get()), std::to_string(kRecords - 1));
    EXPECT_EQ(valueOf(rebound.get()), "r");
    EXPECT_EQ(valueOf(addedField.get()), "n");
}

TEST_F(ThreeRecords, AddAppendsARecordWithDefaultsOnly) {
    ComPtr<IKWBRecord> added;
    EXPECT_EQ(set->add(nullptr, added.put()), S_OK);
    ASSERT_TRUE(added);
    EXPECT_EQ(countOf(set.get()), 4);
    // The record handed back is the one the set now lists at position 3, and not a separate object
    // with fields of its own.
    EXPECT_EQ(identityOf(added.get()), identityOf(recordAt(set.get(), 3).get()));
    // Only b appears in the new ITEM, because it is the only field with a default. Neither a nor
    // the id attribute is made empty.
    EXPECT_EQ(dataXml(set.get()), "<DOC><LIST>" + item(0, "0") + item(1, "1") + item(2, "2") +
                                      "<ITEM><b>d</b></ITEM></LIST></DOC>");
    fs::path saved = tempDir() / "add_source.xml";
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(set->saveSource(bstr(saved.c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_NE(fileText(saved).find("<ITEM><b>d</b></ITEM></LIST>"), std::string::npos);
}

TEST_F(ThreeRecords, InsertBeforeCopiesValuesByPosition) {
    auto r0 = recordAt(set.get(), 0);
    // The raw pointer stays good because r0 and the set both keep the collection. It is used after
    // the insertion to show that the old first record moved to position 1 and was not built again.
    IUnknown *r0Identity = identityOf(r0.get());
    // A restricted, reordered record: id then a. Both values travel, each
    // into the field its definition names.
    auto source = recordAt(set.get(), 2, pickDefinitions(set.get(), {2, 0}).get());
    // Position 1 of the restricted record is a. The write changes record 2 itself, which is why
    // the expected document shows "two" both in the new record and in the last one.
    ASSERT_EQ(putValue(fieldAt(source.get(), 1).get(), "two"), S_OK);
    ComPtr<IKWBRecord> inserted;
    EXPECT_EQ(set->insertBefore(r0.get(), source.get(), inserted.put()), S_OK);
    ASSERT_TRUE(inserted);
    // The inserted record comes back with the two fields of the source, in the source's order, and
    // not with all three of the layout. The missing b still gets its default in the document.
    EXPECT_EQ(valuesOf(inserted.get()), (std::vector<std::string>{"2", "two"}));
    EXPECT_EQ(countOf(set.get()), 4);
    EXPECT_EQ(identityOf(recordAt(set.get(), 1).get()), r0Identity);
    EXPECT_EQ(dataXml(set.get()), "<DOC><LIST><ITEM id=\"2\"><a>two</a><b>d</b></ITEM>" +
                                      item(0, "0") + item(1, "1") + item(2, "two") +
                                      "</LIST></DOC>");
}

TEST_F(ThreeRecords, InsertBeforeARecordNotInTheSetAppends) {
    // Even with its single field taken from record 0, this record has a collection of its own, so
    // the set does not find it among its records. The insertion then falls back to the end and
    // does not fail.
    auto q = recordAt(set.get(), 0, pickDefinitions(set.get(), {0}).get());
    ComPtr<IKWBRecord> inserted;
    EXPECT_EQ(set->insertBefore(q.get(), nullptr, inserted.put()), S_OK);
    EXPECT_EQ(identityOf(inserted.get()), identityOf(recordAt(set.get(), 3).get()));
    EXPECT_EQ(countOf(set.get()), 4);
}

TEST_F(ThreeRecords, RemoveTakesTheRecordAndItsElement) {
    ComPtr<IKWBRecord> next;
    EXPECT_EQ(set->remove(recordAt(set.get(), 1).get(), next.put()), S_OK);
    ASSERT_TRUE(next);
    EXPECT_EQ(valueAt(next.get(), 0), "2");
    // After the first removal, position 1 is the former record 2 and the last one. Nothing follows
    // it, so the call hands back no record and still returns S_OK.
    EXPECT_EQ(set->remove(recordAt(set.get(), 1).get(), next.put()), S_OK);
    EXPECT_FALSE(next);
    EXPECT_EQ(countOf(set.get()), 1);
    EXPECT_EQ(dataXml(set.get()), "<DOC><LIST>" + item(0, "0") + "</LIST></DOC>");
    // Removing null does nothing and returns S_OK, which the unchanged count below confirms.
    EXPECT_EQ(set->remove(nullptr, next.put()), S_OK);
    EXPECT_FALSE(next);
    EXPECT_EQ(countOf(set.get()), 1);
}

TEST(KWBRecordSet, CommentsBetweenRecordsDoNotShiftInsertOrRemove) {
    auto set = openSet(listSchema("<KWB_Value Name='a'/>"),
                       "<DOC><LIST><!--head--><ITEM><a>1</a></ITEM><!--mid--><ITEM><a>2</a>"
                       "</ITEM><?pi?><ITEM><a>3</a></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    ASSERT_EQ(countOf(set.get()), 3);
    ComPtr<IKWBRecord> next, inserted;
    // Comments and processing instructions are child nodes of LIST but not records. If positions
    // were counted over child nodes, index 1 would name the first ITEM and not the second.
    EXPECT_EQ(set->remove(recordAt(set.get(), 1).get(), next.put()), S_OK);
    EXPECT_EQ(valueAt(next.get(), 0), "3");
    // The new element is placed directly before the record given, so after the processing
    // instruction. The nodes around the removed record keep their places too.
    EXPECT_EQ(set->insertBefore(next.get(), nullptr, inserted.put()), S_OK);
    ASSERT_EQ(putValue(fieldAt(inserted.get(), 0).get(), "new"), S_OK);
    EXPECT_EQ(dataXml(set.get()),
              "<DOC><LIST><!--head--><ITEM><a>1</a></ITEM><!--mid--><?pi?><ITEM><a>new</a></ITEM>"
              "<ITEM><a>3</a></ITEM></LIST></DOC>");
}

TEST(KWBRecordSet, NewAndNeverOpened) {
    auto set = newRecordSet();
    ASSERT_TRUE(set);
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBSchema> schema;
    ComPtr<IKWBRecordDefinitions> definitions;
    ComPtr<IKWBRecord> record;
    // On a set that was never opened, the getters return S_OK with a null output, the count is 0,
    // and add makes nothing. An unopened set is a valid state and not an error.
    EXPECT_EQ(set->get_connection(connection.put()), S_OK);
    EXPECT_FALSE(connection);
    EXPECT_EQ(set->get_schema(schema.put()), S_OK);
    EXPECT_FALSE(schema);
    EXPECT_EQ(set->getDefinitions(dtKey, definitions.put()), S_OK);
    EXPECT_FALSE(definitions);
    EXPECT_EQ(countOf(set.get()), 0);
    EXPECT_FALSE(succeeded(set.get()));
    EXPECT_EQ(set->add(nullptr, record.put()), S_OK);
    EXPECT_FALSE(record);
    // The three save methods have the same signature, so one loop runs them through member
    // pointers. The flag starts as true to show that each call really sets it to false.
    for (auto save : {&IKWBRecordSet::saveFormal, &IKWBRecordSet::saveSource,
                      &IKWBRecordSet::saveResolvedSchema}) {
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ((set.get()->*save)(bstr((tempDir() / "never.xml").c_str()), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_FALSE);
    }
    // A refused save must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(tempDir() / "never.xml"));
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(set->openConnection(nullptr, nullptr, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    auto errorInfo = set.as<ISupportErrorInfo>();
    ASSERT_TRUE(errorInfo);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IKWBRecordSet::iid), S_OK);
    // Error information is claimed for the set's own interface only. For others the answer is
    // S_FALSE, which is a success code, so SUCCEEDED would not tell the two answers apart.
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IKWBRecord::iid), S_FALSE);
}

TEST(KWBRecordSet, FailedLoadsKeepTheEarlierOpening) {
    auto set = openSet(threeSchema, threeData);
    ASSERT_TRUE(set);
    // Each case spoils one input and leaves the other good: three the data, one the schema. None
    // of them may replace what was opened before, not even when the schema was read well and the
    // data then failed.
    const struct {
        const char *name;
        std::string schema;
        SourceType schemaType;
        std::string data;
        SourceType dataType;
    } cases[] = {
        {"missing data file", threeSchema, stXML, (tempDir() / "missing.xml").string(), stPath},
        {"data not well-formed", threeSchema, stXML, "<DOC>", stXML},
        {"unknown source type", threeSchema, stXML, threeData, SourceType(5)},
        {"schema not well-formed", "<R>", stXML, threeData, stXML},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(set->loadXml(Bstr::fromUtf8(c.schema), c.schemaType, Bstr::fromUtf8(c.data),
                               c.dataType, &ok),
                  S_OK);
        EXPECT_EQ(ok, VARIANT_FALSE);
        // The flag reports on the last load while the records stay those of the earlier opening. A
        // caller that looks only at the count does not notice a failed load.
        EXPECT_FALSE(succeeded(set.get()));
        EXPECT_EQ(countOf(set.get()), 3);
        EXPECT_EQ(valueAt(recordAt(set.get(), 2).get(), 0), "2");
        ComPtr<IKWBErrors> errors;
        set->get_errors(errors.put());
        EXPECT_FALSE(errors);
    }
    // A schema without a layout opens nothing; the old records stay.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(set->loadXml(bstr("<R><KWB_Mapping/></R>"), stXML, bstr(threeData), stXML, &ok),
              S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(countOf(set.get()), 3);
}

TEST(KWBRecordSet, InsertNeedsARecordElementName) {
    // Without KWB_Scan the root element is the one record; nothing can be added.
    auto set = openSet("<S><KWB_Mapping><KWB_Value Name='PORT'/></KWB_Mapping></S>",
                       "<Option><PORT>2000</PORT></Option>");
    ASSERT_TRUE(set);
    ComPtr<IKWBRecord> added;
    // The call itself succeeds and hands out no record. The count and the document stay as they
    // were.
    EXPECT_EQ(set->add(nullptr, added.put()), S_OK);
    EXPECT_FALSE(added);
    EXPECT_EQ(countOf(set.get()), 1);
    EXPECT_EQ(dataXml(set.get()), "<Option><PORT>2000</PORT></Option>");
}

// A record set that inserted before reads the name of the element a new
// record gets again once the schema's document may read otherwise, and
// names it as a set opened after the change does (which may find another
// record parent). Both connections get one record from a set opened before
// the change first.
TEST(KWBRecordSet, InsertNamesTheRecordElementAsTheSchemaStandsNow) {
    using Edit = std::function<void(IXMLDOMDocument *)>;
    // Returns the text node inside the last KWB_Scan in document order, which is the scan that
    // names the record element; the ones before it lead to the record parent. Returning the node
    // itself lets a case change the name with no element coming or going.
    auto lastScanText = [](IXMLDOMDocument *document) {
        ComPtr<IXMLDOMNodeList> scans;
        EXPECT_EQ(document->getElementsByTagName(bstr("KWB_Scan"), scans.put()), S_OK);
        LONG count = 0;
        EXPECT_EQ(scans->get_length(&count), S_OK);
        ComPtr<IXMLDOMNode> scan, text;
        EXPECT_EQ(scans->get_item(count - 1, scan.put()), S_OK);
        EXPECT_EQ(scan->get_firstChild(text.put()), S_OK);
        return text;
    };
    // The expected strings hold three records where all goes well: the first loaded, the second
    // added before the edit and the third added after it. A null expectedFresh means that both
    // documents must end up the same.
    const struct {
        const char *name;
        const char *lastScan;
        Edit edit;
        const char *expected;
        // Where the set opened after the change differs.
        const char *expectedFresh = nullptr;
    } cases[] = {
        {"unchanged", "ITEM", [](IXMLDOMDocument *) {},
         "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/><ITEM/></LIST></DOC>"},
        {"the name's text changed in place", "ITEM",
         [&](IXMLDOMDocument *document) {
             ASSERT_EQ(lastScanText(document)->put_nodeValue(kiv::com::Variant::fromUtf8("ENTRY")),
                       S_OK);
         },
         "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/><ENTRY/></LIST></DOC>"},
        {"a scan added after the last", "ITEM",
         [](IXMLDOMDocument *document) {
             // The added third scan turns ITEM into a step of the path. The set opened earlier
             // keeps LIST as its parent and only takes the new name, while a set opened now places
             // the ENTRY inside an ITEM.
             ComPtr<IXMLDOMNodeList> targets;
             ASSERT_EQ(document->getElementsByTagName(bstr("KWB_Target"), targets.put()), S_OK);
             ComPtr<IXMLDOMNode> target, added;
             ASSERT_EQ(targets->get_item(0, target.put()), S_OK);
             ComPtr<IXMLDOMElement> scan;
             ASSERT_EQ(document->createElement(bstr("KWB_Scan"), scan.put()), S_OK);
             ASSERT_EQ(scan->put_text(bstr("ENTRY")), S_OK);
             ASSERT_EQ(target->appendChild(scan.as<IXMLDOMNode>().get(), added.put()), S_OK);
         },
         "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/><ENTRY/></LIST></DOC>",
         "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM><ENTRY/></ITEM></LIST></DOC>"},
        {"blanks around the name kept from now on", " ITEM ",
         [](IXMLDOMDocument *document) {
             // The scan text is " ITEM ". Up to now the blanks are dropped and the first add makes
             // an ITEM; once the document keeps white space the name has blanks in it, and no
             // third element is made.
             ASSERT_EQ(document->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
         },
         "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/></LIST></DOC>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto trove = newTrove();
        ComPtr<IKWBSchema> schema;
        ComPtr<IKWBConnection> kept, fresh;
        trove->createSchema(schema.put());
        trove->createConnection(kept.put());
        trove->createConnection(fresh.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        // Two connections with the same content are needed because both sets add a record after
        // the edit. On one shared document, the additions would mix and the two results could not
        // be compared.
        for (IKWBConnection *connection : {kept.get(), fresh.get()})
            ASSERT_EQ(connection->loadXml(bstr("<DOC><LIST><ITEM><a>1</a></ITEM></LIST></DOC>"),
                                          stXML, &ok),
                      S_OK);
        ASSERT_EQ(schema->loadXml(Bstr::fromUtf8(std::string("<R><KWB_Target><KWB_Scan>LIST</"
                                                             "KWB_Scan><KWB_Scan>") +
                                                 c.lastScan +
                                                 "</KWB_Scan></KWB_Target><KWB_Mapping>"
                                                 "<KWB_Value Name='a'/></KWB_Mapping></R>"),
                                  stXML, &ok),
                  S_OK);
        ComPtr<IKWBRecordSet> before, keptSet, freshSet;
        trove->createRecordSet(keptSet.put());
        trove->createRecordSet(before.put());
        // keptSet stays open across the edit. The set named before only prepares the second
        // document, so that both hold the same two records when the schema changes.
        ASSERT_EQ(keptSet->openConnection(schema.get(), kept.get(), &ok), S_OK);
        ASSERT_EQ(before->openConnection(schema.get(), fresh.get(), &ok), S_OK);
        ComPtr<IKWBRecord> added;
        ASSERT_EQ(keptSet->add(nullptr, added.put()), S_OK);
        ASSERT_TRUE(added);
        ASSERT_EQ(before->add(nullptr, added.put()), S_OK);
        ASSERT_TRUE(added);

        ComPtr<IUnknown> document;
        ASSERT_EQ(schema->get_schemaDoc(document.put()), S_OK);
        ASSERT_TRUE(document.as<IXMLDOMDocument>());
        // An ASSERT inside the lambda leaves only the lambda. This wrapper carries a fatal failure
        // on to the test, which would otherwise go on with a schema that was not edited.
        ASSERT_NO_FATAL_FAILURE(c.edit(document.as<IXMLDOMDocument>().get()));
        trove->createRecordSet(freshSet.put());
        ASSERT_EQ(freshSet->openConnection(schema.get(), fresh.get(), &ok), S_OK);

        ComPtr<IKWBRecord> keptRecord, freshRecord;
        const HRESULT keptOutcome = keptSet->add(nullptr, keptRecord.put());
        // The result codes are compared with each other and not with a fixed value, since what
        // matters is that the set opened earlier behaves as a fresh one does, also where adding
        // fails.
        EXPECT_EQ(keptOutcome, freshSet->add(nullptr, freshRecord.put()));
        EXPECT_EQ(!keptRecord, !freshRecord);
        EXPECT_EQ(connectionXml(kept.get()), c.expected);
        EXPECT_EQ(connectionXml(fresh.get()), c.expectedFresh ? c.expectedFresh : c.expected);
    }
}

TEST(KWBRecordSet, OpenOnADocumentWithoutRootFailsWithTheScan) {
    auto trove = newTrove();
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBSchema> schema;
    trove->createConnection(connection.put());
    trove->createSchema(schema.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    schema->loadXml(Bstr::fromUtf8(threeSchema), stXML, &ok);
    // The text is not well-formed, so the connection is left with a document that has no root
    // element for the scan to start from.
    connection->loadXml(bstr("<not closed"), stXML, &ok);
    auto set = newRecordSet();
    ok = VARIANT_TRUE;
    // This is a real failure code, unlike the S_OK with a false flag that openConnection gives for
    // null arguments. The flag must be cleared here too, as it was set to true just before.
    EXPECT_EQ(set->openConnection(schema.get(), connection.get(), &ok), E_POINTER);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_FALSE(succeeded(set.get()));
    EXPECT_EQ(countOf(set.get()), 0);
}

TEST(KWBRecordSet, SaveFormalWritesTheNormalisedDataOnly) {
    auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/>"),
                       "<DOC><LIST><ITEM><a>1</a><b/></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    fs::path formal = tempDir() / "formal.xml";
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(set->saveFormal(bstr(formal.c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_NE(fileText(formal).find("<DOC><LIST><ITEM><a>1</a></ITEM></LIST></DOC>"),
              std::string::npos)
        << fileText(formal);
    // Saving normalises only what goes into the file: the empty b is missing there, but the
    // document in memory still has it after the save.
    EXPECT_EQ(dataXml(set.get()), "<DOC><LIST><ITEM><a>1</a><b/></ITEM></LIST></DOC>");

    fs::path resolved = tempDir() / "resolved.xml";
    EXPECT_EQ(set->saveResolvedSchema(bstr(resolved.c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_NE(fileText(resolved).find("<KWB_Mapping Name=\"ITEM\">"), std::string::npos);
}

TEST(KWBRecordSet, SettingsStoreRoundTrip) {
    fs::path folder = tempDir() / "settings";
    fs::create_directories(folder);
    fs::path scheme = folder / "Option_scheme.xml";
    fs::path data = folder / "Option.xml";
    fs::path formal = folder / "Option_formal.xml";
    // The layout has no KWB_Scan, so the root element Option is the one record and all settings
    // are fields of record 0. The alias window.x names an attribute inside a group, which checks
    // that an alias is independent of the nesting.
    writeFile(scheme, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option_scheme><KWB_Mapping>"
                      "<KWB_Value Name=\"PORT\" Alias=\"port\" Default=\"2000\"/>"
                      "<KWB_Value Name=\"HOST\" Alias=\"host\"/>"
                      "<KWB_Value Name=\"TITLE\" Alias=\"title\"/>"
                      "<KWB_Group Name=\"Window\"><KWB_Attribute Name=\"x\" Alias=\"window.x\"/>"
                      "</KWB_Group></KWB_Mapping></Option_scheme>\n");
    // The elements stand in another order than in the schema, the title is not ASCII, and HOST is
    // present but empty. Fields must therefore be matched by name, and the text must survive the
    // way through the file.
    const std::string original =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><PORT>2000</PORT>"
        "<TITLE>番組表</TITLE><Window x=\"10\"/><HOST></HOST></Option>\n";
    writeFile(data, original);

    auto set = newRecordSet();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(set->loadFile(bstr(scheme.c_str()), bstr(data.c_str()), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    // Finds a field by going through the alias list and using the index of the matching definition
    // as the position in record 0. For "port" that is index 0. An unknown alias gives a null
    // field.
    auto fieldByAlias = [](IKWBRecordSet *s, const char *alias) {
        ComPtr<IKWBRecordDefinitions> aliases;
        s->getDefinitions(dtAlias, aliases.put());
        LONG count = 0;
        aliases->get_count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBRecordDefinition> definition;
            aliases->get_item(i, definition.put());
            Bstr value;
            LONG index = -1;
            definition->get_value(value.put());
            definition->get_index(&index);
            if (value.utf8() == alias)
                return fieldAt(recordAt(s, 0).get(), index);
        }
        return ComPtr<IKWBField>();
    };
    EXPECT_EQ(valueOf(fieldByAlias(set.get(), "port").get()), "2000");
    EXPECT_EQ(valueOf(fieldByAlias(set.get(), "title").get()), "番組表");
    EXPECT_EQ(valueOf(fieldByAlias(set.get(), "window.x").get()), "10");
    ASSERT_EQ(putValue(fieldByAlias(set.get(), "port").get(), "2100"), S_OK);
    ASSERT_EQ(putValue(fieldByAlias(set.get(), "window.x").get(), "-5"), S_OK);
    ASSERT_EQ(set->saveFormal(bstr(formal.c_str()), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    // Changing values and calling saveFormal leave the file that was loaded as it was, byte for
    // byte. Only the separate target file receives the new values.
    EXPECT_EQ(fileText(data), original);
    EXPECT_EQ(fileText(formal).find("HOST"), std::string::npos) << fileText(formal);

    auto reloaded = newRecordSet();
    ASSERT_EQ(reloaded->loadFile(bstr(scheme.c_str()), bstr(formal.c_str()), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    // host is part of the comparison because its element was left out of the saved file: a field
    // with no element must read the same as one whose element is empty.
    for (const char *alias : {"port", "host", "title", "window.x"}) {
        SCOPED_TRACE(alias);
        EXPECT_EQ(valueOf(fieldByAlias(reloaded.get(), alias).get()),
                  valueOf(fieldByAlias(set.get(), alias).get()));
    }
    // The loop only shows that both sets agree. This line pins the new value, which also differs
    // from the default 2000 that the schema would supply if PORT had been lost.
    EXPECT_EQ(valueOf(fieldByAlias(reloaded.get(), "port").get()), "2100");
}

TEST(KWBRecordSet, TwoRecordSetsOnOneConnection) {
    auto trove = newTrove();
    ComPtr<IKWBConnection> connection;
    // The two schemas list the same fields in opposite order, so position 0 is a in set A and b in
    // set B. The numbers below have to be read with the set in mind.
    ComPtr<IKWBSchema> schemaA, schemaB;
    trove->createConnection(connection.put());
    trove->createSchema(schemaA.put());
    trove->createSchema(schemaB.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(connection->loadXml(bstr("<DOC><LIST><ITEM><a>1</a><b>x</b></ITEM>"
                                       "<ITEM><a>2</a><b>y</b></ITEM></LIST></DOC>"),
                                  stXML, &ok),
              S_OK);
    ASSERT_EQ(
        schemaA->loadXml(Bstr::fromUtf8(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/>")),
                         stXML, &ok),
        S_OK);
    ASSERT_EQ(
        schemaB->loadXml(Bstr::fromUtf8(listSchema("<KWB_Value Name='b'/><KWB_Value Name='a'/>")),
                         stXML, &ok),
        S_OK);
    ComPtr<IKWBRecordSet> setA, setB;
    trove->createRecordSet(setA.put());
    trove->createRecordSet(setB.put());
    ASSERT_EQ(setA->openConnection(schemaA.get(), connection.get(), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(setB->openConnection(schemaB.get(), connection.get(), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);

    // Writes through either set land in the one document.
    ASSERT_EQ(putValue(fieldAt(recordAt(setA.get(), 0).get(), 0).get(), "10"), S_OK);
    ASSERT_EQ(putValue(fieldAt(recordAt(setB.get(), 1).get(), 0).get(), "z"), S_OK);
    // Each set reads what the other wrote, at the other position: a of the first record is
    // position 1 in B, and b of the second is position 1 in A.
    EXPECT_EQ(valueAt(recordAt(setB.get(), 0).get(), 1), "10");
    EXPECT_EQ(valueAt(recordAt(setA.get(), 1).get(), 1), "z");

    // A inserts at the front; B's records still name their own elements.
    ComPtr<IKWBRecord> inserted, next;
    ASSERT_EQ(setA->insertBefore(recordAt(setA.get(), 0).get(), nullptr, inserted.put()), S_OK);
    ASSERT_EQ(putValue(fieldAt(inserted.get(), 0).get(), "new"), S_OK);
    // In the document the new record now stands first, but B's record 0 is still the element it
    // was bound to at opening, the one with a = 10. A set that went by position in the document
    // would remove A's new record.
    EXPECT_EQ(setB->remove(recordAt(setB.get(), 0).get(), next.put()), S_OK);
    EXPECT_EQ(valueAt(next.get(), 1), "2");
    EXPECT_EQ(connectionXml(connection.get()),
              "<DOC><LIST><ITEM><a>new</a></ITEM><ITEM><a>2</a><b>z</b></ITEM></LIST></DOC>");
    // A still lists the element B removed; removing it there changes nothing more.
    ASSERT_EQ(countOf(setA.get()), 3);
    EXPECT_EQ(setA->remove(recordAt(setA.get(), 1).get(), next.put()), S_OK);
    EXPECT_EQ(connectionXml(connection.get()),
              "<DOC><LIST><ITEM><a>new</a></ITEM><ITEM><a>2</a><b>z</b></ITEM></LIST></DOC>");
    // Opening again builds A's list from the document as it is now, which is the way a set catches
    // up with changes made by others.
    ASSERT_EQ(setA->openConnection(schemaA.get(), connection.get(), &ok), S_OK);
    EXPECT_EQ(countOf(setA.get()), 2);
}

} // namespace
} // namespace trove2test

namespace trove2test {
namespace {

// A connection holding one record and a schema object loaded with a list
// schema, for tests that open record sets over one schema again and again.
class OneRecordSchema : public ::testing::Test {
  protected:
    // Loads one record with a = 1 and b = x, and a schema with the given fields. The document
    // always has both elements, so a test can bring b into the schema later and see its value.
    // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT returns only from
    // here.
    void load(const std::string &mapping) {
        trove = newTrove();
        ASSERT_TRUE(trove);
        trove->createConnection(connection.put());
        trove->createSchema(schema.put());
        ASSERT_EQ(connection->loadXml(bstr("<DOC><LIST><ITEM><a>1</a><b>x</b></ITEM></LIST></DOC>"),
                                      stXML, &ok),
                  S_OK);
        ASSERT_EQ(schema->loadXml(Bstr::fromUtf8(listSchema(mapping)), stXML, &ok), S_OK);
    }
    ComPtr<ITrove> trove;
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBSchema> schema;
    // The flag is shared by the tests and their helper lambdas and is overwritten by each load or
    // opening, so it has to be checked before the next such call.
    VARIANT_BOOL ok = VARIANT_FALSE;
};

// Opening reads the schema as it stands, and inserting reads the record
// element's name, also when the schema's document was edited after an
// earlier opening with the same schema object.
TEST_F(OneRecordSchema, ASchemaEditedInPlaceIsReadAgain) {
    ASSERT_NO_FATAL_FAILURE(load("<KWB_Value Name='a'/>"));
    ComPtr<IKWBRecordSet> set;
    trove->createRecordSet(set.put());
    ASSERT_EQ(set->openConnection(schema.get(), connection.get(), &ok), S_OK);
    ASSERT_EQ(valuesOf(recordAt(set.get(), 0).get()), std::vector<std::string>{"1"});

    // A field b after a in the layout, and a new record element name.
    ComPtr<IUnknown> resolvedUnknown, documentUnknown;
    ASSERT_EQ(schema->get_schema(resolvedUnknown.put()), S_OK);
    ASSERT_EQ(schema->get_schemaDoc(documentUnknown.put()), S_OK);
    auto resolved = resolvedUnknown.as<IXMLDOMNode>();
    auto document = documentUnknown.as<IXMLDOMDocument>();
    ASSERT_TRUE(resolved && document);
    ComPtr<IXMLDOMNode> mapping;
    // get_schema hands out the first field element of the layout, not the layout itself, so its
    // parent is the element to which fields are added.
    ASSERT_EQ(resolved->get_parentNode(mapping.put()), S_OK);
    ComPtr<IXMLDOMElement> field;
    ASSERT_EQ(document->createElement(bstr("KWB_Value"), field.put()), S_OK);
    ASSERT_EQ(field->setAttribute(bstr("Name"), kiv::com::Variant::fromUtf8("b")), S_OK);
    ComPtr<IXMLDOMNode> added;
    ASSERT_EQ(mapping->appendChild(field.as<IXMLDOMNode>().get(), added.put()), S_OK);
    ComPtr<IXMLDOMNodeList> scans;
    ASSERT_EQ(document->getElementsByTagName(bstr("KWB_Scan"), scans.put()), S_OK);
    ComPtr<IXMLDOMNode> lastScan;
    ASSERT_EQ(scans->get_item(1, lastScan.put()), S_OK);
    ASSERT_EQ(lastScan->put_text(bstr("ENTRY")), S_OK);

    ComPtr<IKWBRecord> appended;
    ASSERT_EQ(set->add(nullptr, appended.put()), S_OK);
    // The set opened before the edit already uses the new element name, but it makes no b.
    EXPECT_EQ(connectionXml(connection.get()),
              "<DOC><LIST><ITEM><a>1</a><b>x</b></ITEM><ENTRY/></LIST></DOC>");

    ASSERT_EQ(set->openConnection(schema.get(), connection.get(), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ComPtr<IKWBRecordDefinitions> keys;
    ASSERT_EQ(set->getDefinitions(dtKey, keys.put()), S_OK);
    EXPECT_EQ(definitionValues(keys.get()), (std::vector<std::string>{"a@0", "b@1"}));
    // Record 0 is still the loaded ITEM although the last scan now reads ENTRY. The name decides
    // what a new record is called and does not filter the records already there.
    EXPECT_EQ(valuesOf(recordAt(set.get(), 0).get()), (std::vector<std::string>{"1", "x"}));
    ASSERT_EQ(set->add(nullptr, appended.put()), S_OK);
    ASSERT_EQ(putValue(fieldAt(appended.get(), 1).get(), "y"), S_OK);
    EXPECT_EQ(
        connectionXml(connection.get()),
        "<DOC><LIST><ITEM><a>1</a><b>x</b></ITEM><ENTRY/><ENTRY><b>y</b></ENTRY></LIST></DOC>");
}

// Record sets over one schema read it once while its document stays as it
// was read. A field element swapped for an identical copy leaves the markup
// as it was but is another node: a later opening binds to the copy, so that
// the field's key is read from the schema's own tree.
TEST_F(OneRecordSchema, AFieldElementSwappedForItsCopyIsReadAgain) {
    ASSERT_NO_FATAL_FAILURE(load("<KWB_Value Name='a'/><KWB_Value Name='b'/>"));
    // Opens a new set on each call, so that the key comes from a fresh opening and not from fields
    // bound earlier.
    auto keyOfB = [&] {
        ComPtr<IKWBRecordSet> set;
        trove->createRecordSet(set.put());
        EXPECT_EQ(set->openConnection(schema.get(), connection.get(), &ok), S_OK);
        Bstr key;
        EXPECT_EQ(fieldAt(recordAt(set.get(), 0).get(), 1)->get_key(key.put()), S_OK);
        return key.utf8();
    };
    ASSERT_EQ(keyOfB(), "b");

    ComPtr<IUnknown> resolvedUnknown;
    ASSERT_EQ(schema->get_schema(resolvedUnknown.put()), S_OK);
    ComPtr<IXMLDOMNode> a = resolvedUnknown.as<IXMLDOMNode>(), b, mapping, copy, replaced;
    ASSERT_TRUE(a);
    ASSERT_EQ(a->get_nextSibling(b.put()), S_OK);
    ASSERT_EQ(a->get_parentNode(mapping.put()), S_OK);
    ASSERT_EQ(b->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
    ASSERT_EQ(mapping->replaceChild(copy.get(), b.get(), replaced.put()), S_OK);
    Bstr markup;
    ASSERT_EQ(mapping->get_xml(markup.put()), S_OK);
    EXPECT_EQ(markup.utf8(), "<KWB_Mapping Name=\"ITEM\"><KWB_Value Name=\"a\"/><KWB_Value "
                             "Name=\"b\"/></KWB_Mapping>")
        << "the markup alone does not tell the copy from the element it replaced";
    // The element taken out is nothing of the schema's any more.
    ASSERT_EQ(b.as<IXMLDOMElement>()->setAttribute(bstr("Name"), kiv::com::Variant::fromUtf8("z")),
              S_OK);
    EXPECT_EQ(keyOfB(), "b");
}

// A schema whose text is changed in place, no node coming or going (here
// the text node of a field's Name attribute), is read again by the next
// opening: the reading kept from before no longer matches it.
TEST_F(OneRecordSchema, ASchemaTextChangedInPlaceIsReadAgain) {
    ASSERT_NO_FATAL_FAILURE(load("<KWB_Value Name='a'/>"));
    // Joins the definitions and the values of record 0 into one list, so that one comparison shows
    // whether names and data were read from the same state of the schema.
    auto keysAndValues = [&] {
        ComPtr<IKWBRecordSet> set;
        trove->createRecordSet(set.put());
        EXPECT_EQ(set->openConnection(schema.get(), connection.get(), &ok), S_OK);
        ComPtr<IKWBRecordDefinitions> keys;
        EXPECT_EQ(set->getDefinitions(dtKey, keys.put()), S_OK);
        std::vector<std::string> seen = definitionValues(keys.get());
        for (const std::string &value : valuesOf(recordAt(set.get(), 0).get()))
            seen.push_back(value);
        return seen;
    };
    ASSERT_EQ(keysAndValues(), (std::vector<std::string>{"a@0", "1"}));

    ComPtr<IUnknown> resolvedUnknown;
    ASSERT_EQ(schema->get_schema(resolvedUnknown.put()), S_OK);
    auto field = resolvedUnknown.as<IXMLDOMElement>();
    ASSERT_TRUE(field);
    ComPtr<IXMLDOMAttribute> name;
    ASSERT_EQ(field->getAttributeNode(bstr("Name"), name.put()), S_OK);
    ASSERT_TRUE(name);
    // The Name attribute's value is held in a text node of its own. Changing that node leaves the
    // elements and attributes the same objects, so the change shows only in the text.
    ComPtr<IXMLDOMNode> nameText;
    ASSERT_EQ(name->get_firstChild(nameText.put()), S_OK);
    ASSERT_TRUE(nameText);
    ASSERT_EQ(nameText->put_nodeValue(kiv::com::Variant::fromUtf8("b")), S_OK);
    // The document was not touched. The field now named b finds the element that was there all
    // along, hence the value x.
    EXPECT_EQ(keysAndValues(), (std::vector<std::string>{"b@0", "x"}));
}

// Normalising a copy under a schema and opening record sets on it share one
// reading of the schema: a set opened after a copy was normalised still
// reads the keys, and both see the schema's document edited.
TEST_F(OneRecordSchema, NormalisingAndOpeningReadTheSchemaAsItStands) {
    ASSERT_NO_FATAL_FAILURE(load("<KWB_Value Name='a'/><KWB_Value Name='c'/>"));
    const std::string data = "<DOC><LIST><ITEM><a>1</a><b></b><c/></ITEM></LIST></DOC>";
    // Loads the same data into a new connection each time and clones it under the schema, so the
    // result depends on the schema alone and not on earlier calls.
    auto normalised = [&] {
        ComPtr<IKWBConnection> source, copy;
        trove->createConnection(source.put());
        EXPECT_EQ(source->loadXml(Bstr::fromUtf8(data), stXML, &ok), S_OK);
        auto schemas = create<IKWBSchemas>("Trove2.KWBSchemas");
        schemas->add(schema.get(), nullptr);
        EXPECT_EQ(source->clone(schemas.get(), copy.put()), S_OK);
        return copy ? connectionXml(copy.get()) : std::string("(no copy)");
    };
    auto keys = [&] {
        ComPtr<IKWBRecordSet> set;
        trove->createRecordSet(set.put());
        EXPECT_EQ(set->openConnection(schema.get(), connection.get(), &ok), S_OK);
        ComPtr<IKWBRecordDefinitions> definitions;
        EXPECT_EQ(set->getDefinitions(dtKey, definitions.put()), S_OK);
        return definitionValues(definitions.get());
    };
    // An empty last field goes; an element of no field stays.
    EXPECT_EQ(normalised(), "<DOC><LIST><ITEM><a>1</a><b/></ITEM></LIST></DOC>");
    EXPECT_EQ(keys(), (std::vector<std::string>{"a@0", "c@1"}));
    // Repeated after an opening, so that the shared reading is used in both orders: normalising
    // first and opening first.
    EXPECT_EQ(normalised(), "<DOC><LIST><ITEM><a>1</a><b/></ITEM></LIST></DOC>");

    // The second field taken out of the schema.
    ComPtr<IUnknown> resolvedUnknown;
    ASSERT_EQ(schema->get_schema(resolvedUnknown.put()), S_OK);
    ComPtr<IXMLDOMNode> first = resolvedUnknown.as<IXMLDOMNode>(), second, mapping, removed;
    ASSERT_TRUE(first);
    ASSERT_EQ(first->get_nextSibling(second.put()), S_OK);
    ASSERT_EQ(first->get_parentNode(mapping.put()), S_OK);
    ASSERT_TRUE(second && mapping);
    ASSERT_EQ(mapping->removeChild(second.get(), removed.put()), S_OK);
    // With its field gone from the schema, c is an element of no field and is kept, although it is
    // empty, just as b was before.
    EXPECT_EQ(normalised(), "<DOC><LIST><ITEM><a>1</a><b/><c/></ITEM></LIST></DOC>");
    EXPECT_EQ(keys(), (std::vector<std::string>{"a@0"}));
}

// A record whose element another holder of the document took out still
// stands in this set; inserting before it puts the new element before the
// next record of the set that is still in place, or at the end.
TEST(KWBRecordSet, InsertBeforeARecordAnotherSetRemoved) {
    // The index serves both sets, as they open the same three records. Index 1 leaves a later
    // record in place to insert before; index 2 is the last record, so the new element goes to the
    // end of LIST.
    struct Case {
        LONG removed;
        const char *xml;
    } cases[] = {
        {1, "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM><a>new</a></ITEM><ITEM><a>3</a></ITEM></LIST>"
            "</DOC>"},
        {2, "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM><a>2</a></ITEM><ITEM><a>new</a></ITEM></LIST>"
            "</DOC>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        auto trove = newTrove();
        ComPtr<IKWBConnection> connection;
        ComPtr<IKWBSchema> schema;
        trove->createConnection(connection.put());
        trove->createSchema(schema.put());
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(connection->loadXml(bstr("<DOC><LIST><ITEM><a>1</a></ITEM><ITEM><a>2</a></ITEM>"
                                           "<ITEM><a>3</a></ITEM></LIST></DOC>"),
                                      stXML, &ok),
                  S_OK);
        ASSERT_EQ(schema->loadXml(Bstr::fromUtf8(listSchema("<KWB_Value Name='a'/>")), stXML, &ok),
                  S_OK);
        ComPtr<IKWBRecordSet> setA, setB;
        trove->createRecordSet(setA.put());
        trove->createRecordSet(setB.put());
        ASSERT_EQ(setA->openConnection(schema.get(), connection.get(), &ok), S_OK);
        ASSERT_EQ(setB->openConnection(schema.get(), connection.get(), &ok), S_OK);
        ComPtr<IKWBRecord> next, inserted;
        // B takes the element out of the shared document, and A's list still has the record at the
        // same index. The next call uses that record as the place to insert.
        ASSERT_EQ(setB->remove(recordAt(setB.get(), c.removed).get(), next.put()), S_OK);

        ASSERT_EQ(
            setA->insertBefore(recordAt(setA.get(), c.removed).get(), nullptr, inserted.put()),
            S_OK);
        ASSERT_TRUE(inserted);
        ASSERT_EQ(putValue(fieldAt(inserted.get(), 0).get(), "new"), S_OK);
        EXPECT_EQ(connectionXml(connection.get()), c.xml);
        // The list of A has the three records of its opening plus the new one, while the document
        // has three elements. The new record takes the index of the one it was inserted before,
        // even though that one's element is gone.
        EXPECT_EQ(countOf(setA.get()), 4);
        EXPECT_EQ(valueAt(recordAt(setA.get(), c.removed).get(), 0), "new");
    }
}

} // namespace
} // namespace trove2test
