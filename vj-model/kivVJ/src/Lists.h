// The small lists through which callers hand values to the library: the
// descriptions of the list types, the schema map, row selections, resource
// replacements and field positions.
#pragma once

#include "Common.h"

#include <unordered_map>

namespace kiv::vj {

class VJPLCreationParameters final
    : public kiv::com::ComObject<VJPLCreationParameters, _VJPLCreationParameters,
                                 ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLCreationParameters;
    static constexpr IID errorInfoIid = _VJPLCreationParameters::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(_VJPLCreationParameter *objNewMember, _VJPLCreationParameter **lpResult) override;
    HRESULT get_item(LONG nIndex, _VJPLCreationParameter **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(LONG nIndex) override;

  private:
    std::vector<ComPtr<_VJPLCreationParameter>> m_members;
};

class kivVJSchemaNamedMap final
    : public kiv::com::ComObject<kivVJSchemaNamedMap, _kivVJSchemaNamedMap, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJSchemaNamedMap;
    static constexpr IID errorInfoIid = _kivVJSchemaNamedMap::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(BSTR strPath, IKWBSchema *varSchema, IKWBSchema **lpResult) override;
    HRESULT getNamedItem(BSTR strKey, IKWBSchema **lpResult) override;
    HRESULT get_item(LONG nIndex, IKWBSchema **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(IKWBSchema *varSchema, VARIANT_BOOL *lpResult) override;

  private:
    KeyedList<IKWBSchema> m_schemas;
};

class VJPLRowMoveParameter final
    : public kiv::com::ComObject<VJPLRowMoveParameter, _VJPLRowMoveParameter, ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLRowMoveParameter;
    static constexpr IID errorInfoIid = _VJPLRowMoveParameter::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(LONG nRowIndex, LONG *lpResult) override;
    HRESULT get_item(LONG nIndex, LONG *pVal) override;
    HRESULT get_count(LONG *pVal) override;

  private:
    std::vector<LONG> m_indexes;
};

class VJPLReplacementResource final
    : public kiv::com::ComObject<VJPLReplacementResource, _VJPLReplacementResource,
                                 ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLReplacementResource;
    static constexpr IID errorInfoIid = _VJPLReplacementResource::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT put_value(BSTR newVal) override {
        m_value = textOf(newVal);
        return S_OK;
    }
    HRESULT get_value(BSTR *pVal) override { return readText(m_value, pVal); }

    const std::u16string &text() const { return m_value; }
    // The key add gave the member.
    const std::u16string &key() const { return m_key; }
    void setKey(std::u16string key) { m_key = std::move(key); }

  private:
    std::u16string m_value;
    std::u16string m_key;
};

class VJPLReplacementResources final
    : public kiv::com::ComObject<VJPLReplacementResources, _VJPLReplacementResources,
                                 ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLReplacementResources;
    static constexpr IID errorInfoIid = _VJPLReplacementResources::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(BSTR value, BSTR strKey, _VJPLReplacementResource **lpResult) override;
    HRESULT getNamedItem(BSTR strKey, _VJPLReplacementResource **pVal) override;

    // The value getNamedItem's member for `key` holds, null for none,
    // without a BSTR or a key made per lookup: `folded` is the caller's room
    // for the folded key.
    const std::u16string *valueOf(std::u16string_view key, std::u16string *folded) const;

  private:
    // The member of a key compared as it is first, then without case: two
    // paths that differ only in case name two files on this system's disks,
    // while a path in another case than any key still finds the first key
    // of its case-less form, as on Windows.
    _VJPLReplacementResource *find(std::u16string_view key, std::u16string *folded) const;

    // Every member is a VJPLReplacementResource that add made; by case-less
    // key the first of each.
    KeyedList<_VJPLReplacementResource> m_items;
    // The members whose keys differ from an earlier one's only in case.
    std::unordered_map<std::u16string, ComPtr<_VJPLReplacementResource>> m_caseVariants;
};

class VJFRParameter final
    : public kiv::com::ComObject<VJFRParameter, _VJFRParameter, ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJFRParameter;
    static constexpr IID errorInfoIid = _VJFRParameter::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(VARIANT nVal, LONG *lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT get_item(LONG nIndex, LONG *pVal) override;

  private:
    std::vector<LONG> m_values;
};

} // namespace kiv::vj
