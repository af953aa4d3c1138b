// The XML document object model of the suite: COM interfaces of a DOM
// document and its nodes, in the shape every settings file, book, scheme,
// MOP and MOML document is handled through. Implemented by libkivmsxml.so;
// callers include this header, create documents with createDOMDocument()
// (or CoCreateInstance by ProgID) and never link the module.
//
// Default behaviour callers rely on:
// - Loading drops whitespace-only text nodes (also `<E>   </E>` reads as an
//   empty element) unless preserveWhiteSpace is true or the text lies under
//   xml:space="preserve". Comments, processing instructions and CDATA
//   sections stay nodes of their own; no entity-reference nodes are made.
// - `text` of an element or document is its descendant text (text and
//   CDATA) concatenated and trimmed of XML white space at both ends, as is
//   `text` of a text node (not with preserveWhiteSpace or under
//   xml:space="preserve"); attribute values are never trimmed.
//   put_text replaces the children with one text node (an attribute gets
//   the value); the text is stored as given, "&" is not an entity.
// - `xml` of a node is its markup: empty elements as `<b/>`, attributes in
//   double quotes, `&`, `<`, `>` escaped in text, and also `"` and
//   line-end characters in attribute values; nothing is indented. The XML
//   declaration appears as the first child of the document, a processing
//   instruction named "xml".
//   Line ends: `xml` of a document and save() write "\r\n" after the
//   declaration and after every top-level node (comments, processing
//   instructions, the root element); inside the root element text is
//   written as it stands.
// - load() decodes by BOM or declaration (no declaration: UTF-8);
//   loadXML() decodes nothing (the text is already characters) but keeps
//   the declaration with its encoding. save() writes in the encoding of the
//   declaration, characters it lacks as "&#N;" references; a document
//   without declaration is saved as UTF-8 without one. "Shift_JIS", "SJIS",
//   "MS_Kanji", "x-sjis", "Windows-31J" and "CP932" all mean code page 932.
// - Nodes are reference counted: the same node always gives the same
//   object, and a node removed from its tree stays usable with its subtree
//   until its last reference goes. After load()/loadXML() nodes of the
//   previous content stay usable too, detached from the document.
// - A node of another document (or of a previous content of this one)
//   inserted with insertBefore/appendChild/replaceChild/setNamedItem goes in
//   as a deep copy; the out parameter answers the copy, the source stays.
// - Namespace declarations (xmlns) are written in `xml` and save() but are
//   not listed among an element's attributes. Names are compared as written
//   ("p:name").
// - The interfaces are early bound: IDispatch::Invoke answers
//   DISP_E_MEMBERNOTFOUND.
// - No DTD and no external entity is ever loaded and the network is never
//   used; a DOCTYPE that declares entities is refused as a parse error.
//   resolveExternals and validateOnParse are kept as properties only.
// - load() is always synchronous, whatever async says. Paths may use
//   backslashes as separators. A failed load leaves an empty document and
//   answers S_FALSE; parseError then has a nonzero errorCode (0xC00CE500
//   for markup errors, 0x80070002 for a missing file, E_ACCESSDENIED).
// - save() fails with E_ACCESSDENIED on a read-only file, 0x80070003 when the
//   folder does not exist, and E_FAIL when the declared encoding is unknown.
#pragma once

#include "kivcom/com.h"
#include "kivcom/registry.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMDocumentFragment;
struct IXMLDOMParseError;

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12
};

