// Tests of the XML DOM module through its public interfaces, with the module
// registered into a temporary registry and created by ProgID.
#include "msxml/msxml.h"

#include "kivtest/errors.h"
#include "kivtest/registry.h"
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::Variant;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The pointer exists so that the registration runs as an initialiser, before main starts the
// tests. GoogleTest takes ownership of the environment passed to it, which is why nothing here
// deletes it. Its set-up runs ahead of the first test, and the tests need that: they create
// documents from a module that has to be registered and loaded by then.
const auto *const registryEnvironment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::RegistryEnvironment({"libkivmsxml.so"}));

// Asks the module, which the registration loaded, whether any object of it is alive.
HRESULT canUnloadNow() {
    std::string path = std::string(KIV_TEST_MODULE_DIR) + "/libkivmsxml.so";
    // RTLD_NOLOAD returns a handle to the copy already in the process and loads nothing, so the
    // question goes to the very module whose objects the tests made. The module therefore has to
    // be loaded before this is called. A successful dlopen also adds a reference, and the dlclose
    // below gives it back.
    void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto fn = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    HRESULT hr = fn();
    ::dlclose(h);
    return hr;
}

// Reads in binary mode, so carriage returns and zero bytes arrive as they are on disk, which the
// byte-for-byte comparisons depend on. A file that cannot be opened gives an empty string, so a
// test expecting content fails on the comparison.
std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The length is passed explicitly because UTF-16 test data
// contains zero bytes that would end a C string. The stream closes when the function returns, so a
// load that follows sees all the bytes.
void writeBytes(const fs::path &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

Variant pathVariant(const fs::path &p) {
    return Variant::fromUtf8(p.string());
}

// Checks the call and copies the text out, so the BSTR is released here and callers can compare
// plain strings. S_OK is expected for empty text as well, as the cases with an empty element rely
// on.
std::u16string textOf(IXMLDOMNode *node) {
    Bstr text;
    EXPECT_EQ(node->get_text(text.put()), S_OK);
    return text.str();
}

std::u16string xmlOf(IXMLDOMNode *node) {
    Bstr xml;
    EXPECT_EQ(node->get_xml(xml.put()), S_OK);
    return xml.str();
}

std::u16string nameOf(IXMLDOMNode *node) {
    Bstr name;
    EXPECT_EQ(node->get_nodeName(name.put()), S_OK);
    return name.str();
}

// The length starts at -1, a value no list can have, so a get_length that wrote nothing could not
// pass for an empty list. Tests use this on documents, fragments and document types as well as on
// elements.
LONG lengthOf(IXMLDOMNode *node) {
    ComPtr<IXMLDOMNodeList> children;
    EXPECT_EQ(node->get_childNodes(children.put()), S_OK);
    LONG length = -1;
    children->get_length(&length);
    return length;
}

// Gives an empty pointer when the index is out of range, because the result of get_item is not
// checked here. Callers that are not sure of the child test the pointer before using it. The list
// is fetched anew for each call, so an index always refers to the children as they are now.
ComPtr<IXMLDOMNode> child(IXMLDOMNode *node, LONG index) {
    ComPtr<IXMLDOMNodeList> children;
    EXPECT_EQ(node->get_childNodes(children.put()), S_OK);
    ComPtr<IXMLDOMNode> item;
    children->get_item(index, item.put());
    return item;
}

// COM identity: two interface pointers may differ and still belong to one object, but asking
// either for IUnknown has to give the same address. Comparing the raw pointers of, say, an element
// and a node interface would prove nothing. Both arguments must be non-null.
bool sameObject(IUnknown *a, IUnknown *b) {
    ComPtr<IUnknown> ua, ub;
    a->QueryInterface(IUnknown::iid, ua.putVoid());
    b->QueryInterface(IUnknown::iid, ub.putVoid());
    return ua.get() == ub.get();
}

// Fixture that gives each test a folder of its own and checks after the test that the module has
// no live object left. Test bodies keep their pointers in locals, which are gone before TearDown
// runs, so an object still counted there was leaked by the module or by a reference cycle. Such a
// leak would also show in the teardown of later tests in the same process.
class XmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the running test, so files such as saved.xml from one test
        // cannot be picked up by another.
        m_dir =
            kiv::test::tempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        // Every node object, list and document of the test is gone again.
        EXPECT_EQ(canUnloadNow(), S_OK);
    }
    static ComPtr<IXMLDOMDocument> newDocument() {
        ComPtr<IXMLDOMDocument> doc;
        EXPECT_EQ(createDOMDocument(&doc), S_OK);
        return doc;
    }
    // Loads text and checks both answers of loadXML against each other: S_OK goes with
    // VARIANT_TRUE, S_FALSE with VARIANT_FALSE. Text that is not well-formed is thus no failed
    // HRESULT, and the document is returned in that case too, so the caller can read its parse
    // error or check that it has no root.
    static ComPtr<IXMLDOMDocument> parse(std::u16string_view text,
                                         VARIANT_BOOL expected = VARIANT_TRUE) {
        ComPtr<IXMLDOMDocument> doc = newDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        Bstr b(text);
        EXPECT_EQ(doc->loadXML(b, &ok), expected == VARIANT_TRUE ? S_OK : S_FALSE);
        EXPECT_EQ(ok, expected) << kiv::text::utf16ToUtf8(text);
        return doc;
    }
    // The result of get_documentElement is left unchecked because a document without a root is a
    // legitimate answer here: tests of refused texts expect the empty pointer.
    static ComPtr<IXMLDOMElement> root(IXMLDOMDocument *doc) {
        ComPtr<IXMLDOMElement> element;
        doc->get_documentElement(element.put());
        return element;
    }
    // The file counterpart of parse, with the same pairing of result and flag. A missing,
    // oversized or malformed file is expected to answer S_FALSE, not an error HRESULT, and the
    // returned document then carries the reason.
    ComPtr<IXMLDOMDocument> loadFile(const fs::path &path, VARIANT_BOOL expected = VARIANT_TRUE) {
        ComPtr<IXMLDOMDocument> doc = newDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(doc->load(pathVariant(path), &ok), expected == VARIANT_TRUE ? S_OK : S_FALSE);
        EXPECT_EQ(ok, expected);
        return doc;
    }
    // Each call writes over the same saved.xml in the test's folder and returns what was written,
    // so two results can be compared although only the later file still exists. A test that needs
    // the file itself afterwards saves under a name of its own.
    std::string saveBytes(IXMLDOMDocument *doc) {
        fs::path out = m_dir / "saved.xml";
        EXPECT_EQ(doc->save(pathVariant(out)), S_OK);
        return readBytes(out);
    }
    fs::path m_dir;
};

// ---- creation -----------------------------------------------------------------

TEST_F(XmlTest, DocumentsAreCreatableUnderEveryProgId) {
    // The third name is all lower case, so finding the class must not depend on the case of the
    // ProgID.
    for (const char *progId : {"MSXML.DOMDocument", "Msxml2.DOMDocument", "msxml.domdocument"}) {
        ComPtr<IXMLDOMDocument> doc;
        EXPECT_EQ(kiv::com::createInstance(progId, &doc), S_OK) << progId;
        ASSERT_TRUE(doc);
        ComPtr<IXMLDOMNode> node = doc.as<IXMLDOMNode>();
        EXPECT_TRUE(node);
        EXPECT_TRUE(doc.as<IDispatch>());
        DOMNodeType type{};
        EXPECT_EQ(doc->get_nodeType(&type), S_OK);
        EXPECT_EQ(type, NODE_DOCUMENT);
        // A query for an interface the object does not have yields an empty pointer. A document
        // must not pass for an element, or code that tells node kinds apart by querying would take
        // the wrong branch.
        EXPECT_FALSE(doc.as<IXMLDOMElement>());
    }
}

// ---- encodings ------------------------------------------------------------------

// `\`, `~`, ①, half-width katakana and a kanji whose trail byte is 0x5C, in
// code page 932, in text, attribute, comment and CDATA.
const std::string kCp932Chars = "\\~\x87\x40\xB1\x95\x5C";
// The seven bytes above stand for five characters: 5C and 7E stay backslash and tilde, 87 40 is
// U+2460, B1 is U+FF71 and 95 5C is U+8868. A decoder that looked at single bytes would take the
// final 5C for a second backslash.
const std::u16string kCp932Decoded = u"\\~\u2460\uFF71\u8868";

// Builds the file exactly in the form the module writes: CR LF after each top-level node, no
// blanks between elements, double quotes, and a compact empty element. Any other layout would be
// normalised by the load and the save, and the byte comparison could not hold.
std::string cp932File(const std::string &encodingName) {
    return "<?xml version=\"1.0\" encoding=\"" + encodingName + "\"?>\r\n<!--" + kCp932Chars +
           "-->\r\n<root a=\"" + kCp932Chars + "\"><v>" + kCp932Chars + "</v><c><![CDATA[" +
           kCp932Chars + "]]></c><e/></root>\r\n";
}

// Loads and saves the same content under seven spellings of the encoding name. The bytes must come
// back identical, so the name in the declaration has to survive as it was spelled, not be replaced
// by a canonical one.
TEST_F(XmlTest, CodePage932FilesLoadAndSaveByteIdenticallyUnderEveryName) {
    for (const char *name :
         {"Shift_JIS", "SJIS", "MS_Kanji", "x-sjis", "Windows-31J", "CP932", "shift_jis"}) {
        SCOPED_TRACE(name);
        const std::string bytes = cp932File(name);
        writeBytes(m_dir / "in.xml", bytes);
        ComPtr<IXMLDOMDocument> doc = loadFile(m_dir / "in.xml");
        ComPtr<IXMLDOMElement> r = root(doc.get());
        ASSERT_TRUE(r);
        Variant a;
        EXPECT_EQ(r->getAttribute(Bstr(u"a"), &a), S_OK);
        // Checking the decoded value matters as well as the bytes: a wrong decoder paired with an
        // equally wrong encoder could still reproduce the file.
        EXPECT_EQ(Bstr::copyOf(a.bstrVal).str(), kCp932Decoded);
        EXPECT_EQ(textOf(child(r.get(), 0).get()), kCp932Decoded);
        // The whole-file comparison also covers the comment and the CDATA section, which are not
        // read one by one above.
        EXPECT_EQ(saveBytes(doc.get()), bytes);
    }
}

TEST_F(XmlTest, LoadXmlKeepsTheDeclaredEncodingForSave) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"\u2460\">\\~\uFF71\u8868"
              u"\u00E9</r>");
    // é has no code page 932 form and becomes a character reference.
    EXPECT_EQ(saveBytes(doc.get()),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<r a=\"\x87\x40\">\\~\xB1\x95\x5C"
              "&#233;</r>\r\n");
    // The declaration shows up as the first child of the document, a processing instruction named
    // "xml". Code that takes child 0 for the root element would be wrong for such a document.
    ComPtr<IXMLDOMNode> decl = child(doc.as<IXMLDOMNode>().get(), 0);
    EXPECT_EQ(nameOf(decl.get()), u"xml");
    // Markup handed out as a string is UTF-16 and not bound by the declared encoding, so the é
    // stays a character here, while the saved bytes above carry &#233; in its place.
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()),
              u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<r "
              u"a=\"\u2460\">\\~\uFF71\u8868\u00E9</r>\r\n");
}

// Without a declaration the save uses UTF-8 and adds no declaration of its own: U+2460 becomes E2
// 91 A0 and U+8868 becomes E8 A1 A8.
TEST_F(XmlTest, NoDeclarationMeansUtf8WithoutDeclaration) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r a=\"\u2460\">\u8868</r>");
    EXPECT_EQ(saveBytes(doc.get()), "<r a=\"\xE2\x91\xA0\">\xE8\xA1\xA8</r>\r\n");
}

TEST_F(XmlTest, ADeclarationAddedByTheCallerChoosesTheEncoding) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r>\u2460</r>");
    ComPtr<IXMLDOMProcessingInstruction> pi;
    ASSERT_EQ(doc->createProcessingInstruction(
                  Bstr(u"xml"), Bstr(u"version=\"1.0\" encoding=\"Shift_JIS\""), pi.put()),
              S_OK);
    ComPtr<IXMLDOMNode> added;
    // The declaration has to go in front of the root, so the root is passed as the reference node,
    // wrapped in a VARIANT as insertBefore takes it. From then on the document saves in the
    // encoding this instruction names, just as if it had been loaded with it.
    EXPECT_EQ(doc->insertBefore(pi.as<IXMLDOMNode>().get(),
                                Variant::fromUnknown(root(doc.get()).get()), added.put()),
              S_OK);
    EXPECT_EQ(saveBytes(doc.get()),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<r>\x87\x40</r>\r\n");
    // A second declaration, or one after the root, is refused.
    ComPtr<IXMLDOMProcessingInstruction> again;
    doc->createProcessingInstruction(Bstr(u"xml"), Bstr(u"version=\"1.0\""), again.put());
    // This instruction breaks both rules at once: the document already has a declaration, and
    // appending would put it after the root.
    EXPECT_EQ(doc->appendChild(again.as<IXMLDOMNode>().get(), added.put()), E_FAIL);
}

// A document is saved in the encoding its declaration names only when a
// reader can find that encoding again from the file's first bytes. UTF-7
// writes the declaration itself as "+ADw?xml..." and would leave a file that
// never loads again; that save fails and the file on disk stays as it was.
TEST_F(XmlTest, SavesOnlyInEncodingsThatLoadAgain) {
    // The text and the attribute both contain a plus sign, which UTF-7 uses to begin an encoded
    // run. The names are tried in both cases for UTF-7, so the refusal must not hang on the
    // spelling.
    const struct {
        const char *encoding;
        bool saves;
    } cases[] = {
        {"UTF-7", false},     {"utf-7", false},    {"UTF-16", true},
        {"ISO-8859-1", true}, {"Shift_JIS", true}, {"UTF-8", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding);
        ComPtr<IXMLDOMDocument> doc =
            parse(u"<?xml version=\"1.0\" encoding=\"" + Bstr::fromUtf8(c.encoding).str() +
                  u"\"?><r a=\"+x\">A+B &amp; 1</r>");
        fs::path out = m_dir / "encoded.xml";
        // The file exists with known content before each save, so that a refused save can be shown
        // to have left it alone, not merely to have returned an error.
        writeBytes(out, "<old/>");
        if (!c.saves) {
            EXPECT_EQ(doc->save(pathVariant(out)), E_FAIL);
            EXPECT_EQ(readBytes(out), "<old/>");
            continue;
        }
        ASSERT_EQ(doc->save(pathVariant(out)), S_OK);
        // For the encodings that are accepted, loading the file again is the actual proof; a
        // successful save alone would not show that the declaration can be found.
        ComPtr<IXMLDOMDocument> again = loadFile(out);
        EXPECT_EQ(textOf(root(again.get()).as<IXMLDOMNode>().get()), u"A+B & 1");
    }
}

TEST_F(XmlTest, Utf16FilesAreDecodedByTheirByteOrderMark) {
    std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u2460</r>";
    // The string's own memory becomes the file, two bytes for each code unit, starting with the
    // byte order mark U+FEFF. The expected output below is built the same way, so the mark has to
    // be written again on save, ahead of the declaration.
    std::string bytes(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    writeBytes(m_dir / "in.xml", bytes);
    ComPtr<IXMLDOMDocument> doc = loadFile(m_dir / "in.xml");
    EXPECT_EQ(textOf(root(doc.get()).as<IXMLDOMNode>().get()), u"\u2460");
    std::u16string saved =
        u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r>\u2460</r>\r\n";
    EXPECT_EQ(saveBytes(doc.get()),
              std::string(reinterpret_cast<const char *>(saved.data()), saved.size() * 2));
}

// ---- whitespace and text ------------------------------------------------------------

TEST_F(XmlTest, WhitespaceOnlyTextIsDroppedAtLoad) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<a>\r\n  <b/>\n\t<c>   </c>\n  <d> x </d>\n</a>");
    ComPtr<IXMLDOMElement> a = root(doc.get());
    // Four runs of blanks lie between the tags of a and its children, and none of them becomes a
    // node, so only b, c and d count.
    EXPECT_EQ(lengthOf(a.get()), 3);
    ComPtr<IXMLDOMNode> c = child(a.get(), 1);
    // Starts as VARIANT_TRUE so that the expected VARIANT_FALSE has to come from the call. The
    // three blanks inside c were its whole content, hence it has no children and is written as
    // <c/>.
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(c->hasChildNodes(&has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);
    // The blanks around x stay, because the rule drops a text only when it is blank throughout; it
    // does not trim texts that hold something else.
    EXPECT_EQ(xmlOf(a.get()), u"<a><b/><c/><d> x </d></a>");
}

TEST_F(XmlTest, WhitespaceIsKeptWhenAskedFor) {
    {
        ComPtr<IXMLDOMDocument> doc =
            parse(u"<a><b xml:space=\"preserve\"> <c>  </c> </b><d> </d></a>");
        ComPtr<IXMLDOMElement> a = root(doc.get());
        // With xml:space="preserve" on b its children are blank, c, blank. The sibling d lies
        // outside that scope and loses its blank.
        EXPECT_EQ(lengthOf(child(a.get(), 0).get()), 3);
        EXPECT_EQ(lengthOf(child(a.get(), 1).get()), 0);
        // Four blanks: one before c, two inside it and one after. Trimming is switched off as well
        // under xml:space, otherwise the answer would be empty.
        EXPECT_EQ(textOf(child(a.get(), 0).get()), u"    ");
    }
    ComPtr<IXMLDOMDocument> doc = newDocument();
    // Has to be set before loadXML, since whitespace is dropped while the tree is built and cannot
    // be brought back later. The three blanks of the text expected below are one before b and two
    // after it, again untrimmed.
    EXPECT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(Bstr(u"<a> <b/>  </a>"), &ok), S_OK);
    ComPtr<IXMLDOMElement> a = root(doc.get());
    EXPECT_EQ(lengthOf(a.get()), 3);
    EXPECT_EQ(textOf(a.get()), u"   ");
}

