// Generation: the hint and its parameters, templates, links and gates.
#include "TestSupport.h"
#include "kivtest/dispatch.h"

namespace miditest {
namespace {

using kiv::com::makeCom;

// Runs one replacement through a new hint and returns the text. `generic` picks the `$[name]`
// replacement, otherwise the `#Target` one is used. The checks here do not stop the helper, so a
// failed call still returns whatever text was written and the caller's comparison fails as well.
// Null parameters are accepted by the hint, and the tests below pass them on purpose.
std::string hintReplace(_GenerateParameters *parameters, const char *expression, bool generic) {
    auto hint = makeCom<MOPGenerateHint>();
    EXPECT_EQ(hint->putref_parameters(parameters), S_OK);
    Bstr text;
    EXPECT_EQ(generic ? hint->replaceGeneric(bstr(expression), text.put())
                      : hint->replaceMovieTarget(bstr(expression), text.put()),
              S_OK);
    return text.utf8();
}

TEST(MOPGenerateHint, TargetPlaceholders) {
    const char *expression =
        "<mop><load target=\"#Target\"><parameters>#Target</parameters></load></mop>";
    // In the first row " a,b " loses its outer blanks before it is split, so the pieces are "a"
    // and "b". In the second row the blank sits inside the value and survives as " y". A value
    // made of blanks counts as no target at all.
    const struct {
        std::vector<std::pair<const char *, const char *>> parameters;
        const char *expected;
    } cases[] = {
        {{{"target", " a,b "}},
         "<mop><load target=\"a,b\"><parameters><parameter>a</parameter><parameter>b</parameter>"
         "</parameters></load></mop>"},
        // The name's letter case does not matter; pieces keep their blanks.
        {{{"TARGET", "x, y"}},
         "<mop><load target=\"x, y\"><parameters><parameter>x</parameter><parameter> y</parameter>"
         "</parameters></load></mop>"},
        {{{"other", "1"}}, "<mop><load ></load></mop>"},
        {{{"target", "   "}}, "<mop><load ></load></mop>"},
    };
    for (const auto &c : cases) {
        auto parameters = makeCom<GenerateParameters>();
        for (const auto &[name, value] : c.parameters)
            parameters->add(bstr(name), bstr(value));
        // The final false selects the target replacement, so the other parameter names of a row
        // have no effect on the text.
        EXPECT_EQ(hintReplace(parameters.get(), expression, false), c.expected);
    }
    // Letter case of the placeholders counts.
    EXPECT_EQ(hintReplace(parametersOf({{"target", "a"}}).get(), "<l target=\"#target\"/>", false),
              "<l target=\"#target\"/>");
    // Null parameters act like a set without a target here. The generic replacement treats null
    // differently and gives an empty text.
    EXPECT_EQ(hintReplace(nullptr, expression, false), "<mop><load ></load></mop>");
}

// Names are applied one after another over the whole text, each pass seeing what the earlier ones
// wrote. With "a" first, its pass finds nothing in `$[b]`, and the `$[a]` that "b" then brings in
// comes too late. Reordering the passes would change the output of such parameter sets.
TEST(MOPGenerateHint, GenericPlaceholdersFollowTheOrderOfAdding) {
    // The value added second holds the placeholder of the first: it stays.
    EXPECT_EQ(hintReplace(parametersOf({{"a", "1"}, {"b", "$[a]"}}).get(), "<x>$[b]</x>", true),
              "<x>$[a]</x>");
    // The same pair the other way round: "b" turns the text into `$[a]`, and the later pass for
    // "a" turns that into 1.
    EXPECT_EQ(hintReplace(parametersOf({{"b", "$[a]"}, {"a", "1"}}).get(), "<x>$[b]</x>", true),
              "<x>1</x>");
    // Each occurrence is replaced, but by exact letter case: `$[A]` stays and the two `$[a]`
    // become 11. This is stricter than the lookup of a value by name, which ignores case.
    EXPECT_EQ(hintReplace(parametersOf({{"a", "1"}}).get(), "$[A]$[a]$[a]", true), "$[A]11");
    EXPECT_EQ(hintReplace(nullptr, "<x>$[a]</x>", true), "") << "no parameters, no text";
}

// Names and values are kept in two places that can differ. The name list grows before the value is
// refused, so after the failed add there is 1 value but there are 2 names. Code that walks the
// names up to `keyCount` therefore meets the refused one too.
TEST(GenerateParameters, ADuplicateNameIsAppendedBeforeItFails) {
    auto parameters = makeCom<GenerateParameters>();
    EXPECT_EQ(parameters->add(bstr("x"), bstr("1")), S_OK);
    // "X" collides with "x" because names are compared without regard to letter case.
    EXPECT_EQ(parameters->add(bstr("X"), bstr("2")), DISP_E_EXCEPTION);
    LONG count = 0, keyCount = 0;
    parameters->get_count(&count);
    parameters->get_keyCount(&keyCount);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(keyCount, 2);
    Bstr name, value;
    // Indexes start at 0, so 1 is the refused name in the spelling it was given.
    parameters->getKeyItem(1, name.put());
    EXPECT_EQ(name.utf8(), "X");
    // Index 2 is one past the end and answers an empty name.
    parameters->getKeyItem(2, name.put());
    EXPECT_EQ(name.utf8(), "");
    // The refused name still finds a value, the one stored first under "x". An unknown name gives
    // an empty text.
    parameters->get_item(bstr("X"), value.put());
    EXPECT_EQ(value.utf8(), "1");
    parameters->get_item(bstr("absent"), value.put());
    EXPECT_EQ(value.utf8(), "");
    // The clone adds the names again, so it fails on the same duplicate.
    ComPtr<_GenerateParameters> copy;
    EXPECT_EQ(parameters->clone(copy.put()), DISP_E_EXCEPTION);
}

TEST(Streams, TheFactoryMakesEachKind) {
    auto library = makeCom<MOPLibrary>();
    auto gate = makeCom<MOPSignalGate>();
    // A direct stream writes its text as it stands, so the placeholder survives although a target
    // is given.
    auto direct = makeStream(skDirect, "5", "<mop>#Target</mop>", "x");
    EXPECT_EQ(mopOf(direct.get(), parametersOf({{"target", "t"}}).get()), "<mop>#Target</mop>");
    auto replaceable = makeStream(skReplaceable, "5", "<l target=\"#Target\"/>", "");
    EXPECT_EQ(mopOf(replaceable.get(), parametersOf({{"target", "t"}}).get()), "<l target=\"t\"/>");
    auto generic = makeStream(skTemplate, "5", "<l>$[n]</l>", "");
    EXPECT_EQ(mopOf(generic.get(), parametersOf({{"n", "7"}}).get()), "<l>7</l>");
    // A mode of 7 makes the template write nothing. The missing parameters are not the reason:
    // without them a template in its usual mode keeps its placeholders and writes the rest.
    generic.as<_StreamTemplate>()->put_templateMode(StreamTemplateMode(7));
    EXPECT_EQ(mopOf(generic.get()), "");

    // Link names are split at each comma and neither trimmed nor dropped, so "a, b,,c" makes four
    // names, one with a leading blank and one empty.
    auto link = makeStream(skLink, "9", "", "a, b,,c", library.get(), gate.get());
    auto linkNames = link.as<_StreamLink>();
    ASSERT_TRUE(linkNames);
    LONG count = 0;
    linkNames->getLinkNameCount(&count);
    ASSERT_EQ(count, 4);
    const char *expected[] = {"a", " b", "", "c"};
    for (LONG i = 0; i < count; ++i) {
        Bstr name;
        linkNames->getLinkName(i, name.put());
        EXPECT_EQ(name.utf8(), expected[i]);
    }
    // Starts as true so that the false below must have been written by the call. Adding a name to
    // a finished link reports success but says that nothing was added.
    VARIANT_BOOL added = VARIANT_TRUE;
    EXPECT_EQ(linkNames->addLinkName(bstr("d"), &added), S_OK);
    EXPECT_EQ(added, VARIANT_FALSE);

    auto gateStream = makeStream(skGate, "0", "", "a", library.get(), gate.get());
    ComPtr<_MOPSignalGate> gateOfStream;
    gateStream.as<_StreamGate>()->get_signalGate(gateOfStream.put());
    // The two pointers have different interface types, so they are compared by object identity and
    // not by address.
    EXPECT_TRUE(kiv::com::sameObject(gateOfStream.get(), gate->identity()));
    // A kind the factory does not make gives a null stream, so callers have to test the result.
    EXPECT_FALSE(makeStream(7, "1", "", ""));
    LONG range = 0;
    // The range is read from the entry name and rounded to a whole number: 3.5 gives 4 where
    // cutting would give 3.
    EXPECT_EQ(makeStream(skTerminate, "3.5", "", "")->getRange(&range), S_OK);
    EXPECT_EQ(range, 4);
}

// Shares one library and one signal gate among the link and gate streams of a test. The registered
// texts each stand for one case of composing: a second command to be left out, a root with another
// name, no command at all, text that does not parse, and a root that is not `mop`.
class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registerStream(library.get(), "a", directStream("a", "<mop><a k=\"1\"/><z/></mop>").get());
        // The line breaks and the root name `other` are there to show that composing takes the
        // element `<b>` alone, while a link with a single name hands on the full text.
        registerStream(library.get(), "b",
                       directStream("b", "<other>\n  <b>t</b>\n</other>").get());
        registerStream(library.get(), "empty", directStream("e", "<mop/>").get());
        registerStream(library.get(), "broken", directStream("x", "<mop><a></mop>").get());
        registerStream(library.get(), "multi", directStream("m", "<x><a/><b/></x>").get());
    }