struct IXMLDOMNode : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2933BF80-7B36-11D2-B20E-00C04F983E60}");
    using Base = IDispatch;
    virtual HRESULT get_nodeName(BSTR *name) = 0;
    // VT_NULL for elements, documents and fragments; the text otherwise.
    virtual HRESULT get_nodeValue(VARIANT *value) = 0;
    virtual HRESULT put_nodeValue(VARIANT value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType *type) = 0;
    // Null (S_FALSE) for documents, attributes and detached nodes.
    virtual HRESULT get_parentNode(IXMLDOMNode **parent) = 0;
    virtual HRESULT get_childNodes(IXMLDOMNodeList **childList) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode **firstChild) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode **lastChild) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode **previousSibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode **nextSibling) = 0;
    // Null (S_FALSE) for nodes other than elements.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap **attributeMap) = 0;
    // refChild: a node (VT_DISPATCH/VT_UNKNOWN) to insert before, or empty/null to append.
    virtual HRESULT insertBefore(IXMLDOMNode *newChild, VARIANT refChild,
                                 IXMLDOMNode **outNewChild) = 0;
    virtual HRESULT replaceChild(IXMLDOMNode *newChild, IXMLDOMNode *oldChild,
                                 IXMLDOMNode **outOldChild) = 0;
    virtual HRESULT removeChild(IXMLDOMNode *childNode, IXMLDOMNode **oldChild) = 0;
    virtual HRESULT appendChild(IXMLDOMNode *newChild, IXMLDOMNode **outNewChild) = 0;
    virtual HRESULT hasChildNodes(VARIANT_BOOL *hasChild) = 0;
    virtual HRESULT get_ownerDocument(IXMLDOMDocument **DOMDocument) = 0;
    virtual HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode **cloneRoot) = 0;
    // "element", "attribute", "text", "cdatasection", "processinginstruction",
    // "comment", "document", "documentfragment".
    virtual HRESULT get_nodeTypeString(BSTR *nodeType) = 0;
    virtual HRESULT get_text(BSTR *text) = 0;
    virtual HRESULT put_text(BSTR text) = 0;
    // True for every attribute (there are no defaulted ones), true for other nodes.
    virtual HRESULT get_specified(VARIANT_BOOL *isSpecified) = 0;
    virtual HRESULT get_xml(BSTR *xmlString) = 0;
    virtual HRESULT get_parsed(VARIANT_BOOL *isParsed) = 0;
    virtual HRESULT get_namespaceURI(BSTR *namespaceURI) = 0;
    virtual HRESULT get_prefix(BSTR *prefixString) = 0;
    virtual HRESULT get_baseName(BSTR *nameString) = 0;
};

struct IXMLDOMNodeList : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2933BF82-7B36-11D2-B20E-00C04F983E60}");
    using Base = IDispatch;
    // Null with S_FALSE when index is out of range.
    virtual HRESULT get_item(LONG index, IXMLDOMNode **listItem) = 0;
    virtual HRESULT get_length(LONG *listLength) = 0;
    // Iteration: null with S_FALSE after the last node.
    virtual HRESULT nextNode(IXMLDOMNode **nextItem) = 0;
    virtual HRESULT reset() = 0;
};

struct IXMLDOMNamedNodeMap : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2933BF83-7B36-11D2-B20E-00C04F983E60}");
    using Base = IDispatch;
    // Null with S_FALSE when absent.
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode **namedItem) = 0;
    // Adds an attribute node, replacing one of the same name (returned in nameItem).
    virtual HRESULT setNamedItem(IXMLDOMNode *newItem, IXMLDOMNode **nameItem) = 0;
    // The removed attribute, still usable; null with S_FALSE when absent.
    virtual HRESULT removeNamedItem(BSTR name, IXMLDOMNode **namedItem) = 0;
    virtual HRESULT get_item(LONG index, IXMLDOMNode **listItem) = 0;
    virtual HRESULT get_length(LONG *listLength) = 0;
    virtual HRESULT nextNode(IXMLDOMNode **nextItem) = 0;
    virtual HRESULT reset() = 0;
};