// Trimming applies to the joined result, not to its pieces. In the second case the pieces " x ",
// "y" and " z\n" join to " x y z\n" and give "x y z", with the inner blanks kept and the comment
// and instruction skipped. In the third, " <c> " and "d" give "<c> d".
TEST_F(XmlTest, TextIsTheTrimmedConcatenationOfDescendantText) {
    struct Case {
        std::u16string xml;
        std::u16string text;
    } cases[] = {
        {u"<T>  x  </T>", u"x"},
        {u"<a> x <b>y</b><!--c--><?p d?> z\n</a>", u"x y z"},
        {u"<a><![CDATA[ <c> ]]>d</a>", u"<c> d"},
        {u"<a>&amp;&lt;&#x2460;</a>", u"&<\u2460"},
        {u"<a/>", u""},
    };
    for (const Case &c : cases) {
        ComPtr<IXMLDOMDocument> doc = parse(c.xml);
        EXPECT_EQ(textOf(root(doc.get()).get()), c.text) << kiv::text::utf16ToUtf8(c.xml);
    }
}

TEST_F(XmlTest, AttributeValuesAreNotTrimmed) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<a v=\"  x  \" e=\"\"/>");
    ComPtr<IXMLDOMElement> a = root(doc.get());
    Variant v;
    EXPECT_EQ(a->getAttribute(Bstr(u"v"), &v), S_OK);
    EXPECT_EQ(Bstr::copyOf(v.bstrVal).str(), u"  x  ");
    ComPtr<IXMLDOMAttribute> e;
    EXPECT_EQ(a->getAttributeNode(Bstr(u"e"), e.put()), S_OK);
    Variant value;
    EXPECT_EQ(e->get_nodeValue(&value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    // An empty attribute answers a real BSTR of length zero, not a null one, although COM treats
    // the two alike. Callers that look at the pointer can so tell a present, empty value from
    // none.
    EXPECT_NE(value.bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(value.bstrVal), 0u);
    EXPECT_EQ(textOf(e.get()), u"");
}

TEST_F(XmlTest, SettingTextReplacesTheChildrenAndRoundTripsMarkupCharacters) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><e>old<b/>tail</e></r>");
    ComPtr<IXMLDOMNode> e = child(root(doc.get()).get(), 0);
    // The element starts with three children: a text, b and another text. Setting the text must
    // replace all of them by a single text node, and the characters given are plain text, so & and
    // < are escaped on output and never parsed as markup.
    EXPECT_EQ(e->put_text(Bstr(u"a&b<c")), S_OK);
    EXPECT_EQ(lengthOf(e.get()), 1);
    EXPECT_EQ(textOf(e.get()), u"a&b<c");
    EXPECT_EQ(xmlOf(e.get()), u"<e>a&amp;b&lt;c</e>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    EXPECT_EQ(r->setAttribute(Bstr(u"q"), Variant::fromString(u"a&b<c\"d>")), S_OK);

    // Parsing the written markup again closes the circle: the attribute value with its quote and
    // angle brackets must survive the writer's escaping and the parser's unescaping unchanged.
    ComPtr<IXMLDOMDocument> again = parse(xmlOf(doc.as<IXMLDOMNode>().get()));
    ComPtr<IXMLDOMElement> r2 = root(again.get());
    EXPECT_EQ(textOf(child(r2.get(), 0).get()), u"a&b<c");
    Variant q;
    EXPECT_EQ(r2->getAttribute(Bstr(u"q"), &q), S_OK);
    EXPECT_EQ(Bstr::copyOf(q.bstrVal).str(), u"a&b<c\"d>");

    // On an attribute, text is the value.
    ComPtr<IXMLDOMAttribute> attr;
    EXPECT_EQ(r->getAttributeNode(Bstr(u"q"), attr.put()), S_OK);
    EXPECT_EQ(attr->put_text(Bstr(u"x&y")), S_OK);
    EXPECT_EQ(xmlOf(attr.get()), u"q=\"x&amp;y\"");
}

// ---- markup -----------------------------------------------------------------------

TEST_F(XmlTest, NamesTextsAndValuesRoundTripBeyondAscii) {
    // ASCII goes a short way in and out; everything else the general one.
    const struct {
        std::u16string name;
        // The last text sits on the edges of the UTF-8 lengths: U+07FF is the last two-byte
        // character, U+0800 the first with three bytes, and U+10FFFF the highest code point of
        // all, four bytes there and a surrogate pair in UTF-16.
        std::u16string text;
    } cases[] = {
        {u"n", u"plain"},        {u"n", u""},
        {u"曲名", u"曲名"},      {u"n", u"a\u00e9b"},
        {u"n", u"\U0001F3B5 x"}, {u"n", u"\u00e9\u65e5\U0001F3B5\uFFFD\u07FF\u0800\U0010FFFF"},
    };
    ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
    for (const auto &c : cases) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(c.text));
        ComPtr<IXMLDOMElement> element;
        ASSERT_EQ(doc->createElement(Bstr(c.name), element.put()), S_OK);
        ASSERT_EQ(element->setAttribute(Bstr(u"v"), Variant::fromString(c.text)), S_OK);
        ASSERT_EQ(element->put_text(Bstr(c.text)), S_OK);
        // The node interface is taken once and reused, because name and text are read through it
        // while the attribute calls need the element interface.
        auto node = element.as<IXMLDOMNode>();
        EXPECT_EQ(nameOf(node.get()), c.name);
        EXPECT_EQ(textOf(node.get()), c.text);
        Variant value;
        ASSERT_EQ(element->getAttribute(Bstr(u"v"), &value), S_OK);
        EXPECT_EQ(kiv::com::bstrView(value.bstrVal), c.text);
        // The values of the text and attribute nodes themselves.
        ComPtr<IXMLDOMNode> text;
        ComPtr<IXMLDOMAttribute> attribute;
        // An empty text leaves the element without a text node, so there is no first child and the
        // answer is S_FALSE. The loop below then skips the empty pointer and checks the attribute
        // alone.
        ASSERT_EQ(node->get_firstChild(text.put()), c.text.empty() ? S_FALSE : S_OK);
        ASSERT_EQ(element->getAttributeNode(Bstr(u"v"), attribute.put()), S_OK);
        for (IXMLDOMNode *valued : {text.get(), static_cast<IXMLDOMNode *>(attribute.get())}) {
            if (!valued)
                continue;
            Variant nodeValue;
            ASSERT_EQ(valued->get_nodeValue(&nodeValue), S_OK);
            ASSERT_EQ(nodeValue.vt, VT_BSTR);
            EXPECT_EQ(kiv::com::bstrView(nodeValue.bstrVal), c.text);
        }
    }
}

// Not part of the DOM: the structure version of a document grows whenever
// nodes come into or leave its trees, its content version with that and with
// any node's data changed in place; reading leaves both as they are.
TEST_F(XmlTest, TheStructureVersionGrowsWithNodesComingAndGoing) {
    // The cases further down run in order on this one document, and later ones build on earlier
    // ones. For example, the text node that gets a new value is the one put_text created, and y is
    // removed before it is added again.
    ComPtr<IXMLDOMDocument> doc = parse(u"<r a='1'><x>t</x><y/></r>");
    auto versioned = doc.as<IDocumentStructureVersion>();
    ASSERT_TRUE(versioned);
    // The version interface has to belong to the document object itself, not to a helper with an
    // identity of its own.
    EXPECT_TRUE(sameObject(versioned.as<IUnknown>().get(), doc.as<IUnknown>().get()));
    EXPECT_EQ(versioned->get_structureVersion(nullptr), E_POINTER);
    EXPECT_EQ(versioned->get_contentVersion(nullptr), E_POINTER);
    // Reads the current value afresh at each call; the test compares these readings and assumes
    // nothing about where the counting starts or how far one change moves it.
    auto version = [&] {
        std::uint64_t v = 0;
        EXPECT_EQ(versioned->get_structureVersion(&v), S_OK);
        return v;
    };
    auto contentVersion = [&] {
        std::uint64_t v = 0;
        EXPECT_EQ(versioned->get_contentVersion(&v), S_OK);
        return v;
    };
    ComPtr<IXMLDOMElement> r = root(doc.get());
    auto rNode = r.as<IXMLDOMNode>();
    // Both children are held throughout, so x and y remain usable while they are moved, removed
    // and finally left behind by the load.
    ComPtr<IXMLDOMNode> x = child(rNode.get(), 0), y = child(rNode.get(), 1);
    // One row per kind of change, with the two answers expected from it. In no row does the
    // structure version grow without the content version, because nodes coming or going count as a
    // change of content too.
    const struct {
        const char *name;
        std::function<void()> change;
        bool grows;
        bool contentGrows;
    } cases[] = {
        {"reading",
         [&] {
             xmlOf(doc.as<IXMLDOMNode>().get());
             textOf(x.get());
             Variant value;
             r->getAttribute(Bstr(u"a"), &value);
         },
         false, false},
        {"an element's text", [&] { x->put_text(Bstr(u"v")); }, true, true},
        {"a text node's value",
         [&] { child(x.get(), 0)->put_nodeValue(Variant::fromString(u"w")); }, false, true},
        {"a text node's data appended",
         [&] { child(x.get(), 0).as<IXMLDOMCharacterData>()->appendData(Bstr(u"z")); }, false,
         true},
        {"a detached text node's data",
         [&] {
             // This node was created for the document but never put into its tree. Changing its
             // data must still move the content version, while its creation must leave the
             // structure version alone.
             ComPtr<IXMLDOMText> loose;
             doc->createTextNode(Bstr(u"a"), loose.put());
             loose->put_data(Bstr(u"b"));
         },
         false, true},
        {"an element removed",
         [&] {
             ComPtr<IXMLDOMNode> gone;
             rNode->removeChild(y.get(), gone.put());
         },
         true, true},
        {"an element added",
         [&] {
             ComPtr<IXMLDOMNode> added;
             rNode->appendChild(y.get(), added.put());
         },
         true, true},
        {"an element replaced by its copy",
         [&] {
             ComPtr<IXMLDOMNode> copy, replaced;
             y->cloneNode(VARIANT_TRUE, copy.put());
             rNode->replaceChild(copy.get(), y.get(), replaced.put());
         },
         true, true},
        {"an attribute added", [&] { r->setAttribute(Bstr(u"b"), Variant::fromString(u"1")); },
         true, true},
        {"a load",
         [&] {
             // A load replaces the whole tree, so both versions must move past their old values
             // and not start over: the check is "greater than before", and a reset counter would
             // make stale results look current.
             VARIANT_BOOL ok = VARIANT_FALSE;
             doc->loadXML(Bstr(u"<r/>"), &ok);
         },
         true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = version(), contentBefore = contentVersion();
        c.change();
        // Compares the outcome with the expectation in both directions, so a version that grows
        // without need fails as surely as one that stays put.
        EXPECT_EQ(version() > before, c.grows);
        EXPECT_EQ(contentVersion() > contentBefore, c.contentGrows);
    }
}

// Not part of the DOM: an element's stored text is the text and CDATA of its
// subtree as written, blanks kept, where `text` trims; comments and
// processing instructions are left out. Held in one piece (nothing or one
// text or CDATA node), it can also be read by handle where it is stored.
TEST_F(XmlTest, AnElementHandsOutItsStoredTextWhole) {
    // The last flag says whether the text lies in one piece. Note <v><k/></v>: its stored text is
    // empty just as that of <v/>, but it has a child element, so it cannot be read in place.
    const struct {
        std::u16string_view xml, stored;
        bool onePiece;
    } cases[] = {
        {u"<v>Rock</v>", u"Rock", true},
        {u"<v>  Rock </v>", u"  Rock ", true},
        {u"<v><![CDATA[ a<b ]]></v>", u" a<b ", true},
        {u"<v/>", u"", true},
        {u"<v>a<!--c--><?p d?>b</v>", u"ab", false},
        {u"<v>a<i>b<j>c</j></i><![CDATA[d]]><k/>e</v>", u"abcde", false},
        {u"<v><k/></v>", u"", false},
        {u"<v>\u00e9\u65e5\U0001F600</v>", u"\u00e9\u65e5\U0001F600", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(c.xml));
        ComPtr<IXMLDOMDocument> doc = parse(c.xml);
        ASSERT_TRUE(doc);
        ComPtr<IXMLDOMElement> v = root(doc.get());
        auto stored = v.as<IElementStoredText>();
        ASSERT_TRUE(stored);
        EXPECT_TRUE(sameObject(stored.as<IUnknown>().get(), v.as<IUnknown>().get()));
        Bstr text;
        ASSERT_EQ(stored->get_storedText(text.put()), S_OK);
        // Empty stored text must still be a real BSTR, as the cases <v/> and <v><k/></v> require.
        ASSERT_NE(text.get(), nullptr);
        EXPECT_EQ(text.view(), c.stored);
        ComPtr<IDocumentNodes> nodes;
        ASSERT_EQ(doc->QueryInterface(IDocumentNodes::iid, nodes.putVoid()), S_OK);
        // The marker text shows whether the view was written. When storedTextView answers false it
        // must leave the caller's view untouched, and when it answers true for an empty element
        // the marker must have been replaced by an empty view.
        std::string_view utf8 = "unread";
        EXPECT_EQ(nodes->storedTextView(nodes->handleOf(v.get()), &utf8), c.onePiece);
        if (c.onePiece)
            EXPECT_EQ(kiv::text::utf8ToUtf16(utf8), c.stored);
        else
            EXPECT_EQ(utf8, "unread");
    }
    ComPtr<IXMLDOMDocument> doc = parse(u"<v>t</v>");
    EXPECT_EQ(root(doc.get()).as<IElementStoredText>()->get_storedText(nullptr), E_POINTER);
    // Other nodes do not answer it.
    ComPtr<IXMLDOMNode> text = child(root(doc.get()).as<IXMLDOMNode>().get(), 0);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text.as<IElementStoredText>());
    EXPECT_FALSE(doc.as<IElementStoredText>());
    // By handle the rule is the same as by object: a text node is not an element, so it has no
    // stored text to show.
    ComPtr<IDocumentNodes> nodes;
    ASSERT_EQ(doc->QueryInterface(IDocumentNodes::iid, nodes.putVoid()), S_OK);
    std::string_view utf8;
    EXPECT_FALSE(nodes->storedTextView(nodes->handleOf(text.get()), &utf8));
}

// The cases fix the writer's choices: attributes get double quotes whatever the source used,
// <b></b> is shortened to <b/>, and > is escaped in texts and values alike. A double quote is
// escaped inside an attribute value but left as it is in text, and CDATA content is not escaped at
// all.
TEST_F(XmlTest, XmlIsTheOuterMarkupWithCompactEmptyElements) {
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"<a><b/></a>", u"<a><b/></a>"},
        {u"<a><b></b><c x='1' y=\"2\"/></a>", u"<a><b/><c x=\"1\" y=\"2\"/></a>"},
        {u"<a t=\"&quot;&amp;&lt;&gt;\">&amp;&lt;&gt;\"'</a>",
         u"<a t=\"&quot;&amp;&lt;&gt;\">&amp;&lt;&gt;\"'</a>"},
        {u"<a><![CDATA[<x>]]><!--c--><?p d?></a>", u"<a><![CDATA[<x>]]><!--c--><?p d?></a>"},
    };
    for (const Case &c : cases) {
        ComPtr<IXMLDOMDocument> doc = parse(c.in);
        EXPECT_EQ(xmlOf(root(doc.get()).get()), c.out);
    }
}

// An element's markup is written by the element alone, a document's by the
// general writer: the two agree for plain elements and for every kind of
// text, name and node that needs more than copying.
TEST_F(XmlTest, AnElementsMarkupIsWhatTheDocumentWritesForIt) {
    // Besides plain elements the list has what makes a simple copy wrong: references to tab, line
    // feed and carriage return in a value, characters beyond ASCII, xml:space scopes, namespace
    // declarations, CDATA, comments, instructions and the control character U+007F.
    const std::u16string texts[] = {
        u"<a/>",
        u"<a b=\"\"/>",
        u"<send><load>a.swf</load><gotoAndPlay t=\"1\" u='x y'>start</gotoAndPlay></send>",
        u"<a><b/><c></c><d>e<f g=\"h\"/>i</d></a>",
        u"<a b=\"&quot;&amp;&lt;&gt;&#9;&#10;&#13;\">&amp;&lt;&gt;&#13;\"'</a>",
        u"<a b=\"\u00e9\">\u4e2d \U0001F600</a>",
        u"<a>\t<b>x\ny</b>\t</a>",
        u"<a xml:space=\"preserve\"> <b/> </a>",
        u"<x:a xmlns:x=\"urn:x\"><x:b x:c=\"d\"/></x:a>",
        u"<a xmlns=\"urn:x\"><b/></a>",
        u"<a><![CDATA[<x>]]><!--c--><?p d?></a>",
        u"<a>&#x7f;</a>",
    };
    for (const std::u16string &text : texts) {
        ComPtr<IXMLDOMDocument> doc = parse(text);
        // The document form ends its one top-level node with CR LF and the element form does not,
        // so the line end is added before comparing. The check needs no expected markup of its own
        // and extends to a new case by one more line in the list.
        EXPECT_EQ(xmlOf(root(doc.get()).get()) + u"\r\n", xmlOf(doc.as<IXMLDOMNode>().get()))
            << kiv::text::utf16ToUtf8(text);
    }
}

// The line breaks between top-level nodes in the source are not kept; the writer sets CR LF after
// each node by itself. The blank inside a is dropped at load. Five children remain: the
// declaration, a comment, an instruction, the root and another comment.
TEST_F(XmlTest, DocumentMarkupKeepsTopLevelNodesWithCrLfAfterEach) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<?xml version=\"1.0\"?>\n<!--head-->\n<?style x?>\n<a>\n<b/></a>\n<!--tail-->");
    const std::u16string expected =
        u"<?xml version=\"1.0\"?>\r\n<!--head-->\r\n<?style x?>\r\n<a><b/></a>\r\n<!--tail-->\r\n";
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), expected);
    EXPECT_EQ(saveBytes(doc.get()), kiv::text::utf16ToUtf8(expected));
    EXPECT_EQ(lengthOf(doc.as<IXMLDOMNode>().get()), 5);
}

// ---- node kinds -------------------------------------------------------------------

