// The parser object: reads one MOP document at a time into a new method
// list. The DOM document lives only for the length of load or loadXML; the
// method objects keep no reference into it.
#pragma once

#include "Lists.h"
#include "msxml/msxml.h"

namespace kiv::mop {

class MOPParser final : public ComObject<MOPParser, _MOPParser, ISupportErrorInfo> {
  public:
    using DefaultInterface = _MOPParser;
    static constexpr IID errorInfoIid = _MOPParser::iid;
    static const DispatchTable &dispatchTable();

    HRESULT get_parsed(VARIANT_BOOL *result) override;
    HRESULT put_version(BSTR value) override;
    HRESULT get_version(BSTR *result) override;
    HRESULT get_methods(_MOPMethods **result) override;
    HRESULT load(BSTR xmlSource, VARIANT_BOOL *result) override;
    HRESULT loadXML(BSTR strXML, VARIANT_BOOL *result) override;

  private:
    template <class Load> HRESULT read(Load &&loadDocument, VARIANT_BOOL *result);
    HRESULT parseDocument(IXMLDOMDocument *document, bool *parsed);

    bool m_parsed = false;
    Bstr m_version;
    ComPtr<MOPMethods> m_methods;
};

} // namespace kiv::mop
