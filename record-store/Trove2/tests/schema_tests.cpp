// KWBSchema: loading, in-place resolution, saving, clones; KWBSchemas.
#include "TestSupport.h"

#include "NodeHelper.h"
#include "internal.h"

#include <gtest/gtest.h>

#include <fstream>

namespace trove2test {
namespace {

// Goes through Trove's createSchema because KWBSchema cannot be created by its own CLSID. On
// failure the expectation is recorded and an empty pointer comes back, so a caller that must not
// go on has to assert on the result. The local Trove pointer is released on return; the schema
// keeps its factory alive by itself.
ComPtr<IKWBSchema> newSchema() {
    auto trove = create<ITrove>("Trove2.Trove");
    ComPtr<IKWBSchema> schema;
    if (trove) {
        EXPECT_EQ(trove->createSchema(schema.put()), S_OK);
    }
    return schema;
}

// The property hands out IUnknown, so the document interface has to be queried from it. The
// HRESULT is not looked at; callers judge by whether a document came back.
ComPtr<IXMLDOMDocument> documentOf(IKWBSchema *schema) {
    ComPtr<IUnknown> unknown;
    schema->get_schemaDoc(unknown.put());
    return unknown.as<IXMLDOMDocument>();
}

// Turns a null node into the text "(null)", so that a missing node can be compared with EXPECT_EQ
// like any other XML.
std::string xmlOf(IXMLDOMNode *node) {
    if (!node)
        return "(null)";
    Bstr xml;
    node->get_xml(xml.put());
    return xml.utf8();
}

// Keeps two empty states apart: "(no document)" when the schema holds none, and "(null)" when it
// holds a document without a root element, as after a parse failure. A prolog or comments outside
// the root are not part of the result.
std::string rootXml(IKWBSchema *schema) {
    auto document = documentOf(schema);
    if (!document)
        return "(no document)";
    ComPtr<IXMLDOMElement> root;
    document->get_documentElement(root.put());
    return xmlOf(root.get());
}

// Serialises the node behind the schema property, or gives "(null)" when there is none, which is
// the form the resolvedNode column expects.
std::string resolvedNodeXml(IKWBSchema *schema) {
    ComPtr<IUnknown> unknown;
    schema->get_schema(unknown.put());
    return xmlOf(unknown.as<IXMLDOMNode>().get());
}

// Both outcomes of a load are kept because they vary separately: a refused schema gives S_OK with
// VARIANT_FALSE, while malformed text gives E_POINTER with VARIANT_FALSE.
struct Loaded {
    HRESULT hr;
    VARIANT_BOOL result;
};

Loaded loadText(IKWBSchema *schema, const std::string &text) {
    // The starting result 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a load that
    // never writes its result fails a comparison with either.
    Loaded l{E_FAIL, 1};
    l.hr = schema->loadXml(Bstr::fromUtf8(text), stXML, &l.result);
    return l;
}

// One schema text and what it must look like after loading. Inputs quote attributes with
// apostrophes and the expected texts with double quotes, because the latter are compared with what
// the DOM serialises, character for character, including attribute order.
struct ResolutionCase {
    const char *name;
    const char *schema;
    const char *resolved;     // the root element after resolution
    const char *resolvedNode; // the schema property, "(null)" when none
};

// Rules the rows pin down: a Length of n becomes n copies with Position 0 to n-1 in place of
// Length, and 0, negative or non-numeric text counts as 1. " 2 rows" gives 2. Repeated groups also
// gain an empty Refer, and a group with Refer is left as written, so resolved output is not
// repeated again. Inner repetitions are expanded within each outer copy: Length 2 around Length 2
// gives four fields. The mapping is named after the last KWB_Scan, else after the root element; an
// empty mapping gets no name.
const ResolutionCase resolutionCases[] = {
    {"repeated field under two scan steps",
     "<R><KWB_Target><KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan></KWB_Target>"
     "<KWB_Mapping><KWB_Value Name='a' Length='3'/></KWB_Mapping></R>",
     "<R><KWB_Target><KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan></KWB_Target>"
     "<KWB_Mapping Name=\"ITEM\"><KWB_Value Name=\"a\" Position=\"0\"/>"
     "<KWB_Value Name=\"a\" Position=\"1\"/><KWB_Value Name=\"a\" Position=\"2\"/>"
     "</KWB_Mapping></R>",
     "<KWB_Value Name=\"a\" Position=\"0\"/>"},
    {"Length 0", "<R><KWB_Mapping><KWB_Value Name='a' Length='0'/></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Value Name=\"a\" Position=\"0\"/></KWB_Mapping></R>",
     "<KWB_Value Name=\"a\" Position=\"0\"/>"},
    {"negative Length", "<R><KWB_Mapping><KWB_XML Name='a' Length='-4'/></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_XML Name=\"a\" Position=\"0\"/></KWB_Mapping></R>",
     "<KWB_XML Name=\"a\" Position=\"0\"/>"},
    {"Length that is no number",
     "<R><KWB_Mapping><KWB_Attribute Name='a' Length='many'/></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Attribute Name=\"a\" Position=\"0\"/></KWB_Mapping></R>",
     "<KWB_Attribute Name=\"a\" Position=\"0\"/>"},
    {"Length read as atol reads it",
     "<R><KWB_Mapping><KWB_Value Name='a' Length=' 2 rows'/></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Value Name=\"a\" Position=\"0\"/>"
     "<KWB_Value Name=\"a\" Position=\"1\"/></KWB_Mapping></R>",
     "<KWB_Value Name=\"a\" Position=\"0\"/>"},
    {"group times field",
     "<R><KWB_Mapping><KWB_Group Name='g' Length='2'><KWB_Value Name='x' Length='2'/>"
     "</KWB_Group></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\">"
     "<KWB_Group Name=\"g\" Position=\"0\" Refer=\"\"><KWB_Value Name=\"x\" Position=\"0\"/>"
     "<KWB_Value Name=\"x\" Position=\"1\"/></KWB_Group>"
     "<KWB_Group Name=\"g\" Position=\"1\" Refer=\"\"><KWB_Value Name=\"x\" Position=\"0\"/>"
     "<KWB_Value Name=\"x\" Position=\"1\"/></KWB_Group></KWB_Mapping></R>",
     "<KWB_Group Name=\"g\" Position=\"0\" Refer=\"\"><KWB_Value Name=\"x\" Position=\"0\"/>"
     "<KWB_Value Name=\"x\" Position=\"1\"/></KWB_Group>"},
    {"nested groups and the fields after them",
     "<R><KWB_Mapping><KWB_Group Name='o' Length='2'><KWB_Group Name='i' Length='2'>"
     "<KWB_Value Name='v'/></KWB_Group></KWB_Group><KWB_Value Name='t' Length='2'/>"
     "</KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\">"
     "<KWB_Group Name=\"o\" Position=\"0\" Refer=\"\">"
     "<KWB_Group Name=\"i\" Position=\"0\" Refer=\"\"><KWB_Value Name=\"v\"/></KWB_Group>"
     "<KWB_Group Name=\"i\" Position=\"1\" Refer=\"\"><KWB_Value Name=\"v\"/></KWB_Group>"
     "</KWB_Group>"
     "<KWB_Group Name=\"o\" Position=\"1\" Refer=\"\">"
     "<KWB_Group Name=\"i\" Position=\"0\" Refer=\"\"><KWB_Value Name=\"v\"/></KWB_Group>"
     "<KWB_Group Name=\"i\" Position=\"1\" Refer=\"\"><KWB_Value Name=\"v\"/></KWB_Group>"
     "</KWB_Group>"
     "<KWB_Value Name=\"t\" Position=\"0\"/><KWB_Value Name=\"t\" Position=\"1\"/>"
     "</KWB_Mapping></R>",
     "<KWB_Group Name=\"o\" Position=\"0\" Refer=\"\">"
     "<KWB_Group Name=\"i\" Position=\"0\" Refer=\"\"><KWB_Value Name=\"v\"/></KWB_Group>"
     "<KWB_Group Name=\"i\" Position=\"1\" Refer=\"\"><KWB_Value Name=\"v\"/></KWB_Group>"
     "</KWB_Group>"},
    {"a group with Refer is left as written",
     "<R><KWB_Mapping><KWB_Group Name='g' Refer='x' Length='3'><KWB_Value Name='v' "
     "Length='2'/></KWB_Group></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Group Name=\"g\" Refer=\"x\" Length=\"3\">"
     "<KWB_Value Name=\"v\" Length=\"2\"/></KWB_Group></KWB_Mapping></R>",
     "<KWB_Group Name=\"g\" Refer=\"x\" Length=\"3\"><KWB_Value Name=\"v\" Length=\"2\"/>"
     "</KWB_Group>"},
    {"an empty Refer counts too",
     "<R><KWB_Mapping><KWB_Group Name='g' Refer='' Length='3'><KWB_Value Name='v'/>"
     "</KWB_Group></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Group Name=\"g\" Refer=\"\" Length=\"3\">"
     "<KWB_Value Name=\"v\"/></KWB_Group></KWB_Mapping></R>",
     "<KWB_Group Name=\"g\" Refer=\"\" Length=\"3\"><KWB_Value Name=\"v\"/></KWB_Group>"},
    {"a group without children is left as written",
     "<R><KWB_Mapping><KWB_Group Name='g' Length='3'/><KWB_Value Name='a' Length='2'/>"
     "</KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Group Name=\"g\" Length=\"3\"/>"
     "<KWB_Value Name=\"a\" Position=\"0\"/><KWB_Value Name=\"a\" Position=\"1\"/>"
     "</KWB_Mapping></R>",
     "<KWB_Group Name=\"g\" Length=\"3\"/>"},
    {"without KWB_Scan the record is named like the schema root",
     "<Option_scheme><KWB_Target/><KWB_Mapping><KWB_Value Name='PORT'/></KWB_Mapping>"
     "</Option_scheme>",
     "<Option_scheme><KWB_Target/><KWB_Mapping Name=\"Option_scheme\">"
     "<KWB_Value Name=\"PORT\"/></KWB_Mapping></Option_scheme>",
     "<KWB_Value Name=\"PORT\"/>"},
    {"the record name replaces an author's Name; the last of two targets counts",
     "<R><KWB_Target><KWB_Scan>A</KWB_Scan></KWB_Target><KWB_Target><KWB_Scan>B</KWB_Scan>"
     "<!--KWB_Scan--><Other>C</Other></KWB_Target><KWB_Mapping Name='old'>"
     "<KWB_Value Name='a'/></KWB_Mapping></R>",
     "<R><KWB_Target><KWB_Scan>A</KWB_Scan></KWB_Target><KWB_Target><KWB_Scan>B</KWB_Scan>"
     "<!--KWB_Scan--><Other>C</Other></KWB_Target><KWB_Mapping Name=\"B\">"
     "<KWB_Value Name=\"a\"/></KWB_Mapping></R>",
     "<KWB_Value Name=\"a\"/>"},
    {"two mappings: only the last is resolved",
     "<R><KWB_Mapping><KWB_Value Name='a' Length='2'/></KWB_Mapping>"
     "<KWB_Mapping><KWB_Value Name='b' Length='2'/></KWB_Mapping></R>",
     "<R><KWB_Mapping><KWB_Value Name=\"a\" Length=\"2\"/></KWB_Mapping>"
     "<KWB_Mapping Name=\"R\"><KWB_Value Name=\"b\" Position=\"0\"/>"
     "<KWB_Value Name=\"b\" Position=\"1\"/></KWB_Mapping></R>",
     "<KWB_Value Name=\"b\" Position=\"0\"/>"},
    {"two mappings, the last empty: no resolved node",
     "<R><KWB_Mapping><KWB_Value Name='a' Length='2'/></KWB_Mapping><KWB_Mapping/></R>",
     "<R><KWB_Mapping><KWB_Value Name=\"a\" Length=\"2\"/></KWB_Mapping><KWB_Mapping/></R>",
     "(null)"},
    {"no mapping", "<R><KWB_Target><KWB_Scan>X</KWB_Scan></KWB_Target></R>",
     "<R><KWB_Target><KWB_Scan>X</KWB_Scan></KWB_Target></R>", "(null)"},
    {"comments and text between fields are passed over",
     "<R><KWB_Mapping><!--first--><KWB_Value Name='a' Length='2'/><!--c-->stray"
     "<KWB_Value Name='b' Length='2'/></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><!--first--><KWB_Value Name=\"a\" Position=\"0\"/>"
     "<KWB_Value Name=\"a\" Position=\"1\"/><!--c-->stray<KWB_Value Name=\"b\" Position=\"0\"/>"
     "<KWB_Value Name=\"b\" Position=\"1\"/></KWB_Mapping></R>",
     "<!--first-->"},
    {"a group whose only child is a comment is still repeated",
     "<R><KWB_Mapping><KWB_Group Name='g' Length='2'><!--c--></KWB_Group></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Group Name=\"g\" Position=\"0\" Refer=\"\"><!--c-->"
     "</KWB_Group><KWB_Group Name=\"g\" Position=\"1\" Refer=\"\"><!--c--></KWB_Group>"
     "</KWB_Mapping></R>",
     "<KWB_Group Name=\"g\" Position=\"0\" Refer=\"\"><!--c--></KWB_Group>"},
    {"fields without Length keep an author's Position; other elements keep Length",
     "<R><KWB_Mapping><KWB_Value Name='a' Position='5'/><Note Length='3'/></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Value Name=\"a\" Position=\"5\"/><Note Length=\"3\"/>"
     "</KWB_Mapping></R>",
     "<KWB_Value Name=\"a\" Position=\"5\"/>"},
    {"Position at the cap; a Length inside Refer is never read",
     "<R><KWB_Mapping><KWB_Value Name='a' Position='10000'/><KWB_Group Refer='' "
     "Length='99999'><KWB_Value Name='b' Position='10000'/></KWB_Group></KWB_Mapping></R>",
     "<R><KWB_Mapping Name=\"R\"><KWB_Value Name=\"a\" Position=\"10000\"/>"
     "<KWB_Group Refer=\"\" Length=\"99999\"><KWB_Value Name=\"b\" Position=\"10000\"/>"
     "</KWB_Group></KWB_Mapping></R>",
     "<KWB_Value Name=\"a\" Position=\"10000\"/>"},
};

TEST(KWBSchemaResolution, Table) {
    for (const ResolutionCase &c : resolutionCases) {
        SCOPED_TRACE(c.name);
        // A fresh schema per row keeps one row's document from showing up in the next.
        auto schema = newSchema();
        ASSERT_TRUE(schema);
        Loaded l = loadText(schema.get(), c.schema);
        EXPECT_EQ(l.hr, S_OK);
        EXPECT_EQ(l.result, VARIANT_TRUE);
        // The whole root is compared, not just the mapping, so a change to the targets or to an
        // earlier mapping would show as well.
        EXPECT_EQ(rootXml(schema.get()), c.resolved);
        // This is the first child of whatever kind: in the row with comments between fields it is
        // the comment "<!--first-->", not the first field.
        EXPECT_EQ(resolvedNodeXml(schema.get()), c.resolvedNode);
    }
}

// Equal XML text could also come from a detached copy. This test walks from the resolved node to
// its parent and back to the first child, and requires the same object, so the node must live
// inside the held document.
TEST(KWBSchemaResolution, ResolvedNodeIsTheFirstChildOfTheMapping) {
    auto schema = newSchema();
    loadText(schema.get(), "<R><KWB_Mapping><KWB_Value Name='a' Length='2'/></KWB_Mapping></R>");
    ComPtr<IUnknown> resolved;
    schema->get_schema(resolved.put());
    auto node = resolved.as<IXMLDOMNode>();
    ASSERT_TRUE(node);
    ComPtr<IXMLDOMNode> mapping, first;
    node->get_parentNode(mapping.put());
    ASSERT_TRUE(mapping);
    mapping->get_firstChild(first.put());
    EXPECT_TRUE(kiv::com::sameObject(first.get(), node.get()));
}

// The group is repeated twice while title, having no Length, keeps its written Position 2 in both
// copies. Only the group's Position tells the two apart. The path starts at the field and goes
// outward, giving title[2].movie[0] and title[2].movie[1].
TEST(KWBSchemaResolution, RepeatedCopiesGiveDistinctKeyPaths) {
    auto schema = newSchema();
    loadText(schema.get(), "<R><KWB_Mapping><KWB_Group Name='movie' Length='2'><KWB_Value "
                           "Name='title' Position='2'/></KWB_Group></KWB_Mapping></R>");
    auto document = documentOf(schema.get());
    ComPtr<IXMLDOMNodeList> fields;
    document->getElementsByTagName(bstr("KWB_Value"), fields.put());
    LONG length = 0;
    fields->get_length(&length);
    // The loop below indexes the two expected paths by the same counter, so any other count must
    // stop the test first.
    ASSERT_EQ(length, 2);
    const char *expected[] = {"title[2].movie[0]", "title[2].movie[1]"};
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> field;
        fields->get_item(i, field.put());
        std::u16string path;
        trove2::CNodeHelper::getKeyPath(field.get(), &path);
        EXPECT_EQ(Bstr(path).utf8(), expected[i]);
    }
}

// The cap is inclusive: a Length of 10000 is accepted and expanded in full, while 10001 is refused
// by the next test.
TEST(KWBSchemaResolution, LengthAtTheCapIsResolved) {
    auto schema = newSchema();
    Loaded l = loadText(schema.get(),
                        "<R><KWB_Mapping><KWB_Value Name='a' Length='10000'/></KWB_Mapping></R>");
    EXPECT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.result, VARIANT_TRUE);
    auto document = documentOf(schema.get());
    ComPtr<IXMLDOMNodeList> fields;
    document->getElementsByTagName(bstr("KWB_Value"), fields.put());
    LONG length = 0;
    fields->get_length(&length);
    EXPECT_EQ(length, 10000);
    ComPtr<IXMLDOMNode> last;
    // Positions count from zero, so the 10000th copy has index and Position 9999.
    fields->get_item(9999, last.put());
    EXPECT_EQ(xmlOf(last.get()), "<KWB_Value Name=\"a\" Position=\"9999\"/>");
}

