/*
 * Implements the COM collections that hold streams, effectors and aliases, and a store of texts by
 * key. The maps keep references under a folded key, the lists under an index from 0. Callers
 * arrive through the interfaces or through the dispatch tables, which bind names and ids to the
 * same methods. Objects go out with a reference added for the caller. The stream map also takes a
 * new stamp when its contents change, so that a lookup kept elsewhere can tell it is outdated.
 */
#include "Collections.h"

#include <atomic>

namespace kiv::midi {

namespace {

constexpr const char16_t kBadIndex[] = u"インデックスが有効範囲にありません。";

// Quotes the key as the caller spelled it, not in its folded form, and fails with
// DISP_E_EXCEPTION, the default of fail.
HRESULT duplicateKey(std::u16string_view key, const char16_t *className, REFIID iid) {
    return fail(u"キー \"" + std::u16string(key) + u"\" はすでに登録されています。", className,
                iid);
}

// Snapshot enumerator for NewEnum: the members as VT_DISPATCH variants.
class EffectorEnumerator final : public ComObject<EffectorEnumerator, IEnumVARIANT> {
  public:
    explicit EffectorEnumerator(std::vector<ComPtr<_MOPEffector>> items, std::size_t position = 0)
        : m_items(std::move(items)), m_position(position) {}