TEST_F(XmlTest, NodeKindsNamesAndValues) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r a=\"v\">t<![CDATA[c]]><!--m--><?p d?><e/></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMAttribute> a;
    r->getAttributeNode(Bstr(u"a"), a.put());
    // What a node of each kind must report. Documents and elements have no value of their own and
    // answer VT_NULL, the other kinds here answer a string. An instruction uses its target as its
    // name, where text, CDATA and comments share fixed names beginning with #.
    struct Case {
        ComPtr<IXMLDOMNode> node;
        DOMNodeType type;
        std::u16string name;
        VARTYPE valueType;
        std::u16string value;
        std::u16string typeString;
    } cases[] = {
        {doc.as<IXMLDOMNode>(), NODE_DOCUMENT, u"#document", VT_NULL, u"", u"document"},
        {r.as<IXMLDOMNode>(), NODE_ELEMENT, u"r", VT_NULL, u"", u"element"},
        {a.as<IXMLDOMNode>(), NODE_ATTRIBUTE, u"a", VT_BSTR, u"v", u"attribute"},
        {child(r.get(), 0), NODE_TEXT, u"#text", VT_BSTR, u"t", u"text"},
        {child(r.get(), 1), NODE_CDATA_SECTION, u"#cdata-section", VT_BSTR, u"c", u"cdatasection"},
        {child(r.get(), 2), NODE_COMMENT, u"#comment", VT_BSTR, u"m", u"comment"},
        {child(r.get(), 3), NODE_PROCESSING_INSTRUCTION, u"p", VT_BSTR, u"d",
         u"processinginstruction"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.node);
        SCOPED_TRACE(kiv::text::utf16ToUtf8(c.name));
        DOMNodeType type{};
        EXPECT_EQ(c.node->get_nodeType(&type), S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(nameOf(c.node.get()), c.name);
        Variant value;
        c.node->get_nodeValue(&value);
        EXPECT_EQ(value.vt, c.valueType);
        // The value is read as a string only after its type says it is one; for VT_NULL there is
        // no string to look at.
        if (value.vt == VT_BSTR) {
            EXPECT_EQ(Bstr::copyOf(value.bstrVal).str(), c.value);
        }
        Bstr typeString;
        EXPECT_EQ(c.node->get_nodeTypeString(typeString.put()), S_OK);
        EXPECT_EQ(typeString.str(), c.typeString);
    }
    // Beyond the type number, each of these nodes must offer the interface of its kind, since
    // callers reach the kind's own methods by querying for it.
    EXPECT_TRUE(child(r.get(), 0).as<IXMLDOMText>());
    EXPECT_TRUE(child(r.get(), 1).as<IXMLDOMCDATASection>());
    EXPECT_TRUE(child(r.get(), 2).as<IXMLDOMComment>());
    EXPECT_TRUE(child(r.get(), 3).as<IXMLDOMProcessingInstruction>());
}

// Whichever way a node is reached, by index, sibling, parent or document element, the caller must
// get the same object, so that identity comparisons between nodes are meaningful.
TEST_F(XmlTest, NavigationAnswersTheSameObjectForTheSameNode) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><a/><b/><c/></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMNode> first, last, next, prev, parent, owner;
    EXPECT_EQ(r->get_firstChild(first.put()), S_OK);
    EXPECT_EQ(r->get_lastChild(last.put()), S_OK);
    EXPECT_TRUE(sameObject(first.get(), child(r.get(), 0).get()));
    EXPECT_TRUE(sameObject(last.get(), child(r.get(), 2).get()));
    EXPECT_EQ(first->get_nextSibling(next.put()), S_OK);
    EXPECT_EQ(nameOf(next.get()), u"b");
    EXPECT_EQ(next->get_previousSibling(prev.put()), S_OK);
    EXPECT_TRUE(sameObject(prev.get(), first.get()));
    // The pointer called through also receives the answer. The object stays alive during the call
    // because first holds it too. The first child has no previous sibling, so the answer is
    // S_FALSE with the pointer emptied.
    EXPECT_EQ(prev->get_previousSibling(prev.put()), S_FALSE);
    EXPECT_FALSE(prev);
    EXPECT_EQ(first->get_parentNode(parent.put()), S_OK);
    EXPECT_TRUE(sameObject(parent.get(), r.get()));
    // The parent of the root element is the document, and the document itself has none; the end of
    // the chain is S_FALSE and not an error.
    EXPECT_EQ(r->get_parentNode(parent.put()), S_OK);
    EXPECT_TRUE(sameObject(parent.get(), doc.get()));
    EXPECT_EQ(doc->get_parentNode(parent.put()), S_FALSE);
    ComPtr<IXMLDOMDocument> ownerDoc;
    EXPECT_EQ(first->get_ownerDocument(ownerDoc.put()), S_OK);
    EXPECT_TRUE(sameObject(ownerDoc.get(), doc.get()));

    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(r->get_childNodes(list.put()), S_OK);
    ComPtr<IXMLDOMNode> item;
    // An index past the end and a negative one both answer S_FALSE without a node, so loops may
    // simply run until get_item stops giving S_OK.
    EXPECT_EQ(list->get_item(3, item.put()), S_FALSE);
    EXPECT_FALSE(item);
    EXPECT_EQ(list->get_item(-1, item.put()), S_FALSE);
    std::u16string names;
    // The walk starts at the first child although get_item was used on the same list before, so
    // access by index must not move the position of nextNode.
    while (list->nextNode(item.put()) == S_OK)
        names += nameOf(item.get());
    EXPECT_EQ(names, u"abc");
}

TEST_F(XmlTest, ChildListsAreLiveAndWalkLongListsInOrder) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    // The list is fetched while the root is still empty and used after two thousand children were
    // added, so it must look at the tree and not at a snapshot.
    ComPtr<IXMLDOMNodeList> list;
    r->get_childNodes(list.put());
    const LONG count = 2000;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMElement> e;
        ASSERT_EQ(doc->createElement(Bstr(u"e"), e.put()), S_OK);
        // The index stored in each element lets the later checks tell which child a list position
        // really returned.
        e->setAttribute(Bstr(u"i"), Variant::fromLong(i));
        ComPtr<IXMLDOMNode> added;
        ASSERT_EQ(r->appendChild(e.as<IXMLDOMNode>().get(), added.put()), S_OK);
    }
    LONG length = 0;
    EXPECT_EQ(list->get_length(&length), S_OK);
    EXPECT_EQ(length, count);
    // The indexes jump on purpose: start, one forward, the far end, the middle, one back, near the
    // start. A list that remembers its last position to avoid walking from the beginning must land
    // on the right child from each of these.
    for (LONG i : {LONG(0), LONG(1), count - 1, LONG(1000), LONG(999), LONG(5)}) {
        ComPtr<IXMLDOMNode> item;
        ASSERT_EQ(list->get_item(i, item.put()), S_OK);
        Variant v;
        item.as<IXMLDOMElement>()->getAttribute(Bstr(u"i"), &v);
        EXPECT_EQ(v.toLong(), i);
    }
    ComPtr<IXMLDOMNode> removed;
    // Taking out the first child moves the rest down by one: the length drops to 1999, and index 0
    // must now return the element marked 1, even if the list still remembered its position from
    // before.
    ASSERT_EQ(r->removeChild(child(r.get(), 0).get(), removed.put()), S_OK);
    list->get_length(&length);
    EXPECT_EQ(length, count - 1);
    ComPtr<IXMLDOMNode> item;
    list->get_item(0, item.put());
    Variant v;
    item.as<IXMLDOMElement>()->getAttribute(Bstr(u"i"), &v);
    EXPECT_EQ(v.toLong(), 1);
}

// ---- editing ------------------------------------------------------------------------

TEST_F(XmlTest, InsertReplaceAndRemoveKeepOrder) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><a/><c/></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMElement> b, d;
    doc->createElement(Bstr(u"b"), b.put());
    doc->createElement(Bstr(u"d"), d.put());
    ComPtr<IXMLDOMNode> out;
    EXPECT_EQ(r->insertBefore(b.as<IXMLDOMNode>().get(),
                              Variant::fromUnknown(child(r.get(), 1).get()), out.put()),
              S_OK);
    // The node handed back by insertBefore is the one passed in, not a copy, as it belongs to the
    // same document.
    EXPECT_TRUE(sameObject(out.get(), b.get()));
    EXPECT_EQ(xmlOf(r.get()), u"<r><a/><b/><c/></r>");
    ComPtr<IXMLDOMNode> a = child(r.get(), 0);
    EXPECT_EQ(r->replaceChild(d.as<IXMLDOMNode>().get(), a.get(), out.put()), S_OK);
    // Here the returned node is the one taken out. It stays usable and is put back further down.
    EXPECT_TRUE(sameObject(out.get(), a.get()));
    EXPECT_EQ(xmlOf(r.get()), u"<r><d/><b/><c/></r>");
    // Moving a node already in the tree.
    EXPECT_EQ(r->appendChild(d.as<IXMLDOMNode>().get(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(r.get()), u"<r><b/><c/><d/></r>");
    // Insert with an empty reference appends.
    EXPECT_EQ(r->insertBefore(a.get(), Variant(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(r.get()), u"<r><b/><c/><d/><a/></r>");
    EXPECT_EQ(r->removeChild(b.as<IXMLDOMNode>().get(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(r.get()), u"<r><c/><d/><a/></r>");
    // A node that is not a child is refused.
    EXPECT_EQ(r->removeChild(b.as<IXMLDOMNode>().get(), out.put()), E_INVALIDARG);
    EXPECT_EQ(r->insertBefore(a.get(), Variant::fromUnknown(b.get()), out.put()), E_INVALIDARG);
}

TEST_F(XmlTest, InvalidStructuresAreRefused) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><a><b/></a></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMNode> a = child(r.get(), 0);
    ComPtr<IXMLDOMNode> b = child(a.get(), 0);
    ComPtr<IXMLDOMNode> out;
    // The node b lies inside a, so this would make a its own descendant and cut both off from the
    // root in a loop. Appending a node to itself is the shortest form of the same loop.
    EXPECT_EQ(b->appendChild(a.get(), out.put()), E_FAIL);
    EXPECT_EQ(a->appendChild(a.get(), out.put()), E_FAIL);
    ComPtr<IXMLDOMElement> second;
    doc->createElement(Bstr(u"second"), second.put());
    // A document can have one root element, and r is already there.
    EXPECT_EQ(doc->appendChild(second.as<IXMLDOMNode>().get(), out.put()), E_FAIL);
    ComPtr<IXMLDOMText> text;
    doc->createTextNode(Bstr(u"x"), text.put());
    // Text may not stand at the top level of a document, and a text node, in the next call, may
    // not have children.
    EXPECT_EQ(doc->appendChild(text.as<IXMLDOMNode>().get(), out.put()), E_FAIL);
    EXPECT_EQ(text->appendChild(second.as<IXMLDOMNode>().get(), out.put()), E_FAIL);
    ComPtr<IXMLDOMElement> bad;
    // A name cannot begin with a digit, and it cannot be empty. The refusal comes at creation, so
    // no element with such a name can get as far as the tree.
    EXPECT_EQ(doc->createElement(Bstr(u"1bad"), bad.put()), E_FAIL);
    EXPECT_EQ(doc->createElement(Bstr(u""), bad.put()), E_FAIL);
    // After all the refusals the document must read exactly as it was parsed; a call that failed
    // may not leave half of its work behind.
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), u"<r><a><b/></a></r>\r\n");
}

TEST_F(XmlTest, BuildsADocumentFromScratch) {
    ComPtr<IXMLDOMDocument> doc = newDocument();
    ComPtr<IXMLDOMElement> r;
    ASSERT_EQ(doc->createElement(Bstr(u"r"), r.put()), S_OK);
    EXPECT_EQ(doc->putref_documentElement(r.get()), S_OK);
    ComPtr<IXMLDOMNode> out;
    ComPtr<IXMLDOMComment> comment;
    doc->createComment(Bstr(u"note"), comment.put());
    doc->insertBefore(comment.as<IXMLDOMNode>().get(), Variant::fromUnknown(r.get()), out.put());
    ComPtr<IXMLDOMCDATASection> cdata;
    doc->createCDATASection(Bstr(u"<raw>"), cdata.put());
    r->appendChild(cdata.as<IXMLDOMNode>().get(), out.put());
    ComPtr<IXMLDOMDocumentFragment> fragment;
    ASSERT_EQ(doc->createDocumentFragment(fragment.put()), S_OK);
    for (const char16_t *name : {u"x", u"y"}) {
        ComPtr<IXMLDOMElement> e;
        doc->createElement(Bstr(name), e.put());
        fragment->appendChild(e.as<IXMLDOMNode>().get(), out.put());
    }
    // Appending a fragment moves its children, here x and y in that order, and not the fragment
    // itself, which is left empty and can be filled again.
    EXPECT_EQ(r->appendChild(fragment.as<IXMLDOMNode>().get(), out.put()), S_OK);
    EXPECT_EQ(lengthOf(fragment.get()), 0);
    ComPtr<IXMLDOMNode> node;
    // The kind of the new node may be given as a number or, as in the call after next, by its type
    // name. An empty namespace string and a null one are both taken as no namespace.
    EXPECT_EQ(doc->createNode(Variant::fromLong(NODE_ELEMENT), Bstr(u"z"), Bstr(u""), node.put()),
              S_OK);
    r->appendChild(node.get(), out.put());
    EXPECT_EQ(doc->createNode(Variant::fromString(u"attribute"), Bstr(u"k"), nullptr, node.put()),
              S_OK);
    node->put_text(Bstr(u"v"));
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    r->get_attributes(attrs.put());
    EXPECT_EQ(attrs->setNamedItem(node.get(), out.put()), S_OK);
    ComPtr<IXMLDOMElement> replacement;
    doc->createElement(Bstr(u"n"), replacement.put());
    // Setting a new root on a document that has one replaces the old root where it stood, behind
    // the comment. The old root leaves the tree but is still held by r, so its markup with
    // everything built above can be read afterwards.
    EXPECT_EQ(doc->putref_documentElement(replacement.get()), S_OK);
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), u"<!--note-->\r\n<n/>\r\n");
    EXPECT_EQ(xmlOf(r.get()), u"<r k=\"v\"><![CDATA[<raw>]]><x/><y/><z/></r>");
}

// ---- attributes -----------------------------------------------------------------------

TEST_F(XmlTest, AttributeMapAndElementAttributeMethods) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r a=\"1\" b=\"2\"/>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    ASSERT_EQ(r->get_attributes(attrs.put()), S_OK);
    LONG length = 0;
    attrs->get_length(&length);
    EXPECT_EQ(length, 2);
    ComPtr<IXMLDOMNode> item;
    EXPECT_EQ(attrs->get_item(1, item.put()), S_OK);
    EXPECT_EQ(nameOf(item.get()), u"b");
    EXPECT_EQ(attrs->get_item(2, item.put()), S_FALSE);
    EXPECT_EQ(attrs->getNamedItem(Bstr(u"zz"), item.put()), S_FALSE);
    EXPECT_EQ(attrs->getNamedItem(Bstr(u"a"), item.put()), S_OK);
    ComPtr<IXMLDOMNode> parent;
    // An attribute belongs to an element without being its child, so it reports no parent.
    EXPECT_EQ(item->get_parentNode(parent.put()), S_FALSE);

    Variant missing;
    // A missing attribute answers S_FALSE and VT_NULL, which differs from an attribute that is
    // present with an empty value.
    EXPECT_EQ(r->getAttribute(Bstr(u"zz"), &missing), S_FALSE);
    EXPECT_EQ(missing.vt, VT_NULL);
    // The value comes as a number and is stored as its text, so the markup shows a="7".
    EXPECT_EQ(r->setAttribute(Bstr(u"a"), Variant::fromLong(7)), S_OK);
    EXPECT_EQ(r->removeAttribute(Bstr(u"b")), S_OK);
    // Removing what is no longer there is not an error; the second call answers S_FALSE and
    // changes nothing.
    EXPECT_EQ(r->removeAttribute(Bstr(u"b")), S_FALSE);
    EXPECT_EQ(xmlOf(r.get()), u"<r a=\"7\"/>");

    // setNamedItem replaces an attribute of the same name.
    ComPtr<IXMLDOMAttribute> a2;
    doc->createAttribute(Bstr(u"a"), a2.put());
    a2->put_value(Variant::fromString(u"new"));
    ComPtr<IXMLDOMNode> added;
    EXPECT_EQ(attrs->setNamedItem(a2.as<IXMLDOMNode>().get(), added.put()), S_OK);
    // The attribute node itself goes into the element and is handed back, so later changes through
    // a2 would reach the element.
    EXPECT_TRUE(sameObject(added.get(), a2.get()));
    EXPECT_EQ(xmlOf(r.get()), u"<r a=\"new\"/>");
    // An attribute in use elsewhere is refused.
    ComPtr<IXMLDOMElement> other;
    doc->createElement(Bstr(u"o"), other.put());
    ComPtr<IXMLDOMAttribute> replaced;
    // At this point a2 is part of r. An attribute node has one owner element at a time and must be
    // removed there before another can take it.
    EXPECT_EQ(other->setAttributeNode(a2.get(), replaced.put()), E_FAIL);
}

// getAttribute finds what getAttributeNode finds, for names short and long,
// prefixed, beyond ASCII and absent.
TEST_F(XmlTest, AttributeValuesAreFoundByEveryKindOfName) {
    const std::u16string name32(32, u'n');
    // One unit longer than the name above and otherwise the same, so a lookup that compared only
    // the first 32 units would confuse the two attributes, whose values differ.
    const std::u16string name33(33, u'n');
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<r xmlns:x=\"urn:x\" a=\"1\" " + name32 + u"=\"2\" " + name33 +
              u"=\"3\" x:c=\"4\" \u00e9=\"5\" \u4e2d\u6587=\"6\"/>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ASSERT_TRUE(r);
    for (const std::u16string &name :
         {std::u16string(u"a"), name32, name33, std::u16string(u"x:c"), std::u16string(u"\u00e9"),
          std::u16string(u"\u4e2d\u6587"), std::u16string(u"c"), std::u16string(u"A"),
          std::u16string(name32 + u"n")}) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(name));
        Variant value;
        const HRESULT found = r->getAttribute(Bstr(name), &value);
        ComPtr<IXMLDOMAttribute> node;
        // The two methods must agree on whether the attribute exists, whatever the answer is. "c"
        // and "A" are the absent ones: the prefix belongs to the name when looking up x:c, and
        // case counts.
        ASSERT_EQ(found, r->getAttributeNode(Bstr(name), node.put()));
        if (found != S_OK) {
            EXPECT_EQ(value.vt, VT_NULL);
            continue;
        }
        Variant nodeValue;
        ASSERT_EQ(node->get_nodeValue(&nodeValue), S_OK);
        ASSERT_EQ(value.vt, VT_BSTR);
        EXPECT_EQ(kiv::com::bstrView(value.bstrVal), kiv::com::bstrView(nodeValue.bstrVal));
    }
}

