// KWBField: one field of a record, joining a field element of the resolved
// layout with the data node it reads and writes (an element or an attribute),
// or with no node yet. The binding of the record scan fills it.
#pragma once

#include "DomHelpers.h"
#include "internal.h"

#include "kivcom/object.h"

#include <memory>

namespace trove2 {

struct LayoutNode;

class KWBField final : public kiv::com::ComObject<KWBField, IKWBField, IKWBFieldSetup> {
  public:
    // IKWBField
    HRESULT get_fieldType(KWBFieldType *pVal) override;
    HRESULT get_key(BSTR *pVal) override;
    HRESULT isNullValue(VARIANT_BOOL *lpResult) override;
    HRESULT get_tagName(BSTR *pVal) override;
    HRESULT cleanup() override;
    HRESULT sweep() override;
    HRESULT get_value(BSTR *pVal) override;
    HRESULT put_value(BSTR newVal) override;

    // IKWBFieldSetup
    HRESULT setSchemaElement(IUnknown *element) override;
    HRESULT setDataNode(IUnknown *node) override;
    HRESULT setOwnerElement(IUnknown *element) override;
    HRESULT setDataDocument(IUnknown *document) override;

    // The binding's direct path: no QueryInterface per node. `layout` is the
    // compiled field element.
    void bind(std::shared_ptr<const LayoutNode> layout, KWBFieldType type, IXMLDOMNode *dataNode,
              IXMLDOMElement *owner, IXMLDOMDocument *document);

    // cleanup and sweep over a field's parts, for bindings that are no
    // KWBField objects (the normalisation of a connection copy).
    static HRESULT cleanupNode(KWBFieldType fieldType, const LayoutNode *schema,
                               IXMLDOMNode *dataNode, IXMLDOMElement *owner);
    static HRESULT sweepFrom(IXMLDOMElement *owner);

    // The field type a layout element's tag gives; ftUnknown for other tags.
    static KWBFieldType typeOfTag(std::u16string_view tag);

  private:
    // The schema element's `Name`, empty for an empty field.
    const std::u16string &name() const;
    HRESULT createDataNode();
    HRESULT writeXml(IXMLDOMElement *parsedRoot);

    KWBFieldType m_type = ftUnknown;
    // The schema element with the attributes the field reads, read once.
    std::shared_ptr<const LayoutNode> m_schema;
    kiv::com::ComPtr<IXMLDOMNode> m_dataNode;
    kiv::com::ComPtr<IXMLDOMElement> m_owner;
    kiv::com::ComPtr<IXMLDOMDocument> m_document;
};

} // namespace trove2
