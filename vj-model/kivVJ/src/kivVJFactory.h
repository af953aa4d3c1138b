// The entry object of the library and the playlist analyzer it hands out.
#pragma once

#include "Common.h"

namespace kiv::vj {

// Set factoryObject before calling createSchemaNamedMap, which otherwise returns a null map with
// success. The other two creators do not use it.
class kivVJFactory final
    : public kiv::com::ComObject<kivVJFactory, _kivVJFactory, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJFactory;
    static constexpr IID errorInfoIid = _kivVJFactory::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT putref_logger(IDispatch *newVal) override;
    HRESULT get_logger(IDispatch **pVal) override;
    HRESULT putref_factoryObject(IDispatch *newVal) override;
    HRESULT get_factoryObject(IDispatch **pVal) override;
    HRESULT createSchemaNamedMap(_VJPLCreationParameters *varParameters,
                                 _kivVJSchemaNamedMap **lpResult) override;
    HRESULT createKIVVJPlayList(_kivVJSchemaNamedMap *varSchemaMap,
                                _kivVJPlayList **lpResult) override;
    HRESULT createPlayListAnalyzer(BSTR strPath, _VJPLCreationParameter *creationParameter,
                                   VARIANT_BOOL bPlayList,
                                   _VJPLPlayListAnalyzer **lpResult) override;

  private:
    LoggerMember m_logger;
    // Kept as ITrove, already queried when it was set, so schema creation can call it directly.
    ComPtr<ITrove> m_factoryObject;
};

// One object with two interfaces: the first sets it up, the second reads the results.
// initializeAnalyzer has to run before the getters, since they answer from the fields it fills;
// the factory does this before it hands out the reading interface.
class VJPLPlayListAnalyzerImpl final
    : public kiv::com::ComObject<VJPLPlayListAnalyzerImpl, _VJPLPlayListAnalyzerImpl,
                                 _VJPLPlayListAnalyzer, ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLPlayListAnalyzerImpl;
    static constexpr IID errorInfoIid = _VJPLPlayListAnalyzerImpl::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT initializeAnalyzer(BSTR strPath, _VJPLCreationParameter *creationParameter,
                               VARIANT_BOOL bPlayList, VARIANT_BOOL *lpResult) override;
    HRESULT get_Extention(BSTR *pVal) override;
    HRESULT get_EmptyResource(BSTR *pVal) override;
    HRESULT get_PlayListFolder(BSTR *pVal) override;

  private:
    std::u16string m_path;
    // Holds a reference for the analyzer's lifetime; the getters read the parameter at each call,
    // not a copy taken at setup.
    ComPtr<_VJPLCreationParameter> m_parameter;
    // Decides whether get_PlayListFolder answers with the parameter's playlist path or builds a
    // folder from m_path.
    bool m_playList = false;
};

} // namespace kiv::vj
