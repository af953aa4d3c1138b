// kivMOP: MOP request documents read into method objects.
//
// Create "kivMOP.MOPParser", call loadXML (documents from the network) or
// load (a file path), then walk `methods`: Item(0) .. Item(Count - 1) in
// document order. Every method object answers _MOPMethod and exactly one
// of the method interfaces below; ask by QueryInterface to learn its kind.
// Every class is registered under "kivMOP.<class name>".
//
// Lists (_MOPMethods, _MOPListParameters, _MOPListTargets) are 0-based.
// Add with a null member appends nothing and answers null. Item and Remove
// outside 0..Count-1 fail with DISP_E_BADINDEX and set error info.
//
// Factories (_MOPMethodFactory::createMethod) take an XML DOM element of
// platform/msxml (any IDispatch answering IXMLDOMNode) and answer a new
// method object, or null (S_OK) for no element or an element that yields
// no method. They do not test the element's name, except the getCurrent
// factory.
#pragma once

#include "kivcom/com.h"

// Declares the COM contract between the MOP reader and its callers: ids, enumerations and pure
// interfaces. A parser turns a document into a _MOPMethods list; a caller reads each member's
// destination through _MOPMethod, then queries for the interface of its kind to reach the rest. A
// factory takes the shorter route from one DOM element to one object. Parameters and targets hang
// off the method objects as lists of their own. GUIDs and the order of the virtual functions are
// the binary agreement, so inserting or moving a member breaks clients that are already built.
struct _MOPMethod;
struct _MOPMethodFactory;
struct _MOPListParameter;
struct _MOPListParameters;
struct _MOPListTarget;
struct _MOPListTargets;
struct _MOPMethods;
struct _MOPParser;

// Built clients carry these ids within them, so changing one cuts those clients off even though
// everything here still compiles.
inline constexpr GUID LIBID_kivMOP = kiv::com::guid("{02A744E8-5462-4DA2-8D87-56F351462686}");

// ---- enumerations (32-bit) ----------------------------------------------------

enum EncodingType : LONG {
    // Zero is what a value-initialised EncodingType holds, as in R value{} of the get entry in
    // Dispatch.h, so an untouched variable reads as etShiftJIS and not as etUnknownEncoding.
    etShiftJIS = 0,
    etUTF8 = 1,
    // An encoding name the parser does not know; the player refuses it.
    etUnknownEncoding = -1,
};
// Late-bound callers pass plain numbers: Argument<E> in Dispatch.h reads a LONG and casts it as it
// stands. So 2 becomes TargetOperation, while 7 arrives as a TargetType without a name, and a
// switch on the value needs a default branch.
enum TargetType : LONG {
    TargetIndex = 0,
    TargetKey = 1,
    TargetOperation = 2,
};
// The numbers are part of the contract, because setResult hands an enum to late-bound callers as
// VT_I4. Renumbering would silently change what existing scripts compare with.
enum MOMLSendType : LONG {
    mstMOML = 0,
    mstModerate = 1,
};
// The unknown case is the highest number here, not -1 as in EncodingType, so a test for a negative
// value does not find it. A further kind has to take 5, or CurrentUnknown has to move.
enum CunnrentType : LONG {
    CurrentMovie = 0,
    CurrentLinkMovie = 1,
    CurrentEffect = 2,
    CurrentOnAirContents = 3,
    CurrentUnknown = 4,
};

// These ids name the enumerations as types. They are not interface ids to query for, and a value
// passed late-bound travels as VT_I4 without them.
inline constexpr GUID GUID_EncodingType = kiv::com::guid("{91FDF154-D672-465B-AD43-9DBC98E789EC}");
inline constexpr GUID GUID_TargetType = kiv::com::guid("{4C337E9C-15CC-4E62-B0C1-B833088B0182}");
inline constexpr GUID GUID_MOMLSendType = kiv::com::guid("{D2E7E2D9-7807-4E67-9E6C-9AB33E53C174}");
inline constexpr GUID GUID_CunnrentType = kiv::com::guid("{7DAF589F-8A5C-43C9-A93A-2E4B62D51B5E}");

