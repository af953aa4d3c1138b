/*
 * Implements the small COM collections over vectors and keyed lists, with one dispatch table per
 * class for late-bound callers. Object results carry a reference for the caller. An index outside
 * the list is an error, while an unknown key or a null member is a success that answers null.
 * Indexes start at 0. VJPLReplacementResources is the special case: it spreads its members over
 * two stores so that keys differing only in case can live side by side.
 */
#include "Lists.h"

#include "Dispatch.h"

namespace kiv::vj {

namespace {

// For three members 0 to 2 pass, while 3 and -1 fail; an empty list accepts no index. The sign is
// tested before the conversion to an unsigned type.
bool inRange(LONG index, std::size_t size) {
    return index >= 0 && std::size_t(index) < size;
}

} // namespace

// ---- VJPLCreationParameters ------------------------------------------------------

const DispatchTable &VJPLCreationParameters::dispatchTable() {
    using C = VJPLCreationParameters::DefaultInterface;
    // Built once, on the first call. DISPID_VALUE makes item the default member, so a script can
    // index the object directly.
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"count", 2, kGet, &C::get_count),
        member(u"remove", 3, kMethod, &C::remove),
    };
    return table;
}

HRESULT VJPLCreationParameters::add(_VJPLCreationParameter *objNewMember,
                                    _VJPLCreationParameter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // A null member is not stored and is no error; the caller sees a null result.
    if (!objNewMember)
        return S_OK;
    // The same object may be added more than once; each add makes an entry of its own.
    m_members.emplace_back(objNewMember);
    return m_members.back().copyTo(lpResult);
}

HRESULT VJPLCreationParameters::get_item(LONG nIndex, _VJPLCreationParameter **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(nIndex, m_members.size()))
        return indexOutOfRange(u"kivVJ.VJPLCreationParameters", errorInfoIid);
    return m_members[std::size_t(nIndex)].copyTo(pVal);
}

HRESULT VJPLCreationParameters::get_count(LONG *pVal) {
    return readValue(LONG(m_members.size()), pVal);
}

HRESULT VJPLCreationParameters::remove(LONG nIndex) {
    if (!inRange(nIndex, m_members.size()))
        return indexOutOfRange(u"kivVJ.VJPLCreationParameters", errorInfoIid);
    // Later members move down by one: after removing 0, the former member 1 answers to 0.
    m_members.erase(m_members.begin() + nIndex);
    return S_OK;
}

// ---- kivVJSchemaNamedMap -------------------------------------------------------

const DispatchTable &kivVJSchemaNamedMap::dispatchTable() {
    using C = kivVJSchemaNamedMap::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"getNamedItem", 2, kMethod, &C::getNamedItem),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"count", 3, kGet, &C::get_count),
        member(u"remove", 4, kMethod, &C::remove),
    };
    return table;
}

HRESULT kivVJSchemaNamedMap::add(BSTR strPath, IKWBSchema *varSchema, IKWBSchema **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string key = textOf(strPath);
    // The first schema under a path stays. A second add returns that one and ignores varSchema,
    // even a null one, so the caller must go on with the result and not with what it passed in.
    if (IKWBSchema *existing = m_schemas.find(key)) {
        existing->AddRef();
        *lpResult = existing;
        return S_OK;
    }
    if (!varSchema)
        return S_OK;
    m_schemas.insert(key, ComPtr<IKWBSchema>(varSchema));
    // This reference belongs to the caller, apart from the one the list holds.
    varSchema->AddRef();
    *lpResult = varSchema;
    return S_OK;
}

HRESULT kivVJSchemaNamedMap::getNamedItem(BSTR strKey, IKWBSchema **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = m_schemas.find(kiv::com::bstrView(strKey));
    // The lookup hands out a plain pointer, so the caller's reference is added here. An unknown
    // key leaves null and still succeeds.
    if (*lpResult)
        (*lpResult)->AddRef();
    return S_OK;
}

HRESULT kivVJSchemaNamedMap::get_item(LONG nIndex, IKWBSchema **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!inRange(nIndex, m_schemas.size()))
        return indexOutOfRange(u"kivVJ.kivVJSchemaNamedMap", errorInfoIid);
    return m_schemas.at(std::size_t(nIndex)).copyTo(pVal);
}

HRESULT kivVJSchemaNamedMap::get_count(LONG *pVal) {
    return readValue(LONG(m_schemas.size()), pVal);
}

// Finds the entry by the schema's own schemaPath, not by object identity or by the strPath given
// to add. A schema stored under a different path is therefore not found through this call.
HRESULT kivVJSchemaNamedMap::remove(IKWBSchema *varSchema, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!varSchema)
        return S_OK;
    Bstr path;
    HRESULT hr = varSchema->get_schemaPath(path.put());
    if (FAILED(hr))
        return hr;
    *lpResult = kiv::com::toVariantBool(m_schemas.erase(path.view()));
    return S_OK;
}

// ---- VJPLRowMoveParameter --------------------------------------------------------

const DispatchTable &VJPLRowMoveParameter::dispatchTable() {
    using C = VJPLRowMoveParameter::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"count", 2, kGet, &C::get_count),
    };
    return table;
}

HRESULT VJPLRowMoveParameter::add(LONG nRowIndex, LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    // Values are kept in the order given, with duplicates and without a range check. The answer is
    // the new count, not an index: the first add returns 1, and that value is then read with item
    // 0.
    m_indexes.push_back(nRowIndex);
    *lpResult = LONG(m_indexes.size());
    return S_OK;
}

