// The classes behind the DOM interfaces. Every COM node object wraps one
// libxml2 node, is created on first use and is found again through
// node->_private, so the same node always answers with the same object.
//
// Lifetime: the Document owns its xmlDoc trees. Every node object keeps its
// Document alive (the objects and pins together hold one reference). A node taken out of its tree
// becomes the root of a detached tree, which the Document tracks with the number of node objects
// alive inside it; the tree is freed when that number drops to zero. Loading replaces the xmlDoc;
// the previous one stays alive (retired) while node objects of it exist.
//
// A pin (IDocumentNodes) holds a node as its object would, without one:
// every count above counts pins as node objects. A node's pins are kept
// with its object while it has one, else in node->_private itself, tagged
// in the low bit (an object's address never has it set).
#pragma once

#include "NodeCounts.h"
#include "msxml/msxml.h"

#include <libxml/dict.h>
#include <libxml/tree.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::msxml {

class Document;
struct TreeFeatures;

// Private interface id through which our own node objects are recognised
// when callers hand them back: answered with a NodeLink pointer, first and
// without a reference (the caller's own keeps the object alive).
inline constexpr IID kNodeLinkIid = kiv::com::guid("{6A0C3E52-6F7B-4C55-9F64-2D1B8E7A4C19}");

class NodeLink {
  public:
    NodeLink(xmlNodePtr node, Document *owner) : m_node(node), m_owner(owner) {}
    NodeLink(const NodeLink &) = delete;
    NodeLink &operator=(const NodeLink &) = delete;

    // The object as a node interface, without a new reference.
    virtual IXMLDOMNode *domNode() = 0;
    xmlNodePtr node() const { return m_node; }
    Document *owner() const { return m_owner; }
    long pins() const { return m_pins; }
    void setPins(long pins) { m_pins = pins; }

  protected:
    ~NodeLink() = default;
    xmlNodePtr m_node;
    Document *m_owner;
    long m_pins = 0;
};

