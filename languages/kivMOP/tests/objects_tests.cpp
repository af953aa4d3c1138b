// The classes themselves: registration, lists, factories, late binding.
#include "TestSupport.h"
#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

using namespace moptest;
using kiv::com::Variant;
using kiv::test::invoke;

namespace {

// One expected registration: the name after "kivMOP.", the class id, the interface asked for at
// creation, and whether clients may create the object. The role tells which of _MOPMethod and
// _MOPMethodFactory the object must answer; Plain stands for neither.
struct ClassCase {
    const char *className;
    CLSID clsid;
    IID defaultIid;
    bool creatable;
    enum Role { Plain, Method, Factory } role;
};

// Rows that are not creatable still need a ProgID and a class id. Their role is not examined,
// because no object is made from them. Such method objects are reached by parsing a document or
// through a factory: MOPGetValueMethod, for example, comes from MOPGetValueMethodFactory.
const ClassCase kClasses[] = {
    {"MOPParser", CLSID_MOPParser, _MOPParser::iid, true, ClassCase::Plain},
    {"MOPMethods", CLSID_MOPMethods, _MOPMethods::iid, false, ClassCase::Plain},
    {"MOPMethod", CLSID_MOPMethod, _MOPMethod::iid, false, ClassCase::Plain},
    {"MOPMethodFactory", CLSID_MOPMethodFactory, _MOPMethodFactory::iid, false, ClassCase::Plain},
    {"MOPListParameter", CLSID_MOPListParameter, _MOPListParameter::iid, true, ClassCase::Plain},
    {"MOPListParameters", CLSID_MOPListParameters, _MOPListParameters::iid, true, ClassCase::Plain},
    {"MOPListTarget", CLSID_MOPListTarget, _MOPListTarget::iid, true, ClassCase::Plain},
    {"MOPListTargets", CLSID_MOPListTargets, _MOPListTargets::iid, true, ClassCase::Plain},
    {"MOPTargetsMethodFactory", CLSID_MOPTargetsMethodFactory, _MOPTargetsMethodFactory::iid, true,
     ClassCase::Factory},
    {"MOPConnectionMethod", CLSID_MOPConnectionMethod, _MOPConnectionMethod::iid, true,
     ClassCase::Method},
    {"MOPSendMOML", CLSID_MOPSendMOML, _MOPSendMOML::iid, false, ClassCase::Method},
    {"MOPCommandMethod", CLSID_MOPCommandMethod, _MOPCommandMethod::iid, false, ClassCase::Method},
    {"MOPCmdMethodFactory", CLSID_MOPCmdMethodFactory, _MOPCmdMethodFactory::iid, true,
     ClassCase::Factory},
    {"MOPGetListMethod", CLSID_MOPGetListMethod, _MOPGetListMethod::iid, true, ClassCase::Method},
    {"MOPGetEnvMethod", CLSID_MOPGetEnvMethod, _MOPGetEnvMethod::iid, true, ClassCase::Method},
    {"MOPGetCommandStateMethod", CLSID_MOPGetCommandStateMethod, _MOPGetCommandStateMethod::iid,
     false, ClassCase::Method},
    {"MOPGetCmdStateMethodFactory", CLSID_MOPGetCmdStateMethodFactory,
     _MOPGetCmdStateMethodFactory::iid, true, ClassCase::Factory},
    {"MOPGetValueMethod", CLSID_MOPGetValueMethod, _MOPGetValueMethod::iid, false,
     ClassCase::Method},
    {"MOPGetValueMethodFactory", CLSID_MOPGetValueMethodFactory, _MOPGetValueMethodFactory::iid,
     true, ClassCase::Factory},
    {"MOPPutValueMethod", CLSID_MOPPutValueMethod, _MOPPutValueMethod::iid, false,
     ClassCase::Method},
    {"MOPPutValueMethodFactory", CLSID_MOPPutValueMethodFactory, _MOPPutValueMethodFactory::iid,
     true, ClassCase::Factory},
    {"MOPLoadMethod", CLSID_MOPLoadMethod, _MOPLoadMethod::iid, true, ClassCase::Method},
    {"MOPLoadMethodFactory", CLSID_MOPLoadMethodFactory, _MOPLoadMethodFactory::iid, true,
     ClassCase::Factory},
    {"MOPSetEffectMethod", CLSID_MOPSetEffectMethod, _MOPSetEffectMethod::iid, true,
     ClassCase::Method},
    {"MOPSetEffectMethodFactory", CLSID_MOPSetEffectMethodFactory, _MOPSetEffectMethodFactory::iid,
     true, ClassCase::Factory},
    {"MOPResetEffectMethod", CLSID_MOPResetEffectMethod, _MOPResetEffectMethod::iid, true,
     ClassCase::Method},
    {"MOPResetEffMethodFactory", CLSID_MOPResetEffMethodFactory, _MOPResetEffMethodFactory::iid,
     true, ClassCase::Factory},
    {"MOPSelectEffectMethod", CLSID_MOPSelectEffectMethod, _MOPSelectEffectMethod::iid, true,
     ClassCase::Method},
    {"MOPSltEffMethodFactory", CLSID_MOPSltEffMethodFactory, _MOPSltEffMethodFactory::iid, true,
     ClassCase::Factory},
    {"MOPGetCurrentMethod", CLSID_MOPGetCurrentMethod, _MOPGetCurrentMethod::iid, true,
     ClassCase::Method},
    {"MOPGetCurMethodFactory", CLSID_MOPGetCurMethodFactory, _MOPGetCurMethodFactory::iid, true,
     ClassCase::Factory},
    {"MOPSwapConnectMethod", CLSID_MOPSwapConnectMethod, _MOPSwapConnectMethod::iid, true,
     ClassCase::Method},
    {"MOPSwapConnectMethodFactory", CLSID_MOPSwapConnectMethodFactory,
     _MOPSwapConnectMethodFactory::iid, true, ClassCase::Factory},
    {"MOPTrunOffMethod", CLSID_MOPTrunOffMethod, _MOPTrunOffMethod::iid, true, ClassCase::Method},
    {"MOPTrunOffMethodFactory", CLSID_MOPTrunOffMethodFactory, _MOPTrunOffMethodFactory::iid, true,
     ClassCase::Factory},
};

// Looks up each ProgID, compares the class id found with the table, then creates the object by
// class id. A failed ASSERT ends the whole test, so the classes after the failing row are not
// examined in that run.
TEST(Registration, EveryClassUnderItsProgIdAndClsid) {
    for (const ClassCase &c : kClasses) {
        SCOPED_TRACE(c.className);
        std::string progId = std::string("kivMOP.") + c.className;
        CLSID clsid;
        // A failed lookup must stop the test here, because clsid is uninitialised until the call
        // succeeds.
        ASSERT_EQ(kiv::com::classIdFromText(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, c.clsid);
        ComPtr<IUnknown> object;
        HRESULT hr = CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.defaultIid,
                                      object.putVoid());
        // The refusal has to be exactly CLASS_E_CLASSNOTAVAILABLE. No object exists afterwards, so
        // the interface checks further down are skipped for this row.
        if (!c.creatable) {
            EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_TRUE(object.as<IDispatch>());
        // Comparing for equality checks both directions. A Method row must answer _MOPMethod and
        // refuse _MOPMethodFactory, a Factory row the reverse, and a Plain row such as MOPParser
        // must refuse both.
        EXPECT_EQ(bool(object.as<_MOPMethod>()), c.role == ClassCase::Method);
        EXPECT_EQ(bool(object.as<_MOPMethodFactory>()), c.role == ClassCase::Factory);
    }
}

TEST(Registration, TypeLibraryIsRegistered) {
    EXPECT_TRUE(kiv::com::registry::keyExists("HKEY_CLASSES_ROOT\\TypeLib\\" +
                                              kiv::com::formatGuid(LIBID_kivMOP)));
}

// The player tells methods apart by QueryInterface: each method object must
// answer exactly one of the kind interfaces.
TEST(Methods, EachAnswersExactlyOneKind) {
    // The elements stand in the same order as the interfaces in kinds, so method i must answer
    // kinds[i]. A new kind needs an entry at the same position in both. swapConnect carries two
    // parameters and turnOff one because the parser skips them otherwise, which would shift or
    // shorten the list.
    auto parser = parseText(
        "<mop><connection/><send>x</send><command>c</command><getList/><getEnvironment/>"
        "<getCommandState/><getValue/><putValue/><load/><setEffect/><resetEffect/>"
        "<selectEffect/><getCurrentMovie/><swapConnect><parameters><parameter>1</parameter>"
        "<parameter>2</parameter></parameters></swapConnect><turnOff><parameters><parameter>1"
        "</parameter></parameters></turnOff></mop>");
    ASSERT_TRUE(parser);
    const IID kinds[] = {
        _MOPConnectionMethod::iid, _MOPSendMOML::iid,          _MOPCommandMethod::iid,
        _MOPGetListMethod::iid,    _MOPGetEnvMethod::iid,      _MOPGetCommandStateMethod::iid,
        _MOPGetValueMethod::iid,   _MOPPutValueMethod::iid,    _MOPLoadMethod::iid,
        _MOPSetEffectMethod::iid,  _MOPResetEffectMethod::iid, _MOPSelectEffectMethod::iid,
        _MOPGetCurrentMethod::iid, _MOPSwapConnectMethod::iid, _MOPTrunOffMethod::iid};
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ASSERT_TRUE(methods);
    LONG count = 0;
    methods->get_Count(&count);
    // Must stop the test on a mismatch: count is also the bound for indexing kinds, and a longer
    // method list would read past the end of the array.
    ASSERT_EQ(count, LONG(std::size(kinds)));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> method;
        ASSERT_EQ(methods->get_Item(i, method.put()), S_OK);
        EXPECT_TRUE(method.as<_MOPMethod>()) << i;
        // Asks each of the 15 methods for all 15 interfaces, 225 queries in total, of which the 15
        // with k == i must succeed. A method that answered a second kind would fail here even
        // though its own kind is right.
        for (LONG k = 0; k < count; ++k) {
            ComPtr<IUnknown> answer;
            EXPECT_EQ(method->QueryInterface(kinds[k], answer.putVoid()) == S_OK, k == i)
                << "method " << i << " kind " << k;
        }
    }
}

// Add, Item, Count and Remove of the three lists, with the error of an
// index outside the list.
template <class List, class Member>
void exerciseList(const char *listProgId, Member *a, Member *b, const char *source) {
    auto list = create<List>(listProgId);
    ASSERT_TRUE(list);
    // A non-null junk address proves that Add itself writes null to its out parameter. The pointer
    // is compared but never dereferenced.
    Member *added = reinterpret_cast<Member *>(0x1);
    // Adding null succeeds without adding anything, so the count stays 0.
    EXPECT_EQ(list->Add(nullptr, &added), S_OK);
    EXPECT_EQ(added, nullptr);
    LONG count = -1;
    list->get_Count(&count);
    EXPECT_EQ(count, 0);
    // Adds a twice on purpose: the list keeps duplicates and does not merge equal pointers, so
    // three calls give a count of 3. Add also hands back the member it was given.
    for (Member *m : {a, b, a}) {
        ComPtr<Member> result;
        ASSERT_EQ(list->Add(m, result.put()), S_OK);
        EXPECT_EQ(result.get(), m);
    }
    list->get_Count(&count);
    EXPECT_EQ(count, 3);
    // Removal closes the gap. The list a, b, a becomes b, a, so b is now at index 0 and the second
    // a at index 1. Positions held from before a Remove are no longer valid.
    ASSERT_EQ(list->Remove(0), S_OK);
    ComPtr<Member> item;
    ASSERT_EQ(list->get_Item(0, item.put()), S_OK);
    EXPECT_EQ(item.get(), b);
    ASSERT_EQ(list->get_Item(1, item.put()), S_OK);
    EXPECT_EQ(item.get(), a);
    // With two members left, 2 is the first index past the end and -1 the last one before the
    // start. The other two are the largest and smallest 32-bit values, which would expose an index
    // that is narrowed or adjusted by one before it is checked.
    for (LONG bad : {LONG(-1), LONG(2), LONG(0x7fffffff), LONG(-0x7fffffff - 1)}) {
        SCOPED_TRACE(bad);
        // Releases the member from the earlier reads, so that the null check after the failed call
        // says something about that call.
        item = nullptr;
        // Clears the thread's error object, so that a description found afterwards must come from
        // the call under test and not from an earlier failure.
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(list->get_Item(bad, item.put()), DISP_E_BADINDEX);
        EXPECT_EQ(item.get(), nullptr);
        EXPECT_FALSE(errorDescription().empty());
        EXPECT_EQ(errorSource(), source);
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(list->Remove(bad), DISP_E_BADINDEX);
        EXPECT_FALSE(errorDescription().empty());
    }
    // The four refused removals must have left both members in place.
    list->get_Count(&count);
    EXPECT_EQ(count, 2);
    // The keyword template is needed because the type of list depends on the template parameter
    // List; without it the angle bracket would be read as a comparison.
    auto support = list.template as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(List::iid), S_OK);
}

