// The effect translator: setEffect requests into setEffect
// MOML, one slot per effect target key.
#pragma once

#include "Common.h"

namespace kiv::vj {

class kivVJMOPEffect final : public kiv::com::ComObject<kivVJMOPEffect, _kivVJMOPEffect,
                                                        _kivVJMOPMethod, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPEffect;
    static constexpr IID errorInfoIid = _kivVJMOPEffect::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kivVJMOPEffect();

    HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) override;
    HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) override;
    HRESULT putref_movies(_kivVJMovies *newVal) override;
    HRESULT get_movies(_kivVJMovies **pVal) override;

    HRESULT analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                              BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;

  private:
    HRESULT analyzeSetEffect(IDispatch *method, IPlayListLibrary *library, std::u16string *out);
    HRESULT getSetEffectString(IPlayListLibrary *library, _playListTargets *position,
                               std::u16string_view target, std::u16string *out);
    HRESULT getCurrentEffectString(std::u16string *out);
    HRESULT effectMap(ComPtr<_VJPLNamedParameterMap> *map);
    HRESULT slot(BSTR key, ComPtr<_kivVJMovie> *movie);

    ComPtr<_VJPLNamedParameterMaps> m_maps;
    ComPtr<_kivVJMovies> m_movies;
};

// The MOML element of one repeat-effect row (getEffectElementString): empty for a null row or map
// and for a name that is empty or no XML name; the target, count and value escaped. A missing
// keyword (position -1) fails.
HRESULT effectElementString(IPlayListRow *row, std::u16string_view target,
                            _VJPLNamedParameterMap *map, std::u16string *out);

} // namespace kiv::vj