// Interface ids compared as two words.
inline bool sameIid(const IID &a, const IID &b) {
    static_assert(sizeof(IID) == 16);
    return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

// The object of a node, or null when it has none.
inline NodeLink *objectOf(xmlNodePtr node) {
    const auto bits = reinterpret_cast<std::uintptr_t>(node->_private);
    return bits & 1u ? nullptr : static_cast<NodeLink *>(node->_private);
}

inline long pinsOf(xmlNodePtr node) {
    const auto bits = reinterpret_cast<std::uintptr_t>(node->_private);
    if (bits & 1u)
        return static_cast<long>(bits >> 1);
    return bits ? static_cast<NodeLink *>(node->_private)->pins() : 0;
}

inline void setPinsOf(xmlNodePtr node, long pins) {
    if (NodeLink *object = objectOf(node))
        object->setPins(pins);
    else
        node->_private =
            pins ? reinterpret_cast<void *>((static_cast<std::uintptr_t>(pins) << 1) | 1u)
                 : nullptr;
}

// What keeps a node's tree alive on the node's own account: its object and
// its pins.
inline long holdsOf(xmlNodePtr node) {
    return (objectOf(node) ? 1 : 0) + pinsOf(node);
}

// Our node behind an interface pointer a caller passed in, or null for
// foreign objects. No reference is added.
NodeLink *linkOf(IUnknown *p);

// Shared implementation of IXMLDOMNode, in node.cpp.
namespace ops {
HRESULT nodeName(NodeLink &self, BSTR *name);
HRESULT nodeValue(NodeLink &self, VARIANT *value);
HRESULT putNodeValue(NodeLink &self, const VARIANT &value);
HRESULT nodeType(NodeLink &self, DOMNodeType *type);
HRESULT parentNode(NodeLink &self, IXMLDOMNode **parent);
HRESULT childNodes(NodeLink &self, IXMLDOMNodeList **list);
HRESULT firstChild(NodeLink &self, IXMLDOMNode **child);
HRESULT lastChild(NodeLink &self, IXMLDOMNode **child);
HRESULT previousSibling(NodeLink &self, IXMLDOMNode **sibling);
HRESULT nextSibling(NodeLink &self, IXMLDOMNode **sibling);
HRESULT attributes(NodeLink &self, IXMLDOMNamedNodeMap **map);
HRESULT insertBefore(NodeLink &self, IXMLDOMNode *newChild, const VARIANT &refChild,
                     IXMLDOMNode **out);
HRESULT replaceChild(NodeLink &self, IXMLDOMNode *newChild, IXMLDOMNode *oldChild,
                     IXMLDOMNode **out);
HRESULT removeChild(NodeLink &self, IXMLDOMNode *child, IXMLDOMNode **out);
HRESULT hasChildNodes(NodeLink &self, VARIANT_BOOL *has);
HRESULT ownerDocument(NodeLink &self, IXMLDOMDocument **doc);
HRESULT cloneNode(NodeLink &self, VARIANT_BOOL deep, IXMLDOMNode **clone);
HRESULT nodeTypeString(NodeLink &self, BSTR *type);
HRESULT text(NodeLink &self, BSTR *text);
HRESULT putText(NodeLink &self, BSTR text);
HRESULT xml(NodeLink &self, BSTR *xml);
HRESULT namespaceURI(NodeLink &self, BSTR *uri);
HRESULT prefix(NodeLink &self, BSTR *prefix);
HRESULT baseName(NodeLink &self, BSTR *name);
HRESULT data(NodeLink &self, BSTR *data);
HRESULT putData(NodeLink &self, BSTR data);
HRESULT dataLength(NodeLink &self, LONG *length);
HRESULT substringData(NodeLink &self, LONG offset, LONG count, BSTR *data);
HRESULT replaceData(NodeLink &self, LONG offset, LONG count, BSTR data);
HRESULT splitText(NodeLink &self, LONG offset, IXMLDOMText **right);
HRESULT getElementsByTagName(NodeLink &self, BSTR name, IXMLDOMNodeList **list);
HRESULT storedText(NodeLink &self, BSTR *text);
} // namespace ops

// The same readings on a node without its object.
DOMNodeType domTypeOf(xmlNodePtr node);
HRESULT textOf(Document &document, xmlNodePtr node, BSTR *text);
HRESULT putTextOf(Document &document, xmlNodePtr node, BSTR text);
// The first child as the DOM shows it.
xmlNodePtr firstVisibleChild(xmlNodePtr node);
HRESULT storedTextOf(xmlNodePtr node, BSTR *text);

inline HRESULT outBool(bool value, VARIANT_BOOL *out) {
    if (!out)
        return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

template <class Derived, class I>
class NodeBase : public kiv::com::ComObject<Derived, I>, public NodeLink {
  public:
    NodeBase(xmlNodePtr node, Document *owner) : NodeLink(node, owner) {}

    IXMLDOMNode *domNode() override { return static_cast<I *>(this); }
    // Our own link and the node's own interfaces, the questions asked of
    // every node, are answered before the general search.
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv)
            return E_POINTER;
        if (sameIid(riid, kNodeLinkIid)) {
            *ppv = static_cast<NodeLink *>(this);
            return S_OK;
        }
        if (sameIid(riid, I::iid) || sameIid(riid, IXMLDOMNode::iid)) {
            *ppv = static_cast<I *>(this);
            kiv::com::ComObject<Derived, I>::AddRef();
            return S_OK;
        }
        return kiv::com::ComObject<Derived, I>::QueryInterface(riid, ppv);
    }
    void *queryExtra(REFIID) { return nullptr; }

    HRESULT get_nodeName(BSTR *name) override { return ops::nodeName(*this, name); }
    HRESULT get_nodeValue(VARIANT *value) override { return ops::nodeValue(*this, value); }
    HRESULT put_nodeValue(VARIANT value) override { return ops::putNodeValue(*this, value); }
    HRESULT get_nodeType(DOMNodeType *type) override { return ops::nodeType(*this, type); }
    HRESULT get_parentNode(IXMLDOMNode **parent) override { return ops::parentNode(*this, parent); }
    HRESULT get_childNodes(IXMLDOMNodeList **list) override { return ops::childNodes(*this, list); }
    HRESULT get_firstChild(IXMLDOMNode **child) override { return ops::firstChild(*this, child); }
    HRESULT get_lastChild(IXMLDOMNode **child) override { return ops::lastChild(*this, child); }
    HRESULT get_previousSibling(IXMLDOMNode **sibling) override {
        return ops::previousSibling(*this, sibling);
    }
    HRESULT get_nextSibling(IXMLDOMNode **sibling) override {
        return ops::nextSibling(*this, sibling);
    }
    HRESULT get_attributes(IXMLDOMNamedNodeMap **map) override {
        return ops::attributes(*this, map);
    }
    HRESULT insertBefore(IXMLDOMNode *newChild, VARIANT refChild, IXMLDOMNode **out) override {
        return ops::insertBefore(*this, newChild, refChild, out);
    }
    HRESULT replaceChild(IXMLDOMNode *newChild, IXMLDOMNode *oldChild, IXMLDOMNode **out) override {
        return ops::replaceChild(*this, newChild, oldChild, out);
    }
    HRESULT removeChild(IXMLDOMNode *child, IXMLDOMNode **out) override {
        return ops::removeChild(*this, child, out);
    }
    HRESULT appendChild(IXMLDOMNode *newChild, IXMLDOMNode **out) override {
        VARIANT none;
        VariantInit(&none);
        return ops::insertBefore(*this, newChild, none, out);
    }
    HRESULT hasChildNodes(VARIANT_BOOL *has) override { return ops::hasChildNodes(*this, has); }
    HRESULT get_ownerDocument(IXMLDOMDocument **doc) override {
        return ops::ownerDocument(*this, doc);
    }
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode **clone) override {
        return ops::cloneNode(*this, deep, clone);
    }
    HRESULT get_nodeTypeString(BSTR *type) override { return ops::nodeTypeString(*this, type); }
    HRESULT get_text(BSTR *text) override { return ops::text(*this, text); }
    HRESULT put_text(BSTR text) override { return ops::putText(*this, text); }
    HRESULT get_specified(VARIANT_BOOL *specified) override { return outBool(true, specified); }
    HRESULT get_xml(BSTR *xml) override { return ops::xml(*this, xml); }
    HRESULT get_parsed(VARIANT_BOOL *parsed) override { return outBool(true, parsed); }
    HRESULT get_namespaceURI(BSTR *uri) override { return ops::namespaceURI(*this, uri); }
    HRESULT get_prefix(BSTR *prefix) override { return ops::prefix(*this, prefix); }
    HRESULT get_baseName(BSTR *name) override { return ops::baseName(*this, name); }
};

