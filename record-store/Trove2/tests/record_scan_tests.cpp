// The record scan: record parents, binding of records to the layout,
// defaults and group elements it creates, field lists, new record elements
// and the insertion point of newly written fields.
#include "RecordTestSupport.h"

#include "KWBFields.h"
#include "RecordScanner.h"

#include <algorithm>
#include <map>

namespace trove2test {
namespace {

using trove2::CRecordScanner;

// Values of every record, "|" between fields and ";" between records.
std::string allValues(IKWBRecordSet *set) {
    // A set without records and a set of one record with a single empty field both give "", so an
    // expected "" in the table below does not tell the two apart.
    LONG count = 0;
    set->get_count(&count);
    std::string text;
    for (LONG i = 0; i < count; ++i) {
        auto record = recordAt(set, i);
        if (i)
            text += ";";
        auto values = valuesOf(record.get());
        for (std::size_t f = 0; f < values.size(); ++f)
            text += (f ? "|" : "") + values[f];
    }
    return text;
}

// The schema owns its text because most rows build it at run time with listSchema; the other
// members point at literals, which last as long as the program.
struct ScanCase {
    const char *name;
    std::string schema;
    const char *data;
    const char *values;        // allValues after opening
    const char *dataAfterOpen; // the data document after opening; nullptr: as loaded
};

// Positions count from 0. A group at Position 2 in an ITEM that has no g therefore needs three g
// elements, and the default goes into the third, while a plain value at Position 1 without a
// Default reads as empty and creates nothing. Length 2 lays out the fields of a group twice within
// one record, which gives "a|1|b|2". Value fields make a record of any element under the parent,
// attribute and group fields only of those with the record's name.
const ScanCase scanCases[] = {
    {"records below the scan steps", listSchema("<KWB_Value Name='a'/>"),
     "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM><a>2</a></ITEM></LIST></DOC>", "1;2", nullptr},
    {"a missing step makes the deepest node reached the record parent",
     listSchema("<KWB_Value Name='a'/>"), "<DOC><OTHER/></DOC>", "", nullptr},
    {"without KWB_Scan the root element is the one record",
     "<S><KWB_Mapping><KWB_Value Name='PORT'/></KWB_Mapping></S>",
     "<Option><PORT>2000</PORT></Option>", "2000", nullptr},
    {"the document record binds top-level groups and attributes",
     "<S><KWB_Mapping><KWB_Attribute Name='v'/><KWB_Group Name='g'><KWB_Value Name='x'/>"
     "</KWB_Group></KWB_Mapping></S>",
     "<Option v='3'><g><x>4</x></g></Option>", "3|4", nullptr},
    {"value fields bind any record element", listSchema("<KWB_Value Name='a'/>"),
     "<DOC><LIST><ITEM><a>1</a></ITEM><NOTE><a>n</a></NOTE></LIST></DOC>", "1;n", nullptr},
    {"attribute fields bind only elements named like the record",
     listSchema("<KWB_Attribute Name='id'/>"),
     "<DOC><LIST><ITEM id='1'/><NOTE id='2'/></LIST></DOC>", "1", nullptr},
    {"groups bind only elements named like the record",
     listSchema("<KWB_Group Name='g'><KWB_Value Name='v'/></KWB_Group>"),
     "<DOC><LIST><ITEM><g><v>x</v></g></ITEM><NOTE/></LIST></DOC>", "x", nullptr},
    {"comment, instruction, CDATA and text between records are skipped",
     listSchema("<KWB_Value Name='a'/>"),
     "<DOC><LIST><ITEM><a>1</a></ITEM><!-- c --><?pi x?><![CDATA[cd]]>text<ITEM><a>2</a>"
     "</ITEM></LIST></DOC>",
     "1;2", nullptr},
    {"non-element children are skipped with a top-level XML field too",
     listSchema("<KWB_XML Name='m'/>"),
     "<DOC><LIST><!-- c --><ITEM><m>t</m></ITEM><!-- d --></LIST></DOC>", "<m>t</m>", nullptr},
    {"a group with a Position creates the missing group elements",
     listSchema("<KWB_Group Name='g' Position='2'><KWB_Value Name='v' Default='d'/></KWB_Group>"),
     "<DOC><LIST><ITEM/></LIST></DOC>", "d",
     "<DOC><LIST><ITEM><g/><g/><g><v>d</v></g></ITEM></LIST></DOC>"},
    {"a value with Position and Default creates the missing elements",
     listSchema("<KWB_Value Name='a' Position='1' Default='x'/>"),
     "<DOC><LIST><ITEM><a>1</a></ITEM></LIST></DOC>", "x",
     "<DOC><LIST><ITEM><a>1</a><a>x</a></ITEM></LIST></DOC>"},
    {"without a Default nothing is created", listSchema("<KWB_Value Name='a' Position='1'/>"),
     "<DOC><LIST><ITEM><a>1</a></ITEM></LIST></DOC>", "", nullptr},
    {"an attribute Default is set on the record element",
     listSchema("<KWB_Attribute Name='state' Default='on'/>"), "<DOC><LIST><ITEM/></LIST></DOC>",
     "on", "<DOC><LIST><ITEM state=\"on\"/></LIST></DOC>"},
    {"an unnamed group is not entered",
     listSchema("<KWB_Group><KWB_Value Name='v'/></KWB_Group>"
                "<KWB_Value Name='a'/>"),
     "<DOC><LIST><ITEM><v>0</v><a>1</a></ITEM></LIST></DOC>", "1", nullptr},
    {"nested groups move down and back up",
     listSchema("<KWB_Group Name='g'><KWB_Group Name='h'><KWB_Value Name='v'/></KWB_Group>"
                "<KWB_Value Name='w'/></KWB_Group><KWB_Value Name='z'/>"),
     "<DOC><LIST><ITEM><g><h><v>1</v></h><w>2</w></g><z>3</z></ITEM></LIST></DOC>", "1|2|3",
     nullptr},
    {"repeated groups from Length",
     listSchema("<KWB_Group Name='p' Length='2'><KWB_Value Name='k'/><KWB_Value Name='v'/>"
                "</KWB_Group>"),
     "<DOC><LIST><ITEM><p><k>a</k><v>1</v></p><p><k>b</k><v>2</v></p></ITEM></LIST></DOC>",
     "a|1|b|2", nullptr},
    {"a comment inside the layout binds nothing",
     listSchema("<KWB_Value Name='a'/><!-- note --><KWB_Value Name='b'/>"),
     "<DOC><LIST><ITEM><a>1</a><b>2</b></ITEM></LIST></DOC>", "1|2", nullptr},
};

TEST(RecordScan, OpensAndBindsAsTheLayoutSays) {
    for (const auto &c : scanCases) {
        SCOPED_TRACE(c.name);
        auto set = openSet(c.schema, c.data);
        ASSERT_TRUE(set);
        EXPECT_EQ(allValues(set.get()), c.values);
        // Opening can write to the data, so the document is checked as well as the values. The
        // expected text is parsed and written out again, so quoting style cannot cause a
        // difference. A row with a null dataAfterOpen proves that opening left the data unchanged.
        ComPtr<IXMLDOMDocument> expected = parseXml(c.dataAfterOpen ? c.dataAfterOpen : c.data);
        EXPECT_EQ(dataXml(set.get()), xmlOfNode(rootNode(expected.get()).get()));
    }
}

// Records of few and of many children (up to past what a binding indexes
// without an allocation), their names taking turns: each field finds the
// element at its position among those of its name in document order, and
// the elements the binding makes go after them, also when a later field or
// group asks for the same name again.
TEST(RecordScan, PositionsCountInDocumentOrderWhateverTheNumberOfChildren) {
    const char *names[] = {"a", "bb", "c"};
    // The counts run from a single child, where "bb" and "c" are missing altogether, to 70, so
    // small and large records must give the same answers.
    for (int children : {1, 3, 12, 17, 20, 33, 40, 70}) {
        SCOPED_TRACE(children);
        std::string item;
        std::map<std::string, std::vector<std::string>> byName;
        for (int i = 0; i < children; ++i) {
            // Names rotate a, bb, c, but an odd i whose turn is "c" takes "a" instead, which makes
            // the spacing uneven. With 12 children, "a" gets 0, 3, 5, 6, 9 and 11, "bb" gets 1, 4,
            // 7 and 10, and "c" gets 2 and 8. The number in each text shows which element a field
            // was bound to.
            const std::string name = names[i % 3 == 2 && i % 2 ? 0 : i % 3];
            const std::string text = name + std::to_string(i);
            item += "<" + name + ">" + text + "</" + name + ">";
            byName[name].push_back(text);
        }
        // The number of "a" elements is also the first free position for that name, since
        // positions start at 0. A field at this position must create its element.
        const auto as = static_cast<int>(byName["a"].size());
        const auto position = [](int p) { return " Position='" + std::to_string(p) + "'"; };
        // With 12 children there are six "a" elements. The fields then ask for "a" at 1, the first
        // "bb", the last "c" at 1, "a" at 6, which creates one element, and "a" at 8, which needs
        // two more. The group at Position 1 creates two g elements. The final field goes back to
        // "a" at 0, to show that the elements made in between have not shifted the loaded ones.
        const std::string schema = listSchema(
            "<KWB_Value Name='a'" + position(as > 1 ? 1 : 0) + "/><KWB_Value Name='bb'/>" +
            "<KWB_Value Name='c'" + position(std::max<int>(0, int(byName["c"].size()) - 1)) +
            "/><KWB_Value Name='a'" + position(as) + " Default='new'/><KWB_Value Name='a'" +
            position(as + 2) +
            " Default='far'/><KWB_Group Name='g' Position='1'><KWB_Value Name='v' Default='d'/>"
            "</KWB_Group><KWB_Value Name='a' Position='0'/>");
        auto set = openSet(schema, "<DOC><LIST><ITEM>" + item + "</ITEM></LIST></DOC>");
        ASSERT_TRUE(set);
        // A position past the end gives "", which is what a field without an element and without a
        // Default reads as. Asking for a name no child had adds an empty list to the map, which is
        // harmless to the later sizes.
        const auto at = [&](const std::string &name, std::size_t p) {
            const auto &list = byName[name];
            return p < list.size() ? list[p] : std::string();
        };
        // For 12 children this is "a3|bb1|c8|new|far|d|a0".
        EXPECT_EQ(allValues(set.get()),
                  at("a", as > 1 ? 1 : 0) + "|" + at("bb", 0) + "|" +
                      at("c", byName["c"].empty() ? 0 : byName["c"].size() - 1) + "|new|far|d|" +
                      at("a", 0));
        // New elements follow all loaded children, in the order the fields asked for them. "far"
        // appears twice because the value element created to fill the gap before its position
        // receives the Default too, whereas the g that fills a gap stays empty.
        ComPtr<IXMLDOMDocument> expected =
            parseXml("<DOC><LIST><ITEM>" + item +
                     "<a>new</a><a>far</a><a>far</a><g/><g><v>d</v></g></ITEM></LIST></DOC>");
        EXPECT_EQ(dataXml(set.get()), xmlOfNode(rootNode(expected.get()).get()));
    }
}

TEST(RecordScan, DocumentRecordLeavesTheMappingNameAsItWas) {
    auto set = openSet("<S><KWB_Mapping><KWB_Value Name='PORT'/></KWB_Mapping></S>",
                       "<Option><PORT>2000</PORT></Option>");
    ASSERT_TRUE(set);
    ComPtr<IKWBSchema> schema;
    set->get_schema(schema.put());
    ComPtr<IUnknown> document;
    schema->get_schemaDoc(document.put());
    auto root = rootNode(document.as<IXMLDOMDocument>().get());
    // The schema text given above has no Name on KWB_Mapping, yet the one read back carries "S",
    // the name of the schema's root element. The data root is called Option, so a name taken from
    // the data would show up here.
    EXPECT_EQ(xmlOfNode(root.get()),
              "<S><KWB_Mapping Name=\"S\"><KWB_Value Name=\"PORT\"/></KWB_Mapping></S>");
}

// Holds both parsed documents together with the first node of the layout, so that a test can call
// the scanner directly without opening a record set. mappingFirstChild is null when the schema has
// no KWB_Mapping or an empty one, as in the record parent test.
struct Scanned {
    ComPtr<IXMLDOMDocument> schema;
    ComPtr<IXMLDOMDocument> data;
    ComPtr<IXMLDOMNode> mappingFirstChild;
};

Scanned scanned(const std::string &schema, const std::string &data) {
    Scanned s{parseXml(schema), parseXml(data), nullptr};
    if (s.schema) {
        ComPtr<IXMLDOMNodeList> mappings;
        // Only the first KWB_Mapping in document order is used. Its first child may be a comment,
        // as no node kind is filtered out here.
        s.schema->getElementsByTagName(bstr("KWB_Mapping"), mappings.put());
        ComPtr<IXMLDOMNode> mapping;
        if (mappings)
            mappings->get_item(0, mapping.put());
        if (mapping)
            mapping->get_firstChild(s.mappingFirstChild.put());
    }
    return s;
}

// The records of a scanned document, bound under the record parent the
// schema's steps find.
void buildScanned(const Scanned &s, trove2::ScannedRecords *records) {
    // The parent found by the first call is what the second one binds under, so the order is
    // fixed. An ASSERT leaves only this function, not the test that called it, which is why
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE before they touch the records.
    CRecordScanner scanner;
    ComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(scanner.findRecordParent(rootNode(s.schema.get()).get(), rootNode(s.data.get()).get(),
                                       &parent),
              S_OK);
    ASSERT_EQ(scanner.buildRecords(s.mappingFirstChild.get(), s.data.get(), parent.get(), records),
              S_OK);
}

TEST(RecordScan, FindRecordParentFollowsTheStepsButTheLast) {
    // The last step names the records themselves, so the walk stops one short of it, and a single
    // step leaves the root as parent. Where a step matches several elements the last one is taken
    // without going back: with A, B, C the second A wins although only the first has a B. An empty
    // step does not move the walk. With no step at all the parent is the document node, which
    // makes the root element the one record.
    const struct {
        const char *steps;
        const char *data;
        const char *parent; // node name of the record parent
    } cases[] = {
        {"<KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan>", "<DOC><LIST><ITEM/></LIST></DOC>",
         "LIST"},
        {"<KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan>", "<DOC><OTHER/></DOC>", "DOC"},
        {"<KWB_Scan>A</KWB_Scan><KWB_Scan>B</KWB_Scan><KWB_Scan>C</KWB_Scan>",
         "<DOC><A><B/></A><A><X/></A></DOC>", "A"}, // the last A, which has no B
        {"<KWB_Scan>ITEM</KWB_Scan>", "<DOC><ITEM/></DOC>", "DOC"},
        {"<KWB_Scan></KWB_Scan><KWB_Scan>ITEM</KWB_Scan>", "<DOC><ITEM/></DOC>", "DOC"},
        {"", "<DOC><ITEM/></DOC>", "#document"},
        {"<!-- none -->", "<DOC/>", "#document"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steps);
        auto s = scanned(std::string("<R><KWB_Target>") + c.steps + "</KWB_Target></R>", c.data);
        ComPtr<IXMLDOMNode> parent;
        ASSERT_EQ(CRecordScanner().findRecordParent(rootNode(s.schema.get()).get(),
                                                    rootNode(s.data.get()).get(), &parent),
                  S_OK);
        ASSERT_TRUE(parent);
        Bstr name;
        parent->get_nodeName(name.put());
        EXPECT_EQ(name.utf8(), c.parent);
    }
}

TEST(RecordScan, BuildRecordsKeepsEachRecordsElement) {
    auto s = scanned(listSchema("<KWB_Value Name='a'/>"),
                     "<DOC><LIST><ITEM><a>1</a></ITEM><!--c--><ITEM><a>2</a></ITEM></LIST></DOC>");
    trove2::ScannedRecords records;
    ASSERT_NO_FATAL_FAILURE(buildScanned(s, &records));
    // The comment between the two ITEM elements yields no record, so index 1 is the second ITEM
    // and not the second child.
    ASSERT_EQ(records.size(), 2u);
    // Fetches the node a record keeps for its element. The check inside is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value.
    auto element = [&](std::size_t i) {
        ComPtr<IXMLDOMNode> node;
        EXPECT_EQ(records[i].element.object(&node), S_OK);
        return node;
    };
    EXPECT_EQ(xmlOfNode(element(0).get()), "<ITEM><a>1</a></ITEM>");
    EXPECT_EQ(xmlOfNode(element(1).get()), "<ITEM><a>2</a></ITEM>");
    EXPECT_EQ(valueOf(records[1].fields->at(0).get()), "2");
}

TEST(RecordScan, BindRecordNeedsAWholeContext) {
    auto s = scanned(listSchema("<KWB_Value Name='a'/>"), "<DOC/>");
    // Two of the four members are null. The call must refuse such a context with E_FAIL and leave
    // the output empty rather than bind part of a record.
    trove2::BindContext context{s.mappingFirstChild, nullptr, s.data, nullptr};
    ComPtr<trove2::KWBFields> fields;
    EXPECT_EQ(CRecordScanner().bindRecord(context, &fields), E_FAIL);
    EXPECT_FALSE(fields);
}

TEST(RecordScan, CollectFieldNodesListsEveryFieldInDocumentOrder) {
    // The list covers the layout itself, whatever can be bound: "c" is collected from a group
    // without a Name, which binding does not enter. Comments are passed over, and the group
    // without children adds nothing.
    auto s = scanned(listSchema("<KWB_Group Name='g'><KWB_Value Name='a'/><KWB_XML Name='b'/>"
                                "</KWB_Group><!--x--><KWB_Group><KWB_Attribute Name='c'/>"
                                "</KWB_Group><KWB_Group Name='empty'/><KWB_Value Name='d'/>"),
                     "<DOC/>");
    std::vector<ComPtr<IXMLDOMNode>> fields;
    ASSERT_EQ(CRecordScanner().collectFieldNodes(s.mappingFirstChild.get(), &fields), S_OK);
    std::vector<std::string> names;
    for (const auto &field : fields) {
        std::u16string name;
        trove2::CNodeHelper::getName(field.get(), &name);
        names.push_back(Bstr(name).utf8());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(RecordScan, CreateRecordElementIsNamedByTheLastScanStep) {
    // The flag and the element answer different questions. The flag is true as soon as there is a
    // scan step, even when the last one is empty and no element comes back, as the second row
    // shows. Code that goes by the flag alone would then use a null element.
    const struct {
        const char *schema;
        bool made;
        const char *element;
    } cases[] = {
        {"<R><KWB_Target><KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan></KWB_Target></R>", true,
         "<ITEM/>"},
        {"<R><KWB_Target><KWB_Scan>ITEM</KWB_Scan><KWB_Scan></KWB_Scan></KWB_Target></R>", true,
         "(null)"},
        {"<R><KWB_Target/></R>", false, "(null)"},
        {"<R/>", false, "(null)"},
    };
    auto data = parseXml("<DOC/>");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.schema);
        auto schema = parseXml(c.schema);
        ComPtr<IXMLDOMElement> element;
        // Starts as the opposite of the expected flag, so a call that did not set it would fail.
        bool made = !c.made;
        ASSERT_EQ(CRecordScanner().createRecordElement(rootNode(schema.get()).get(), data.get(),
                                                       &element, &made),
                  S_OK);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(xmlOfNode(element.as<IXMLDOMNode>().get()), c.element);
    }
}

TEST(RecordScan, FindInsertionPointFollowsTheNearestPrecedingField) {
    // The field to place is c. The search goes back through the layout, b before a, to the nearest
    // field that has an element in the owner, and the point is the element right after it. In the
    // fourth row b is found first and is followed by a, so c goes before a. With neither present
    // the point is the owner's first child, "y" in the third row. A null point means that the new
    // element is appended.
    const struct {
        const char *owner;
        const char *expected; // node name of the insertion point, "(none)" to append
    } cases[] = {
        {"<E><a/><x/></E>", "x"},
        {"<E><a/></E>", "(none)"},
        {"<E><y/><z/></E>", "y"},
        {"<E><b/><a/><w/></E>", "a"},  // b is nearer to c in the layout than a
        {"<E><a/>text</E>", "(none)"}, // a text node is no insertion point
        {"<E/>", "(none)"},
    };
    auto s = scanned(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/><KWB_Value Name='c'/>"),
                     "<DOC/>");
    ComPtr<IXMLDOMNode> fieldC;
    ComPtr<IXMLDOMNode> b;
    // Steps from a to b to c by sibling, which works only while the layout above has no comment or
    // other node between its three fields.
    s.mappingFirstChild->get_nextSibling(b.put());
    b->get_nextSibling(fieldC.put());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.owner);
        auto owner = parseXml(c.owner);
        ComPtr<IXMLDOMElement> element;
        owner->get_documentElement(element.put());
        ComPtr<IXMLDOMNode> point;
        ASSERT_EQ(CRecordScanner().findInsertionPoint(element.get(), fieldC.get(), &point), S_OK);
        Bstr name;
        if (point)
            point->get_nodeName(name.put());
        EXPECT_EQ(point ? name.utf8() : "(none)", c.expected);
    }
}

