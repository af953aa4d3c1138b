// KWBField, KWBFields and KWBRecord: values read and written through the
// data document, cleanup and sweep, record clones and extraction.
#include "RecordTestSupport.h"

#include "internal.h"

#include "kivtest/errors.h"
#include "kivtext/text.h"

namespace trove2test {
namespace {

ComPtr<IKWBRecordDefinition> definitionWithIndex(LONG index, const char *value = "") {
    ComPtr<IKWBRecordDefinition> definition;
    trove2::createKWBRecordDefinition(bstr(value), index, definition.put());
    return definition;
}

ComPtr<IKWBRecordDefinitions> definitionsWithIndexes(std::initializer_list<LONG> indexes) {
    ComPtr<IKWBRecordDefinitions> list;
    trove2::createKWBRecordDefinitions(list.put());
    for (LONG index : indexes)
        list->add(definitionWithIndex(index).get(), nullptr);
    return list;
}

std::string keyOf(IKWBField *field) {
    Bstr key;
    field->get_key(key.put());
    return key.utf8();
}

std::string tagOf(IKWBField *field) {
    Bstr tag;
    field->get_tagName(tag.put());
    return tag.utf8();
}

KWBFieldType typeOf(IKWBField *field) {
    KWBFieldType type = KWBFieldType(-1);
    field->get_fieldType(&type);
    return type;
}

bool isNull(IKWBField *field) {
    VARIANT_BOOL result = 0x55;
    EXPECT_EQ(field->isNullValue(&result), S_OK);
    return result == VARIANT_TRUE;
}

TEST(KWBField, PropertiesComeFromTheLayoutElement) {
    auto set = openSet(listSchema("<KWB_Group Name='movie'><KWB_Value Name='title' Position='2' "
                                  "Default='t'/></KWB_Group><KWB_XML Name='x'/>"
                                  "<KWB_Attribute Name='id'/><KWB_Value/>"),
                       "<DOC><LIST><ITEM id=''/></LIST></DOC>");
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    const struct {
        const char *key;
        const char *tag;
        KWBFieldType type;
        bool null;
    } expected[] = {
        {"title[2].movie", "title", ftValue, true}, // bound to an element: null whatever its text
        {"x", "x", ftXML, true},                    // no data node
        {"id", "id", ftAttribute, false},           // an existing attribute, even empty
        {"", "", ftValue, true},
    };
    ASSERT_EQ(fieldCount(record.get()), 4);
    for (LONG i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto field = fieldAt(record.get(), i);
        EXPECT_EQ(keyOf(field.get()), expected[i].key);
        EXPECT_EQ(tagOf(field.get()), expected[i].tag);
        EXPECT_EQ(typeOf(field.get()), expected[i].type);
        EXPECT_EQ(isNull(field.get()), expected[i].null);
    }
    EXPECT_EQ(valueAt(record.get(), 0), "t");
}

TEST(KWBField, ValueAndAttributeWritesGoToTheDataDocument) {
    auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Attribute Name='id'/>"
                                  "<KWB_Value Name='b' Position='2'/><KWB_Value/>"),
                       "<DOC><LIST><ITEM><a>5</a><b>0</b></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    EXPECT_EQ(valueAt(record.get(), 0), "5");
    EXPECT_EQ(putValue(fieldAt(record.get(), 0).get(), "7"), S_OK);
    EXPECT_EQ(putValue(fieldAt(record.get(), 1).get(), "k&1"), S_OK);
    // Position 2 with one b: two elements are inserted after it, the first
    // with the (empty) default, and the field binds the second.
    EXPECT_EQ(putValue(fieldAt(record.get(), 2).get(), "9"), S_OK);
    // A field without a Name has nowhere to write.
    EXPECT_EQ(putValue(fieldAt(record.get(), 3).get(), "lost"), S_OK);
    EXPECT_EQ(dataXml(set.get()),
              "<DOC><LIST><ITEM id=\"k&amp;1\"><a>7</a><b>0</b><b/><b>9</b></ITEM></LIST></DOC>");
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"7", "k&1", "9", ""}));
    EXPECT_FALSE(isNull(fieldAt(record.get(), 1).get()));
}