TEST_F(XmlTest, RemovedAttributesStayUsable) {
    // Both pointers are declared outside the block, so they are the only things left holding the
    // attributes once the document and its elements have been released.
    ComPtr<IXMLDOMAttribute> kept;
    ComPtr<IXMLDOMNode> removed;
    {
        ComPtr<IXMLDOMDocument> doc = parse(u"<r a=\"one\" b=\"two\"/>");
        ComPtr<IXMLDOMElement> r = root(doc.get());
        r->getAttributeNode(Bstr(u"a"), kept.put());
        EXPECT_EQ(r->removeAttribute(Bstr(u"a")), S_OK);
        ComPtr<IXMLDOMNamedNodeMap> attrs;
        r->get_attributes(attrs.put());
        EXPECT_EQ(attrs->removeNamedItem(Bstr(u"b"), removed.put()), S_OK);
        EXPECT_EQ(xmlOf(r.get()), u"<r/>");
        // Put back on another element.
        ComPtr<IXMLDOMElement> other;
        doc->createElement(Bstr(u"o"), other.put());
        ComPtr<IXMLDOMAttribute> none;
        // Having been removed from r, the attribute is free again, and the same node object can
        // serve on another element of the document.
        EXPECT_EQ(other->setAttributeNode(kept.get(), none.put()), S_OK);
        EXPECT_EQ(xmlOf(other.get()), u"<o a=\"one\"/>");
        ComPtr<IXMLDOMAttribute> back;
        EXPECT_EQ(other->removeAttributeNode(kept.get(), back.put()), S_OK);
        EXPECT_TRUE(sameObject(back.get(), kept.get()));
    }
    // The document pointer is gone by now. One attribute was removed by name and put on and off
    // another element, the other was taken out through the map; both must still own their name and
    // value.
    EXPECT_EQ(textOf(kept.get()), u"one");
    EXPECT_EQ(xmlOf(removed.get()), u"b=\"two\"");
}

// ---- lifetime ---------------------------------------------------------------------------

TEST_F(XmlTest, RemovedElementsStayUsableWithTheirSubtree) {
    ComPtr<IXMLDOMNode> removed;
    ComPtr<IXMLDOMNode> grandchild;
    {
        ComPtr<IXMLDOMDocument> doc = parse(u"<r><a k=\"v\"><b>x</b><c/></a><d/></r>");
        ComPtr<IXMLDOMElement> r = root(doc.get());
        ComPtr<IXMLDOMNode> a = child(r.get(), 0);
        grandchild = child(a.get(), 0);
        EXPECT_EQ(r->removeChild(a.get(), removed.put()), S_OK);
        EXPECT_EQ(xmlOf(r.get()), u"<r><d/></r>");
        // The document goes away; the removed subtree does not.
    }
    EXPECT_EQ(xmlOf(removed.get()), u"<a k=\"v\"><b>x</b><c/></a>");
    ComPtr<IXMLDOMNode> parent;
    // The root of a removed subtree has no parent, while the links inside the subtree stay as they
    // were, as the next check on the grandchild shows.
    EXPECT_EQ(removed->get_parentNode(parent.put()), S_FALSE);
    EXPECT_EQ(grandchild->get_parentNode(parent.put()), S_OK);
    EXPECT_TRUE(sameObject(parent.get(), removed.get()));
    ComPtr<IXMLDOMDocument> owner;
    // The pointer to the document was released with the block, yet a node must still be able to
    // name its owner document, and that document must still create nodes that fit into the removed
    // tree.
    EXPECT_EQ(removed->get_ownerDocument(owner.put()), S_OK);
    ComPtr<IXMLDOMElement> e;
    EXPECT_EQ(owner->createElement(Bstr(u"n"), e.put()), S_OK);
    ComPtr<IXMLDOMNode> out;
    EXPECT_EQ(removed->appendChild(e.as<IXMLDOMNode>().get(), out.put()), S_OK);
    owner = nullptr;
    // Only the grandchild is held: the rest of the removed tree must be freed
    // once its root is dropped, and the grandchild detached from it must live on.
    ComPtr<IXMLDOMNode> root;
    // The order matters: the grandchild is detached first, and only then are the last holds on the
    // tree dropped. The pointer out holds the detached grandchild too, so it is cleared along with
    // removed.
    removed->removeChild(grandchild.get(), out.put());
    removed = nullptr;
    out = nullptr;
    EXPECT_EQ(xmlOf(grandchild.get()), u"<b>x</b>");
}

TEST_F(XmlTest, ManyDetachedTreesEachLiveWhileANodeOfThemIsHeld) {
    // Hundreds of detached trees at once, some put into the document and taken
    // out again, dropped in another order than they were made in: each tree
    // must be freed once, when nothing of it is held any more.
    ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    constexpr int kTrees = 300;
    std::vector<ComPtr<IXMLDOMNode>> tops;
    std::vector<ComPtr<IXMLDOMNode>> leaves;
    // Builds the trees as pairs: a top with a unique name and one leaf below it. Holding them in
    // two lists allows either end of a tree to be dropped alone.
    for (int i = 0; i < kTrees; ++i) {
        ComPtr<IXMLDOMElement> top;
        ComPtr<IXMLDOMElement> leaf;
        ASSERT_EQ(doc->createElement(Bstr::fromUtf8("t" + std::to_string(i)), top.put()), S_OK);
        ASSERT_EQ(doc->createElement(Bstr(u"leaf"), leaf.put()), S_OK);
        ComPtr<IXMLDOMNode> out;
        ASSERT_EQ(top->appendChild(leaf.as<IXMLDOMNode>().get(), out.put()), S_OK);
        tops.push_back(top.as<IXMLDOMNode>());
        leaves.push_back(leaf.as<IXMLDOMNode>());
    }
    std::string expected = "<r>";
    for (int i = 0; i < kTrees; ++i) {
        ComPtr<IXMLDOMNode> out;
        // Every third tree goes into the document and every ninth comes out again at once. Of 300
        // trees 100 go in and 34 of them leave, so 66 stay: numbers 3, 6 and 12 do, 0, 9 and 18 do
        // not.
        if (i % 3 == 0) {
            ASSERT_EQ(r->appendChild(tops[i].get(), out.put()), S_OK);
        }
        // Tested before the multiple of three, since each multiple of nine is one as well and
        // would otherwise be counted among those that stayed.
        if (i % 9 == 0)
            ASSERT_EQ(r->removeChild(tops[i].get(), out.put()), S_OK);
        else if (i % 3 == 0)
            expected += "<t" + std::to_string(i) + "><leaf/></t" + std::to_string(i) + ">";
    }
    expected += "</r>";
    // Drops the tops with odd numbers.
    for (int i = 1; i < kTrees; i += 2)
        tops[i] = nullptr;
    // Runs from 299 down in steps of four, so it drops the leaves whose number leaves a remainder
    // of 3. Those trees have lost their tops as well, and unless they stand in the document
    // nothing holds them any more. A tree such as number 1 lost its top only and lives on through
    // its leaf.
    for (int i = kTrees - 1; i >= 0; i -= 4)
        leaves[i] = nullptr;
    for (int i = 0; i < kTrees; ++i) {
        SCOPED_TRACE(i);
        if (!leaves[i])
            continue;
        ComPtr<IXMLDOMNode> parent;
        // The leaf must still find its top with the right name, even where the pointer to the top
        // was dropped above. This is what would break if a tree were freed while one of its nodes
        // was held.
        ASSERT_EQ(leaves[i]->get_parentNode(parent.put()), S_OK);
        EXPECT_EQ(kiv::text::utf16ToUtf8(nameOf(parent.get())), "t" + std::to_string(i));
    }
    EXPECT_EQ(kiv::text::utf16ToUtf8(xmlOf(r.get())), expected);
    // The root and the document are let go first, so what remains must keep itself alive, and the
    // last trees go while the lists are cleared.
    r = nullptr;
    doc = nullptr;
    leaves.clear();
    tops.clear();
}

TEST_F(XmlTest, NodesOfAReplacedTreeStayUsableAfterReload) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r xmlns:p=\"urn:p\"><p:a p:k=\"1\"><b/></p:a></r>");
    ComPtr<IXMLDOMNode> a = child(root(doc.get()).get(), 0);
    ComPtr<IXMLDOMNode> b = child(a.get(), 0);
    ComPtr<IXMLDOMNode> out;
    ComPtr<IXMLDOMElement> r = root(doc.get());
    // Takes the branch out before the load, so it no longer belongs to the tree being replaced.
    // The prefix p is declared on the old root, which the branch has just left, and its name has
    // to stay resolvable.
    EXPECT_EQ(r->removeChild(a.get(), out.put()), S_OK);
    r = nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->loadXML(Bstr(u"<new/>"), &ok), S_OK);
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), u"<new/>\r\n");
    // The old tree is released, the detached branch and its namespace survive.
    EXPECT_EQ(xmlOf(a.get()), u"<p:a p:k=\"1\"><b/></p:a>");
    Bstr uri;
    EXPECT_EQ(a->get_namespaceURI(uri.put()), S_OK);
    EXPECT_EQ(uri.str(), u"urn:p");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(b->get_parentNode(parent.put()), S_OK);
    EXPECT_TRUE(sameObject(parent.get(), a.get()));
    // Into the new tree it goes as a copy.
    ComPtr<IXMLDOMElement> nr = root(doc.get());
    // The branch comes from a tree that is no longer the document's, so a copy is inserted and the
    // node handed back is a different object from a. The copy carries its own xmlns:p, because
    // nothing in the new tree declares the prefix.
    EXPECT_EQ(nr->appendChild(a.get(), out.put()), S_OK);
    EXPECT_FALSE(sameObject(out.get(), a.get()));
    EXPECT_EQ(xmlOf(nr.get()), u"<new><p:a xmlns:p=\"urn:p\" p:k=\"1\"><b/></p:a></new>");
}

TEST_F(XmlTest, NodesHeldAcrossAFailedLoadSurviveIt) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><a>x</a></r>");
    ComPtr<IXMLDOMNode> a = child(root(doc.get()).get(), 0);
    // Begins as VARIANT_TRUE, so the VARIANT_FALSE checked below must have been written by the
    // failing load.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->loadXML(Bstr(u"<broken>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // A failed load leaves the document empty and does not bring the former tree back. Nodes of
    // that tree held by a caller keep their content all the same.
    EXPECT_FALSE(root(doc.get()));
    EXPECT_EQ(textOf(a.get()), u"x");
}

// ---- nodes by handle --------------------------------------------------------------

ComPtr<IDocumentNodes> nodesOf(IXMLDOMDocument *doc) {
    ComPtr<IDocumentNodes> nodes;
    EXPECT_EQ(doc->QueryInterface(IDocumentNodes::iid, nodes.putVoid()), S_OK);
    return nodes;
}

// The trimmed text of a node read through its handle, the counterpart of textOf for objects. The
// text as stored, blanks included, comes from storedText instead.
std::u16string handleText(IDocumentNodes *nodes, DOMNodeHandle node) {
    Bstr text;
    EXPECT_EQ(nodes->text(node, text.put()), S_OK);
    return text.str();
}

TEST_F(XmlTest, HandlesGiveParentsAttributesAndRemoveChildrenAsObjectsDo) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><a k=\"v\"><b>x</b></a><c/></r>");
    ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
    ComPtr<IXMLDOMElement> r = root(doc.get());
    // A handle is a plain value and keeps nothing alive. These stay usable because the document
    // holds the tree, and each node still in it.
    const DOMNodeHandle rh = nodes->handleOf(r.get());
    const DOMNodeHandle a = nodes->firstElementChild(rh);
    const DOMNodeHandle b = nodes->firstElementChild(a);
    const DOMNodeHandle c = nodes->nextElementSibling(a);
    const DOMNodeHandle k = nodes->attributeOf(a, Bstr(u"k"));
    ASSERT_TRUE(b && c && k);
    EXPECT_EQ(nodes->parentOf(b), a);
    EXPECT_EQ(nodes->typeOf(nodes->parentOf(rh)), NODE_DOCUMENT);
    EXPECT_EQ(nodes->parentOf(k), nullptr); // as parentNode answers for attributes
    EXPECT_TRUE(nodes->hasAttributes(a));
    EXPECT_FALSE(nodes->hasAttributes(c));
    EXPECT_FALSE(nodes->hasAttributes(k));

    // Only a child of the parent named is taken out.
    EXPECT_EQ(nodes->removeChild(rh, b), E_INVALIDARG);
    EXPECT_EQ(nodes->removeChild(a, k), E_INVALIDARG);
    // A pinned child stays readable out of the tree; an unheld one is freed
    // (the teardown checks that nothing is left).
    PinnedNode pinned(nodes.get(), b);
    EXPECT_EQ(nodes->removeChild(a, b), S_OK);
    // Nothing holds c, so its handle is dead after this call and is not used again. The handle b,
    // by contrast, is read below, which only the pin taken above makes possible.
    EXPECT_EQ(nodes->removeChild(rh, c), S_OK);
    EXPECT_EQ(nodes->parentOf(b), nullptr);
    EXPECT_EQ(handleText(nodes.get(), b), u"x");
    EXPECT_EQ(xmlOf(r.get()), u"<r><a k=\"v\"/></r>");
}

TEST_F(XmlTest, APinKeepsItsNodeAliveAsAnObjectWould) {
    // Only pins hold nodes here: a pinned node inside a removed subtree, of a
    // reloaded tree and of a document nobody else holds stays readable, and
    // everything goes once the pins do (the teardown checks that no object
    // of the module is left).
    PinnedNode inRemoved, ofOldTree, rootPin;
    {
        ComPtr<IXMLDOMDocument> doc = parse(u"<r><a><b>x</b></a><c k=\"v\">y</c></r>");
        ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
        ComPtr<IXMLDOMElement> r = root(doc.get());
        DOMNodeHandle rh = nodes->handleOf(r.get());
        ASSERT_TRUE(rh);
        DOMNodeHandle a = nodes->firstElementChild(rh);
        DOMNodeHandle c = nodes->nextElementSibling(a);
        // The three pins cover three ways a node can lose its tree: b sits in a subtree that is
        // removed, k and the root belong to a tree that a load replaces, and all of them outlast
        // the document pointer.
        inRemoved = PinnedNode(nodes.get(), nodes->firstElementChild(a));
        ofOldTree = PinnedNode(nodes.get(), nodes->attributeOf(c, Bstr(u"k")));
        rootPin = PinnedNode(nodes.get(), rh);
        {
            // The objects used for the removal live in a block of their own, so that after it the
            // removed subtree is held by nothing but the pin on b.
            ComPtr<IXMLDOMNode> aNode, removed;
            ASSERT_EQ(nodes->nodeOf(a, aNode.put()), S_OK);
            ASSERT_EQ(r->removeChild(aNode.get(), removed.put()), S_OK);
        }
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(doc->loadXML(Bstr(u"<new/>"), &ok), S_OK);
    }
    // The local pointer to the node interface went away with the block above, so it is taken from
    // a pin, which holds it along with its node.
    IDocumentNodes *nodes = inRemoved.nodes();
    EXPECT_EQ(handleText(nodes, inRemoved.handle()), u"x");
    EXPECT_EQ(handleText(nodes, ofOldTree.handle()), u"v");
    ComPtr<IXMLDOMNode> b, parent;
    ASSERT_EQ(inRemoved.object(b.put()), S_OK);
    ASSERT_EQ(b->get_parentNode(parent.put()), S_OK);
    EXPECT_EQ(xmlOf(parent.get()), u"<a><b>x</b></a>");
    ComPtr<IXMLDOMNode> r;
    ASSERT_EQ(rootPin.object(r.put()), S_OK);
    // The old root shows the state from just before the load: a had been removed, so only c is
    // left in it.
    EXPECT_EQ(xmlOf(r.get()), u"<r><c k=\"v\">y</c></r>");
    // The object of a pinned node is the node's one object; dropped, the
    // pin still holds the node, and a new object reads it the same.
    ComPtr<IXMLDOMNode> again;
    ASSERT_EQ(inRemoved.object(again.put()), S_OK);
    // Both pointers have the same interface type, so comparing them directly is enough to show
    // that the pin gives out one object for the node.
    EXPECT_EQ(again.get(), b.get());
    b = nullptr;
    again = nullptr;
    parent = nullptr;
    // After all objects of b were released the pin alone has kept the tree. Asking again has to
    // give an object that reads the same text, though it need not be the earlier one.
    ASSERT_EQ(inRemoved.object(b.put()), S_OK);
    EXPECT_EQ(textOf(b.get()), u"x");
    // An object outlives the last pin of its node.
    inRemoved = PinnedNode();
    EXPECT_EQ(textOf(b.get()), u"x");
    // A copied pin holds the node in its own right, so clearing the pin it was copied from must
    // not release the attribute.
    PinnedNode copy = ofOldTree;
    ofOldTree = PinnedNode();
    EXPECT_EQ(handleText(copy.nodes(), copy.handle()), u"v");
    b = nullptr;
    r = nullptr;
    copy = PinnedNode();
    rootPin = PinnedNode();
}

TEST_F(XmlTest, PinsMoveWithTheirNodesBetweenTrees) {
    // A pinned node put into a detached tree and out again, and its subtree
    // dropped around it: the tree holding the pin is the one kept.
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><a><b/></a></r>");
    ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
    ComPtr<IXMLDOMElement> r = root(doc.get());
    DOMNodeHandle a = nodes->firstElementChild(nodes->handleOf(r.get()));
    // The pin is taken while b still stands in the document's tree. The hold it represents has to
    // follow the node when a, with b inside, moves under holder.
    PinnedNode b(nodes.get(), nodes->firstElementChild(a));
    ComPtr<IXMLDOMElement> holder;
    ASSERT_EQ(doc->createElement(Bstr(u"h"), holder.put()), S_OK);
    {
        ComPtr<IXMLDOMNode> aNode, out;
        ASSERT_EQ(nodes->nodeOf(a, aNode.put()), S_OK);
        ASSERT_EQ(holder->appendChild(aNode.get(), out.put()), S_OK);
    }
    EXPECT_EQ(xmlOf(r.get()), u"<r/>");
    holder = nullptr; // the detached <h><a><b/></a></h> lives on for the pin
    ComPtr<IXMLDOMNode> bNode, parent, grand;
    ASSERT_EQ(b.object(bNode.put()), S_OK);
    ASSERT_EQ(bNode->get_parentNode(parent.put()), S_OK);
    ASSERT_EQ(parent->get_parentNode(grand.put()), S_OK);
    EXPECT_EQ(xmlOf(grand.get()), u"<h><a><b/></a></h>");
    ComPtr<IXMLDOMNode> out;
    // Moves b back into the document. Once the pointers to its former parent and grandparent are
    // dropped as well, nothing holds the detached h and a, and they must go without taking the
    // pinned b with them.
    ASSERT_EQ(r->appendChild(bNode.get(), out.put()), S_OK);
    parent = nullptr;
    grand = nullptr;
    bNode = nullptr;
    out = nullptr;
    EXPECT_EQ(xmlOf(r.get()), u"<r><b/></r>");
    b = PinnedNode();
}

