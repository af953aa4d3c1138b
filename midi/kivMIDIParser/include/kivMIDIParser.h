// kivMIDIParser: the MIDI effector library. An instrument maps MIDI sources
// (notes, controllers, RPN/NRPN numbers, the pitch-bend wheel) to effectors;
// an effector answers, for its current value, a stream that writes MOP text
// for a generation hint: a direct text, a template, a link composing named
// streams of the library, or a gate that leaves out links other effectors
// hold closed.
//
// Create "kivMIDIParser.MOPInstrumentFactory", give it the four record
// schemas (Trove2 IKWBSchema objects), a MOPLibrary and optionally a logger,
// call create once and loadXML for each definition file. Per MIDI message:
// look the effector up in `note`/`control` (or take `pitchbend`), put its
// Value, take getMOPStream, and call getMOP with a new MOPGenerateHint whose
// parameters are the effector's.
//
// Creatable classes: MOPLibrary, MOPGenerateHint, MOPInstrumentFactory,
// GenerateParameters and EffectorImplGate, each registered under
// "kivMIDIParser.<class name>". The others come only from the library.
//
// Conventions: lists are 0-based; keyed collections compare keys without
// regard to letter case; a text never reads as a null BSTR; object results
// are null (with S_OK) where an operation has nothing to give. Failures are
// COM errors (DISP_E_EXCEPTION or the code named below) with error
// information describing them. Arguments marked "by reference" are pointers
// the callee reads and leaves unchanged.
#pragma once

#include "kivcom/interfaces.h"

// Type library kivMIDIParser.
inline constexpr GUID LIBID_kivMIDIParser =
    kiv::com::guid("{91414FE5-BEA5-44FF-83AD-D6EF4D5697DD}");

// ---- enumerations (32-bit) ----------------------------------------------------

enum effectorType : LONG {
    etNone = 0,
    etNote = 1,
    etPitchBend = 2,
    etControl = 3,
    etLink = 4,
    etDefaultParameter = 5,
};

enum StreamTemplateMode : LONG {
    stmTargetOnly = 0, // "#Target" placeholders
    stmGeneric = 1,    // "$[name]" placeholders
};

// Field positions of the four record layouts of a definition file.
enum EffectorField : LONG {
    efType = 0,
    efEntryName = 1,
    efStreams = 2,
    efTarget = 3,
    efAliases = 4,
    efParameters = 5,
    efNameSpace = 6,
};
enum StreamField : LONG {
    sfType = 0,
    sfEntryName = 1,
    sfMop = 2,
    sfLink = 3,
};
enum AliasField : LONG {
    afEntryName = 0,
};
enum ParameterField : LONG {
    pfName = 0,
    pfValue = 1,
};

struct _MOPLibrary;
struct _MOPStreamMap;
struct _MOPEffectorMap;
struct _MOPEffectors;
struct _MOPStream;
struct _NoteValues;
struct _MOPAlias;
struct _MOPAliases;
struct _StreamDirect;
struct _StreamTemplate;
struct _MOPStreams;
struct _EffectorImpl;
struct _MOPEffector;
struct _MOPInstrument;
struct _MOPGenerateHint;
struct _MOPInstrumentFactory;
struct _StreamRefCounter;
struct _GenerateParameters;
struct _StreamLink;
struct _StreamGate;
struct _MOPSignalGate;
struct _EffectorImplGate;

// The enumerator that NewEnum hands out (standard automation interface).
#ifndef KIV_IENUMVARIANT_DEFINED
#define KIV_IENUMVARIANT_DEFINED
struct IEnumVARIANT : IUnknown {
    static constexpr IID iid = kiv::com::guid("{00020404-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT Next(ULONG celt, VARIANT *rgVar, ULONG *pCeltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT **ppEnum) = 0;
};
#endif

// ---- streams ------------------------------------------------------------------------

// Writes MOP text for a hint. getRange is the stream's range end: its entry
// name read as a number and rounded half to even; a value outside 32 bits
// fails (DISP_E_OVERFLOW). The class MOPStream itself writes nothing.
struct _MOPStream : IDispatch {
    static constexpr IID iid = kiv::com::guid("{847D08C0-1E97-46C4-B49F-3697DD3DFCBC}");
    using Base = IDispatch;
    virtual HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) = 0;
    virtual HRESULT getEntryName(BSTR *lpResult) = 0;
    virtual HRESULT getRange(LONG *lpResult) = 0;
};