// A node object other than the document: registers itself with its
// Document for the lifetime accounting.
template <class Derived, class I> class WrappedNode : public NodeBase<Derived, I> {
  public:
    WrappedNode(xmlNodePtr node, Document *owner);
    ~WrappedNode() override;
};

template <class Derived, class I> class CharacterDataBase : public WrappedNode<Derived, I> {
  public:
    using WrappedNode<Derived, I>::WrappedNode;
    HRESULT get_data(BSTR *data) override { return ops::data(*this, data); }
    HRESULT put_data(BSTR data) override { return ops::putData(*this, data); }
    HRESULT get_length(LONG *length) override { return ops::dataLength(*this, length); }
    HRESULT substringData(LONG offset, LONG count, BSTR *data) override {
        return ops::substringData(*this, offset, count, data);
    }
    HRESULT appendData(BSTR data) override { return ops::replaceData(*this, -1, 0, data); }
    HRESULT insertData(LONG offset, BSTR data) override {
        return ops::replaceData(*this, offset, 0, data);
    }
    HRESULT deleteData(LONG offset, LONG count) override {
        return ops::replaceData(*this, offset, count, nullptr);
    }
    HRESULT replaceData(LONG offset, LONG count, BSTR data) override {
        return ops::replaceData(*this, offset, count, data);
    }
};

class Element final : public WrappedNode<Element, IXMLDOMElement>, public IElementStoredText {
  public:
    using WrappedNode::WrappedNode;

    // One identity and one reference count for both interfaces.
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        return WrappedNode::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return WrappedNode::AddRef(); }
    ULONG Release() override { return WrappedNode::Release(); }
    void *queryExtra(REFIID riid) {
        return riid == IElementStoredText::iid ? static_cast<IElementStoredText *>(this)
                                               : WrappedNode::queryExtra(riid);
    }

    HRESULT get_storedText(BSTR *text) override { return ops::storedText(*this, text); }
    HRESULT get_tagName(BSTR *tagName) override { return ops::nodeName(*this, tagName); }
    HRESULT getAttribute(BSTR name, VARIANT *value) override;
    HRESULT setAttribute(BSTR name, VARIANT value) override;
    HRESULT removeAttribute(BSTR name) override;
    HRESULT getAttributeNode(BSTR name, IXMLDOMAttribute **attr) override;
    HRESULT setAttributeNode(IXMLDOMAttribute *attr, IXMLDOMAttribute **replaced) override;
    HRESULT removeAttributeNode(IXMLDOMAttribute *attr, IXMLDOMAttribute **removed) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList **list) override {
        return ops::getElementsByTagName(*this, name, list);
    }
    HRESULT normalize() override;
};

