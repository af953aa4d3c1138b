// The list translator: answers a getList request with the tag names of the
// children of the addressed node, or with the requested columns of the rows
// of the addressed chapter.
#pragma once

#include "Common.h"

struct _MOPGetListMethod;

namespace kiv::vj {

class kivVJMOPList final
    : public kiv::com::ComObject<kivVJMOPList, _kivVJMOPList, ISupportErrorInfo> {
  public:
    using DefaultInterface = _kivVJMOPList;
    static constexpr IID errorInfoIid = _kivVJMOPList::iid;
    static constexpr const char16_t *Source = u"kivVJ.kivVJMOPList";
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT putref_targets(_playListTargets *newVal) override;
    HRESULT get_targets(_playListTargets **pVal) override;
    HRESULT putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) override;
    HRESULT get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) override;
    HRESULT getListString(IDispatch *varGetListMethod, IPlayListLibrary *varLibrary,
                          BSTR *lpResult) override;
    HRESULT getEmptyListString(IDispatch *varMethod, BSTR *lpResult) override;

  private:
    HRESULT listString(_MOPGetListMethod *method, IPlayListLibrary *library, std::u16string *list);

    ComPtr<_playListTargets> m_targets;
    ComPtr<_VJPLNamedParameterMaps> m_maps;
};

} // namespace kiv::vj