// MOPValue as it stands; the hint is not used.
struct _StreamDirect : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5EB8F0F5-D1C2-45F3-ACBA-5B11DEB0DFF0}");
    using Base = IDispatch;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
    virtual HRESULT put_MOPValue(BSTR newVal) = 0;
    virtual HRESULT get_MOPValue(BSTR *pVal) = 0;
};

// MOPValue with the hint's replaceMovieTarget (stmTargetOnly) or
// replaceGeneric (stmGeneric) applied.
struct _StreamTemplate : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D934B6C0-C022-4449-BFB5-BDDDAD72CF14}");
    using Base = IDispatch;
    virtual HRESULT put_templateMode(StreamTemplateMode newVal) = 0;
    virtual HRESULT get_templateMode(StreamTemplateMode *pVal) = 0;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
    virtual HRESULT put_MOPValue(BSTR newVal) = 0;
    virtual HRESULT get_MOPValue(BSTR *pVal) = 0;
};

// The streams of the library named by the link names, looked up at
// generation time. One name: that stream's text untouched. Otherwise a
// "<mop>" document of the first command of each linked text, "<mop/>" when
// none gave one. The library is not owned: it reads null once released.
struct _StreamLink : IDispatch {
    static constexpr IID iid = kiv::com::guid("{ED9C4179-7A06-4B45-91A9-92F6448E8932}");
    using Base = IDispatch;
    // Appends the name; answers VARIANT_FALSE.
    virtual HRESULT addLinkName(BSTR strKey, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getLinkName(LONG nIndex, BSTR *lpResult) = 0; // "" outside the list
    virtual HRESULT getLinkNameCount(LONG *lpResult) = 0;
    virtual HRESULT putref_library(_MOPLibrary *newVal) = 0;
    virtual HRESULT get_library(_MOPLibrary **pVal) = 0;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
};

// A link that always composes, leaving out the names whose link counter in
// the signal gate is above 0.
struct _StreamGate : IDispatch {
    static constexpr IID iid = kiv::com::guid("{61731294-61C4-40BE-8492-BB693ADE408B}");
    using Base = IDispatch;
    virtual HRESULT putref_signalGate(_MOPSignalGate *newVal) = 0;
    virtual HRESULT get_signalGate(_MOPSignalGate **pVal) = 0;
    virtual HRESULT addLinkName(BSTR strKey, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getLinkName(LONG nIndex, BSTR *lpResult) = 0;
    virtual HRESULT getLinkNameCount(LONG *lpResult) = 0;
    virtual HRESULT putref_library(_MOPLibrary *newVal) = 0;
    virtual HRESULT get_library(_MOPLibrary **pVal) = 0;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
};

// ---- generation -----------------------------------------------------------------------

// Ordered text parameters. add appends the name and then stores the value;
// a name already stored (letter case ignored) fails after the append.
struct _GenerateParameters : IDispatch {
    static constexpr IID iid = kiv::com::guid("{015A70DB-3BD2-4B0A-986C-D9FDCD5E00D3}");
    using Base = IDispatch;
    virtual HRESULT add(BSTR strKey, BSTR strValue) = 0;
    virtual HRESULT get_item(BSTR strKey, BSTR *pVal) = 0; // default member; "" when absent
    virtual HRESULT clone(_GenerateParameters **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT get_keyCount(LONG *pVal) = 0;
    virtual HRESULT getKeyItem(LONG nIndex, BSTR *lpResult) = 0; // "" outside the names
};

// One generation: the parameters and the placeholder texts made from their
// "target". Putting parameters remakes the texts.
struct _MOPGenerateHint : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D51EBFD0-B7BA-47F4-9138-13286B3CAA66}");
    using Base = IDispatch;
    virtual HRESULT get_parameters(_GenerateParameters **pVal) = 0;
    virtual HRESULT putref_parameters(_GenerateParameters *newVal) = 0;
    virtual HRESULT replaceMovieTarget(BSTR expression, BSTR *lpResult) = 0;
    virtual HRESULT replaceGeneric(BSTR expression, BSTR *lpResult) = 0;
    virtual HRESULT updateParameterString() = 0;
};

// A count that never goes below 0; inclement past the 32-bit maximum fails
// (DISP_E_OVERFLOW).
struct _StreamRefCounter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5F6DCA90-3C6D-4CEA-8C30-E829097755F7}");
    using Base = IDispatch;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT inclement(LONG *lpResult) = 0;
    virtual HRESULT declement(LONG *lpResult) = 0;
    virtual HRESULT resetCount(LONG *lpResult) = 0;
};

