#include "KWBField.h"

#include "KWBFields.h"
#include "RecordScanner.h"

#include <algorithm>

namespace trove2 {

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

HRESULT copyOut(std::u16string_view text, BSTR *out) {
    *out = kiv::com::allocBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The text of a value element as it is stored, blanks included: the DOM's
// `text` of an element is trimmed, and "Rock" and "Rock " are two values.
HRESULT appendStoredText(IXMLDOMNode *node, std::u16string *text) {
    DOMNodeType type = NODE_INVALID;
    TROVE2_CHECK(node->get_nodeType(&type));
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
        kiv::com::Variant value;
        TROVE2_CHECK(node->get_nodeValue(&value));
        if (value.vt == VT_BSTR)
            text->append(kiv::com::bstrView(value.bstrVal));
        return S_OK;
    }
    if (type != NODE_ELEMENT)
        return S_OK;
    ComPtr<IXMLDOMNode> child;
    TROVE2_CHECK(node->get_firstChild(child.put()));
    while (child) {
        TROVE2_CHECK(appendStoredText(child.get(), text));
        ComPtr<IXMLDOMNode> next;
        TROVE2_CHECK(child->get_nextSibling(next.put()));
        child = std::move(next);
    }
    return S_OK;
}

HRESULT storedText(IXMLDOMNode *node, BSTR *out) {
    // Our DOM's elements hand their stored text out whole; the walk below
    // serves other implementations.
    if (auto element = ComPtr<IXMLDOMNode>(node).as<IElementStoredText>())
        return element->get_storedText(out);
    DOMNodeType type = NODE_INVALID;
    TROVE2_CHECK(node->get_nodeType(&type));
    if (type != NODE_ELEMENT)
        return node->get_text(out);
    std::u16string text;
    TROVE2_CHECK(appendStoredText(node, &text));
    return copyOut(text, out);
}

// True when every unit of `text` is a character XML holds outside the
// surrogate range (tab, line feed, carriage return, U+0020-U+D7FF,
// U+E000-U+FFFD): such a text cannot be refused, and a new value needs no
// trial node. Anything else is left to the DOM to judge.
// The names of the DOM's other nodes ("#text", "#cdata-section", ...)
// start with '#'; a layout naming one is left to the DOM methods, which
// compare with every node's name.
bool usesHashNames(const LayoutNode &schema) {
    if (schema.name.starts_with(u'#'))
        return true;
    if (schema.siblings)
        for (const LayoutSibling &sibling : *schema.siblings)
            if (sibling.name.starts_with(u'#'))
                return true;
    return false;
}

bool plainlyHoldable(BSTR text) {
    for (char16_t c : kiv::com::bstrView(text)) {
        const bool holdable = (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) ||
                              c == u'\t' || c == u'\n' || c == u'\r';
        if (!holdable)
            return false;
    }
    return true;
}

} // namespace

KWBFieldType KWBField::typeOfTag(std::u16string_view tag) {
    if (tag == u"KWB_Value")
        return ftValue;
    if (tag == u"KWB_Attribute")
        return ftAttribute;
    if (tag == u"KWB_XML")
        return ftXML;
    return ftUnknown;
}

KWBField::KWBField(BoundRecordRef record, LONG index)
    : m_record(std::move(record)), m_index(index) {}

KWBField::~KWBField() {
    if (m_record)
        m_record->forgetObject(static_cast<std::size_t>(m_index), this);
}

FieldView KWBField::binding() const {
    return m_record ? m_record->view(static_cast<std::size_t>(m_index)) : FieldView(m_own);
}

IXMLDOMDocument *KWBField::document() const {
    return m_record ? m_record->documentFor(binding()) : m_document.get();
}

void KWBField::keepDataNode(NodeRef node) {
    if (m_record)
        m_record->setDataNode(static_cast<std::size_t>(m_index), std::move(node));
    else
        m_own.dataNode = std::move(node);
}

namespace {

// The schema element's `Name`, empty for an empty field.
const std::u16string &nameOf(const FieldView &field) {
    static const std::u16string none;
    return field.layout ? field.layout->name : none;
}

} // namespace

HRESULT KWBField::get_fieldType(KWBFieldType *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = binding().type;
    return S_OK;
}

HRESULT KWBField::get_key(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    std::u16string key;
    if (const LayoutNode *schema = binding().layout)
        TROVE2_CHECK(CNodeHelper::getKeyPath(schema->element.get(), &key));
    return copyOut(key, pVal);
}

