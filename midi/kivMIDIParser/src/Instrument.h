// The instrument of one loaded project and the factory that makes it and
// loads effector definition files into it.
#pragma once

#include "Collections.h"
#include "Trove2.h"
#include "kivLogging.h"

namespace kiv::midi {

// Holds the parts of one instrument: setters store a reference and getters hand it out, with the
// object parts null until MOPInstrumentFactory::create() or another caller sets them. Modulation
// has no field of its own. Its two properties work on entry "1" of m_control and m_controlMOP, so
// they follow whichever map is set at that moment.
class MOPInstrument final : public ComObject<MOPInstrument, _MOPInstrument, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPInstrument::iid;
    static const DispatchTable &dispatchTable();

    HRESULT putref_signalGate(_MOPSignalGate *newVal) override {
        return assign(&m_signalGate, newVal);
    }
    HRESULT get_signalGate(_MOPSignalGate **pVal) override {
        return readObject(m_signalGate, pVal);
    }
    HRESULT putref_control(_MOPEffectorMap *newVal) override { return assign(&m_control, newVal); }
    HRESULT get_control(_MOPEffectorMap **pVal) override { return readObject(m_control, pVal); }
    HRESULT putref_controlMOP(_NoteValues *newVal) override {
        return assign(&m_controlMOP, newVal);
    }
    HRESULT get_controlMOP(_NoteValues **pVal) override { return readObject(m_controlMOP, pVal); }
    HRESULT putref_noteMOP(_NoteValues *newVal) override { return assign(&m_noteMOP, newVal); }
    HRESULT get_noteMOP(_NoteValues **pVal) override { return readObject(m_noteMOP, pVal); }
    // Kept as text in the instrument itself, whereas modulationMOP goes to the table in
    // m_controlMOP.
    HRESULT put_pitchbendMOP(BSTR newVal) override { return writeText(&m_pitchbendMOP, newVal); }
    HRESULT get_pitchbendMOP(BSTR *pVal) override { return readText(m_pitchbendMOP, pVal); }
    HRESULT put_modulationMOP(BSTR newVal) override;
    HRESULT get_modulationMOP(BSTR *pVal) override;
    HRESULT putref_modulation(_MOPEffector *newVal) override;
    HRESULT get_modulation(_MOPEffector **pVal) override;
    HRESULT putref_pitchbend(_MOPEffector *newVal) override { return assign(&m_pitchbend, newVal); }
    HRESULT get_pitchbend(_MOPEffector **pVal) override { return readObject(m_pitchbend, pVal); }
    HRESULT putref_note(_MOPEffectorMap *newVal) override { return assign(&m_note, newVal); }
    HRESULT get_note(_MOPEffectorMap **pVal) override { return readObject(m_note, pVal); }
    HRESULT putref_library(_MOPLibrary *newVal) override { return assign(&m_library, newVal); }
    HRESULT get_library(_MOPLibrary **pVal) override { return readObject(m_library, pVal); }

  private:
    // The same library as in the factory that made the instrument; link effectors register their
    // streams in its stream map.
    ComPtr<_MOPLibrary> m_library;
    ComPtr<_MOPEffectorMap> m_note;
    // One effector, not a map, so each pitch bend definition that is loaded replaces the one
    // before.
    ComPtr<_MOPEffector> m_pitchbend;
    Bstr m_pitchbendMOP;
    ComPtr<_NoteValues> m_noteMOP;
    ComPtr<_NoteValues> m_controlMOP;
    ComPtr<_MOPEffectorMap> m_control;
    ComPtr<_MOPSignalGate> m_signalGate;
};

