// The method objects: plain value holders, filled once by their reader and
// then read (or changed) by any holder. Each answers _MOPMethod beside its
// own interface; where both declare `destination`, one override serves both.
#pragma once

#include "Lists.h"

namespace kiv::mop {

// Common base of the method classes. Derived passes itself down to ComObject, and Interface
// supplies both DefaultInterface and errorInfoIid. dispatch() casts through Interface, so the
// pointer it returns belongs to the object's own interface and not to its _MOPMethod side.
template <class Derived, class Interface>
class MethodObject : public ComObject<Derived, Interface, _MOPMethod, ISupportErrorInfo> {
  public:
    using DefaultInterface = Interface;
    static constexpr IID errorInfoIid = Interface::iid;

    // Virtual, so a method kind can redirect or drop the value, as MOPConnectionMethod and
    // MOPGetEnvMethod do. The parser calls this setter after the reader has filled the object,
    // when the element has a destination attribute, and a failure ends the document.
    HRESULT put_destination(BSTR value) override { return writeText(&destination, value); }
    HRESULT get_destination(BSTR *value) override { return readText(destination, value); }

    // The dispatch interface that lists hand out for this object.
    IDispatch *dispatch() { return static_cast<Interface *>(this); }

    // Left untouched by the setters of MOPConnectionMethod and MOPGetEnvMethod, whose overrides
    // bypass it; generic code should call get_destination rather than read this field.
    Bstr destination;
};

class MOPConnectionMethod final : public MethodObject<MOPConnectionMethod, _MOPConnectionMethod> {
  public:
    static const DispatchTable &dispatchTable();

    // Any nonzero input is stored as VARIANT_TRUE, which is -1: a caller's 1 becomes -1, so later
    // comparisons with VARIANT_TRUE hold. put_notifyState does the same.
    HRESULT put_notifyResult(VARIANT_BOOL value) override {
        return assign(&notifyResult, toVariantBool(value != 0));
    }
    HRESULT get_notifyResult(VARIANT_BOOL *value) override {
        return readValue(notifyResult, value);
    }
    HRESULT put_notifyState(VARIANT_BOOL value) override {
        return assign(&notifyState, toVariantBool(value != 0));
    }
    HRESULT get_notifyState(VARIANT_BOOL *value) override { return readValue(notifyState, value); }
    HRESULT put_Encoding(EncodingType value) override { return assign(&Encoding, value); }
    HRESULT get_Encoding(EncodingType *value) override { return readValue(Encoding, value); }
    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    // ServiceName has no setter in this class; C++ code that holds the concrete type can fill the
    // public field.
    HRESULT get_ServiceName(BSTR *value) override { return readText(ServiceName, value); }
    HRESULT get_EntryName(BSTR *value) override { return readText(EntryName, value); }
    // The destination of a connection is the entry it joins.
    HRESULT put_destination(BSTR value) override { return writeText(&EntryName, value); }
    HRESULT get_destination(BSTR *value) override { return readText(EntryName, value); }

    Bstr tagID;
    Bstr ServiceName;
    // Stands until the field is filled or put_destination replaces it. The parser applies a
    // destination attribute after the reader, so destination="a" leaves EntryName as "a" whatever
    // the reader stored.
    Bstr EntryName{u"_default"};
    // A fresh connection reads etShiftJIS, notifyState true and notifyResult false until each is
    // set.
    EncodingType Encoding = etShiftJIS;
    VARIANT_BOOL notifyState = VARIANT_TRUE;
    VARIANT_BOOL notifyResult = VARIANT_FALSE;
};

class MOPSendMOML final : public MethodObject<MOPSendMOML, _MOPSendMOML> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_sendType(MOMLSendType value) override { return assign(&sendType, value); }
    HRESULT get_sendType(MOMLSendType *value) override { return readValue(sendType, value); }
    // There is no put_Data: the content can be set only by C++ code through the public field and
    // is read-only through the interface.
    HRESULT get_Data(BSTR *value) override { return readText(Data, value); }