TEST_F(XmlTest, SettingTextLeavesAHeldOldTextNodeOutsideWithItsText) {
    // Whatever the children were, and whether the old text node is held as
    // an object, as a pin or not at all: put_text leaves one text node, the
    // structure version steps, and a held old text node keeps its text,
    // taken out of the tree.
    enum class Hold { none, object, pin };
    using enum Hold;
    const struct {
        const char16_t *markup;
        const char16_t *text;
        const char16_t *after;
        // Says what keeps the old text node during the call. The cases that hold it use an element
        // whose only child is the text "old", which is what the checks below look for.
        Hold hold;
    } cases[] = {
        {u"<r><e>old</e></r>", u"new", u"<e>new</e>", none},
        {u"<r><e>old</e></r>", u"new", u"<e>new</e>", object},
        {u"<r><e>old</e></r>", u"new", u"<e>new</e>", pin},
        {u"<r><e>old</e></r>", u"", u"<e/>", none},
        {u"<r><e>o</e></r>", u"a much longer text than before &<>",
         u"<e>a much longer text than before &amp;&lt;&gt;</e>", none},
        {u"<r><e><![CDATA[old]]></e></r>", u"new", u"<e>new</e>", none},
        {u"<r><e>old<b/></e></r>", u"new", u"<e>new</e>", none},
        {u"<r><e>old<!--c--></e></r>", u"new", u"<e>new</e>", none},
        {u"<r><e/></r>", u"new", u"<e>new</e>", none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(c.markup) + " <- " + kiv::text::utf16ToUtf8(c.text) +
                     " hold " + std::to_string(int(c.hold)));
        ComPtr<IXMLDOMDocument> doc = parse(c.markup);
        ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
        auto versioned = doc.as<IDocumentStructureVersion>();
        ComPtr<IXMLDOMNode> e = child(root(doc.get()).get(), 0);
        ComPtr<IXMLDOMNode> oldText;
        PinnedNode oldPin;
        // For the empty element there is no first child and this handle is null. It is used only
        // in the cases that hold the old node, and those have one.
        const DOMNodeHandle first = nodes->firstChild(nodes->handleOf(e.get()));
        if (c.hold == object) {
            ASSERT_EQ(nodes->nodeOf(first, oldText.put()), S_OK);
        }
        if (c.hold == pin)
            oldPin = PinnedNode(nodes.get(), first);
        std::uint64_t before = 0, after = 0;
        ASSERT_EQ(versioned->get_structureVersion(&before), S_OK);
        ASSERT_EQ(e->put_text(Bstr(c.text)), S_OK);
        ASSERT_EQ(versioned->get_structureVersion(&after), S_OK);
        // Even a text set over a single text node counts as nodes coming and going, including the
        // case where the new text is empty and no node follows the old one.
        EXPECT_GT(after, before);
        EXPECT_EQ(xmlOf(e.get()), c.after);
        EXPECT_EQ(textOf(e.get()), c.text);
        // For the pinned case the object is fetched only now, after the text was replaced, and
        // then runs through the same checks as the case that held an object all along.
        if (oldPin) {
            EXPECT_EQ(handleText(nodes.get(), oldPin.handle()), u"old");
            ASSERT_EQ(oldPin.object(oldText.put()), S_OK);
        }
        if (oldText) {
            EXPECT_EQ(textOf(oldText.get()), u"old");
            ComPtr<IXMLDOMNode> parent;
            // The old node must have left the tree and not merely been hidden: it reports no
            // parent, while its own text is unchanged.
            EXPECT_EQ(oldText->get_parentNode(parent.put()), S_FALSE);
        }
        // The document reads back as it shows.
        ComPtr<IXMLDOMDocument> again = parse(xmlOf(doc.as<IXMLDOMNode>().get()));
        EXPECT_EQ(xmlOf(child(root(again.get()).get(), 0).get()), c.after);
    }
}

TEST_F(XmlTest, ElementsMadeByHandleInADetachedTreeLiveAndGoWithIt) {
    // Elements made by handle, with text and without, inside a removed
    // subtree and inside a new element no one holds: once nothing but a pin
    // of a made element is left, that pin alone keeps its detached tree and
    // the document (the teardown checks that all goes with the pin).
    PinnedNode made;
    {
        ComPtr<IXMLDOMDocument> doc = parse(u"<r><a><b/></a></r>");
        ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
        ComPtr<IXMLDOMElement> r = root(doc.get());
        const DOMNodeHandle rh = nodes->handleOf(r.get());
        const DOMNodeHandle a = nodes->firstElementChild(rh);
        ComPtr<IXMLDOMNode> removed;
        {
            ComPtr<IXMLDOMNode> aNode;
            ASSERT_EQ(nodes->nodeOf(a, aNode.put()), S_OK);
            ASSERT_EQ(r->removeChild(aNode.get(), removed.put()), S_OK);
        }
        DOMNodeHandle n = nullptr, e = nullptr, inE = nullptr;
        // A null reference appends, and a null text makes an element with no text node. So n goes
        // behind b, e is then put in front of n, and i goes inside e, which gives the order b, e,
        // n checked below.
        ASSERT_EQ(nodes->insertElement(a, nullptr, Bstr(u"n"), Bstr(u" v "), &n), S_OK);
        ASSERT_EQ(nodes->insertElement(a, n, Bstr(u"e"), nullptr, &e), S_OK);
        ASSERT_EQ(nodes->insertElement(e, nullptr, Bstr(u"i"), Bstr(u"w"), &inE), S_OK);
        // Into the tree too, while detached trees exist.
        DOMNodeHandle inR = nullptr;
        ASSERT_EQ(nodes->insertElement(rh, nullptr, Bstr(u"m"), Bstr(u"x"), &inR), S_OK);
        EXPECT_EQ(xmlOf(removed.get()), u"<a><b/><e><i>w</i></e><n> v </n></a>");
        EXPECT_EQ(xmlOf(r.get()), u"<r><m>x</m></r>");
        Bstr stored;
        // The blanks around v were given in the call and must be stored as given, though the
        // trimmed text of the node would be just "v".
        ASSERT_EQ(nodes->storedText(n, stored.put()), S_OK);
        EXPECT_EQ(stored.str(), u" v ");
        // Pins the innermost of the elements, so holding it has to keep e, a and the rest of the
        // detached tree, up to the top and down the other branches.
        made = PinnedNode(nodes.get(), inE);
    }
    ComPtr<IXMLDOMNode> i, e, a;
    ASSERT_EQ(made.object(i.put()), S_OK);
    EXPECT_EQ(textOf(i.get()), u"w");
    ASSERT_EQ(i->get_parentNode(e.put()), S_OK);
    ASSERT_EQ(e->get_parentNode(a.put()), S_OK);
    EXPECT_EQ(xmlOf(a.get()), u"<a><b/><e><i>w</i></e><n> v </n></a>");
    ComPtr<IXMLDOMNode> noParent;
    // The climb from i ends at a, the top of the removed subtree; the old root is no longer above
    // it.
    EXPECT_EQ(a->get_parentNode(noParent.put()), S_FALSE);
    i = nullptr;
    e = nullptr;
    a = nullptr;
    made = PinnedNode();
}

TEST_F(XmlTest, HandlesReadAndBuildAsTheDomMethodsDo) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<r xmlns:p=\"urn:p\"><!--c--><p:a p:k=\" 1 \"> t <i>u</i> </p:a>"
              u"<?pi x?><b>\u00e9</b></r>");
    ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
    ComPtr<IXMLDOMElement> r = root(doc.get());
    DOMNodeHandle rh = nodes->handleOf(r.get());
    EXPECT_EQ(nodes->typeOf(rh), NODE_ELEMENT);
    DOMNodeHandle a = nodes->firstElementChild(rh);
    // Skips the processing instruction that stands between a and b. The walk over all children
    // further down uses firstChild and nextSibling, which do not skip.
    DOMNodeHandle b = nodes->nextElementSibling(a);
    EXPECT_EQ(nodes->nextElementSibling(b), nullptr);
    EXPECT_EQ(nodes->prefixOf(a), "p");
    EXPECT_EQ(nodes->localNameOf(a), "a");
    EXPECT_EQ(nodes->prefixOf(b), "");
    DOMNodeHandle k = nodes->attributeOf(a, Bstr(u"p:k"));
    ASSERT_TRUE(k);
    EXPECT_EQ(nodes->typeOf(k), NODE_ATTRIBUTE);
    // Attributes are looked up by the full name as written, so the local name alone does not find
    // p:k.
    EXPECT_EQ(nodes->attributeOf(a, Bstr(u"k")), nullptr);
    EXPECT_EQ(handleText(nodes.get(), k), u" 1 ");
    // The element's own text is " t " and the text of i is "u"; joined and trimmed they give "t
    // u", while the attribute above keeps its outer blanks.
    EXPECT_EQ(handleText(nodes.get(), a), u"t u");
    Bstr stored;
    EXPECT_EQ(nodes->storedText(a, stored.put()), S_OK);
    // (The blank text after <i> is dropped at load.)
    EXPECT_EQ(stored.str(), u" t u");
    EXPECT_EQ(handleText(nodes.get(), b), u"\u00e9");
    // The handle of an object is the node's; other documents' objects have none.
    ComPtr<IXMLDOMNode> bNode;
    ASSERT_EQ(nodes->nodeOf(b, bNode.put()), S_OK);
    EXPECT_EQ(nodes->handleOf(bNode.get()), b);
    ComPtr<IXMLDOMDocument> other = parse(u"<o/>");
    // A handle only makes sense for the nodes object it came from. For an object of another
    // document the answer is null, which lets callers detect the mix-up.
    EXPECT_EQ(nodes->handleOf(root(other.get()).get()), nullptr);

    // Every child as the DOM shows it, and only the elements.
    std::vector<DOMNodeType> kinds;
    for (DOMNodeHandle n = nodes->firstChild(rh); n; n = nodes->nextSibling(n))
        kinds.push_back(nodes->typeOf(n));
    EXPECT_EQ(kinds, (std::vector<DOMNodeType>{NODE_COMMENT, NODE_ELEMENT,
                                               NODE_PROCESSING_INSTRUCTION, NODE_ELEMENT}));
    EXPECT_EQ(nodes->nextSibling(k), nullptr);

    // Writing: as createElement + put_text + insertBefore, setAttribute and put_text.
    DOMNodeHandle made = nullptr;
    ASSERT_EQ(nodes->insertElement(b, nullptr, Bstr(u"n"), Bstr(u"<&>"), &made), S_OK);
    // Kept under its own name, because made is overwritten by the next insertion and n serves as
    // the reference node later.
    const DOMNodeHandle n = made;
    ASSERT_EQ(nodes->insertElement(b, nullptr, Bstr(u"e"), nullptr, &made), S_OK);
    EXPECT_EQ(nodes->localNameOf(made), "e");
    ASSERT_EQ(nodes->setAttribute(made, Bstr(u"x"), Bstr(u"1")), S_OK);
    // Setting the same attribute again replaces the value and adds no second attribute. The quote
    // in it is escaped in the markup checked below.
    ASSERT_EQ(nodes->setAttribute(made, Bstr(u"x"), Bstr(u"2\"")), S_OK);
    // Goes in front of n, so the children of b end up as its text, f, n and e, although f was made
    // last. It is created with empty text and filled by the next call.
    ASSERT_EQ(nodes->insertElement(b, n, Bstr(u"f"), Bstr(u""), &made), S_OK);
    ASSERT_EQ(nodes->putText(made, Bstr(u" v ")), S_OK);
    ASSERT_EQ(nodes->putText(nodes->attributeOf(a, Bstr(u"p:k")), Bstr(u"2")), S_OK);
    EXPECT_EQ(xmlOf(bNode.get()), u"<b>\u00e9<f> v </f><n>&lt;&amp;&gt;</n><e x=\"2&quot;\"/></b>");
    EXPECT_EQ(handleText(nodes.get(), k), u"2");
    // `before` must be a child of the parent.
    EXPECT_EQ(nodes->insertElement(b, a, Bstr(u"g"), nullptr, &made), E_INVALIDARG);
    // Refused as the DOM methods refuse, with their error info, and nothing changed.
    made = a;
    // Clears the thread's error info first, so that the description found below can come only from
    // the refused call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(nodes->insertElement(b, nullptr, Bstr(u"1bad"), nullptr, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(kiv::test::errorDescription().empty());
    // U+0001 is a valid UTF-16 unit that XML 1.0 does not allow. The terminating zero is written
    // out because the array is initialised from single characters.
    const char16_t control[] = {u'a', 0x1, 0};
    EXPECT_EQ(nodes->insertElement(b, nullptr, Bstr(u"ok"), Bstr(control), &made), E_INVALIDARG);
    EXPECT_EQ(nodes->setAttribute(b, Bstr(u"x"), Bstr(control)), E_INVALIDARG);
    EXPECT_EQ(nodes->putText(b, Bstr(control)), E_INVALIDARG);
    EXPECT_EQ(xmlOf(bNode.get()), u"<b>\u00e9<f> v </f><n>&lt;&amp;&gt;</n><e x=\"2&quot;\"/></b>");
}

// Texts of elements made by handle, short and long, in and beyond ASCII:
// each reads back whole, and stays whole when replaced, lengthened,
// copied, merged, split and taken out of the tree and let go of.
TEST_F(XmlTest, TextsOfElementsMadeByHandleLiveAsAnyText) {
    // The sizes lie close around 16 bytes of UTF-8. The ASCII texts have 15, 16 and 17, seven é
    // take 14 bytes and eight take 16, and the three emoji take 12 bytes but six UTF-16 units.
    const std::u16string texts[] = {u"k",
                                    u"fifteen chars!!",
                                    u"sixteen chars!!!",
                                    u"seventeen chars!!",
                                    u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                                    u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                                    u"\U0001F600\U0001F600\U0001F600"};
    for (const std::u16string &text : texts) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(text));
        ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
        ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
        ComPtr<IXMLDOMElement> r = root(doc.get());
        const DOMNodeHandle rh = nodes->handleOf(r.get());
        // Four equal elements, each with a part of its own below: the first has its text replaced,
        // the second is merged and split, the third is copied and the fourth taken out.
        DOMNodeHandle made[4] = {};
        for (DOMNodeHandle &element : made)
            ASSERT_EQ(nodes->insertElement(rh, nullptr, Bstr(u"v"), Bstr(text), &element), S_OK);
        std::vector<ComPtr<IXMLDOMNode>> elements;
        for (DOMNodeHandle element : made) {
            Bstr stored;
            ASSERT_EQ(nodes->storedText(element, stored.put()), S_OK);
            EXPECT_EQ(stored.str(), text);
            ComPtr<IXMLDOMNode> object;
            ASSERT_EQ(nodes->nodeOf(element, object.put()), S_OK);
            elements.push_back(object);
        }
        // Replaced where it stands, and by a text of another length.
        ASSERT_EQ(nodes->putText(made[0], Bstr(text + u"+")), S_OK);
        EXPECT_EQ(textOf(elements[0].get()), text + u"+");
        ASSERT_EQ(nodes->putText(made[0], Bstr(u"s")), S_OK);
        EXPECT_EQ(textOf(elements[0].get()), u"s");
        // Merged with a text put after it, lengthened and split through its
        // own object, and merged again.
        ComPtr<IXMLDOMText> more;
        ASSERT_EQ(doc->createTextNode(Bstr(u"-more"), more.put()), S_OK);
        ComPtr<IXMLDOMNode> appended;
        // This leaves two adjacent text nodes in the element. They are joined by normalize, so
        // that one child with the whole text remains.
        ASSERT_EQ(elements[1]->appendChild(more.get(), appended.put()), S_OK);
        ASSERT_EQ(elements[1].as<IXMLDOMElement>()->normalize(), S_OK);
        EXPECT_EQ(lengthOf(elements[1].get()), 1);
        EXPECT_EQ(textOf(elements[1].get()), text + u"-more");
        ComPtr<IXMLDOMNode> first = child(elements[1].get(), 0);
        auto data = first.as<IXMLDOMText>();
        ASSERT_TRUE(data);
        ASSERT_EQ(data->appendData(Bstr(u"+")), S_OK);
        EXPECT_EQ(textOf(elements[1].get()), text + u"-more+");
        ComPtr<IXMLDOMText> right;
        // The offset counts UTF-16 units, so the split falls exactly behind the original text,
        // also for the emoji, where the size is twice the number of characters. Two nodes then
        // hold what one held, and the element's text must read the same.
        ASSERT_EQ(data->splitText(LONG(text.size()), right.put()), S_OK);
        EXPECT_EQ(textOf(elements[1].get()), text + u"-more+");
        ASSERT_EQ(elements[1].as<IXMLDOMElement>()->normalize(), S_OK);
        EXPECT_EQ(textOf(elements[1].get()), text + u"-more+");
        // Lets go of all objects for these text nodes, so that the tree alone keeps them when it
        // is written out below.
        data = nullptr;
        right = nullptr;
        first = nullptr;
        more = nullptr;
        appended = nullptr;
        // Copied, deep and shallow.
        ComPtr<IXMLDOMNode> copy;
        ASSERT_EQ(elements[2]->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
        EXPECT_EQ(textOf(copy.get()), text);
        ComPtr<IXMLDOMNode> textCopy;
        ASSERT_EQ(child(elements[2].get(), 0)->cloneNode(VARIANT_FALSE, textCopy.put()), S_OK);
        EXPECT_EQ(textOf(textCopy.get()), text);
        // Taken out and let go of, with its copies.
        ComPtr<IXMLDOMNode> removed;
        ASSERT_EQ(r->removeChild(elements[3].get(), removed.put()), S_OK);
        EXPECT_EQ(textOf(removed.get()), text);
        removed = nullptr;
        elements[3] = nullptr;
        copy = nullptr;
        textCopy = nullptr;
        // Three elements are left, as the fourth was removed. Their content shows that freeing the
        // removed one and both copies did not touch the texts that stayed.
        EXPECT_EQ(xmlOf(r.get()), u"<r><v>s</v><v>" + text + u"-more+</v><v>" + text + u"</v></r>");
        // The tree as it is saved reads back the same.
        ComPtr<IXMLDOMDocument> again = parse(xmlOf(r.get()));
        EXPECT_EQ(xmlOf(root(again.get()).get()), xmlOf(r.get()));
    }
}