// Carries the settings that loading depends on. Without the effector, stream or alias schema a
// load fails, while a missing parameter schema leaves the nested parameters unread. One factory
// can make several instruments, each with the library and gate that are set when create() is
// called.
class MOPInstrumentFactory final
    : public ComObject<MOPInstrumentFactory, _MOPInstrumentFactory, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPInstrumentFactory::iid;
    static const DispatchTable &dispatchTable();

    MOPInstrumentFactory();

    HRESULT putref_logger(IDispatch *newVal) override;
    HRESULT get_logger(IDispatch **pVal) override { return readObject(m_logger, pVal); }
    HRESULT putref_signalGate(_MOPSignalGate *newVal) override {
        return assign(&m_signalGate, newVal);
    }
    HRESULT get_signalGate(_MOPSignalGate **pVal) override {
        return readObject(m_signalGate, pVal);
    }
    HRESULT putref_parameterSchema(IDispatch *newVal) override;
    HRESULT get_parameterSchema(IDispatch **pVal) override {
        return readObject(m_parameterSchema, pVal);
    }
    HRESULT putref_aliasSchema(IDispatch *newVal) override;
    HRESULT get_aliasSchema(IDispatch **pVal) override { return readObject(m_aliasSchema, pVal); }
    HRESULT putref_library(IDispatch *newVal) override;
    HRESULT get_library(IDispatch **pVal) override { return readObject(m_library, pVal); }
    HRESULT putref_effectorSchema(IDispatch *newVal) override;
    HRESULT get_effectorSchema(IDispatch **pVal) override {
        return readObject(m_effectorSchema, pVal);
    }
    HRESULT putref_streamSchema(IDispatch *newVal) override;
    HRESULT get_streamSchema(IDispatch **pVal) override { return readObject(m_streamSchema, pVal); }
    HRESULT create(_MOPInstrument **lpResult) override;
    // The instrument has to bring a note map, a control map or a library with a stream map when
    // the file has effectors for them. *lpResult becomes VARIANT_TRUE after the last effector is
    // attached.
    HRESULT loadXML(_MOPInstrument *varInstrument, BSTR strSource, VARIANT_BOOL *lpResult) override;

  private:
    void debug(std::u16string_view text);
    // A null list with `why` saying what is missing or did not load.
    HRESULT loadEffectors(BSTR source, _MOPSignalGate *signalGate, ComPtr<MOPEffectors> *list,
                          std::u16string *why);
    // `defaults` is used when the record has neither nested parameters nor a target.
    HRESULT readEffector(IKWBRecord *record, _GenerateParameters *defaults,
                         ComPtr<_MOPEffector> *effector);
    HRESULT readParameters(IKWBRecord *record, ComPtr<_GenerateParameters> *parameters);
    // Null and an empty list differ: loadEffectors() accepts an empty list but fails the load on
    // null, unless the record has no effector to add.
    HRESULT readStreams(IKWBRecord *record, ComPtr<_MOPStreams> *streams);
    HRESULT readAliases(effectorType type, IKWBRecord *record, ComPtr<_MOPAliases> *aliases);
    // The records of `xml` (a nested field) under `schema`; null when the
    // text does not load or the set does not open.
    HRESULT openNested(BSTR xml, IKWBSchema *schema, ComPtr<IKWBRecordSet> *set);
    HRESULT addUnderKeys(_MOPEffectorMap *map, _MOPEffector *effector);
    HRESULT registerLinkStreams(_MOPStreamMap *map, _MOPEffector *effector);
    // The default code is for definition files and settings that cannot be used; null arguments
    // and a missing database pass a code of their own.
    HRESULT failLoad(std::u16string_view description, HRESULT hr = DISP_E_EXCEPTION);

    // Stays null when the class cannot be created, which loadEffectors() tests before any helper
    // uses it.
    ComPtr<ITrove> m_database;
    ComPtr<IKWBSchema> m_effectorSchema;
    ComPtr<IKWBSchema> m_streamSchema;
    ComPtr<_MOPLibrary> m_library;
    ComPtr<IKWBSchema> m_aliasSchema;
    ComPtr<IKWBSchema> m_parameterSchema;
    // Goes to new instruments, streams and value tables; gate wrappers get the gate of the
    // instrument being loaded.
    ComPtr<_MOPSignalGate> m_signalGate;
    ComPtr<IKivLogger> m_logger;
};

} // namespace kiv::midi