    MOMLSendType sendType = mstMOML;
    Bstr Data;
};

// ExecuteName is the only state added to the inherited destination; it is held as text and not
// matched against known commands here.
class MOPCommandMethod final : public MethodObject<MOPCommandMethod, _MOPCommandMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_ExecuteName(BSTR value) override { return writeText(&ExecuteName, value); }
    HRESULT get_ExecuteName(BSTR *value) override { return readText(ExecuteName, value); }

    Bstr ExecuteName;
};

// Adds a tag and two lists to the inherited destination. The lists are typed by interface, so a
// caller may put a list from any implementation, not just MOPListParameters or MOPListTargets.
class MOPGetListMethod final : public MethodObject<MOPGetListMethod, _MOPGetListMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    // Hands out the held interface pointer, not a snapshot: an Add made through it changes this
    // method's parameters.
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }
    HRESULT putref_targets(_MOPListTargets *value) override { return assign(&targets, value); }
    HRESULT get_targets(_MOPListTargets **value) override { return targets.copyTo(value); }

    Bstr tagID;
    // Both lists start null, so C++ code that reads the fields must test them before use.
    ComPtr<_MOPListParameters> parameters;
    ComPtr<_MOPListTargets> targets;
};

// Has no destination: reads empty and ignores writes.
class MOPGetEnvMethod final : public MethodObject<MOPGetEnvMethod, _MOPGetEnvMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_VariableName(BSTR value) override { return writeText(&VariableName, value); }
    HRESULT get_VariableName(BSTR *value) override { return readText(VariableName, value); }
    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    // Must succeed: the parser sets destination on any method it has built from an element that
    // carries the attribute, and a failure code here would stop the document at that element.
    HRESULT put_destination(BSTR) override { return S_OK; }
    HRESULT get_destination(BSTR *value) override { return readText(Bstr(), value); }

    Bstr VariableName;
    Bstr tagID;
};

// Same state as MOPGetListMethod but without targets; parameters is null until something sets it.
class MOPGetCommandStateMethod final
    : public MethodObject<MOPGetCommandStateMethod, _MOPGetCommandStateMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }

    Bstr tagID;
    ComPtr<_MOPListParameters> parameters;
};

// tagID and entryID are independent texts, and neither is required here, so a consumer that needs
// one must test for empty.
class MOPGetValueMethod final : public MethodObject<MOPGetValueMethod, _MOPGetValueMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    HRESULT put_entryID(BSTR value) override { return writeText(&entryID, value); }
    HRESULT get_entryID(BSTR *value) override { return readText(entryID, value); }

    Bstr tagID;
    Bstr entryID;
};

class MOPPutValueMethod final : public MethodObject<MOPPutValueMethod, _MOPPutValueMethod> {
  public:
    static const DispatchTable &dispatchTable();

    // This class holds the xml as text and does not parse it, so whoever uses it must be ready for
    // malformed markup.
    HRESULT put_xml(BSTR value) override { return writeText(&xml, value); }
    HRESULT get_xml(BSTR *value) override { return readText(xml, value); }
    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    HRESULT put_entryID(BSTR value) override { return writeText(&entryID, value); }
    HRESULT get_entryID(BSTR *value) override { return readText(entryID, value); }

    Bstr xml;
    Bstr tagID;
    Bstr entryID;
};

// Combines context with both lists. A putref setter replaces the whole list, while single entries
// are changed through the list's own Add and Remove.
class MOPLoadMethod final : public MethodObject<MOPLoadMethod, _MOPLoadMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_context(BSTR value) override { return writeText(&context, value); }
    HRESULT get_context(BSTR *value) override { return readText(context, value); }
    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }
    HRESULT putref_targets(_MOPListTargets *value) override { return assign(&targets, value); }
    HRESULT get_targets(_MOPListTargets **value) override { return targets.copyTo(value); }

    Bstr context;
    // Null until assigned, so an absent list and an empty list are different states.
    ComPtr<_MOPListParameters> parameters;
    ComPtr<_MOPListTargets> targets;
};