// A value written where its elements are missing: the elements before the
// field's Position are made empty, the field's own element is made holding
// the value (none for an empty value); values that are not ASCII and values
// with markup characters alike.
TEST(KWBField, WritingMakesTheMissingElementsHoldingTheValue) {
    const struct {
        const char *value;
        const char *item;
    } cases[] = {
        {"9", "<ITEM><a>9</a><b/><b>9</b></ITEM>"},
        {"", "<ITEM><a/><b/><b/></ITEM>"},
        {"x<&>", "<ITEM><a>x&lt;&amp;&gt;</a><b/><b>x&lt;&amp;&gt;</b></ITEM>"},
        {"\xF0\x9F\x98\x80", "<ITEM><a>\xF0\x9F\x98\x80</a><b/><b>\xF0\x9F\x98\x80</b></ITEM>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b' Position='1'/>"),
                           "<DOC><LIST><ITEM/></LIST></DOC>");
        ASSERT_TRUE(set);
        auto record = recordAt(set.get(), 0);
        for (LONG i = 0; i < 2; ++i)
            EXPECT_EQ(putValue(fieldAt(record.get(), i).get(), c.value), S_OK);
        EXPECT_EQ(dataXml(set.get()), std::string("<DOC><LIST>") + c.item + "</LIST></DOC>");
        EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{c.value, c.value}));
    }
}

// Saved with saveSource and opened again from the file under the same schema.
ComPtr<IKWBRecordSet> savedAndReopened(IKWBRecordSet *set, const std::string &schema,
                                       const std::string &file) {
    const std::filesystem::path path = tempDir() / file;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(set->saveSource(bstr(path.c_str()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    auto reopened = newRecordSet();
    ok = VARIANT_FALSE;
    EXPECT_EQ(reopened->loadXml(Bstr::fromUtf8(schema), stXML, Bstr::fromUtf8(path.string()),
                                stPath, &ok),
              S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return ok ? reopened : nullptr;
}

// A value reads back exactly as it was written, blanks included, before and
// after a save and reload: "Rock" and "Rock " are two values, and a file name
// that begins with a blank keeps it.
TEST(KWBField, ValuesKeepTheirBlanksThroughSaveAndReload) {
    const std::string schema = listSchema("<KWB_Value Name='v'/><KWB_Attribute Name='a'/>");
    auto set = openSet(schema, "<DOC><LIST><ITEM/></LIST></DOC>");
    ASSERT_TRUE(set);
    const char *values[] = {"  x  ", "Rock ", " lead.xml", "\tx\r\n", "a  b", "plain"};
    for (const char *value : values) {
        SCOPED_TRACE(std::string("[") + value + "]");
        auto record = recordAt(set.get(), 0);
        ASSERT_EQ(putValue(fieldAt(record.get(), 0).get(), value), S_OK);
        ASSERT_EQ(putValue(fieldAt(record.get(), 1).get(), value), S_OK);
        EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{value, value}));
        auto reopened = savedAndReopened(set.get(), schema, "blanks.xml");
        ASSERT_TRUE(reopened);
        EXPECT_EQ(valuesOf(recordAt(reopened.get(), 0).get()),
                  (std::vector<std::string>{value, value}));
    }
    // Text split by markup inside a value element is read whole.
    auto mixed = openSet(schema, "<DOC><LIST><ITEM><v> a <![CDATA[ b ]]><!-- c --> d </v>"
                                 "</ITEM></LIST></DOC>");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(valueAt(recordAt(mixed.get(), 0).get(), 0), " a  b  d ");
}

// A value of 10 MB, past the parser's text limit for documents given as
// text, is saved and read back whole with the records after it.
TEST(KWBField, AValuePastTheParserLimitSavesAndReloadsWhole) {
    const std::string schema = listSchema("<KWB_Value Name='v'/>");
    auto set =
        openSet(schema, "<DOC><LIST><ITEM><v/></ITEM><ITEM><v>after</v></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    const std::string big = std::string(10'000'000, 'x') + "<&>";
    ASSERT_EQ(putValue(fieldAt(recordAt(set.get(), 0).get(), 0).get(), big.c_str()), S_OK);
    auto reopened = savedAndReopened(set.get(), schema, "big.xml");
    ASSERT_TRUE(reopened);
    LONG count = 0;
    EXPECT_EQ(reopened->get_count(&count), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(valueAt(recordAt(reopened.get(), 0).get(), 0) == big);
    EXPECT_EQ(valueAt(recordAt(reopened.get(), 1).get(), 0), "after");
}

// Characters XML cannot hold are refused where a value is set, with error
// info, the data as it was (no element made for a field that had none), so
// that nothing the store saves is unreadable.
TEST(KWBField, CharactersXmlCannotHoldAreRefusedAndTheDataKept) {
    const std::string data = "<DOC><LIST><ITEM a=\"old\"><v>old</v></ITEM></LIST></DOC>";
    auto set = openSet(listSchema("<KWB_Value Name='v'/><KWB_Attribute Name='a'/>"
                                  "<KWB_Value Name='missing'/>"),
                       data);
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    const std::u16string bad[] = {u"a\u0001", u"\u001F", u"x\uFFFF",
                                  u"x" + std::u16string(1, char16_t(0xD800))};
    for (LONG index : {0, 1, 2}) {
        for (const std::u16string &value : bad) {
            SCOPED_TRACE(index);
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(fieldAt(record.get(), index)->put_value(Bstr(value)), E_INVALIDARG);
            EXPECT_NE(kiv::test::errorDescription(), "");
            EXPECT_EQ(dataXml(set.get()), data);
        }
    }
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"old", "old", ""}));
}

// Every character XML holds is taken, also where the value makes the
// field's element: tabs, line feeds, the last characters before U+FFFE and
// characters beyond the BMP (a surrogate pair).
TEST(KWBField, CharactersXmlHoldsAreWrittenIntoNewAndExistingElements) {
    const std::u16string good[] = {u"\tx\n", u"\uD7FF\uE000\uFFFD", u"x\U0001F600y"};
    for (const std::u16string &value : good) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(value));
        auto set = openSet(listSchema("<KWB_Value Name='v'/><KWB_Value Name='missing'/>"),
                           "<DOC><LIST><ITEM><v>old</v></ITEM></LIST></DOC>");
        ASSERT_TRUE(set);
        auto record = recordAt(set.get(), 0);
        for (LONG index : {0, 1}) {
            ASSERT_EQ(fieldAt(record.get(), index)->put_value(Bstr(value)), S_OK);
            Bstr stored;
            ASSERT_EQ(fieldAt(record.get(), index)->get_value(stored.put()), S_OK);
            EXPECT_EQ(stored.view(), value);
        }
    }
}

