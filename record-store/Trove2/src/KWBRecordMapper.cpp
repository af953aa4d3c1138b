// KWBRecordMapper: orders the key/value pairs of a record (field 2k holds a
// key, field 2k+1 its value) by a list of keys; keys missing from the record
// are written into its free pairs (pairs with an empty key).
#include "DomHelpers.h"
#include "KWBFields.h"
#include "KWBRecord.h"
#include "internal.h"

#include "kivcom/object.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trove2 {
namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// The fields of a record, read and written through the module's own
// collection without a field object each when the collection is ours.
class FieldReader {
  public:
    // `count` is the collection's count, which reading and writing values
    // leaves as it is.
    FieldReader(IKWBFields *fields, LONG count) : m_fields(fields), m_count(count) {
        if (auto items = ComPtr<IKWBFields>(fields).as<IKWBFieldItems>())
            m_own = items->fieldsObject();
    }

    KWBFields *own() const { return m_own; }
    bool contains(LONG index) const { return index >= 0 && index < m_count; }

    HRESULT at(LONG index, ComPtr<IKWBField> *field) const {
        if (m_own)
            return m_own->item(index, field);
        return m_fields->get_item(index, field->put());
    }
    // The value at `index` as a view kept by `holder`, by `ascii` or by the
    // record's layout; empty where there is no field.
    HRESULT value(LONG index, Bstr *holder, std::u16string *ascii, std::u16string_view *out) const {
        *out = {};
        if (m_own)
            return contains(index) ? m_own->viewValueAt(index, holder, out, ascii) : S_OK;
        ComPtr<IKWBField> field;
        TROVE2_CHECK(at(index, &field));
        if (!field)
            return S_OK;
        TROVE2_CHECK(field->get_value(holder->put()));
        *out = holder->view();
        return S_OK;
    }
    // Writes through the field's setter; a position without a field is passed over.
    HRESULT put(LONG index, const Bstr &value) const {
        if (m_own)
            return contains(index) ? m_own->putValueAt(index, value) : S_OK;
        ComPtr<IKWBField> field;
        TROVE2_CHECK(at(index, &field));
        return field ? field->put_value(value) : S_OK;
    }

  private:
    IKWBFields *m_fields;
    LONG m_count;
    KWBFields *m_own = nullptr;
};