// Runs the same exercise on two lists that clients can create directly. The last argument is the
// error source, which equals the ProgID of the list that raised the error.
TEST(Lists, ParametersTargetsAndMethods) {
    auto p1 = create<_MOPListParameter>("kivMOP.MOPListParameter");
    auto p2 = create<_MOPListParameter>("kivMOP.MOPListParameter");
    exerciseList<_MOPListParameters>("kivMOP.MOPListParameters", p1.get(), p2.get(),
                                     "kivMOP.MOPListParameters");
    auto t1 = create<_MOPListTarget>("kivMOP.MOPListTarget");
    auto t2 = create<_MOPListTarget>("kivMOP.MOPListTarget");
    exerciseList<_MOPListTargets>("kivMOP.MOPListTargets", t1.get(), t2.get(),
                                  "kivMOP.MOPListTargets");
}

// MOPMethods cannot be created by ProgID, so the list under test comes from a parsed document
// holding a load and a getValue.
TEST(Lists, MethodListOfAParsedDocument) {
    auto parser = parseText("<mop><load/><getValue/></mop>");
    ASSERT_TRUE(parser);
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ASSERT_TRUE(methods);
    LONG count = 0;
    methods->get_Count(&count);
    ComPtr<IDispatch> item;
    SetErrorInfo(0, nullptr);
    // The count is 2 and indices start at 0, so the count itself is the first index outside the
    // list.
    EXPECT_EQ(methods->get_Item(count, item.put()), DISP_E_BADINDEX);
    EXPECT_EQ(errorSource(), "kivMOP.MOPMethods");
    auto extra = create<IDispatch>("kivMOP.MOPLoadMethod");
    ComPtr<IDispatch> added;
    ASSERT_EQ(methods->Add(extra.get(), added.put()), S_OK);
    EXPECT_EQ(added.get(), extra.get());
    // The list held load, getValue and the added load. Without the first one it is back to two
    // members, and getValue has moved to index 0.
    ASSERT_EQ(methods->Remove(0), S_OK);
    methods->get_Count(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(methods->get_Item(0, item.put()), S_OK);
    EXPECT_TRUE(item.as<_MOPGetValueMethod>());
}

// Reads fresh objects through describeMethod, writes their properties and reads them again, so
// that one text comparison covers all the properties of a kind, including those that should not
// have changed.
TEST(Values, DefaultsAndWrites) {
    auto connection = create<_MOPConnectionMethod>("kivMOP.MOPConnectionMethod");
    ASSERT_TRUE(connection);
    EXPECT_EQ(kiv::mop::describeMethod(connection.get()),
              "connection destination=\"_default\" tagID=\"\" ServiceName=\"\" "
              "EntryName=\"_default\" Encoding=etShiftJIS notifyState=true notifyResult=false");
    auto base = connection.as<_MOPMethod>();
    // The destination and EntryName of a connection are one value under two names: writing "entry"
    // to the first changes both in the text below.
    ASSERT_EQ(base->put_destination(bstr("entry")), S_OK);
    connection->put_notifyResult(1); // any non-zero value is true
    connection->put_notifyState(VARIANT_FALSE);
    connection->put_Encoding(etUTF8);
    EXPECT_EQ(kiv::mop::describeMethod(connection.get()),
              "connection destination=\"entry\" tagID=\"\" ServiceName=\"\" EntryName=\"entry\" "
              "Encoding=etUTF8 notifyState=false notifyResult=true");

    auto env = create<_MOPGetEnvMethod>("kivMOP.MOPGetEnvMethod");
    ASSERT_TRUE(env);
    // The write is accepted with S_OK, yet the description still shows an empty destination.
    // Callers cannot tell from the result code that getEnvironment does not keep one.
    ASSERT_EQ(env.as<_MOPMethod>()->put_destination(bstr("x")), S_OK);
    EXPECT_EQ(kiv::mop::describeMethod(env.get()),
              "getEnvironment destination=\"\" tagID=\"\" VariableName=\"\"");

    auto current = create<_MOPGetCurrentMethod>("kivMOP.MOPGetCurrentMethod");
    ASSERT_TRUE(current);
    EXPECT_EQ(kiv::mop::describeMethod(current.get()),
              "getCurrent destination=\"\" tagID=\"\" Current=CurrentMovie parameter=null");
    auto parameter = create<_MOPListParameter>("kivMOP.MOPListParameter");
    parameter->put_Key(bstr("k"));
    // The description shows a parameter by its key, here k, and a missing one as null without
    // quotes.
    current->putref_parameter(parameter.get());
    current->put_Current(CurrentOnAirContents);
    current->put_tagID(bstr("t"));
    EXPECT_EQ(kiv::mop::describeMethod(current.get()),
              "getCurrent destination=\"\" tagID=\"t\" Current=CurrentOnAirContents "
              "parameter=\"k\"");

    // Text properties never read as null, even when set to null.
    auto target = create<_MOPListTarget>("kivMOP.MOPListTarget");
    ASSERT_TRUE(target);
    target->put_Target(nullptr);
    Bstr text;
    ASSERT_EQ(target->get_Target(text.put()), S_OK);
    EXPECT_FALSE(text.isNull());
    // Starts from a value other than the expected one, so the check passes only if get_TargetType
    // really writes the default, TargetIndex.
    TargetType type = TargetOperation;
    target->get_TargetType(&type);
    EXPECT_EQ(type, TargetIndex);

    // Lists set by reference stay shared.
    auto load = create<_MOPLoadMethod>("kivMOP.MOPLoadMethod");
    auto parameters = create<_MOPListParameters>("kivMOP.MOPListParameters");
    load->putref_parameters(parameters.get());
    ComPtr<_MOPListParameter> added;
    // The parameter is added after the list was handed to the load method. It appears in the
    // description below because the method holds the same list object and not a copy made at the
    // time of the call.
    parameters->Add(parameter.get(), added.put());
    EXPECT_EQ(kiv::mop::describeMethod(load.get()),
              "load destination=\"\" context=\"\" targets=null parameters=[\"k\"]");
    // Null is allowed and detaches the list. The description then says null, which differs from
    // the [] of an empty list.
    load->putref_parameters(nullptr);
    EXPECT_EQ(kiv::mop::describeMethod(load.get()),
              "load destination=\"\" context=\"\" targets=null parameters=null");
}

// A missing out pointer must give E_POINTER instead of a crash, for the parser, a list and a
// factory alike.
TEST(Values, NullOutParametersAreRefused) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->loadXML(bstr("<mop/>"), nullptr), E_POINTER);
    EXPECT_EQ(parser->get_parsed(nullptr), E_POINTER);
    EXPECT_EQ(parser->get_version(nullptr), E_POINTER);
    auto list = create<_MOPListParameters>("kivMOP.MOPListParameters");
    EXPECT_EQ(list->get_Count(nullptr), E_POINTER);
    // The list is empty, so index 0 is wrong as well; the null pointer has to be reported ahead of
    // the bad index.
    EXPECT_EQ(list->get_Item(0, nullptr), E_POINTER);
    auto factory = create<_MOPMethodFactory>("kivMOP.MOPLoadMethodFactory");
    // Both arguments are null. A missing element alone gives S_OK with no method, so E_POINTER
    // shows that the out pointer is checked regardless of the element.
    EXPECT_EQ(factory->createMethod(nullptr, nullptr), E_POINTER);
}

