// Node lists, the attribute map and the parse error object.
#pragma once

#include "dom.h"

#include <vector>

namespace kiv::msxml {

// The children of a node, live. Walking item(0..n-1) in order costs one step
// per item: the list keeps its position until the document's tree changes.
class ChildList final : public kiv::com::ComObject<ChildList, IXMLDOMNodeList> {
  public:
    explicit ChildList(NodeLink &parent);
    HRESULT get_item(LONG index, IXMLDOMNode **item) override;
    HRESULT get_length(LONG *length) override;
    HRESULT nextNode(IXMLDOMNode **item) override;
    HRESULT reset() override;

  private:
    xmlNodePtr at(LONG index);
    bool current();
    void revalidate();

    kiv::com::ComPtr<IXMLDOMNode> m_parentObject;
    NodeLink &m_parent;
    unsigned long m_version = 0;
    xmlNodePtr m_cursor = nullptr;
    LONG m_cursorIndex = 0;
    LONG m_length = -1;
    LONG m_iterator = 0;
};

// Descendant elements by tag name ("*" for all), live: recomputed when the
// document's tree has changed.
class ElementList final : public kiv::com::ComObject<ElementList, IXMLDOMNodeList> {
  public:
    ElementList(NodeLink &root, std::string name);
    HRESULT get_item(LONG index, IXMLDOMNode **item) override;
    HRESULT get_length(LONG *length) override;
    HRESULT nextNode(IXMLDOMNode **item) override;
    HRESULT reset() override;

  private:
    void revalidate();

    kiv::com::ComPtr<IXMLDOMNode> m_rootObject;
    NodeLink &m_root;
    std::string m_name;
    unsigned long m_version = 0;
    bool m_valid = false;
    std::vector<xmlNodePtr> m_items;
    LONG m_iterator = 0;
};

// The attributes of an element.
class AttributeMap final : public kiv::com::ComObject<AttributeMap, IXMLDOMNamedNodeMap> {
  public:
    explicit AttributeMap(NodeLink &element);
    HRESULT getNamedItem(BSTR name, IXMLDOMNode **item) override;
    HRESULT setNamedItem(IXMLDOMNode *newItem, IXMLDOMNode **item) override;
    HRESULT removeNamedItem(BSTR name, IXMLDOMNode **item) override;
    HRESULT get_item(LONG index, IXMLDOMNode **item) override;
    HRESULT get_length(LONG *length) override;
    HRESULT nextNode(IXMLDOMNode **item) override;
    HRESULT reset() override;

  private:
    kiv::com::ComPtr<IXMLDOMNode> m_elementObject;
    NodeLink &m_element;
    LONG m_iterator = 0;
};

class ParseError final : public kiv::com::ComObject<ParseError, IXMLDOMParseError> {
  public:
    explicit ParseError(LoadOutcome outcome) : m_outcome(std::move(outcome)) {}
    HRESULT get_errorCode(LONG *code) override;
    HRESULT get_url(BSTR *url) override;
    HRESULT get_reason(BSTR *reason) override;
    HRESULT get_srcText(BSTR *text) override;
    HRESULT get_line(LONG *line) override;
    HRESULT get_linepos(LONG *pos) override;
    HRESULT get_filepos(LONG *pos) override;

  private:
    LoadOutcome m_outcome;
};

// Shared by Element and AttributeMap: adds an attribute node to an element,
// replacing one of the same name, which is returned detached (new reference).
HRESULT putAttributeNode(NodeLink &element, IXMLDOMNode *attribute, IXMLDOMNode **replaced,
                         IXMLDOMNode **added);

} // namespace kiv::msxml
