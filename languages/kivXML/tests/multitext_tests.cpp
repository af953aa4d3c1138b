// MultiText: reading templates into text, writing text back as markup,
// the QueryEnvironment event and the formatting of "format" markers.
#include "kivtest/registry.h"

#include <ctime>
#include <span>

#include "kivXML.h"
#include "msxml/msxml.h"

namespace kiv::test {
namespace {

// The variable exists so that the call runs during static initialization, before the tests start.
// GoogleTest takes ownership of the environment and deletes it.
const auto *const kRegistry =
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment{"libkivmsxml.so", "libkivXML.so"});

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::EventSink;
using kiv::com::Variant;

std::string xmlOf(IXMLDOMNode *node) {
    Bstr xml;
    EXPECT_EQ(node->get_xml(xml.put()), S_OK);
    return xml.utf8();
}

// A template document "<page>...<t>MARKUP</t>...</page>" and a MultiText on
// its element t.
class MultiTextTemplate : public ::testing::Test {
  protected:
    // Each call loads a new document and creates a new MultiText, so the cases of a loop share no
    // state. A failed ASSERT in here returns from open only, and the calling test goes on. The
    // attribute a="1" lets the write tests see that attributes are kept.
    void open(std::string_view markup, std::string_view around = "<page><x/>%<y/></page>") {
        ASSERT_EQ(createDOMDocument(&document), S_OK);
        std::string text(around);
        // `around` must contain a %, since replace throws when find returns npos. The position is
        // looked up before the markup goes in, so a % inside the markup, as in the pattern 0.0%,
        // is left alone.
        text.replace(text.find('%'), 1, "<t a=\"1\">" + std::string(markup) + "</t>");
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(document->loadXML(Bstr::fromUtf8(text), &ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE) << text;
        ComPtr<IXMLDOMNodeList> found;
        ASSERT_EQ(document->getElementsByTagName(Bstr(u"t"), found.put()), S_OK);
        ComPtr<IXMLDOMNode> t;
        ASSERT_EQ(found->get_item(0, t.put()), S_OK);
        element = t.as<IXMLDOMElement>();
        ASSERT_TRUE(element);
        ASSERT_EQ(kiv::com::createInstance("kivXML.MultiText", &multiText), S_OK);
        ASSERT_EQ(multiText->putref_elementNode(element.get()), S_OK);
    }
    std::u16string read(HRESULT expected = S_OK) {
        Bstr text;
        EXPECT_EQ(multiText->get_elementText(text.put()), expected);
        return text.str();
    }
    std::string documentXml() {
        ComPtr<IXMLDOMElement> root;
        EXPECT_EQ(document->get_documentElement(root.put()), S_OK);
        return xmlOf(root.get());
    }
    // Asks the MultiText for its element, because a write puts a new node in the document while
    // the member `element` still refers to the old one.
    ComPtr<IXMLDOMElement> currentElement() {
        ComPtr<IDispatch> node;
        EXPECT_EQ(multiText->get_elementNode(node.put()), S_OK);
        return node.as<IXMLDOMElement>();
    }

    ComPtr<IXMLDOMDocument> document;
    ComPtr<IXMLDOMElement> element;
    ComPtr<_MultiText> multiText;
};

// ---- reading ----------------------------------------------------------------------

TEST_F(MultiTextTemplate, ReadsMarkersAsText) {
    struct Case {
        const char *markup;
        std::u16string text;
    };
    // A length is rounded half to even: 2.5 gives 2 spaces, 3.5 gives 4, and -0.4 becomes 0 and
    // adds nothing. Only the leading number counts, so "  2px" is 2 and "x3" is 0. A missing or
    // empty length means 1. Element names match in any case but attribute names do not, so
    // LENGTH="3" counts as missing. Unknown elements are skipped with all their content, as are
    // CDATA sections, comments and processing instructions.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"first<tab/>second<return/>", u"first\tsecond\r\n"},
        {"<TAB/><Return/><SpAcE/>", u"\t\r\n "},
        {R"(<space length="3"/>)", u"   "},
        {R"(<space length="2.5"/>)", u"  "},
        {R"(<space length="3.5"/>)", u"    "},
        {R"(<space length=""/>)", u" "},
        {"<space/>", u" "},
        {R"(<space length="0"/>)", u""},
        {R"(<space length="x3"/>)", u""},
        {R"(<space length="  2px"/>)", u"  "},
        {R"(<space length="-0.4"/>)", u""},
        {R"(<space LENGTH="3"/>)", u" "},
        {"a<other>text<tab/></other>b", u"ab"},
        {"a<![CDATA[c]]><!-- c --><?pi d?>b", u"ab"},
        {R"(<environment/><environment name=""/>)", u""},
        {R"(x <tab/> y)", u"x \t y"},
    };
    for (const Case &c : cases) {
        open(c.markup);
        EXPECT_EQ(read(), c.text) << c.markup;
    }
}

TEST_F(MultiTextTemplate, NoElementReadsEmpty) {
    open("abc");
    ASSERT_EQ(multiText->putref_elementNode(nullptr), S_OK);
    Bstr text;
    ASSERT_EQ(multiText->get_elementText(text.put()), S_OK);
    // Having no element is no error: the caller gets an allocated empty string, not a null BSTR.
    EXPECT_FALSE(text.isNull());
    EXPECT_TRUE(text.empty());
}

TEST_F(MultiTextTemplate, NegativeSpaceLengthFailsTheRead) {
    // Unlike -0.4, which rounds to 0, -1 is still negative after rounding. The whole read then
    // fails, although the text "a" comes before the marker.
    open(R"(a<space length="-1"/>)");
    read(E_INVALIDARG);
}

// Counts are not limited to 16 bits.
TEST_F(MultiTextTemplate, ReadsMoreThan32768ChildrenAndLongRuns) {
    std::string markup;
    // 40000 is above 32767, the largest signed 16-bit value. The tabs test the number of child
    // nodes, the single space marker the length of one run.
    for (int i = 0; i < 40000; ++i)
        markup += "<tab/>";
    markup += R"(<space length="40000"/>)";
    open(markup);
    EXPECT_EQ(read(), std::u16string(40000, u'\t') + std::u16string(40000, u' '));
}

TEST_F(MultiTextTemplate, NodeThatIsNotAnElementIsATypeMismatch) {
    open("abc");
    const std::string before = documentXml();
    ComPtr<IXMLDOMNode> text;
    ASSERT_EQ(element->get_firstChild(text.put()), S_OK);
    // Setting the node accepts any object; the type is checked only when the text is read or
    // written. A refused write must leave the document as it was.
    for (IDispatch *notElement :
         {static_cast<IDispatch *>(text.get()), static_cast<IDispatch *>(document.get())}) {
        ASSERT_EQ(multiText->putref_elementNode(notElement), S_OK);
        read(DISP_E_TYPEMISMATCH);
        EXPECT_EQ(multiText->put_elementText(Bstr(u"new")), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(documentXml(), before);
    }
}

// ---- format markers ---------------------------------------------------------------

TEST_F(MultiTextTemplate, FormatsTheExpressionWithTheLowerCasedPattern) {
    struct Case {
        const char16_t *value;
        const char *pattern;
        std::u16string text;
    };
    // 5 March 2024 is day 31 + 29 + 5 = 65, in quarter 1, on a Tuesday (3). 1 January 2024 was a
    // Monday, so week 2 starts on 7 January and 5 March falls in week 10. In "h:n:s mm" the mm
    // follows the seconds, not the hour, and so is the month. Numbers round half away from zero,
    // -2.5 to -3, unlike the length of a space marker.
    const Case cases[] = {
        {u"2024/03/05", "yyyy/mm/dd", u"2024/03/05"},
        {u"2024/03/05", "YYYY-MM-DD", u"2024-03-05"},
        {u"2024-3-5", "yy.m.d", u"24.3.5"},
        {u"2024/03/05", "mmmm d, yyyy (ddd)", u"March 5, 2024 (Tue)"},
        {u"2024/03/05", "dddd mmm", u"Tuesday Mar"},
        {u"2024/03/05", "y q w ww", u"65 1 3 10"},
        {u"2024/01/01", "ww", u"1"},
        {u"2023/12/31", "ww w", u"53 1"},
        {u"2024/03/05", R"(&quot;yyyy&quot;\m)", u"yyyym"},
        {u"2024/03/05 14:07:09", "hh:mm:ss", u"14:07:09"},
        {u"2024/03/05 14:07:09", "h:n:s mm", u"14:7:9 03"},
        {u"2024/03/05", "", u"2024/03/05"},
        {u"1234.5", "#,##0.00", u"1,234.50"},
        {u"1234.5", "0", u"1235"},
        {u"-2.5", "0", u"-3"},
        {u"0.125", "0.0%", u"12.5%"},
        {u"7", "000", u"007"},
        {u"0.5", "#.##", u".5"},
        {u"12", "$ #,##0", u"$ 12"},
        {u"hello", "yyyy", u"hello"},
        {u"42", "", u"42"},
    };
    // Patterns with more fraction digits than a double carries still write
    // every one of them.
    const std::string manyDigits = "0." + std::string(400, '0');
    const std::string manyDigitsPattern = "#,##0." + std::string(400, '0');
    const std::u16string manyZeros(400, u'0');
    // Case keeps only a pointer to the pattern, so the pattern strings above must outlive this
    // table. Numbers are rounded on their decimal digits: 2.675 gives 2.68 although the nearest
    // double lies just below it. The 30-digit value keeps 15 significant digits, and zeros fill
    // the rest.
    const Case wide[] = {
        {u"1.5", manyDigits.c_str(), u"1.5" + std::u16string(399, u'0')},
        {u"123456789012345678901234567890", manyDigitsPattern.c_str(),
         u"123,456,789,012,346,000,000,000,000,000." + manyZeros},
        {u"2.675", "0.00", u"2.68"},
        {u"0.05", "0", u"0"},
        {u"99.96", "0.0", u"100.0"},
        {u"0", "#.##", u"."},
        {u"0", "0.00", u"0.00"},
    };
    // The two arrays differ in length, so spans let one loop run over both.
    for (const auto &list : {std::span<const Case>(cases), std::span<const Case>(wide)})
        for (const Case &c : list) {
            // The pattern goes into the attribute unescaped, which is why the table writes a
            // double quote as &quot;.
            open(std::string(R"(<format format=")") + c.pattern + R"("/>)");
            ASSERT_EQ(multiText->put_expressionFormat(Bstr(c.value)), S_OK);
            EXPECT_EQ(read(), c.text) << c.pattern;
        }
}

TEST_F(MultiTextTemplate, FormatWithoutExpressionWritesToday) {
    open(R"(<format format="YYYY/MM/DD"/>)");
    auto todayText = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[16];
        std::strftime(buffer, sizeof buffer, "%Y/%m/%d", &local);
        return Bstr::fromUtf8(buffer).str();
    };
    // The date is taken before and after the read, and either may match, so the test also holds
    // when midnight passes in between.
    const std::u16string before = todayText();
    const std::u16string text = read();
    const std::u16string after = todayText();
    EXPECT_TRUE(text == before || text == after) << Bstr(text).utf8();
}

// ---- writing ----------------------------------------------------------------------

TEST_F(MultiTextTemplate, WritesTextAsMarkup) {
    struct Case {
        std::u16string text;
        const char *xml;
    };
    // Spaces become a marker, even a single one, when they touch the start or end of the text, a
    // tab or a line break; the space between two words stays as text. CR LF counts as one break,
    // so "\r\n\r\n\n" gives three return markers.
    const Case cases[] = {
        {u"word  ", R"(<t a="1">word<space length="2"/></t>)"},
        {u"  a\t  ", R"(<t a="1"><space length="2"/>a<tab/><space length="2"/></t>)"},
        {u"two words", R"(<t a="1">two words</t>)"},
        {u"l1\r\nl2\r\n", R"(<t a="1">l1<return/>l2<return/></t>)"},
        {u"l1\rl2", R"(<t a="1">l1<return/>l2</t>)"},
        // A lone LF is a line break too.
        {u"l1\nl2\n", R"(<t a="1">l1<return/>l2<return/></t>)"},
        {u"a\r\n\r\n\nb", R"(<t a="1">a<return/><return/><return/>b</t>)"},
        {u"a  \r\nb", R"(<t a="1">a<space length="2"/><return/>b</t>)"},
        {u"\t x", R"(<t a="1"><tab/><space length="1"/>x</t>)"},
        {u"   ", R"(<t a="1"><space length="3"/></t>)"},
        {u"", R"(<t a="1"/>)"},
        {u"a&b<c>", R"(<t a="1">a&amp;b&lt;c&gt;</t>)"},
    };
    for (const Case &c : cases) {
        // The old content holds text and markers of other kinds, to show that a write drops all
        // children and keeps just the element's attributes.
        open("old<format format=\"yyyy\"/><environment name=\"X\"/>");
        ASSERT_EQ(multiText->put_elementText(Bstr(c.text)), S_OK);
        ComPtr<IXMLDOMElement> written = currentElement();
        ASSERT_TRUE(written);
        EXPECT_EQ(xmlOf(written.get()), c.xml) << Bstr(c.text).utf8();
    }
}

TEST_F(MultiTextTemplate, WrittenElementTakesThePlaceOfTheOld) {
    open("old<tab/>");
    ASSERT_EQ(multiText->put_elementText(Bstr(u"new text ")), S_OK);
    EXPECT_EQ(documentXml(), R"(<page><x/><t a="1">new text<space length="1"/></t><y/></page>)");
    ComPtr<IXMLDOMNode> old;
    // The old element is still alive through the fixture's pointer but has left the tree: with no
    // parent, the DOM answers S_FALSE and a null pointer.
    ASSERT_EQ(element->get_parentNode(old.put()), S_FALSE);
    EXPECT_FALSE(old);
    ComPtr<IXMLDOMElement> root;
    document->get_documentElement(root.put());
    ComPtr<IXMLDOMNodeList> children;
    root->get_childNodes(children.put());
    ComPtr<IXMLDOMNode> second;
    children->get_item(1, second.put());
    // Compares object identity, not content: the node at index 1, between x and y, must be the
    // very one that the MultiText now refers to.
    EXPECT_TRUE(kiv::com::sameObject(second.get(), currentElement().get()));
}

TEST_F(MultiTextTemplate, WrittenTextReadsBackWithCrLfBreaks) {
    struct Case {
        std::u16string written;
        std::u16string read;
    };
    // Each line becomes five nodes (text, tab, space marker, text, return), so the long case
    // writes and reads 25000 children.
    std::u16string longText;
    for (int i = 0; i < 5000; ++i)
        longText += u"line\t  x\r\n";
    // Each kind of line break is stored as the same return marker, so a lone LF or CR comes back
    // as CR LF. Text that already uses CR LF comes back unchanged.
    const Case cases[] = {
        {u"  indented\tcolumns  \r\nnext line \r\n", u"  indented\tcolumns  \r\nnext line \r\n"},
        {u"unix\nlines\n", u"unix\r\nlines\r\n"},
        {u"old mac\rlines", u"old mac\r\nlines"},
        {longText, longText},
    };
    for (const Case &c : cases) {
        open("");
        ASSERT_EQ(multiText->put_elementText(Bstr(c.written)), S_OK);
        EXPECT_EQ(read(), c.read);
    }
}

TEST_F(MultiTextTemplate, WritingNeedsAReplaceableElement) {
    open("old", "<page>%</page>");
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.put()), S_OK);
    // The root element has the document as its parent, and the write must refuse to replace it.
    // The test asks only for a failure, not for a certain code.
    ASSERT_EQ(multiText->putref_elementNode(root.get()), S_OK);
    const std::string before = documentXml();
    EXPECT_TRUE(FAILED(multiText->put_elementText(Bstr(u"x"))));
    EXPECT_EQ(documentXml(), before);