TEST(RecordScan, IndexDefinitionsMapsIndexToPositionLaterWins) {
    ComPtr<IKWBRecordDefinitions> definitions;
    ASSERT_EQ(trove2::createKWBRecordDefinitions(definitions.put()), S_OK);
    // The definitions land at positions 0, 1 and 2 with the indexes 4, 1 and 4. Index 4 is first
    // mapped to 0 and then overwritten with 2, so the map ends with two entries for three
    // definitions.
    for (LONG index : {4, 1, 4}) {
        ComPtr<IKWBRecordDefinition> definition;
        trove2::createKWBRecordDefinition(nullptr, index, definition.put());
        definitions->add(definition.get(), nullptr);
    }
    std::map<LONG, LONG> positions;
    bool indexed = false;
    ASSERT_EQ(CRecordScanner().indexDefinitions(definitions.get(), &positions, &indexed), S_OK);
    EXPECT_TRUE(indexed);
    EXPECT_EQ(positions, (std::map<LONG, LONG>{{1, 1}, {4, 2}}));
    // A null collection is no error: the call returns S_OK, and the flag alone says that there is
    // no index to use. The flag is still true from the call before, so it has to be written.
    EXPECT_EQ(CRecordScanner().indexDefinitions(nullptr, &positions, &indexed), S_OK);
    EXPECT_FALSE(indexed);
}