// One element handed directly to one factory, without a parser around it.
struct FactoryCase {
    const char *progId;
    const char *element;
    const char *expected; // describeMethod of the result, "null" for none
};

// Takes its rows from kFactories.
class Factories : public ::testing::TestWithParam<FactoryCase> {};

// Builds the element in a document of its own and calls the factory through the common
// _MOPMethodFactory interface. createMethod must return S_OK even in rows that expect "null",
// since an element without a usable method is not an error.
TEST_P(Factories, ReadTheElementTheyAreGiven) {
    const FactoryCase &c = GetParam();
    auto factory = create<_MOPMethodFactory>(c.progId);
    ASSERT_TRUE(factory);
    auto e = element(c.element);
    ASSERT_TRUE(e);
    ComPtr<IDispatch> method;
    ASSERT_EQ(factory->createMethod(e.get(), method.put()), S_OK);
    EXPECT_EQ(kiv::mop::describeMethod(method.get()), c.expected);
}

// Most factories here do not look at the element's name: "row", "anything" and "x" all work. The
// getCurrent factory does, and answers null for getList. A factory also leaves the destination
// empty: the load row has the attribute "ignored" and still shows "", whereas the same attribute
// read through the parser is kept. Command without text and turnOff with an empty parameter list
// give null.
const FactoryCase kFactories[] = {
    {"kivMOP.MOPSetEffectMethodFactory",
     "<row><targets><target>1</target></targets><parameters><parameter>2</parameter>"
     "</parameters></row>",
     "setEffect destination=\"\" targets=[index:\"1\"] parameters=[\"2\"]"},
    {"kivMOP.MOPLoadMethodFactory", "<anything destination=\"ignored\"/>",
     "load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]"},
    {"kivMOP.MOPSltEffMethodFactory", "<x effectNumber=\"3\"/>",
     "selectEffect destination=\"\" effectNumber=\"3\" parameters=null"},
    {"kivMOP.MOPResetEffMethodFactory", "<x><parameters/></x>",
     "resetEffect destination=\"\" parameters=[]"},
    {"kivMOP.MOPCmdMethodFactory", "<x>Go</x>", "command destination=\"\" ExecuteName=\"Go\""},
    {"kivMOP.MOPCmdMethodFactory", "<x/>", "null"},
    {"kivMOP.MOPGetCmdStateMethodFactory", "<x tagID=\"t\"/>",
     "getCommandState destination=\"\" tagID=\"t\" parameters=null"},
    {"kivMOP.MOPGetValueMethodFactory", "<x entryID=\"e\"/>",
     "getValue destination=\"\" tagID=\"\" entryID=\"e\""},
    {"kivMOP.MOPPutValueMethodFactory", "<x><v/></x>",
     "putValue destination=\"\" tagID=\"\" entryID=\"\" xml=\"<v/>\""},
    {"kivMOP.MOPGetCurMethodFactory", "<getCurrentEffect/>",
     "getCurrent destination=\"\" tagID=\"\" Current=CurrentEffect parameter=null"},
    {"kivMOP.MOPGetCurMethodFactory", "<getList/>", "null"},
    {"kivMOP.MOPSwapConnectMethodFactory",
     "<x><parameters><parameter>1</parameter><parameter>2</parameter></parameters></x>",
     "swapConnect destination=\"\" context=\"LinkMovie\" parameters=[\"1\", \"2\"]"},
    {"kivMOP.MOPTrunOffMethodFactory", "<x><parameters/></x>", "null"},
};
// No name function is given, so GoogleTest numbers the 13 cases 0 to 12 in table order. A row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(All, Factories, ::testing::ValuesIn(kFactories));

