// The effectors: the do-nothing effector, the effector proper with its
// value table, and the gate wrapper that drives the link counters.
#pragma once

#include "Collections.h"

namespace kiv::midi {

// The do-nothing effector.
class MOPEffector final : public ComObject<MOPEffector, _MOPEffector, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPEffector::iid;
    static const DispatchTable &dispatchTable();

    HRESULT putref_aliases(_MOPAliases *) override { return S_OK; }
    HRESULT get_aliases(_MOPAliases **pVal) override {
        return readObject(ComPtr<_MOPAliases>(), pVal);
    }
    HRESULT put_Value(LONG) override { return S_OK; }
    HRESULT get_Value(LONG *pVal) override { return readValue(LONG(0), pVal); }
    HRESULT get_MaxValue(LONG *pVal) override { return readValue(LONG(0), pVal); }
    HRESULT get_parameters(_GenerateParameters **pVal) override {
        return readObject(ComPtr<_GenerateParameters>(), pVal);
    }
    HRESULT putref_parameters(_GenerateParameters *) override { return S_OK; }
    HRESULT getMOPStream(_MOPStream **lpResult) override {
        return readObject(ComPtr<_MOPStream>(), lpResult);
    }
    HRESULT get_streams(_MOPStreams **pVal) override {
        return readObject(ComPtr<_MOPStreams>(), pVal);
    }
    HRESULT putref_streams(_MOPStreams *) override { return S_OK; }
    HRESULT put_entryName(BSTR) override { return S_OK; }
    HRESULT get_entryName(BSTR *pVal) override { return readText(u"", pVal); }
    HRESULT clone(VARIANT_BOOL, _MOPEffector **lpResult) override {
        return readObject(ComPtr<_MOPEffector>(), lpResult);
    }
    HRESULT get_effectorType(effectorType *pVal) override { return readValue(etNone, pVal); }
    HRESULT put_effectorType(effectorType) override { return S_OK; }
    HRESULT get_nameSpace(BSTR *pVal) override { return readText(u"", pVal); }
    HRESULT put_nameSpace(BSTR) override { return S_OK; }
};

class EffectorImpl final
    : public ComObject<EffectorImpl, _EffectorImpl, _MOPEffector, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _EffectorImpl::iid;
    static const DispatchTable &dispatchTable();

    HRESULT putref_aliases(_MOPAliases *newVal) override;
    HRESULT get_aliases(_MOPAliases **pVal) override { return readObject(m_aliases, pVal); }
    HRESULT put_Value(LONG newVal) override { return assign(&m_value, newVal); }
    HRESULT get_Value(LONG *pVal) override { return readValue(m_value, pVal); }
    HRESULT get_MaxValue(LONG *pVal) override { return readValue(m_maxValue, pVal); }
    HRESULT put_MaxValue(LONG newVal) override { return assign(&m_maxValue, newVal); }
    HRESULT get_MinValue(LONG *pVal) override { return readValue(m_minValue, pVal); }
    HRESULT put_MinValue(LONG newVal) override { return assign(&m_minValue, newVal); }
    HRESULT get_InitValue(LONG *pVal) override { return readValue(m_initValue, pVal); }
    HRESULT put_InitValue(LONG newVal) override { return assign(&m_initValue, newVal); }
    HRESULT get_parameters(_GenerateParameters **pVal) override {
        return readObject(m_parameters, pVal);
    }
    HRESULT putref_parameters(_GenerateParameters *newVal) override;
    HRESULT getMOPStream(_MOPStream **lpResult) override;
    HRESULT get_streams(_MOPStreams **pVal) override { return readObject(m_streams, pVal); }
    HRESULT putref_streams(_MOPStreams *newVal) override;
    HRESULT put_entryName(BSTR newVal) override { return writeText(&m_entryName, newVal); }
    HRESULT get_entryName(BSTR *pVal) override { return readText(m_entryName, pVal); }
    HRESULT clone(VARIANT_BOOL bDeep, _MOPEffector **lpResult) override;
    HRESULT get_effectorType(effectorType *pVal) override { return readValue(m_type, pVal); }
    HRESULT put_effectorType(effectorType newVal) override { return assign(&m_type, newVal); }
    HRESULT get_nameSpace(BSTR *pVal) override { return readText(m_nameSpace, pVal); }
    HRESULT put_nameSpace(BSTR newVal) override { return writeText(&m_nameSpace, newVal); }

  private:
    LONG m_value = 0;
    ComPtr<_MOPStreams> m_streams;
    LONG m_minValue = 0;
    LONG m_maxValue = 0;
    LONG m_initValue = 0;
    ComPtr<_GenerateParameters> m_parameters;
    Bstr m_entryName;
    effectorType m_type = etNone;
    ComPtr<_MOPAliases> m_aliases;
    Bstr m_nameSpace;
};

