// CNodeHelper, key paths and the reading of Length and Position texts.
#include "TestSupport.h"

#include "NodeHelper.h"
#include "internal.h"

#include <gtest/gtest.h>

namespace trove2test {
namespace {

using trove2::CNodeHelper;

// A document that cannot be created comes back null after a recorded failure. Malformed XML also
// records a failure, with its text in the message, but the document is still returned, so the
// caller runs on with it.
ComPtr<IXMLDOMDocument> parse(const char *xml) {
    ComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(createDOMDocument(&document), S_OK);
    if (!document)
        return nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    document->loadXML(bstr(xml), &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << xml;
    return document;
}

ComPtr<IXMLDOMNode> rootOf(IXMLDOMDocument *document) {
    ComPtr<IXMLDOMElement> root;
    document->get_documentElement(root.put());
    return ComPtr<IXMLDOMNode>(root.get());
}

// The result code and the presence flag are both dropped, so a missing attribute and an empty one
// read alike as "". The row for "b" in the first table below counts on this: the element is found,
// and its absent i gives "".
std::string attributeOf(IXMLDOMNode *node, const char *name) {
    std::u16string value;
    CNodeHelper::getAttribute(Bstr::fromUtf8(name).view(), node, &value);
    return Bstr(value).utf8();
}

TEST(CNodeHelper, GetLastTagNameFindsTheLastContentChildOfThatName) {
    // The root's children mix two "a" elements with a comment, an instruction and text, and a
    // third "a" sits one level deeper. A search that went into descendants would answer 3, one
    // that stopped at the first match 1; only the last direct child gives 2.
    auto document = parse("<r><a i='1'/><!--a--><b/><a i='2'><a i='3'/></a><?a x?>text</r>");
    auto root = rootOf(document.get());
    const struct {
        const char *tag;
        const char *expectedI; // nullptr: nothing found
    } cases[] = {
        {"a", "2"},         // the last child, not a grandchild
        {"b", ""},          // found, no i attribute
        {"c", nullptr},     // missing
        {"", nullptr},      // an empty name finds nothing
        {"A", nullptr},     // names compare with their case
        {"#text", nullptr}, // text, comments and instructions are skipped
        {"#comment", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        ComPtr<IXMLDOMNode> found;
        // Finding nothing is no error: the call still returns S_OK, and the empty pointer is the
        // only sign of a miss. Callers must test the pointer, not the result code.
        EXPECT_EQ(
            CNodeHelper::getLastTagName(Bstr::fromUtf8(c.tag).view(), root.get(), found.put()),
            S_OK);
        if (c.expectedI) {
            ASSERT_TRUE(found);
            EXPECT_EQ(attributeOf(found.get(), "i"), c.expectedI);
        } else {
            EXPECT_FALSE(found);
        }
    }
}

TEST(CNodeHelper, GetLastTagNameComparesNamesAsUtf16) {
    // Neither name has a code page 932 form; both would read as "?" there.
    auto document = parse("<r><é i='1'/><è i='2'/><名前 i='3'/></r>");
    auto root = rootOf(document.get());
    const struct {
        const char *tag;
        const char *expectedI;
    } cases[] = {{"é", "1"}, {"è", "2"}, {"名前", "3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        ComPtr<IXMLDOMNode> found;
        ASSERT_EQ(
            CNodeHelper::getLastTagName(Bstr::fromUtf8(c.tag).view(), root.get(), found.put()),
            S_OK);
        ASSERT_TRUE(found);
        EXPECT_EQ(attributeOf(found.get(), "i"), c.expectedI);
    }
    // The reverse check: a search for the replacement character itself must come up empty. It
    // would find an element if names were converted to the code page before they are compared.
    ComPtr<IXMLDOMNode> found;
    EXPECT_EQ(CNodeHelper::getLastTagName(u"?", root.get(), found.put()), S_OK);
    EXPECT_FALSE(found);
}

TEST(CNodeHelper, GetLastTagNameNeedsAnElement) {
    auto document = parse("<r>text<!--c--></r>");
    auto root = rootOf(document.get());
    ComPtr<IXMLDOMNode> text, comment;
    root->get_firstChild(text.put());
    root->get_lastChild(comment.put());
    ComPtr<IXMLDOMNode> documentNode(document.get());
    // Each of these is refused with E_POINTER, unlike a name that is merely absent. The document
    // node does have a child called "r", so its row shows that the kind of node is turned down,
    // not that the search missed.
    for (IXMLDOMNode *node :
         {static_cast<IXMLDOMNode *>(nullptr), text.get(), comment.get(), documentNode.get()}) {
        ComPtr<IXMLDOMNode> found;
        EXPECT_EQ(CNodeHelper::getLastTagName(u"r", node, found.put()), E_POINTER);
        EXPECT_FALSE(found);
    }
}

TEST(CNodeHelper, IsContentNode) {
    auto document = parse("<r a='1'>t<!--c--><?p d?><![CDATA[x]]><e/></r>");
    auto root = rootOf(document.get());
    ComPtr<IXMLDOMNodeList> children;
    root->get_childNodes(children.put());
    // Indexed by child position, so the order must follow the children of r in the XML above.
    // CDATA counts as content while plain text does not. The length is asserted before the loop so
    // that a differing child count cannot run past this array.
    const bool expected[] = {false, false, false, true, true}; // text comment pi cdata element
    LONG length = 0;
    children->get_length(&length);
    ASSERT_EQ(length, 5);
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> child;
        children->get_item(i, child.put());
        EXPECT_EQ(CNodeHelper::isContentNode(child.get()), expected[i]) << i;
    }
    EXPECT_FALSE(CNodeHelper::isContentNode(nullptr));
    EXPECT_TRUE(CNodeHelper::isContentNode(root.get()));
    // The document and, below, an attribute count as content too: the test leaves out certain node
    // kinds and null rather than asking for an element.
    EXPECT_TRUE(CNodeHelper::isContentNode(ComPtr<IXMLDOMNode>(document.get()).get()));
    auto element = root.as<IXMLDOMElement>();
    ComPtr<IXMLDOMAttribute> attribute;
    element->getAttributeNode(bstr("a"), attribute.put());
    EXPECT_TRUE(CNodeHelper::isContentNode(attribute.get()));
}

TEST(CNodeHelper, GetAttributeAndName) {
    auto document = parse("<r Name='n' Empty='' Position=' 2'/>");
    auto root = rootOf(document.get());
    const struct {
        const char16_t *name;
        const char *value;
        bool present;
    } cases[] = {
        {u"Name", "n", true},      {u"Empty", "", true},
        {u"Position", " 2", true}, // attribute values are never trimmed
        {u"Missing", "", false},   {u"name", "", false},
    };
    for (const auto &c : cases) {
        // Both outputs start with the wrong answer, so a call that left them untouched for a
        // missing attribute would fail here. "Missing" must clear the text to "" and set the flag
        // to false, which is what tells it apart from "Empty".
        std::u16string value = u"stale";
        bool present = !c.present;
        EXPECT_EQ(CNodeHelper::getAttribute(c.name, root.get(), &value, &present), S_OK);
        EXPECT_EQ(Bstr(value).utf8(), c.value);
        EXPECT_EQ(present, c.present);
    }
    std::u16string name;
    // The name is the value of the Name attribute, not the tag: the element is r, and the answer
    // is "n".
    EXPECT_EQ(CNodeHelper::getName(root.get(), &name), S_OK);
    EXPECT_EQ(name, u"n");
    EXPECT_EQ(CNodeHelper::getAttribute(u"Name", nullptr, &name), E_POINTER);
    EXPECT_EQ(CNodeHelper::getName(nullptr, &name), E_POINTER);
}

TEST(CNodeHelper, KeyPaths) {
    // A path runs from the field outwards, with a dot before each parent, and stops at
    // KWB_Mapping, whose own Name is left out. A Position that is not empty adds its text in
    // brackets, "0" included: title with Position 2 inside movie gives "title[2].movie". A part
    // without a Name keeps its brackets, as in "[1].movie", and a root without one leaves a
    // trailing dot, as in "a.g.".
    const struct {
        const char *schema;
        const char *expected; // key path of the element with id="f"
    } cases[] = {
        {"<R><KWB_Mapping><KWB_Group Name='movie'><KWB_Value id='f' Name='title' Position='2'/>"
         "</KWB_Group></KWB_Mapping></R>",
         "title[2].movie"},
        {"<R><KWB_Mapping><KWB_Group Name='movie' Position='1'><KWB_Value id='f' Name='title' "
         "Position='2'/></KWB_Group></KWB_Mapping></R>",
         "title[2].movie[1]"},
        {"<R><KWB_Mapping><KWB_Group Name='group'><KWB_Value id='f' Name='field'/></KWB_Group>"
         "</KWB_Mapping></R>",
         "field.group"},
        {"<R><KWB_Mapping><KWB_Group Name='movie'><KWB_Value id='f' Position='1'/></KWB_Group>"
         "</KWB_Mapping></R>",
         "[1].movie"},
        {"<R><KWB_Mapping><KWB_Value id='f' Name='a' Position=''/></KWB_Mapping></R>", "a"},
        {"<R><KWB_Mapping Name='ITEM'><KWB_Attribute id='f' Name='a'/></KWB_Mapping></R>", "a"},
        // Without KWB_Mapping the walk ends after the root element.
        {"<R><KWB_Group Name='g'><KWB_Value id='f' Name='a'/></KWB_Group></R>", "a.g."},
        {"<R Name='root'><KWB_Value id='f' Name='a'/></R>", "a.root"},
        {"<R><KWB_Mapping><KWB_Group Name='名'><KWB_Value id='f' Name='値' Position='0'/>"
         "</KWB_Group></KWB_Mapping></R>",
         "値[0].名"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.schema);
        auto document = parse(c.schema);
        ComPtr<IXMLDOMNodeList> all;
        document->getElementsByTagName(bstr("*"), all.put());
        ComPtr<IXMLDOMNode> field;
        // Walks the elements of the whole document and keeps the one marked id="f"; the marker is
        // an extra attribute that takes no part in the path.
        for (ComPtr<IXMLDOMNode> node; all->nextNode(node.put()) == S_OK && node;) {
            if (attributeOf(node.get(), "id") == "f")
                field = node;
        }
        ASSERT_TRUE(field);
        std::u16string path = u"stale";
        EXPECT_EQ(CNodeHelper::getKeyPath(field.get(), &path), S_OK);
        EXPECT_EQ(Bstr(path).utf8(), c.expected);
    }
    // A null field is accepted here, where getAttribute and getName return E_POINTER. The path
    // must still be cleared, so the stale text may not survive.
    std::u16string path = u"stale";
    EXPECT_EQ(CNodeHelper::getKeyPath(nullptr, &path), S_OK);
    EXPECT_EQ(path, u"");
}

TEST(ParseLong, ReadsAsAtolDoes) {
    // Leading white space and one sign are taken, then digits up to the first other character:
    // "12abc" gives 12, "0x10" stops at the x and gives 0, and "- 3" gives 0 because a space
    // follows the sign. Text without digits is 0, so it cannot be told from a real zero. Values
    // too large are clamped, the negative side at -0x7fffffff, one above the lowest 32-bit value.
    const struct {
        const char16_t *text;
        long expected;
    } cases[] = {
        {u"3", 3},
        {u"  7", 7},
        {u"\t\n12", 12},
        {u"-4", -4},
        {u"+5", 5},
        {u"abc", 0},
        {u"12abc", 12},
        {u"", 0},
        {u"- 3", 0},
        {u"0x10", 0},
        {u"１２", 0}, // full-width digits are no digits
        {u"99999999999999999999", 0x7fffffff},
        {u"-99999999999999999999", -0x7fffffff},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trove2::parseLong(c.text), c.expected) << Bstr(c.text).utf8();
}

} // namespace
} // namespace trove2test
