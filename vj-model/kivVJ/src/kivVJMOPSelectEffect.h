// The select-effect translator and the link slot selection.
#pragma once

#include "Common.h"

namespace kiv::vj {

class kivVJMOPSelectEffect final
    : public kiv::com::ComObject<kivVJMOPSelectEffect, _kivVJMOPSelectEffect, _kivVJMOPMethod,
                                 IkivVJMOPStateOnly, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPSelectEffect;
    static constexpr IID errorInfoIid = _kivVJMOPSelectEffect::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT addEffectName(BSTR strName, LONG nNumber, LONG *lpResult) override;
    HRESULT isEffectName(BSTR strName, VARIANT varItem, VARIANT_BOOL *lpResult) override;
    HRESULT getEffectNumber(BSTR strName, LONG *lpResult) override;
    HRESULT setEffectNumber(BSTR strName, LONG nNumber) override;

    HRESULT analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                              BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;
    HRESULT analyzeState(IDispatch *varMethod, IPlayListLibrary *varLibrary) override;

  private:
    // analyzedMOPMethod; its text only where `out` is given.
    HRESULT analyze(IDispatch *varMethod, std::u16string *out);
    // -1 when absent.
    LONG numberOf(std::u16string_view name) const;
    // The number of a name; nothing for a name that is not there.
    void setNumber(std::u16string_view name, LONG number);

    std::vector<std::pair<std::u16string, LONG>> m_names;
    std::unordered_map<std::u16string, std::size_t> m_index; // by folded name
};

class kivVJMOPSelectLink final
    : public kiv::com::ComObject<kivVJMOPSelectLink, _kivVJMOPSelectLink, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPSelectLink;
    static constexpr IID errorInfoIid = _kivVJMOPSelectLink::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kivVJMOPSelectLink();

    HRESULT get_count(LONG *pVal) override;
    HRESULT get_item(LONG nIndex, BSTR *pVal) override;
    HRESULT getNamedItem(BSTR strKey, BSTR *lpResult) override;
    HRESULT swapSelection(BSTR strKey1, BSTR strKey2, VARIANT_BOOL *lpResult) override;

  private:
    // The entry of a key; null when the key is no entry key.
    std::u16string *entry(std::u16string_view key);

    std::vector<std::pair<std::u16string, std::u16string>> m_entries;
};

} // namespace kiv::vj