// The targets factory shares the createMethod interface but answers a list object, which is why
// the result must refuse _MOPMethod. Code that takes the answer of an arbitrary factory for a
// method has to query for it first.
TEST(Factories, TargetsFactoryAnswersAList) {
    auto factory = create<_MOPMethodFactory>("kivMOP.MOPTargetsMethodFactory");
    ASSERT_TRUE(factory);
    auto e = element("<targets><target type=\"key\">a</target><target>b</target></targets>");
    ComPtr<IDispatch> result;
    ASSERT_EQ(factory->createMethod(e.get(), result.put()), S_OK);
    auto targets = result.as<_MOPListTargets>();
    ASSERT_TRUE(targets);
    EXPECT_FALSE(result.as<_MOPMethod>());
    LONG count = 0;
    targets->get_Count(&count);
    EXPECT_EQ(count, 2);
}

// Callers must test the returned pointer as well as the result code: both calls succeed with S_OK
// and leave method null.
TEST(Factories, NoElementGivesNoMethod) {
    auto factory = create<_MOPMethodFactory>("kivMOP.MOPLoadMethodFactory");
    ASSERT_TRUE(factory);
    ComPtr<IDispatch> method;
    EXPECT_EQ(factory->createMethod(nullptr, method.put()), S_OK);
    EXPECT_FALSE(method);
    // An object that is not a DOM element is no element either.
    auto notAnElement = create<IDispatch>("kivMOP.MOPListParameter");
    EXPECT_EQ(factory->createMethod(notAnElement.get(), method.put()), S_OK);
    EXPECT_FALSE(method);
}