// ---- class ids ------------------------------------------------------------------

inline constexpr CLSID CLSID_MOPParser = kiv::com::guid("{32274472-276B-45D6-9A63-3E7CDD40519C}");
// The registered name is the constant's name with "kivMOP." in place of CLSID_, here
// "kivMOP.MOPMethods". Renaming a class therefore changes the string that scripts create it by.
inline constexpr CLSID CLSID_MOPMethods = kiv::com::guid("{74D174FA-1DDC-4412-9E3D-F244EFA2C5D3}");
inline constexpr CLSID CLSID_MOPMethod = kiv::com::guid("{4A5AE313-361E-4023-9086-07739DE9CBF6}");
inline constexpr CLSID CLSID_MOPMethodFactory =
    kiv::com::guid("{BBDF596D-8EA0-46AF-B12F-CA9A6D0A0CD0}");
inline constexpr CLSID CLSID_MOPListParameter =
    kiv::com::guid("{C0F547D8-E83E-479D-AC03-718C0B3D91CC}");
inline constexpr CLSID CLSID_MOPListParameters =
    kiv::com::guid("{A69534BE-A703-4999-9069-CE563B99F314}");
inline constexpr CLSID CLSID_MOPListTarget =
    kiv::com::guid("{FB439C31-F7F3-4E90-A071-9D6909250450}");
inline constexpr CLSID CLSID_MOPListTargets =
    kiv::com::guid("{46BEF052-6DEA-404B-922D-9A6C4CFD4CFC}");
// This factory makes a list, not a method object, which is why no method class id pairs with it.
inline constexpr CLSID CLSID_MOPTargetsMethodFactory =
    kiv::com::guid("{E22F87F7-B580-4E2F-B3F5-04010EBBF583}");
inline constexpr CLSID CLSID_MOPConnectionMethod =
    kiv::com::guid("{08153BF5-E25E-484E-9AD4-0B073F3319D1}");
inline constexpr CLSID CLSID_MOPSendMOML = kiv::com::guid("{56246C45-14E3-42FE-AAB7-7D898F1B4356}");
inline constexpr CLSID CLSID_MOPCommandMethod =
    kiv::com::guid("{26B0C8F7-C7D7-47A6-99F6-B9E25957B617}");
// The factory's name is shorter than its method's, MOPCmdMethodFactory beside MOPCommandMethod, so
// adding "Factory" to a method class name does not always give a registered name.
inline constexpr CLSID CLSID_MOPCmdMethodFactory =
    kiv::com::guid("{8B64F79E-2C8A-459D-BFB2-C4C1206E8C89}");
inline constexpr CLSID CLSID_MOPGetListMethod =
    kiv::com::guid("{1A0EAFA2-F9EC-4FB2-BAA5-9C11188E6939}");
inline constexpr CLSID CLSID_MOPGetEnvMethod =
    kiv::com::guid("{AE7199EE-5DB8-418D-A4C6-3FDA7B24B218}");
inline constexpr CLSID CLSID_MOPGetCommandStateMethod =
    kiv::com::guid("{44DE5F2A-9ED4-4113-B194-9E761ACEFD2A}");
inline constexpr CLSID CLSID_MOPGetCmdStateMethodFactory =
    kiv::com::guid("{CEA2C538-BC91-4ADA-9676-16205980C00C}");
inline constexpr CLSID CLSID_MOPGetValueMethod =
    kiv::com::guid("{CAF59EEC-CBC3-44A8-8BF6-1B59A155E796}");
inline constexpr CLSID CLSID_MOPGetValueMethodFactory =
    kiv::com::guid("{6D97E28C-A5C6-480D-80EC-B0F6960BD8C2}");
inline constexpr CLSID CLSID_MOPPutValueMethod =
    kiv::com::guid("{BF567EFE-22C2-40B4-87AE-6DAA68417BDF}");
