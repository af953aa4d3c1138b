// kivMOML: the merged display state of MOML documents and its MOML text.
// Create "kivMOML.MOMLParser"; every other class is made by the library.
//
// Lists (_MOMLOperations, _MOMLCategories, _MOMLTargets) are 0-based, keep
// insertion order, and store a member under its name as key when the name is
// not empty; keys compare without regard to letter case. Item and Remove
// outside 0..Count-1 fail with DISP_E_BADINDEX; Add under a key already
// present fails with E_INVALIDARG. Both set error info.
#pragma once

#include "kivcom/com.h"

struct _MOMLOperation;
struct _MOMLOperations;
struct _MOMLCategory;
struct _MOMLCategories;
struct _MOMLTarget;
struct _MOMLTargets;
struct _MOMLParser;

inline constexpr GUID LIBID_kivMOML = kiv::com::guid("{36B754D5-5A83-496B-A962-09B6BA925BE1}");

inline constexpr CLSID CLSID_MOMLOperation =
    kiv::com::guid("{1530538E-B711-402A-BA2E-19D4BCDFEAA7}");
inline constexpr CLSID CLSID_MOMLOperations =
    kiv::com::guid("{D3C16856-3315-47D2-98FA-66B72B3FC638}");
inline constexpr CLSID CLSID_MOMLCategory =
    kiv::com::guid("{2187A3F6-A1EB-4E17-99BE-C90EB4BF2E88}");
inline constexpr CLSID CLSID_MOMLCategories =
    kiv::com::guid("{DC95700D-CA24-43E3-82DB-807EB60100D5}");
inline constexpr CLSID CLSID_MOMLTarget = kiv::com::guid("{AE94D4CC-C285-4838-BB6E-BBD5C7B8A8A1}");
inline constexpr CLSID CLSID_MOMLTargets = kiv::com::guid("{3253138D-9F9D-4688-9613-34FAD2D564E8}");
inline constexpr CLSID CLSID_MOMLParser = kiv::com::guid("{34AD418C-59CF-4E3B-9240-A6DE064A876F}");

// One target of an operation: seven texts, empty when not set.
struct _MOMLTarget : IDispatch {
    static constexpr IID iid = kiv::com::guid("{C012D336-2A6E-448E-8132-DB7872D1EFC1}");
    using Base = IDispatch;
    virtual HRESULT put_resizeHeight(BSTR value) = 0;
    virtual HRESULT get_resizeHeight(BSTR *value) = 0;
    virtual HRESULT put_resizeWidth(BSTR value) = 0;
    virtual HRESULT get_resizeWidth(BSTR *value) = 0;
    virtual HRESULT put_offsetY(BSTR value) = 0;
    virtual HRESULT get_offsetY(BSTR *value) = 0;
    virtual HRESULT put_offsetX(BSTR value) = 0;
    virtual HRESULT get_offsetX(BSTR *value) = 0;
    virtual HRESULT put_repeatCount(BSTR value) = 0;
    virtual HRESULT get_repeatCount(BSTR *value) = 0;
    virtual HRESULT put_value(BSTR value) = 0;
    virtual HRESULT get_value(BSTR *value) = 0;
    virtual HRESULT put_targetName(BSTR value) = 0;
    virtual HRESULT get_targetName(BSTR *value) = 0;
};

// keyItem("") answers the unnamed target (the first whose targetName is
// empty) and keyRemove("") removes it.
struct _MOMLTargets : IDispatch {
    static constexpr IID iid = kiv::com::guid("{5DE18109-C5BC-47AE-A21B-9CF1DA187EA5}");
    using Base = IDispatch;
    virtual HRESULT Add(BSTR sKey, _MOMLTarget **result) = 0;
    virtual HRESULT keyItem(BSTR sKey, _MOMLTarget **result) = 0;
    virtual HRESULT Item(LONG nIndex, _MOMLTarget **result) = 0; // default member
    virtual HRESULT get_Count(LONG *result) = 0;
    virtual HRESULT Remove(LONG nIndex) = 0;
    virtual HRESULT keyRemove(BSTR sKey) = 0;
};