class Attribute final : public WrappedNode<Attribute, IXMLDOMAttribute> {
  public:
    using WrappedNode::WrappedNode;
    HRESULT get_name(BSTR *name) override { return ops::nodeName(*this, name); }
    HRESULT get_value(VARIANT *value) override { return ops::nodeValue(*this, value); }
    HRESULT put_value(VARIANT value) override { return ops::putNodeValue(*this, value); }
};

class Text final : public CharacterDataBase<Text, IXMLDOMText> {
  public:
    using CharacterDataBase::CharacterDataBase;
    HRESULT splitText(LONG offset, IXMLDOMText **right) override {
        return ops::splitText(*this, offset, right);
    }
};

class CDATASection final : public CharacterDataBase<CDATASection, IXMLDOMCDATASection> {
  public:
    using CharacterDataBase::CharacterDataBase;
    HRESULT splitText(LONG offset, IXMLDOMText **right) override {
        return ops::splitText(*this, offset, right);
    }
};

class Comment final : public CharacterDataBase<Comment, IXMLDOMComment> {
  public:
    using CharacterDataBase::CharacterDataBase;
};

class ProcessingInstruction final
    : public WrappedNode<ProcessingInstruction, IXMLDOMProcessingInstruction> {
  public:
    using WrappedNode::WrappedNode;
    HRESULT get_target(BSTR *name) override { return ops::nodeName(*this, name); }
    HRESULT get_data(BSTR *value) override { return ops::data(*this, value); }
    HRESULT put_data(BSTR value) override { return ops::putData(*this, value); }
};

class DocumentFragment final : public WrappedNode<DocumentFragment, IXMLDOMDocumentFragment> {
  public:
    using WrappedNode::WrappedNode;
};

// Node kinds without an interface of their own (the document type).
class GenericNode final : public WrappedNode<GenericNode, IXMLDOMNode> {
  public:
    using WrappedNode::WrappedNode;
};

struct LoadOutcome {
    bool ok = false;
    LONG errorCode = 0;
    std::string reason;
    std::string url;
    LONG line = 0;
    LONG linepos = 0;
    LONG filepos = 0;
};

class Document final : public NodeBase<Document, IXMLDOMDocument> {
  public:
    Document();
    ~Document() override;

    void *queryExtra(REFIID riid) {
        if (riid == IDocumentStructureVersion::iid)
            return &m_structureView;
        if (riid == IDocumentNodes::iid)
            return &m_nodesView;
        return NodeBase::queryExtra(riid);
    }

    static HRESULT create(REFIID riid, void **ppv);

    xmlDocPtr xdoc() const { return m_xdoc; }
    bool preserveWhiteSpace() const { return m_preserveWhiteSpace; }
    // Grows with every change of tree structure; node lists cache by it.
    unsigned long version() const { return m_version; }
    // Grows only when elements come or go (lists of elements cache by it).
    unsigned long elementVersion() const { return m_elementVersion; }
    // Records that `child` came into or left the children of `parent` (null:
    // everything changed).
    void changed(xmlNodePtr parent, xmlNodePtr child);
    // A node's own data was replaced in place (no node came or went).
    void dataChanged() { ++m_contentVersion; }
    // True when no change since `version` touched the children of `parent`,
    // so a list over them can keep its position while other parts change.
    bool childrenUnchangedSince(unsigned long version, xmlNodePtr parent) const;

    // The object of a node of this document, created on first use (new reference).
    HRESULT wrap(xmlNodePtr node, IXMLDOMNode **out);
    template <class I> HRESULT wrapAs(xmlNodePtr node, I **out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        kiv::com::ComPtr<IXMLDOMNode> n;
        HRESULT hr = wrap(node, n.put());
        if (FAILED(hr) || !n)
            return hr;
        return n->QueryInterface(I::iid, reinterpret_cast<void **>(out));
    }
    // Like wrap(), answering a null node with S_FALSE.
    HRESULT wrapOrNull(xmlNodePtr node, IXMLDOMNode **out);