inline constexpr CLSID CLSID_MOPPutValueMethodFactory =
    kiv::com::guid("{5EDD265D-2D61-4DDD-AE1A-7AACA22523C5}");
inline constexpr CLSID CLSID_MOPLoadMethod =
    kiv::com::guid("{46B353E3-9A76-4452-9CE6-BE5EE2459B9B}");
inline constexpr CLSID CLSID_MOPLoadMethodFactory =
    kiv::com::guid("{7339A598-57D3-45EB-9487-30F59C3EDB79}");
inline constexpr CLSID CLSID_MOPSetEffectMethod =
    kiv::com::guid("{80B407AB-4FE9-43DD-A96E-07215F78F496}");
inline constexpr CLSID CLSID_MOPSetEffectMethodFactory =
    kiv::com::guid("{813AB4D5-1442-4372-9D81-58A1A0CD16FC}");
inline constexpr CLSID CLSID_MOPResetEffectMethod =
    kiv::com::guid("{B34A9C38-7BCC-4D8C-A065-0EE6C2EB393A}");
inline constexpr CLSID CLSID_MOPResetEffMethodFactory =
    kiv::com::guid("{46992A9B-40D6-4422-AC0F-A86C9672D124}");
inline constexpr CLSID CLSID_MOPSelectEffectMethod =
    kiv::com::guid("{803C852E-6D12-4FBA-939D-C3B34A94EE51}");
inline constexpr CLSID CLSID_MOPSltEffMethodFactory =
    kiv::com::guid("{2C5F4F2C-D739-464B-B099-726BC7C54F3E}");
inline constexpr CLSID CLSID_MOPGetCurrentMethod =
    kiv::com::guid("{4558C484-9195-465C-80D9-34FD8558F6E3}");
inline constexpr CLSID CLSID_MOPGetCurMethodFactory =
    kiv::com::guid("{CB7EF80B-7ECE-4813-941A-1EDE25202FCB}");
inline constexpr CLSID CLSID_MOPSwapConnectMethod =
    kiv::com::guid("{72A77F95-210F-48F3-A2B0-8B352D1AA1F6}");
inline constexpr CLSID CLSID_MOPSwapConnectMethodFactory =
    kiv::com::guid("{367B295C-2EF1-4FCD-BC58-04B6457BD394}");
inline constexpr CLSID CLSID_MOPTrunOffMethod =
    kiv::com::guid("{76971DE4-B911-4FF3-A670-3432412EA091}");
inline constexpr CLSID CLSID_MOPTrunOffMethodFactory =
    kiv::com::guid("{8A270ACC-537C-4ED4-BBB2-676726AA79F7}");

// ---- base interfaces ----------------------------------------------------------------

// Answered by every method object. For a connection method the destination
// is its EntryName; a getEnvironment method has none (reads empty, ignores
// writes).
struct _MOPMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A82FDDDD-E833-49B3-8D92-FDF2EC1C1646}");
    using Base = IDispatch;
    // The kind interfaces that repeat destination derive from IDispatch, not from this one, so
    // theirs are separate vtable slots. A class that inherits both interfaces satisfies them with
    // one function of this signature, and a write through either is then seen through the other.
    virtual HRESULT put_destination(BSTR value) = 0;
    // The caller must own the string it gets: setResult moves it into the VARIANT, or frees it
    // with SysFreeString when no result is wanted. Handing out the stored BSTR itself would leave
    // the object with a freed string.
    virtual HRESULT get_destination(BSTR *value) = 0;
};

// Callers test the pointer as well as the HRESULT, since success with null is a normal outcome. A
// result that is not null carries a reference for the caller to release.
struct _MOPMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{C75F487A-185B-4CE3-9772-24A4F419B165}");
    using Base = IDispatch;
    // varElem: an XML DOM element (IXMLDOMElement or IXMLDOMNode), or null.
    virtual HRESULT createMethod(IDispatch *varElem, IDispatch **result) = 0;
};

// ---- lists ----------------------------------------------------------------------------

