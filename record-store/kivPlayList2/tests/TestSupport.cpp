/*
 * Registers the modules under test once for the whole run and supplies the helpers the tests use
 * to make objects and read nodes. The node helpers turn COM results into plain strings, vectors
 * and counts, with marker values for null or failing input, so that a comparison prints something
 * readable. The loaders record a test failure themselves, while the field helpers go from a row
 * through its record to the record's fields.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace pl2test {
namespace {

// The initialiser runs before main, early enough for RUN_ALL_TESTS to set the environment up.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto *const environment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::RegistryEnvironment(
        {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so", "libkivPlayList2.so"}));

} // namespace

ComPtr<IPlayListLibrary> newLibrary() {
    return create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
}

// The marker keeps a null node or a failed call apart from a node whose tag is empty.
std::string tagOf(IPlayListNode *node) {
    Bstr tag;
    if (!node || FAILED(node->get_tagName(tag.put())))
        return "<none>";
    return tag.utf8();
}

std::string idOf(IPlayListNode *node) {
    Bstr id;
    if (!node || FAILED(node->get_creationIdentifier(id.put())))
        return "<none>";
    return id.utf8();
}

// A null list counts as -1, so the loop does not run and the result is empty.
std::vector<std::string> idsOf(IPlayListNodeList *list) {
    std::vector<std::string> ids;
    for (LONG i = 0; i < countOf(list); ++i) {
        ComPtr<IPlayListNode> node;
        list->get_item(i, node.put());
        ids.push_back(idOf(node.get()));
    }
    return ids;
}

std::vector<std::string> tagsOf(IPlayListNodeList *list) {
    std::vector<std::string> tags;
    for (LONG i = 0; i < countOf(list); ++i) {
        ComPtr<IPlayListNode> node;
        list->get_item(i, node.put());
        tags.push_back(tagOf(node.get()));
    }
    return tags;
}

// Starts at -1 so that a null list differs from an empty one, which gives 0.
LONG countOf(IPlayListNodeList *list) {
    LONG count = -1;
    if (list)
        list->get_count(&count);
    return count;
}

ComPtr<ITrove> newTrove() {
    return create<ITrove>(Trove2::ProgIdTrove);
}

// Loading can fail through the HRESULT or through the flag, so both are checked. ADD_FAILURE does
// not stop the caller, which still gets the pointer back, null or not.
ComPtr<IKWBSchema> loadSchema(ITrove *trove, const std::filesystem::path &path) {
    ComPtr<IKWBSchema> schema;
    trove->createSchema(schema.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (!schema || FAILED(schema->loadFile(bstr(path.c_str()), &ok)) || ok != VARIANT_TRUE)
        ADD_FAILURE() << "schema does not load: " << path;
    return schema;
}

ComPtr<IKWBConnection> loadConnection(ITrove *trove, const std::filesystem::path &path) {
    ComPtr<IKWBConnection> connection;
    trove->createConnection(connection.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (!connection || FAILED(connection->loadFile(bstr(path.c_str()), &ok)) || ok != VARIANT_TRUE)
        ADD_FAILURE() << "data does not load: " << path;
    return connection;
}

namespace {
// Null as soon as one link is missing: the row, its record, or the record's fields.
ComPtr<IKWBField> fieldOf(IPlayListRow *row, LONG index) {
    ComPtr<IDispatch> record;
    if (!row || FAILED(row->get_record(record.put())) || !record)
        return nullptr;
    ComPtr<IKWBFields> fields;
    auto kwbRecord = record.as<IKWBRecord>();
    if (!kwbRecord || FAILED(kwbRecord->get_fields(fields.put())) || !fields)
        return nullptr;
    ComPtr<IKWBField> field;
    fields->get_item(index, field.put());
    return field;
}
} // namespace

std::string fieldValue(IPlayListRow *row, LONG index) {
    Bstr value;
    if (auto field = fieldOf(row, index))
        field->get_value(value.put());
    return value.utf8();
}

void setFieldValue(IPlayListRow *row, LONG index, const char *value) {
    auto field = fieldOf(row, index);
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(field) << "row has no field " << index;
    ASSERT_EQ(field->put_value(bstr(value)), S_OK);
}

} // namespace pl2test
