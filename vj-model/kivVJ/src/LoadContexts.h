// Loads of kinds other than the playlist and its link movies: a load
// context knows which list type it serves and what a slot loaded from it
// gives; the context load translator runs load requests through it; the
// load factory builds one around a context. The one context there is, for
// the on-air contents, answers the file path of the loaded row.
#pragma once

#include "Common.h"

struct _MOPLoadMethod;

namespace kiv::vj {

// The default context: serves "OnAirContents", gives nothing and never
// initialises.
class kivVJLoadContext final
    : public kiv::com::ComObject<kivVJLoadContext, _kivVJLoadContext, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJLoadContext;
    static constexpr IID errorInfoIid = _kivVJLoadContext::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT get_contextName(BSTR *pVal) override;
    HRESULT getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;
    HRESULT initialize(_VJPLNamedParameterMaps *varNamedParameterMaps,
                       _VJLCParameters *varParameters, VARIANT_BOOL *lpResult) override;
};

// The on-air contents: a slot gives the file path of its row, made absolute
// against the resource folder, or the default on-air path when the row
// names no file.
class VJLCOnAirContents final
    : public kiv::com::ComObject<VJLCOnAirContents, _kivVJLoadContext, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJLoadContext;
    static constexpr IID errorInfoIid = _kivVJLoadContext::iid;
    static constexpr const char16_t *Source = u"kivVJ.VJLCOnAirContents";
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT get_contextName(BSTR *pVal) override;
    HRESULT getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;
    HRESULT initialize(_VJPLNamedParameterMaps *varNamedParameterMaps,
                       _VJLCParameters *varParameters, VARIANT_BOOL *lpResult) override;

  private:
    HRESULT contentsPath(_kivVJMovie *slot, std::u16string *path) const;

    LONG m_filenamePosition = 0;
    std::u16string m_resourcePath;
    std::u16string m_defaultOnAirPath;
};

class VJLCParameters final
    : public kiv::com::ComObject<VJLCParameters, _VJLCParameters, ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJLCParameters;
    static constexpr IID errorInfoIid = _VJLCParameters::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT setValue(BSTR strKey, BSTR strValue, BSTR *lpResult) override;
    HRESULT isValidValue(BSTR strKey, VARIANT_BOOL *lpResult) override;
    HRESULT getValue(BSTR strKey, BSTR *lpResult) override;

  private:
    // By key without regard to letter case, as the other keyed lists.
    std::unordered_map<std::u16string, std::u16string> m_values;
};

// The context load translator.
class kivVJMOPLoad2 final : public kiv::com::ComObject<kivVJMOPLoad2, _kivVJMOPLoad2,
                                                       _kivVJMOPMethod, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPLoad2;
    static constexpr IID errorInfoIid = _kivVJMOPLoad2::iid;
    static constexpr const char16_t *Source = u"kivVJ.kivVJMOPLoad2";
    static const kiv::com::DispatchTable &dispatchTable();

    explicit kivVJMOPLoad2(ComPtr<_kivVJLoadContext> context);

    HRESULT putref_movies(_kivVJMovies *newVal) override;
    HRESULT get_movies(_kivVJMovies **pVal) override;
    HRESULT analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                              BSTR *lpResult) override;
    HRESULT getMOMLString(queryMOMLMethod method, BSTR *lpResult) override;

  private:
    HRESULT analyzeContextLoad(_MOPLoadMethod *method, IPlayListLibrary *library,
                               std::u16string *answer);
    // The slot of a key, added when absent; fails for a key no slot can have.
    HRESULT slotOf(const std::u16string &key, ComPtr<_kivVJMovie> *slot);
    // Puts a copy of the position into the slot and appends what the context
    // gives for it.
    HRESULT load(_kivVJMovie *slot, _playListTargets *position, std::u16string *answer);

    ComPtr<_kivVJMovies> m_movies;
    ComPtr<_kivVJLoadContext> m_loadContext;
};

class kivVJMOPLoadFactory final
    : public kiv::com::ComObject<kivVJMOPLoadFactory, _kivVJMOPLoadFactory, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPLoadFactory;
    static constexpr IID errorInfoIid = _kivVJMOPLoadFactory::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT getContextTypeName(LoadMethodContextType contextType, BSTR *lpResult) override;
    HRESULT createLoadMethod(LoadMethodContextType contextType,
                             _VJPLNamedParameterMaps *varNamedParameterMaps,
                             _VJLCParameters *varParameters, _kivVJMOPMethod **lpResult) override;
};

} // namespace kiv::vj