struct _MOMLOperation : IDispatch {
    static constexpr IID iid = kiv::com::guid("{FFEEFB11-6AEA-4AB6-B308-2FBDF1E16510}");
    using Base = IDispatch;
    // The XML element still to be read into a target; null once read.
    virtual HRESULT putref_node(IDispatch *value) = 0;
    virtual HRESULT get_node(IDispatch **value) = 0;
    virtual HRESULT putref_targets(_MOMLTargets *value) = 0;
    virtual HRESULT get_targets(_MOMLTargets **value) = 0;
    virtual HRESULT put_operationName(BSTR value) = 0;
    virtual HRESULT get_operationName(BSTR *value) = 0;
};

// Add's sKey is optional and in/out: pass null to add an operation without
// name.
struct _MOMLOperations : IDispatch {
    static constexpr IID iid = kiv::com::guid("{111A90F7-945C-4735-B275-0DD5AA59C187}");
    using Base = IDispatch;
    virtual HRESULT Add(BSTR *sKey, _MOMLOperation **result) = 0;
    virtual HRESULT keyItem(BSTR sKey, _MOMLOperation **result) = 0;
    virtual HRESULT Item(LONG nIndex, _MOMLOperation **result) = 0; // default member
    virtual HRESULT get_Count(LONG *result) = 0;
    virtual HRESULT Remove(LONG nIndex) = 0;
    virtual HRESULT keyRemove(BSTR sKey) = 0;
};

struct _MOMLCategory : IDispatch {
    static constexpr IID iid = kiv::com::guid("{F39A7D1E-2C94-4FF1-B305-8236F95F89A6}");
    using Base = IDispatch;
    virtual HRESULT putref_operations(_MOMLOperations *value) = 0;
    virtual HRESULT get_operations(_MOMLOperations **value) = 0;
    virtual HRESULT put_categoryName(BSTR value) = 0;
    virtual HRESULT get_categoryName(BSTR *value) = 0;
};

struct _MOMLCategories : IDispatch {
    static constexpr IID iid = kiv::com::guid("{F37D4076-82C4-4F17-A2FD-A96428B56DC0}");
    using Base = IDispatch;
    virtual HRESULT Add(BSTR sKey, _MOMLCategory **result) = 0;
    virtual HRESULT keyItem(BSTR sKey, _MOMLCategory **result) = 0;
    virtual HRESULT Item(LONG nIndex, _MOMLCategory **result) = 0; // default member
    virtual HRESULT get_Count(LONG *result) = 0;
    virtual HRESULT Remove(LONG nIndex) = 0;
    virtual HRESULT keyRemove(BSTR sKey) = 0;
};

// The display state. loadXML merges a MOML document (false when the text is
// not well-formed XML; the state is then unchanged); buildMOML writes the
// state back as a run of operation elements without root element.
struct _MOMLParser : IDispatch {
    static constexpr IID iid = kiv::com::guid("{89D83823-11B5-445D-885F-7F414655573E}");
    using Base = IDispatch;
    virtual HRESULT putref_customOperations(_MOMLOperations *value) = 0;
    virtual HRESULT get_customOperations(_MOMLOperations **value) = 0;
    virtual HRESULT loadXML(BSTR sXML, VARIANT_BOOL *result) = 0;
    virtual HRESULT buildMOML(BSTR *result) = 0;
    virtual HRESULT clear(VARIANT_BOOL *result) = 0;
    virtual HRESULT putref_operations(_MOMLOperations *value) = 0;
    virtual HRESULT get_operations(_MOMLOperations **value) = 0;
    virtual HRESULT putref_categories(_MOMLCategories *value) = 0;
    virtual HRESULT get_categories(_MOMLCategories **value) = 0;
    virtual HRESULT test(VARIANT_BOOL *result) = 0;
};