// Elements made by handle one after the other, of one name or of several,
// into the tree of one load and of the next, and into a tree a load retired
// while a node object of it is held: each element gets the name it was given.
TEST_F(XmlTest, ElementsMadeByHandleKeepTheirNamesAcrossLoads) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
    auto nodes = doc.as<IDocumentNodes>();
    ASSERT_TRUE(nodes);
    // Holding the root keeps the first tree alive after the load, so an element can still be
    // inserted into it then.
    ComPtr<IXMLDOMNode> oldRoot = root(doc.get()).as<IXMLDOMNode>();
    // Looks up the document's current root at each call, so the same helper appends to the first
    // tree before the load and to the second one after it.
    auto insert = [&](const char16_t *name) {
        ComPtr<IXMLDOMElement> parent = root(doc.get());
        DOMNodeHandle made = nullptr;
        return nodes->insertElement(nodes->handleOf(parent.get()), nullptr, Bstr(name), nullptr,
                                    &made);
    };
    // Repeated names, changes of name and refused names alternate. A refusal between two elements
    // of the same name must neither affect the next one nor leave anything in the tree; of the
    // fourteen insertions twelve succeed.
    const struct {
        const char16_t *name;
        HRESULT result;
    } first[] = {{u"p", S_OK},  {u"p", S_OK},   {u"1bad", E_FAIL}, {u"p", S_OK}, {u"q", S_OK},
                 {u"", E_FAIL}, {u"p:x", S_OK}, {u"a", S_OK},      {u"b", S_OK}, {u"c", S_OK},
                 {u"d", S_OK},  {u"e", S_OK},   {u"a", S_OK},      {u"p", S_OK}};
    for (const auto &c : first)
        EXPECT_EQ(insert(c.name), c.result) << kiv::text::utf16ToUtf8(c.name);
    EXPECT_EQ(xmlOf(oldRoot.get()), u"<r><p/><p/><p/><q/><p:x/><a/><b/><c/><d/><e/><a/><p/></r>");

    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->loadXML(Bstr(u"<s/>"), &ok), S_OK);
    ASSERT_EQ(insert(u"p"), S_OK);
    ASSERT_EQ(insert(u"q"), S_OK);
    DOMNodeHandle made = nullptr;
    // Adds q to the retired tree between two insertions of q into the new one. Were a name taken
    // over from the wrong tree, one of the two markups below would show it, or the name would be
    // lost when a tree is freed.
    ASSERT_EQ(
        nodes->insertElement(nodes->handleOf(oldRoot.get()), nullptr, Bstr(u"q"), nullptr, &made),
        S_OK);
    ASSERT_EQ(insert(u"q"), S_OK);
    EXPECT_EQ(xmlOf(root(doc.get()).as<IXMLDOMNode>().get()), u"<s><p/><q/><q/></s>");
    EXPECT_EQ(xmlOf(oldRoot.get()),
              u"<r><p/><p/><p/><q/><p:x/><a/><b/><c/><d/><e/><a/><p/><q/></r>");
}

// ---- cloning and copying ----------------------------------------------------------------

TEST_F(XmlTest, CloneNodeOfEveryKind) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"1\"><b>t</b><!--c--></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMNode> deep, shallow;
    EXPECT_EQ(r->cloneNode(VARIANT_TRUE, deep.put()), S_OK);
    EXPECT_EQ(r->cloneNode(VARIANT_FALSE, shallow.put()), S_OK);
    EXPECT_EQ(xmlOf(deep.get()), u"<r a=\"1\"><b>t</b><!--c--></r>");
    // A shallow copy takes the attributes along but none of the children.
    EXPECT_EQ(xmlOf(shallow.get()), u"<r a=\"1\"/>");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(deep->get_parentNode(parent.put()), S_FALSE);

    ComPtr<IXMLDOMAttribute> a;
    r->getAttributeNode(Bstr(u"a"), a.put());
    ComPtr<IXMLDOMNode> aCopy;
    EXPECT_EQ(a->cloneNode(VARIANT_TRUE, aCopy.put()), S_OK);
    EXPECT_EQ(xmlOf(aCopy.get()), u"a=\"1\"");
    // Child 0 is an element with text, child 1 a comment; for both, the deep copy must write the
    // same markup as its source.
    for (LONG i : {0, 1}) {
        ComPtr<IXMLDOMNode> node = child(r.get(), i), copy;
        EXPECT_EQ(node->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
        EXPECT_EQ(xmlOf(copy.get()), xmlOf(node.get()));
    }

    ComPtr<IXMLDOMNode> docCopy;
    EXPECT_EQ(doc->cloneNode(VARIANT_TRUE, docCopy.put()), S_OK);
    ComPtr<IXMLDOMDocument> copy = docCopy.as<IXMLDOMDocument>();
    ASSERT_TRUE(copy);
    // The copy of a document includes its declaration, which the save at the end depends on as
    // well: the copy is written in the encoding named there.
    EXPECT_EQ(xmlOf(docCopy.get()), xmlOf(doc.as<IXMLDOMNode>().get()));
    // Changes the copy only. The original must still answer "1", so the two trees share no
    // attribute.
    root(copy.get())->setAttribute(Bstr(u"a"), Variant::fromString(u"2"));
    Variant v;
    r->getAttribute(Bstr(u"a"), &v);
    EXPECT_EQ(Bstr::copyOf(v.bstrVal).str(), u"1");
    EXPECT_EQ(
        saveBytes(copy.get()),
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<r a=\"2\"><b>t</b><!--c--></r>\r\n");
}

TEST_F(XmlTest, DocumentCopiesKeepXmlPrefixedAttributes) {
    // The xml namespace lives outside the tree; a copy must make it again.
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<r xml:lang=\"ja\"><a xml:space=\"preserve\"> t </a></r>");
    ComPtr<IXMLDOMNode> copy;
    ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
    EXPECT_EQ(xmlOf(copy.get()), xmlOf(doc.as<IXMLDOMNode>().get()));
    ComPtr<IXMLDOMNode> a = child(root(copy.as<IXMLDOMDocument>().get()).get(), 0);
    // The blanks around t survive only if the copy recognises xml:space as the attribute it is.
    // Equal markup alone would not show that, since the writer does not trim.
    EXPECT_EQ(textOf(a.get()), u" t ");
}

TEST_F(XmlTest, NodesFromAnotherDocumentAreCopiedIn) {
    ComPtr<IXMLDOMDocument> source = parse(u"<s><item k=\"v\">x</item></s>");
    ComPtr<IXMLDOMDocument> target = parse(u"<t/>");
    ComPtr<IXMLDOMNode> item = child(root(source.get()).get(), 0);
    ComPtr<IXMLDOMNode> out;
    ComPtr<IXMLDOMElement> t = root(target.get());
    // Unlike moving within one document, this leaves the source as it was: the item then exists in
    // both documents, and the node returned belongs to the target.
    EXPECT_EQ(t->appendChild(item.get(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(t.get()), u"<t><item k=\"v\">x</item></t>");
    EXPECT_EQ(xmlOf(root(source.get()).get()), u"<s><item k=\"v\">x</item></s>");
    ComPtr<IXMLDOMDocument> owner;
    out->get_ownerDocument(owner.put());
    EXPECT_TRUE(sameObject(owner.get(), target.get()));
    ComPtr<IXMLDOMAttribute> attr;
    root(source.get())->setAttribute(Bstr(u"z"), Variant::fromString(u"1"));
    root(source.get())->getAttributeNode(Bstr(u"z"), attr.put());
    // The attribute is in use on its element, so a clone, which belongs to no element, is what
    // gets set on the target.
    ComPtr<IXMLDOMNode> cloned;
    attr->cloneNode(VARIANT_TRUE, cloned.put());
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    t->get_attributes(attrs.put());
    EXPECT_EQ(attrs->setNamedItem(cloned.get(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(t.get()), u"<t z=\"1\"><item k=\"v\">x</item></t>");
}

// ---- character data ---------------------------------------------------------------------

TEST_F(XmlTest, CharacterDataCountsUtf16Units) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r>a\U0001F600b</r>");
    ComPtr<IXMLDOMText> text = child(root(doc.get()).get(), 0).as<IXMLDOMText>();
    ASSERT_TRUE(text);
    LONG length = 0;
    EXPECT_EQ(text->get_length(&length), S_OK);
    // The emoji lies outside the basic plane and counts as two units, which gives 1 + 2 + 1 = 4,
    // though the text has three characters.
    EXPECT_EQ(length, 4);
    Bstr part;
    EXPECT_EQ(text->substringData(1, 2, part.put()), S_OK);
    EXPECT_EQ(part.str(), u"\U0001F600");
    // Step by step: appending gives "a😀bc", inserting at 0 gives "<a😀bc", deleting two units from
    // offset 2 removes the whole emoji and gives "<abc", and replacing the first unit gives
    // "&abc". The markup characters are data here and not parsed.
    EXPECT_EQ(text->appendData(Bstr(u"c")), S_OK);
    EXPECT_EQ(text->insertData(0, Bstr(u"<")), S_OK);
    EXPECT_EQ(text->deleteData(2, 2), S_OK);
    EXPECT_EQ(text->replaceData(0, 1, Bstr(u"&")), S_OK);
    Bstr data;
    text->get_data(data.put());
    EXPECT_EQ(data.str(), u"&abc");
    // The data is four units long by now, so an offset of 9 lies outside it and is refused. The
    // length asked for plays no part in that.
    EXPECT_EQ(text->substringData(9, 1, part.put()), E_INVALIDARG);
    ComPtr<IXMLDOMText> right;
    // Splits "&abc" behind its second unit into "&a" and "bc". The markup is the same as for one
    // node, which is why the number of children is checked too.
    EXPECT_EQ(text->splitText(2, right.put()), S_OK);
    EXPECT_EQ(xmlOf(root(doc.get()).get()), u"<r>&amp;abc</r>");
    EXPECT_EQ(lengthOf(root(doc.get()).get()), 2);
    EXPECT_EQ(textOf(right.get()), u"bc");
    EXPECT_EQ(root(doc.get())->normalize(), S_OK);
    EXPECT_EQ(lengthOf(root(doc.get()).get()), 1);
}

TEST_F(XmlTest, GetElementsByTagNameFindsDescendantsInDocumentOrder) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><i n=\"1\"><i n=\"2\"/></i><j/><i n=\"3\"/></r>");
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(doc->getElementsByTagName(Bstr(u"i"), list.put()), S_OK);
    LONG length = 0;
    list->get_length(&length);
    // The nested element comes right after the one that contains it, which is document order: 1,
    // 2, 3.
    EXPECT_EQ(length, 3);
    std::u16string order;
    ComPtr<IXMLDOMNode> item;
    while (list->nextNode(item.put()) == S_OK) {
        Variant n;
        item.as<IXMLDOMElement>()->getAttribute(Bstr(u"n"), &n);
        order += Bstr::copyOf(n.bstrVal).str();
    }
    EXPECT_EQ(order, u"123");
    root(doc.get())->getElementsByTagName(Bstr(u"*"), list.put());
    list->get_length(&length);
    // Asked of the root, the star matches all its element descendants, three i and one j, but not
    // the root itself.
    EXPECT_EQ(length, 4);
    // Attribute edits keep the list; elements going (also by put_text) update it.
    for (LONG i = 0; list->get_item(i, item.put()) == S_OK; ++i) {
        // Setting the text of the first i removes the i nested in it, so the list shrinks from
        // four to three during the walk. The next positions then give j and the last i, which
        // receive 1 and 2 as their attribute e.
        item->put_text(Bstr(u"t"));
        item.as<IXMLDOMElement>()->setAttribute(Bstr(u"e"), Variant::fromLong(i));
    }
    list->get_length(&length);
    EXPECT_EQ(length, 3);
    ComPtr<IXMLDOMNode> out;
    root(doc.get())->removeChild(child(root(doc.get()).get(), 0).get(), out.put());
    list->get_length(&length);
    // The first child goes with its entry in the list, leaving j and the last i.
    EXPECT_EQ(length, 2);
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()),
              u"<r><j e=\"1\">t</j><i n=\"3\" e=\"2\">t</i></r>\r\n");
}

// ---- safety and failures ----------------------------------------------------------------

TEST_F(XmlTest, EntitiesAndExternalDefinitionsAreRefused) {
    const std::u16string refused[] = {
        u"<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>",
        u"<!DOCTYPE r [<!ENTITY e \"x\">]><r/>",
        u"<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p.dtd\"> %p;]><r/>",
        u"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        u"\"&lol;&lol;&lol;&lol;&lol;\">"
        u"<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;\">]><lolz a=\"&lol3;\">&lol3;</lolz>",
        u"<r>&undefined;</r>",
    };
    for (const std::u16string &text : refused) {
        ComPtr<IXMLDOMDocument> doc = newDocument();
        // Set to true to show that this property does not open a way to entities or external
        // definitions; the texts must be refused regardless.
        doc->put_resolveExternals(VARIANT_TRUE);
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(doc->loadXML(Bstr(text), &ok), S_FALSE) << kiv::text::utf16ToUtf8(text);
        EXPECT_EQ(ok, VARIANT_FALSE);
        // The document must be left without a root, so that a caller who overlooks the result does
        // not work on a partly expanded tree.
        EXPECT_FALSE(root(doc.get()));
        ComPtr<IXMLDOMParseError> error;
        ASSERT_EQ(doc->get_parseError(error.put()), S_OK);
        LONG code = 0;
        error->get_errorCode(&code);
        EXPECT_NE(code, 0);
        Bstr reason;
        error->get_reason(reason.put());
        EXPECT_FALSE(reason.empty());
    }
    // A DOCTYPE without entities, even one naming an external subset, loads
    // and the subset is not read.
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<!DOCTYPE r SYSTEM \"/nonexistent/r.dtd\" [<!ELEMENT r ANY>]><r>x</r>");
    // The subset named does not exist, and the load succeeds all the same, with the text read from
    // the document itself.
    EXPECT_EQ(textOf(doc.as<IXMLDOMNode>().get()), u"x");
}

TEST_F(XmlTest, ParseErrorsReportReasonAndPosition) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<r>\n<a>\n</r>", VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(error.put()), S_OK);
    LONG line = 0, code = 0;
    error->get_line(&line);
    error->get_errorCode(&code);
    EXPECT_EQ(line, 3);
    EXPECT_NE(code, 0);
    Bstr reason;
    error->get_reason(reason.put());
    EXPECT_NE(reason.utf8().find("mismatch"), std::string::npos) << reason.utf8();

    // None of these has exactly one complete root: there is nothing at all, an unclosed element,
    // text without an element, and two roots.
    for (const char16_t *text : {u"", u"<r>", u"text only", u"<a/><b/>"}) {
        ComPtr<IXMLDOMDocument> d = parse(text, VARIANT_FALSE);
        EXPECT_FALSE(root(d.get()));
    }
    // The document is a temporary that is gone after this statement, so the error object has to
    // answer on its own. Code 0 stands for a load without error.
    parse(u"<ok/>")->get_parseError(error.put());
    error->get_errorCode(&code);
    EXPECT_EQ(code, 0);
}

// The reason for the last load of a document as UTF-8, used to check that a refusal came from the
// rule under test and not from some other error.
std::string reasonOf(IXMLDOMDocument *doc) {
    ComPtr<IXMLDOMParseError> error;
    EXPECT_EQ(doc->get_parseError(error.put()), S_OK);
    Bstr reason;
    error->get_reason(reason.put());
    return reason.utf8();
}

// Texts are parsed one after another in what the thread keeps from the last
// parse: whatever stopped or marked that one (a refusal, an error, blanks
// kept, thousands of names), the next reads as if it were the first.
TEST_F(XmlTest, EachTextReadsAsIfItWereTheFirst) {
    std::u16string manyNames = u"<r>";
    // Six thousand different names, meant to fill whatever table of names the parser keeps between
    // texts.
    for (int i = 0; i < 6000; ++i)
        manyNames += u"<n" + kiv::text::utf8ToUtf16(std::to_string(i)) + u"/>";
    manyNames += u"</r>";
    std::u16string deep;
    // Wraps the text 257 times, one level deeper than the 256 that are accepted, so this text is
    // refused part of the way down.
    for (int i = 0; i < 257; ++i)
        deep = u"<e>" + deep + u"</e>";
    const struct {
        std::u16string text;
        bool loads;
    } before[] = {
        {u"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false},
        {deep, false},
        {u"<r>\n<a>\n</r>", false},
        {u"<r xml:space=\"preserve\"> <a/> </r>", true},
        {u"<x:r xmlns:x=\"urn:x\"><x:a/></x:r>", true},
        {manyNames, true},
    };
    for (const auto &first : before) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(first.text.substr(0, 40)));
        parse(first.text, first.loads ? VARIANT_TRUE : VARIANT_FALSE);
        // The same probe follows each of the texts. Its blanks must be dropped even after a text
        // that preserved them, and its markup must show no trace of earlier names or namespaces.
        ComPtr<IXMLDOMDocument> doc = parse(u"<r> <a>one</a>\n <b c=\"d\"/> </r>");
        EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), u"<r><a>one</a><b c=\"d\"/></r>\r\n");
        ComPtr<IXMLDOMDocument> broken = parse(u"<r>\n</a>", VARIANT_FALSE);
        ComPtr<IXMLDOMParseError> error;
        ASSERT_EQ(broken->get_parseError(error.put()), S_OK);
        LONG line = 0;
        error->get_line(&line);
        EXPECT_EQ(line, 2);
        EXPECT_NE(reasonOf(broken.get()).find("mismatch"), std::string::npos)
            << reasonOf(broken.get());
    }
}