HRESULT KWBField::isNullValue(VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    ComPtr<IXMLDOMNode> dataNode;
    TROVE2_CHECK(binding().dataNode.object(&dataNode));
    if (!dataNode) {
        *lpResult = VARIANT_TRUE;
        return S_OK;
    }
    // Elements have no node value, so a field bound to an element reports
    // null whatever its text; only attributes carry one.
    kiv::com::Variant value;
    TROVE2_CHECK(dataNode->get_nodeValue(&value));
    *lpResult = kiv::com::toVariantBool(value.vt == VT_NULL);
    return S_OK;
}

HRESULT KWBField::get_tagName(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    return copyOut(nameOf(binding()), pVal);
}

HRESULT KWBField::get_value(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    return valueOf(binding(), pVal);
}

HRESULT KWBField::valueOf(const FieldView &field, BSTR *pVal) {
    *pVal = nullptr;
    if (field.dataNode) {
        // Texts of a pinned node are read without its object.
        if (IDocumentNodes *nodes = field.dataNode.nodes()) {
            const DOMNodeHandle node = field.dataNode.handle();
            if (field.type == ftValue)
                return nodes->typeOf(node) == NODE_ELEMENT ? nodes->storedText(node, pVal)
                                                           : nodes->text(node, pVal);
            if (field.type == ftAttribute)
                return nodes->text(node, pVal);
        }
        ComPtr<IXMLDOMNode> node;
        TROVE2_CHECK(field.dataNode.object(&node));
        switch (field.type) {
        case ftValue:
            return storedText(node.get(), pVal);
        case ftAttribute:
            return node->get_text(pVal);
        case ftXML:
            return node->get_xml(pVal);
        default:
            return copyOut(u"", pVal);
        }
    }
    if (field.type == ftXML)
        return copyOut(u"<" + nameOf(field) + u"/>", pVal);
    return copyOut(field.layout ? std::u16string_view(field.layout->defaultText) : u"", pVal);
}