    // A node object or pin came or went. The usual node is in the current
    // tree with no detached trees about: a count, kept here.
    void wrapperCreated(xmlNodePtr node) {
        if (inCurrentTree(node))
            ++m_currentWrappers;
        else
            countHolder(node);
    }
    void wrapperDestroyed(xmlNodePtr node) {
        if (inCurrentTree(node))
            --m_currentWrappers;
        else
            uncountHolder(node);
    }
    // Node objects and pins hold the document through one reference, taken
    // by the first of them and given back by the last: a plain count where a
    // reference each would be an atomic operation per pin. Releasing may
    // destroy the document, so it is the caller's last use of it.
    void hold() {
        if (m_holders++ == 0)
            AddRef();
    }
    void releaseHold() {
        if (--m_holders == 0)
            Release();
    }
    // A pin of `node` and its end (see IDocumentNodes).
    void pinNode(xmlNodePtr node);
    void unpinNode(xmlNodePtr node);
    // createElement, put_text and insertBefore in one (see IDocumentNodes).
    HRESULT insertElement(xmlNodePtr parent, xmlNodePtr before, BSTR name, BSTR text,
                          xmlNodePtr *made);

    // Takes a node out of its parent; it becomes a detached tree.
    void detach(xmlNodePtr node);
    // Frees a detached tree that nothing refers to.
    void collect(xmlNodePtr root);
    // Registers a node made by this document as a detached tree.
    void adoptNew(xmlNodePtr node);
    // Puts detached `node` into `parent` before `before` (null: at the end),
    // or into the attribute list when it is an attribute.
    void attach(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before);
    // A copy of a node of any document, made in the tree of `target`'s
    // document and registered as a detached tree.
    xmlNodePtr importCopy(xmlNodePtr node, xmlDocPtr target, bool deep);
    // Replaces the children of an element or attribute with one text node.
    HRESULT replaceChildrenWithText(xmlNodePtr node, std::string_view utf8);
    xmlAttrPtr findAttribute(xmlNodePtr element, std::string_view qname) const;
    // Sets or adds an attribute by qualified name.
    HRESULT setAttribute(xmlNodePtr element, std::string_view qname, std::string_view value);
    void noteNamespaces() { m_hasNamespaces = true; }
    // False when no namespace declaration can be in the tree.
    bool mayHaveNamespaces() const { return m_hasNamespaces; }
    // False when no tree of this document ever held an xml:space attribute,
    // so that text is read without looking for one.
    bool mayHaveXmlSpace() const { return m_hasXmlSpace; }
    void noteXmlSpace() { m_hasXmlSpace = true; }

    // UTF-8 markup of a node as the `xml` property shows it.
    std::string markup(xmlNodePtr node);