TEST(KWBField, PutCreatesMissingElementsWithTheDefaultBeforeTheInsertionPoint) {
    auto layout = parseXml("<KWB_Mapping Name='E'><KWB_Value Name='a'/>"
                           "<KWB_Value Name='p' Position='2' Default='0'/><KWB_Value Name='z'/>"
                           "</KWB_Mapping>");
    auto data = parseXml("<E><a/><p>first</p><z/></E>");
    ComPtr<IXMLDOMNodeList> fieldElements;
    layout->getElementsByTagName(bstr("KWB_Value"), fieldElements.put());
    ComPtr<IXMLDOMNode> fieldElement;
    fieldElements->get_item(1, fieldElement.put());
    ComPtr<IXMLDOMElement> owner;
    data->get_documentElement(owner.put());

    ComPtr<IKWBField> field;
    ASSERT_EQ(trove2::createKWBField(field.put()), S_OK);
    auto setup = field.as<trove2::IKWBFieldSetup>();
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->setSchemaElement(fieldElement.get()), S_OK);
    ASSERT_EQ(setup->setOwnerElement(owner.get()), S_OK);
    ASSERT_EQ(setup->setDataDocument(data.get()), S_OK);
    EXPECT_EQ(typeOf(field.get()), ftValue);
    EXPECT_EQ(valueOf(field.get()), "0");
    EXPECT_EQ(putValue(field.get(), "9"), S_OK);
    EXPECT_EQ(xmlOfNode(rootNode(data.get()).get()), "<E><a/><p>first</p><p>0</p><p>9</p><z/></E>");
    EXPECT_EQ(valueOf(field.get()), "9");
}