HRESULT KWBField::viewValueOf(const FieldView &field, Bstr *holder, std::u16string_view *out,
                              std::u16string *ascii) {
    if (!field.dataNode && field.type != ftXML) {
        *out = field.layout ? std::u16string_view(field.layout->defaultText) : u"";
        return S_OK;
    }
    IDocumentNodes *nodes = field.dataNode.nodes();
    std::string_view stored;
    if (ascii && nodes && field.type == ftValue &&
        nodes->storedTextView(field.dataNode.handle(), &stored) &&
        std::all_of(stored.begin(), stored.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // resize + copy: assign() from a range of another character type
        // builds a temporary string, an allocation per key past seven units.
        ascii->resize(stored.size());
        std::copy(stored.begin(), stored.end(), ascii->begin());
        *out = *ascii;
        return S_OK;
    }
    TROVE2_CHECK(valueOf(field, holder->put()));
    *out = holder->view();
    return S_OK;
}

// createDataNode over the handles of a pinned owner, making no node object:
// the same steps on the same nodes.
HRESULT KWBField::createDataNodeByHandle(const FieldView &field, IXMLDOMDocument *document,
                                         NodeRef *made, BSTR value, bool *written) {
    const LayoutNode &schema = *field.layout;
    IDocumentNodes *nodes = field.owner.nodes();
    const DOMNodeHandle owner = field.owner.handle();
    if (nodes->typeOf(owner) != NODE_ELEMENT)
        return E_POINTER;
    if (field.type == ftAttribute) {
        TROVE2_CHECK(nodes->setAttribute(owner, schema.nameText.get(), schema.defaultBstr.get()));
        *made = NodeRef(nodes, nodes->attributeOf(owner, schema.nameText.get()));
        return S_OK;
    }
    const long p = schema.position;
    std::vector<DOMNodeHandle> existing;
    if (!schema.nameUtf8.empty())
        for (DOMNodeHandle child = nodes->firstElementChild(owner); child;
             child = nodes->nextElementSibling(child))
            if (hasName(nodes, child, schema.nameUtf8))
                existing.push_back(child);
    const long count = static_cast<long>(existing.size());
    if (count > p) {
        *made = NodeRef(nodes, existing[p]);
        return S_OK;
    }
    DOMNodeHandle candidate = nullptr;
    if (count > 0) {
        candidate = nodes->nextSibling(existing.back());
    } else {
        // The insertion point of CRecordScanner::findInsertionPoint: after
        // the last element named by the nearest preceding layout element
        // that has one, else at the first child.
        bool decided = false;
        for (std::size_t i = schema.siblings ? schema.siblingIndex : 0; i-- > 0 && !decided;) {
            const LayoutSibling &sibling = (*schema.siblings)[i];
            if (!sibling.element)
                break;
            DOMNodeHandle last = nullptr;
            if (!sibling.nameUtf8.empty())
                for (DOMNodeHandle child = nodes->firstElementChild(owner); child;
                     child = nodes->nextElementSibling(child))
                    if (hasName(nodes, child, sibling.nameUtf8))
                        last = child;
            if (last) {
                candidate = nodes->nextSibling(last);
                decided = true;
            }
        }
        if (!decided)
            candidate = nodes->firstChild(owner);
    }
    const DOMNodeHandle before =
        candidate && nodes->typeOf(candidate) == NODE_ELEMENT ? candidate : nullptr;
    if (!document)
        return E_POINTER;
    DOMNodeHandle last = nullptr;
    BSTR defaultText = schema.defaultText.empty() ? nullptr : schema.defaultBstr.get();
    for (long i = 0, n = p + 1 - count; i < n; ++i) {
        const bool valued = value && field.type == ftValue && i == n - 1;
        TROVE2_CHECK(nodes->insertElement(owner, before, schema.nameText.get(),
                                          valued ? value : defaultText, &last));
        if (valued && written)
            *written = true;
    }
    *made = NodeRef(nodes, last);
    return S_OK;
}

HRESULT KWBField::createDataNode(const FieldView &field, IXMLDOMDocument *document, NodeRef *made,
                                 BSTR value, bool *written) {
    if (!field.layout || !field.owner)
        return E_POINTER;
    if (field.owner.nodes() && !usesHashNames(*field.layout))
        return createDataNodeByHandle(field, document, made, value, written);
    const LayoutNode &schema = *field.layout;
    const std::u16string &name = schema.name;
    const std::u16string &defaultText = schema.defaultText;
    ComPtr<IXMLDOMElement> owner;
    TROVE2_CHECK(field.owner.element(&owner));
    if (field.type == ftAttribute) {
        TROVE2_CHECK(owner->setAttribute(Bstr(name), kiv::com::Variant::fromString(defaultText)));
        ComPtr<IXMLDOMAttribute> attribute;
        TROVE2_CHECK(owner->getAttributeNode(Bstr(name), attribute.put()));
        *made = NodeRef::alike(field.owner, attribute.as<IXMLDOMNode>().get());
        return S_OK;
    }
    long p = schema.position;
    auto ownerNode = owner.as<IXMLDOMNode>();
    std::vector<ComPtr<IXMLDOMElement>> existing;
    TROVE2_CHECK(namedChildElements(ownerNode.get(), name, &existing));
    long count = static_cast<long>(existing.size());
    if (count > p) {
        *made = NodeRef::alike(field.owner, existing[p].as<IXMLDOMNode>().get());
        return S_OK;
    }
    // New elements follow the existing ones of the same name, so that each
    // lands at its Position; only the first one of its name is placed by the
    // layout's order.
    ComPtr<IXMLDOMNode> insertionPoint;
    if (count > 0) {
        ComPtr<IXMLDOMNode> next;
        TROVE2_CHECK(existing.back()->get_nextSibling(next.put()));
        DOMNodeType type = NODE_INVALID;
        if (next)
            TROVE2_CHECK(next->get_nodeType(&type));
        if (type == NODE_ELEMENT)
            insertionPoint = std::move(next);
    } else {
        TROVE2_CHECK(CRecordScanner::findInsertionPoint(owner.get(), schema, &insertionPoint));
    }
    if (!document)
        return E_POINTER;
    kiv::com::Variant before;
    if (insertionPoint)
        before = dom::nodeVariant(insertionPoint.get());
    ComPtr<IXMLDOMNode> last;
    for (long i = 0; i < p + 1 - count; ++i) {
        ComPtr<IXMLDOMElement> element;
        TROVE2_CHECK(document->createElement(schema.nameText.get(), element.put()));
        // A new element is empty already; only a default gives it text.
        if (!defaultText.empty())
            TROVE2_CHECK(element->put_text(Bstr(defaultText)));
        TROVE2_CHECK(ownerNode->insertBefore(element.as<IXMLDOMNode>().get(), before, last.put()));
    }
    *made = NodeRef::alike(field.owner, last.get());
    return S_OK;
}

// Replaces the bound element's attributes and content by those of
// `parsedRoot`; with no root, the element is left empty.
HRESULT KWBField::writeXml(const FieldView &field, IXMLDOMElement *parsedRoot) {
    ComPtr<IXMLDOMElement> element;
    TROVE2_CHECK(field.dataNode.element(&element));
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    TROVE2_CHECK(element->get_attributes(attributes.put()));
    for (;;) {
        LONG length = 0;
        if (attributes)
            TROVE2_CHECK(attributes->get_length(&length));
        if (length == 0)
            break;
        ComPtr<IXMLDOMNode> first;
        TROVE2_CHECK(attributes->get_item(0, first.put()));
        Bstr name;
        TROVE2_CHECK(first->get_nodeName(name.put()));
        ComPtr<IXMLDOMNode> removed;
        TROVE2_CHECK(attributes->removeNamedItem(name, removed.put()));
    }
    for (;;) {
        ComPtr<IXMLDOMNode> child;
        TROVE2_CHECK(element->get_firstChild(child.put()));
        if (!child)
            break;
        ComPtr<IXMLDOMNode> removed;
        TROVE2_CHECK(element->removeChild(child.get(), removed.put()));
    }
    if (!parsedRoot)
        return S_OK;

    ComPtr<IXMLDOMNamedNodeMap> sourceAttributes;
    TROVE2_CHECK(parsedRoot->get_attributes(sourceAttributes.put()));
    LONG length = 0;
    if (sourceAttributes)
        TROVE2_CHECK(sourceAttributes->get_length(&length));
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        TROVE2_CHECK(sourceAttributes->get_item(i, attribute.put()));
        Bstr name, value;
        TROVE2_CHECK(attribute->get_nodeName(name.put()));
        TROVE2_CHECK(attribute->get_text(value.put()));
        TROVE2_CHECK(element->setAttribute(name, kiv::com::Variant::fromBstr(value)));
    }
    ComPtr<IXMLDOMNode> child;
    TROVE2_CHECK(parsedRoot->get_firstChild(child.put()));
    while (child) {
        ComPtr<IXMLDOMNode> copy, appended;
        TROVE2_CHECK(child->cloneNode(VARIANT_TRUE, copy.put()));
        TROVE2_CHECK(element->appendChild(copy.get(), appended.put()));
        ComPtr<IXMLDOMNode> next;
        TROVE2_CHECK(child->get_nextSibling(next.put()));
        child = std::move(next);
    }
    return S_OK;
}