    HRESULT Next(ULONG celt, VARIANT *rgVar, ULONG *pCeltFetched) override {
        if (!rgVar && celt)
            return E_POINTER;
        ULONG fetched = 0;
        for (; fetched < celt && m_position < m_items.size(); ++fetched, ++m_position) {
            // The caller's slots count as raw memory: what they held is overwritten without being
            // released. The reference added below belongs to the caller.
            VariantInit(&rgVar[fetched]);
            rgVar[fetched].vt = VT_DISPATCH;
            rgVar[fetched].pdispVal = m_items[m_position].get();
            if (rgVar[fetched].pdispVal)
                rgVar[fetched].pdispVal->AddRef();
        }
        if (pCeltFetched)
            *pCeltFetched = fetched;
        // S_FALSE tells that the end was reached: with 3 members and the position at 2, a request
        // for 2 fills one slot and moves the position to 3.
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        // The position never passes the end, so this subtraction cannot wrap. At position 1 of 3,
        // Skip(5) moves by 2 and returns S_FALSE.
        const std::size_t left = m_items.size() - m_position;
        m_position += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT **ppEnum) override {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = makeCom<EffectorEnumerator>(m_items, m_position).detach();
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

  private:
    std::vector<ComPtr<_MOPEffector>> m_items;
    std::size_t m_position;
};

// Indices start at 0: a list of 3 accepts 0 to 2, an empty list accepts none.
template <class T> bool inRange(const std::vector<T> &items, LONG index) {
    return index >= 0 && std::size_t(index) < items.size();
}

// Callers check out beforehand. A null item is a normal result, written as null with S_OK;
// otherwise the caller gets a reference it must release.
template <class I> HRESULT copyOut(I *item, I **out) {
    *out = item;
    if (item)
        item->AddRef();
    return S_OK;
}

} // namespace

// ---- MOPStreamMap ------------------------------------------------------------------

namespace {

std::uint64_t nextStamp() {
    // One counter serves every map, so two maps do not share a stamp. Relaxed order is enough
    // because only the uniqueness of the number matters, not the order of other memory accesses.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// An empty new map gets a stamp too, so it cannot be mistaken for an earlier map at the same
// address.
MOPStreamMap::MOPStreamMap() : m_stamp(nextStamp()) {}

HRESULT MOPStreamMap::add(_MOPStream **objNewMember, BSTR *sKey, _MOPStream **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    _MOPStream *member = objNewMember ? *objNewMember : nullptr;
    std::u16string_view key = sKey ? textOf(*sKey) : std::u16string_view();
    // An empty key or a missing member is ignored without an error; the null result is the
    // caller's only sign that nothing was stored.
    if (key.empty() || !member)
        return S_OK;
    if (!m_items.insert(key, member))
        return duplicateKey(key, u"kivMIDIParser.MOPStreamMap", _MOPStreamMap::iid);
    // Reached only after an insertion, so a refused duplicate leaves the stamp and the lookups
    // kept under it valid.
    m_stamp = nextStamp();
    return copyOut(member, lpResult);
}

HRESULT MOPStreamMap::get_item(BSTR *strKey, _MOPStream **pVal) {
    if (!pVal)
        return E_POINTER;
    // An unknown key yields null with S_OK. A null key pointer is looked up as the empty key,
    // which add never stores.
    return copyOut(m_items.find(strKey ? textOf(*strKey) : std::u16string_view()), pVal);
}

HRESULT MOPStreamMap::get_count(LONG *pVal) {
    return readValue(LONG(m_items.size()), pVal);
}

HRESULT MOPStreamMap::remove(BSTR *strKey) {
    // The map may have held the last reference to the stream, so a link must not go on using what
    // it found under the old stamp. Removing an unknown key changes nothing and still succeeds.
    if (m_items.erase(strKey ? textOf(*strKey) : std::u16string_view()))
        m_stamp = nextStamp();
    return S_OK;
}

HRESULT MOPStreamMap::removeAllItem() {
    m_items.clear();
    m_stamp = nextStamp();
    return S_OK;
}

const DispatchTable &MOPStreamMap::dispatchTable() {
    using I = _MOPStreamMap;
    // Built once, on the first call. DISPID_VALUE makes item the default member.
    static const DispatchTable table{
        disp::call(u"add", 1, disp::Method, &I::add),
        disp::call(u"item", DISPID_VALUE, disp::Get, &I::get_item),
        disp::call(u"count", 2, disp::Get, &I::get_count),
        disp::command(u"remove", 3, &I::remove),
        disp::command(u"removeAllItem", 4, &I::removeAllItem),
    };
    return table;
}

// ---- MOPEffectorMap ------------------------------------------------------------------

HRESULT MOPEffectorMap::add(_MOPEffector **varNewEffector, BSTR strKey, _MOPEffector **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    _MOPEffector *member = varNewEffector ? *varNewEffector : nullptr;
    std::u16string_view key = textOf(strKey);
    if (key.empty() || !member)
        return S_OK;
    // Folded keys are compared, so a key that differs from a stored one in letter case alone is a
    // duplicate, and the first member stays.
    if (!m_items.insert(key, member))
        return duplicateKey(key, u"kivMIDIParser.MOPEffectorMap", _MOPEffectorMap::iid);
    return copyOut(member, lpResult);
}

HRESULT MOPEffectorMap::get_item(BSTR strKey, _MOPEffector **pVal) {
    if (!pVal)
        return E_POINTER;
    return copyOut(m_items.find(textOf(strKey)), pVal);
}

HRESULT MOPEffectorMap::get_count(LONG *pVal) {
    return readValue(LONG(m_items.size()), pVal);
}

HRESULT MOPEffectorMap::remove(BSTR strKey) {
    m_items.erase(textOf(strKey));
    return S_OK;
}

HRESULT MOPEffectorMap::removeAllItem() {
    m_items.clear();
    return S_OK;
}

const DispatchTable &MOPEffectorMap::dispatchTable() {
    using I = _MOPEffectorMap;
    static const DispatchTable table{
        disp::call(u"add", 1, disp::Method, &I::add),
        disp::call(u"item", DISPID_VALUE, disp::Get, &I::get_item),
        disp::call(u"count", 2, disp::Get, &I::get_count),
        disp::command(u"remove", 3, &I::remove),
        disp::command(u"removeAllItem", 4, &I::removeAllItem),
    };
    return table;
}

// ---- MOPEffectors ----------------------------------------------------------------------

HRESULT MOPEffectors::add(_MOPEffector *varNewObj, _MOPEffector **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varNewObj)
        return S_OK;
    m_items.emplace_back(varNewObj);
    return copyOut(varNewObj, lpResult);
}

HRESULT MOPEffectors::get_item(LONG nIndex, _MOPEffector **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(m_items, nIndex))
        return fail(kBadIndex, u"kivMIDIParser.MOPEffectors", _MOPEffectors::iid, DISP_E_BADINDEX);
    return copyOut(m_items[std::size_t(nIndex)].get(), pVal);
}

HRESULT MOPEffectors::get_count(LONG *pVal) {
    return readValue(LONG(m_items.size()), pVal);
}

HRESULT MOPEffectors::remove(LONG nIndex) {
    if (!inRange(m_items, nIndex))
        return fail(kBadIndex, u"kivMIDIParser.MOPEffectors", _MOPEffectors::iid, DISP_E_BADINDEX);
    // Later members move down by one: after index 0 of 3 is removed, the former index 1 is at 0.
    m_items.erase(m_items.begin() + nIndex);
    return S_OK;
}

HRESULT MOPEffectors::get_NewEnum(IUnknown **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    auto enumerator = makeCom<EffectorEnumerator>(m_items);
    if (!enumerator)
        return E_OUTOFMEMORY;
    *pVal = enumerator->identity();
    // The pointer is already stored in pVal, so the reference held here is given up without a
    // Release and becomes the caller's.
    enumerator.detach();
    return S_OK;
}

const DispatchTable &MOPEffectors::dispatchTable() {
    using I = _MOPEffectors;
    // DISPID_NEWENUM is the id automation clients ask for when they start a For Each loop.
    static const DispatchTable table{
        disp::call(u"add", 1, disp::Method, &I::add),
        disp::call(u"item", DISPID_VALUE, disp::Get, &I::get_item),
        disp::call(u"count", 2, disp::Get, &I::get_count),
        disp::command(u"remove", 3, &I::remove),
        disp::call(u"NewEnum", DISPID_NEWENUM, disp::Get, &I::get_NewEnum),
    };
    return table;
}

// ---- MOPStreams --------------------------------------------------------------------------

HRESULT MOPStreams::add(_MOPStream *obj, _MOPStream **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!obj)
        return S_OK;
    m_items.emplace_back(obj);
    return copyOut(obj, lpResult);
}

HRESULT MOPStreams::get_item(LONG *nIndex, _MOPStream **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    // The index comes by reference here, and a null pointer is treated like an index out of range.
    if (!nIndex || !inRange(m_items, *nIndex))
        return fail(kBadIndex, u"kivMIDIParser.MOPStreams", _MOPStreams::iid, DISP_E_BADINDEX);
    return copyOut(m_items[std::size_t(*nIndex)].get(), pVal);
}

HRESULT MOPStreams::get_count(LONG *pVal) {
    return readValue(LONG(m_items.size()), pVal);
}

HRESULT MOPStreams::remove(LONG *nIndex) {
    if (!nIndex || !inRange(m_items, *nIndex))
        return fail(kBadIndex, u"kivMIDIParser.MOPStreams", _MOPStreams::iid, DISP_E_BADINDEX);
    m_items.erase(m_items.begin() + *nIndex);
    return S_OK;
}

const DispatchTable &MOPStreams::dispatchTable() {
    using I = _MOPStreams;
    static const DispatchTable table{
        disp::call(u"add", 1, disp::Method, &I::add),
        disp::call(u"item", DISPID_VALUE, disp::Get, &I::get_item),
        disp::call(u"count", 2, disp::Get, &I::get_count),
        disp::command(u"remove", 3, &I::remove),
    };
    return table;
}

// ---- MOPAlias, MOPAliases ---------------------------------------------------------------------

const DispatchTable &MOPAlias::dispatchTable() {
    using I = _MOPAlias;
    static const DispatchTable table{
        disp::put(u"entryName", 1, disp::PutValue, &I::put_entryName),
        disp::call(u"entryName", 1, disp::Get, &I::get_entryName),
    };
    return table;
}

HRESULT MOPAliases::add(_MOPAlias *objNewMember, _MOPAlias **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!objNewMember)
        return S_OK;
    m_items.emplace_back(objNewMember);
    return copyOut(objNewMember, lpResult);
}