    // IXMLDOMDocument
    HRESULT get_documentElement(IXMLDOMElement **element) override;
    HRESULT putref_documentElement(IXMLDOMElement *element) override;
    HRESULT createElement(BSTR tagName, IXMLDOMElement **element) override;
    HRESULT createDocumentFragment(IXMLDOMDocumentFragment **fragment) override;
    HRESULT createTextNode(BSTR data, IXMLDOMText **text) override;
    HRESULT createComment(BSTR data, IXMLDOMComment **comment) override;
    HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection **cdata) override;
    HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                        IXMLDOMProcessingInstruction **pi) override;
    HRESULT createAttribute(BSTR name, IXMLDOMAttribute **attribute) override;
    HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode **node) override;
    HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList **list) override {
        return ops::getElementsByTagName(*this, tagName, list);
    }
    HRESULT get_parseError(IXMLDOMParseError **error) override;
    HRESULT get_url(BSTR *url) override;
    HRESULT load(VARIANT source, VARIANT_BOOL *isSuccessful) override;
    HRESULT loadXML(BSTR xml, VARIANT_BOOL *isSuccessful) override;
    HRESULT save(VARIANT destination) override;
    // save, with `content` written in place of the children of `spliced`
    // when it is not null (IDocumentNodes::saveWithContent).
    HRESULT saveFile(const std::string &path, xmlNodePtr spliced,
                     const std::function<HRESULT(const IDocumentNodes::MarkupWriter &)> *content);
    HRESULT get_async(VARIANT_BOOL *value) override { return outBool(m_async, value); }
    HRESULT put_async(VARIANT_BOOL value) override;
    HRESULT get_validateOnParse(VARIANT_BOOL *value) override {
        return outBool(m_validateOnParse, value);
    }
    HRESULT put_validateOnParse(VARIANT_BOOL value) override;
    HRESULT get_resolveExternals(VARIANT_BOOL *value) override {
        return outBool(m_resolveExternals, value);
    }
    HRESULT put_resolveExternals(VARIANT_BOOL value) override;
    HRESULT get_preserveWhiteSpace(VARIANT_BOOL *value) override {
        return outBool(m_preserveWhiteSpace, value);
    }
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL value) override;

    // Takes over a tree copied by xmlCopyDoc (which leaves every _private
    // empty) as this document's content.
    void adoptTree(xmlDocPtr tree, bool hasNamespaces);
    void copySettingsFrom(const Document &other);

  private:
    // The structure version as an interface of the document (same identity
    // and reference count).
    class StructureView final : public IDocumentStructureVersion {
      public:
        explicit StructureView(Document &document) : m_document(document) {}
        HRESULT QueryInterface(REFIID riid, void **ppv) override {
            return m_document.QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return m_document.AddRef(); }
        ULONG Release() override { return m_document.Release(); }
        HRESULT get_structureVersion(std::uint64_t *version) override {
            if (!version)
                return E_POINTER;
            *version = m_document.m_version;
            return S_OK;
        }
        HRESULT get_contentVersion(std::uint64_t *version) override {
            if (!version)
                return E_POINTER;
            *version = m_document.m_contentVersion;
            return S_OK;
        }

      private:
        Document &m_document;
    };

    // Nodes by handle, as an interface of the document (same identity and
    // reference count).
    class NodesView final : public IDocumentNodes {
      public:
        explicit NodesView(Document &document) : m_document(document) {}
        HRESULT QueryInterface(REFIID riid, void **ppv) override {
            return m_document.QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return m_document.AddRef(); }
        ULONG Release() override { return m_document.Release(); }
        DOMNodeHandle handleOf(IUnknown *node) override;
        HRESULT nodeOf(DOMNodeHandle node, IXMLDOMNode **out) override;
        void pin(DOMNodeHandle node) override { m_document.pinNode(xml(node)); }
        void unpin(DOMNodeHandle node) override { m_document.unpinNode(xml(node)); }
        DOMNodeType typeOf(DOMNodeHandle node) override { return domTypeOf(xml(node)); }
        DOMNodeHandle firstChild(DOMNodeHandle node) override;
        DOMNodeHandle nextSibling(DOMNodeHandle node) override;
        DOMNodeHandle firstElementChild(DOMNodeHandle node) override;
        DOMNodeHandle nextElementSibling(DOMNodeHandle node) override;
        std::string_view prefixOf(DOMNodeHandle node) override;
        std::string_view localNameOf(DOMNodeHandle node) override;
        DOMNodeHandle attributeOf(DOMNodeHandle element, BSTR name) override;
        HRESULT setAttribute(DOMNodeHandle element, BSTR name, BSTR value) override;
        HRESULT insertElement(DOMNodeHandle parent, DOMNodeHandle before, BSTR name, BSTR text,
                              DOMNodeHandle *made) override;
        HRESULT text(DOMNodeHandle node, BSTR *out) override;
        HRESULT putText(DOMNodeHandle node, BSTR text) override;
        HRESULT storedText(DOMNodeHandle element, BSTR *out) override;
        bool storedTextView(DOMNodeHandle element, std::string_view *utf8) override;
        DOMNodeHandle parentOf(DOMNodeHandle node) override;
        HRESULT removeChild(DOMNodeHandle parent, DOMNodeHandle child) override;
        bool hasAttributes(DOMNodeHandle element) override;
        HRESULT
        saveWithContent(BSTR destination, DOMNodeHandle element,
                        const std::function<HRESULT(const MarkupWriter &)> &content) override;

      private:
        static xmlNodePtr xml(DOMNodeHandle node) { return reinterpret_cast<xmlNodePtr>(node); }
        static DOMNodeHandle handle(xmlNodePtr node) {
            return reinterpret_cast<DOMNodeHandle>(node);
        }
        Document &m_document;
    };

    // Whether `node` is in the current tree with no detached trees about.
    // Another tree of ours lives only while something holds it, retired:
    // with none retired the node's tree is not read (a book's records let
    // go of a million nodes, whose tree pointer is a line of memory apart).
    bool inCurrentTree(xmlNodePtr node) const {
        return m_orphans.empty() && (m_retired.empty() || node->doc == m_xdoc);
    }
    // Replaces the current tree; the old one lives on while node objects of it do.
    void replaceTree(xmlDocPtr tree);
    void countHolder(xmlNodePtr node);
    void uncountHolder(xmlNodePtr node);
    void freeTree(xmlNodePtr root);
    long countWrappers(xmlNodePtr root) const;
    HRESULT finishLoad(xmlDocPtr tree, LoadOutcome outcome, VARIANT_BOOL *isSuccessful);
    void noteFeatures(const TreeFeatures &features);
    template <class I> HRESULT createAs(xmlNodePtr node, I **out);

    // The tags insertElement made last: their UTF-8 form, whether each is a
    // valid name, and their text in the dictionary of the tree they went
    // into (held, so that the texts stay valid). Bindings make thousands of
    // elements of a few names, one after the other or taking turns.
    struct KnownTag {
        bool used = false;
        std::u16string name;
        std::string utf8;
        bool valid = false;
        const xmlChar *dictName = nullptr;
    };
    // The name to make an element of `tag` with in `tree`, taken from the
    // tree's dictionary when it has one; null when `*valid` is false (not
    // a valid name).
    const xmlChar *tagName(xmlDocPtr tree, std::u16string_view tag, bool *valid, bool *fromDict);
    void forgetTagDict();

    std::array<KnownTag, 4> m_tags;
    std::size_t m_nextTag = 0;
    // The tag found last, looked at first.
    std::size_t m_lastTag = 0;
    xmlDictPtr m_tagDict = nullptr;
    xmlDocPtr m_xdoc = nullptr;
    long m_currentWrappers = 0;
    long m_holders = 0;
    std::unordered_map<xmlDocPtr, long> m_retired;
    NodeCounts m_orphans;
    unsigned long m_version = 0;
    unsigned long m_elementVersion = 0;
    std::uint64_t m_contentVersion = 0;
    StructureView m_structureView{*this};
    NodesView m_nodesView{*this};
    std::array<xmlNodePtr, 64> m_changes{};
    bool m_hasNamespaces = false;
    bool m_hasXmlSpace = false;
    bool m_async = true;
    bool m_validateOnParse = true;
    bool m_resolveExternals = false;
    bool m_preserveWhiteSpace = false;
    LoadOutcome m_lastLoad;
    std::string m_url;
};