HRESULT KWBField::put_value(BSTR newVal) {
    NodeRef made;
    HRESULT hr = putValueOf(binding(), document(), newVal, &made);
    if (made)
        keepDataNode(std::move(made));
    return hr;
}

HRESULT KWBField::putValueOf(const FieldView &given, IXMLDOMDocument *document, BSTR newVal,
                             NodeRef *made) {
    FieldView field = given;
    // Without a node and without a name there is nowhere to write.
    if (!field.dataNode && nameOf(field).empty())
        return S_OK;
    // Markup is parsed before anything is touched, so text that is not
    // well-formed leaves the data as it was. Empty text empties the element.
    ComPtr<IXMLDOMElement> parsedRoot;
    bool plain = true;
    if (field.type != ftXML && document && !field.dataNode)
        plain = SysStringLen(newVal) == 0 || plainlyHoldable(newVal);
    if (!plain) {
        // The DOM refuses characters that XML cannot hold (a file holding
        // one could never be read again); asked first, it refuses before
        // the node is made, and its error info says why. A node that exists
        // refuses such text itself before it changes.
        ComPtr<IXMLDOMText> probe;
        TROVE2_CHECK(document->createTextNode(newVal, probe.put()));
    }
    if (field.type == ftXML && SysStringLen(newVal) > 0) {
        ComPtr<IXMLDOMDocument> parsed;
        TROVE2_CHECK(createDOMDocument(&parsed));
        VARIANT_BOOL ok = VARIANT_FALSE;
        TROVE2_CHECK(parsed->loadXML(newVal, &ok));
        if (ok == VARIANT_FALSE)
            return E_INVALIDARG;
        TROVE2_CHECK(parsed->get_documentElement(parsedRoot.put()));
        if (!parsedRoot)
            return E_INVALIDARG;
    }
    if (!field.dataNode) {
        // A value element made here is made holding the value, when the
        // text cannot be refused: the same element as one made with the
        // default and then given the value.
        bool written = false;
        TROVE2_CHECK(createDataNode(field, document, made,
                                    plain ? (newVal ? newVal : Bstr(u"").get()) : nullptr,
                                    &written));
        if (written)
            return S_OK;
        field.dataNode = made->view();
    }
    if (!field.dataNode)
        return S_OK;
    if (field.type == ftXML)
        return writeXml(field, parsedRoot.get());
    if (IDocumentNodes *nodes = field.dataNode.nodes())
        return nodes->putText(field.dataNode.handle(), newVal ? newVal : Bstr(u"").get());
    ComPtr<IXMLDOMNode> node;
    TROVE2_CHECK(field.dataNode.object(&node));
    if (newVal)
        return node->put_text(newVal);
    return node->put_text(Bstr(u""));
}