HRESULT VJPLRowMoveParameter::get_item(LONG nIndex, LONG *pVal) {
    if (!pVal)
        return E_POINTER;
    if (!inRange(nIndex, m_indexes.size()))
        return indexOutOfRange(u"kivVJ.VJPLRowMoveParameter", errorInfoIid);
    *pVal = m_indexes[std::size_t(nIndex)];
    return S_OK;
}

HRESULT VJPLRowMoveParameter::get_count(LONG *pVal) {
    return readValue(LONG(m_indexes.size()), pVal);
}

// ---- VJPLReplacementResource(s) ------------------------------------------------

const DispatchTable &VJPLReplacementResource::dispatchTable() {
    using C = VJPLReplacementResource::DefaultInterface;
    // Writing and reading share one name and id; the kind of call picks between them.
    static const DispatchTable table{
        member(u"value", 1, kPut, &C::put_value),
        member(u"value", 1, kGet, &C::get_value),
    };
    return table;
}

const DispatchTable &VJPLReplacementResources::dispatchTable() {
    using C = VJPLReplacementResources::DefaultInterface;
    // Here the lookup by key is the default member, in place of an index.
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"getNamedItem", DISPID_VALUE, kGet, &C::getNamedItem),
    };
    return table;
}

HRESULT VJPLReplacementResources::add(BSTR value, BSTR strKey,
                                      _VJPLReplacementResource **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // SysStringLen gives 0 for a null BSTR, so null and empty text are treated alike: nothing is
    // stored and the result stays null.
    if (SysStringLen(value) == 0 || SysStringLen(strKey) == 0)
        return S_OK;
    auto item = kiv::com::makeCom<VJPLReplacementResource>();
    if (!item)
        return E_OUTOFMEMORY;
    item->put_value(value);
    item->setKey(textOf(strKey));
    // Refers to the item's own copy of the key, which typed keeps alive to the end of the method.
    const std::u16string &key = item->key();
    ComPtr<_VJPLReplacementResource> typed(item.get());
    // A key taken already keeps its first value, and nothing is answered;
    // one in another case is kept beside it. Insert tells a taken key, so a
    // new one is looked up once.
    if (!m_items.insert(key, typed)) {
        // The cast relies on add being the only place that fills m_items. Adding "A.swf", "a.swf"
        // and "a.swf" again puts the first in m_items and the second in m_caseVariants; the third
        // is refused by try_emplace and answers null.
        const auto *first = static_cast<const VJPLReplacementResource *>(m_items.find(key));
        if (first->key() == key || !m_caseVariants.try_emplace(key, typed).second)
            return S_OK;
    }
    return typed.copyTo(lpResult);
}

// Returns a borrowed pointer, which getNamedItem has to AddRef before handing it out. folded is
// written only when the second step is reached.
_VJPLReplacementResource *VJPLReplacementResources::find(std::u16string_view key,
                                                         std::u16string *folded) const {
    if (key.empty())
        return nullptr;
    // Exact variants must come first, since the folded lookup would answer with the first member
    // instead. With "A" and "a" stored in that order, "a" is found here, and "A" falls through to
    // the folded search. The empty test spares the usual case a string copy.
    if (!m_caseVariants.empty())
        if (auto variant = m_caseVariants.find(std::u16string(key));
            variant != m_caseVariants.end())
            return variant->second.get();
    foldKeyInto(key, folded);
    return m_items.findFolded(*folded);
}

HRESULT VJPLReplacementResources::getNamedItem(BSTR strKey, _VJPLReplacementResource **pVal) {
    if (!pVal)
        return E_POINTER;
    std::u16string folded;
    *pVal = find(textOf(strKey), &folded);
    if (*pVal)
        (*pVal)->AddRef();
    return S_OK;
}

// The pointer leads into the member itself, so it holds only while that member lives and its value
// is not set again.
const std::u16string *VJPLReplacementResources::valueOf(std::u16string_view key,
                                                        std::u16string *folded) const {
    const _VJPLReplacementResource *item = find(key, folded);
    return item ? &static_cast<const VJPLReplacementResource *>(item)->text() : nullptr;
}

// ---- VJFRParameter ------------------------------------------------------------------

const DispatchTable &VJFRParameter::dispatchTable() {
    using C = VJFRParameter::DefaultInterface;
    static const DispatchTable table{
        member(u"add", 1, kMethod, &C::add),
        member(u"count", 2, kGet, &C::get_count),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
    };
    return table;
}

HRESULT VJFRParameter::add(VARIANT nVal, LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = 0;
    Variant converted;
    // Takes whatever converts to a 32-bit integer, so the text "3" is stored as 3. Every
    // conversion failure is reported as a type mismatch, whatever its own code was.
    HRESULT hr = VariantChangeType(&converted, &nVal, 0, VT_I4);
    if (FAILED(hr))
        return failure(DISP_E_TYPEMISMATCH, u"フィールド位置は整数で指定してください。",
                       u"kivVJ.VJFRParameter", errorInfoIid);
    // On success the result stays 0; unlike VJPLRowMoveParameter::add, this one does not answer
    // the count.
    m_values.push_back(converted.lVal);
    return S_OK;
}

HRESULT VJFRParameter::get_count(LONG *pVal) {
    return readValue(LONG(m_values.size()), pVal);
}

HRESULT VJFRParameter::get_item(LONG nIndex, LONG *pVal) {
    if (!pVal)
        return E_POINTER;
    if (!inRange(nIndex, m_values.size()))
        return indexOutOfRange(u"kivVJ.VJFRParameter", errorInfoIid);
    *pVal = m_values[std::size_t(nIndex)];
    return S_OK;
}

} // namespace kiv::vj