// Fields of a bound record given layout elements by hand, one element
// given to two fields, again to one of them, and none: each field answers by
// the element it was given last, and the fields left alone (in a group and
// out of it) by their own elements of the layout.
TEST(KWBField, BoundFieldsAnswerByTheLayoutElementGivenThemLast) {
    auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Group Name='g'>"
                                  "<KWB_Attribute Name='k'/><KWB_Value Name='v'/></KWB_Group>"
                                  "<KWB_XML Name='m'/>"),
                       "<DOC><LIST><ITEM><a>1</a><g k='2'><v>3</v></g><m/></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    auto record = recordAt(set.get(), 0);
    ASSERT_EQ(fieldCount(record.get()), 4);
    auto layout = parseXml("<KWB_Mapping><KWB_Value Name='x' Default='dx'/><KWB_XML Name='y'/>"
                           "</KWB_Mapping>");
    ComPtr<IXMLDOMNode> x, y;
    ASSERT_EQ(rootNode(layout.get())->get_firstChild(x.put()), S_OK);
    ASSERT_EQ(x->get_nextSibling(y.put()), S_OK);
    auto give = [&](LONG index, IXMLDOMNode *element) {
        auto setup = fieldAt(record.get(), index).as<trove2::IKWBFieldSetup>();
        ASSERT_TRUE(setup);
        ASSERT_EQ(setup->setSchemaElement(element), S_OK);
    };
    auto seen = [&] {
        std::string out;
        for (LONG i = 0; i < fieldCount(record.get()); ++i) {
            ComPtr<IKWBField> field = fieldAt(record.get(), i);
            Bstr tag;
            field->get_tagName(tag.put());
            out += tag.utf8() + ":" + std::to_string(typeOf(field.get())) + " ";
        }
        return out;
    };
    EXPECT_EQ(seen(), "a:1 k:2 v:1 m:3 ");
    give(0, y.get());
    give(2, x.get());
    EXPECT_EQ(seen(), "y:3 k:2 x:1 m:3 ");
    give(3, y.get());
    give(0, x.get());
    EXPECT_EQ(seen(), "x:1 k:2 x:1 y:3 ");
    give(1, nullptr);
    EXPECT_EQ(seen(), "x:1 :2 x:1 y:3 ");
}

