// kivXML: MultiText reads the mixed content of an XML element as plain text
// and writes plain text back as text nodes and marker elements ("tab",
// "return", "space" with "length", "format" with "format", "environment"
// with "name" and "URIEncoding"). Create "kivXML.MultiText".
#pragma once

#include "kivcom/com.h"

struct _PlaneTextStream;

inline constexpr GUID LIBID_kivXML = kiv::com::guid("{9954BB85-A9E4-4296-9EBE-D4655AED4F13}");

inline constexpr CLSID CLSID_MultiText = kiv::com::guid("{310019D5-2DA8-41CA-847F-1B2D162C9A68}");
inline constexpr CLSID CLSID_PlaneTextStream =
    kiv::com::guid("{504036F8-D727-477E-A02B-49896B5B26CA}");

// Text sink handed to QueryEnvironment handlers: append the value with
// writeText (or set PlaneText).
struct _PlaneTextStream : IDispatch {
    static constexpr IID iid = kiv::com::guid("{09DFCC2A-4A06-4ED0-98F8-1DAD773A314D}");
    using Base = IDispatch;
    virtual HRESULT put_PlaneText(BSTR value) = 0;
    virtual HRESULT get_PlaneText(BSTR *value) = 0;
    virtual HRESULT writeText(BSTR strText, VARIANT_BOOL *result) = 0;
};

// elementText is the default member (dispatch id 0). Reading or writing it
// with an elementNode that is not an element fails with DISP_E_TYPEMISMATCH;
// a "space" marker with a negative length fails the read with E_INVALIDARG.
// Writing replaces elementNode by a new element in its parent; an element
// without parent, or the document element, fails with E_FAIL and the
// document stays as it was. CR LF, a lone CR and a lone LF each become one
// "return" marker.
struct _MultiText : IDispatch {
    static constexpr IID iid = kiv::com::guid("{60C0B326-B40E-43E6-9D79-6EC23625EC2E}");
    using Base = IDispatch;
    virtual HRESULT put_expressionFormat(BSTR value) = 0;
    virtual HRESULT get_expressionFormat(BSTR *value) = 0;
    virtual HRESULT putref_elementNode(IDispatch *value) = 0;
    virtual HRESULT get_elementNode(IDispatch **value) = 0;
    virtual HRESULT get_elementText(BSTR *value) = 0;
    virtual HRESULT put_elementText(BSTR value) = 0;
};

// Outgoing dispatch interface of MultiText, reached through its connection
// point. QueryEnvironment (dispatch id 1) is raised synchronously while
// elementText is read, once per "environment" marker with a non-empty name.
// Arguments, by value: strName (VT_BSTR), strURIEncoding (VT_BSTR, empty when
// the marker has none), varTextStream (VT_DISPATCH, a _PlaneTextStream whose
// text is appended to the result when the handler returns).
struct __MultiText : IDispatch {
    static constexpr IID iid = kiv::com::guid("{BF3D5F91-E927-4568-97BF-BC3A812EDE81}");
    using Base = IDispatch;
};
inline constexpr const IID &DIID___MultiText = __MultiText::iid;
inline constexpr DISPID DISPID_MultiText_QueryEnvironment = 1;