class EffectorImplGate final
    : public ComObject<EffectorImplGate, _EffectorImplGate, _MOPEffector, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _EffectorImplGate::iid;
    static const DispatchTable &dispatchTable();

    HRESULT putref_signalGate(_MOPSignalGate *newVal) override;
    HRESULT get_signalGate(_MOPSignalGate **pVal) override {
        return readObject(m_signalGate, pVal);
    }
    HRESULT put_targetValue(LONG newVal) override;
    HRESULT get_targetValue(LONG *pVal) override { return readValue(m_targetValue, pVal); }
    HRESULT get_effector(_MOPEffector **pVal) override { return readObject(m_effector, pVal); }
    HRESULT putref_effector(_MOPEffector *newVal) override;

    HRESULT putref_aliases(_MOPAliases *newVal) override;
    HRESULT get_aliases(_MOPAliases **pVal) override;
    HRESULT put_Value(LONG newVal) override;
    HRESULT get_Value(LONG *pVal) override;
    HRESULT get_MaxValue(LONG *pVal) override;
    HRESULT get_parameters(_GenerateParameters **pVal) override;
    HRESULT putref_parameters(_GenerateParameters *newVal) override;
    HRESULT getMOPStream(_MOPStream **lpResult) override;
    HRESULT get_streams(_MOPStreams **pVal) override;
    HRESULT putref_streams(_MOPStreams *newVal) override;
    HRESULT put_entryName(BSTR newVal) override;
    HRESULT get_entryName(BSTR *pVal) override;
    HRESULT clone(VARIANT_BOOL bDeep, _MOPEffector **lpResult) override;
    HRESULT get_effectorType(effectorType *pVal) override;
    HRESULT put_effectorType(effectorType newVal) override;
    HRESULT get_nameSpace(BSTR *pVal) override;
    HRESULT put_nameSpace(BSTR newVal) override;

  private:
    // The wrapped effector, or a do-nothing one while there is none.
    _MOPEffector *target() const { return m_effector ? m_effector.get() : m_nothing.get(); }

    ComPtr<_MOPEffector> m_effector;
    ComPtr<_MOPEffector> m_nothing = makeCom<MOPEffector>();
    LONG m_targetValue = 0;
    ComPtr<_MOPSignalGate> m_signalGate;
    Bstr m_signalHandle;
    // The counter under m_signalHandle, kept when the gate is this module's
    // (its counters are never replaced); looked up for every value otherwise.
    ComPtr<_StreamRefCounter> m_signal;
};

// The key under which an effector or alias of `type` is stored: etNone keeps
// the name, etNote takes its canonical number text, etControl keeps an
// "NRPN:" or "RPN:" prefix (exact letters) before the canonical number text
// of the rest; every other type gives "".
std::u16string normalizeEntryName(effectorType type, std::u16string_view name);

// A new EffectorImpl of `type` under the normalised name, with the value
// bounds of its type.
HRESULT createEffector(effectorType type, BSTR entryName, ComPtr<_MOPEffector> *result);

// Most entries a value table may have. Real tables have MaxValue + 1 (128)
// entries; a range end far beyond that would make the loader allocate
// without bound.
inline constexpr std::size_t kMaxValueTableEntries = 16384;

// A copy of `effector` (clone) whose streams are the value table built from
// the effector's stream list, which gets a terminate stream named after the
// copy's MaxValue appended (made with the library and signal gate). Fails
// for a stream list that is empty or missing and for a table beyond
// kMaxValueTableEntries.
HRESULT buildValueTable(_MOPEffector *effector, _MOPLibrary *library, _MOPSignalGate *signalGate,
                        ComPtr<_MOPEffector> *result);

} // namespace kiv::midi