// Records of one scan bound alike (a record whose group the binding made
// among them) and one bound otherwise (an element of another name, whose
// group is not entered): a record given a layout element, an owner or a node
// of another document by hand answers by them, and the records bound like
// it, before and after it, still answer and write by their own.
TEST(KWBField, RecordsBoundAlikeKeepTheirFieldsApartWhenOneIsChangedByHand) {
    auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Group Name='g'>"
                                  "<KWB_Value Name='v' Default='d'/></KWB_Group>"),
                       "<DOC><LIST><ITEM><a>1</a><g><v>2</v></g></ITEM>"
                       "<ITEM><a>3</a><g><v>4</v></g></ITEM><OTHER><a>5</a></OTHER>"
                       "<ITEM><a>6</a><g><v>7</v></g></ITEM><ITEM><a>8</a></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    LONG count = 0;
    ASSERT_EQ(set->get_count(&count), S_OK);
    ASSERT_EQ(count, 5);
    auto seen = [&](LONG index) {
        auto record = recordAt(set.get(), index);
        std::string out;
        for (LONG i = 0; i < fieldCount(record.get()); ++i) {
            ComPtr<IKWBField> field = fieldAt(record.get(), i);
            Bstr tag;
            field->get_tagName(tag.put());
            out += tag.utf8() + ":" + std::to_string(typeOf(field.get())) + "=" +
                   valueOf(field.get()) + " ";
        }
        return out;
    };
    const std::vector<std::string> bound = {"a:1=1 v:1=2 ", "a:1=3 v:1=4 ", "a:1=5 ",
                                            "a:1=6 v:1=7 ", "a:1=8 v:1=d "};
    for (LONG i = 0; i < count; ++i)
        EXPECT_EQ(seen(i), bound[i]) << "record " << i;

    auto layout = parseXml("<KWB_Mapping><KWB_Value Name='x' Default='dx'/><KWB_XML Name='y'/>"
                           "</KWB_Mapping>");
    ComPtr<IXMLDOMNode> x, y;
    ASSERT_EQ(rootNode(layout.get())->get_firstChild(x.put()), S_OK);
    ASSERT_EQ(x->get_nextSibling(y.put()), S_OK);
    auto other = parseXml("<O><w>9</w></O>");
    ComPtr<IXMLDOMNode> w;
    ASSERT_EQ(rootNode(other.get())->get_firstChild(w.put()), S_OK);
    auto setupOf = [&](LONG record, LONG index) {
        return fieldAt(recordAt(set.get(), record).get(), index).as<trove2::IKWBFieldSetup>();
    };
    // Record 1: its first field given a layout element and a node of
    // another document, its second a layout element of another type.
    auto first = setupOf(1, 0), second = setupOf(1, 1);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->setSchemaElement(x.get()), S_OK);
    ASSERT_EQ(first->setDataNode(w.get()), S_OK);
    ASSERT_EQ(second->setSchemaElement(y.get()), S_OK);
    // Record 3: its second field without a node, owned by the element of
    // record 2.
    ComPtr<IKWBConnection> connection;
    ComPtr<IUnknown> source;
    ASSERT_EQ(set->get_connection(connection.put()), S_OK);
    ASSERT_EQ(connection->get_documentSource(source.put()), S_OK);
    ComPtr<IXMLDOMElement> otherItem;
    ASSERT_EQ(source.as<IXMLDOMDocument>()->get_documentElement(otherItem.put()), S_OK);
    ComPtr<IXMLDOMNodeList> found;
    ComPtr<IXMLDOMNode> owner;
    ASSERT_EQ(otherItem->getElementsByTagName(bstr("OTHER"), found.put()), S_OK);
    ASSERT_EQ(found->get_item(0, owner.put()), S_OK);
    auto third = setupOf(3, 1);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->setDataNode(nullptr), S_OK);
    ASSERT_EQ(third->setOwnerElement(owner.get()), S_OK);

    EXPECT_EQ(seen(0), bound[0]);
    EXPECT_EQ(seen(1), "x:1=9 y:3=<v>4</v> ");
    EXPECT_EQ(seen(2), bound[2]);
    EXPECT_EQ(seen(3), "a:1=6 v:1=d ");
    EXPECT_EQ(seen(4), bound[4]);

    // Writes go to each record's own nodes; record 3's value element is made
    // in its new owner.
    for (LONG i : {0, 3, 4})
        ASSERT_EQ(putValue(fieldAt(recordAt(set.get(), i).get(), 1).get(),
                           ("n" + std::to_string(i)).c_str()),
                  S_OK);
    ASSERT_EQ(putValue(fieldAt(recordAt(set.get(), 1).get(), 0).get(), "o"), S_OK);
    EXPECT_EQ(xmlOfNode(rootNode(other.get()).get()), "<O><w>o</w></O>");
    EXPECT_EQ(dataXml(set.get()),
              "<DOC><LIST><ITEM><a>1</a><g><v>n0</v></g></ITEM>"
              "<ITEM><a>3</a><g><v>4</v></g></ITEM><OTHER><v>n3</v><a>5</a></OTHER>"
              "<ITEM><a>6</a><g><v>7</v></g></ITEM><ITEM><a>8</a><g><v>n4</v></g></ITEM></LIST>"
              "</DOC>");
}