    // An element without a parent has no place where a new one could go. After the failure the
    // MultiText must still refer to the same element.
    ComPtr<IXMLDOMElement> detached;
    ASSERT_EQ(document->createElement(Bstr(u"t"), detached.put()), S_OK);
    ASSERT_EQ(multiText->putref_elementNode(detached.get()), S_OK);
    EXPECT_TRUE(FAILED(multiText->put_elementText(Bstr(u"x"))));
    EXPECT_TRUE(kiv::com::sameObject(currentElement().get(), detached.get()));

    // Without an element a write succeeds and changes nothing, as a read without one gives empty
    // text.
    ASSERT_EQ(multiText->putref_elementNode(nullptr), S_OK);
    EXPECT_EQ(multiText->put_elementText(Bstr(u"x")), S_OK);
    EXPECT_EQ(documentXml(), before);
}

// ---- the QueryEnvironment event ------------------------------------------------------

struct Raised {
    std::string name;
    std::string encoding;
};

// Makes a sink that records the name and encoding of each event in `log` and then adds `answer` to
// the stream, by name through IDispatch or through the typed interface. With an empty answer it
// only records. The sink keeps the plain pointer, so `log` must live as long as events can arrive.
ComPtr<EventSink> environmentSink(std::vector<Raised> *log, std::u16string answer, bool lateBound) {
    return EventSink::create(DIID___MultiText, [log, answer, lateBound](
                                                   DISPID id, const std::vector<Variant> &args) {
        EXPECT_EQ(id, DISPID_MultiText_QueryEnvironment);
        EXPECT_EQ(args.size(), 3u);
        // ASSERT_EQ needs a function returning void, and this handler returns an HRESULT. The
        // count is therefore tested again, so that a short argument list is not indexed past its
        // end.
        if (args.size() != 3)
            return E_INVALIDARG;
        EXPECT_EQ(args[0].vt, VT_BSTR);
        EXPECT_EQ(args[1].vt, VT_BSTR);
        EXPECT_EQ(args[2].vt, VT_DISPATCH);
        log->push_back(
            {Bstr::copyOf(args[0].bstrVal).utf8(), Bstr::copyOf(args[1].bstrVal).utf8()});
        if (answer.empty())
            return S_OK;
        if (lateBound) {
            // As a script handler would: PlaneText = PlaneText & answer.
            IDispatch *stream = args[2].pdispVal;
            DISPID planeText = DISPID_UNKNOWN;
            LPOLESTR names[] = {const_cast<LPOLESTR>(u"PlaneText")};
            EXPECT_EQ(stream->GetIDsOfNames(IID_NULL, names, 1, 0, &planeText), S_OK);
            Variant current;
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            EXPECT_EQ(stream->Invoke(planeText, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &current,
                                     nullptr, nullptr),
                      S_OK);
            // A property put sets the whole text, so the current text is read first and put back
            // with the answer at its end. After a first sink wrote "1", this one puts "12";
            // without the read the "1" would be lost.
            Variant value = Variant::fromString(current.toString() + answer);
            DISPID put = DISPID_PROPERTYPUT;
            // IDispatch expects the new value of a property put as a named argument with the id
            // DISPID_PROPERTYPUT, hence one argument and one name.
            DISPPARAMS params{&value, &put, 1, 1};
            return stream->Invoke(planeText, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                  nullptr, nullptr);
        }
        ComPtr<_PlaneTextStream> stream;
        EXPECT_EQ(args[2].pdispVal->QueryInterface(_PlaneTextStream::iid, stream.putVoid()), S_OK);
        VARIANT_BOOL ignored;
        return stream->writeText(Bstr(answer), &ignored);
    });
}

