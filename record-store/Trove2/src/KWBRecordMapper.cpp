// KWBRecordMapper: orders the key/value pairs of a record (field 2k holds a
// key, field 2k+1 its value) by a list of keys; keys missing from the record
// are written into its free pairs (pairs with an empty key).
#include "DomHelpers.h"
#include "KWBRecord.h"
#include "internal.h"

#include "kivcom/object.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trove2 {
namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

HRESULT fieldValue(IKWBFields *fields, LONG index, std::u16string *out) {
    out->clear();
    ComPtr<IKWBField> field;
    TROVE2_CHECK(fields->get_item(index, field.put()));
    if (!field)
        return S_OK;
    Bstr value;
    TROVE2_CHECK(field->get_value(value.put()));
    *out = value.view();
    return S_OK;
}

// Writes through the field's setter; a position without a field is passed over.
HRESULT putFieldValue(IKWBFields *fields, LONG index, const std::u16string &value) {
    ComPtr<IKWBField> field;
    TROVE2_CHECK(fields->get_item(index, field.put()));
    if (!field)
        return S_OK;
    return field->put_value(Bstr(value));
}

class KWBRecordMapper final
    : public kiv::com::ComObject<KWBRecordMapper, IKWBRecordMapper, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = IKWBRecordMapper::iid;

    explicit KWBRecordMapper(IKWBRecordMapKeys *keys) : m_keys(keys) {}

    HRESULT get_keys(IKWBRecordMapKeys **pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = nullptr;
        return m_keys.copyTo(pVal);
    }
    HRESULT put_keys(IKWBRecordMapKeys *newVal) override {
        m_keys = newVal;
        return S_OK;
    }

    HRESULT execute(IKWBRecord *record, IKWBRecord **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        if (!record)
            return S_OK;
        ComPtr<IKWBFields> fields;
        TROVE2_CHECK(record->get_fields(fields.put()));
        LONG fieldCount = 0;
        if (fields)
            TROVE2_CHECK(fields->get_count(&fieldCount));
        if (fieldCount == 0)
            return S_OK;

        // Key texts of the list, in list order (nullopt where unreadable), and
        // the set still looking for a pair, in order of their UTF-16 code units.
        std::vector<std::optional<std::u16string>> listed;
        std::set<std::u16string> wanted;
        readKeys(&listed, &wanted);

        std::map<std::u16string, LONG> pairOf;
        std::vector<LONG> others;
        std::deque<LONG> freePairs;
        for (LONG i = 0; i < fieldCount; i += 2) {
            std::u16string key;
            TROVE2_CHECK(fieldValue(fields.get(), i, &key));
            if (key.empty()) {
                freePairs.push_back(i);
            } else if (wanted.erase(key)) {
                pairOf[key] = i;
            } else {
                others.push_back(i);
            }
        }
        while (!wanted.empty() && !freePairs.empty()) {
            std::u16string key = *wanted.begin();
            wanted.erase(wanted.begin());
            LONG pair = freePairs.front();
            freePairs.pop_front();
            TROVE2_CHECK(putFieldValue(fields.get(), pair, key));
            TROVE2_CHECK(putFieldValue(fields.get(), pair + 1, std::u16string()));
            pairOf[key] = pair;
        }

        // -1 marks a key that found no pair: it gets an empty, unbound pair
        // instead of borrowing another key's values.
        std::vector<LONG> order;
        for (const auto &key : listed) {
            auto it = key ? pairOf.find(*key) : pairOf.end();
            LONG pair = it != pairOf.end() ? it->second : -1;
            order.push_back(pair);
            order.push_back(pair < 0 ? -1 : pair + 1);
        }
        for (LONG pair : others) {
            order.push_back(pair);
            order.push_back(pair + 1);
        }
        return buildResult(record, fields.get(), order, lpResult);
    }

  private:
    void readKeys(std::vector<std::optional<std::u16string>> *listed,
                  std::set<std::u16string> *wanted) {
        LONG count = 0;
        if (!m_keys || FAILED(m_keys->get_count(&count)))
            return;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBRecordMapKey> key;
            Bstr text;
            if (FAILED(m_keys->get_item(i, key.put())) || !key ||
                FAILED(key->get_value(text.put()))) {
                listed->emplace_back();
                continue;
            }
            listed->emplace_back(text.view());
            wanted->insert(std::u16string(text.view()));
        }
    }

    // The record's own definitions and fields at `order`; a position the
    // record has no definition for is passed over.
    static HRESULT buildResult(IKWBRecord *record, IKWBFields *fields,
                               const std::vector<LONG> &order, IKWBRecord **out) {
        ComPtr<IKWBRecordDefinitions> own, definitions;
        ComPtr<IKWBFields> mapped;
        TROVE2_CHECK(record->getDefinitions(own.put()));
        TROVE2_CHECK(createKWBRecordDefinitions(definitions.put()));
        TROVE2_CHECK(createKWBFields(mapped.put()));
        for (LONG position : order) {
            ComPtr<IKWBRecordDefinition> definition;
            ComPtr<IKWBField> field;
            if (position < 0) {
                TROVE2_CHECK(createKWBRecordDefinition(nullptr, -1, definition.put()));
            } else {
                if (own)
                    TROVE2_CHECK(own->get_item(position, definition.put()));
                if (!definition)
                    continue;
                TROVE2_CHECK(fields->get_item(position, field.put()));
            }
            if (!field)
                TROVE2_CHECK(createKWBField(field.put()));
            definitions->add(definition.get(), nullptr);
            mapped->add(field.get(), nullptr);
        }
        return makeRecord(definitions.get(), mapped.get(), out);
    }

    ComPtr<IKWBRecordMapKeys> m_keys;
};

} // namespace

HRESULT createKWBRecordMapper(IKWBRecordMapKeys *keys, IKWBRecordMapper **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto mapper = kiv::com::makeCom<KWBRecordMapper>(keys);
    if (!mapper)
        return E_OUTOFMEMORY;
    *out = mapper.detach();
    return S_OK;
}

} // namespace trove2
