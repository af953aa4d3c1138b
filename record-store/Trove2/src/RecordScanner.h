// The record scan: joins a resolved schema with a data document. It finds
// the record parent, binds each record element to the layout (creating the
// group elements and default values the layout asks for), lists the layout's
// field elements, makes new record elements and chooses where a newly
// written field element goes. Callers make one on the stack per operation.
#pragma once

#include "DomHelpers.h"
#include "NodeRef.h"
#include "internal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trove2 {

class KWBFields;

// A field element's siblings as the insertion rule sees them: each DOM
// sibling in document order, with its `Name` when it is an element.
struct LayoutSibling {
    bool element = false;
    std::u16string name;
    std::string nameUtf8;
};
using LayoutSiblings = std::vector<LayoutSibling>;

// The layout read once: walking the schema DOM again for every record, or
// reading a field's attributes again for every value written, would cost
// more than binding the record itself. The binding only writes the data
// document; a record set keeps its layout while its schema hands out the same
// document and resolved node, and the fields it binds keep theirs, so an edit
// made later to a loaded schema's own DOM is not seen by them.
struct LayoutNode {
    // Other nodes of the layout bind nothing and are left out.
    enum class Kind { Group, Attribute, Value, Xml };
    Kind kind = Kind::Value;
    kiv::com::ComPtr<IXMLDOMNode> element;
    std::u16string name;
    std::string nameUtf8;
    long position = 0;
    // The `Position` attribute is present and not empty.
    bool positioned = false;
    std::u16string defaultText;
    // The two texts as BSTRs for the DOM calls of the binding.
    kiv::com::Bstr nameText;
    kiv::com::Bstr defaultBstr;
    bool hasChildNodes = false;
    std::vector<LayoutNode> children; // groups with child nodes only
    // The element's level in the layout and its place there.
    std::shared_ptr<const LayoutSiblings> siblings;
    std::size_t siblingIndex = 0;
    // Its place in Layout::fields; kNoField for groups and elements read
    // on their own (CRecordScanner::describeElement).
    static constexpr std::uint32_t kNoField = UINT32_MAX;
    std::uint32_t fieldIndex = kNoField;
};

struct Layout {
    // `Name` of the element that holds the top-level nodes (KWB_Mapping),
    // and whether that element carries one.
    std::u16string topParentName;
    std::string topParentNameUtf8;
    bool topParentNamed = false;
    std::vector<LayoutNode> top;
    // Field elements in the layout, groups included: the most a record binds.
    LONG fieldCount = 0;
    // The field elements in binding order (groups entered, not listed),
    // each at its own fieldIndex: a bound record names its fields' layout
    // elements by their place here.
    std::vector<const LayoutNode *> fields;
    // The most elements a record's fields can have as owners: the record
    // element and one for each group entered.
    LONG ownerCount = 0;
};

// What opening a record set reads from its schema, and what it was read
// from: the schema's two documents and the document's content version,
// which grows with every change of its structure too. While all three are
// unchanged the nodes the layout holds are still the schema's and the
// reading still holds.
struct SchemaReading {
    kiv::com::ComPtr<IUnknown> schemaDocumentIdentity;
    kiv::com::ComPtr<IUnknown> resolvedIdentity;
    std::uint64_t contentVersion = 0;
    std::shared_ptr<const Layout> layout;
    // Never changed once read: record sets hand out copies of them only.
    kiv::com::ComPtr<IKWBRecordDefinitions> keys;
    kiv::com::ComPtr<IKWBRecordDefinitions> aliases;

    bool sameSource(const SchemaReading &other) const {
        return schemaDocumentIdentity.get() == other.schemaDocumentIdentity.get() &&
               resolvedIdentity.get() == other.resolvedIdentity.get() &&
               contentVersion == other.contentVersion;
    }
};

// The schema's last reading while its document still reads as it did then
// (same document, resolved node and content version), else null. `now`,
// holding the identities of this reading, gets the document's content
// version. `cache` is set only when the document can be compared at all:
// a reading made without one must not be kept.
std::shared_ptr<const SchemaReading> lastSameReading(IUnknown *schema,
                                                     IXMLDOMDocument *schemaDocument,
                                                     SchemaReading &now,
                                                     kiv::com::ComPtr<ISchemaReadingCache> &cache);

// State of one binding: where the walk starts in the layout and in the data.
struct BindContext {
    kiv::com::ComPtr<IXMLDOMNode> schemaNode;
    kiv::com::ComPtr<IXMLDOMNode> dataNode;
    kiv::com::ComPtr<IXMLDOMDocument> dataDocument;
    // Compiled from schemaNode on first use when not given.
    std::shared_ptr<const Layout> layout;
};