struct _MOPListParameter : IDispatch {
    static constexpr IID iid = kiv::com::guid("{1B0C0D72-BBDC-48D9-A48B-57E492E63D2F}");
    using Base = IDispatch;
    // The BSTR stays the caller's. In a late-bound call it lives in Argument<BSTR> and is freed
    // when the call ends, so a setter has to keep a copy, not the pointer.
    virtual HRESULT put_Key(BSTR value) = 0;
    virtual HRESULT get_Key(BSTR *value) = 0;
};

struct _MOPListParameters : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2810DCFA-1EF6-4776-9F3A-567F7DB9AA71}");
    using Base = IDispatch;
    // The answered member comes with a reference of its own. Early-bound callers release it; for
    // late-bound ones setResult passes it on, or releases it when the result is ignored.
    virtual HRESULT Add(_MOPListParameter *objNewMember, _MOPListParameter **result) = 0;
    virtual HRESULT get_Item(LONG nIndex, _MOPListParameter **result) = 0; // default member
    virtual HRESULT get_Count(LONG *result) = 0;
    // Indexes stay dense, so later members move down. With three members, Remove(0) leaves only 0
    // and 1 valid, and a loop still counting to 2 ends in DISP_E_BADINDEX. Removing from Count - 1
    // downwards avoids the shift.
    virtual HRESULT Remove(LONG nIndex) = 0;
};

struct _MOPListTarget : IDispatch {
    static constexpr IID iid = kiv::com::guid("{43A7AA52-C2E2-457E-B009-0FFDE0C4CF8F}");
    using Base = IDispatch;
    // Text whatever the TargetType is, so a TargetIndex target is also held as a string and
    // whoever uses it does the conversion. A late-bound 3 arrives here as "3".
    virtual HRESULT put_Target(BSTR value) = 0;
    virtual HRESULT get_Target(BSTR *value) = 0;
    // Target and its type are set by separate calls and nothing in the signatures ties them
    // together, so a caller that changes one has to keep the pair matching.
    virtual HRESULT put_TargetType(TargetType value) = 0;
    virtual HRESULT get_TargetType(TargetType *value) = 0;
};

struct _MOPListTargets : IDispatch {
    static constexpr IID iid = kiv::com::guid("{BDD3CC1C-9530-4F03-AF08-1F447C7C2A04}");
    using Base = IDispatch;
    // A late-bound object that does not answer _MOPListTarget stops in Argument<I *> with
    // DISP_E_TYPEMISMATCH before Add runs, whereas an empty argument gets through as null.
    virtual HRESULT Add(_MOPListTarget *objNewMember, _MOPListTarget **result) = 0;
    virtual HRESULT get_Item(LONG nIndex, _MOPListTarget **result) = 0; // default member
    virtual HRESULT get_Count(LONG *result) = 0;
    virtual HRESULT Remove(LONG nIndex) = 0;
};

// createMethod answers the _MOPListTargets read from a "targets" element.
struct _MOPTargetsMethodFactory : IDispatch {
    // With no members of its own, this interface offers only what IDispatch has. An early-bound
    // caller queries the object for _MOPMethodFactory to reach createMethod; the separate iid
    // serves to tell the factories apart.
    static constexpr IID iid = kiv::com::guid("{F97A7571-9596-4958-87F2-9D49320D9DAB}");
    using Base = IDispatch;
};

// ---- connection, pass-through and query methods -----------------------------------

struct _MOPConnectionMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A3973996-AE27-42B7-ABE2-B2DB6551237C}");
    using Base = IDispatch;
    // VARIANT_TRUE is -1, not 1, so compare with VARIANT_FALSE. VariantChangeType turns a
    // late-bound 1 into VARIANT_TRUE; an early-bound caller has to pass the right value itself.
    virtual HRESULT put_notifyResult(VARIANT_BOOL value) = 0;
    virtual HRESULT get_notifyResult(VARIANT_BOOL *value) = 0;
    virtual HRESULT put_notifyState(VARIANT_BOOL value) = 0;
    virtual HRESULT get_notifyState(VARIANT_BOOL *value) = 0;
    virtual HRESULT put_Encoding(EncodingType value) = 0;
    virtual HRESULT get_Encoding(EncodingType *value) = 0;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
    virtual HRESULT get_ServiceName(BSTR *value) = 0;
    // Has no setter here, but the same text is the destination in _MOPMethod, where one is
    // declared.
    virtual HRESULT get_EntryName(BSTR *value) = 0;
};