class MultiTextEnvironment : public MultiTextTemplate {
  protected:
    // Connects the sink and returns the cookie that Unadvise needs to end this one connection. The
    // connection point stays in `point` for that call.
    DWORD advise(IUnknown *sink) {
        auto container = multiText.as<IConnectionPointContainer>();
        EXPECT_TRUE(container);
        EXPECT_EQ(container->FindConnectionPoint(DIID___MultiText, point.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    ComPtr<IConnectionPoint> point;
    std::vector<Raised> log;
};

TEST_F(MultiTextEnvironment, ReachesEverySinkInOrderDuringTheRead) {
    open(R"(a<environment name="PAGENAME" URIEncoding="utf-8"/>b<environment name="X"/>c)");
    // The temporary pointer is gone after this statement; the reference taken by the connection
    // keeps the sink alive.
    advise(environmentSink(&log, u"1", false).get());
    DWORD second = advise(environmentSink(&log, u"2", true).get());
    EXPECT_EQ(read(), u"a12b12c");
    // Two markers times two sinks make four entries, grouped by marker: both sinks see PAGENAME
    // before either sees X. Within a marker the sinks answer in the order they were connected,
    // which gives "12" each time.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].name, "PAGENAME");
    EXPECT_EQ(log[0].encoding, "utf-8");
    EXPECT_EQ(log[1].name, "PAGENAME");
    EXPECT_EQ(log[2].name, "X");
    // A missing URIEncoding attribute arrives as an empty string.
    EXPECT_EQ(log[2].encoding, "");

    ASSERT_EQ(point->Unadvise(second), S_OK);
    log.clear();
    EXPECT_EQ(read(), u"a1b1c");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(MultiTextEnvironment, MarkerWithoutNameRaisesNothingAndEmptyAnswersAddNothing) {
    // A missing name and an empty one are treated alike. The upper-case element still raises the
    // event, since marker names match in any case.
    open(R"(<environment/><environment name=""/><ENVIRONMENT name="Y"/>.)");
    advise(environmentSink(&log, u"", false).get());
    EXPECT_EQ(read(), u".");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, "Y");
}

TEST_F(MultiTextEnvironment, WithoutSinksMarkersAddNothing) {
    open(R"(a<environment name="X"/>b)");
    EXPECT_EQ(read(), u"ab");
}

// ---- late-bound callers ---------------------------------------------------------

TEST_F(MultiTextTemplate, ElementTextIsTheDefaultMember) {
    open("a<tab/>b");
    auto dispatch = multiText.as<IDispatch>();
    Variant text;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // DISPID_VALUE is the id of the default member, which script uses when it names the object
    // without a property.
    ASSERT_EQ(dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &text,
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(text.toString(), u"a\tb");
    Variant value = Variant::fromString(u"x y");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    ASSERT_EQ(dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                               nullptr, nullptr),
              S_OK);
    // A put through the default member replaces the element just as put_elementText does, so the
    // result is read from the current element.
    EXPECT_EQ(xmlOf(currentElement().get()), R"(<t a="1">x y</t>)");
}

TEST(MultiTextClasses, OnlyMultiTextIsCreatable) {
    ComPtr<_MultiText> multiText;
    EXPECT_EQ(CoCreateInstance(CLSID_MultiText, nullptr, CLSCTX_INPROC_SERVER, _MultiText::iid,
                               multiText.putVoid()),
              S_OK);
    ComPtr<IUnknown> stream;
    // The class is in the module's table but has no create function there, so it is known by name
    // and still cannot be created.
    EXPECT_EQ(kiv::com::createInstance("kivXML.PlaneTextStream", IUnknown::iid, stream.putVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
}

} // namespace
} // namespace kiv::test
