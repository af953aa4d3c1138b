// KWBField: one field of a record, joining a field element of the resolved
// layout with the data node it reads and writes (an element or an attribute),
// or with no node yet.
//
// A field the binding found is kept as a plain FieldBinding in its record's
// BoundRecord (BoundRecord.h); its KWBField object is a view of that entry,
// made when someone asks for the field and gone with its last reference.
// A field made on its own (createKWBField) holds its binding itself.
#pragma once

#include "BoundRecord.h"
#include "DomHelpers.h"
#include "RecordScanner.h"
#include "internal.h"

#include "kivcom/object.h"

#include <memory>

namespace trove2 {

class KWBField final : public kiv::com::ComObject<KWBField, IKWBField, IKWBFieldSetup> {
  public:
    // A field of its own, bound to nothing.
    KWBField() = default;
    // The view of entry `index` of a bound record.
    KWBField(BoundRecordRef record, LONG index);
    ~KWBField() override;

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

    // The value of a binding and its writing, for fields with or without an
    // object. `document` makes new data nodes (null for attributes).
    static HRESULT valueOf(const FieldView &field, BSTR *out);
    // The same value as a view: of the layout's default text when the field
    // has no node (nothing is copied), else of `holder`, which keeps it. With
    // `ascii`, an ASCII text stored in one piece is widened into it instead
    // (no allocation once it has grown), and the view is of `ascii`.
    static HRESULT viewValueOf(const FieldView &field, kiv::com::Bstr *holder,
                               std::u16string_view *out, std::u16string *ascii = nullptr);
    // Writes a value; a data node the writing made is handed to `made`,
    // which the field's holder keeps (empty when none was made).
    static HRESULT putValueOf(const FieldView &field, IXMLDOMDocument *document, BSTR value,
                              NodeRef *made);

    // cleanup and sweep over a field's parts, for bindings that are no
    // KWBField objects (the normalisation of a connection copy).
    static HRESULT cleanupNode(KWBFieldType fieldType, const LayoutNode *schema,
                               IXMLDOMNode *dataNode, IXMLDOMElement *owner);
    static HRESULT sweepFrom(IXMLDOMElement *owner);
    // The same over a binding's own nodes.
    static HRESULT cleanupBinding(const FieldView &field);
    static HRESULT sweepFromOwner(const FieldView &field);

    // The field type a layout element's tag gives; ftUnknown for other tags.
    static KWBFieldType typeOfTag(std::u16string_view tag);

  private:
    // The field's parts, kept by the record or by the field itself.
    FieldView binding() const;
    IXMLDOMDocument *document() const;
    void keepDataNode(NodeRef node);
    void keepLayout(const LayoutNode *layout);

    static HRESULT createDataNode(const FieldView &field, IXMLDOMDocument *document, NodeRef *made,
                                  BSTR value = nullptr, bool *written = nullptr);
    // With `value`, an element made last for a value field is made holding
    // `value` in place of the layout's default, and `*written` tells so.
    static HRESULT createDataNodeByHandle(const FieldView &field, IXMLDOMDocument *document,
                                          NodeRef *made, BSTR value = nullptr,
                                          bool *written = nullptr);
    static HRESULT writeXml(const FieldView &field, IXMLDOMElement *parsedRoot);

    // A view: the record and the entry. Null for a field of its own.
    BoundRecordRef m_record;
    LONG m_index = -1;
    // A field of its own: its binding, the layout element it points to, the
    // element that owns its node and the document it makes nodes in.
    FieldBinding m_own{nullptr, ftUnknown, {}, {}};
    std::shared_ptr<const LayoutNode> m_schema;
    NodeRef m_ownOwner;
    kiv::com::ComPtr<IXMLDOMDocument> m_document;
};

} // namespace trove2
