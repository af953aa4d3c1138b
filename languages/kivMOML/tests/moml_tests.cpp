// The object model of kivMOML: creation, lists, sharing of target lists,
// clear, late-bound calls and the self-check.
#include "MOMLTestSupport.h"
#include "kivtest/dispatch.h"
#include "kivtest/errors.h"
#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"

#include <functional>

namespace kiv::test {
namespace {

// Checks the object model through its COM interfaces: what a new parser holds, what loadXML merges
// into it, what clear replaces and how the lists answer indexes and keys. A test makes its own
// parser, reaches a list through the small getters below and compares buildMOML text, counts or
// object identity. The list tests run one set of bodies over targets, operations and categories,
// with ListKind hiding the interface types. GoogleTest owns the environment object and sets it up
// before the first test body runs, so parsers are created inside tests and not in globals.
const auto *const kRegistry =
    ::testing::AddGlobalTestEnvironment(new RegistryEnvironment{"libkivmsxml.so", "libkivMOML.so"});

// Hands out the parser's live top-level list and not a copy: what a caller adds or changes through
// it shows in the next buildMOML.
ComPtr<_MOMLOperations> operationsOf(_MOMLParser *parser) {
    ComPtr<_MOMLOperations> operations;
    EXPECT_EQ(parser->get_operations(operations.put()), S_OK);
    return operations;
}

// keyItem answers S_OK with a null member when the name is unknown, so the check here does not
// catch a missing operation. A caller that goes on to use the result relies on the name being
// there.
ComPtr<_MOMLOperation> operationNamed(_MOMLParser *parser, const char16_t *name) {
    ComPtr<_MOMLOperation> operation;
    EXPECT_EQ(operationsOf(parser)->keyItem(Bstr(name), operation.put()), S_OK);
    return operation;
}

// The operation must not be null. A list fetched before clear may no longer be the operation's
// list afterwards, so tests call this again instead of keeping the pointer.
ComPtr<_MOMLTargets> targetsOf(_MOMLOperation *operation) {
    ComPtr<_MOMLTargets> targets;
    EXPECT_EQ(operation->get_targets(targets.put()), S_OK);
    return targets;
}

// The six other classes stand in the module's class table with a null create function. They are
// therefore known by name, and the answer is CLASS_E_CLASSNOTAVAILABLE.
TEST(MomlClasses, OnlyTheParserIsCreatable) {
    EXPECT_TRUE(newParser());
    ComPtr<_MOMLParser> byClassId;
    // Creation by class id goes through the standard COM entry point and must reach the same class
    // as the name does.
    EXPECT_EQ(CoCreateInstance(CLSID_MOMLParser, nullptr, CLSCTX_INPROC_SERVER, _MOMLParser::iid,
                               byClassId.putVoid()),
              S_OK);
    for (const char *progId :
         {"kivMOML.MOMLOperation", "kivMOML.MOMLOperations", "kivMOML.MOMLCategory",
          "kivMOML.MOMLCategories", "kivMOML.MOMLTarget", "kivMOML.MOMLTargets"}) {
        ComPtr<IUnknown> object;
        EXPECT_EQ(kiv::com::createInstance(progId, IUnknown::iid, object.putVoid()),
                  CLASS_E_CLASSNOTAVAILABLE)
            << progId;
    }
}

// The custom operations are kept apart from the state. A new parser knows four of them by name,
// yet its top-level list is empty, so there is nothing to write before a document or a client adds
// something.
TEST(MomlParser, NewParserHoldsCustomOperationsAndAnEmptySetEffect) {
    ComPtr<_MOMLParser> parser = newParser();
    ComPtr<_MOMLOperations> custom;
    ASSERT_EQ(parser->get_customOperations(custom.put()), S_OK);
    LONG count = 0;
    ASSERT_EQ(custom->get_Count(&count), S_OK);
    // This has to stop the test on a wrong count, because the loop below fetches four members by
    // index and uses each one.
    ASSERT_EQ(count, 4);
    const char16_t *names[] = {u"play", u"stop", u"load", u"selectEffect"};
    for (LONG i = 0; i < 4; ++i) {
        ComPtr<_MOMLOperation> operation;
        ASSERT_EQ(custom->Item(i, operation.put()), S_OK);
        Bstr name;
        operation->get_operationName(name.put());
        EXPECT_EQ(name.view(), names[i]);
    }
    ComPtr<_MOMLCategories> categories;
    ASSERT_EQ(parser->get_categories(categories.put()), S_OK);
    ASSERT_EQ(categories->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<_MOMLCategory> setEffect;
    ASSERT_EQ(categories->keyItem(Bstr(u"setEffect"), setEffect.put()), S_OK);
    ASSERT_TRUE(setEffect);
    ASSERT_EQ(operationsOf(parser.get())->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

// An element without target, text or attributes still gives its operation one target, whose name
// is empty. That target is why the state is written as <play />; an operation with no target at
// all is written without the blank, as in <stop/>.
TEST(MomlParser, PlayHasOneUnnamedTargetWithEmptyFields) {
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(load(parser.get(), "<moml><play/></moml>"));
    ComPtr<_MOMLOperation> play = operationNamed(parser.get(), u"play");
    ASSERT_TRUE(play);
    ComPtr<_MOMLTargets> targets = targetsOf(play.get());
    LONG count = 0;
    targets->get_Count(&count);
    ASSERT_EQ(count, 1);
    ComPtr<_MOMLTarget> target;
    ASSERT_EQ(targets->Item(0, target.put()), S_OK);
    // The getters share one signature, so a loop over member pointers covers them. The text helper
    // also checks for S_OK, which keeps an empty field apart from a failed call.
    for (auto get :
         {&_MOMLTarget::get_targetName, &_MOMLTarget::get_value, &_MOMLTarget::get_repeatCount,
          &_MOMLTarget::get_offsetX, &_MOMLTarget::get_offsetY, &_MOMLTarget::get_resizeWidth,
          &_MOMLTarget::get_resizeHeight})
        EXPECT_EQ(text(get, target.get()), "");
    ComPtr<IDispatch> node;
    ASSERT_EQ(play->get_node(node.put()), S_OK);
    EXPECT_FALSE(node) << "an element is read once and let go";
}

// The state's operation and the custom operation share one target list
// until clear gives the custom operations new lists.
TEST(MomlParser, TargetListsAreSharedUntilClear) {
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(load(parser.get(), "<moml><play/></moml>"));
    ComPtr<_MOMLOperations> custom;
    parser->get_customOperations(custom.put());
    ComPtr<_MOMLOperation> customPlay;
    // The key is given in capitals on purpose: the lookup ignores letter case and must still find
    // the custom play.
    custom->keyItem(Bstr(u"PLAY"), customPlay.put());
    ComPtr<_MOMLTargets> shared = targetsOf(customPlay.get());
    // Identity is compared here, not contents. Two separate lists with equal targets would write
    // the same text but would not pass.
    EXPECT_TRUE(kiv::com::sameObject(shared.get(),
                                     targetsOf(operationNamed(parser.get(), u"play").get()).get()));

    VARIANT_BOOL cleared = VARIANT_FALSE;
    ASSERT_EQ(parser->clear(&cleared), S_OK);
    EXPECT_EQ(cleared, VARIANT_TRUE);
    EXPECT_EQ(build(parser.get()), "");
    // The old list is still held by shared, so its address cannot be reused for the new one and
    // the comparison of identities is meaningful.
    EXPECT_FALSE(kiv::com::sameObject(shared.get(), targetsOf(customPlay.get()).get()));
    // Starting from -1 keeps a call that writes nothing from passing as an empty list.
    LONG count = -1;
    targetsOf(customPlay.get())->get_Count(&count);
    EXPECT_EQ(count, 0);
    // The new lists must work like the first ones: a stop read after clear gets one unnamed target
    // again and nothing of the earlier play.
    ASSERT_TRUE(load(parser.get(), "<moml><stop/></moml>"));
    EXPECT_EQ(build(parser.get()), "<stop />");
}

// The texts fail in different ways: an unclosed root, no markup at all, tags that do not match,
// and no characters. Each is answered with S_OK and a false flag, and the play with target 1 must
// still be written as before.
TEST(MomlParser, MalformedTextAnswersFalseAndKeepsTheState) {
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(load(parser.get(), "<moml><play target=\"1\"/></moml>"));
    const std::string before = build(parser.get());
    for (const char *bad : {"<moml><stop/>", "not xml", "<a></b>", ""})
        EXPECT_FALSE(load(parser.get(), bad)) << bad;
    // The flag starts as true, so the check below also proves that loadXML writes it for a null
    // string.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(parser->loadXML(nullptr, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(build(parser.get()), before);
}

// A display's state gets the same few texts again and again. Merged in
// changing orders, each leaves the state as a parser given it for the
// first time does.
TEST(MomlParser, ATextMergedAgainMergesAsItDidTheFirstTime) {
    // The last text is malformed, so refused loads are repeated among the good ones too. The
    // others cover loads with and without target, list spreading, play against stop, and a
    // category.
    const std::vector<std::string> texts = {
        "<moml><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></moml>",
        R"(<moml><selectEffect target="0" >3</selectEffect></moml>)",
        "<moml><stop/></moml>",
        "<moml><play/></moml>",
        R"(<moml><load target="1">x.swf</load></moml>)",
        "<moml><load>y.swf</load></moml>",
        R"(<moml><link offsetX="1,2,3">a,b,c</link></moml>)",
        R"(<moml><link offsetX="9">d,e</link></moml>)",
        R"(<moml><setEffect><e target="t" count="2">v</e></setEffect></moml>)",
        R"(<moml><selectEffect target="0" >4</selectEffect></moml>)",
        "<moml><stop/>",
    };
    // Both parsers get the same sequence, and their states are compared after every step. A merge
    // that goes differently once therefore also shows in the steps that follow.
    ComPtr<_MOMLParser> parser = newParser();
    ComPtr<_MOMLParser> reference = newParser();
    ASSERT_TRUE(parser && reference);
    for (std::size_t step = 0; step < 60; ++step) {
        // There are 11 texts, and 7 has no factor in common with 11, so every run of 11 steps uses
        // each text once. Steps 0 to 3 take texts 0, 7, 3 and 10. The added step / 11 shifts the
        // start of each round: step 11 gives 77 + 1 = 78, which is text 1.
        const std::string &text = texts[(step * 7 + step / texts.size()) % texts.size()];
        // Blanks after the root make the reference's every text new to it.
        EXPECT_EQ(load(parser.get(), text), load(reference.get(), text + std::string(step, ' ')));
        EXPECT_EQ(build(parser.get()), build(reference.get())) << "step " << step << ": " << text;
    }
}

// The setting is looked at when a document is read, not only when the parser is created: one
// parser lives through the change of registry and back.
TEST(MomlParser, DocumentsAreReadThroughTheDOMOfTheRegistryInUse) {
    ComPtr<_MOMLParser> parser = newParser();
    // This load succeeds before the registry changes, so the failure in the block shows that a DOM
    // found earlier does not serve later documents.
    ASSERT_TRUE(load(parser.get(), R"(<moml><selectEffect target="1">2</selectEffect></moml>)"));
    const std::string before = build(parser.get());
    {
        // A registry without the DOM: the document cannot be read, the model
        // stays as it was.
        ScopedEnv other("KIV_REGISTRY", (tempDir() / "moml-without-dom.xml").c_str());
        // A DOM that cannot be created is told apart from bad text: the call itself fails, where
        // malformed text gives S_OK. The flag starts as true to show that it is set to false here
        // as well.
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_TRUE(FAILED(parser->loadXML(
            Bstr(u"<moml><selectEffect target=\"2\">3</selectEffect></moml>"), &ok)));
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_EQ(build(parser.get()), before);
    }
    // Back on the registry that has it, documents are read again.
    ASSERT_TRUE(load(parser.get(), R"(<moml><selectEffect target="2">3</selectEffect></moml>)"));
    // The document just loaded is the one that failed inside the block, so the failed attempt must
    // not keep it from being read now. Target 1 stays, and target 2 is appended after it.
    EXPECT_EQ(
        build(parser.get()),
        R"(<selectEffect target="1" >2</selectEffect><selectEffect target="2" >3</selectEffect>)");
}

// The answer is false although the call succeeds, so callers cannot take it as an error. What
// stays behind is a category, an operation and a target, each named test, and they show in the
// state's text.
TEST(MomlParser, SelfCheckLeavesTheTestCategoryAndAnswersFalse) {
    ComPtr<_MOMLParser> parser = newParser();
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(parser->test(&result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(build(parser.get()), R"(<test><test target="test" /></test>)");
}

// A list is taken by reference. After the call below, one list object is reached both from the
// parser and from the setEffect category.
TEST(MomlParser, ListsAreReplacedOnlyByThisLibrarysLists) {
    ComPtr<_MOMLParser> parser = newParser();
    ComPtr<_MOMLCategories> categories;
    parser->get_categories(categories.put());
    ComPtr<_MOMLCategory> setEffect;
    categories->keyItem(Bstr(u"setEffect"), setEffect.put());
    ComPtr<_MOMLOperations> effects;
    setEffect->get_operations(effects.put());
    // The category's list becomes the top-level list too.
    ASSERT_EQ(parser->putref_operations(effects.get()), S_OK);
    // The document adds e once, but buildMOML comes upon the shared list twice: first at the top
    // level, then inside setEffect.
    ASSERT_TRUE(load(parser.get(), "<moml><e>1</e></moml>"));
    EXPECT_EQ(build(parser.get()), "<e >1</e><setEffect><e >1</e></setEffect>");

    // Each setter refuses null with E_INVALIDARG. The same text at the end shows that the refused
    // calls left the old lists in place.
    EXPECT_EQ(parser->putref_operations(nullptr), E_INVALIDARG);
    EXPECT_EQ(parser->putref_categories(nullptr), E_INVALIDARG);
    EXPECT_EQ(parser->putref_customOperations(nullptr), E_INVALIDARG);
    ComPtr<_MOMLOperation> e = operationNamed(parser.get(), u"e");
    EXPECT_EQ(e->putref_targets(nullptr), E_INVALIDARG);
    EXPECT_EQ(build(parser.get()), "<e >1</e><setEffect><e >1</e></setEffect>");
}

// ---- lists ----------------------------------------------------------------------

// The same checks over the three list kinds, through one adapter each.
struct ListKind {
    // Becomes the last part of the test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *name;
    // Returns an empty list that belongs to the given parser. The parser may be changed on the
    // way, so it should be a new one.
    std::function<ComPtr<IDispatch>(_MOMLParser *)> make;
    std::function<HRESULT(IDispatch *, const char16_t *)> add;
    // Fills the name even when the call fails, which lets a test see that no member came along
    // with the error.
    std::function<HRESULT(IDispatch *, LONG, std::u16string *)> item;
    std::function<std::u16string(IDispatch *, const char16_t *)> keyItem;
    std::function<LONG(IDispatch *)> count;
    std::function<HRESULT(IDispatch *, LONG)> remove;
    std::function<HRESULT(IDispatch *, const char16_t *)> keyRemove;
};

// Wraps the typed calls of one list interface in functions over IDispatch, so that one test body
// serves all three kinds. Item, keyItem, get_Count, Remove and keyRemove look alike on every list
// and are called directly. The way to a list, the form of Add and the name getter differ, so the
// caller passes them in. The closures capture by value because they outlive this call.
template <class List, class Member>
ListKind listKind(const char *name, std::function<ComPtr<List>(_MOMLParser *)> make,
                  std::function<HRESULT(List *, BSTR, Member **)> add,
                  HRESULT (Member::*getName)(BSTR *)) {
    // The result of the query is not checked: the object must be of the kind this adapter was made
    // for.
    auto list = [](IDispatch *d) {
        ComPtr<List> l;
        d->QueryInterface(List::iid, l.putVoid());
        return l;
    };
    auto nameOf = [getName](Member *m) {
        Bstr n;
        if (m)
            (m->*getName)(n.put());
        return m ? n.str() : std::u16string(u"<none>");
    };
    return ListKind{
        name,
        [make](_MOMLParser *p) { return make(p).template as<IDispatch>(); },
        [list, add](IDispatch *d, const char16_t *key) {
            // The new member is let go at once, and the list's own reference keeps it alive.
            ComPtr<Member> m;
            return add(list(d).get(), Bstr(key), m.put());
        },
        [list, nameOf](IDispatch *d, LONG i, std::u16string *out) {
            ComPtr<Member> m;
            HRESULT hr = list(d)->Item(i, m.put());
            *out = nameOf(m.get());
            return hr;
        },
        [list, nameOf](IDispatch *d, const char16_t *key) {
            ComPtr<Member> m;
            // An unknown key is not an error, so S_OK is required either way and only the null
            // member tells that nothing was found.
            EXPECT_EQ(list(d)->keyItem(Bstr(key), m.put()), S_OK);
            return nameOf(m.get());
        },
        [list](IDispatch *d) {
            // No list has a count of -1, so a call that leaves the variable alone fails the
            // comparison in the test.
            LONG n = -1;
            list(d)->get_Count(&n);
            return n;
        },
        [list](IDispatch *d, LONG i) { return list(d)->Remove(i); },
        [list](IDispatch *d, const char16_t *key) { return list(d)->keyRemove(Bstr(key)); },
    };
}

// Only closures are built here. GoogleTest asks for the parameters while it registers the tests,
// before the registry environment is set up, so a parser must not be created until make runs
// inside a test.
std::vector<ListKind> listKinds() {
    return {
        listKind<_MOMLTargets, _MOMLTarget>(
            "Targets",
            [](_MOMLParser *p) {
                // Target lists cannot be created on their own, so one is borrowed from an
                // operation. Reading e gives it a single unnamed target, and removing that leaves
                // the empty list the tests expect.
                load(p, "<m><e/></m>");
                ComPtr<_MOMLTargets> t = targetsOf(operationNamed(p, u"e").get());
                t->Remove(0);
                return t;
            },
            [](_MOMLTargets *l, BSTR k, _MOMLTarget **m) { return l->Add(k, m); },
            &_MOMLTarget::get_targetName),
        listKind<_MOMLOperations, _MOMLOperation>(
            "Operations", [](_MOMLParser *p) { return operationsOf(p); },
            [](_MOMLOperations *l, BSTR k, _MOMLOperation **m) { return l->Add(&k, m); },
            &_MOMLOperation::get_operationName),
        listKind<_MOMLCategories, _MOMLCategory>(
            "Categories",
            [](_MOMLParser *p) {
                // A new parser already holds the setEffect category at index 0. It is removed so
                // that this kind starts empty like the others.
                ComPtr<_MOMLCategories> c;
                p->get_categories(c.put());
                c->Remove(0);
                return c;
            },
            [](_MOMLCategories *l, BSTR k, _MOMLCategory **m) { return l->Add(k, m); },
            &_MOMLCategory::get_categoryName),
    };
}

// Gives each test a new parser and an empty list of the kind under test. A fatal failure in SetUp
// makes GoogleTest skip the body, so the bodies can use m_list without checking it.
class Lists : public ::testing::TestWithParam<ListKind> {
  protected:
    void SetUp() override {
        m_parser = newParser();
        m_list = GetParam().make(m_parser.get());
        ASSERT_TRUE(m_list);
        ASSERT_EQ(GetParam().count(m_list.get()), 0);
    }
    // Declared before the list, so it is released after it.
    ComPtr<_MOMLParser> m_parser;
    ComPtr<IDispatch> m_list;
};

// A refused Add must leave the list alone: after Alpha, beta and the attempt with ALPHA the count
// is 2, and index 0 still has the first spelling.
TEST_P(Lists, AddKeepsOrderAndRefusesADuplicateKeyInAnyCase) {
    const ListKind &k = GetParam();
    ASSERT_EQ(k.add(m_list.get(), u"Alpha"), S_OK);
    ASSERT_EQ(k.add(m_list.get(), u"beta"), S_OK);
    EXPECT_EQ(k.add(m_list.get(), u"ALPHA"), E_INVALIDARG);
    // One word of the message is enough to tell this refusal from others that also answer
    // E_INVALIDARG.
    EXPECT_NE(errorDescription().find("already"), std::string::npos);
    EXPECT_EQ(k.count(m_list.get()), 2);
    std::u16string name;
    EXPECT_EQ(k.item(m_list.get(), 0, &name), S_OK);
    EXPECT_EQ(name, u"Alpha");
    EXPECT_EQ(k.item(m_list.get(), 1, &name), S_OK);
    EXPECT_EQ(name, u"beta");
    // Members without name are stored without key, any number of them.
    EXPECT_EQ(k.add(m_list.get(), u""), S_OK);
    EXPECT_EQ(k.add(m_list.get(), u""), S_OK);
    EXPECT_EQ(k.count(m_list.get()), 4);
}

// Case is ignored beyond ASCII as well: Ü and ï are matched by ü and Ï. The member comes back with
// the spelling it was added under, not the one asked for.
TEST_P(Lists, KeyItemIgnoresLetterCase) {
    const ListKind &k = GetParam();
    k.add(m_list.get(), u"Alpha");
    k.add(m_list.get(), u"Ünïcode");
    EXPECT_EQ(k.keyItem(m_list.get(), u"aLPHA"), u"Alpha");
    EXPECT_EQ(k.keyItem(m_list.get(), u"üNÏCODE"), u"Ünïcode");
    EXPECT_EQ(k.keyItem(m_list.get(), u"gamma"), u"<none>");
}

TEST_P(Lists, ItemAndRemoveOutsideTheListFail) {
    const ListKind &k = GetParam();
    k.add(m_list.get(), u"a");
    k.add(m_list.get(), u"b");
    std::u16string name;
    // With two members, -1 and 2 are the nearest indexes outside. The low 16 bits of 65536 and
    // -65536 are zero, so an index cut to 16 bits would turn into 0 and wrongly hit the first
    // member.
    for (LONG bad : {-1, 2, 65536, -65536}) {
        EXPECT_EQ(k.item(m_list.get(), bad, &name), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(name, u"<none>");
        EXPECT_EQ(k.remove(m_list.get(), bad), DISP_E_BADINDEX) << bad;
    }
    EXPECT_NE(errorDescription().find("out of range"), std::string::npos);
    // None of the failed removals may have taken a member out.
    EXPECT_EQ(k.count(m_list.get()), 2);
}

TEST_P(Lists, RemoveByIndexAndByKey) {
    const ListKind &k = GetParam();
    for (const char16_t *n : {u"a", u"b", u"c", u"d"})
        k.add(m_list.get(), n);
    // From a, b, c, d this takes out b. The next call takes out c by its key in the other case,
    // and the missing key changes nothing yet still answers S_OK. What is left is a, d, so d is at
    // index 1.
    EXPECT_EQ(k.remove(m_list.get(), 1), S_OK);
    EXPECT_EQ(k.keyRemove(m_list.get(), u"C"), S_OK);
    EXPECT_EQ(k.keyRemove(m_list.get(), u"missing"), S_OK);
    ASSERT_EQ(k.count(m_list.get()), 2);
    std::u16string name;
    k.item(m_list.get(), 1, &name);
    EXPECT_EQ(name, u"d");
    // Removal by index has to free the key too; otherwise the lookup would find b and the Add
    // below would be refused.
    EXPECT_EQ(k.keyItem(m_list.get(), u"b"), u"<none>");
    // A removed key is free again, and the new member goes to the end.
    EXPECT_EQ(k.add(m_list.get(), u"B"), S_OK);
    k.item(m_list.get(), 2, &name);
    EXPECT_EQ(name, u"B");
}

// Counts and indexes are 32-bit.
TEST_P(Lists, HoldsMoreThan32767Members) {
    // 40000 is past 32767, the largest signed 16-bit number, so a count or index held in 16 bits
    // would fail here.
    const ListKind &k = GetParam();
    for (int i = 0; i < 40000; ++i) {
        // Each member is named after its index. The digits are ASCII, so widening them one by one
        // gives the same text in UTF-16.
        std::string n = std::to_string(i);
        ASSERT_EQ(k.add(m_list.get(), std::u16string(n.begin(), n.end()).c_str()), S_OK);
    }
    EXPECT_EQ(k.count(m_list.get()), 40000);
    std::u16string name;
    EXPECT_EQ(k.item(m_list.get(), 39999, &name), S_OK);
    EXPECT_EQ(name, u"39999");
    // Index 32768 is the first that needs more than 16 signed bits, and the member there is named
    // 32768. The member 32769 moves down into its place and must still be found under its own key.
    EXPECT_EQ(k.remove(m_list.get(), 32768), S_OK);
    EXPECT_EQ(k.keyItem(m_list.get(), u"32768"), u"<none>");
    EXPECT_EQ(k.keyItem(m_list.get(), u"32769"), u"32769");
}

// The kind's name ends the test name, as in Moml/Lists.RemoveByIndexAndByKey/Targets.
INSTANTIATE_TEST_SUITE_P(Moml, Lists, ::testing::ValuesIn(listKinds()),
                         [](const auto &info) { return std::string(info.param.name); });

// The unnamed target is the first target whose name is empty, also after
// a client renames targets.
TEST(MomlTargets, UnnamedTargetFollowsTheNames) {
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(load(parser.get(), "<moml><e target=\"x\"/></moml>"));
    ComPtr<_MOMLTargets> targets = targetsOf(operationNamed(parser.get(), u"e").get());
    ComPtr<_MOMLTarget> first, second, found;
    // The list is now x, first and second, the last two without a name. A lookup with the empty
    // key must take the earlier one.
    ASSERT_EQ(targets->Add(Bstr(u""), first.put()), S_OK);
    ASSERT_EQ(targets->Add(Bstr(u""), second.put()), S_OK);
    ASSERT_EQ(targets->keyItem(Bstr(u""), found.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(found.get(), first.get()));
    // Once first has a name, the empty key leads to second. The answer follows the current names
    // and not what was stored when the targets were added.
    ASSERT_EQ(first->put_targetName(Bstr(u"named")), S_OK);
    ASSERT_EQ(targets->keyItem(Bstr(u""), found.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(found.get(), second.get()));

    ComPtr<_MOMLTarget> x;
    ASSERT_EQ(targets->Item(0, x.put()), S_OK);
    // Emptying the name of x puts an unnamed target at index 0, ahead of second, so the lookup
    // moves forward to it.
    ASSERT_EQ(x->put_targetName(Bstr(u"")), S_OK);
    ASSERT_EQ(targets->keyItem(Bstr(u""), found.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(found.get(), x.get()));
    // The key stays the one the target was added under.
    ComPtr<_MOMLTarget> byKey;
    ASSERT_EQ(targets->keyItem(Bstr(u"X"), byKey.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(byKey.get(), x.get()));

    // Removal by the empty key takes the same target that the lookup finds, here x. First, now
    // called named, and second remain, which makes the count 2.
    ASSERT_EQ(targets->keyRemove(Bstr(u"")), S_OK);
    LONG count = 0;
    targets->get_Count(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(targets->keyItem(Bstr(u""), found.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(found.get(), second.get()));
    ASSERT_EQ(targets->keyRemove(Bstr(u"")), S_OK);
    ASSERT_EQ(targets->keyItem(Bstr(u""), found.put()), S_OK);
    // The variable held second before the call, so keyItem must overwrite it with null when no
    // unnamed target is left.
    EXPECT_FALSE(found);
}

// A removed member stays usable and no longer reaches its former list.
TEST(MomlTargets, RemovedTargetStaysUsable) {
    ComPtr<_MOMLParser> parser = newParser();
    ASSERT_TRUE(load(parser.get(), "<moml><e>v</e></moml>"));
    ComPtr<_MOMLTargets> targets = targetsOf(operationNamed(parser.get(), u"e").get());
    ComPtr<_MOMLTarget> target;
    ASSERT_EQ(targets->Item(0, target.put()), S_OK);
    ASSERT_EQ(targets->Remove(0), S_OK);
    // Renaming away and back to empty is what could bring the target into the list's answers
    // again. The lookup of the empty key below must still find nothing.
    EXPECT_EQ(target->put_targetName(Bstr(u"gone")), S_OK);
    EXPECT_EQ(target->put_targetName(Bstr(u"")), S_OK);
    EXPECT_EQ(text(&_MOMLTarget::get_value, target.get()), "v");
    ComPtr<_MOMLTarget> found;
    ASSERT_EQ(targets->keyItem(Bstr(u""), found.put()), S_OK);
    EXPECT_FALSE(found);
    // The test gives up its references to the list and the parser while the target lives on. The
    // rename that follows must not depend on either of them.
    targets = nullptr;
    parser = nullptr;
    EXPECT_EQ(target->put_targetName(Bstr(u"after the list")), S_OK);
}

// ---- late-bound callers ---------------------------------------------------------

TEST(MomlLateBound, ParserListsAndTargetsByName) {
    // Calls go through IDispatch by member name, as script callers make them, so the results
    // arrive as variants and their types are checked too.
    ComPtr<_MOMLParser> parser = newParser();
    auto dispatch = parser.as<IDispatch>();
    Variant ok;
    ASSERT_EQ(invoke(dispatch.get(), u"loadXML", DISPATCH_METHOD,
                     {Variant::fromUtf8("<moml><load target=\"1\">a</load></moml>")}, &ok),
              S_OK);
    EXPECT_EQ(ok.vt, VT_BOOL);
    EXPECT_EQ(ok.boolVal, VARIANT_TRUE);
    Variant text;
    ASSERT_EQ(invoke(dispatch.get(), u"buildMOML", DISPATCH_METHOD, {}, &text), S_OK);
    EXPECT_EQ(text.toString(), uR"(<link target="1" >a</link>)");

    Variant operations;
    ASSERT_EQ(invoke(dispatch.get(), u"operations", DISPATCH_PROPERTYGET, {}, &operations), S_OK);
    ASSERT_EQ(operations.vt, VT_DISPATCH);
    Variant count;
    ASSERT_EQ(invoke(operations.pdispVal, u"Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    // The load with a target is kept as a single link operation, so the list counts one member.
    EXPECT_EQ(count.toLong(), 1);
    // Item is the default member; a 16-bit index argument converts.
    Variant link;
    // One positional argument and no named ones. Invoke is called directly here because the
    // default member is reached by DISPID_VALUE and not by a name.
    DISPPARAMS params{nullptr, nullptr, 1, 0};
    Variant index = Variant::fromShort(0);
    // The parameters only point at the variant, so index has to live until Invoke returns.
    params.rgvarg = &index;
    ASSERT_EQ(operations.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0,
                                          DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &link,
                                          nullptr, nullptr),
              S_OK);
    ASSERT_EQ(link.vt, VT_DISPATCH);
    Variant targets;
    ASSERT_EQ(invoke(link.pdispVal, u"targets", DISPATCH_PROPERTYGET, {}, &targets), S_OK);
    Variant target;
    ASSERT_EQ(
        invoke(targets.pdispVal, u"keyItem", DISPATCH_METHOD, {Variant::fromUtf8("1")}, &target),
        S_OK);
    ASSERT_EQ(target.vt, VT_DISPATCH);
    // The target reached through three late-bound steps is the one in the state, so the offset
    // shows in the next text without another load.
    ASSERT_EQ(invoke(target.pdispVal, u"offsetX", DISPATCH_PROPERTYPUT, {Variant::fromUtf8("7")},
                     nullptr),
              S_OK);
    ASSERT_EQ(invoke(dispatch.get(), u"buildMOML", DISPATCH_METHOD, {}, &text), S_OK);
    EXPECT_EQ(text.toString(), uR"(<link target="1"  offsetX="7" >a</link>)");

    // The optional key of MOMLOperations.Add may be left out.
    Variant added;
    ASSERT_EQ(invoke(operations.pdispVal, u"Add", DISPATCH_METHOD, {}, &added), S_OK);
    EXPECT_EQ(added.vt, VT_DISPATCH);
    Variant missing;
    // With the added operation the list holds two members, so 5 lies outside. The list's error
    // code comes back as the result of the call.
    EXPECT_EQ(
        invoke(operations.pdispVal, u"Item", DISPATCH_METHOD, {Variant::fromLong(5)}, &missing),
        DISP_E_BADINDEX);
}

} // namespace
} // namespace kiv::test