template <class Derived, class I>
WrappedNode<Derived, I>::WrappedNode(xmlNodePtr node, Document *owner)
    : NodeBase<Derived, I>(node, owner) {
    this->m_pins = pinsOf(node);
    node->_private = static_cast<NodeLink *>(this);
    owner->hold();
    owner->wrapperCreated(node);
}

template <class Derived, class I> WrappedNode<Derived, I>::~WrappedNode() {
    Document *owner = this->m_owner;
    this->m_node->_private = nullptr;
    setPinsOf(this->m_node, this->m_pins);
    owner->wrapperDestroyed(this->m_node);
    owner->releaseHold();
}

// Text helpers shared by the sources.
std::string_view xmlText(const xmlChar *s);
std::string qualifiedName(xmlNodePtr node);
bool sameQualifiedName(xmlNodePtr node, std::string_view qname);
bool isXmlBlank(std::string_view s);
HRESULT outUtf8(std::string_view utf8, BSTR *out);
// A BSTR (null: empty) as UTF-8.
std::string utf8Of(const OLECHAR *text);
HRESULT failWith(HRESULT hr, std::string_view description);
// `text` as UTF-8, or E_INVALIDARG with error info when it holds a character
// XML 1.0 cannot hold (C0 controls other than tab, line feed and carriage
// return, U+FFFE, U+FFFF, unpaired surrogates): a document holding one is
// saved but can never be read again, so it is refused where it is set.
HRESULT xmlTextOf(const OLECHAR *text, std::string *utf8);
// A VARIANT as text, for values that may be any scalar; refused as by
// xmlTextOf.
HRESULT variantText(const VARIANT &value, std::string *utf8);

} // namespace kiv::msxml
