// The record database on a scheme and a data document from outside (the
// input split at a line "%%" into the two): loading, the count, every field
// of every record, and the data saved to a file, which must load again under
// the same scheme with the same records.
#include "FuzzSupport.h"

#include "Trove2.h"

#include <string>
#include <vector>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

constexpr LONG maxRecords = 64;

// Every field value of the first records; a failed call reads "(failed)".
std::vector<std::string> readAll(IKWBRecordSet *set) {
    std::vector<std::string> values;
    LONG count = 0;
    if (FAILED(set->get_count(&count)))
        __builtin_trap();
    for (LONG r = 0; r < count && r < maxRecords; ++r) {
        ComPtr<IKWBRecord> record;
        set->queryItem(r, nullptr, record.put());
        if (!record) {
            values.push_back("(no record)");
            continue;
        }
        ComPtr<IKWBFields> fields;
        LONG fieldCount = 0;
        if (FAILED(record->get_fields(fields.put())) || !fields ||
            FAILED(fields->get_count(&fieldCount)))
            continue;
        for (LONG f = 0; f < fieldCount; ++f) {
            ComPtr<IKWBField> field;
            fields->get_item(f, field.put());
            if (!field)
                continue;
            Bstr key, tag, value;
            KWBFieldType type = ftUnknown;
            VARIANT_BOOL isNull = VARIANT_FALSE;
            field->get_key(key.put());
            field->get_tagName(tag.put());
            field->get_fieldType(&type);
            field->isNullValue(&isNull);
            values.push_back(FAILED(field->get_value(value.put())) ? "(failed)" : value.utf8());
        }
    }
    return values;
}

ComPtr<IKWBRecordSet> newSet() {
    auto trove = kivfuzz::create<ITrove>("Trove2.Trove");
    ComPtr<IKWBRecordSet> set;
    if (FAILED(trove->createRecordSet(set.put())) || !set)
        __builtin_trap();
    return set;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kivfuzz::setUp("recordset_load", {"libkivmsxml.so", "libTrove2.so"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto parts = kivfuzz::split(data, size, 2);
    if (parts.size() != 2)
        return 0;
    Bstr schema = Bstr::fromUtf8(parts[0]);
    Bstr source = Bstr::fromUtf8(parts[1]);

    auto set = newSet();
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(set->loadXml(schema, stXML, source, stXML, &ok)))
        __builtin_trap(); // bad documents are an answer, never a failed call
    auto values = readAll(set.get());
    ComPtr<IKWBErrors> errors;
    set->get_errors(errors.put());
    if (!ok)
        return 0;

    auto saved = kivfuzz::scratchDir() / "saved.xml";
    std::filesystem::remove(saved);
    VARIANT_BOOL wrote = VARIANT_FALSE;
    set->saveSource(Bstr::fromUtf8(saved.string()), &wrote);
    if (!wrote)
        return 0; // e.g. a name the file cannot hold; reported, not lost
    auto again = newSet();
    VARIANT_BOOL reloaded = VARIANT_FALSE;
    again->loadXml(schema, stXML, Bstr::fromUtf8(saved.string()), stPath, &reloaded);
    if (!reloaded)
        __builtin_trap(); // what was saved must load again
    LONG before = 0, after = 0;
    set->get_count(&before);
    again->get_count(&after);
    if (before != after || readAll(again.get()) != values)
        __builtin_trap();
    return 0;
}