    ComPtr<_MOPStream> link(const char *names) {
        return makeStream(skLink, "1", "", names, library.get(), gate.get());
    }
    ComPtr<_MOPStream> gateStream(const char *names) {
        return makeStream(skGate, "0", "", names, library.get(), gate.get());
    }
    // Counters are found by link name. The -1 start value shows up in a comparison if the counter
    // does not write its count.
    LONG linkCount(const char *name) {
        ComPtr<_StreamRefCounter> counter;
        gate->getLinkCounter(bstr(name), counter.put());
        LONG count = -1;
        counter->get_count(&count);
        return count;
    }

    // The fixture holds the library, because streams keep no reference to it. A stream used after
    // this pointer is cleared finds no library.
    ComPtr<MOPLibrary> library = makeCom<MOPLibrary>();
    ComPtr<MOPSignalGate> gate = makeCom<MOPSignalGate>();
};

// With two or more names the first child element of each linked text is put into a new `<mop>`, in
// the order of the names. Names that are absent, empty or unparsable add nothing instead of
// failing, so "empty,broken,absent" still gives `<mop/>`. A single absent name gives an empty
// text, and no name at all gives `<mop/>`.
TEST_F(LinkTest, ComposesTheFirstCommandOfEachLinkedText) {
    const struct {
        const char *names;
        const char *expected;
    } cases[] = {
        {"a,b", "<mop><a k=\"1\"/><b>t</b></mop>"},
        // A single name answers the linked text untouched.
        {"multi", "<x><a/><b/></x>"},
        {"b", "<other>\n  <b>t</b>\n</other>"},
        {"absent", ""},
        {"", "<mop/>"},
        {"empty,broken,absent", "<mop/>"},
        {"broken,A", "<mop><a k=\"1\"/></mop>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mopOf(link(c.names).get()), c.expected) << c.names;
}

// A link stores names, not streams. "later" is unknown on the first request and is skipped; once
// registered it appears in its own place, ahead of "a", without the link being made again.
TEST_F(LinkTest, NamesAreLookedUpAtGenerationTime) {
    auto late = link("later,a");
    EXPECT_EQ(mopOf(late.get()), "<mop><a k=\"1\"/></mop>");
    registerStream(library.get(), "later", directStream("l", "<mop><l/></mop>").get());
    EXPECT_EQ(mopOf(late.get()), "<mop><l/><a k=\"1\"/></mop>");
}

// Both routes through a link need the guard: "a,self" composes, while "loop" passes a single text
// through. In each the stream is registered under a name it links to, so generation comes back to
// the stream that is still being written.
TEST_F(LinkTest, ALinkBackToItselfFailsInsteadOfRecursing) {
    auto self = link("a,self");
    registerStream(library.get(), "self", self.get());
    auto single = link("loop");
    registerStream(library.get(), "loop", single.get());
    for (auto *stream : {self.get(), single.get()}) {
        // `getMOP` is called directly because the result code matters here, not just the text.
        auto hint = makeCom<MOPGenerateHint>();
        Bstr text;
        EXPECT_EQ(stream->getMOP(hint.get(), text.put()), DISP_E_EXCEPTION);
        // The searched word is Japanese for "link", so the error must speak of the link and not be
        // some other failure.
        EXPECT_NE(errorDescription().find("リンク"), std::string::npos);
    }
    // Nothing stays marked: an ordinary link still composes.
    EXPECT_EQ(mopOf(link("a,b").get()), "<mop><a k=\"1\"/><b>t</b></mop>");
}

TEST_F(LinkTest, ChainsOfLinksEndAtADepthNoProjectNeeds) {
    // link0 -> link1 -> ... -> linkN -> a, each a single-name link.
    auto chain = [&](int length) {
        // Built from the far end: the innermost link names "a" and each later one names the link
        // registered just before it.
        std::string next = "a";
        // Counting down to 0 inclusive makes `length` + 1 links, so `chain(200)` passes through
        // 201 of them.
        for (int i = length; i >= 0; --i) {
            // The length is part of the name because both chains live in the same library and
            // would otherwise collide.
            const std::string name = "chain" + std::to_string(length) + "-" + std::to_string(i);
            registerStream(library.get(), name.c_str(), link(next.c_str()).get());
            next = name;
        }
        ComPtr<_MOPStream> head;
        library->getStream(bstr(next), head.put());
        return head;
    };
    // The `<z/>` shows that single-name links hand the text on whole, through all 201 of them.
    EXPECT_EQ(mopOf(chain(200).get()), "<mop><a k=\"1\"/><z/></mop>");
    // 301 links exceed the limit although the chain contains no loop. The limit therefore lies
    // somewhere above 201 and at most at 301, and the failure has a message of its own.
    auto tooDeep = chain(300);
    Bstr text;
    EXPECT_EQ(tooDeep->getMOP(makeCom<MOPGenerateHint>().get(), text.put()), DISP_E_EXCEPTION);
    EXPECT_NE(errorDescription().find("深すぎ"), std::string::npos);
}

// The library holds its streams, so a stream that held the library in return would form a cycle
// and neither would be released. The stream must instead notice that the library is gone and
// answer null.
TEST_F(LinkTest, TheLibraryIsNotOwnedByItsStreams) {
    auto stream = link("a,b");
    ComPtr<_MOPLibrary> held;
    stream.as<_StreamLink>()->get_library(held.put());
    EXPECT_TRUE(kiv::com::sameObject(held.get(), library->identity()));
    // `held` is a counted reference of its own and must be dropped first, or clearing the
    // fixture's pointer would not release the library.
    held = nullptr;
    registerStream(library.get(), "composed", stream.get());
    library = nullptr; // the last reference: its streams do not keep it
    ComPtr<_MOPLibrary> gone;
    stream.as<_StreamLink>()->get_library(gone.put());
    EXPECT_FALSE(gone);
    // Without a library a link writes an empty text, not the `<mop/>` it gives when its names are
    // merely unknown.
    EXPECT_EQ(mopOf(stream.get()), "");
}

// A gate stream composes like a link but skips each name whose counter is above zero. Raising "A"
// removes `<a>` and raising "b" then removes the rest, which leaves `<mop/>`.
TEST_F(LinkTest, GateLeavesOutCountedLinks) {
    auto stream = gateStream("a,b");
    EXPECT_EQ(mopOf(stream.get()), "<mop><a k=\"1\"/><b>t</b></mop>");
    LONG count = 0;
    ComPtr<_StreamRefCounter> counter;
    // The capital letter is deliberate: the counter found under "A" is the one the stream consults
    // for "a".
    gate->getLinkCounter(bstr("A"), counter.put());
    counter->inclement(&count);
    EXPECT_EQ(mopOf(stream.get()), "<mop><b>t</b></mop>");
    gate->getLinkCounter(bstr("b"), counter.put());
    counter->inclement(&count);
    EXPECT_EQ(mopOf(stream.get()), "<mop/>");
    // A single name composes too, and a gate without a gate writes nothing.
    EXPECT_EQ(mopOf(gateStream("multi").get()), "<mop><a/></mop>");
    auto ungated = gateStream("a");
    ungated.as<_StreamGate>()->putref_signalGate(nullptr);
    EXPECT_EQ(mopOf(ungated.get()), "");
    VARIANT_BOOL reset = VARIANT_FALSE;
    // Resetting the gate puts the raised link counters back to zero and reports true.
    EXPECT_EQ(gate->resetSignal(&reset), S_OK);
    EXPECT_EQ(reset, VARIANT_TRUE);
    EXPECT_EQ(linkCount("a"), 0);
    EXPECT_EQ(linkCount("b"), 0);
}

// A composition keeps the first command of each linked text and where it
// found the linked stream; both must follow every change behind them.
TEST_F(LinkTest, CompositionsFollowChangesOfTheLinkedStreams) {
    // Made before "t" and "d" are registered, and kept for the whole test so that whatever it
    // remembers is put to the proof by each step below.
    auto composed = link("a,t,d");
    registerStream(library.get(), "t",
                   makeStream(skTemplate, "1", "<mop><t v=\"$[v]\"/></mop>", "").get());
    auto direct = directStream("d", "<mop><d1/></mop>");
    registerStream(library.get(), "d", direct.get());
    auto one = parametersOf({{"v", "1"}});
    auto two = parametersOf({{"v", "2"}});
    EXPECT_EQ(mopOf(composed.get(), one.get()), "<mop><a k=\"1\"/><t v=\"1\"/><d1/></mop>");
    EXPECT_EQ(mopOf(composed.get(), two.get()), "<mop><a k=\"1\"/><t v=\"2\"/><d1/></mop>");
    // Going back to the first set matters: a composition that remembered the text of "t" without
    // its parameters would still show v="2".
    EXPECT_EQ(mopOf(composed.get(), one.get()), "<mop><a k=\"1\"/><t v=\"1\"/><d1/></mop>");

    // The direct stream changes in place while its registration stays the same, so watching the
    // library alone would miss this.
    direct.as<_StreamDirect>()->put_MOPValue(bstr("<mop><d2/><x/></mop>"));
    EXPECT_EQ(mopOf(composed.get(), one.get()), "<mop><a k=\"1\"/><t v=\"1\"/><d2/></mop>");

    ComPtr<_MOPStreamMap> map;
    library->get_streamMap(map.put());
    Bstr name = bstr("a");
    // `remove` takes the address of a BSTR. `key` merely borrows the string, and `name` has to
    // outlive the call.
    BSTR key = name;
    ASSERT_EQ(map->remove(&key), S_OK);
    EXPECT_EQ(mopOf(composed.get(), one.get()), "<mop><t v=\"1\"/><d2/></mop>");
    // Registered later and in capitals, it still fills the place of "a" at the front, since the
    // order comes from the link's names.
    registerStream(library.get(), "A", directStream("a2", "<mop><a2/></mop>").get());
    EXPECT_EQ(mopOf(composed.get(), one.get()), "<mop><a2/><t v=\"1\"/><d2/></mop>");

    // Swapping the whole map must also be noticed. None of the three names is in the new one, so
    // the composition is empty.
    library->putref_streamMap(makeCom<MOPStreamMap>().get());
    EXPECT_EQ(mopOf(composed.get(), one.get()), "<mop/>");
}

// A template keeps its last text; it must be written again whenever the
// template, its mode or the values of its placeholders change.
TEST(Streams, ATemplateFollowsItsTextModeAndParameters) {
    auto generic = makeStream(skTemplate, "5", "<l a=\"$[a]\" b=\"$[b]\"/>", "");
    auto parameters = parametersOf({{"a", "1"}});
    EXPECT_EQ(mopOf(generic.get(), parameters.get()), "<l a=\"1\" b=\"$[b]\"/>");
    // The repeated request with nothing changed must give the same text as the first.
    EXPECT_EQ(mopOf(generic.get(), parameters.get()), "<l a=\"1\" b=\"$[b]\"/>");
    // The parameters object is the same as before and has only grown, so comparing object pointers
    // would not reveal the change.
    ASSERT_EQ(parameters->add(bstr("b"), bstr("2")), S_OK);
    EXPECT_EQ(mopOf(generic.get(), parameters.get()), "<l a=\"1\" b=\"2\"/>");
    EXPECT_EQ(mopOf(generic.get(), parametersOf({{"a", "3"}}).get()), "<l a=\"3\" b=\"$[b]\"/>");
    EXPECT_EQ(mopOf(generic.get()), "<l a=\"$[a]\" b=\"$[b]\"/>") << "a new hint's empty set";
    EXPECT_EQ(mopOf(generic.get(), parameters.get()), "<l a=\"1\" b=\"2\"/>");
    // A refused duplicate still counts among the names and is applied again.
    auto growing = parametersOf({{"a", "$[a]x"}});
    // The inserted value contains its own placeholder, and a single pass for one name does not
    // scan what it has just inserted.
    EXPECT_EQ(mopOf(generic.get(), growing.get()), "<l a=\"$[a]x\" b=\"$[b]\"/>");
    EXPECT_NE(growing->add(bstr("a"), bstr("y")), S_OK);
    // The name list is now "a", "a", and both look up the first value `$[a]x`. The first pass
    // gives `$[a]x`, and the second replaces the placeholder in that again, giving `$[a]xx`. The
    // refused "y" does not appear.
    EXPECT_EQ(mopOf(generic.get(), growing.get()), "<l a=\"$[a]xx\" b=\"$[b]\"/>");
    auto templated = generic.as<_StreamTemplate>();
    templated->put_MOPValue(bstr("<m>$[a]</m>"));
    EXPECT_EQ(mopOf(generic.get(), parameters.get()), "<m>1</m>");
    // In this mode `$[name]` placeholders are left alone, so the text must change although neither
    // template nor parameters did.
    templated->put_templateMode(stmTargetOnly);
    EXPECT_EQ(mopOf(generic.get(), parameters.get()), "<m>$[a]</m>");

    auto replaceable = makeStream(skReplaceable, "5", "<l target=\"#Target\"/>", "");
    // Returning to "x" after "y" catches a kept text that is reused for the wrong target.
    for (std::string target : {"x", "y", "x"})
        EXPECT_EQ(mopOf(replaceable.get(), parametersOf({{"target", target.c_str()}}).get()),
                  "<l target=\"" + target + "\"/>");
    // A hint reads the target when it is given the parameters.
    auto later = parametersOf({{"n", "1"}});
    auto hint = makeCom<MOPGenerateHint>();
    ASSERT_EQ(hint->putref_parameters(later.get()), S_OK);
    // Added after the hint received the set, so this hint goes on without a target and drops the
    // attribute. The last check gives the same set to the hint again and gets "z".
    ASSERT_EQ(later->add(bstr("target"), bstr("z")), S_OK);
    Bstr text;
    ASSERT_EQ(replaceable->getMOP(hint.get(), text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "<l />");
    EXPECT_EQ(mopOf(replaceable.get(), later.get()), "<l target=\"z\"/>");
}

TEST(StreamRefCounter, NeverBelowZero) {
    auto counter = makeCom<StreamRefCounter>();
    LONG count = -1;
    // Lowering a fresh counter succeeds and stays at 0. The -1 start value tells a written 0 from
    // an untouched variable.
    EXPECT_EQ(counter->declement(&count), S_OK);
    EXPECT_EQ(count, 0);
    counter->inclement(&count);
    counter->inclement(&count);
    EXPECT_EQ(count, 2);
    counter->resetCount(&count);
    EXPECT_EQ(count, 0);
}

// An effector takes a handle when it is given the gate, and its clone takes another, which makes
// SCH:1 and SCH:2. The lookup ignores letter case.
TEST(MOPSignalGate, HandlesCountUpAsGatesAreGiven) {
    auto gate = makeCom<MOPSignalGate>();
    auto effector = makeCom<EffectorImplGate>();
    ASSERT_EQ(effector->putref_signalGate(gate.get()), S_OK);
    ComPtr<_MOPEffector> copy;
    ASSERT_EQ(effector->clone(VARIANT_FALSE, copy.put()), S_OK);
    for (const char *handle : {"SCH:1", "SCH:2", "sch:2"}) {
        ComPtr<_StreamRefCounter> counter;
        gate->getSignalCounter(bstr(handle), counter.put());
        EXPECT_TRUE(counter) << handle;
    }
    ComPtr<_StreamRefCounter> none;
    // Asking for an unknown handle answers null and does not create it: SCH:3 is still the next
    // free one afterwards.
    gate->getSignalCounter(bstr("SCH:3"), none.put());
    EXPECT_FALSE(none);
    Bstr next;
    gate->getSignalCounterHandle(next.put());
    EXPECT_EQ(next.utf8(), "SCH:3");
}

// A gate effector built as the loader builds note 36: a gate stream at 0
// linking "a" and "b", a direct stream up to 127.
class GateEffectorTest : public LinkTest {
  protected:
    // The base setup comes first because it registers the linked streams. The note effector is
    // then wrapped with 0 as its target, the value at which it counts as being at rest, and
    // `buildValueTable` makes the effector under test from that wrapper.
    void SetUp() override {
        LinkTest::SetUp();
        ComPtr<_MOPEffector> inner;
        ASSERT_EQ(createEffector(etNote, bstr("36"), &inner), S_OK);
        inner->putref_streams(
            streamList({gateStream("a,b"), directStream("127", "<mop><held/></mop>")}).get());
        auto wrapper = makeCom<EffectorImplGate>();
        wrapper->put_targetValue(0);
        ASSERT_EQ(wrapper->putref_signalGate(gate.get()), S_OK);
        wrapper->putref_effector(inner.get());
        ASSERT_EQ(buildValueTable(wrapper.get(), library.get(), gate.get(), &effector), S_OK)
            << errorDescription();
        // A second gate stream over the same links and gate, outside the effector. It shows what
        // the counters do to other streams.
        other = gateStream("a,b");
    }
    // The assertion leaves just this helper, so after a failed put the calling test continues with
    // its next line.
    void put(LONG value) { ASSERT_EQ(effector->put_Value(value), S_OK) << errorDescription(); }
    // Gives "-" when the effector has no stream for its current value, which differs from a stream
    // with an empty text.
    std::string current() {
        ComPtr<_MOPStream> stream;
        effector->getMOPStream(stream.put());
        return stream ? mopOf(stream.get()) : "-";
    }

    ComPtr<_MOPEffector> effector;
    ComPtr<_MOPStream> other;
};

// Leaving the target (0 to 100) raises the counters of "a" and "b", so the outside stream loses
// both commands. The return to 0 lowers them before the text is generated, and so the effector's
// own gate stream composes in full.
TEST_F(GateEffectorTest, NoteOnAndOffLeaveTheCountersAsTheyWere) {
    EXPECT_TRUE(effector.as<_EffectorImplGate>());
    put(100);
    EXPECT_EQ(current(), "<mop><held/></mop>");
    EXPECT_EQ(linkCount("a"), 1);
    EXPECT_EQ(mopOf(other.get()), "<mop/>");
    put(0);
    EXPECT_EQ(linkCount("a"), 0);
    EXPECT_EQ(current(), "<mop><a k=\"1\"/><b>t</b></mop>");
    EXPECT_EQ(mopOf(other.get()), "<mop><a k=\"1\"/><b>t</b></mop>");
    LONG value = -1;
    effector->get_Value(&value);
    EXPECT_EQ(value, 0) << "the wrapped effector took the value";
}

// Raising is done for each put of a value other than the target, but lowering once per return. Two
// puts (100, 90) give 2, the first 0 gives 1, and a further 0 leaves 1, so the links stay closed
// for others.
TEST_F(GateEffectorTest, EveryPutAwayRaisesAndTheReturnLowersOnce) {
    put(100);
    put(90);
    EXPECT_EQ(linkCount("b"), 2);
    put(0);
    EXPECT_EQ(linkCount("b"), 1) << "one higher than before";
    put(0);
    EXPECT_EQ(linkCount("b"), 1) << "a second return changes nothing";
    EXPECT_EQ(mopOf(other.get()), "<mop/>");
}

TEST_F(GateEffectorTest, FailuresOfAValuePut) {
    auto lonely = makeCom<EffectorImplGate>();
    EXPECT_EQ(lonely->put_Value(1), E_POINTER) << "no signal gate";
    // A target beyond the value table.
    effector.as<_EffectorImplGate>()->put_targetValue(500);
    EXPECT_EQ(effector->put_Value(1), DISP_E_BADINDEX);
}

// Goes through `IDispatch` by member name, as a script would. The hint and parameters come from
// their registered classes, while the stream is made directly.
TEST(LateBound, AHintTakesItsParametersAndStreamsAnswerGetMOP) {
    auto hint = create<IDispatch>(kivMIDIParser::ProgIdMOPGenerateHint);
    auto parameters = create<IDispatch>(kivMIDIParser::ProgIdGenerateParameters);
    ASSERT_TRUE(hint && parameters);
    using kiv::com::Variant;
    ASSERT_EQ(kiv::test::invoke(parameters.get(), u"add", DISPATCH_METHOD,
                                {Variant::fromUtf8("target"), Variant::fromUtf8("L1")}, nullptr),
              S_OK);
    // The parameters are an object property and are set by reference, hence PROPERTYPUTREF.
    ASSERT_EQ(kiv::test::invoke(hint.get(), u"parameters", DISPATCH_PROPERTYPUTREF,
                                {Variant::fromDispatch(parameters.get())}, nullptr),
              S_OK);
    auto stream = makeStream(skReplaceable, "1", "<l target=\"#Target\"/>", "");
    Variant result;
    ASSERT_EQ(kiv::test::invoke(stream.get(), u"getMOP", DISPATCH_METHOD,
                                {Variant::fromDispatch(hint.get())}, &result),
              S_OK);
    EXPECT_EQ(utf8(result.bstrVal), "<l target=\"L1\"/>");
    // `DISPID_VALUE` is the default member, which here looks up an item by name, again without
    // regard to letter case.
    ASSERT_EQ(kiv::test::invoke(parameters.get(), DISPID_VALUE, DISPATCH_PROPERTYGET,
                                {Variant::fromUtf8("TARGET")}, &result),
              S_OK);
    EXPECT_EQ(utf8(result.bstrVal), "L1");
}

} // namespace
} // namespace miditest
