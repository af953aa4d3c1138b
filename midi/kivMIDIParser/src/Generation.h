// What a generation works with: the ordered parameters, the hint that turns
// them into placeholder texts, and the counters of the signal gate.
#pragma once

#include "Common.h"

#include <unordered_map>
#include <vector>

namespace kiv::midi {

class GenerateParameters final
    : public ComObject<GenerateParameters, _GenerateParameters, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _GenerateParameters::iid;
    static const DispatchTable &dispatchTable();

    HRESULT add(BSTR strKey, BSTR strValue) override;
    HRESULT get_item(BSTR strKey, BSTR *pVal) override;
    HRESULT clone(_GenerateParameters **lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT get_keyCount(LONG *pVal) override;
    HRESULT getKeyItem(LONG nIndex, BSTR *lpResult) override;

  private:
    std::vector<Bstr> m_keys;
    std::unordered_map<std::u16string, Bstr> m_values;
};

class MOPGenerateHint final
    : public ComObject<MOPGenerateHint, _MOPGenerateHint, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPGenerateHint::iid;
    static const DispatchTable &dispatchTable();

    MOPGenerateHint();

    HRESULT get_parameters(_GenerateParameters **pVal) override;
    HRESULT putref_parameters(_GenerateParameters *newVal) override;
    HRESULT replaceMovieTarget(BSTR expression, BSTR *lpResult) override;
    HRESULT replaceGeneric(BSTR expression, BSTR *lpResult) override;
    HRESULT updateParameterString() override;

  private:
    ComPtr<_GenerateParameters> m_parameters;
    std::u16string m_parametersElement;
    std::u16string m_targetAttribute;
};

class StreamRefCounter final
    : public ComObject<StreamRefCounter, _StreamRefCounter, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _StreamRefCounter::iid;
    static const DispatchTable &dispatchTable();

    HRESULT get_count(LONG *pVal) override { return readValue(m_count, pVal); }
    HRESULT inclement(LONG *lpResult) override;
    HRESULT declement(LONG *lpResult) override;
    HRESULT resetCount(LONG *lpResult) override;

    LONG count() const { return m_count; }

  private:
    LONG m_count = 0;
};

class MOPSignalGate final : public ComObject<MOPSignalGate, _MOPSignalGate, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPSignalGate::iid;
    static const DispatchTable &dispatchTable();

    HRESULT getLinkCounter(BSTR strLinkName, _StreamRefCounter **lpResult) override;
    HRESULT resetSignal(VARIANT_BOOL *lpResult) override;
    HRESULT getSignalCounterHandle(BSTR *lpResult) override;
    HRESULT getSignalCounter(BSTR strHandle, _StreamRefCounter **lpResult) override;

  private:
    std::unordered_map<std::u16string, ComPtr<StreamRefCounter>> m_signalCounters;
    LONG m_nextHandle = 1;
    std::unordered_map<std::u16string, ComPtr<StreamRefCounter>> m_linkCounters;
};

// Every occurrence of `pattern` in `text` replaced, left to right, without
// overlaps; letter case counts.
std::u16string replaceAll(std::u16string_view text, std::u16string_view pattern,
                          std::u16string_view replacement);

} // namespace kiv::midi