// Texts are parsed in a context the module keeps for the next text, on any
// thread. A document from a text goes on to be changed by its own thread
// while other threads parse theirs: the names each side adds must not meet
// in one unlocked table (the player parses takes while library work runs on
// a thread of its own).
TEST_F(XmlTest, DocumentsFromTextsAreChangedWhileOtherThreadsParse) {
    for (int round = 0; round < 12; ++round) {
        ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
        ComPtr<IXMLDOMElement> r = root(doc.get());
        ASSERT_TRUE(r);
        // Carries the number of the round, so each round brings names that no earlier round has
        // used and that have to be added to a table anew.
        const std::u16string tag = u"t" + kiv::text::utf8ToUtf16(std::to_string(round)) + u"_";
        std::atomic<bool> wrong{false};
        std::thread parser([&] {
            // COM is set up for each thread by itself, so the parser thread must do this before
            // creating a document and undo it before it ends.
            CoInitialize(nullptr);
            for (int text = 0; text < 20; ++text) {
                std::u16string markup = u"<p>";
                for (int i = 0; i < 100; ++i)
                    markup += u"<" + tag + u"p" + kiv::text::utf8ToUtf16(std::to_string(text)) +
                              u"_" + kiv::text::utf8ToUtf16(std::to_string(i)) + u"/>";
                markup += u"</p>";
                ComPtr<IXMLDOMDocument> other = newDocument();
                VARIANT_BOOL ok = VARIANT_FALSE;
                // The thread only records a failure in an atomic flag. The main thread reports it
                // after the join, so the test's result is decided in one place.
                if (other->loadXML(Bstr(markup), &ok) != S_OK || ok != VARIANT_TRUE)
                    wrong = true;
            }
            CoUninitialize();
        });
        // Adds two thousand new names to the document while the other thread parses texts with
        // names of its own. This is the overlap the test is about.
        for (int i = 0; i < 2000; ++i) {
            const std::u16string name = tag + u"d" + kiv::text::utf8ToUtf16(std::to_string(i));
            ComPtr<IXMLDOMElement> element;
            ComPtr<IXMLDOMNode> added;
            ASSERT_EQ(doc->createElement(Bstr(name), element.put()), S_OK);
            ASSERT_EQ(r->appendChild(element.as<IXMLDOMNode>().get(), added.put()), S_OK);
        }
        parser.join();
        EXPECT_FALSE(wrong);
        ComPtr<IXMLDOMNodeList> children;
        ASSERT_EQ(r->get_childNodes(children.put()), S_OK);
        LONG count = 0;
        children->get_length(&count);
        ASSERT_EQ(count, 2000);
        // Samples every 97th child, 21 in all from 0 to 1940. A name damaged by the other thread
        // would no longer match the one built from its index.
        for (LONG i = 0; i < count; i += 97) {
            ComPtr<IXMLDOMNode> node;
            children->get_item(i, node.put());
            Bstr name;
            node->get_nodeName(name.put());
            EXPECT_EQ(name.view(), tag + u"d" + kiv::text::utf8ToUtf16(std::to_string(i)));
        }
    }
}

// A text past libxml2's limit (10,000,000 bytes) once loaded cut short and
// reported success, losing everything after it. Files, which the suite
// writes itself, are read whole; a text from a caller past the limit fails
// to load, naming the reason. Nothing is ever cut and called a success.
TEST_F(XmlTest, TextsPastTheParserLimitAreReadWholeFromFilesAndNeverCut) {
    const std::string big(10'000'000, 'x');
    // The character reference stands behind ten million plain characters and adds one more, so the
    // text is 10,000,001 characters long. Together with the element b behind it, it shows whether
    // anything was lost past the limit.
    const std::string markup = "<r><a>" + big + "&#x41;</a><b>after</b></r>";

    writeBytes(m_dir / "big.xml", markup);
    ComPtr<IXMLDOMDocument> fromFile = loadFile(m_dir / "big.xml");
    ComPtr<IXMLDOMElement> r = root(fromFile.get());
    ASSERT_TRUE(r);
    ASSERT_EQ(lengthOf(r.get()), 2);
    EXPECT_EQ(textOf(child(r.get(), 0).get()).size(), big.size() + 1);
    EXPECT_EQ(textOf(child(r.get(), 1).get()), u"after");

    // The same markup given as a string must fail as a whole, with no root left behind and a
    // reason that names the length.
    ComPtr<IXMLDOMDocument> fromText = newDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(fromText->loadXML(Bstr(kiv::text::utf8ToUtf16(markup)), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_FALSE(root(fromText.get()));
    EXPECT_NE(reasonOf(fromText.get()).find("longer than the parser allows"), std::string::npos)
        << reasonOf(fromText.get());

    // What the DOM saves, it loads back whole.
    ComPtr<IXMLDOMDocument> built = parse(u"<r><a/><b>after</b></r>");
    ComPtr<IXMLDOMNode> a = child(root(built.get()).get(), 0);
    // The three characters at the end are written as references, so the file puts references
    // behind an over-long run once more, this time produced by the module's own writer.
    ASSERT_EQ(a->put_text(Bstr(kiv::text::utf8ToUtf16(big + "<&>"))), S_OK);
    ASSERT_EQ(built->save(pathVariant(m_dir / "saved.xml")), S_OK);
    ComPtr<IXMLDOMDocument> reloaded = loadFile(m_dir / "saved.xml");
    ComPtr<IXMLDOMElement> again = root(reloaded.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(kiv::text::utf16ToUtf8(textOf(child(again.get(), 0).get())), big + "<&>");
    EXPECT_EQ(textOf(child(again.get(), 1).get()), u"after");
}

// Characters XML 1.0 cannot hold are refused wherever a text is set, with
// error info and the old value kept, so that nothing saved is unreadable.
TEST_F(XmlTest, TextsOfEveryLengthConvertWholeWhereverTheirOtherCharactersStand) {
    // Texts are converted in blocks: a character that is not plain ASCII,
    // at the start, inside or at the end of a block or in the tail after the
    // last one, reads back as written, and one XML cannot hold is refused
    // at its position.
    const std::u16string others[] = {u"\u00e9", u"\u4e2d", u"\U0001F600",
                                     u"\t",     u"\r\n",   u"\u007f"};
    // Lengths just below, at and just above 8, 16 and 32, along with the empty text and a longer
    // one that ends off those marks.
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
    ComPtr<IXMLDOMDocument> doc = parse(u"<r><e/></r>");
    ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
    ComPtr<IXMLDOMNode> e = child(root(doc.get()).get(), 0);
    const DOMNodeHandle handle = nodes->handleOf(e.get());
    // Reads the stored text and not the trimmed one, because some of the inserted characters are
    // blanks at an end, which trimming would remove. The element's name is read as well, as a
    // short text converted in between the others.
    auto check = [&](const std::u16string &text) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(text));
        ASSERT_EQ(e->put_text(Bstr(text)), S_OK);
        Bstr stored;
        ASSERT_EQ(nodes->storedText(handle, stored.put()), S_OK);
        EXPECT_EQ(stored.str(), text);
        Bstr name;
        ASSERT_EQ(e->get_nodeName(name.put()), S_OK);
        EXPECT_EQ(name.str(), u"e");
    };
    for (std::size_t length : lengths) {
        std::u16string ascii;
        for (std::size_t i = 0; i < length; ++i)
            ascii += char16_t(u'a' + i % 26);
        check(ascii);
        for (const std::u16string &other : others)
            for (std::size_t at : {std::size_t(0), length / 2, length}) {
                // Inserts the character at the start, in the middle and at the end. For the empty
                // text the three places coincide.
                std::u16string text = ascii;
                text.insert(at, other);
                check(text);
            }
        // An empty text has no last character that could be replaced by a refused one.
        if (length == 0)
            continue;
        std::u16string refused = ascii;
        // Only the last unit is changed, so everything before it is valid and the conversion must
        // run to the end to find it. Positions count from zero: for a length of 8 the message must
        // name position 7.
        refused[length - 1] = u'\u0001';
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(e->put_text(Bstr(refused)), E_INVALIDARG);
        EXPECT_NE(kiv::test::errorDescription().find("at position " + std::to_string(length - 1)),
                  std::string::npos);
    }
}

TEST_F(XmlTest, CharactersXmlCannotHoldAreRefusedWhereTheyAreSet) {
    // The string with the zero needs the s suffix, otherwise it would end after the first letter.
    // The single surrogates are built from numbers because an escape in a literal cannot name one.
    // They appear alone, before another character and at the end of a text, so each lacks its
    // partner.
    const std::u16string bad[] = {u"a\u0000b"s,
                                  u"\u0001",
                                  u"x\u0008",
                                  u"\u000B",
                                  u"\u000C",
                                  u"\u000E",
                                  u"\u001F",
                                  u"\uFFFE",
                                  u"\uFFFF",
                                  std::u16string(1, char16_t(0xD800)),
                                  std::u16string(1, char16_t(0xDC00)) + u"x",
                                  u"x" + std::u16string(1, char16_t(0xDBFF))};
    using Setter = std::function<HRESULT(IXMLDOMDocument *, const Bstr &)>;
    auto element = [](IXMLDOMDocument *doc) { return root(doc); };
    auto textNode = [](IXMLDOMDocument *doc) {
        return child(root(doc).as<IXMLDOMNode>().get(), 0).as<IXMLDOMCharacterData>();
    };
    // Each entry sets a value in another way and returns the result. The last three create new
    // nodes, so they leave the tree alone even on success.
    const std::pair<const char *, Setter> setters[] = {
        {"element text",
         [&](IXMLDOMDocument *d, const Bstr &v) { return element(d)->put_text(v); }},
        {"attribute",
         [&](IXMLDOMDocument *d, const Bstr &v) {
             return element(d)->setAttribute(Bstr(u"a"), Variant::fromBstr(v));
         }},
        {"attribute value",
         [&](IXMLDOMDocument *d, const Bstr &v) {
             ComPtr<IXMLDOMAttribute> a;
             element(d)->getAttributeNode(Bstr(u"a"), a.put());
             return a->put_value(Variant::fromBstr(v));
         }},
        {"node value",
         [&](IXMLDOMDocument *d, const Bstr &v) {
             return textNode(d)->put_nodeValue(Variant::fromBstr(v));
         }},
        {"character data",
         [&](IXMLDOMDocument *d, const Bstr &v) { return textNode(d)->put_data(v); }},
        {"appended data",
         [&](IXMLDOMDocument *d, const Bstr &v) { return textNode(d)->appendData(v); }},
        {"new text node",
         [](IXMLDOMDocument *d, const Bstr &v) {
             ComPtr<IXMLDOMText> t;
             return d->createTextNode(v, t.put());
         }},
        {"new CDATA section",
         [](IXMLDOMDocument *d, const Bstr &v) {
             ComPtr<IXMLDOMCDATASection> t;
             return d->createCDATASection(v, t.put());
         }},
        {"new comment",
         [](IXMLDOMDocument *d, const Bstr &v) {
             ComPtr<IXMLDOMComment> t;
             return d->createComment(v, t.put());
         }},
    };
    const std::u16string original = u"<r a=\"old\">old</r>";
    for (const auto &[name, set] : setters) {
        for (const std::u16string &value : bad) {
            SCOPED_TRACE(std::string(name) + ", U+" + std::to_string(unsigned(value[0])));
            // A fresh document for each value, so a value wrongly accepted by one call cannot hide
            // or cause a failure in the next.
            ComPtr<IXMLDOMDocument> doc = parse(original);
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(set(doc.get(), Bstr(value)), E_INVALIDARG);
            EXPECT_NE(kiv::test::errorDescription().find("cannot hold"), std::string::npos);
            // The attribute and the text must both still be "old". A refusal has to come before
            // anything is changed.
            EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), original + u"\r\n");
        }
        // What XML can hold is taken and saved readably.
        SCOPED_TRACE(name);
        ComPtr<IXMLDOMDocument> doc = parse(original);
        // These lie just inside what is allowed: the three permitted control characters, U+FFFD
        // just below the two refused ones, a private-use character right above the surrogates, and
        // a proper surrogate pair.
        const std::u16string good = u"\t\n\r\uFFFD\uE000\U0001F600 \u3042";
        EXPECT_EQ(set(doc.get(), Bstr(good)), S_OK);
        ASSERT_EQ(doc->save(pathVariant(m_dir / "good.xml")), S_OK);
        // The load is itself the check, since loadFile expects success. For the entries that
        // create a loose node it merely loads the unchanged document.
        loadFile(m_dir / "good.xml");
    }
}

// Reading files without libxml2's size limits keeps its depth bound.
TEST_F(XmlTest, NestingIsBoundedInFilesAndTexts) {
    // Makes a single chain of elements, so the depth equals the argument: 256 is the last depth
    // accepted and 257 the first one refused.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<e>";
        for (int i = 0; i < depth; ++i)
            text += "</e>";
        return text;
    };
    writeBytes(m_dir / "deep.xml", nested(256));
    EXPECT_TRUE(root(loadFile(m_dir / "deep.xml").get()));
    writeBytes(m_dir / "deeper.xml", nested(257));
    ComPtr<IXMLDOMDocument> deeper = loadFile(m_dir / "deeper.xml", VARIANT_FALSE);
    EXPECT_FALSE(root(deeper.get()));
    EXPECT_NE(reasonOf(deeper.get()).find("deeper than 256"), std::string::npos)
        << reasonOf(deeper.get());
    EXPECT_FALSE(root(parse(kiv::text::utf8ToUtf16(nested(257)), VARIANT_FALSE).get()));
}

// A file past what the parser takes is refused before it is read: a
// sparse file of 2 GiB and one byte costs no memory and no time.
TEST_F(XmlTest, AFileTooLargeToParseIsRefusedUnread) {
    const fs::path huge = m_dir / "huge.xml";
    writeBytes(huge, "<r/>");
    // Sets the size to 2,147,483,648 bytes, one more than an int can count. The conversion comes
    // before the addition, which would overflow in int. The file begins with a valid document, so
    // the refusal must come from its size.
    fs::resize_file(huge, std::uintmax_t(INT_MAX) + 1);
    ComPtr<IXMLDOMDocument> doc = loadFile(huge, VARIANT_FALSE);
    EXPECT_FALSE(root(doc.get()));
    EXPECT_NE(reasonOf(doc.get()).find("too large"), std::string::npos) << reasonOf(doc.get());
}