HRESULT MOPAliases::get_item(LONG nIndex, _MOPAlias **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    // A bad index is not an error here, unlike in the other lists: the result stays null with
    // S_OK.
    return inRange(m_items, nIndex) ? copyOut(m_items[std::size_t(nIndex)].get(), pVal) : S_OK;
}

HRESULT MOPAliases::get_count(LONG *pVal) {
    return readValue(LONG(m_items.size()), pVal);
}

const DispatchTable &MOPAliases::dispatchTable() {
    using I = _MOPAliases;
    static const DispatchTable table{
        disp::call(u"add", 1, disp::Method, &I::add),
        disp::call(u"item", DISPID_VALUE, disp::Get, &I::get_item),
        disp::call(u"count", 2, disp::Get, &I::get_count),
    };
    return table;
}

// ---- NoteValues ---------------------------------------------------------------------------------

HRESULT NoteValues::get_item(BSTR strKey, BSTR *pVal) {
    // A removed key still has its entry and old text, so present must be tested too; both cases
    // read as an empty mop element.
    auto it = m_values.find(foldKey(textOf(strKey)));
    return it == m_values.end() || !it->second.present ? readText(u"<mop/>", pVal)
                                                       : readText(it->second.text, pVal);
}

HRESULT NoteValues::add(BSTR strValue, BSTR strKey, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    // Creates an absent entry for a new key, so new and removed keys take the same path below. A
    // text already present is kept: adding A, then B, under one key gives true, then false, and
    // item reads A until the key is removed.
    Entry &entry = m_values[foldKey(textOf(strKey))];
    const bool stored = !entry.present;
    if (stored) {
        entry.text.assign(textOf(strValue));
        entry.present = true;
    }
    *lpResult = toVariantBool(stored);
    return S_OK;
}

HRESULT NoteValues::remove(BSTR strKey, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    auto it = m_values.find(foldKey(textOf(strKey)));
    // True only when a text was present, so a second remove of the same key returns false.
    const bool removed = it != m_values.end() && it->second.present;
    if (removed)
        it->second.present = false;
    *lpResult = toVariantBool(removed);
    return S_OK;
}

const DispatchTable &NoteValues::dispatchTable() {
    using I = _NoteValues;
    static const DispatchTable table{
        disp::call(u"item", 1, disp::Get, &I::get_item),
        disp::call(u"add", 2, disp::Method, &I::add),
        disp::call(u"remove", 3, disp::Method, &I::remove),
    };
    return table;
}

} // namespace kiv::midi