TEST(KWBField, XmlFieldWritesAttributesAndContentOfTheGivenMarkup) {
    auto set = openSet(listSchema("<KWB_Value Name='t'/><KWB_XML Name='movie'/>"
                                  "<KWB_Value Name='z'/>"),
                       "<DOC><LIST><ITEM><t>1</t><z>2</z></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    auto movie = fieldAt(recordAt(set.get(), 0).get(), 1);
    EXPECT_EQ(valueOf(movie.get()), "<movie/>");
    const char *markup = "<movie id=\"1\"><t>x</t></movie>";
    EXPECT_EQ(putValue(movie.get(), markup), S_OK);
    EXPECT_EQ(valueOf(movie.get()), markup);
    EXPECT_EQ(dataXml(set.get()),
              "<DOC><LIST><ITEM><t>1</t><movie id=\"1\"><t>x</t></movie><z>2</z></ITEM></LIST>"
              "</DOC>");
    // The root's own name is not used: writing back what was read keeps it.
    EXPECT_EQ(putValue(movie.get(), "<other k=\"v\">text<b/></other>"), S_OK);
    EXPECT_EQ(valueOf(movie.get()), "<movie k=\"v\">text<b/></movie>");
}

TEST(KWBField, XmlFieldRefusesMarkupThatIsNotWellFormed) {
    const char *data = "<DOC><LIST><ITEM><m a=\"1\"><b/>keep</m></ITEM></LIST></DOC>";
    const struct {
        const char *layout;
        const char *value;
        HRESULT hr;
        const char *after;
    } cases[] = {
        {"<KWB_XML Name='m'/>", "<oops", E_INVALIDARG, data},
        {"<KWB_XML Name='m'/>", "plain text", E_INVALIDARG, data},
        {"<KWB_XML Name='m'/>", "<a/><b/>", E_INVALIDARG, data},
        // A field without its element creates nothing for bad markup.
        {"<KWB_XML Name='n'/>", "<oops", E_INVALIDARG, data},
        // Empty text still empties the element.
        {"<KWB_XML Name='m'/>", "", S_OK, "<DOC><LIST><ITEM><m/></ITEM></LIST></DOC>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " <- " + c.value);
        auto set = openSet(listSchema(c.layout), data);
        ASSERT_TRUE(set);
        auto field = fieldAt(recordAt(set.get(), 0).get(), 0);
        EXPECT_EQ(putValue(field.get(), c.value), c.hr);
        EXPECT_EQ(dataXml(set.get()), xmlOfNode(rootNode(parseXml(c.after).get()).get()));
    }
}

struct CleanupCase {
    const char *name;
    const char *layout;
    const char *item; // the ITEM element
    LONG field;
    const char *afterCleanup; // ITEM after cleanup of that field
    const char *afterSweep;   // the whole document after a sweep that follows
};

const CleanupCase cleanupCases[] = {
    {"empty last element goes", "<KWB_Value Name='a'/>", "<ITEM><k>1</k><a/></ITEM>", 0,
     "<ITEM><k>1</k></ITEM>", "<DOC><LIST><ITEM><k>1</k></ITEM></LIST></DOC>"},
    {"empty element followed by another stays", "<KWB_Value Name='a'/>",
     "<ITEM><a/><b>1</b></ITEM>", 0, "<ITEM><a/><b>1</b></ITEM>", nullptr},
    {"empty element of a repeated field stays", "<KWB_Value Name='a' Position='0'/>",
     "<ITEM><k>1</k><a/></ITEM>", 0, "<ITEM><k>1</k><a/></ITEM>", nullptr},
    {"element with text stays", "<KWB_Value Name='a'/>", "<ITEM><a>x</a></ITEM>", 0,
     "<ITEM><a>x</a></ITEM>", nullptr},
    {"empty attribute goes", "<KWB_Attribute Name='id'/>", "<ITEM id='' k='1'/>", 0,
     "<ITEM k=\"1\"/>", nullptr},
    {"XML element with a child element but no text stays", "<KWB_XML Name='m'/>",
     "<ITEM><k>1</k><m><c/></m></ITEM>", 0, "<ITEM><k>1</k><m><c/></m></ITEM>", nullptr},
    {"XML element with an attribute stays", "<KWB_XML Name='m'/>",
     "<ITEM><k>1</k><m c='1'/></ITEM>", 0, "<ITEM><k>1</k><m c=\"1\"/></ITEM>", nullptr},
    {"empty XML element goes", "<KWB_XML Name='m'/>", "<ITEM><k>1</k><m/></ITEM>", 0,
     "<ITEM><k>1</k></ITEM>", nullptr},
    {"an emptied record element is swept up to the root", "<KWB_Value Name='a'/>",
     "<ITEM><a/></ITEM>", 0, "<ITEM/>", "<DOC/>"},
    {"an emptied group goes, the record with content stays",
     "<KWB_Value Name='k'/><KWB_Group Name='g'><KWB_Value Name='v'/></KWB_Group>",
     "<ITEM><k>1</k><g><v/></g></ITEM>", 1, "<ITEM><k>1</k><g/></ITEM>",
     "<DOC><LIST><ITEM><k>1</k></ITEM></LIST></DOC>"},
    {"an emptied group followed by one of its name stays",
     "<KWB_Group Name='g' Position='0'><KWB_Value Name='v'/></KWB_Group>",
     "<ITEM><g><v/></g><g><v>1</v></g></ITEM>", 0, "<ITEM><g/><g><v>1</v></g></ITEM>",
     "<DOC><LIST><ITEM><g/><g><v>1</v></g></ITEM></LIST></DOC>"},
};

TEST(KWBField, CleanupAndSweepRemoveWhatIsEmpty) {
    for (const auto &c : cleanupCases) {
        SCOPED_TRACE(c.name);
        auto set =
            openSet(listSchema(c.layout), std::string("<DOC><LIST>") + c.item + "</LIST></DOC>");
        ASSERT_TRUE(set);
        auto field = fieldAt(recordAt(set.get(), 0).get(), c.field);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->cleanup(), S_OK);
        EXPECT_EQ(dataXml(set.get()),
                  "<DOC><LIST>" + xmlOfNode(rootNode(parseXml(c.afterCleanup).get()).get()) +
                      "</LIST></DOC>");
        if (c.afterSweep) {
            EXPECT_EQ(field->sweep(), S_OK);
            EXPECT_EQ(dataXml(set.get()), c.afterSweep);
        }
    }
}

TEST(KWBField, EmptyFieldReadsEmptyAndIgnoresWrites) {
    ComPtr<IKWBField> field;
    ASSERT_EQ(trove2::createKWBField(field.put()), S_OK);
    EXPECT_EQ(valueOf(field.get()), "");
    EXPECT_EQ(putValue(field.get(), "x"), S_OK);
    EXPECT_EQ(valueOf(field.get()), "");
    EXPECT_TRUE(isNull(field.get()));
    EXPECT_EQ(keyOf(field.get()), "");
    EXPECT_EQ(tagOf(field.get()), "");
    EXPECT_EQ(typeOf(field.get()), ftUnknown);
    EXPECT_EQ(field->cleanup(), S_OK);
    EXPECT_EQ(field->sweep(), S_OK);
}

TEST(KWBFields, RemoveReturnsTheItemMovingIntoThePlace) {
    ComPtr<IKWBFields> fields;
    ASSERT_EQ(trove2::createKWBFields(fields.put()), S_OK);
    ComPtr<IKWBField> a, b, added;
    trove2::createKWBField(a.put());
    trove2::createKWBField(b.put());
    EXPECT_EQ(fields->add(a.get(), added.put()), S_OK);
    EXPECT_EQ(added.get(), a.get());
    EXPECT_EQ(fields->add(nullptr, added.put()), S_OK);
    EXPECT_FALSE(added);
    fields->add(b.get(), nullptr);

    ComPtr<IKWBField> next;
    EXPECT_EQ(fields->remove(5, next.put()), S_OK);
    EXPECT_FALSE(next);
    EXPECT_EQ(fields->remove(0, next.put()), S_OK);
    EXPECT_EQ(next.get(), b.get());
    EXPECT_EQ(fields->remove(0, next.put()), S_OK);
    EXPECT_FALSE(next);
    LONG count = -1;
    fields->get_count(&count);
    EXPECT_EQ(count, 0);
}

class RecordOfThree : public ::testing::Test {
  protected:
    void SetUp() override {
        set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/>"
                                 "<KWB_Value Name='c'/>"),
                      "<DOC><LIST><ITEM><a>A</a><b>B</b><c>C</c></ITEM></LIST></DOC>");
        ASSERT_TRUE(set);
        record = recordAt(set.get(), 0);
        ASSERT_TRUE(record);
    }
    ComPtr<IKWBRecordSet> set;
    ComPtr<IKWBRecord> record;
};