// viewValueAt reads each entry as its field object does: nodes of every kind,
// texts ASCII or not, in one piece or not, fields with no node, a node held
// from another document, and a node a write made.
TEST(KWBFields, ValuesReadWithoutAFieldObjectAreTheFieldsOwn) {
    // Every record has six fields, and the indexes used below follow the layout: 0 is a, 1 is b, 2
    // is id, 3 is opt, 4 is x and 5 is v inside g. The five records differ in how their texts are
    // stored: plain ASCII, accented letters and a character that needs a surrogate pair in UTF-16,
    // text split by a child element, entities and CDATA, and finally an ITEM with nothing in it.
    auto s = scanned(
        "<R><KWB_Target><KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan></KWB_Target>"
        "<KWB_Mapping Name='ITEM'><KWB_Value Name='a'/><KWB_Value Name='b' Default='dflt'/>"
        "<KWB_Attribute Name='id'/><KWB_Attribute Name='opt' Default='on'/><KWB_XML Name='x'/>"
        "<KWB_Group Name='g'><KWB_Value Name='v'/></KWB_Group></KWB_Mapping></R>",
        "<DOC><LIST>"
        "<ITEM id='7'><a>plain</a><b>x</b><x><y z='1'/></x><g><v>deep</v></g></ITEM>"
        "<ITEM id='\xC3\xA9t\xC3\xA9'><a>caf\xC3\xA9</a><b>\xF0\x9D\x84\x9E</b></ITEM>"
        "<ITEM><a>one<i>two</i>three</a><b></b><g><v/></g></ITEM>"
        "<ITEM id=''><a>&lt;&amp;&gt;</a><b><![CDATA[c]]>d</b></ITEM>"
        "<ITEM/>"
        "</LIST></DOC>");
    trove2::ScannedRecords records;
    ASSERT_NO_FATAL_FAILURE(buildScanned(s, &records));
    ASSERT_EQ(records.size(), 5u);

    // Every value read through the collection, with and without a buffer
    // for ASCII texts, checked against the field object's.
    auto read = [](trove2::KWBFields &fields, LONG index, bool withAscii) {
        // The value is only a view, so its text is copied into the returned string while the
        // holder and the buffer are still alive. The buffer starts with old text to show that
        // nothing of an earlier read gets into the result.
        Bstr holder;
        std::u16string ascii = u"left over from an earlier read";
        std::u16string_view value;
        EXPECT_EQ(fields.viewValueAt(index, &holder, &value, withAscii ? &ascii : nullptr), S_OK);
        return Bstr(value).utf8();
    };
    auto checkAll = [&](const char *when) {
        SCOPED_TRACE(when);
        std::vector<std::string> read1;
        for (std::size_t r = 0; r < records.size(); ++r) {
            trove2::KWBFields &fields = *records[r].fields.get();
            for (LONG i = 0; i < fields.count(); ++i) {
                SCOPED_TRACE(testing::Message() << "record " << r << " field " << i);
                // Both reads through the collection come before at(i), so in the first round they
                // run before this test has asked for that entry's field object. The second round
                // repeats them after the objects have been handed out.
                const std::string plain = read(fields, i, false);
                EXPECT_EQ(read(fields, i, true), plain);
                EXPECT_EQ(valueOf(fields.at(i).get()), plain);
                if (r == 1)
                    read1.push_back(plain);
            }
        }
        return read1;
    };
    // Record 1 has no opt, x or g of its own. The attribute shows its Default, the XML field reads
    // as an empty element of its name, and the value inside the missing group is empty.
    EXPECT_EQ(checkAll("as bound"),
              (std::vector<std::string>{"caf\xC3\xA9", "\xF0\x9D\x84\x9E", "\xC3\xA9t\xC3\xA9",
                                        "on", "<x/>", ""}));
    EXPECT_EQ(read(*records[0].fields.get(), 0, true), "plain");
    EXPECT_EQ(read(*records[0].fields.get(), 5, true), "deep");
    // The entities in the source come back as the characters they stand for.
    EXPECT_EQ(read(*records[3].fields.get(), 0, true), "<&>");

    // Fields given other nodes: a value field held on an attribute of
    // another document, and a value field written where it had no node.
    auto other = parseXml("<O at='held'/>");
    ComPtr<IXMLDOMElement> otherRoot;
    other->get_documentElement(otherRoot.put());
    ComPtr<IXMLDOMAttribute> attribute;
    otherRoot->getAttributeNode(bstr("at"), attribute.put());
    ASSERT_TRUE(attribute);
    // Field 1 of record 0 was bound to its own b element with the text "x". It is now pointed at
    // an attribute of a different document, so both the kind of node and its owner change, and
    // later reads must give "held".
    auto setup = records[0].fields->at(1).as<trove2::IKWBFieldSetup>();
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->setDataNode(attribute.get()), S_OK);
    // Record 4 is the empty ITEM, so its field a has no node until this write. The value must then
    // be readable through the collection as well as through the field object.
    ASSERT_EQ(records[4].fields->putValueAt(0, bstr("written")), S_OK);
    // The returned list is not needed this time; the call is made for the comparisons inside it,
    // which cover all records again and not just the two that changed.
    checkAll("after setDataNode and a write");
    EXPECT_EQ(read(*records[0].fields.get(), 1, true), "held");
    EXPECT_EQ(read(*records[4].fields.get(), 0, true), "written");
}

} // namespace
} // namespace trove2test