// Counters shared by the gate streams and gate effectors of one instrument:
// one signal counter per gate effector (handles "SCH:1", "SCH:2", ...) and
// one link counter per link name.
struct _MOPSignalGate : IDispatch {
    static constexpr IID iid = kiv::com::guid("{1872272A-A398-40A7-B565-9A74DF1F03E2}");
    using Base = IDispatch;
    // Made at 0 on first use.
    virtual HRESULT getLinkCounter(BSTR strLinkName, _StreamRefCounter **lpResult) = 0;
    virtual HRESULT resetSignal(VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT getSignalCounterHandle(BSTR *lpResult) = 0;
    // Null for a handle never given out.
    virtual HRESULT getSignalCounter(BSTR strHandle, _StreamRefCounter **lpResult) = 0;
};

// ---- effectors ------------------------------------------------------------------------

// One MIDI source. getMOPStream answers the element of `streams` (the value
// table) at Value, null outside it. The class MOPEffector itself does
// nothing: puts are ignored, numbers read 0, texts "", objects null.
struct _MOPEffector : IDispatch {
    static constexpr IID iid = kiv::com::guid("{285045E0-383B-4C9D-97E9-97FA97071A1C}");
    using Base = IDispatch;
    virtual HRESULT putref_aliases(_MOPAliases *newVal) = 0;
    virtual HRESULT get_aliases(_MOPAliases **pVal) = 0;
    virtual HRESULT put_Value(LONG newVal) = 0;
    virtual HRESULT get_Value(LONG *pVal) = 0;
    virtual HRESULT get_MaxValue(LONG *pVal) = 0;
    virtual HRESULT get_parameters(_GenerateParameters **pVal) = 0;
    virtual HRESULT putref_parameters(_GenerateParameters *newVal) = 0;
    virtual HRESULT getMOPStream(_MOPStream **lpResult) = 0;
    virtual HRESULT get_streams(_MOPStreams **pVal) = 0;
    virtual HRESULT putref_streams(_MOPStreams *newVal) = 0;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
    // A copy with its own parameters, without type, name space or streams.
    virtual HRESULT clone(VARIANT_BOOL bDeep, _MOPEffector **lpResult) = 0;
    virtual HRESULT get_effectorType(effectorType *pVal) = 0;
    virtual HRESULT put_effectorType(effectorType newVal) = 0;
    virtual HRESULT get_nameSpace(BSTR *pVal) = 0;
    virtual HRESULT put_nameSpace(BSTR newVal) = 0;
};

// The effector proper; its fields, also reached through _MOPEffector.
struct _EffectorImpl : IDispatch {
    static constexpr IID iid = kiv::com::guid("{1A12722E-434F-4B1B-8C13-BAFDD025B1B9}");
    using Base = IDispatch;
    virtual HRESULT putref_aliases(_MOPAliases *newVal) = 0;
    virtual HRESULT get_aliases(_MOPAliases **pVal) = 0;
    virtual HRESULT put_effectorType(effectorType newVal) = 0;
    virtual HRESULT get_effectorType(effectorType *pVal) = 0;
    virtual HRESULT get_parameters(_GenerateParameters **pVal) = 0;
    virtual HRESULT putref_parameters(_GenerateParameters *newVal) = 0;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
    virtual HRESULT put_InitValue(LONG newVal) = 0;
    virtual HRESULT get_InitValue(LONG *pVal) = 0;
    virtual HRESULT put_MaxValue(LONG newVal) = 0;
    virtual HRESULT get_MaxValue(LONG *pVal) = 0;
    virtual HRESULT put_MinValue(LONG newVal) = 0;
    virtual HRESULT get_MinValue(LONG *pVal) = 0;
};

// Wraps an effector: every _MOPEffector member but the Value put and clone
// goes to the wrapped one. A Value put counts on the effector's own signal
// counter and raises (away from targetValue) or lowers (back at it) the
// link counters of the gate stream at targetValue. Putting the signal gate
// takes a new signal handle.
struct _EffectorImplGate : IDispatch {
    static constexpr IID iid = kiv::com::guid("{50641015-CA57-4DEE-8B02-3D3806529769}");
    using Base = IDispatch;
    virtual HRESULT putref_signalGate(_MOPSignalGate *newVal) = 0;
    virtual HRESULT get_signalGate(_MOPSignalGate **pVal) = 0;
    virtual HRESULT put_targetValue(LONG newVal) = 0;
    virtual HRESULT get_targetValue(LONG *pVal) = 0;
    virtual HRESULT get_effector(_MOPEffector **pVal) = 0;
    virtual HRESULT putref_effector(_MOPEffector *newVal) = 0;
};

// ---- collections ----------------------------------------------------------------------

// Streams keyed by name. add with an empty key or a null member does
// nothing and answers null; a present key fails. Both arguments of add and
// the key of item and remove are passed by reference.
struct _MOPStreamMap : IDispatch {
    static constexpr IID iid = kiv::com::guid("{9821E950-2C26-4E42-8034-1FBF7685B9B2}");
    using Base = IDispatch;
    virtual HRESULT add(_MOPStream **objNewMember, BSTR *sKey, _MOPStream **lpResult) = 0;
    virtual HRESULT get_item(BSTR *strKey, _MOPStream **pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(BSTR *strKey) = 0; // an absent key is no error
    virtual HRESULT removeAllItem() = 0;
};

// Effectors keyed by entry name or alias; as _MOPStreamMap, with only the
// member of add passed by reference.
struct _MOPEffectorMap : IDispatch {
    static constexpr IID iid = kiv::com::guid("{B9A2DF14-8DE5-4207-B90E-CA1D8910FE79}");
    using Base = IDispatch;
    virtual HRESULT add(_MOPEffector **varNewEffector, BSTR strKey, _MOPEffector **lpResult) = 0;
    virtual HRESULT get_item(BSTR strKey, _MOPEffector **pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(BSTR strKey) = 0;
    virtual HRESULT removeAllItem() = 0;
};

// A list of effectors; item and remove outside 0..count-1 fail with
// DISP_E_BADINDEX. NewEnum answers an IEnumVARIANT.
struct _MOPEffectors : IDispatch {
    static constexpr IID iid = kiv::com::guid("{0C967C0F-304E-49D2-96B4-1DDA0BB54A91}");
    using Base = IDispatch;
    virtual HRESULT add(_MOPEffector *varNewObj, _MOPEffector **lpResult) = 0;
    virtual HRESULT get_item(LONG nIndex, _MOPEffector **pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG nIndex) = 0;
    virtual HRESULT get_NewEnum(IUnknown **pVal) = 0; // DISPID_NEWENUM
};

// A list of streams (a stream list or a value table); as _MOPEffectors, with
// the index of item and remove passed by reference.
struct _MOPStreams : IDispatch {
    static constexpr IID iid = kiv::com::guid("{20BA1299-CCD3-4F2E-B988-DAC3763A0AE9}");
    using Base = IDispatch;
    virtual HRESULT add(_MOPStream *obj, _MOPStream **lpResult) = 0;
    virtual HRESULT get_item(LONG *nIndex, _MOPStream **pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG *nIndex) = 0;
};

struct _MOPAlias : IDispatch {
    static constexpr IID iid = kiv::com::guid("{AFD57722-4227-4569-9A8F-AD51243C8904}");
    using Base = IDispatch;
    virtual HRESULT put_entryName(BSTR newVal) = 0;
    virtual HRESULT get_entryName(BSTR *pVal) = 0;
};

// item answers null outside 0..count-1.
struct _MOPAliases : IDispatch {
    static constexpr IID iid = kiv::com::guid("{8C1E5B22-5955-478B-8265-2BF0D7E60D80}");
    using Base = IDispatch;
    virtual HRESULT add(_MOPAlias *objNewMember, _MOPAlias **lpResult) = 0;
    virtual HRESULT get_item(LONG nIndex, _MOPAlias **pVal) = 0; // default member
    virtual HRESULT get_count(LONG *pVal) = 0;
};

// The last MOP text per key. item of an absent key reads "<mop/>"; add
// (value first, then key) answers VARIANT_FALSE and changes nothing for a
// present key; remove answers whether the key was there.
struct _NoteValues : IDispatch {
    static constexpr IID iid = kiv::com::guid("{58B2C408-E7A6-4C0D-B07D-D432DFE885A5}");
    using Base = IDispatch;
    virtual HRESULT get_item(BSTR strKey, BSTR *pVal) = 0;
    virtual HRESULT add(BSTR strValue, BSTR strKey, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT remove(BSTR strKey, VARIANT_BOOL *lpResult) = 0;
};

// ---- library, instrument, factory ------------------------------------------------------

// Named streams shared by the effectors of an instrument (link targets).
struct _MOPLibrary : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5A2459CD-63A6-401B-B091-68C23052167A}");
    using Base = IDispatch;
    virtual HRESULT getStream(BSTR strKey, _MOPStream **lpResult) = 0; // null when absent
    virtual HRESULT putref_streamMap(_MOPStreamMap *newVal) = 0;
    virtual HRESULT get_streamMap(_MOPStreamMap **pVal) = 0;
};

// The effectors of one loaded project and the last texts the client sent.
// modulation and modulationMOP are the control effector and control text
// under key "1".
struct _MOPInstrument : IDispatch {
    static constexpr IID iid = kiv::com::guid("{E4CC67B5-A770-4C9C-BFD3-13EBD8FBDE3B}");
    using Base = IDispatch;
    virtual HRESULT putref_signalGate(_MOPSignalGate *newVal) = 0;
    virtual HRESULT get_signalGate(_MOPSignalGate **pVal) = 0;
    virtual HRESULT putref_control(_MOPEffectorMap *newVal) = 0;
    virtual HRESULT get_control(_MOPEffectorMap **pVal) = 0;
    virtual HRESULT putref_controlMOP(_NoteValues *newVal) = 0;
    virtual HRESULT get_controlMOP(_NoteValues **pVal) = 0;
    virtual HRESULT putref_noteMOP(_NoteValues *newVal) = 0;
    virtual HRESULT get_noteMOP(_NoteValues **pVal) = 0;
    virtual HRESULT put_pitchbendMOP(BSTR newVal) = 0;
    virtual HRESULT get_pitchbendMOP(BSTR *pVal) = 0;
    virtual HRESULT put_modulationMOP(BSTR newVal) = 0;
    virtual HRESULT get_modulationMOP(BSTR *pVal) = 0;
    virtual HRESULT putref_modulation(_MOPEffector *newVal) = 0;
    virtual HRESULT get_modulation(_MOPEffector **pVal) = 0;
    virtual HRESULT putref_pitchbend(_MOPEffector *newVal) = 0;
    virtual HRESULT get_pitchbend(_MOPEffector **pVal) = 0;
    virtual HRESULT putref_note(_MOPEffectorMap *newVal) = 0;
    virtual HRESULT get_note(_MOPEffectorMap **pVal) = 0;
    virtual HRESULT putref_library(_MOPLibrary *newVal) = 0;
    virtual HRESULT get_library(_MOPLibrary **pVal) = 0;
};

// Makes instruments and loads definition files into them. The logger is
// any object answering IKivLogger (others fail with E_NOINTERFACE); the
// schemas are Trove2 IKWBSchema objects and the library a _MOPLibrary, all
// passed as automation objects. create empties the library's stream map.
// loadXML answers VARIANT_TRUE or fails with an error describing the cause;
// effectors added before a failing one stay.
struct _MOPInstrumentFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{6616118B-5582-43C6-8357-59C5BBB258D3}");
    using Base = IDispatch;
    virtual HRESULT putref_logger(IDispatch *newVal) = 0;
    virtual HRESULT get_logger(IDispatch **pVal) = 0;
    virtual HRESULT putref_signalGate(_MOPSignalGate *newVal) = 0;
    virtual HRESULT get_signalGate(_MOPSignalGate **pVal) = 0;
    virtual HRESULT putref_parameterSchema(IDispatch *newVal) = 0;
    virtual HRESULT get_parameterSchema(IDispatch **pVal) = 0;
    virtual HRESULT putref_aliasSchema(IDispatch *newVal) = 0;
    virtual HRESULT get_aliasSchema(IDispatch **pVal) = 0;
    virtual HRESULT putref_library(IDispatch *newVal) = 0;
    virtual HRESULT get_library(IDispatch **pVal) = 0;
    virtual HRESULT putref_effectorSchema(IDispatch *newVal) = 0;
    virtual HRESULT get_effectorSchema(IDispatch **pVal) = 0;
    virtual HRESULT putref_streamSchema(IDispatch *newVal) = 0;
    virtual HRESULT get_streamSchema(IDispatch **pVal) = 0;
    virtual HRESULT create(_MOPInstrument **lpResult) = 0;
    virtual HRESULT loadXML(_MOPInstrument *varInstrument, BSTR strSource,
                            VARIANT_BOOL *lpResult) = 0;
};

inline constexpr const IID &IID__MOPLibrary = _MOPLibrary::iid;
inline constexpr const IID &IID__MOPStreamMap = _MOPStreamMap::iid;
inline constexpr const IID &IID__MOPEffectorMap = _MOPEffectorMap::iid;
inline constexpr const IID &IID__MOPEffectors = _MOPEffectors::iid;
inline constexpr const IID &IID__MOPStream = _MOPStream::iid;
inline constexpr const IID &IID__NoteValues = _NoteValues::iid;
inline constexpr const IID &IID__MOPAlias = _MOPAlias::iid;
inline constexpr const IID &IID__MOPAliases = _MOPAliases::iid;
inline constexpr const IID &IID__StreamDirect = _StreamDirect::iid;
inline constexpr const IID &IID__StreamTemplate = _StreamTemplate::iid;
inline constexpr const IID &IID__MOPStreams = _MOPStreams::iid;
inline constexpr const IID &IID__EffectorImpl = _EffectorImpl::iid;
inline constexpr const IID &IID__MOPEffector = _MOPEffector::iid;
inline constexpr const IID &IID__MOPInstrument = _MOPInstrument::iid;
inline constexpr const IID &IID__MOPGenerateHint = _MOPGenerateHint::iid;
inline constexpr const IID &IID__MOPInstrumentFactory = _MOPInstrumentFactory::iid;
inline constexpr const IID &IID__StreamRefCounter = _StreamRefCounter::iid;
inline constexpr const IID &IID__GenerateParameters = _GenerateParameters::iid;
inline constexpr const IID &IID__StreamLink = _StreamLink::iid;
inline constexpr const IID &IID__StreamGate = _StreamGate::iid;
inline constexpr const IID &IID__MOPSignalGate = _MOPSignalGate::iid;
inline constexpr const IID &IID__EffectorImplGate = _EffectorImplGate::iid;

// ---- classes ----------------------------------------------------------------------------

inline constexpr CLSID CLSID_MOPLibrary = kiv::com::guid("{96A6522F-CD79-4ABE-A7CB-749B2F8FB7E2}");
inline constexpr CLSID CLSID_MOPStreamMap =
    kiv::com::guid("{50CA918E-7766-46DE-8791-0863B7035E08}");
inline constexpr CLSID CLSID_MOPEffectorMap =
    kiv::com::guid("{AE5BB0CD-9CAD-48F9-9D44-0E9E392B8EA1}");
inline constexpr CLSID CLSID_MOPEffectors =
    kiv::com::guid("{0988975F-3612-4869-BA25-620C8F3CF7D4}");
inline constexpr CLSID CLSID_MOPStream = kiv::com::guid("{817FC2F2-1A7A-41A8-91CA-558CD4F50A90}");
inline constexpr CLSID CLSID_NoteValues = kiv::com::guid("{8487E50B-46A9-4E34-BF1C-5625E99B103B}");
inline constexpr CLSID CLSID_MOPAlias = kiv::com::guid("{737AD96F-B366-4D89-8849-A9526588BE94}");
inline constexpr CLSID CLSID_MOPAliases = kiv::com::guid("{848A3D79-F26D-4F91-9347-93F99115A2E6}");
inline constexpr CLSID CLSID_StreamDirect =
    kiv::com::guid("{1F0CCCA6-8145-4544-A86C-F9C54B2CB9DA}");
inline constexpr CLSID CLSID_StreamTemplate =
    kiv::com::guid("{6504B68C-9C67-4FBD-B887-6EBC7A480522}");
inline constexpr CLSID CLSID_MOPStreams = kiv::com::guid("{FF3625F3-2054-4E6D-8ACF-EC91E173D854}");
inline constexpr CLSID CLSID_EffectorImpl =
    kiv::com::guid("{FCF03B4E-2797-4BF4-84CF-6A05BDB17976}");
inline constexpr CLSID CLSID_MOPEffector = kiv::com::guid("{3CD4F3CF-C0AE-4E0F-8CFC-3708D5FDC908}");
inline constexpr CLSID CLSID_MOPInstrument =
    kiv::com::guid("{857BF68C-1F5B-48D2-89F1-3BE519F65DC4}");
inline constexpr CLSID CLSID_MOPGenerateHint =
    kiv::com::guid("{742AE637-EB18-414C-A69F-04E1958CDAA5}");
inline constexpr CLSID CLSID_MOPInstrumentFactory =
    kiv::com::guid("{1880517E-276D-4A6D-818A-AA0BACE2EFCB}");
inline constexpr CLSID CLSID_StreamRefCounter =
    kiv::com::guid("{D240157A-0D71-4D9B-BDF9-62302947BA51}");
inline constexpr CLSID CLSID_GenerateParameters =
    kiv::com::guid("{2FDA217C-2106-452F-AB58-0A1C3329373C}");
inline constexpr CLSID CLSID_StreamLink = kiv::com::guid("{F3B86DD5-6E45-479D-9CA1-FF227591D457}");
inline constexpr CLSID CLSID_StreamGate = kiv::com::guid("{B2F4E802-616C-44F3-AE86-6DFC9014A6CE}");
inline constexpr CLSID CLSID_MOPSignalGate =
    kiv::com::guid("{42B296E2-8D6A-428D-887F-F1748CF8E1B5}");
inline constexpr CLSID CLSID_EffectorImplGate =
    kiv::com::guid("{84D6D728-2395-4588-9D17-DF9F6A2CB1D3}");

namespace kivMIDIParser {
inline constexpr const char *ProgIdMOPLibrary = "kivMIDIParser.MOPLibrary";
inline constexpr const char *ProgIdMOPGenerateHint = "kivMIDIParser.MOPGenerateHint";
inline constexpr const char *ProgIdMOPInstrumentFactory = "kivMIDIParser.MOPInstrumentFactory";
inline constexpr const char *ProgIdGenerateParameters = "kivMIDIParser.GenerateParameters";
inline constexpr const char *ProgIdEffectorImplGate = "kivMIDIParser.EffectorImplGate";
} // namespace kivMIDIParser