HRESULT KWBField::cleanup() {
    return cleanupBinding(binding());
}

HRESULT KWBField::sweep() {
    return sweepFromOwner(binding());
}

HRESULT KWBField::cleanupBinding(const FieldView &field) {
    ComPtr<IXMLDOMNode> dataNode;
    TROVE2_CHECK(field.dataNode.object(&dataNode));
    ComPtr<IXMLDOMElement> owner;
    if (field.owner)
        TROVE2_CHECK(field.owner.element(&owner));
    return cleanupNode(field.type, field.layout, dataNode.get(), owner.get());
}

HRESULT KWBField::sweepFromOwner(const FieldView &field) {
    ComPtr<IXMLDOMElement> owner;
    if (field.owner)
        TROVE2_CHECK(field.owner.element(&owner));
    return sweepFrom(owner.get());
}

HRESULT KWBField::cleanupNode(KWBFieldType fieldType, const LayoutNode *schema,
                              IXMLDOMNode *dataNode, IXMLDOMElement *owner) {
    if (!dataNode)
        return S_OK;
    Bstr value;
    TROVE2_CHECK(dataNode->get_text(value.put()));
    if (value.length() > 0)
        return S_OK;
    if (fieldType == ftXML) {
        bool children = false;
        TROVE2_CHECK(hasChildNodes(dataNode, &children));
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        TROVE2_CHECK(dataNode->get_attributes(attributes.put()));
        LONG length = 0;
        if (attributes)
            TROVE2_CHECK(attributes->get_length(&length));
        if (children || length > 0)
            return S_OK;
    }
    if (!owner)
        return S_OK;
    DOMNodeType type;
    TROVE2_CHECK(dataNode->get_nodeType(&type));
    if (type == NODE_ATTRIBUTE) {
        Bstr name;
        TROVE2_CHECK(dataNode->get_nodeName(name.put()));
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        TROVE2_CHECK(owner->get_attributes(attributes.put()));
        if (!attributes)
            return E_POINTER;
        ComPtr<IXMLDOMNode> removed;
        return attributes->removeNamedItem(name, removed.put());
    }
    if (type != NODE_ELEMENT)
        return S_OK;
    // Repeated elements (with a Position) keep their places; so does an empty
    // element that another follows.
    if (schema && schema->positioned)
        return S_OK;
    ComPtr<IXMLDOMNode> next;
    TROVE2_CHECK(dataNode->get_nextSibling(next.put()));
    if (next)
        return S_OK;
    // Two fields of one record can share a node; the first cleanup took it.
    ComPtr<IXMLDOMNode> parent;
    TROVE2_CHECK(dataNode->get_parentNode(parent.put()));
    if (!parent || !kiv::com::sameObject(parent.get(), owner))
        return S_OK;
    ComPtr<IXMLDOMNode> removed;
    return owner->removeChild(dataNode, removed.put());
}

