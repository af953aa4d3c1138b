// Replays of MOML documents as the player feeds them: every scenario starts
// from a new parser primed with "<moml><play/></moml>" (unless it says
// otherwise) and checks the exact buildMOML text after each document.
#include "MOMLTestSupport.h"

#include "msxml/msxml.h"

namespace kiv::test {
namespace {

// Replays tables of documents against one parser per scenario and compares the whole buildMOML
// text after every document. A scenario is a list of steps whose expected texts build on each
// other, because fields and targets persist from one document to the next. The writer tests at the
// end feed written text to an XML parser and back into a new MOML parser, and check element
// strings made through the object model. The comparisons are exact, blanks included, so a change
// in spacing or order shows as a failure.
struct Step {
    const char *document;
    const char *expected;
    // False marks a document the parser must refuse. The expected text is then that of the step
    // before, or of the primer.
    bool loads = true;
};

// The steps run in order on one parser, so moving or removing one changes what the later ones
// should expect.
struct Scenario {
    // Serves as the last part of the test name, so it has to be unique and made of letters and
    // digits.
    const char *name;
    std::vector<Step> steps;
    // When false, the first step meets a parser that has read nothing, and the expected texts do
    // not begin with the primer's play.
    bool primed = true;
};

// Leaves one play with an unnamed target. That is why most expected texts begin with <play />,
// which goes only when a stop takes its place.
const char *const kPrimer = "<moml><play/></moml>";

// List spreading by example: offsetX="1,2,3" with the text a,b,c makes the targets 0, 1 and 2, and
// the single resizeWidth goes to target 0 alone. A second link with offsetX="9", offsetY="4,,6"
// and the text d,e then reaches two targets. Target 0 gets 9, 4 and d and keeps its width. Target
// 1 gets e and keeps offsetX 2, as it has no piece of offsetX and only an empty one of offsetY.
// Target 2 stays as it was.
std::vector<Scenario> scenarios() {
    // Play and stop take each other out of the text but not out of memory. A stop with count 3
    // replaces the primer's play. A play for target A then removes the stop and brings back the
    // unnamed play target, so two play elements are written. A bare stop later shows count="3"
    // again, since its target list was kept and the new element does not mention a count.
    return {
        {"NewParserWritesNothing", {{"<moml/>", ""}}, false},
        {"PrimerWritesOnePlay", {{kPrimer, "<play />"}}, false},
        {"PlayAndStopExcludeEachOther",
         {
             {"<moml><stop count=\"3\"/></moml>", R"(<stop  count="3" />)"},
             {"<moml><play target=\"A\">m.swf</play></moml>",
              R"(<play /><play target="A" >m.swf</play>)"},
             // A stop brings back what earlier stops said: the count persists.
             {"<moml><stop/></moml>", R"(<stop  count="3" />)"},
         }},
        {"RemovedOperationComesBackAtTheEnd",
         {
             {"<moml><gotoAndPlay>5</gotoAndPlay></moml>", "<play /><gotoAndPlay >5</gotoAndPlay>"},
             {"<moml><stop/></moml>", "<gotoAndPlay >5</gotoAndPlay><stop />"},
             {"<moml><play/></moml>", "<gotoAndPlay >5</gotoAndPlay><play />"},
         }},
        {"TargetedLoadsGatherAsLink",
         {
             {"<moml><load target=\"1\">x.swf</load></moml>",
              R"(<play /><link target="1" >x.swf</link>)"},
             {"<moml><load>y.swf</load></moml>", R"(<play /><link target="1" >x.swf</link>)"},
             {"<moml><load target=\" 2 \" offsetX=\"5\">z.swf</load></moml>",
              R"(<play /><link target="1" >x.swf</link><link target="2"  offsetX="5" >z.swf</link>)"},
         }},
        {"LoadWithoutTargetChangesNothing", {{"<moml><load>y.swf</load></moml>", "<play />"}}},
        {"LinkListsSpreadOverNumberedTargets",
         {
             {R"(<moml><link offsetX="1,2,3" resizeWidth="320">a,b,c</link></moml>)",
              R"(<play /><link target="0"  offsetX="1" resizeWidth="320" >a</link>)"
              R"(<link target="1"  offsetX="2" >b</link><link target="2"  offsetX="3" >c</link>)"},
             // Fewer pieces: targets beyond them and fields without a piece stay.
             {R"(<moml><link offsetX="9" offsetY="4,,6">d,e</link></moml>)",
              R"(<play /><link target="0"  offsetX="9"  offsetY="4" resizeWidth="320" >d</link>)"
              R"(<link target="1"  offsetX="2" >e</link><link target="2"  offsetX="3" >c</link>)"},
         }},
        {"LinkMakesAtMostElevenTargets",
         {{"<moml><link>p0,p1,p2,p3,p4,p5,p6,p7,p8,p9,p10,p11</link></moml>",
           R"(<play /><link target="0" >p0</link><link target="1" >p1</link>)"
           R"(<link target="2" >p2</link><link target="3" >p3</link><link target="4" >p4</link>)"
           R"(<link target="5" >p5</link><link target="6" >p6</link><link target="7" >p7</link>)"
           R"(<link target="8" >p8</link><link target="9" >p9</link><link target="10" >p10</link>)"}}},
        {"LinkSharesTheLoadTargets",
         {
             {"<moml><link>a,b,c</link></moml>",
              R"(<play /><link target="0" >a</link><link target="1" >b</link><link target="2" >c</link>)"},
             // The load replaces the expanded targets: link now shows the load list.
             {"<moml><load target=\"5\">x</load></moml>", R"(<play /><link target="5" >x</link>)"},
             {"<moml><link>d,e</link></moml>",
              R"(<play /><link target="5" >x</link><link target="0" >d</link><link target="1" >e</link>)"},
             {"<moml><load target=\"6\">y</load></moml>",
              R"(<play /><link target="5" >x</link><link target="0" >d</link>)"
              R"(<link target="1" >e</link><link target="6" >y</link>)"},
         }},
        {"SelectEffectCountsOnlyWithTarget",
         {
             {"<moml><selectEffect>x</selectEffect></moml>", "<play />"},
             {"<moml><selectEffect target=\"0\">fx1</selectEffect></moml>",
              R"(<play /><selectEffect target="0" >fx1</selectEffect>)"},
             {R"(<moml><selectEffect target="0" count="2">fx2</selectEffect>)"
              R"(<selectEffect target="1">fx3</selectEffect></moml>)",
              R"(<play /><selectEffect target="0"  count="2" >fx2</selectEffect>)"
              R"(<selectEffect target="1" >fx3</selectEffect>)"},
         }},
        {"CategoriesFollowTopLevelOperations",
         {
             {R"(<moml><setEffect><blur target="0">5</blur><glow>1</glow></setEffect>)"
              R"(<gotoAndPlay>3</gotoAndPlay></moml>)",
              R"(<play /><gotoAndPlay >3</gotoAndPlay>)"
              R"(<setEffect><blur target="0" >5</blur><glow >1</glow></setEffect>)"},
             // A play inside the category merges into it; a nested category
             // element reads into the same category.
             {R"(<moml><setEffect><play/><setEffect><blur target="1">7</blur></setEffect></setEffect></moml>)",
              R"(<play /><gotoAndPlay >3</gotoAndPlay><setEffect><blur target="0" >5</blur>)"
              R"(<blur target="1" >7</blur><glow >1</glow><play /></setEffect>)"},
         }},
        {"PlainOperationNamedTwiceReadsTheLast",
         {{R"(<moml><e target="0">a</e><e target="1">b</e></moml>)",
           R"(<play /><e target="1" >b</e>)"}}},
        {"NamesMatchWithoutRegardToCase",
         {
             {R"(<moml><Play target="x"/></moml>)", R"(<play /><play target="x" />)"},
             {"<moml><GotoAndPlay>1</GotoAndPlay><gotoandplay>2</gotoandplay></moml>",
              R"(<play /><play target="x" /><GotoAndPlay >2</GotoAndPlay>)"},
             {R"(<moml><SETEFFECT><fx TARGET="1" Count="2">v</fx></SETEFFECT></moml>)",
              R"(<play /><play target="x" /><GotoAndPlay >2</GotoAndPlay>)"
              R"(<setEffect><fx >v</fx></setEffect>)"},
         }},
        {"AnyRootAndStrayTextAreAccepted",
         {{"<anything a=\"1\">junk<e>1</e>more<!-- c --><?pi x?></anything>",
           "<play /><e >1</e>"}}},
        {"FieldsPersistUntilClear",
         {
             {R"(<moml><e target="t" count="2" offsetX="1" offsetY="2" resizeWidth="3" resizeHeight="4">v</e></moml>)",
              R"(<play /><e target="t"  count="2"  offsetX="1"  offsetY="2" resizeWidth="3" resizeHeight="4" >v</e>)"},
             {R"(<moml><e target="T" offsetX=" 7 "/></moml>)",
              R"(<play /><e target="t"  count="2"  offsetX=" 7 "  offsetY="2" resizeWidth="3" resizeHeight="4" />)"},
         }},
        {"MalformedDocumentLeavesTheState",
         {
             {"<moml><gotoAndPlay>1</gotoAndPlay></moml>", "<play /><gotoAndPlay >1</gotoAndPlay>"},
             {"<moml><stop/>", "<play /><gotoAndPlay >1</gotoAndPlay>", false},
             {"", "<play /><gotoAndPlay >1</gotoAndPlay>", false},
         }},
        // A link element that names a target has no list to spread.
        {"LinkWithTargetIsKeptAsIs",
         {{R"(<moml><link target="3" offsetX="1,2">a,b</link></moml>)",
           R"(<play /><link target="3"  offsetX="1,2" >a,b</link>)"}}},
        // The second link element of a document finds its list spread
        // already; operations after it are still read.
        {"SecondLinkInOneDocument",
         {{"<moml><link>a,b</link><link>c</link><e>1</e></moml>",
           R"(<play /><link target="0" >c</link><e >1</e>)"}}},
        {"ReservedCharactersAreEscaped",
         {{R"(<moml><load target="a&amp;&quot;b&lt;">c:\x&amp;y&lt;z&gt;"q"</load></moml>)",
           R"(<play /><link target="a&amp;&quot;b&lt;" >c:\x&amp;y&lt;z&gt;"q"</link>)"}}},
        // Line breaks and tabs given as references: XML parsers would turn them
        // into blanks in attributes and CR LF into LF in text if written raw.
        {"LineBreaksAndTabsAreWrittenAsReferences",
         {{R"(<moml><e target="t" offsetX="1&#10;2&#13;3&#9;4">a&#13;&#10;b&#13;c</e></moml>)",
           R"(<play /><e target="t"  offsetX="1&#10;2&#13;3&#9;4" >a&#13;)"
           "\n"
           R"(b&#13;c</e>)"}}},
        {"HostileValueCannotInjectElements",
         {{R"(<moml><e target="x&quot; /&gt;&lt;stop/&gt;&lt;e a=&quot;">&lt;/e&gt;&lt;stop/&gt;</e></moml>)",
           R"(<play /><e target="x&quot; />&lt;stop/>&lt;e a=&quot;" >&lt;/e&gt;&lt;stop/&gt;</e>)"}}},
    };
}

// Holds nothing of its own, since each test makes its parser in the body.
class Replay : public ::testing::TestWithParam<Scenario> {};

// The text is checked after refused documents too, which is how the table shows that a failed load
// leaves the state alone. Differences do not end the loop, so one run reports every step that went
// wrong; the later ones may only be consequences of the first.
TEST_P(Replay, WritesTheExpectedStateAfterEachDocument) {
    const Scenario &scenario = GetParam();
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(parser);
    if (scenario.primed) {
        // Stops the scenario at once, because without the primer the expected texts cannot match.
        ASSERT_TRUE(load(parser.get(), kPrimer));
    }
    int n = 0;
    for (const Step &step : scenario.steps) {
        // Counted before use, so the messages number the steps from 1 in the order of the table.
        ++n;
        EXPECT_EQ(load(parser.get(), step.document), step.loads) << "step " << n;
        EXPECT_EQ(build(parser.get()), step.expected) << "step " << n << ": " << step.document;
    }
}

// The scenario's name ends the test name, so a single one can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Moml, Replay, ::testing::ValuesIn(scenarios()),
                         [](const auto &info) { return std::string(info.param.name); });

// What buildMOML writes is read back by display clients with an XML
// parser: the texts must arrive unchanged, and a state written and fed
// again must write the same text.
TEST(MomlWriter, EscapedTextsArriveUnchanged) {
    // The references in this literal are resolved by the load. In the model the target's name
    // holds a quote, an ampersand, both angle brackets and an apostrophe, and offsetX holds a real
    // tab, line feed and carriage return. The writer has to escape them anew.
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(load(parser.get(), R"(<moml><e target="&quot;&amp;&lt;&gt;'" )"
                                   R"(offsetX="&lt;x&gt;&#9;&#10;&#13;.">a&amp;b &lt;c&gt; "d" 'e')"
                                   R"(&#13;&#10;f&#13;g</e></moml>)"));
    const std::string written = build(parser.get());

    ComPtr<IXMLDOMDocument> document;
    ASSERT_EQ(createDOMDocument(&document), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The state's text has no root element, and a document needs exactly one, so it is wrapped
    // before a plain DOM reads it.
    ASSERT_EQ(document->loadXML(Bstr::fromUtf8("<moml>" + written + "</moml>"), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE) << written;
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->get_documentElement(root.put()), S_OK);
    ComPtr<IXMLDOMNode> first;
    ASSERT_EQ(root->get_firstChild(first.put()), S_OK);
    // The text begins with its first element, so the first child must be an element node. The cast
    // gives null for other node kinds, which the next check catches.
    auto element = first.as<IXMLDOMElement>();
    ASSERT_TRUE(element);
    Variant target, offsetX;
    element->getAttribute(Bstr(u"target"), &target);
    element->getAttribute(Bstr(u"offsetX"), &offsetX);
    EXPECT_EQ(target.toString(), u"\"&<>'");
    // The tab and both line break characters must come back as themselves. Blanks in their place
    // would mean that they had been written raw.
    EXPECT_EQ(offsetX.toString(), u"<x>\t\n\r.");
    Bstr value;
    element->get_text(value.put());
    // The pair of carriage return and line feed must stay a pair, and the single carriage return
    // must not become a line feed.
    EXPECT_EQ(value.view(), u"a&b <c> \"d\" 'e'\r\nf\rg");

    // A second parser is used because the first one still has every field. There, an attribute
    // lost in writing would persist and go unnoticed.
    ComPtr<_MOMLParser> again = newParser();
    ASSERT_TRUE(load(again.get(), "<moml>" + written + "</moml>"));
    EXPECT_EQ(build(again.get()), written);
}

// The element strings of single targets, built through the object model.
TEST(MomlWriter, ElementStringsByteForByte) {
    // Pairs a setter with its text. The member pointer lets each case name just the fields it
    // sets.
    struct Field {
        HRESULT (_MOMLTarget::*put)(BSTR);
        const char16_t *text;
    };
    // One operation with at most one target, and the element string expected for it.
    struct Case {
        const char16_t *operation;
        const char16_t *target; // null: the operation has no target
        std::vector<Field> fields;
        const char *expected;
    };
    // The spacing follows one pattern: a blank after the operation's name and one after each
    // attribute, with an extra blank before count, offsetX and offsetY. So target 1 with count 2
    // gives two blanks between them, a lone count has two blanks after the name, and a lone
    // resizeHeight has one. The order is target, count, offsets, sizes, whatever order the setters
    // ran in. Without a value the element closes itself.
    const std::vector<Case> cases = {
        {u"play", u"", {}, "<play />"},
        {u"stop", u"", {{&_MOMLTarget::put_repeatCount, u"3"}}, R"(<stop  count="3" />)"},
        {u"selectEffect",
         u"0",
         {{&_MOMLTarget::put_value, u"x"}},
         R"(<selectEffect target="0" >x</selectEffect>)"},
        {u"e",
         u"1",
         {{&_MOMLTarget::put_repeatCount, u"2"}, {&_MOMLTarget::put_value, u"x"}},
         R"(<e target="1"  count="2" >x</e>)"},
        {u"link",
         u"2",
         {{&_MOMLTarget::put_offsetX, u"10"},
          {&_MOMLTarget::put_offsetY, u"20"},
          {&_MOMLTarget::put_resizeWidth, u"320"},
          {&_MOMLTarget::put_resizeHeight, u"240"},
          {&_MOMLTarget::put_value, u"x"}},
         R"(<link target="2"  offsetX="10"  offsetY="20" resizeWidth="320" resizeHeight="240" >x</link>)"},
        {u"e", u"", {{&_MOMLTarget::put_resizeHeight, u"1"}}, R"(<e resizeHeight="1" />)"},
        {u"stop", nullptr, {}, "<stop/>"},
    };
    // Each case gets a new parser, so the text holds its one operation and nothing left from the
    // case before.
    for (const Case &c : cases) {
        ComPtr<_MOMLParser> parser = newParser();
        ComPtr<_MOMLOperations> operations;
        ASSERT_EQ(parser->get_operations(operations.put()), S_OK);
        Bstr name(c.operation);
        // Add takes the address of its optional key, so the string needs a variable of its own.
        // The name object must stay alive while the key is in use.
        BSTR key = name;
        ComPtr<_MOMLOperation> operation;
        ASSERT_EQ(operations->Add(&key, operation.put()), S_OK);
        // Null and empty differ here. An empty string adds an unnamed target and gives <stop />,
        // while null skips the step, leaves the target list empty and gives <stop/>.
        if (c.target) {
            ComPtr<_MOMLTargets> targets;
            ASSERT_EQ(operation->get_targets(targets.put()), S_OK);
            ComPtr<_MOMLTarget> target;
            ASSERT_EQ(targets->Add(Bstr(c.target), target.put()), S_OK);
            for (const Field &f : c.fields)
                ASSERT_EQ((target.get()->*f.put)(Bstr(f.text)), S_OK);
        }
        EXPECT_EQ(build(parser.get()), c.expected);
    }
}

// Shows the difference between several elements in one document and the same elements spread over
// several documents.
TEST(MomlWriter, ThreeTargetsWriteThreeElementsAndCategoriesComeLast) {
    ComPtr<_MOMLParser> parser = newParser();
    // The category is loaded first on purpose. It must still be written after e, so the order of
    // the text does not follow the order of the loads across the two kinds.
    ASSERT_TRUE(load(parser.get(), "<m><setEffect><fx>1</fx></setEffect></m>"));
    ASSERT_TRUE(load(parser.get(), R"(<m><e target="a"/><e target="b"/><e target="c"/></m>)"));
    // Only the last e element of a document is read.
    EXPECT_EQ(build(parser.get()), R"(<e target="c" /><setEffect><fx >1</fx></setEffect>)");
    // Sent in documents of their own, a and b are each merged into the existing e. They join its
    // list behind c in the order they arrive, so the elements come out as c, a, b and are not
    // sorted.
    ASSERT_TRUE(load(parser.get(), R"(<m><e target="a"/></m>)"));
    ASSERT_TRUE(load(parser.get(), R"(<m><e target="b"/></m>)"));
    EXPECT_EQ(
        build(parser.get()),
        R"(<e target="c" /><e target="a" /><e target="b" /><setEffect><fx >1</fx></setEffect>)");
}

} // namespace
} // namespace kiv::test
