// Helpers of the record tests: record sets opened from text, and short
// readers of records, fields and documents.
#pragma once

#include "TestSupport.h"

#include "msxml/msxml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trove2test {

inline ComPtr<ITrove> newTrove() {
    return create<ITrove>("Trove2.Trove");
}

// A failure here is recorded but does not stop the test, so the result can be null and callers
// have to check it.
inline ComPtr<IKWBRecordSet> newRecordSet() {
    ComPtr<IKWBRecordSet> set;
    if (auto trove = newTrove()) {
        EXPECT_EQ(trove->createRecordSet(set.put()), S_OK);
    }
    return set;
}

// A record set opened on a schema and a data document given as text.
inline ComPtr<IKWBRecordSet> openSet(const std::string &schema, const std::string &data) {
    auto set = newRecordSet();
    if (!set)
        return nullptr;
    // Starts false, so a loadXml that fails without writing its result still makes this function
    // return null.
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(set->loadXml(Bstr::fromUtf8(schema), stXML, Bstr::fromUtf8(data), stXML, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE) << schema << "\n" << data;
    return ok ? set : nullptr;
}

// The set is dereferenced unchecked and must not be null; a failed query is recorded as a test
// failure.
inline ComPtr<IKWBRecord> recordAt(IKWBRecordSet *set, LONG index,
                                   IKWBRecordDefinitions *definitions = nullptr) {
    ComPtr<IKWBRecord> record;
    EXPECT_EQ(set->queryItem(index, definitions, record.put()), S_OK);
    return record;
}

// Failures are not recorded here: a null record, missing fields or a refused index show up as a
// null field, which valueOf turns into readable text.
inline ComPtr<IKWBField> fieldAt(IKWBRecord *record, LONG index) {
    ComPtr<IKWBFields> fields;
    ComPtr<IKWBField> field;
    if (record && SUCCEEDED(record->get_fields(fields.put())) && fields)
        fields->get_item(index, field.put());
    return field;
}

// Gives -1 when there is no record or no field collection, which keeps that case apart from an
// empty record with 0 fields.
inline LONG fieldCount(IKWBRecord *record) {
    ComPtr<IKWBFields> fields;
    LONG count = -1;
    if (record && SUCCEEDED(record->get_fields(fields.put())) && fields)
        fields->get_count(&count);
    return count;
}

// The bracketed texts stand in for a value, so a comparison in a test prints what went wrong
// instead of crashing.
inline std::string valueOf(IKWBField *field) {
    if (!field)
        return "(no field)";
    Bstr value;
    HRESULT hr = field->get_value(value.put());
    return FAILED(hr) ? "(failed)" : value.utf8();
}

inline std::string valueAt(IKWBRecord *record, LONG index) {
    return valueOf(fieldAt(record, index).get());
}

// A count of -1 ends the loop before its first pass, so a null record gives an empty list.
inline std::vector<std::string> valuesOf(IKWBRecord *record) {
    std::vector<std::string> values;
    for (LONG i = 0; i < fieldCount(record); ++i)
        values.push_back(valueAt(record, i));
    return values;
}

// A null field reports E_POINTER, so tests can compare the result without a check of their own.
inline HRESULT putValue(IKWBField *field, const char *value) {
    return field ? field->put_value(Bstr::fromUtf8(value)) : E_POINTER;
}

inline std::string xmlOfNode(IXMLDOMNode *node) {
    if (!node)
        return "(null)";
    Bstr xml;
    node->get_xml(xml.put());
    return xml.utf8();
}

inline std::string connectionXml(IKWBConnection *connection) {
    Bstr xml;
    if (!connection || FAILED(connection->get_xml(xml.put())))
        return "(failed)";
    return xml.utf8();
}

// The XML text of the root element of a record set's data document.
inline std::string dataXml(IKWBRecordSet *set) {
    ComPtr<IKWBConnection> connection;
    set->get_connection(connection.put());
    return connectionXml(connection.get());
}

// Unlike openSet, this returns the document even when the text does not parse; the failed
// expectation is then the only sign. Null means that no document could be created.
inline ComPtr<IXMLDOMDocument> parseXml(const std::string &xml) {
    ComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(createDOMDocument(&document), S_OK);
    if (!document)
        return nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    document->loadXML(Bstr::fromUtf8(xml), &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << xml;
    return document;
}

// A null document or one without a root element gives a null node, which xmlOfNode prints as
// "(null)".
inline ComPtr<IXMLDOMNode> rootNode(IXMLDOMDocument *document) {
    ComPtr<IXMLDOMElement> root;
    if (document)
        document->get_documentElement(root.put());
    return ComPtr<IXMLDOMNode>(root.get());
}

// A file that cannot be opened reads as empty text, the same as an empty file. Binary mode keeps
// the bytes as they are on disk.
inline std::string fileText(const std::filesystem::path &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Truncates an existing file. A failed open is not reported, so a test notices it only by what it
// reads later.
inline void writeFile(const std::filesystem::path &path, const std::string &text) {
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// "LIST/ITEM" records with the given layout.
inline std::string listSchema(const std::string &mapping) {
    return "<R><KWB_Target><KWB_Scan>LIST</KWB_Scan><KWB_Scan>ITEM</KWB_Scan></KWB_Target>"
           "<KWB_Mapping>" +
           mapping + "</KWB_Mapping></R>";
}

} // namespace trove2test
