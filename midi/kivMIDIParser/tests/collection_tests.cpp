// The keyed maps, lists and the last-text memory, early and late bound.
#include "TestSupport.h"
#include "kivtest/dispatch.h"

namespace miditest {
namespace {

using kiv::com::makeCom;
using kiv::com::Variant;

// Wraps the by-address arguments of add and returns its HRESULT unchecked, so that tests can
// expect a refusal. When given, `added` is overwritten even if the call failed.
HRESULT addStream(_MOPStreamMap *map, _MOPStream *stream, const char *key,
                  ComPtr<_MOPStream> *added = nullptr) {
    Bstr text = bstr(key);
    BSTR keyText = text;
    _MOPStream *member = stream;
    ComPtr<_MOPStream> result;
    HRESULT hr = map->add(&member, &keyText, result.put());
    if (added)
        *added = result;
    return hr;
}

// Expects S_OK for absent keys too: the map reports a missing key through a null stream, not
// through an error code.
ComPtr<_MOPStream> streamAt(_MOPStreamMap *map, const char *key) {
    Bstr text = bstr(key);
    BSTR keyText = text;
    ComPtr<_MOPStream> stream;
    EXPECT_EQ(map->get_item(&keyText, stream.put()), S_OK);
    return stream;
}

TEST(MOPStreamMap, KeysIgnoreLetterCaseAndRefuseDuplicates) {
    auto map = makeCom<MOPStreamMap>();
    auto a = directStream("1", "<mop><a/></mop>");
    auto b = directStream("2");
    ComPtr<_MOPStream> added;
    EXPECT_EQ(addStream(map.get(), a.get(), "Fx.Flash", &added), S_OK);
    EXPECT_EQ(added, a);
    EXPECT_EQ(streamAt(map.get(), "fx.FLASH"), a);

    // The key differs from the stored one only in letter case, so it counts as a duplicate. The
    // error text quotes the key as the caller wrote it, not as it was first stored.
    EXPECT_EQ(addStream(map.get(), b.get(), "FX.flash"), DISP_E_EXCEPTION);
    EXPECT_NE(errorDescription().find("FX.flash"), std::string::npos);
    EXPECT_EQ(streamAt(map.get(), "Fx.Flash"), a) << "the map is unchanged";

    // An empty key or a null member adds nothing and answers null.
    EXPECT_EQ(addStream(map.get(), b.get(), "", &added), S_OK);
    EXPECT_FALSE(added);
    EXPECT_EQ(addStream(map.get(), nullptr, "x", &added), S_OK);
    EXPECT_FALSE(added);
    LONG count = 0;
    map->get_count(&count);
    EXPECT_EQ(count, 1);

    // Neither reading nor removing an absent key is an error: the read gives null and the removal
    // S_OK.
    EXPECT_FALSE(streamAt(map.get(), "absent"));
    Bstr absent = bstr("absent");
    BSTR absentText = absent;
    EXPECT_EQ(map->remove(&absentText), S_OK);
    // Removal ignores letter case as well: "FX.FLASH" takes out the entry added as "Fx.Flash".
    Bstr key = bstr("FX.FLASH");
    BSTR keyText = key;
    EXPECT_EQ(map->remove(&keyText), S_OK);
    EXPECT_FALSE(streamAt(map.get(), "Fx.Flash"));
    EXPECT_EQ(addStream(map.get(), a.get(), "x"), S_OK);
    EXPECT_EQ(map->removeAllItem(), S_OK);
    map->get_count(&count);
    EXPECT_EQ(count, 0);
}

TEST(MOPStreamMap, LateBoundItemIsTheDefaultMemberWithItsKeyByReference) {
    auto map = makeCom<MOPStreamMap>();
    auto a = directStream("1");
    ASSERT_EQ(addStream(map.get(), a.get(), "a"), S_OK);
    Bstr key = bstr("A");
    // Builds the argument as a script passing a string variable would: the variant only points to
    // keyText. It does not own the text, so `key` and `keyText` must outlive the call.
    Variant byRef;
    byRef.vt = VT_BYREF | VT_BSTR;
    BSTR keyText = key;
    byRef.pbstrVal = &keyText;
    Variant result;
    ASSERT_EQ(kiv::test::invoke(map.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {byRef}, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    // The result is an IDispatch pointer and `a` a _MOPStream pointer, so object identity is
    // compared rather than the pointer values.
    EXPECT_TRUE(kiv::com::sameObject(result.pdispVal, a.get()));
    // A plain text works as well.
    ASSERT_EQ(
        kiv::test::invoke(map.get(), u"item", DISPATCH_METHOD, {Variant::fromUtf8("a")}, &result),
        S_OK);
    EXPECT_TRUE(kiv::com::sameObject(result.pdispVal, a.get()));
}

// Here the key is passed by value, unlike in the stream map. It is also independent of the
// effector's own entry name: the effector named "60" is found under "61" too. Adding it again
// under "60" fails although the member is the same, since the key alone decides what a duplicate
// is.
TEST(MOPEffectorMap, OneEffectorUnderSeveralKeys) {
    auto map = makeCom<MOPEffectorMap>();
    ComPtr<_MOPEffector> effector;
    ASSERT_EQ(createEffector(etNote, bstr("60"), &effector), S_OK);
    _MOPEffector *member = effector.get();
    ComPtr<_MOPEffector> added;
    EXPECT_EQ(map->add(&member, bstr("60"), added.put()), S_OK);
    EXPECT_EQ(map->add(&member, bstr("61"), added.put()), S_OK);
    EXPECT_EQ(map->add(&member, bstr("60"), added.put()), DISP_E_EXCEPTION);
    ComPtr<_MOPEffector> under60, under61, absent;
    map->get_item(bstr("60"), under60.put());
    map->get_item(bstr("61"), under61.put());
    map->get_item(bstr("62"), absent.put());
    EXPECT_EQ(under60, effector);
    EXPECT_EQ(under61, effector);
    EXPECT_FALSE(absent);
}

// The null in the middle takes up no place, so the list holds a at 0 and b at 1. Valid indexes run
// from 0 to count - 1, which makes -1 and 2 the nearest bad ones on either side, for reading and
// removing alike.
TEST(MOPEffectors, IndexesOutsideTheListFailAndNewEnumWalksTheMembers) {
    auto list = makeCom<MOPEffectors>();
    ComPtr<_MOPEffector> a, b, added;
    createEffector(etNote, bstr("1"), &a);
    createEffector(etNote, bstr("2"), &b);
    list->add(a.get(), added.put());
    list->add(nullptr, added.put());
    EXPECT_FALSE(added) << "null is not added";
    list->add(b.get(), added.put());
    ComPtr<_MOPEffector> item;
    for (LONG bad : {-1, 2}) {
        EXPECT_EQ(list->get_item(bad, item.put()), DISP_E_BADINDEX);
        EXPECT_EQ(list->remove(bad), DISP_E_BADINDEX);
    }
    EXPECT_EQ(list->get_item(1, item.put()), S_OK);
    EXPECT_EQ(item, b);

    Variant result;
    ASSERT_EQ(kiv::test::invoke(list.get(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {}, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_UNKNOWN);
    ComPtr<IEnumVARIANT> walk;
    ASSERT_EQ(result.punkVal->QueryInterface(IEnumVARIANT::iid, walk.putVoid()), S_OK);
    VARIANT got[3];
    ULONG fetched = 0;
    // Three members are asked for and two exist, so Next answers S_FALSE, which here means fewer
    // than requested and not a failure. Only the first `fetched` elements of `got` have been
    // filled.
    EXPECT_EQ(walk->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(kiv::com::sameObject(got[0].pdispVal, a.get()));
    EXPECT_TRUE(kiv::com::sameObject(got[1].pdispVal, b.get()));
    // Each fetched variant holds a reference that now belongs to the caller. The loop stops at
    // `fetched` because got[2] was never initialised and must not be cleared.
    for (ULONG i = 0; i < fetched; ++i)
        VariantClear(&got[i]);
    // Removing index 0 moves the later members down, so b is now found at 0.
    EXPECT_EQ(list->remove(0), S_OK);
    EXPECT_EQ(list->get_item(0, item.put()), S_OK);
    EXPECT_EQ(item, b);
}

// Indexes are passed by address here. With two members, index 1 is the last valid one and 2, equal
// to the count, is refused by both get_item and remove.
TEST(MOPStreams, IndexPassedByReferenceEarlyAndLateBound) {
    auto a = directStream("1");
    auto b = directStream("2");
    auto list = streamList({a, b});
    LONG index = 1;
    ComPtr<_MOPStream> item;
    EXPECT_EQ(list->get_item(&index, item.put()), S_OK);
    EXPECT_EQ(item, b);
    index = 2;
    EXPECT_EQ(list->get_item(&index, item.put()), DISP_E_BADINDEX);
    EXPECT_EQ(list->remove(&index), DISP_E_BADINDEX);

    Variant byRef;
    LONG zero = 0;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &zero;
    Variant result;
    ASSERT_EQ(kiv::test::invoke(list.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {byRef}, &result),
              S_OK);
    EXPECT_TRUE(kiv::com::sameObject(result.pdispVal, a.get()));
    // A plain long given by value is accepted late bound too, although the early-bound remove
    // takes a pointer.
    ASSERT_EQ(
        kiv::test::invoke(list.get(), u"remove", DISPATCH_METHOD, {Variant::fromLong(0)}, nullptr),
        S_OK);
    LONG count = 0;
    list->get_count(&count);
    EXPECT_EQ(count, 1);
}

// This list differs from MOPEffectors and MOPStreams: an index outside it gives S_OK and a null
// item instead of DISP_E_BADINDEX, so callers have to test the item. Index 1 is just past the end
// because adding null left the count at 1.
TEST(MOPAliases, ItemOutsideTheListIsNull) {
    auto aliases = makeCom<MOPAliases>();
    auto alias = makeCom<MOPAlias>();
    alias->put_entryName(bstr("61"));
    ComPtr<_MOPAlias> added, item;
    aliases->add(alias.get(), added.put());
    aliases->add(nullptr, added.put());
    LONG count = 0;
    aliases->get_count(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(aliases->get_item(1, item.put()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(aliases->get_item(-1, item.put()), S_OK);
    EXPECT_FALSE(item);
}

// Keys ignore letter case, so "rpn:1" meets the entry of "RPN:1". A second add is no error: it
// answers S_OK with VARIANT_FALSE and leaves the first text in place. remove uses the flag the
// same way, to tell whether there was an entry to take out.
TEST(NoteValues, TheFirstTextStaysAndAbsentKeysReadEmptyMop) {
    auto values = makeCom<NoteValues>();
    VARIANT_BOOL stored = VARIANT_FALSE;
    Bstr text;
    values->get_item(bstr("60"), text.put());
    EXPECT_EQ(text.utf8(), "<mop/>");
    // The value comes first, then the key.
    EXPECT_EQ(values->add(bstr("<mop><a/></mop>"), bstr("RPN:1"), &stored), S_OK);
    EXPECT_EQ(stored, VARIANT_TRUE);
    EXPECT_EQ(values->add(bstr("<mop><b/></mop>"), bstr("rpn:1"), &stored), S_OK);
    EXPECT_EQ(stored, VARIANT_FALSE);
    values->get_item(bstr("Rpn:1"), text.put());
    EXPECT_EQ(text.utf8(), "<mop><a/></mop>");
    EXPECT_EQ(values->remove(bstr("RPN:1"), &stored), S_OK);
    EXPECT_EQ(stored, VARIANT_TRUE);
    EXPECT_EQ(values->remove(bstr("RPN:1"), &stored), S_OK);
    EXPECT_EQ(stored, VARIANT_FALSE);
}

} // namespace
} // namespace miditest