// load takes a path or a URL: a file URL naming a local file is read, with
// its percent escapes decoded; every other URL is refused, never fetched.
TEST_F(XmlTest, LoadReadsLocalFileUrlsAndRefusesOtherUrls) {
    const fs::path folder = m_dir / "a folder \xe3\x81\x82";
    fs::create_directories(folder);
    writeBytes(folder / "doc 1%.xml", "<r>url</r>");
    // The blank, the three bytes of the Japanese character and the percent sign are escaped, so
    // the decoded path must match the file created above. The last URL in the list leaves all but
    // the percent sign as they are, and that has to work too.
    const std::string escaped = m_dir.string() + "/a%20folder%20%E3%81%82/doc%201%25.xml";
    for (const std::string &url :
         {"file://" + escaped, "file://localhost" + escaped, "FILE://LocalHost" + escaped,
          "file:" + escaped, "file://" + (folder / "doc 1%25.xml").string()}) {
        SCOPED_TRACE(url);
        ComPtr<IXMLDOMDocument> doc = newDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(doc->load(Variant::fromUtf8(url), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE) << reasonOf(doc.get());
        EXPECT_EQ(textOf(doc.as<IXMLDOMNode>().get()), u"url");
    }
    // Each URL is paired with words its reason must contain: a host other than this one, a path
    // that is not absolute, an escape that decodes to a zero byte, and two other schemes.
    const std::pair<std::string, const char *> refused[] = {
        {"file://elsewhere" + escaped, "another host"},
        {"file:doc.xml", "not name a local file"},
        {"file://" + m_dir.string() + "/%00.xml", "not name a local file"},
        {"http://127.0.0.1:1/doc.xml", "scheme \"http\" is refused"},
        {"ftp://localhost" + escaped, "scheme \"ftp\" is refused"},
    };
    for (const auto &[url, reason] : refused) {
        SCOPED_TRACE(url);
        ComPtr<IXMLDOMDocument> doc = newDocument();
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(doc->load(Variant::fromUtf8(url), &ok), S_FALSE);
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_NE(reasonOf(doc.get()).find(reason), std::string::npos) << reasonOf(doc.get());
    }
}

TEST_F(XmlTest, FileFailuresAreReported) {
    ComPtr<IXMLDOMDocument> doc = loadFile(m_dir / "missing.xml", VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    doc->get_parseError(error.put());
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_NE(code, 0);
    Bstr url;
    error->get_url(url.put());
    // The address is kept even though the load failed, so a message about the error can name the
    // file.
    EXPECT_EQ(url.utf8(), (m_dir / "missing.xml").string());

    ComPtr<IXMLDOMDocument> ok = parse(u"<r/>");
    EXPECT_TRUE(FAILED(ok->save(pathVariant(m_dir / "no" / "such" / "folder.xml"))));
    // The destination is the test's folder itself, which cannot be replaced by a file. The call
    // after it passes a number, which names no destination at all.
    EXPECT_TRUE(FAILED(ok->save(pathVariant(m_dir))));
    EXPECT_EQ(ok->save(Variant::fromLong(1)), E_INVALIDARG);
    // The superuser may write to read-only files, so the check would not hold for a run as root
    // and is skipped there.
    if (::geteuid() != 0) {
        writeBytes(m_dir / "ro.xml", "<old/>");
        fs::permissions(m_dir / "ro.xml", fs::perms::owner_read);
        EXPECT_EQ(ok->save(pathVariant(m_dir / "ro.xml")), E_ACCESSDENIED);
        // Refused access must also mean that the old content is still there.
        EXPECT_EQ(readBytes(m_dir / "ro.xml"), "<old/>");
    }
    // Backslashes in stored paths are folder separators.
    std::string windowsStyle = m_dir.string() + "\\sub.xml";
    EXPECT_EQ(ok->save(Variant::fromUtf8(windowsStyle)), S_OK);
    // The file must be found inside the folder under its short name, and not as one file whose
    // name contains a backslash.
    EXPECT_EQ(readBytes(m_dir / "sub.xml"), "<r/>\r\n");
    ComPtr<IXMLDOMDocument> again = loadFile(m_dir / "sub.xml");
    Bstr docUrl;
    EXPECT_EQ(again->get_url(docUrl.put()), S_OK);
}

TEST_F(XmlTest, SaveReplacesAnExistingFileWhole) {
    // Much longer than the new content, so an overwrite that did not cut the file would leave old
    // bytes behind it.
    writeBytes(m_dir / "f.xml", std::string(10000, 'x'));
    ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
    EXPECT_EQ(doc->save(pathVariant(m_dir / "f.xml")), S_OK);
    EXPECT_EQ(readBytes(m_dir / "f.xml"), "<r/>\r\n");
    // A single entry in the folder means that no temporary file was left beside the saved one.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(XmlTest, SaveTakesNamesUpToTheFileSystemLimit) {
    // 251 letters and the extension make 255 bytes, the longest name common Linux file systems
    // accept. If the save goes through a temporary file, its name cannot be this one with
    // something added.
    const fs::path longest = m_dir / (std::string(251, 'n') + ".xml");
    ComPtr<IXMLDOMDocument> doc = parse(u"<r/>");
    EXPECT_EQ(doc->save(pathVariant(longest)), S_OK);
    EXPECT_EQ(readBytes(longest), "<r/>\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

// Markup given in place of an element's children is written as the same
// children kept as nodes would be, in the document's own encoding; a failure
// leaves the destination as it was.
TEST_F(XmlTest, ContentSavedInPlaceOfChildrenIsWrittenAsTheChildrenWouldBe) {
    struct Case {
        std::u16string prologue;
        std::u16string children;
    };
    for (const Case &c :
         {Case{u"", u"<a>x &amp; y</a><b/>"},
          Case{u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
               u"<a>\u6F22\u5B57 &lt;</a><!--c--><b><c>1</c></b>"},
          Case{u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", u"<a>caf\u00E9 \u6F22</a>"}}) {
        const std::u16string head = c.prologue + u"<r><h>t</h><rows k=\"v\">";
        const std::u16string tail = u"</rows><f/></r>";
        // The expected bytes come from an ordinary save of a document that has the children as
        // nodes, so the two ways of writing are compared directly.
        const std::string expected = saveBytes(parse(head + c.children + tail).get());

        ComPtr<IXMLDOMDocument> doc = parse(head + tail);
        ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
        const DOMNodeHandle r = nodes->handleOf(root(doc.get()).get());
        // The root's first element child is h, and its next sibling is the empty rows whose
        // content is to be supplied.
        const DOMNodeHandle rows = nodes->nextElementSibling(nodes->firstElementChild(r));
        const std::string children = kiv::text::utf16ToUtf8(c.children);
        const fs::path out = m_dir / "spliced.xml";
        ASSERT_EQ(
            nodes->saveWithContent(Bstr::fromUtf8(out.string()), rows,
                                   [&](const IDocumentNodes::MarkupWriter &write) {
                                       // In pieces, as a writer of many rows gives them.
                                       const std::size_t half = children.find('>') + 1;
                                       // The first piece ends behind the first >, so it is just
                                       // the tag <a>, no complete markup by itself. The writer
                                       // must accept such pieces and only their sum has to be
                                       // well-formed.
                                       return write(std::string_view(children).substr(0, half)) &&
                                                      write(std::string_view(children).substr(half))
                                                  ? S_OK
                                                  : E_FAIL;
                                   }),
            S_OK);
        EXPECT_EQ(readBytes(out), expected) << kiv::text::utf16ToUtf8(c.prologue);
        // The document itself is as it was.
        EXPECT_EQ(saveBytes(doc.get()), saveBytes(parse(head + tail).get()));
    }

    ComPtr<IXMLDOMDocument> doc = parse(u"<r><e/><full>x</full></r>");
    ComPtr<IDocumentNodes> nodes = nodesOf(doc.get());
    const DOMNodeHandle e = nodes->firstElementChild(nodes->handleOf(root(doc.get()).get()));
    // The destination gets a folder of its own, so that counting its entries later would reveal a
    // temporary file left by a failed attempt.
    fs::create_directories(m_dir / "kept");
    const fs::path out = m_dir / "kept" / "kept.xml";
    writeBytes(out, "<old/>");
    const auto some = [](const IDocumentNodes::MarkupWriter &write) {
        return write("<x/>") ? S_OK : E_FAIL;
    };
    EXPECT_EQ(nodes->saveWithContent(Bstr::fromUtf8(out.string()), e,
                                     [](const IDocumentNodes::MarkupWriter &write) {
                                         write("<x/>");
                                         // Fails after some markup was already written. The error
                                         // must come back unchanged, and what was written so far
                                         // must not reach the destination.
                                         return E_ABORT;
                                     }),
              E_ABORT);
    // An element with children of its own, and no element.
    EXPECT_EQ(
        nodes->saveWithContent(Bstr::fromUtf8(out.string()), nodes->nextElementSibling(e), some),
        E_INVALIDARG);
    EXPECT_EQ(nodes->saveWithContent(Bstr::fromUtf8(out.string()), nullptr, some), E_INVALIDARG);
    EXPECT_EQ(readBytes(out), "<old/>");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "kept"), fs::directory_iterator()), 1);
    // The same element and destination now succeed, which shows that the earlier failures left
    // both in a usable state.
    EXPECT_EQ(nodes->saveWithContent(Bstr::fromUtf8(out.string()), e, some), S_OK);
    EXPECT_EQ(readBytes(out), "<r><e><x/></e><full>x</full></r>\r\n");
}

TEST_F(XmlTest, DocumentPropertiesKeepTheirValues) {
    ComPtr<IXMLDOMDocument> doc = newDocument();
    VARIANT_BOOL value = VARIANT_FALSE;
    doc->get_async(&value);
    // Asynchronous loading is reported as on for a new document, while preserving white space,
    // checked further down, is off.
    EXPECT_EQ(value, VARIANT_TRUE);
    doc->put_async(VARIANT_FALSE);
    doc->get_async(&value);
    EXPECT_EQ(value, VARIANT_FALSE);
    doc->get_preserveWhiteSpace(&value);
    EXPECT_EQ(value, VARIANT_FALSE);
    doc->put_validateOnParse(VARIANT_FALSE);
    doc->get_validateOnParse(&value);
    EXPECT_EQ(value, VARIANT_FALSE);
    doc->put_resolveExternals(VARIANT_TRUE);
    doc->get_resolveExternals(&value);
    EXPECT_EQ(value, VARIANT_TRUE);
}

} // namespace
namespace {

TEST_F(XmlTest, DocumentTypeNodesAreKeptAndWritten) {
    ComPtr<IXMLDOMDocument> doc = parse(u"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>");
    ComPtr<IXMLDOMNode> doctype = child(doc.as<IXMLDOMNode>().get(), 0);
    ASSERT_TRUE(doctype);
    DOMNodeType type{};
    doctype->get_nodeType(&type);
    EXPECT_EQ(type, NODE_DOCUMENT_TYPE);
    EXPECT_EQ(nameOf(doctype.get()), u"r");
    // The declaration inside the subset is not offered as a child; it appears only in the markup,
    // where line feeds separate it and CR LF follows the whole node.
    EXPECT_EQ(lengthOf(doctype.get()), 0);
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()),
              u"<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\r\n<r/>\r\n");
    ComPtr<IXMLDOMNode> copy;
    // The copy must include the internal subset and not just the name, and it is written without
    // the CR LF that a document adds after its top-level nodes.
    EXPECT_EQ(doctype->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
    EXPECT_EQ(xmlOf(copy.get()), u"<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>");
    ComPtr<IXMLDOMNode> out;
    EXPECT_EQ(doc->removeChild(doctype.get(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), u"<r/>\r\n");
}

TEST_F(XmlTest, XmlSpaceScopesNest) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<r xml:space=\"preserve\"> <a xml:space=\"default\"> <b> </b> </a> <c> x </c></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    // The children of r are blank, a, blank and c. Inside a the default rule is back in force, so
    // just b is left there, and b has lost its blank as well.
    EXPECT_EQ(lengthOf(r.get()), 4);
    ComPtr<IXMLDOMNode> a = child(r.get(), 1);
    EXPECT_EQ(lengthOf(a.get()), 1);
    EXPECT_EQ(lengthOf(child(a.get(), 0).get()), 0);
    EXPECT_EQ(textOf(child(r.get(), 3).get()), u" x ");
    // A scope ends with its element: the text after it and its next siblings
    // follow the outer rule again, and a sibling opens a scope of its own.
    ComPtr<IXMLDOMDocument> siblings =
        parse(u"<r><a xml:space=\"preserve\"><b> </b> </a> <c> </c>"
              u"<d xml:space=\"preserve\"> <e xml:space=\"default\"> </e> </d> <f> </f></r>");
    ComPtr<IXMLDOMElement> s = root(siblings.get());
    EXPECT_EQ(lengthOf(s.get()), 4);
    // Each path leads from the root down by child index. {0} is a with b and a blank, {0, 0} is b
    // with its kept blank, {2} is d with e between two blanks, and {2, 1} is e, whose own
    // attribute brings the dropping back. The elements c and f, {1} and {3}, lie outside any scope
    // and end up empty.
    const struct {
        std::vector<LONG> path;
        LONG children;
    } lengths[] = {{{0}, 2}, {{0, 0}, 1}, {{1}, 0}, {{2}, 3}, {{2, 1}, 0}, {{3}, 0}};
    for (const auto &c : lengths) {
        ComPtr<IXMLDOMNode> n = s.as<IXMLDOMNode>();
        for (LONG index : c.path)
            n = child(n.get(), index);
        EXPECT_EQ(lengthOf(n.get()), c.children) << xmlOf(n.get()).size();
    }
    // Set later, it governs text as well.
    ComPtr<IXMLDOMDocument> later = parse(u"<r><c> x </c></r>");
    ComPtr<IXMLDOMNode> c = child(root(later.get()).get(), 0);
    // The blanks were part of a mixed text and so are still in the tree; they are only trimmed
    // when read. That is why the attribute can bring them into view afterwards.
    EXPECT_EQ(textOf(c.get()), u"x");
    c.as<IXMLDOMElement>()->setAttribute(Bstr(u"xml:space"), Variant::fromString(u"preserve"));
    EXPECT_EQ(textOf(c.get()), u" x ");
    EXPECT_EQ(xmlOf(c.get()), u"<c xml:space=\"preserve\"> x </c>");
}

TEST_F(XmlTest, XmlSpaceGovernsTextHoweverItArrives) {
    // Each document starts without xml:space; the attribute comes in later by
    // another way, and the text of <c> must be read untrimmed from then on.
    ComPtr<IXMLDOMDocument> source = parse(u"<s><c xml:space=\"preserve\"> x </c></s>");
    const struct {
        const char *way;
        // Brings the attribute in and returns the node to be read then, which is not always the c
        // passed in: two of the three ways produce a copy.
        std::function<ComPtr<IXMLDOMNode>(IXMLDOMDocument *doc, IXMLDOMNode *c)> bring;
    } cases[] = {
        {"attribute node",
         [](IXMLDOMDocument *doc, IXMLDOMNode *c) {
             ComPtr<IXMLDOMAttribute> attr;
             EXPECT_EQ(doc->createAttribute(Bstr(u"xml:space"), attr.put()), S_OK);
             attr->put_value(Variant::fromString(u"preserve"));
             ComPtr<IXMLDOMAttribute> replaced;
             EXPECT_EQ(ComPtr<IXMLDOMNode>(c).as<IXMLDOMElement>()->setAttributeNode(
                           attr.get(), replaced.put()),
                       S_OK);
             return ComPtr<IXMLDOMNode>(c);
         }},
        {"element from another document",
         [&source](IXMLDOMDocument *, IXMLDOMNode *c) {
             ComPtr<IXMLDOMNode> parent;
             c->get_parentNode(parent.put());
             ComPtr<IXMLDOMNode> out;
             EXPECT_EQ(parent->replaceChild(child(root(source.get()).get(), 0).get(), c, out.put()),
                       S_OK);
             // Fetched from the tree again, since the source's element went in as a copy and the
             // node now in place of c is a new one.
             return child(parent.get(), 0);
         }},
        {"copy of the document",
         [](IXMLDOMDocument *doc, IXMLDOMNode *c) {
             ComPtr<IXMLDOMNode>(c).as<IXMLDOMElement>()->setAttribute(
                 Bstr(u"xml:space"), Variant::fromString(u"preserve"));
             ComPtr<IXMLDOMNode> copy;
             EXPECT_EQ(doc->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
             return child(root(copy.as<IXMLDOMDocument>().get()).get(), 0);
         }},
    };
    for (const auto &w : cases) {
        SCOPED_TRACE(w.way);
        ComPtr<IXMLDOMDocument> doc = parse(u"<r><c> x </c></r>");
        ComPtr<IXMLDOMNode> c = child(root(doc.get()).get(), 0);
        // Read once before the change as well, so that a document which has already concluded it
        // holds no xml:space must revise that.
        EXPECT_EQ(textOf(c.get()), u"x");
        ComPtr<IXMLDOMNode> now = w.bring(doc.get(), c.get());
        ASSERT_TRUE(now);
        EXPECT_EQ(textOf(now.get()), u" x ");
    }
}

TEST_F(XmlTest, NamespacedNodesKeepTheirNames) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:a p:k=\"1\"/><b/></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMNode> a = child(r.get(), 0);
    EXPECT_EQ(nameOf(a.get()), u"p:a");
    Bstr prefix, base, uri;
    a->get_prefix(prefix.put());
    a->get_baseName(base.put());
    child(r.get(), 1)->get_namespaceURI(uri.put());
    EXPECT_EQ(prefix.str(), u"p");
    EXPECT_EQ(base.str(), u"a");
    // The element b has no prefix and takes its namespace from the default declaration on the
    // root.
    EXPECT_EQ(uri.str(), u"urn:d");
    Variant k;
    EXPECT_EQ(a.as<IXMLDOMElement>()->getAttribute(Bstr(u"p:k"), &k), S_OK);
    ComPtr<IXMLDOMNode> created, out;
    EXPECT_EQ(doc->createNode(Variant::fromLong(NODE_ELEMENT), Bstr(u"q:x"), Bstr(u"urn:q"),
                              created.put()),
              S_OK);
    EXPECT_EQ(r->appendChild(created.get(), out.put()), S_OK);
    // The namespace passed to createNode is not declared anywhere in the tree, so the element has
    // to carry the declaration itself.
    EXPECT_EQ(xmlOf(created.get()), u"<q:x xmlns:q=\"urn:q\"/>");
    // Moving a prefixed node out from under its declaration keeps it whole.
    ComPtr<IXMLDOMElement> holder;
    doc->createElement(Bstr(u"holder"), holder.put());
    // Moves a out of the scope of the root that declares p. The old root is then released and the
    // tree replaced, so the declaration has to be available in the new place; the markup at the
    // end shows it on a.
    EXPECT_EQ(holder->appendChild(a.get(), out.put()), S_OK);
    r = nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(Bstr(u"<other/>"), &ok);
    EXPECT_EQ(xmlOf(holder.get()), u"<holder><p:a xmlns:p=\"urn:p\" p:k=\"1\"/></holder>");
}

TEST_F(XmlTest, AFragmentCanBecomeTheDocumentContent) {
    ComPtr<IXMLDOMDocument> doc = newDocument();
    ComPtr<IXMLDOMDocumentFragment> fragment;
    doc->createDocumentFragment(fragment.put());
    ComPtr<IXMLDOMComment> comment;
    doc->createComment(Bstr(u"c"), comment.put());
    ComPtr<IXMLDOMElement> r;
    doc->createElement(Bstr(u"r"), r.put());
    ComPtr<IXMLDOMNode> out;
    fragment->appendChild(comment.as<IXMLDOMNode>().get(), out.put());
    fragment->appendChild(r.as<IXMLDOMNode>().get(), out.put());
    // A fragment is written as its children one after the other, without the CR LF a document puts
    // after each.
    EXPECT_EQ(xmlOf(fragment.get()), u"<!--c--><r/>");
    EXPECT_EQ(doc->appendChild(fragment.as<IXMLDOMNode>().get(), out.put()), S_OK);
    EXPECT_EQ(xmlOf(doc.as<IXMLDOMNode>().get()), u"<!--c-->\r\n<r/>\r\n");
    ComPtr<IXMLDOMElement> second;
    doc->createElement(Bstr(u"s"), second.put());
    ComPtr<IXMLDOMDocumentFragment> two;
    doc->createDocumentFragment(two.put());
    two->appendChild(second.as<IXMLDOMNode>().get(), out.put());
    // The document already has a root, so the element in this fragment cannot go in. The refusal
    // has to come before any child is moved, as the count of one afterwards shows.
    EXPECT_EQ(doc->appendChild(two.as<IXMLDOMNode>().get(), out.put()), E_FAIL);
    EXPECT_EQ(lengthOf(two.get()), 1);
}

} // namespace
namespace {

// Editing records while walking the record list must neither lose nor
// repeat records, whether the edits touch other parents or the list itself.
TEST_F(XmlTest, ChildListsFollowEditsWhileWalking) {
    ComPtr<IXMLDOMDocument> doc =
        parse(u"<r><a><v>0</v></a><a><v>1</v></a><a><v>2</v></a><a><v>3</v></a></r>");
    ComPtr<IXMLDOMElement> r = root(doc.get());
    ComPtr<IXMLDOMNodeList> records;
    r->get_childNodes(records.put());
    LONG length = 0;
    records->get_length(&length);
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> record;
        ASSERT_EQ(records->get_item(i, record.put()), S_OK);
        ComPtr<IXMLDOMNode> value = child(record.get(), 0);
        // Replaces a text below the current record, so the structure changes during the walk while
        // the list's own members stay the same. The position must hold, with neither a record
        // skipped nor one visited twice.
        value->put_text(Bstr(textOf(value.get()) + u"x"));
        record.as<IXMLDOMElement>()->setAttribute(Bstr(u"n"), Variant::fromLong(i));
    }
    EXPECT_EQ(xmlOf(r.get()),
              u"<r><a n=\"0\"><v>0x</v></a><a n=\"1\"><v>1x</v></a><a n=\"2\"><v>2x</v></a>"
              u"<a n=\"3\"><v>3x</v></a></r>");
    // Removing the current record shifts the rest down.
    std::u16string seen;
    // Makes sure that just one record is removed. The index returns to 1 after the removal, and
    // without the flag the next record there would go too.
    bool removed = false;
    for (LONG i = 0;; ++i) {
        ComPtr<IXMLDOMNode> record;
        if (records->get_item(i, record.put()) != S_OK)
            break;
        seen += textOf(record.get());
        if (i == 1 && !removed) {
            removed = true;
            ComPtr<IXMLDOMNode> out;
            r->removeChild(record.get(), out.put());
            // The third record has moved to index 1, so the index steps back to meet it. The walk
            // then reads 0x and 1x, removes the latter, and goes on with 2x and 3x.
            --i;
        }
    }
    EXPECT_EQ(seen, u"0x1x2x3x");
    records->get_length(&length);
    EXPECT_EQ(length, 3);
}

} // namespace