// Late-bound callers reach the same members by name.
TEST(Dispatch, ParserAndListsByName) {
    auto parser = create<IDispatch>("kivMOP.MOPParser");
    ASSERT_TRUE(parser);
    Variant result;
    // The return value of loadXML arrives as the result of the call instead of through an out
    // parameter, and must be a real VT_BOOL holding VARIANT_TRUE.
    ASSERT_EQ(invoke(parser.get(), u"loadXML", DISPATCH_METHOD,
                     {Variant::fromUtf8("<mop><load destination=\"d\"/></mop>")}, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    Variant methods;
    ASSERT_EQ(invoke(parser.get(), u"methods", DISPATCH_PROPERTYGET, {}, &methods), S_OK);
    ASSERT_EQ(methods.vt, VT_DISPATCH);
    Variant count;
    ASSERT_EQ(invoke(methods.pdispVal, u"count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count.toLong(), 1);
    Variant method;
    // Asks for Item with both the property and the method flag, as script hosts do when the syntax
    // does not tell the two apart; the server has to accept the combination.
    ASSERT_EQ(invoke(methods.pdispVal, u"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                     {Variant::fromLong(0)}, &method),
              S_OK);
    ASSERT_EQ(method.vt, VT_DISPATCH);
    Variant destination;
    ASSERT_EQ(invoke(method.pdispVal, u"destination", DISPATCH_PROPERTYGET, {}, &destination),
              S_OK);
    EXPECT_EQ(destination.toString(), u"d");
    // Changing the context afterwards does not work out the defaults again. The "0" in parameters
    // was supplied while parsing a load without context or parameters, and it stays although the
    // context is now LinkMovie.
    ASSERT_EQ(invoke(method.pdispVal, u"context", DISPATCH_PROPERTYPUT,
                     {Variant::fromUtf8("LinkMovie")}, nullptr),
              S_OK);
    EXPECT_EQ(kiv::mop::describeMethod(method.pdispVal),
              "load destination=\"d\" context=\"LinkMovie\" targets=null parameters=[\"0\"]");
    // The document has one method at index 0, so index 1 is outside the list. The same error code
    // must reach a late-bound caller.
    Variant none;
    EXPECT_EQ(invoke(methods.pdispVal, u"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                     {Variant::fromLong(1)}, &none),
              DISP_E_BADINDEX);
}

} // namespace