// Repetitions above the cap refuse the schema: nothing is held, the outcome
// is FALSE, and the refusal is logged.
TEST(KWBSchemaResolution, RepetitionsAboveTheCapRefuseTheSchema) {
    // The cap applies to Length and to Position. 4000000000 is also beyond a signed 32-bit number,
    // so it must not wrap round to something acceptable. In the last row each Length of 2000 is
    // under the cap, but together they ask for 4,000,000 fields, which the overall budget refuses.
    // Inside a group with Refer a Length is not read, as the resolution table shows, yet a
    // Position there is still checked.
    const struct {
        const char *name;
        const char *schema;
    } cases[] = {
        {"field Length", "<R><KWB_Mapping><KWB_Value Name='a' Length='10001'/></KWB_Mapping></R>"},
        {"huge field Length",
         "<R><KWB_Mapping><KWB_Value Name='a' Length='4000000000'/></KWB_Mapping></R>"},
        {"group Length",
         "<R><KWB_Mapping><KWB_Group Name='g' Length='20000'><KWB_Value Name='a'/></KWB_Group>"
         "</KWB_Mapping></R>"},
        {"field Position",
         "<R><KWB_Mapping><KWB_Value Name='a' Position='10001'/></KWB_Mapping></R>"},
        {"Position inside a Refer group",
         "<R><KWB_Mapping><KWB_Group Name='g' Refer=''><KWB_Value Name='a' "
         "Position='999999999'/></KWB_Group></KWB_Mapping></R>"},
        {"nested repetitions that multiply past the budget",
         "<R><KWB_Mapping><KWB_Group Name='g' Length='2000'><KWB_Value Name='a' "
         "Length='2000'/></KWB_Group></KWB_Mapping></R>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto schema = newSchema();
        // Only the load runs under capture. The text is fetched before the first expectation, so
        // that failure messages are not swallowed with it.
        testing::internal::CaptureStderr();
        Loaded l = loadText(schema.get(), c.schema);
        std::string log = testing::internal::GetCapturedStderr();
        // A refusal is reported through the result alone; the HRESULT stays S_OK, unlike for text
        // that does not parse.
        EXPECT_EQ(l.hr, S_OK);
        EXPECT_EQ(l.result, VARIANT_FALSE);
        EXPECT_NE(log.find("Trove2: schema"), std::string::npos) << log;
        ComPtr<IUnknown> document, node;
        schema->get_schemaDoc(document.put());
        schema->get_schema(node.put());
        // The document is dropped as well, whereas malformed text leaves an empty document behind.
        EXPECT_FALSE(document);
        EXPECT_FALSE(node);
        // Starts as TRUE so that the FALSE seen below must have been written by saveFile. With
        // nothing held, saving is S_OK with a FALSE result rather than an error.
        VARIANT_BOOL saved = VARIANT_TRUE;
        EXPECT_EQ(schema->saveFile(Bstr::fromUtf8((tempDir() / "refused.xml").string()), &saved),
                  S_OK);
        EXPECT_EQ(saved, VARIANT_FALSE);
    }
}

// For a load from a file the log must say which file was refused and which value caused it, so
// both the path and 10001 are looked for.
TEST(KWBSchema, RefusedFileLoadLogsItsPath) {
    auto path = tempDir() / "huge_scheme.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // loadFile opens the file.
    std::ofstream(path) << "<R><KWB_Mapping><KWB_Value Name='a' Length='10001'/></KWB_Mapping></R>";
    auto schema = newSchema();
    VARIANT_BOOL result = VARIANT_TRUE;
    testing::internal::CaptureStderr();
    EXPECT_EQ(schema->loadFile(Bstr::fromUtf8(path.string()), &result), S_OK);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_NE(log.find(path.string()), std::string::npos) << log;
    EXPECT_NE(log.find("10001"), std::string::npos) << log;
}

TEST(KWBSchema, NewSchemaHoldsNothing) {
    auto schema = newSchema();
    ComPtr<IUnknown> document, node;
    // Filled beforehand so that a null afterwards proves the getter replaced it. Null means that
    // nothing was ever loaded; a load from text gives an empty but non-null path instead.
    Bstr path = Bstr::fromUtf8("stale");
    EXPECT_EQ(schema->get_schemaDoc(document.put()), S_OK);
    EXPECT_EQ(schema->get_schema(node.put()), S_OK);
    EXPECT_EQ(schema->get_schemaPath(path.put()), S_OK);
    EXPECT_FALSE(document);
    EXPECT_FALSE(node);
    EXPECT_TRUE(path.isNull());
    VARIANT_BOOL saved = VARIANT_TRUE;
    EXPECT_EQ(schema->saveFile(Bstr::fromUtf8((tempDir() / "none.xml").string()), &saved), S_OK);
    EXPECT_EQ(saved, VARIANT_FALSE);
    ComPtr<IKWBSchema> copy;
    // Cloning an empty schema still yields a real object, which holds nothing either.
    EXPECT_EQ(schema->clone(copy.put()), S_OK);
    ASSERT_TRUE(copy);
    copy->get_schemaDoc(document.put());
    EXPECT_FALSE(document);
}

// Works through the failures in sequence on one schema, so each step starts from the state the
// last one left. The good load comes first to give the malformed text something to replace.
TEST(KWBSchema, FailedLoads) {
    auto schema = newSchema();
    ASSERT_EQ(
        loadText(schema.get(), "<R><KWB_Mapping><KWB_Value Name='a'/></KWB_Mapping></R>").result,
        VARIANT_TRUE);

    // Text that is not well-formed: the document is replaced by an empty one.
    Loaded l = loadText(schema.get(), "<R><unclosed></R>");
    EXPECT_EQ(l.hr, E_POINTER);
    EXPECT_EQ(l.result, VARIANT_FALSE);
    // A document is still held but has no root, hence "(null)" below and not "(no document)". The
    // node from the earlier good load is gone too.
    EXPECT_TRUE(documentOf(schema.get()));
    EXPECT_EQ(rootXml(schema.get()), "(null)");
    EXPECT_EQ(resolvedNodeXml(schema.get()), "(null)");

    // A missing file: loadFile reports S_OK, loadXml the failure.
    std::string missing = (tempDir() / "missing_scheme.xml").string();
    VARIANT_BOOL result = VARIANT_TRUE;
    // The same missing file is reported differently by the two entry points: loadFile gives S_OK
    // and FALSE, loadXml with stPath gives E_POINTER and FALSE. Callers of loadFile therefore have
    // to look at the result.
    EXPECT_EQ(schema->loadFile(Bstr::fromUtf8(missing), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    Bstr path;
    schema->get_schemaPath(path.put());
    // The path is recorded even though the load failed, so it names the file last tried, not the
    // last one read.
    EXPECT_EQ(path.utf8(), missing);
    result = VARIANT_TRUE;
    EXPECT_EQ(schema->loadXml(Bstr::fromUtf8(missing), stPath, &result), E_POINTER);
    EXPECT_EQ(result, VARIANT_FALSE);

    // An unknown source type loads nothing.
    result = VARIANT_TRUE;
    // The value 2 is cast in because it is neither stXML nor stPath. The text itself is
    // well-formed, so the failure can only come from the source type.
    EXPECT_EQ(schema->loadXml(bstr("<R/>"), static_cast<SourceType>(2), &result), E_POINTER);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(rootXml(schema.get()), "(null)");

    // The result pointer is required; without one the call is rejected with E_POINTER even for
    // good text.
    EXPECT_EQ(schema->loadXml(bstr("<R/>"), stXML, nullptr), E_POINTER);
}

// Separates failing to create a DOM from failing to parse. Here no new document ever exists, so
// the schema keeps its old document and node, whereas malformed text replaces them.
TEST(KWBSchema, WithoutADomTheLoadFailsAndKeepsWhatItHeld) {
    auto schema = newSchema();
    ASSERT_EQ(
        loadText(schema.get(), "<R><KWB_Mapping><KWB_Value Name='a'/></KWB_Mapping></R>").result,
        VARIANT_TRUE);
    // Removing the ProgID makes the next attempt to create a DOM document fail. The schema has to
    // be loaded before this, since its own first load needs the DOM too.
    ASSERT_EQ(kiv::com::registry::update([](kiv::com::registry::Key &root) {
                  root.create(kiv::com::registry::ClassesRoot)->remove("MSXML.DOMDocument");
              }),
              S_OK);
    Loaded l = loadText(schema.get(), "<Other/>");
    // The registration is restored straight after the load and before its outcome is judged,
    // because other tests need the DOM whatever this one finds.
    ASSERT_EQ(kiv::test::registerModule("libkivmsxml.so"), S_OK);
    EXPECT_EQ(l.hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(l.result, VARIANT_FALSE);
    // Reading the old document back needs no new DOM object. The mapping still bears the name and
    // field of the first load, with no trace of Other.
    EXPECT_EQ(rootXml(schema.get()),
              "<R><KWB_Mapping Name=\"R\"><KWB_Value Name=\"a\"/></KWB_Mapping></R>");
    EXPECT_EQ(resolvedNodeXml(schema.get()), "<KWB_Value Name=\"a\"/>");
}

TEST(KWBSchema, SchemaPathFollowsTheLoad) {
    auto file = tempDir() / "path_scheme.xml";
    std::ofstream(file) << "<R><KWB_Mapping><KWB_Value Name='a'/></KWB_Mapping></R>";
    auto schema = newSchema();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(schema->loadFile(Bstr::fromUtf8(file.string()), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    Bstr path;
    schema->get_schemaPath(path.put());
    EXPECT_EQ(path.utf8(), file.string());

    // Loading from text clears the path of the earlier file, so it cannot be taken for the source
    // of the new document. It becomes an empty string, not null.
    loadText(schema.get(), "<R/>");
    schema->get_schemaPath(path.put());
    EXPECT_FALSE(path.isNull());
    EXPECT_EQ(path.utf8(), "");
}

// Saving writes the resolved form, so loading it again must change nothing. This holds because
// copies carry Position in place of Length, and repeated groups carry an empty Refer that stops
// them from being expanded a second time.
TEST(KWBSchema, ResolutionIsIdempotentAcrossSaveAndLoad) {
    // The first text expands to twelve fields: x 2 times 3, y 2 times 2, and z twice. It declares
    // Shift_JIS and has Japanese text in the record name and in an Alias, so the round trip
    // through a file covers non-ASCII characters as well.
    const char *schemas[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><!--scheme--><R><KWB_Target><KWB_Scan>L"
        "</KWB_Scan><KWB_Scan>行</KWB_Scan></KWB_Target><KWB_Mapping><KWB_Group Name='g' "
        "Length='2'><KWB_Value Name='x' Length='3' Alias='エックス'/><KWB_Group Name='h' "
        "Length='2'><KWB_Attribute Name='y'/></KWB_Group></KWB_Group><KWB_XML Name='z' "
        "Length='2'/></KWB_Mapping></R>",
        "<R><KWB_Mapping><KWB_Value Name='a' Length='3'/></KWB_Mapping></R>",
    };
    int n = 0;
    for (const char *text : schemas) {
        SCOPED_TRACE(text);
        auto first = newSchema();
        ASSERT_EQ(loadText(first.get(), text).result, VARIANT_TRUE);
        std::string resolved = rootXml(first.get());
        // The counter gives each schema its own file, resolved0.xml and resolved1.xml, so the
        // second round cannot read the first one's output.
        std::string file = (tempDir() / ("resolved" + std::to_string(n++) + ".xml")).string();
        VARIANT_BOOL saved = VARIANT_FALSE;
        ASSERT_EQ(first->saveFile(Bstr::fromUtf8(file), &saved), S_OK);
        EXPECT_EQ(saved, VARIANT_TRUE);

        auto second = newSchema();
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ASSERT_EQ(second->loadFile(Bstr::fromUtf8(file), &loaded), S_OK);
        EXPECT_EQ(loaded, VARIANT_TRUE);
        EXPECT_EQ(rootXml(second.get()), resolved);
        EXPECT_EQ(resolvedNodeXml(second.get()), resolvedNodeXml(first.get()));
    }
}

TEST(KWBSchema, SaveToAMissingFolderFailsWithTheDomError) {
    auto schema = newSchema();
    // A document must be held for the save to reach the file system; an empty schema would answer
    // S_OK and FALSE without trying.
    loadText(schema.get(), "<R/>");
    VARIANT_BOOL saved = VARIANT_TRUE;
    HRESULT hr = schema->saveFile(
        Bstr::fromUtf8((tempDir() / "no" / "such" / "folder.xml").string()), &saved);
    // Only failure is required, not a particular code, since the error comes from the DOM.
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(saved, VARIANT_FALSE);
}

// A clone is a separate schema object that refers to the same document and node. Edits to the tree
// are therefore shared, while loading into one schema swaps the document of that schema alone.
TEST(KWBSchema, ClonesShareDocumentNodeAndPath) {
    auto schema = newSchema();
    loadText(schema.get(), "<R><KWB_Mapping><KWB_Value Name='a'/></KWB_Mapping></R>");
    ComPtr<IKWBSchema> copy;
    ASSERT_EQ(schema->clone(copy.put()), S_OK);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), schema.get());

    ComPtr<IUnknown> a, b;
    schema->get_schemaDoc(a.put());
    copy->get_schemaDoc(b.put());
    EXPECT_TRUE(kiv::com::sameObject(a.get(), b.get()));
    schema->get_schema(a.put());
    copy->get_schema(b.put());
    EXPECT_TRUE(kiv::com::sameObject(a.get(), b.get()));
    Bstr path;
    copy->get_schemaPath(path.put());
    EXPECT_EQ(path.utf8(), "");

    // A change through one is seen through the other...
    auto element = a.as<IXMLDOMElement>();
    element->setAttribute(bstr("Default"), kiv::com::Variant::fromUtf8("d"));
    EXPECT_EQ(resolvedNodeXml(copy.get()), "<KWB_Value Name=\"a\" Default=\"d\"/>");
    // ...but a new load replaces only the loading schema's document.
    loadText(schema.get(), "<Other/>");
    // The loading schema has moved on to a new document, while the clone still refers to the old
    // tree, including the attribute set above.
    EXPECT_EQ(resolvedNodeXml(copy.get()), "<KWB_Value Name=\"a\" Default=\"d\"/>");
}

TEST(KWBSchema, KeepsItsFactoryAlive) {
    ComPtr<IKWBSchema> schema;
    {
        // The inner scope drops the test's own Trove pointer at its end, leaving the schema to
        // outlive it.
        auto trove = create<ITrove>("Trove2.Trove");
        ASSERT_EQ(trove->createSchema(schema.put()), S_OK);
        trove->AddRef();
        // Release returns the remaining count, so the AddRef and Release pair reads it without
        // changing it: 1 for the local pointer plus 1 for the schema makes 2, raised to 3 and
        // back.
        EXPECT_EQ(trove->Release(), 2u) << "the schema holds one reference";
    }
}

TEST(KWBSchema, AnswersSupportErrorInfoAndOffersAnEmptyConnectionPoint) {
    auto schema = newSchema();
    auto info = schema.as<ISupportErrorInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKWBSchema), S_OK);
    // S_FALSE is a success code, so a caller must compare with S_OK instead of testing SUCCEEDED.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    auto container = schema.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IKWBSchemaEvents, point.put()), S_OK);
    EXPECT_TRUE(point);
    // The events of another class are not offered here, even though both belong to the same
    // library.
    EXPECT_NE(container->FindConnectionPoint(DIID__ITroveEvents, point.put()), S_OK);
}

TEST(KWBSchemas, AddItemRemove) {
    auto list = create<IKWBSchemas>("Trove2.KWBSchemas");
    ASSERT_TRUE(list);
    auto a = newSchema(), b = newSchema(), c = newSchema();
    ComPtr<IKWBSchema> returned;
    EXPECT_EQ(list->add(a.get(), returned.put()), S_OK);
    EXPECT_EQ(returned.get(), a.get());
    // The returned pointer is optional, so callers that do not need it may pass null.
    list->add(b.get(), nullptr);
    list->add(c.get(), nullptr);
    // Adding null is accepted with S_OK but stores nothing: the count below stays at 3 and the
    // returned pointer is empty.
    EXPECT_EQ(list->add(nullptr, returned.put()), S_OK);
    EXPECT_FALSE(returned);
    LONG count = 0;
    list->get_count(&count);
    EXPECT_EQ(count, 3);

    ComPtr<IKWBSchema> item;
    list->get_item(2, item.put());
    EXPECT_EQ(item.get(), c.get());
    // Indexes count from zero, so 3 is just past the end. Being out of range, above or below, is
    // not an error but S_OK with an empty item.
    EXPECT_EQ(list->get_item(3, item.put()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(list->get_item(-1, item.put()), S_OK);
    EXPECT_FALSE(item);

    // remove hands back the item that now stands at the index, not the one taken out. From a, b, c
    // it drops b, c moves to index 1, and c is returned.
    EXPECT_EQ(list->remove(1, item.put()), S_OK);
    EXPECT_EQ(item.get(), c.get());
    // An index past the end removes nothing and returns an empty item with S_OK, so the count
    // below is still 2.
    EXPECT_EQ(list->remove(7, item.put()), S_OK);
    EXPECT_FALSE(item);
    list->get_count(&count);
    ASSERT_EQ(count, 2);
    list->get_item(0, item.put());
    EXPECT_EQ(item.get(), a.get());
    list->get_item(1, item.put());
    EXPECT_EQ(item.get(), c.get());
}

} // namespace
} // namespace trove2test
