// What a generation works with: the ordered parameters, the hint that turns
// them into placeholder texts, and the counters of the signal gate.
#pragma once

#include "Common.h"

#include <unordered_map>
#include <vector>

namespace kiv::midi {

class GenerateParameters final
    : public ComObject<GenerateParameters, _GenerateParameters, ISupportErrorInfo>,
      public SelfQuery<GenerateParameters> {
  public:
    static constexpr IID errorInfoIid = _GenerateParameters::iid;
    static constexpr IID selfIid = kiv::com::guid("{CC9FD125-1359-49F4-9896-FDE9D986CAFF}");
    static const DispatchTable &dispatchTable();

    HRESULT add(BSTR strKey, BSTR strValue) override;
    HRESULT get_item(BSTR strKey, BSTR *pVal) override;
    HRESULT clone(_GenerateParameters **lpResult) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT get_keyCount(LONG *pVal) override;
    HRESULT getKeyItem(LONG nIndex, BSTR *lpResult) override;

    // For the hint, without copies: the names in the order added, and the
    // value stored under a name already folded (null when absent). Values
    // are never replaced or removed, so a pointer stays good while this
    // object lives.
    const std::vector<Bstr> &keys() const { return m_keys; }
    const Bstr *valueOf(const std::u16string &folded) const {
        auto it = m_values.find(folded);
        return it == m_values.end() ? nullptr : &it->second;
    }

  private:
    std::vector<Bstr> m_keys;
    std::unordered_map<std::u16string, Bstr> m_values;
};

class MOPGenerateHint final
    : public ComObject<MOPGenerateHint, _MOPGenerateHint, ISupportErrorInfo>,
      public SelfQuery<MOPGenerateHint> {
  public:
    static constexpr IID errorInfoIid = _MOPGenerateHint::iid;
    static constexpr IID selfIid = kiv::com::guid("{5EADE108-4651-4C8A-8334-9C59BE4DA7DB}");
    static const DispatchTable &dispatchTable();

    MOPGenerateHint();

    HRESULT get_parameters(_GenerateParameters **pVal) override;
    HRESULT putref_parameters(_GenerateParameters *newVal) override;
    HRESULT replaceMovieTarget(BSTR expression, BSTR *lpResult) override;
    HRESULT replaceGeneric(BSTR expression, BSTR *lpResult) override;
    HRESULT updateParameterString() override;

    // What the replacements of this hint depend on, for a template stream
    // that keeps its last text: the placeholder texts of the target, and the
    // parameters "$[name]" reads (null while the empty set is still due).
    std::u16string_view targetAttribute() const { return m_targetAttribute; }
    std::u16string_view parametersElement() const { return m_parametersElement; }
    _GenerateParameters *parameters() const { return m_parameters.get(); }
    bool emptyParametersDue() const { return m_emptyParametersDue; }

  private:
    // The "$[name]" replacements over the parameters of this module.
    HRESULT replaceGenericOwn(const GenerateParameters &own, std::u16string_view expression,
                              BSTR *lpResult);

    // A hint is made for every message and most have their parameters put
    // at once: the empty set a new hint holds is made only when asked for.
    bool m_emptyParametersDue = true;
    ComPtr<_GenerateParameters> m_parameters;
    std::u16string m_parametersElement;
    std::u16string m_targetAttribute;
    // Working texts of the replacements, kept for their capacity.
    std::u16string m_text;
    std::u16string m_spare;
    std::u16string m_pattern;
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

class MOPSignalGate final : public ComObject<MOPSignalGate, _MOPSignalGate, ISupportErrorInfo>,
                            public SelfQuery<MOPSignalGate> {
  public:
    static constexpr IID errorInfoIid = _MOPSignalGate::iid;
    // Its counters are never replaced once made, so streams and effectors
    // may keep the ones they found.
    static constexpr IID selfIid = kiv::com::guid("{F2B7235D-3A04-4C54-BAAC-59CBF868845F}");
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
// The same into `out` (which must not overlap `text`), reusing its capacity.
void replaceAllInto(std::u16string &out, std::u16string_view text, std::u16string_view pattern,
                    std::u16string_view replacement);

} // namespace kiv::midi
