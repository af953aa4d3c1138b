// Reads the mixed content of an XML element as plain text, expanding the
// marker elements, and writes plain text back as text nodes and markers.
#pragma once

#include "PlaneTextStream.h"

struct IXMLDOMElement;
struct IXMLDOMNode;

namespace kiv::xml {

class MultiText final
    : public ComObject<MultiText, _MultiText, IConnectionPointContainer, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MultiText::iid;
    static const DispatchTable &dispatchTable();

    MultiText() : m_connectionPoints(identity(), {DIID___MultiText}) {}
    ConnectionPointList &connectionPoints() { return m_connectionPoints; }

    HRESULT put_expressionFormat(BSTR value) override;
    HRESULT get_expressionFormat(BSTR *value) override;
    HRESULT putref_elementNode(IDispatch *value) override;
    HRESULT get_elementNode(IDispatch **value) override;
    HRESULT get_elementText(BSTR *value) override;
    HRESULT put_elementText(BSTR value) override;

  private:
    HRESULT element(ComPtr<IXMLDOMElement> *out);
    HRESULT readText(IXMLDOMElement *element, std::u16string *out);
    HRESULT readMarker(IXMLDOMNode *node, std::u16string *out);
    HRESULT writeText(IXMLDOMElement *element, std::u16string_view text);
    HRESULT environmentText(const Bstr &name, const Bstr &encoding, std::u16string *out);

    ConnectionPointList m_connectionPoints;
    ComPtr<IDispatch> m_elementNode;
    std::u16string m_expressionFormat;
};

} // namespace kiv::xml