TEST_F(RecordOfThree, CloneSharesDefinitionAndFieldObjects) {
    ComPtr<IKWBRecord> copy;
    ASSERT_EQ(record->clone(copy.put()), S_OK);
    ASSERT_TRUE(copy);
    ComPtr<IKWBFields> own, copied;
    record->get_fields(own.put());
    copy->get_fields(copied.put());
    EXPECT_NE(own.get(), copied.get());
    for (LONG i = 0; i < 3; ++i)
        EXPECT_EQ(fieldAt(copy.get(), i).get(), fieldAt(record.get(), i).get());
    EXPECT_EQ(putValue(fieldAt(copy.get(), 1).get(), "b2"), S_OK);
    EXPECT_EQ(valueAt(record.get(), 1), "b2");

    ComPtr<IKWBRecord> bare, none;
    trove2::createKWBRecord(bare.put());
    EXPECT_EQ(bare->clone(none.put()), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(RecordOfThree, ExtractRestrictsAndReordersByDefinitionIndex) {
    const struct {
        const char *name;
        std::initializer_list<LONG> indexes;
        VARIANT_BOOL fold;
        std::vector<std::string> values;
    } cases[] = {
        {"reordered", {2, 0}, VARIANT_FALSE, {"C", "A"}},
        {"unknown index gives an empty field", {2, 0, 7}, VARIANT_FALSE, {"C", "A", ""}},
        {"unknown index folded away", {2, 0, 7}, VARIANT_TRUE, {"C", "A"}},
        {"any non-zero fold folds", {7, 1}, 1, {"B"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IKWBRecord> copy;
        ASSERT_EQ(record->clone(copy.put()), S_OK);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(copy->extract(definitionsWithIndexes(c.indexes).get(), c.fold, &result), S_OK);
        EXPECT_EQ(result, VARIANT_TRUE);
        EXPECT_EQ(valuesOf(copy.get()), c.values);
        ComPtr<IKWBRecordDefinitions> definitions;
        copy->getDefinitions(definitions.put());
        LONG count = -1;
        definitions->get_count(&count);
        EXPECT_EQ(count, fieldCount(copy.get()));
    }
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(record->extract(nullptr, VARIANT_FALSE, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(fieldCount(record.get()), 3);
}

TEST(KWBRecord, ExtractKeepsDefinitionsAndFieldsAligned) {
    // Three definitions over two fields: a definition without a field gets an
    // empty one in the extracted record, so definition k still describes field k.
    ComPtr<IKWBFields> fields;
    trove2::createKWBFields(fields.put());
    auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/>"),
                       "<DOC><LIST><ITEM><a>A</a><b>B</b></ITEM></LIST></DOC>");
    ASSERT_TRUE(set);
    auto source = recordAt(set.get(), 0);
    fields->add(fieldAt(source.get(), 0).get(), nullptr);
    fields->add(fieldAt(source.get(), 1).get(), nullptr);
    ComPtr<IKWBRecord> record;
    trove2::createKWBRecord(record.put());
    auto setup = record.as<trove2::IKWBRecordSetup>();
    ASSERT_TRUE(setup);
    setup->setDefinitions(definitionsWithIndexes({0, 5, 1}).get());
    setup->setFields(fields.get());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(record->extract(definitionsWithIndexes({1, 5}).get(), VARIANT_TRUE, &result), S_OK);
    EXPECT_EQ(valuesOf(record.get()), (std::vector<std::string>{"", "B"}));
    ComPtr<IKWBRecordDefinitions> definitions;
    record->getDefinitions(definitions.put());
    std::vector<LONG> indexes;
    for (LONG i = 0; i < 2; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        definitions->get_item(i, definition.put());
        LONG index = -1;
        if (definition)
            definition->get_index(&index);
        indexes.push_back(index);
    }
    EXPECT_EQ(indexes, (std::vector<LONG>{1, 5}));
}

} // namespace
} // namespace trove2test
