// The factory's plain creations and the lists of the module: errors,
// definitions, map keys and schemas.
#include "TestSupport.h"

#include "internal.h"

#include <gtest/gtest.h>

#include <functional>

namespace trove2test {
namespace {

// Every out-pointer of the lists, errors, definitions, keys and schemas
// checked for null; only the factory's two quiet creations answer S_OK.
TEST(CommonRules, NullOutPointers) {
    // The lists come from class names, while a single error, definition, key and schema are made
    // further down, so that every getter in the table has a live object to be called on.
    auto trove = create<ITrove>("Trove2.Trove");
    auto errors = create<IKWBErrors>("Trove2.KWBErrors");
    auto definitions = create<IKWBRecordDefinitions>("Trove2.KWBRecordDefinitions");
    auto keys = create<IKWBRecordMapKeys>("Trove2.KWBRecordMapKeys");
    auto schemas = create<IKWBSchemas>("Trove2.KWBSchemas");
    ComPtr<IKWBSchema> schema;
    ComPtr<IKWBError> error;
    ComPtr<IKWBRecordDefinition> definition;
    ComPtr<IKWBRecordMapKey> key;
    ASSERT_TRUE(trove && errors && definitions && keys && schemas);
    // The results of these four calls are not looked at one by one; a creation that fails leaves
    // its pointer null and the assertion below stops the test before the table uses it.
    trove->createSchema(schema.put());
    // This error is the first of the list. The table's add makes two and its remove takes one
    // away, which is what the count at the end relies on.
    errors->add(1, nullptr, error.put());
    trove2::createKWBRecordDefinition(nullptr, 0, definition.put());
    trove->createRecordMapKey(nullptr, key.put());
    ASSERT_TRUE(schema && error && definition && key);

    // The calls are lambdas so that they run in the loop, in table order. The order matters: each
    // list's add with a null result stands before its remove, which then has an item at index 0.
    const struct {
        const char *call;
        std::function<HRESULT()> run;
        HRESULT expected;
    } cases[] = {
        {"createConnection", [&] { return trove->createConnection(nullptr); }, E_POINTER},
        {"createSchema", [&] { return trove->createSchema(nullptr); }, E_POINTER},
        {"createRecordSet", [&] { return trove->createRecordSet(nullptr); }, E_POINTER},
        {"createRecordMapKey", [&] { return trove->createRecordMapKey(nullptr, nullptr); }, S_OK},
        {"createRecordMapper", [&] { return trove->createRecordMapper(nullptr, nullptr); }, S_OK},
        {"error errorCode", [&] { return error->get_errorCode(nullptr); }, E_POINTER},
        {"error reason", [&] { return error->get_reason(nullptr); }, E_POINTER},
        {"errors item", [&] { return errors->get_item(0, nullptr); }, E_POINTER},
        {"errors count", [&] { return errors->get_count(nullptr); }, E_POINTER},
        {"definition value", [&] { return definition->get_value(nullptr); }, E_POINTER},
        {"definition index", [&] { return definition->get_index(nullptr); }, E_POINTER},
        {"definitions item", [&] { return definitions->get_item(0, nullptr); }, E_POINTER},
        {"definitions count", [&] { return definitions->get_count(nullptr); }, E_POINTER},
        {"key value", [&] { return key->get_value(nullptr); }, E_POINTER},
        {"keys item", [&] { return keys->get_item(0, nullptr); }, E_POINTER},
        {"keys count", [&] { return keys->get_count(nullptr); }, E_POINTER},
        {"schemas item", [&] { return schemas->get_item(0, nullptr); }, E_POINTER},
        {"schemas count", [&] { return schemas->get_count(nullptr); }, E_POINTER},
        {"schema clone", [&] { return schema->clone(nullptr); }, E_POINTER},
        {"schema schema", [&] { return schema->get_schema(nullptr); }, E_POINTER},
        {"schema schemaDoc", [&] { return schema->get_schemaDoc(nullptr); }, E_POINTER},
        {"schema schemaPath", [&] { return schema->get_schemaPath(nullptr); }, E_POINTER},
        {"schema saveFile", [&] { return schema->saveFile(nullptr, nullptr); }, E_POINTER},
        {"schema loadFile", [&] { return schema->loadFile(nullptr, nullptr); }, E_POINTER},
        // Optional results: the call still does its work.
        {"errors add", [&] { return errors->add(2, nullptr, nullptr); }, S_OK},
        {"errors remove", [&] { return errors->remove(0, nullptr); }, S_OK},
        {"definitions add", [&] { return definitions->add(definition.get(), nullptr); }, S_OK},
        {"definitions remove", [&] { return definitions->remove(0, nullptr); }, S_OK},
        {"keys add", [&] { return keys->add(key.get(), nullptr); }, S_OK},
        {"keys remove", [&] { return keys->remove(0, nullptr); }, S_OK},
        {"schemas add", [&] { return schemas->add(schema.get(), nullptr); }, S_OK},
        {"schemas remove", [&] { return schemas->remove(0, nullptr); }, S_OK},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.call;

    // Starting at -1 keeps a getter that writes nothing from passing. The expected 1 is the error
    // added in the setup, plus the one with code 2, minus the one removed at index 0.
    LONG count = -1;
    errors->get_count(&count);
    EXPECT_EQ(count, 1) << "add with a null result appends, remove without one removes";
}

TEST(Trove, CreateRecordMapKeySetsItsValue) {
    auto trove = create<ITrove>("Trove2.Trove");
    ComPtr<IKWBRecordMapKey> key;
    // The factory takes the key's text directly, so no put_value is needed before the key can be
    // read.
    ASSERT_EQ(trove->createRecordMapKey(bstr("extension"), key.put()), S_OK);
    ASSERT_TRUE(key);
    Bstr value;
    key->get_value(value.put());
    EXPECT_EQ(value.utf8(), "extension");
}

TEST(Trove, AnswersSupportErrorInfoAndOffersAnEmptyConnectionPoint) {
    auto trove = create<ITrove>("Trove2.Trove");
    auto info = trove.as<ISupportErrorInfo>();
    ASSERT_TRUE(info);
    // ISupportErrorInfo answers S_OK for the object's own interface and S_FALSE, a success code,
    // for any it does not report on. Comparing with the exact codes is therefore needed; a
    // SUCCEEDED check would accept both.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_ITrove), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    auto container = trove.as<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    // A client that wants to subscribe asks for the point by the events' interface id and must get
    // a real object, not just a success code.
    EXPECT_EQ(container->FindConnectionPoint(DIID__ITroveEvents, point.put()), S_OK);
    EXPECT_TRUE(point);
}

TEST(KWBError, FreshErrorHasCodeZeroAndNullReason) {
    ComPtr<IKWBError> error;
    ASSERT_EQ(trove2::createKWBError(error.put()), S_OK);
    // The start value differs from the expected 0, so the check shows that the getter wrote the
    // code.
    LONG code = -1;
    Bstr reason = Bstr::fromUtf8("x");
    EXPECT_EQ(error->get_errorCode(&code), S_OK);
    EXPECT_EQ(error->get_reason(reason.put()), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(reason.isNull());
}

// Gives -1 when the getter leaves its result untouched, a value none of these tests uses as an
// error code.
LONG codeOf(IKWBError *error) {
    LONG code = -1;
    error->get_errorCode(&code);
    return code;
}

TEST(KWBErrors, AddItemRemove) {
    auto errors = create<IKWBErrors>("Trove2.KWBErrors");
    ASSERT_TRUE(errors);
    // The add call builds the error itself from code and text and hands it back, unlike the
    // definition and key lists, which take a finished object.
    ComPtr<IKWBError> added;
    ASSERT_EQ(errors->add(1, bstr("first"), added.put()), S_OK);
    ASSERT_TRUE(added);
    Bstr reason;
    added->get_reason(reason.put());
    EXPECT_EQ(reason.utf8(), "first");
    EXPECT_EQ(errors->add(2, bstr("second"), nullptr), S_OK);

    ComPtr<IKWBError> item;
    // The list holds two errors, so -1 and 2 lie just outside the valid 0 and 1. An index out of
    // range is no failure here: the call answers S_OK with a null item, and callers must test the
    // pointer.
    EXPECT_EQ(errors->get_item(-1, item.put()), S_OK);
    EXPECT_FALSE(item);
    EXPECT_EQ(errors->get_item(2, item.put()), S_OK);
    EXPECT_FALSE(item);

    ComPtr<IKWBError> next;
    // Removing beyond the end takes nothing out and gives null, again with S_OK.
    EXPECT_EQ(errors->remove(5, next.put()), S_OK);
    EXPECT_FALSE(next);
    // The result of remove is the item that now stands at the index, not the one taken out. With
    // codes 1 and 2 in the list, removing index 0 moves 2 to the front and returns it.
    EXPECT_EQ(errors->remove(0, next.put()), S_OK);
    ASSERT_TRUE(next);
    EXPECT_EQ(codeOf(next.get()), 2);
    LONG count = 0;
    errors->get_count(&count);
    EXPECT_EQ(count, 1);
    // The one error left goes, nothing moves into its place, and the result is null although the
    // removal succeeded.
    EXPECT_EQ(errors->remove(0, next.put()), S_OK);
    EXPECT_FALSE(next);
}

// Drops the HRESULT, so a failed creation shows as a null pointer.
ComPtr<IKWBRecordDefinition> definition(const char *value, LONG index) {
    ComPtr<IKWBRecordDefinition> d;
    trove2::createKWBRecordDefinition(Bstr::fromUtf8(value), index, d.put());
    return d;
}

// Expects a live definition; a null pointer would be dereferenced.
std::string valueOf(IKWBRecordDefinition *d) {
    Bstr v;
    d->get_value(v.put());
    return v.utf8();
}

TEST(KWBRecordDefinition, ValueAndIndex) {
    auto d = definition("title.movie", 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(valueOf(d.get()), "title.movie");
    LONG index = 0;
    EXPECT_EQ(d->get_index(&index), S_OK);
    EXPECT_EQ(index, 3);

    // A definition made without a value reads back as a null string, which is kept apart from an
    // empty one.
    ComPtr<IKWBRecordDefinition> unset;
    ASSERT_EQ(trove2::createKWBRecordDefinition(nullptr, 0, unset.put()), S_OK);
    Bstr v = Bstr::fromUtf8("x");
    unset->get_value(v.put());
    EXPECT_TRUE(v.isNull());
}

TEST(KWBRecordDefinitions, AddRemoveAndOutOfRange) {
    auto list = create<IKWBRecordDefinitions>("Trove2.KWBRecordDefinitions");
    ASSERT_TRUE(list);
    auto a = definition("A", 0), b = definition("B", 1), c = definition("C", 2);
    ComPtr<IKWBRecordDefinition> returned;
    // The list stores the object it is given and hands the same pointer back, so identity can be
    // compared in the checks below.
    EXPECT_EQ(list->add(a.get(), returned.put()), S_OK);
    EXPECT_EQ(returned.get(), a.get());
    EXPECT_EQ(list->add(b.get(), nullptr), S_OK);
    EXPECT_EQ(list->add(c.get(), nullptr), S_OK);
    // A null definition is accepted with S_OK but not stored: the result is null and the count
    // below stays at 3. The key list differs and answers E_POINTER.
    EXPECT_EQ(list->add(nullptr, returned.put()), S_OK);
    EXPECT_FALSE(returned);

    LONG count = 0;
    list->get_count(&count);
    EXPECT_EQ(count, 3);

    ComPtr<IKWBRecordDefinition> now;
    // Index 3 is one past the last of three items, so nothing is removed.
    EXPECT_EQ(list->remove(3, now.put()), S_OK);
    EXPECT_FALSE(now);
    // Taking B out of A, B, C moves C to index 1, and C is what comes back. The second call at the
    // same index takes C out and finds nothing behind it.
    EXPECT_EQ(list->remove(1, now.put()), S_OK);
    EXPECT_EQ(now.get(), c.get());
    EXPECT_EQ(list->remove(1, now.put()), S_OK);
    EXPECT_FALSE(now) << "removing the last item leaves nothing at its place";
    list->get_count(&count);
    ASSERT_EQ(count, 1);
    // Both removals worked at index 1, so A must still be the object at the front.
    ComPtr<IKWBRecordDefinition> first;
    list->get_item(0, first.put());
    EXPECT_EQ(first.get(), a.get());
}

TEST(KWBRecordDefinitions, CopyHoldsTheSameObjects) {
    auto list = create<IKWBRecordDefinitions>("Trove2.KWBRecordDefinitions");
    auto a = definition("A", 4), b = definition("B", 7);
    list->add(a.get(), nullptr);
    list->add(b.get(), nullptr);

    ComPtr<IKWBRecordDefinitions> copy;
    ASSERT_EQ(trove2::copyDefinitions(list.get(), copy.put()), S_OK);
    ASSERT_TRUE(copy);
    // Both halves matter: the list is a new object, while the loop below shows that its items are
    // the very same pointers as in the source.
    EXPECT_NE(copy.get(), list.get());
    LONG count = 0;
    copy->get_count(&count);
    ASSERT_EQ(count, 2);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> original, copied;
        list->get_item(i, original.put());
        copy->get_item(i, copied.put());
        EXPECT_EQ(original.get(), copied.get());
    }
    // The copy is a list of its own.
    copy->remove(0, nullptr);
    // Reads the source list, not the copy. It still has two items after the copy lost one.
    list->get_count(&count);
    EXPECT_EQ(count, 2);

    // The pointer starts out holding a list, and a null source must leave it empty while the call
    // still succeeds.
    ComPtr<IKWBRecordDefinitions> none = list;
    EXPECT_EQ(trove2::copyDefinitions(nullptr, none.put()), S_OK);
    EXPECT_FALSE(none);
}

TEST(KWBRecordDefinitions, AnswersSupportErrorInfoForItsOwnInterface) {
    auto list = create<IKWBRecordDefinitions>("Trove2.KWBRecordDefinitions");
    auto info = list.as<ISupportErrorInfo>();
    ASSERT_TRUE(info);
    // The list reports errors for its own interface but not for that of its items, so the two must
    // not be mixed up when an error is queried.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKWBRecordDefinitions), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKWBRecordDefinition), S_FALSE);
}

// Like the definition helper, it drops the HRESULT and gives null if the creation fails.
ComPtr<IKWBRecordMapKey> mapKey(const char *value) {
    ComPtr<IKWBRecordMapKey> k;
    trove2::createKWBRecordMapKey(Bstr::fromUtf8(value), k.put());
    return k;
}

TEST(KWBRecordMapKeys, NullArgumentsAndRemove) {
    auto keys = create<IKWBRecordMapKeys>("Trove2.KWBRecordMapKeys");
    ASSERT_TRUE(keys);
    ComPtr<IKWBRecordMapKey> returned;
    // A null key is refused, and the count of 0 below shows that the refused call appended
    // nothing.
    EXPECT_EQ(keys->add(nullptr, returned.put()), E_POINTER);
    EXPECT_FALSE(returned);
    EXPECT_EQ(keys->get_count(nullptr), E_POINTER);
    EXPECT_EQ(keys->get_item(0, nullptr), E_POINTER);
    LONG count = -1;
    keys->get_count(&count);
    EXPECT_EQ(count, 0);

    auto type = mapKey("type"), extension = mapKey("extension");
    EXPECT_EQ(keys->add(type.get(), nullptr), S_OK);
    // As with definitions, the result of add is the stored object itself and not a copy.
    EXPECT_EQ(keys->add(extension.get(), returned.put()), S_OK);
    EXPECT_EQ(returned.get(), extension.get());
    ComPtr<IKWBRecordMapKey> item;
    EXPECT_EQ(keys->get_item(2, item.put()), S_OK);
    EXPECT_FALSE(item);
    // With type taken out, extension moves to index 0 and is returned.
    EXPECT_EQ(keys->remove(0, item.put()), S_OK);
    EXPECT_EQ(item.get(), extension.get());
}

TEST(KWBRecordMapKey, ValueIsCopiedAndNullUntilSet) {
    ComPtr<IKWBRecordMapKey> key;
    ASSERT_EQ(trove2::createKWBRecordMapKey(nullptr, key.put()), S_OK);
    Bstr value = Bstr::fromUtf8("x");
    key->get_value(value.put());
    EXPECT_TRUE(value.isNull());
    // Text outside ASCII shows that the value passes through whole in both directions.
    Bstr set = Bstr::fromUtf8("キー");
    key->put_value(set);
    // Assigning to the caller's string after put_value must not reach the key, which is why the
    // old text is still expected below.
    set = Bstr::fromUtf8("changed");
    key->get_value(value.put());
    EXPECT_EQ(value.utf8(), "キー");
    auto info = key.as<ISupportErrorInfo>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKWBRecordMapKey), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKWBRecordMapKeys), S_FALSE);
}

} // namespace
} // namespace trove2test