struct IXMLDOMParseError : IDispatch {
    static constexpr IID iid = kiv::com::guid("{3EFAA426-272F-11D2-836F-0000F87A7782}");
    using Base = IDispatch;
    // 0 after a successful load, a failure HRESULT otherwise.
    virtual HRESULT get_errorCode(LONG *errorCode) = 0;
    virtual HRESULT get_url(BSTR *urlString) = 0;
    virtual HRESULT get_reason(BSTR *reasonString) = 0;
    virtual HRESULT get_srcText(BSTR *sourceString) = 0;
    // 1-based line and column; 0 when unknown.
    virtual HRESULT get_line(LONG *lineNumber) = 0;
    virtual HRESULT get_linepos(LONG *linePosition) = 0;
    virtual HRESULT get_filepos(LONG *filePosition) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
    static constexpr IID iid = kiv::com::guid("{2933BF81-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMNode;
    // Null (S_FALSE) when the document has no root element.
    virtual HRESULT get_documentElement(IXMLDOMElement **DOMElement) = 0;
    virtual HRESULT putref_documentElement(IXMLDOMElement *DOMElement) = 0;
    virtual HRESULT createElement(BSTR tagName, IXMLDOMElement **element) = 0;
    virtual HRESULT createDocumentFragment(IXMLDOMDocumentFragment **docFrag) = 0;
    virtual HRESULT createTextNode(BSTR data, IXMLDOMText **text) = 0;
    virtual HRESULT createComment(BSTR data, IXMLDOMComment **comment) = 0;
    virtual HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection **cdata) = 0;
    // Target "xml" makes the XML declaration (data such as
    // `version="1.0" encoding="Shift_JIS"`), which decides the encoding of save().
    virtual HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                                IXMLDOMProcessingInstruction **pi) = 0;
    virtual HRESULT createAttribute(BSTR name, IXMLDOMAttribute **attribute) = 0;
    // type: a DOMNodeType number or its nodeTypeString; namespaceURI may be empty.
    virtual HRESULT createNode(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode **node) = 0;
    // All descendant elements of that name in document order; "*" matches every element.
    virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList **resultList) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError **errorObj) = 0;
    virtual HRESULT get_url(BSTR *urlString) = 0;
    // source: a file path (VT_BSTR). isSuccessful is VARIANT_FALSE (and the
    // result S_FALSE) when the file is missing or not well-formed; see parseError.
    virtual HRESULT load(VARIANT xmlSource, VARIANT_BOOL *isSuccessful) = 0;
    virtual HRESULT loadXML(BSTR bstrXML, VARIANT_BOOL *isSuccessful) = 0;
    // destination: a file path (VT_BSTR). The file is written to a temporary
    // file beside it and renamed into place.
    virtual HRESULT save(VARIANT destination) = 0;
    virtual HRESULT get_async(VARIANT_BOOL *isAsync) = 0;
    virtual HRESULT put_async(VARIANT_BOOL isAsync) = 0;
    virtual HRESULT get_validateOnParse(VARIANT_BOOL *isValidating) = 0;
    virtual HRESULT put_validateOnParse(VARIANT_BOOL isValidating) = 0;
    virtual HRESULT get_resolveExternals(VARIANT_BOOL *isResolving) = 0;
    virtual HRESULT put_resolveExternals(VARIANT_BOOL isResolving) = 0;
    virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL *isPreserving) = 0;
    virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL isPreserving) = 0;
};

struct IXMLDOMDocumentFragment : IXMLDOMNode {
    static constexpr IID iid = kiv::com::guid("{3EFAA413-272F-11D2-836F-0000F87A7782}");
    using Base = IXMLDOMNode;
};