struct _MOPSendMOML : IDispatch {
    static constexpr IID iid = kiv::com::guid("{8E759AC8-6EB2-467B-80CE-DA5E63B9C6D8}");
    using Base = IDispatch;
    virtual HRESULT put_sendType(MOMLSendType value) = 0;
    virtual HRESULT get_sendType(MOMLSendType *value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    // Data has no put, so this interface lets a caller redirect the content or change its send
    // type but not replace it.
    virtual HRESULT get_Data(BSTR *value) = 0;
};

struct _MOPCommandMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{3707B2BB-32EB-49D0-87ED-E285AA921A0D}");
    using Base = IDispatch;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT put_ExecuteName(BSTR value) = 0;
    virtual HRESULT get_ExecuteName(BSTR *value) = 0;
};

struct _MOPCmdMethodFactory : IDispatch {
    // createMethod answers a bare IDispatch, so the caller still has to query it for
    // _MOPCommandMethod before ExecuteName can be used.
    static constexpr IID iid = kiv::com::guid("{B7E97750-A16A-4D7B-855D-2C262A766D7C}");
    using Base = IDispatch;
};

struct _MOPGetListMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5CE537C0-3F35-44D9-8EFF-B420E9F2A9A9}");
    using Base = IDispatch;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
    // Argument<I *> holds a late-bound list only until the call returns, so an implementation that
    // keeps the pointer needs its own reference. An empty or null argument arrives as a null
    // pointer.
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    // A null list reaches a late-bound caller as VT_DISPATCH with a null pointer, not as VT_EMPTY,
    // so a test for an empty variant does not detect it.
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
    virtual HRESULT putref_targets(_MOPListTargets *value) = 0;
    virtual HRESULT get_targets(_MOPListTargets **value) = 0;
};

struct _MOPGetEnvMethod : IDispatch {
    // An empty destination read through _MOPMethod is normal for this kind, so a caller that
    // routes by destination has to ask for this interface first.
    static constexpr IID iid = kiv::com::guid("{FE464F7C-FEAE-4554-8BB3-D9B00F8BDDF4}");
    using Base = IDispatch;
    virtual HRESULT put_VariableName(BSTR value) = 0;
    virtual HRESULT get_VariableName(BSTR *value) = 0;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
};

struct _MOPGetCommandStateMethod : IDispatch {
    // The members match the first six of _MOPGetListMethod in order, and there are no targets.
    // Query for the exact iid instead of casting between the two.
    static constexpr IID iid = kiv::com::guid("{AABFB8B1-58D1-4F59-97F0-5820F7A987A2}");
    using Base = IDispatch;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
};

struct _MOPGetCmdStateMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{9C6072CF-82CD-4516-BB5C-84057A53D426}");
    using Base = IDispatch;
};

struct _MOPGetValueMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5C6E3106-6061-4DCF-ADCD-3DFBEB765E72}");
    using Base = IDispatch;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
    virtual HRESULT put_entryID(BSTR value) = 0;
    virtual HRESULT get_entryID(BSTR *value) = 0;
    // The getter comes before the setter, the reverse of the other pairs in this interface.
    // Swapping them for tidiness would make built clients call the wrong function.
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
};

struct _MOPGetValueMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{92766E32-DF2F-4AC4-AC41-D3B0A6C96021}");
    using Base = IDispatch;
};