HRESULT KWBField::sweepFrom(IXMLDOMElement *owner) {
    ComPtr<IXMLDOMNode> element = ComPtr<IXMLDOMElement>(owner).as<IXMLDOMNode>();
    while (element) {
        bool children = false;
        TROVE2_CHECK(hasChildNodes(element.get(), &children));
        if (children)
            return S_OK;
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        TROVE2_CHECK(element->get_attributes(attributes.put()));
        LONG length = 0;
        if (attributes)
            TROVE2_CHECK(attributes->get_length(&length));
        if (length > 0)
            return S_OK;
        // A later sibling of the same name keeps the positions of repeated
        // elements.
        std::u16string name;
        TROVE2_CHECK(nodeName(element.get(), &name));
        ComPtr<IXMLDOMNode> sibling;
        TROVE2_CHECK(element->get_nextSibling(sibling.put()));
        while (sibling) {
            std::u16string siblingName;
            TROVE2_CHECK(nodeName(sibling.get(), &siblingName));
            if (siblingName == name)
                return S_OK;
            ComPtr<IXMLDOMNode> next;
            TROVE2_CHECK(sibling->get_nextSibling(next.put()));
            sibling = std::move(next);
        }
        ComPtr<IXMLDOMNode> parent;
        TROVE2_CHECK(element->get_parentNode(parent.put()));
        if (!parent)
            return S_OK;
        DOMNodeType parentType;
        TROVE2_CHECK(parent->get_nodeType(&parentType));
        if (parentType == NODE_DOCUMENT)
            return S_OK;
        ComPtr<IXMLDOMNode> removed;
        TROVE2_CHECK(parent->removeChild(element.get(), removed.put()));
        element = std::move(parent);
    }
    return S_OK;
}

void KWBField::keepLayout(const LayoutNode *layout) {
    if (m_record)
        m_record->setLayout(static_cast<std::size_t>(m_index), layout);
    else
        m_own.layout = layout;
}

HRESULT KWBField::setSchemaElement(IUnknown *element) {
    keepLayout(nullptr);
    if (!m_record)
        m_schema = nullptr;
    if (!element)
        return S_OK;
    ComPtr<IXMLDOMNode> node;
    TROVE2_CHECK(element->QueryInterface(IXMLDOMNode::iid, node.putVoid()));
    std::shared_ptr<const LayoutNode> described;
    TROVE2_CHECK(CRecordScanner::describeElement(node.get(), &described));
    keepLayout(described.get());
    if (m_record)
        m_record->keepDescribed(std::move(described));
    else
        m_schema = std::move(described);
    std::u16string tag;
    TROVE2_CHECK(nodeName(node.get(), &tag));
    if (KWBFieldType type = typeOfTag(tag); type != ftUnknown) {
        if (m_record)
            m_record->setType(static_cast<std::size_t>(m_index), type);
        else
            m_own.type = type;
    }
    return S_OK;
}

HRESULT KWBField::setDataNode(IUnknown *node) {
    keepDataNode(nullptr);
    if (!node)
        return S_OK;
    ComPtr<IXMLDOMNode> given;
    TROVE2_CHECK(node->QueryInterface(IXMLDOMNode::iid, given.putVoid()));
    keepDataNode(NodeRef::of(nullptr, given.get()));
    return S_OK;
}

HRESULT KWBField::setOwnerElement(IUnknown *element) {
    if (m_record) {
        m_record->setOwner(static_cast<std::size_t>(m_index), nullptr);
    } else {
        m_own.owner = nullptr;
        m_ownOwner = nullptr;
    }
    if (!element)
        return S_OK;
    ComPtr<IXMLDOMElement> given;
    TROVE2_CHECK(element->QueryInterface(IXMLDOMElement::iid, given.putVoid()));
    NodeRef owner = NodeRef::of(nullptr, given.as<IXMLDOMNode>().get());
    // The record keeps the owners of its fields (the earlier one may be
    // another field's too).
    if (m_record) {
        m_record->setOwner(static_cast<std::size_t>(m_index), std::move(owner));
    } else {
        m_own.owner = owner.view();
        m_ownOwner = std::move(owner);
    }
    return S_OK;
}

// The fields of one bound record share its document.
HRESULT KWBField::setDataDocument(IUnknown *document) {
    ComPtr<IXMLDOMDocument> &held = m_record ? m_record->document() : m_document;
    held = nullptr;
    return document ? document->QueryInterface(IXMLDOMDocument::iid, held.putVoid()) : S_OK;
}

HRESULT createKWBField(IKWBField **out) {
    return kiv::com::createObjectAs<KWBField>(out);
}

} // namespace trove2