struct IXMLDOMCharacterData : IXMLDOMNode {
    static constexpr IID iid = kiv::com::guid("{2933BF84-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMNode;
    virtual HRESULT get_data(BSTR *data) = 0;
    virtual HRESULT put_data(BSTR data) = 0;
    // Offsets and lengths count UTF-16 units, as BSTRs do.
    virtual HRESULT get_length(LONG *dataLength) = 0;
    virtual HRESULT substringData(LONG offset, LONG count, BSTR *data) = 0;
    virtual HRESULT appendData(BSTR data) = 0;
    virtual HRESULT insertData(LONG offset, BSTR data) = 0;
    virtual HRESULT deleteData(LONG offset, LONG count) = 0;
    virtual HRESULT replaceData(LONG offset, LONG count, BSTR data) = 0;
};

struct IXMLDOMText : IXMLDOMCharacterData {
    static constexpr IID iid = kiv::com::guid("{2933BF87-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMCharacterData;
    virtual HRESULT splitText(LONG offset, IXMLDOMText **rightHandTextNode) = 0;
};

struct IXMLDOMCDATASection : IXMLDOMText {
    static constexpr IID iid = kiv::com::guid("{2933BF8A-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMText;
};

struct IXMLDOMComment : IXMLDOMCharacterData {
    static constexpr IID iid = kiv::com::guid("{2933BF88-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMCharacterData;
};

struct IXMLDOMProcessingInstruction : IXMLDOMNode {
    static constexpr IID iid = kiv::com::guid("{2933BF89-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMNode;
    virtual HRESULT get_target(BSTR *name) = 0;
    virtual HRESULT get_data(BSTR *value) = 0;
    virtual HRESULT put_data(BSTR value) = 0;
};

struct IXMLDOMAttribute : IXMLDOMNode {
    static constexpr IID iid = kiv::com::guid("{2933BF85-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMNode;
    virtual HRESULT get_name(BSTR *attributeName) = 0;
    // Always a VT_BSTR, empty when the value is empty.
    virtual HRESULT get_value(VARIANT *attributeValue) = 0;
    // Any value convertible to text.
    virtual HRESULT put_value(VARIANT attributeValue) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
    static constexpr IID iid = kiv::com::guid("{2933BF86-7B36-11D2-B20E-00C04F983E60}");
    using Base = IXMLDOMNode;
    virtual HRESULT get_tagName(BSTR *tagName) = 0;
    // VT_BSTR value, or VT_NULL with S_FALSE when the attribute is absent.
    virtual HRESULT getAttribute(BSTR name, VARIANT *value) = 0;
    // Any value convertible to text.
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    // S_FALSE when there was no such attribute.
    virtual HRESULT removeAttribute(BSTR name) = 0;
    virtual HRESULT getAttributeNode(BSTR name, IXMLDOMAttribute **attributeNode) = 0;
    virtual HRESULT setAttributeNode(IXMLDOMAttribute *DOMAttribute,
                                     IXMLDOMAttribute **attributeNode) = 0;
    virtual HRESULT removeAttributeNode(IXMLDOMAttribute *DOMAttribute,
                                        IXMLDOMAttribute **attributeNode) = 0;
    virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList **resultList) = 0;
    // Merges adjacent text nodes of the subtree and drops empty ones.
    virtual HRESULT normalize() = 0;
};

// Not a DOM interface: answered by our documents only. The structure
// version grows whenever a node comes into or leaves one of the document's
// trees (a load counts too, and so does setting a text or an attribute
// value, which replaces the text nodes behind it); reading never changes it.
// A reader that keeps nodes it found, and the markup it read them from, can
// tell by it whether those nodes are still the document's.
// The content version grows with the structure version and also whenever
// the data of a text, CDATA, comment or processing instruction node is
// changed in place: while it stays the same, the document (and every node
// it made, in or out of its trees) reads as it did.
struct IDocumentStructureVersion : IUnknown {
    static constexpr IID iid = kiv::com::guid("{5B0E7C1A-3F62-4D8E-A9C4-71E2B60D9F35}");
    using Base = IUnknown;
    virtual HRESULT get_structureVersion(std::uint64_t *version) = 0;
    virtual HRESULT get_contentVersion(std::uint64_t *version) = 0;
};

// Not a DOM interface: answered by our element nodes. The text of the
// element's text and CDATA descendants joined in document order exactly as
// stored, leading and trailing blanks included (the `text` property trims
// them); comments, processing instructions and markup are left out. A
// reader of many values gets each in one call, without an object for every
// text node it would otherwise visit.
struct IElementStoredText : IUnknown {
    static constexpr IID iid = kiv::com::guid("{C41B7D26-8E35-4A9F-B6D0-3F52E18A7C94}");
    using Base = IUnknown;
    virtual HRESULT get_storedText(BSTR *text) = 0;
};

// A node of one of our documents as a plain handle, without an object.
using DOMNodeHandle = struct DOMNodeHandleTag *;

// Not a DOM interface: answered by our documents only. A reader or writer
// of many nodes (a record scan binds dozens per record) works on handles and
// asks for a node object only where it needs one; the object of a handle is
// the node's one object, as the DOM hands it out.
//
// A handle is valid while the node lives. A pin keeps it alive as a node
// object would: the node's tree (a detached one too) and the document stay
// while any pin or object of them remains. Every pin holds a reference to
// the document. Pins of the document node itself keep only the document.
// Nothing here makes an error info, except where a DOM method of the same
// name would.
struct IDocumentNodes : IUnknown {
    static constexpr IID iid = kiv::com::guid("{8E51D0A4-2C7B-4F3E-9A16-5B0C47D3E28F}");
    using Base = IUnknown;
    // The handle of one of this document's node objects; null for any
    // other object.
    virtual DOMNodeHandle handleOf(IUnknown *node) = 0;
    // The node's object (new reference), made when it has none.
    virtual HRESULT nodeOf(DOMNodeHandle node, IXMLDOMNode **out) = 0;
    virtual void pin(DOMNodeHandle node) = 0;
    virtual void unpin(DOMNodeHandle node) = 0;
    virtual DOMNodeType typeOf(DOMNodeHandle node) = 0;
    // The first child and the next sibling as the DOM shows them, and the
    // same among elements only; null for none.
    virtual DOMNodeHandle firstChild(DOMNodeHandle node) = 0;
    virtual DOMNodeHandle nextSibling(DOMNodeHandle node) = 0;
    virtual DOMNodeHandle firstElementChild(DOMNodeHandle node) = 0;
    virtual DOMNodeHandle nextElementSibling(DOMNodeHandle node) = 0;
    // An element's or attribute's name as UTF-8 in two parts, prefix empty
    // when there is none; valid while the node keeps its name.
    virtual std::string_view prefixOf(DOMNodeHandle node) = 0;
    virtual std::string_view localNameOf(DOMNodeHandle node) = 0;
    // The attribute node of an element by qualified name; null for none.
    virtual DOMNodeHandle attributeOf(DOMNodeHandle element, BSTR name) = 0;
    // IXMLDOMElement::setAttribute with a text value.
    virtual HRESULT setAttribute(DOMNodeHandle element, BSTR name, BSTR value) = 0;
    // createElement, put_text (skipped for a null `text`) and insertBefore
    // (`before` a child of `parent`, or null for the end) in one: the new
    // element's handle in `made`.
    virtual HRESULT insertElement(DOMNodeHandle parent, DOMNodeHandle before, BSTR name, BSTR text,
                                  DOMNodeHandle *made) = 0;
    // The `text` property and its writing, and for elements
    // IElementStoredText's text.
    virtual HRESULT text(DOMNodeHandle node, BSTR *out) = 0;
    virtual HRESULT putText(DOMNodeHandle node, BSTR text) = 0;
    virtual HRESULT storedText(DOMNodeHandle element, BSTR *out) = 0;
    // An element's stored text where it is kept, as UTF-8: for an element
    // that holds nothing or one text or CDATA node. False, and nothing read,
    // for any other node. The view is valid while the node is unchanged.
    virtual bool storedTextView(DOMNodeHandle element, std::string_view *utf8) = 0;
    // The parent as `parentNode` gives it (null for an attribute and for a
    // node out of the tree), removeChild without the removed node's object
    // (E_INVALIDARG when `child` is no child of `parent`), and whether an
    // element's `attributes` list is not empty.
    virtual DOMNodeHandle parentOf(DOMNodeHandle node) = 0;
    virtual HRESULT removeChild(DOMNodeHandle parent, DOMNodeHandle child) = 0;
    virtual bool hasAttributes(DOMNodeHandle element) = 0;
    // IXMLDOMDocument::save with markup in place of the children of
    // `element`, which holds none: for children too many to keep as nodes.
    // `content` gets a writer of UTF-8 markup, written as it is given (in
    // the document's encoding) in the order given; the writer answers false
    // once the file cannot be written. A failure `content` answers fails the
    // save, and the destination stays as it was.
    using MarkupWriter = std::function<bool(std::string_view utf8)>;
    virtual HRESULT
    saveWithContent(BSTR destination, DOMNodeHandle element,
                    const std::function<HRESULT(const MarkupWriter &)> &content) = 0;
};

// A pin of a node as a value: copies pin again, the last one unpins.
class PinnedNode {
  public:
    PinnedNode() = default;
    PinnedNode(IDocumentNodes *nodes, DOMNodeHandle node) : m_nodes(nodes), m_node(node) {
        if (m_node)
            m_nodes->pin(m_node);
        else
            m_nodes = nullptr;
    }
    PinnedNode(const PinnedNode &other) : PinnedNode(other.m_nodes, other.m_node) {}
    PinnedNode(PinnedNode &&other) noexcept : m_nodes(other.m_nodes), m_node(other.m_node) {
        other.m_nodes = nullptr;
        other.m_node = nullptr;
    }
    PinnedNode &operator=(PinnedNode other) noexcept {
        std::swap(m_nodes, other.m_nodes);
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~PinnedNode() {
        if (m_node)
            m_nodes->unpin(m_node);
    }

    explicit operator bool() const { return m_node != nullptr; }
    IDocumentNodes *nodes() const { return m_nodes; }
    DOMNodeHandle handle() const { return m_node; }
    // The node's object (new reference).
    HRESULT object(IXMLDOMNode **out) const {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return m_node ? m_nodes->nodeOf(m_node, out) : S_FALSE;
    }

  private:
    IDocumentNodes *m_nodes = nullptr;
    DOMNodeHandle m_node = nullptr;
};

// The document class, registered under both ProgIDs (one class id each).
// Only documents are creatable; every other node comes from a document's
// create* methods or from loading.
inline constexpr CLSID CLSID_DOMDocument = kiv::com::guid("{2933BF90-7B36-11D2-B20E-00C04F983E60}");
inline constexpr CLSID CLSID_Msxml2DOMDocument =
    kiv::com::guid("{F6D90F11-9C73-11D3-B32E-00C04F990BB4}");
inline constexpr const char *kDOMDocumentProgId = "MSXML.DOMDocument";
inline constexpr const char *kDOMDocumentProgId2 = "Msxml2.DOMDocument";

inline constexpr const IID &IID_IXMLDOMNode = IXMLDOMNode::iid;
inline constexpr const IID &IID_IXMLDOMNodeList = IXMLDOMNodeList::iid;
inline constexpr const IID &IID_IXMLDOMNamedNodeMap = IXMLDOMNamedNodeMap::iid;
inline constexpr const IID &IID_IXMLDOMDocument = IXMLDOMDocument::iid;
inline constexpr const IID &IID_IXMLDOMDocumentFragment = IXMLDOMDocumentFragment::iid;
inline constexpr const IID &IID_IXMLDOMCharacterData = IXMLDOMCharacterData::iid;
inline constexpr const IID &IID_IXMLDOMText = IXMLDOMText::iid;
inline constexpr const IID &IID_IXMLDOMCDATASection = IXMLDOMCDATASection::iid;
inline constexpr const IID &IID_IXMLDOMComment = IXMLDOMComment::iid;
inline constexpr const IID &IID_IXMLDOMProcessingInstruction = IXMLDOMProcessingInstruction::iid;
inline constexpr const IID &IID_IXMLDOMAttribute = IXMLDOMAttribute::iid;
inline constexpr const IID &IID_IXMLDOMElement = IXMLDOMElement::iid;
inline constexpr const IID &IID_IXMLDOMParseError = IXMLDOMParseError::iid;

// A new, empty document through the registry.
inline HRESULT createDOMDocument(kiv::com::ComPtr<IXMLDOMDocument> *out) {
    if (!out)
        return E_POINTER;
    return kiv::com::createInstance(kDOMDocumentProgId, IXMLDOMDocument::iid, out->putVoid());
}

// A new, empty document through the DOM's class factory, looked up in the
// registry once and kept while the process uses the same registry file. For
// callers that make a document per short text (requests, merges, streams):
// a lookup each time (a stat of the registry) would cost more than reading
// the text. Modules never unload, so a kept factory is never released.
inline HRESULT createDOMDocumentFromKeptFactory(kiv::com::ComPtr<IXMLDOMDocument> *out) {
    if (!out)
        return E_POINTER;
    static std::mutex mutex;
    static IClassFactory *cached = nullptr;
    static std::string cachedRegistry;
    const std::string registry = kiv::com::registry::filePath();
    kiv::com::ComPtr<IClassFactory> factory;
    {
        std::lock_guard lock(mutex);
        if (cached && cachedRegistry == registry)
            factory = cached;
    }
    if (!factory) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(u"MSXML.DOMDocument", &clsid);
        if (SUCCEEDED(hr))
            hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                                  factory.putVoid());
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(mutex);
        if (!cached || cachedRegistry != registry) {
            if (cached)
                cached->Release();
            cached = factory.get();
            cached->AddRef();
            cachedRegistry = registry;
        }
    }
    return factory->CreateInstance(nullptr, IXMLDOMDocument::iid, out->putVoid());
}