// Its own state is just the two lists; destination lives in MethodObject.
class MOPSetEffectMethod final : public MethodObject<MOPSetEffectMethod, _MOPSetEffectMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }
    HRESULT putref_targets(_MOPListTargets *value) override { return assign(&targets, value); }
    HRESULT get_targets(_MOPListTargets **value) override { return targets.copyTo(value); }

    ComPtr<_MOPListParameters> parameters;
    ComPtr<_MOPListTargets> targets;
};

// Keeps parameters but no targets, so code shared with MOPSetEffectMethod cannot assume a targets
// member.
class MOPResetEffectMethod final
    : public MethodObject<MOPResetEffectMethod, _MOPResetEffectMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }

    ComPtr<_MOPListParameters> parameters;
};

class MOPSelectEffectMethod final
    : public MethodObject<MOPSelectEffectMethod, _MOPSelectEffectMethod> {
  public:
    static const DispatchTable &dispatchTable();

    // A string despite the name: this class does no number conversion or range check, so the
    // consumer has to parse the text and handle one such as "abc".
    HRESULT put_effectNumber(BSTR value) override { return writeText(&effectNumber, value); }
    HRESULT get_effectNumber(BSTR *value) override { return readText(effectNumber, value); }
    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }

    Bstr effectNumber;
    ComPtr<_MOPListParameters> parameters;
};

class MOPGetCurrentMethod final : public MethodObject<MOPGetCurrentMethod, _MOPGetCurrentMethod> {
  public:
    static const DispatchTable &dispatchTable();

    HRESULT put_tagID(BSTR value) override { return writeText(&tagID, value); }
    HRESULT get_tagID(BSTR *value) override { return readText(tagID, value); }
    HRESULT put_Current(CunnrentType value) override { return assign(&Current, value); }
    HRESULT get_Current(CunnrentType *value) override { return readValue(Current, value); }
    // Takes a single entry, not a list; putting another one replaces the first.
    HRESULT putref_parameter(_MOPListParameter *value) override {
        return assign(&parameter, value);
    }
    HRESULT get_parameter(_MOPListParameter **value) override { return parameter.copyTo(value); }

    Bstr tagID;
    // An object whose Current was never set reads back CurrentMovie.
    CunnrentType Current = CurrentMovie;
    ComPtr<_MOPListParameter> parameter;
};

// Swap and turn-off carry the same context and parameters; only their
// interface (and so their kind) differs.
template <class Derived, class Interface>
class LinkConnectMethod : public MethodObject<Derived, Interface> {
  public:
    // The overrides bind to whichever Interface the derived class names, so that interface must
    // declare context and parameters with these signatures or `override` will not compile.
    HRESULT put_context(BSTR value) override { return writeText(&context, value); }
    HRESULT get_context(BSTR *value) override { return readText(context, value); }
    HRESULT putref_parameters(_MOPListParameters *value) override {
        return assign(&parameters, value);
    }
    HRESULT get_parameters(_MOPListParameters **value) override { return parameters.copyTo(value); }

    Bstr context;
    ComPtr<_MOPListParameters> parameters;
};

// Adds no state to LinkConnectMethod; code that must tell this from MOPTrunOffMethod through COM
// has to query for the interface.
class MOPSwapConnectMethod final
    : public LinkConnectMethod<MOPSwapConnectMethod, _MOPSwapConnectMethod> {
  public:
    static const DispatchTable &dispatchTable();
};

class MOPTrunOffMethod final : public LinkConnectMethod<MOPTrunOffMethod, _MOPTrunOffMethod> {
  public:
    // Built by linkMethodTable with _MOPTrunOffMethod's member pointers, so both link classes show
    // the same names and ids.
    static const DispatchTable &dispatchTable();
};

} // namespace kiv::mop
