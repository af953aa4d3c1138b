// Interfaces of the toy module the runtime tests load.
#pragma once

#include "kivcom/com.h"

struct IToyThing : IDispatch {
    static constexpr IID iid = kiv::com::guid("{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D10}");
    using Base = IDispatch;
    virtual HRESULT get_value(LONG *pVal) = 0;
    virtual HRESULT put_value(LONG newVal) = 0;
    virtual HRESULT fail() = 0;               // reports a Japanese error through error info
    virtual HRESULT fire(LONG a, BSTR b) = 0; // raises event 1 with (a, b)
    virtual HRESULT get_label(BSTR *pVal) = 0;
    virtual HRESULT put_label(BSTR newVal) = 0; // plain assignment only
    // Returns the optional text as it came ("(none)" when missing) and
    // appends "!" to it in place.
    virtual HRESULT mark(BSTR *text, BSTR *pResult) = 0;
};

struct _IToyEvents : IDispatch {
    static constexpr IID iid = kiv::com::guid("{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D11}");
    using Base = IDispatch;
};

inline constexpr CLSID CLSID_ToyThing = kiv::com::guid("{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D20}");
inline constexpr CLSID CLSID_ToyHidden = kiv::com::guid("{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D21}");
inline constexpr GUID LIBID_Toy = kiv::com::guid("{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D30}");
