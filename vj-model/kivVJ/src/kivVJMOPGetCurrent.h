// The current-state reader: answers what is loaded now, as MOML current
// elements, from the state that the engine's load, effect and context load
// translators keep. It keeps no state of its own.
#pragma once

#include "Common.h"

struct _MOPGetCurrentMethod;

namespace kiv::vj {

class kivVJMOPGetCurrent final
    : public kiv::com::ComObject<kivVJMOPGetCurrent, _kivVJMOPGetCurrent, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPGetCurrent;
    static constexpr IID errorInfoIid = _kivVJMOPGetCurrent::iid;
    static constexpr const char16_t *Source = u"kivVJ.kivVJMOPGetCurrent";
    static const kiv::com::DispatchTable &dispatchTable();

    // Both translator lists start new and empty.
    kivVJMOPGetCurrent();

    HRESULT putref_loadMethods(_kivVJMOPLoads *newVal) override;
    HRESULT get_loadMethods(_kivVJMOPLoads **pVal) override;
    HRESULT putref_mopEffect(_kivVJMOPEffect *newVal) override;
    HRESULT get_mopEffect(_kivVJMOPEffect **pVal) override;
    HRESULT putref_linkingMethods(_kivVJMOPMethods *newVal) override;
    HRESULT get_linkingMethods(_kivVJMOPMethods **pVal) override;
    HRESULT getCurrentString(IPlayListLibrary *varLibrary, BSTR strTagID, BSTR *lpResult) override;
    HRESULT getMOPString(IDispatch *varGetCurrentMethod, IPlayListLibrary *varLibrary,
                         BSTR *lpResult) override;
    HRESULT getEmptyCurrentString(BSTR strTypeName, IDispatch *varMethod, BSTR *lpResult) override;

  private:
    HRESULT currentElement(_MOPGetCurrentMethod *method, IPlayListLibrary *library,
                           std::u16string *element);

    ComPtr<_kivVJMOPLoads> m_loadMethods;
    ComPtr<_kivVJMOPEffect> m_mopEffect;
    ComPtr<_kivVJMOPMethods> m_linkingMethods;
};

} // namespace kiv::vj