struct _MOPPutValueMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{F2ECE64A-DCFE-4659-961C-906F5EB1280E}");
    using Base = IDispatch;
    // Because xml comes first, each member shared with _MOPGetValueMethod sits two slots later
    // than it does there, so a pointer to one cannot stand in for the other.
    virtual HRESULT put_xml(BSTR value) = 0;
    virtual HRESULT get_xml(BSTR *value) = 0;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
    virtual HRESULT put_entryID(BSTR value) = 0;
    virtual HRESULT get_entryID(BSTR *value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
};

struct _MOPPutValueMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{F4BC6039-0278-4DE2-8704-132618D06D26}");
    using Base = IDispatch;
};

// ---- load, effect, current-state and link methods -----------------------------------

struct _MOPLoadMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{E59F298C-6E31-4C5A-B863-421343232D36}");
    using Base = IDispatch;
    virtual HRESULT put_context(BSTR value) = 0;
    virtual HRESULT get_context(BSTR *value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
    // The two lists have different interface types, so mixing them up fails early: at compile time
    // for C++ callers, and with DISP_E_TYPEMISMATCH for late-bound ones if the object does not
    // answer _MOPListTargets.
    virtual HRESULT putref_targets(_MOPListTargets *value) = 0;
    virtual HRESULT get_targets(_MOPListTargets **value) = 0;
};

struct _MOPLoadMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{DD2355EC-7682-4D33-80BB-98294CD62C14}");
    using Base = IDispatch;
};

struct _MOPSetEffectMethod : IDispatch {
    // Has the members of _MOPLoadMethod without context, in the same order. Code for both kinds
    // can share its handling of destination and lists but needs a query for each iid.
    static constexpr IID iid = kiv::com::guid("{E1156E1D-6418-4E14-ABD2-7F653B6CE288}");
    using Base = IDispatch;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
    virtual HRESULT putref_targets(_MOPListTargets *value) = 0;
    virtual HRESULT get_targets(_MOPListTargets **value) = 0;
};

struct _MOPSetEffectMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{7B15C5B4-311A-4409-884D-9E4BD479E07D}");
    using Base = IDispatch;
};

struct _MOPResetEffectMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A767A054-45E1-41BC-9619-520EFB212CC6}");
    using Base = IDispatch;
    // Parameters come before destination here, unlike in _MOPSetEffectMethod, so the slots differ
    // although the names agree.
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
};

struct _MOPResetEffMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{07548325-B5E9-4B40-BD22-7A8D4A645C4D}");
    using Base = IDispatch;
};

struct _MOPSelectEffectMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{44F38F56-05F5-4E50-8BC7-3BC3DFD12C2C}");
    using Base = IDispatch;
    // A string despite its name. A late-bound 3 is turned into "3" by VariantChangeType, while an
    // early-bound caller passes a BSTR. The signature does not promise digits, so code that needs
    // a number has to check the conversion.
    virtual HRESULT put_effectNumber(BSTR value) = 0;
    virtual HRESULT get_effectNumber(BSTR *value) = 0;
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
};

struct _MOPSltEffMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{6A43B09A-F5DD-4D65-9186-A9F240E12775}");
    using Base = IDispatch;
};

struct _MOPGetCurrentMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{9BBDC7F8-95B5-4888-B305-361EE7C854C3}");
    using Base = IDispatch;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT put_tagID(BSTR value) = 0;
    virtual HRESULT get_tagID(BSTR *value) = 0;
    // Argument<E> starts at zero, which equals CurrentMovie, but a failed conversion does not end
    // up here as that value: the put entry returns the error before calling the setter.
    virtual HRESULT put_Current(CunnrentType value) = 0;
    virtual HRESULT get_Current(CunnrentType *value) = 0;
    // Takes one _MOPListParameter, not a list as the other kinds with parameters do, so code that
    // loops over Count needs a separate branch for this kind.
    virtual HRESULT putref_parameter(_MOPListParameter *value) = 0;
    virtual HRESULT get_parameter(_MOPListParameter **value) = 0;
};