// A field bound by the binding without a KWBField object around it: its
// data node (an element or an attribute, or none yet) and the element that
// owns it, which whoever keeps the binding keeps a reference to.
struct FieldBinding {
    const LayoutNode *layout;
    KWBFieldType type;
    NodeRef dataNode;
    NodeView owner;
};

// The parts of a field as its readers and writers see them, without a
// reference of their own: whoever keeps the field keeps its nodes.
struct FieldView {
    const LayoutNode *layout;
    KWBFieldType type;
    NodeView dataNode;
    NodeView owner;

    FieldView(const LayoutNode *layout, KWBFieldType type, NodeView dataNode, NodeView owner)
        : layout(layout), type(type), dataNode(dataNode), owner(owner) {}
    FieldView(const FieldBinding &field)
        : layout(field.layout), type(field.type), dataNode(field.dataNode.view()),
          owner(field.owner) {}
};

// One record found in the data: its fields and its own element.
struct ScannedRecord {
    kiv::com::ComPtr<KWBFields> fields;
    NodeRef element;
};
// Lists that grow with the number of records are kept in blocks: one
// contiguous array would be copied whole at each growth, and its large
// allocations make the allocator sweep all the small blocks freed before.
using ScannedRecords = std::deque<ScannedRecord>;
// The fields handed to a visitor see their owners through references the
// scan keeps until the visitor returns.
using RecordFieldsVisitor = std::function<HRESULT(const std::vector<FieldBinding> &fields)>;

class CRecordScanner {
  public:
    HRESULT getScanList(IXMLDOMNode *schemaRoot, std::vector<std::u16string> *list);
    HRESULT findRecordParent(IXMLDOMNode *schemaRoot, IXMLDOMNode *dataRoot,
                             kiv::com::ComPtr<IXMLDOMNode> *recordParent);
    HRESULT buildRecords(IXMLDOMNode *resolvedNode, IXMLDOMDocument *dataDocument,
                         IXMLDOMNode *recordParent, ScannedRecords *records);
    // The same over a layout compiled from the resolved node before.
    HRESULT buildRecords(const std::shared_ptr<const Layout> &layout, IXMLDOMDocument *dataDocument,
                         IXMLDOMNode *recordParent, ScannedRecords *records);
    // Binds the records as buildRecords does, but as plain bindings, and hands
    // each record's fields to `visit` before the next record is bound; records
    // binding no field are passed over. `visit` may take nodes of its record
    // out of the document. A failure of `visit` ends the scan with it.
    HRESULT visitRecordFields(const Layout &layout, IXMLDOMDocument *dataDocument,
                              IXMLDOMNode *recordParent, const RecordFieldsVisitor &visit);
    HRESULT bindRecord(BindContext &context, kiv::com::ComPtr<KWBFields> *fields);
    HRESULT collectFieldNodes(IXMLDOMNode *resolvedNode,
                              std::vector<kiv::com::ComPtr<IXMLDOMNode>> *fieldNodes);
    // `made` is false when the schema names no record element (no KWB_Target
    // or KWB_Scan); an empty last KWB_Scan gives true and no element.
    HRESULT createRecordElement(IXMLDOMNode *schemaRoot, IXMLDOMDocument *dataDocument,
                                kiv::com::ComPtr<IXMLDOMElement> *element, bool *made);
    // The name createRecordElement gives, with the same `made`.
    HRESULT getRecordElementName(IXMLDOMNode *schemaRoot, std::u16string *name, bool *made);
    HRESULT findInsertionPoint(IXMLDOMElement *dataElement, IXMLDOMNode *fieldElement,
                               kiv::com::ComPtr<IXMLDOMNode> *insertionPoint);
    static HRESULT findInsertionPoint(IXMLDOMElement *dataElement, const LayoutNode &field,
                                      kiv::com::ComPtr<IXMLDOMNode> *insertionPoint);
    HRESULT indexDefinitions(IKWBRecordDefinitions *definitions, std::map<LONG, LONG> *positions,
                             bool *indexed);

    // The layout from `schemaNode` and its following siblings.
    static HRESULT compileLayout(IXMLDOMNode *schemaNode, std::shared_ptr<const Layout> *layout);
    // One field element read as the layout reads it, for a field bound by
    // hand rather than by the binding.
    static HRESULT describeElement(IXMLDOMNode *element, std::shared_ptr<const LayoutNode> *node);
};

// Element children of `parent` named `name`, in document order; none for an
// empty name.
HRESULT namedChildElements(IXMLDOMNode *parent, std::u16string_view name,
                           std::vector<kiv::com::ComPtr<IXMLDOMElement>> *children);

// Whether element `node` has the qualified name `name` (UTF-8).
bool hasName(IDocumentNodes *nodes, DOMNodeHandle node, std::string_view name);

} // namespace trove2