// Equal texts, compared a block at a time rather than unit by unit.
bool sameText(std::u16string_view a, std::u16string_view b) {
    // An empty view may hold no pointer at all, which memcmp must not see.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

class KWBRecordMapper final
    : public kiv::com::ComObject<KWBRecordMapper, IKWBRecordMapper, IKWBRecordFieldAccess,
                                 ISupportErrorInfo, IKWBRecordValues, IKWBRecordFieldView> {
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
        const FieldReader reader(fields.get(), fieldCount);
        // A book's records are mapped one after another: the next one is
        // asked for while this one is mapped.
        if (KWBFields *own = reader.own())
            own->prefetchNextElement();

        // Key texts of the list, in list order (nullopt where unreadable), and
        // the keys still looking for a pair, in order of their UTF-16 code
        // units, each once. A record holds a few dozen fields: sorted arrays
        // serve it better than node-based sets.
        const std::shared_ptr<const MapKeyTexts> keyTexts = readKeys();
        const auto &listed = keyTexts->listed;
        const auto &wanted = keyTexts->wanted;
        // The pair each wanted key found, -1 while it has none.
        std::vector<LONG> &pairOf = m_pairOf;
        pairOf.assign(wanted.size(), -1);
        auto wantedIndex = [&](std::u16string_view key) -> std::ptrdiff_t {
            auto it = std::lower_bound(wanted.begin(), wanted.end(), key);
            return it != wanted.end() && *it == key ? it - wanted.begin() : -1;
        };
        // The records of one book mostly hold their keys in one order: the
        // key found at a pair last time is tried first.
        if (m_guessFor != keyTexts) {
            m_guess.clear();
            m_listedAt.clear();
            for (const auto &listedKey : listed)
                m_listedAt.push_back(listedKey ? wantedIndex(*listedKey) : -1);
            m_wantedText.clear();
            for (const auto &text : wanted)
                m_wantedText.emplace_back(text);
            m_guessFor = keyTexts;
        }
        auto wantedAtPair = [&](LONG pair, std::u16string_view key) -> std::ptrdiff_t {
            const std::size_t slot = static_cast<std::size_t>(pair / 2);
            if (slot < m_guess.size()) {
                const std::ptrdiff_t guess = m_guess[slot];
                if (guess >= 0 && sameText(wanted[static_cast<std::size_t>(guess)], key))
                    return guess;
            } else {
                m_guess.resize(slot + 1, -1);
            }
            const std::ptrdiff_t at = wantedIndex(key);
            if (at >= 0)
                m_guess[slot] = at;
            return at;
        };

        std::vector<LONG> &others = m_others;
        others.clear();
        // Taken from the front, in record order.
        std::vector<LONG> &freePairs = m_freePairs;
        freePairs.clear();
        std::size_t nextFree = 0;
        Bstr keyText;
        std::u16string_view key;
        for (LONG i = 0; i < fieldCount; i += 2) {
            TROVE2_CHECK(reader.value(i, &keyText, &m_keyAscii, &key));
            const std::ptrdiff_t at = key.empty() ? -1 : wantedAtPair(i, key);
            if (key.empty()) {
                freePairs.push_back(i);
            } else if (at >= 0 && pairOf[at] < 0) {
                pairOf[at] = i;
            } else {
                others.push_back(i);
            }
        }
        for (std::size_t k = 0; k < wanted.size() && nextFree < freePairs.size(); ++k) {
            if (pairOf[k] >= 0)
                continue;
            LONG pair = freePairs[nextFree++];
            TROVE2_CHECK(reader.put(pair, m_wantedText[k]));
            TROVE2_CHECK(reader.put(pair + 1, m_empty));
            pairOf[k] = pair;
        }

        // -1 marks a key that found no pair: it gets an empty, unbound pair
        // instead of borrowing another key's values.
        std::vector<LONG> &order = m_order;
        order.clear();
        order.reserve(2 * (listed.size() + others.size()));
        for (const std::ptrdiff_t at : m_listedAt) {
            LONG pair = at >= 0 ? pairOf[at] : -1;
            order.push_back(pair);
            order.push_back(pair < 0 ? -1 : pair + 1);
        }
        for (LONG pair : others) {
            order.push_back(pair);
            order.push_back(pair + 1);
        }
        return buildResult(record, reader, order, lpResult);
    }

    HRESULT fieldValue(IKWBRecord *record, LONG index, BSTR *value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        ComPtr<IKWBFields> fields;
        LONG count = 0;
        TROVE2_CHECK(recordFields(record, &fields, &count));
        const FieldReader reader(fields.get(), count);
        if (KWBFields *own = reader.own()) {
            if (!reader.contains(index))
                return S_FALSE;
            // The value is read into the holder unless it is a default
            // text of the layout, which is copied out.
            Bstr holder;
            std::u16string_view view;
            TROVE2_CHECK(own->viewValueAt(index, &holder, &view));
            if (!holder.isNull() && view.data() == holder.get() && view.size() == holder.length())
                *value = holder.detach();
            else
                *value = kiv::com::allocBstr(view);
            return *value || view.empty() ? S_OK : E_OUTOFMEMORY;
        }
        ComPtr<IKWBField> field;
        TROVE2_CHECK(reader.at(index, &field));
        return field ? field->get_value(value) : S_FALSE;
    }

    HRESULT viewFieldValue(IKWBRecord *record, LONG index, Bstr *holder, std::u16string *ascii,
                           std::u16string_view *value) override {
        if (!holder || !ascii || !value)
            return E_POINTER;
        *value = {};
        ComPtr<IKWBFields> fields;
        LONG count = 0;
        TROVE2_CHECK(recordFields(record, &fields, &count));
        const FieldReader reader(fields.get(), count);
        if (KWBFields *own = reader.own())
            return reader.contains(index) ? own->viewValueAt(index, holder, value, ascii) : S_FALSE;
        ComPtr<IKWBField> field;
        TROVE2_CHECK(reader.at(index, &field));
        if (!field)
            return S_FALSE;
        TROVE2_CHECK(field->get_value(holder->put()));
        *value = holder->view();
        return S_OK;
    }

    HRESULT putFieldValue(IKWBRecord *record, LONG index, BSTR value) override {
        ComPtr<IKWBFields> fields;
        LONG count = 0;
        TROVE2_CHECK(recordFields(record, &fields, &count));
        const FieldReader reader(fields.get(), count);
        if (KWBFields *own = reader.own())
            return reader.contains(index) ? own->putValueAt(index, value) : S_FALSE;
        ComPtr<IKWBField> field;
        TROVE2_CHECK(reader.at(index, &field));
        return field ? field->put_value(value) : S_FALSE;
    }

    HRESULT readValues(IKWBRecord *record, std::vector<std::u16string> *values) override {
        if (!values)
            return E_POINTER;
        LONG count = 0;
        ComPtr<IKWBFields> fields;
        TROVE2_CHECK(recordFields(record, &fields, &count));
        const FieldReader reader(fields.get(), count);
        values->resize(static_cast<std::size_t>(count));
        Bstr holder;
        std::u16string_view value;
        for (LONG j = 0; j < count; ++j) {
            std::u16string &text = (*values)[static_cast<std::size_t>(j)];
            // An ASCII text is widened straight into the string kept.
            TROVE2_CHECK(reader.value(j, &holder, &text, &value));
            if (value.data() != text.data() || value.size() != text.size())
                text.assign(value);
        }
        return S_OK;
    }

    HRESULT writeValues(IKWBRecord *record, const std::vector<std::u16string> &values,
                        bool everyField, bool readsEmpty) override {
        LONG count = 0;
        ComPtr<IKWBFields> fields;
        TROVE2_CHECK(recordFields(record, &fields, &count));
        const FieldReader reader(fields.get(), count);
        const LONG end = everyField ? count : std::min(count, static_cast<LONG>(values.size()));
        Bstr holder;
        std::u16string_view current;
        for (LONG j = 0; j < end; ++j) {
            const std::u16string_view value =
                static_cast<std::size_t>(j) < values.size()
                    ? std::u16string_view(values[static_cast<std::size_t>(j)])
                    : std::u16string_view();
            if (value.empty() && readsEmpty)
                continue;
            // Reading costs less than writing: a record that takes row
            // after row mostly holds the same keys in the same places.
            if (!readsEmpty) {
                TROVE2_CHECK(reader.value(j, &holder, &m_keyAscii, &current));
                if (sameText(current, value))
                    continue;
            }
            TROVE2_CHECK(reader.put(j, value.empty() ? m_empty : Bstr(value)));
        }
        return S_OK;
    }

  private:
    // The fields of `record` and their count; a record without a field
    // collection fails, as one without fields to read is no record.
    static HRESULT recordFields(IKWBRecord *record, ComPtr<IKWBFields> *fields, LONG *count) {
        if (!record)
            return E_POINTER;
        TROVE2_CHECK(record->get_fields(fields->put()));
        if (!*fields)
            return E_POINTER;
        return (*fields)->get_count(count);
    }

    // The key list's texts: kept by our own lists while unchanged, read
    // here from any other.
    std::shared_ptr<const MapKeyTexts> readKeys() {
        if (auto own = m_keys.as<IKWBMapKeyTexts>())
            if (auto texts = own->keyTexts())
                return texts;
        auto texts = std::make_shared<MapKeyTexts>();
        LONG count = 0;
        if (!m_keys || FAILED(m_keys->get_count(&count)))
            return texts;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBRecordMapKey> key;
            Bstr text;
            if (FAILED(m_keys->get_item(i, key.put())) || !key ||
                FAILED(key->get_value(text.put())))
                texts->add(std::nullopt);
            else
                texts->add(text.view());
        }
        texts->settle();
        return texts;
    }

    // The record's own definitions and fields at `order`; a position the
    // record has no definition for is passed over.
    HRESULT buildResult(IKWBRecord *record, const FieldReader &fields,
                        const std::vector<LONG> &order, IKWBRecord **out) {
        // The record's definitions are only read: ours are read where they
        // are, a foreign record's through the copy it hands out.
        ComPtr<IKWBRecordDefinitions> own;
        if (auto setup = ComPtr<IKWBRecord>(record).as<IKWBRecordSetup>())
            own = setup->heldDefinitions();
        else
            TROVE2_CHECK(record->getDefinitions(own.put()));
        auto ownItems = own.as<IKWBDefinitionItems>();
        // The definitions picked, null for a key without a pair, and the
        // positions of the fields beside them (-1 for none); a foreign
        // list's items are held here while they are compared.
        std::vector<IKWBRecordDefinition *> &picked = m_picked;
        std::vector<LONG> &kept = m_kept;
        picked.clear();
        kept.clear();
        m_pickedHeld.clear();
        // The entries of the record the fields are, while every one is an
        // entry of our own collection.
        KWBFields *source = fields.own();
        std::vector<LONG> &entries = m_entries;
        entries.clear();
        bool allEntries = source != nullptr;
        for (LONG position : order) {
            if (position < 0) {
                picked.push_back(nullptr);
                kept.push_back(-1);
                allEntries = false;
                continue;
            }
            IKWBRecordDefinition *definition = nullptr;
            if (ownItems) {
                definition = ownItems->definitionAt(position);
            } else if (own) {
                ComPtr<IKWBRecordDefinition> item;
                TROVE2_CHECK(own->get_item(position, item.put()));
                definition = item.get();
                if (definition)
                    m_pickedHeld.push_back(std::move(item));
            }
            if (!definition)
                continue;
            picked.push_back(definition);
            kept.push_back(position);
            const LONG entry =
                allEntries && fields.contains(position) ? source->entryAt(position) : -1;
            if (entry < 0)
                allEntries = false;
            else
                entries.push_back(entry);
        }
        auto mapped = kiv::com::makeCom<KWBFields>();
        if (!mapped)
            return E_OUTOFMEMORY;
        if (allEntries) {
            // The results of one mapper mostly take the same entries of
            // records of one layout: the list made last is shared.
            if (!m_lastEntries || *m_lastEntries != entries)
                m_lastEntries = std::make_shared<const std::vector<LONG>>(entries);
            mapped->shareEntriesOf(*source, m_lastEntries);
        } else {
            mapped->reserve(static_cast<LONG>(kept.size()));
            for (LONG position : kept) {
                ComPtr<IKWBField> field;
                if (position >= 0) {
                    if (source && fields.contains(position)) {
                        TROVE2_CHECK(mapped->appendFieldOf(*source, position));
                        continue;
                    }
                    TROVE2_CHECK(fields.at(position, &field));
                }
                if (!field)
                    TROVE2_CHECK(createKWBField(field.put()));
                mapped->append(field.get());
            }
        }
        ComPtr<IKWBRecordDefinitions> definitions;
        TROVE2_CHECK(mappedDefinitions(picked, &definitions));
        m_pickedHeld.clear();
        return makeRecord(definitions.get(), mapped.get(), out);
    }

    // The list of the definitions `picked`, an unbound one of its own where
    // a key has no pair. The records a mapper maps mostly pick the same
    // definitions one after another, and a record only reads its list (it
    // hands out copies): the list made last is shared while it fits.
    HRESULT mappedDefinitions(const std::vector<IKWBRecordDefinition *> &picked,
                              ComPtr<IKWBRecordDefinitions> *out) {
        // The definitions the last list holds keep their addresses while
        // held here, so an equal pointer is the same definition.
        bool same = m_lastDefinitions && m_lastPicked.size() == picked.size();
        for (std::size_t i = 0; same && i < picked.size(); ++i)
            same = picked[i] ? m_lastPicked[i].get() == picked[i] : m_lastUnbound[i];
        if (same) {
            *out = m_lastDefinitions;
            return S_OK;
        }
        ComPtr<IKWBRecordDefinitions> definitions;
        TROVE2_CHECK(createKWBRecordDefinitions(definitions.put()));
        std::vector<ComPtr<IKWBRecordDefinition>> held;
        std::vector<bool> unbound;
        held.reserve(picked.size());
        unbound.reserve(picked.size());
        for (IKWBRecordDefinition *definition : picked) {
            ComPtr<IKWBRecordDefinition> item(definition);
            if (!definition)
                TROVE2_CHECK(createKWBRecordDefinition(nullptr, -1, item.put()));
            definitions->add(item.get(), nullptr);
            unbound.push_back(!definition);
            held.push_back(std::move(item));
        }
        m_lastDefinitions = definitions;
        m_lastPicked = std::move(held);
        m_lastUnbound = std::move(unbound);
        *out = std::move(definitions);
        return S_OK;
    }

    ComPtr<IKWBRecordMapKeys> m_keys;
    // For each pair position, the index among the wanted keys of the key
    // last found there (-1: none yet), for the key texts `m_guessFor`.
    std::shared_ptr<const MapKeyTexts> m_guessFor;
    std::vector<std::ptrdiff_t> m_guess;
    // The index among the wanted keys of each listed key (-1: unreadable).
    std::vector<std::ptrdiff_t> m_listedAt;
    // The wanted keys' texts as written into a free pair, and the empty
    // value written beside them.
    std::vector<Bstr> m_wantedText;
    const Bstr m_empty{u""};
    // Working lists of execute, kept to spare their memory per record.
    std::vector<LONG> m_pairOf, m_others, m_freePairs, m_order;
    // A key read as it is stored (ASCII), for as long as it is looked up.
    std::u16string m_keyAscii;
    // The definitions buildResult picks, and the foreign ones it holds.
    std::vector<IKWBRecordDefinition *> m_picked;
    std::vector<ComPtr<IKWBRecordDefinition>> m_pickedHeld;
    // The field positions beside the definitions picked, and the entries
    // of the bound record they are.
    std::vector<LONG> m_kept, m_entries;
    // The entry list a result was made over last, shared with it.
    std::shared_ptr<const std::vector<LONG>> m_lastEntries;
    // The definitions list made last, its items, and which of them stand
    // for a key without a pair.
    ComPtr<IKWBRecordDefinitions> m_lastDefinitions;
    std::vector<ComPtr<IKWBRecordDefinition>> m_lastPicked;
    std::vector<bool> m_lastUnbound;
};

} // namespace

void MapKeyTexts::settle() {
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
}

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