struct _MOPGetCurMethodFactory : IDispatch {
    // Null from this factory can also mean that the element has a different name, so it does not
    // by itself show that the content was unusable.
    static constexpr IID iid = kiv::com::guid("{E3F3AB9D-81D4-4CAE-A8F3-C0D0FA6AF088}");
    using Base = IDispatch;
};

struct _MOPSwapConnectMethod : IDispatch {
    static constexpr IID iid = kiv::com::guid("{6643211C-0223-465E-8AAA-7EEB072449AC}");
    using Base = IDispatch;
    virtual HRESULT put_context(BSTR value) = 0;
    virtual HRESULT get_context(BSTR *value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
};

struct _MOPSwapConnectMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{FDD5B430-2DED-41FD-B1FD-A86D9DC35D04}");
    using Base = IDispatch;
};

struct _MOPTrunOffMethod : IDispatch {
    // Slot for slot the same as _MOPSwapConnectMethod, so a pointer of the wrong kind would still
    // appear to work. Only the iid tells the two requests apart.
    static constexpr IID iid = kiv::com::guid("{F180F9E4-9613-4427-A525-3034EFCAA53D}");
    using Base = IDispatch;
    virtual HRESULT put_context(BSTR value) = 0;
    virtual HRESULT get_context(BSTR *value) = 0;
    virtual HRESULT put_destination(BSTR value) = 0;
    virtual HRESULT get_destination(BSTR *value) = 0;
    virtual HRESULT putref_parameters(_MOPListParameters *value) = 0;
    virtual HRESULT get_parameters(_MOPListParameters **value) = 0;
};

struct _MOPTrunOffMethodFactory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{E5C36B87-8F51-4D6F-A55E-33BBAD2CFF71}");
    using Base = IDispatch;
};

// ---- the document and its method list ---------------------------------------------------

// Methods in document order; each member answers _MOPMethod.
struct _MOPMethods : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2C43BD2C-BCA0-46BD-922E-43CA06186900}");
    using Base = IDispatch;
    // The parameter accepts any IDispatch, so the signature does not enforce that members answer
    // _MOPMethod; a caller adding its own objects has to see to that.
    virtual HRESULT Add(IDispatch *obj, IDispatch **result) = 0;
    // The index is a plain LONG in spite of its prefix. The answer is a bare IDispatch, to be
    // queried for _MOPMethod or the kind's interface and then released.
    virtual HRESULT get_Item(LONG varIndex, IDispatch **result) = 0; // default member
    virtual HRESULT get_Count(LONG *result) = 0;
    virtual HRESULT Remove(LONG varIndex) = 0;
};

// load and loadXML answer VARIANT_FALSE (with S_OK) for a document that is
// not well-formed or carries a document type declaration, leaving `methods`
// null and `parsed` as it was. A document
// whose root is not "mop" parses to false with null `methods`; a non-element
// child of the root stops the parse at false, keeping the methods before it.
// Text from the network goes through loadXML only.
struct _MOPParser : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2554C118-B11F-4506-80FF-B495A19FDC7B}");
    using Base = IDispatch;
    // Does not replace the result of the load call. If a good document is followed by malformed
    // text, loadXML answers VARIANT_FALSE and methods is null, yet parsed still reads
    // VARIANT_TRUE.
    virtual HRESULT get_parsed(VARIANT_BOOL *result) = 0;
    virtual HRESULT put_version(BSTR value) = 0;
    virtual HRESULT get_version(BSTR *result) = 0;
    // Test the pointer before asking for Count. A list that is not null may still be partial, so a
    // caller that accepts whole documents only checks the load result first.
    virtual HRESULT get_methods(_MOPMethods **result) = 0;          // null before the first load
    virtual HRESULT load(BSTR xmlSource, VARIANT_BOOL *result) = 0; // a file path
    // Takes the document text itself. Since load has the same signature, the compiler cannot catch
    // a path passed here or a text passed there.
    virtual HRESULT loadXML(BSTR strXML, VARIANT_BOOL *result) = 0;
};
