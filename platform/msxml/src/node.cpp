// The node operations shared by every node object, and the element's own.
#include "collections.h"
#include "xmlio.h"

#include "kivtext/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kiv::msxml {

using kiv::com::ComPtr;

// ---- helpers ----------------------------------------------------------------

std::string_view xmlText(const xmlChar *s) {
    // libxml2 leaves absent names and content null, and these read as empty here. The view borrows
    // the node's memory, so it must not be kept across a change to that node.
    return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
}

// Only elements and attributes are asked for a namespace, because other libxml2 structures, such
// as documents, keep different fields at that offset. Prefix "p" and name "item" give "p:item"; a
// node without a prefix gives its bare name.
std::string qualifiedName(xmlNodePtr node) {
    std::string name(xmlText(node->name));
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns &&
        node->ns->prefix)
        return std::string(xmlText(node->ns->prefix)) + ":" + name;
    return name;
}

// Compares the parts in place, so a search over many nodes builds no joined string for each. The
// node must be an element or an attribute, as ns is read without a look at the type.
bool sameQualifiedName(xmlNodePtr node, std::string_view qname) {
    std::string_view name = xmlText(node->name);
    if (node->ns && node->ns->prefix) {
        std::string_view prefix = xmlText(node->ns->prefix);
        // The size test comes first because it guards the index and the substr calls after it.
        // Prefix "p" and name "item" need exactly 1 + 1 + 4 = 6 characters, with the colon at
        // index 1.
        return qname.size() == prefix.size() + 1 + name.size() &&
               qname.substr(0, prefix.size()) == prefix && qname[prefix.size()] == ':' &&
               qname.substr(prefix.size() + 1) == name;
    }
    return qname == name;
}

// An empty string counts as blank. Only the four white space characters of XML are considered, so
// a no-break space makes the text non-blank.
bool isXmlBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

namespace {

// Decodes well-formed UTF-8 straight into `out`, which holds exactly the
// UTF-16 units it needs.
void decodeUtf8(std::string_view utf8, char16_t *out) {
    // Neither the input nor the space in `out` is checked here. A truncated sequence would be read
    // past its end, so the caller validates the text and counts the units first.
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *out++ = lead;
            ++p;
            continue;
        }
        // Lead bytes from 0xF0 have three trailing bytes, those from 0xE0 two, and the remaining
        // ones above ASCII one.
        const int trail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
        // trailing bytes. E2 82 AC starts as 2, becomes 0x82 with the second byte and 0x20AC with
        // the third.
        char32_t c = lead & (0x3F >> trail);
        for (int i = 1; i <= trail; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        p += trail + 1;
        if (c >= 0x10000) {
            // Characters above the BMP become a surrogate pair. U+1F600 leaves 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            c -= 0x10000;
            *out++ = char16_t(0xD800 + (c >> 10));
            *out++ = char16_t(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = char16_t(c);
        }
    }
}

bool isAscii(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
#ifdef __SSE2__
    // The blocks are merged and tested once at the end instead of one by one. A byte outside ASCII
    // has its top bit set, and that bit survives the OR and shows up in the movemask.
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    if (_mm_movemask_epi8(any) != 0)
        return false;
#endif
    // Takes the last bytes that do not fill a block, or the whole text when SSE2 is not available.
    // An empty text counts as ASCII.
    unsigned char rest = 0;
    for (; i < n; ++i)
        rest |= p[i];
    return rest < 0x80;
}

// Widens ASCII `ascii` into `out`, which holds as many units.
void widenAscii(std::string_view ascii, char16_t *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(ascii.data());
    const std::size_t n = ascii.size();
    std::size_t i = 0;
#ifdef __SSE2__
    // Interleaving each byte with a zero byte gives a 16-bit unit with the same value, as the low
    // byte comes first in memory. One block of sixteen bytes fills two blocks of eight units.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n; ++i)
        out[i] = p[i];
}

// The number of leading units of `text` that are ASCII; only printable
// ones (U+0020..U+007F) when `printable`.
std::size_t asciiPrefix(std::u16string_view text, bool printable) {
    const std::size_t n = text.size();
    std::size_t i = 0;
#ifdef __SSE2__
    // Units from U+8000 compare as negative.
    const __m128i low = printable ? _mm_set1_epi16(0x20) : _mm_setzero_si128();
    const __m128i high = _mm_set1_epi16(0x7F);
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + i));
        const __m128i outside =
            _mm_or_si128(_mm_cmplt_epi16(units, low), _mm_cmpgt_epi16(units, high));
        // The block only tells that some unit lies outside the range, not which one. `i` stays at
        // the start of the block, and the loop below walks to the exact unit, so the count is
        // exact.
        if (_mm_movemask_epi8(outside) != 0)
            break;
    }
#endif
    const char16_t low16 = printable ? 0x20 : 0;
    while (i < n && text[i] >= low16 && text[i] < 0x80)
        ++i;
    return i;
}

// Narrows ASCII `ascii` into `out`, which holds as many bytes.
void narrowAscii(std::u16string_view ascii, char *out) {
    const std::size_t n = ascii.size();
    std::size_t i = 0;
#ifdef __SSE2__
    // The pack instruction saturates instead of truncating, which makes no difference for ASCII.
    // Other units would come out altered, so callers check the text with asciiPrefix first.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ascii.data() + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ascii.data() + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n; ++i)
        out[i] = char(ascii[i]);
}

} // namespace

HRESULT outUtf8(std::string_view utf8, BSTR *out) {
    if (!out)
        return E_POINTER;
    // Texts are converted straight into the BSTR, without the intermediate
    // UTF-16 string of the general conversion: a large text would otherwise
    // be written twice more, at twice its size. Names and most texts are
    // ASCII, found so and widened sixteen bytes at a time.
    if (utf8.size() <= std::numeric_limits<UINT>::max() && isAscii(utf8)) {
        *out = SysAllocStringLen(nullptr, UINT(utf8.size()));
        if (!*out)
            return E_OUTOFMEMORY;
        // The buffer has one unit for each byte, which is right only because the text was found to
        // be ASCII.
        widenAscii(utf8, *out);
        return S_OK;
    }
    std::size_t units = 0;
    // Counts the UTF-16 units before allocating, so that the BSTR gets its final size at once.
    // Trailing bytes (10xxxxxx) add nothing: a three-byte character counts 1, a four-byte one 1 +
    // 1 = 2.
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // One unit per lead byte, two for a character outside the BMP.
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    // decodeUtf8 relies on well-formed input and on the count being right, so malformed text goes
    // to the general conversion, as does a text whose length does not fit a UINT.
    if (units > std::numeric_limits<UINT>::max() || !kiv::text::isValidUtf8(utf8)) {
        *out = kiv::com::allocBstrUtf8(utf8);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    *out = SysAllocStringLen(nullptr, UINT(units));
    if (!*out)
        return E_OUTOFMEMORY;
    decodeUtf8(utf8, *out);
    return S_OK;
}

std::string utf8Of(const OLECHAR *text) {
    // ASCII, the usual case for names and values, is narrowed in place of the
    // general conversion.
    const std::u16string_view view = kiv::com::bstrView(text);
    // Control characters pass as ASCII here, since this function converts without judging. Text
    // that is to be stored in the tree goes through xmlTextOf, which refuses what XML cannot hold.
    if (asciiPrefix(view, false) != view.size())
        return kiv::text::utf16ToUtf8(view);
    std::string out(view.size(), '\0');
    narrowAscii(view, out.data());
    return out;
}

// Records the description as COM error information under the IXMLDOMNode interface and hands back
// a result, so that callers can report and return in one statement.
HRESULT failWith(HRESULT hr, std::string_view description) {
    return kiv::com::reportErrorUtf8(description, "kivmsxml", IXMLDOMNode::iid, hr);
}

// Converts text on its way into the tree and refuses characters that XML 1.0 does not allow. On
// failure `utf8` is left as it was. The refusal of U+0000 also matters to setContent, which passes
// the text on as a C string.
HRESULT xmlTextOf(const OLECHAR *text, std::string *utf8) {
    const std::u16string_view view = kiv::com::bstrView(text);
    // Printable ASCII, the usual text, needs no check of its own.
    const std::size_t plain = asciiPrefix(view, true);
    if (plain == view.size()) {
        utf8->resize(view.size());
        narrowAscii(view, utf8->data());
        return S_OK;
    }
    // The units before `plain` are known to be printable ASCII, so the check resumes at the first
    // other one. In "ab" followed by a tab, `plain` is 2 and only the tab is looked at, and
    // accepted.
    for (std::size_t i = plain; i < view.size(); ++i) {
        const char16_t c = view[i];
        bool allowed = c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r';
        if (c == 0xFFFE || c == 0xFFFF)
            allowed = false;
        // A high surrogate is valid only with a low one right after it, and the pair is then
        // stepped over as one character. `i` does not move for a lone one, so the message below
        // gives its own position.
        if (c >= 0xD800 && c <= 0xDBFF) {
            allowed = i + 1 < view.size() && view[i + 1] >= 0xDC00 && view[i + 1] <= 0xDFFF;
            i += allowed ? 1 : 0;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // Low surrogates of valid pairs were skipped above, so one met here stands alone.
            allowed = false;
        }
        if (!allowed) {
            char code[8];
            // A unit has at most four hexadecimal digits, so the text and its terminator take five
            // of the eight bytes. The position is counted in UTF-16 units from zero.
            std::snprintf(code, sizeof code, "%04X", unsigned(c));
            return failWith(E_INVALIDARG, "The text holds a character that XML cannot hold (U+" +
                                              std::string(code) + " at position " +
                                              std::to_string(i) + ").");
        }
    }
    *utf8 = utf8Of(text);
    return S_OK;
}

// Values that are not strings are first turned into one by the usual VARIANT conversion, so a
// number can be assigned too. A value that cannot be converted returns that error, and `utf8`
// stays untouched.
HRESULT variantText(const VARIANT &value, std::string *utf8) {
    kiv::com::Variant text;
    HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr))
        return hr;
    return xmlTextOf(text.bstrVal, utf8);
}

// Null and objects that do not answer the private interface both give null. Callers use this to
// turn away IXMLDOMNode objects of another implementation, whose tree nodes cannot be reached.
NodeLink *linkOf(IUnknown *p) {
    if (!p)
        return nullptr;
    void *v = nullptr;
    if (FAILED(p->QueryInterface(kNodeLinkIid, &v)) || !v)
        return nullptr;
    return static_cast<NodeLink *>(v);
}

namespace {

bool isCharacterData(xmlNodePtr n) {
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE ||
           n->type == XML_COMMENT_NODE;
}

// libxml2 has no node type for the XML declaration. Here it is a processing instruction named
// "xml", which has placement rules of its own in checkChild.
bool isXmlDeclaration(xmlNodePtr n) {
    return n->type == XML_PI_NODE && xmlStrEqual(n->name, BAD_CAST "xml");
}

} // namespace

// Children as the DOM shows them: none for the document type (its
// declarations are not nodes here).
xmlNodePtr firstVisibleChild(xmlNodePtr n) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        return n->children;
    // Entity references end up here too. In libxml2 their children pointer leads to the entity's
    // declaration, so following it would take a walk out of the subtree.
    default:
        return nullptr;
    }
}

namespace {

// An attribute's value is held in its child nodes, not in a content field of its own. One text
// child is the usual case; otherwise the contents are joined in order. No children give an empty
// value.
std::string attributeValue(xmlNodePtr attr) {
    xmlNodePtr child = attr->children;
    if (child && !child->next && child->type == XML_TEXT_NODE)
        return std::string(xmlText(child->content));
    std::string value;
    for (; child; child = child->next)
        value += xmlText(child->content);
    return value;
}

// Concatenated text of the text and CDATA descendants, in document order.
void appendDescendantText(xmlNodePtr root, std::string &out) {
    // Walks with the sibling and parent links instead of recursion, so a deep tree does not use up
    // the call stack. Only elements are entered; comments and processing instructions add nothing.
    xmlNodePtr n = firstVisibleChild(root);
    while (n) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
            out += xmlText(n->content);
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        // At the last sibling the walk climbs until an ancestor has a next one. Reaching `root`
        // ends it, before it could go on to the siblings of `root`, which are not part of the
        // subtree.
        while (n && !n->next) {
            n = n->parent;
            if (n == root)
                return;
        }
        if (!n)
            return;
        n = n->next;
    }
}

// Decides whether text is returned as it stands or trimmed. The document's own setting wins, and
// without any xml:space in the document the walk up the ancestors is saved. A null node, as for a
// text without parent, gives false in that case.
bool spacePreserved(Document &doc, xmlNodePtr node) {
    if (doc.preserveWhiteSpace())
        return true;
    if (!doc.mayHaveXmlSpace())
        return false;
    // The nearest element with a decisive xml:space settles the question, so "default" on an inner
    // element undoes "preserve" on an outer one. Any other value is passed over, and the search
    // goes on upwards.
    for (xmlNodePtr n = node; n; n = n->parent) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr a = n->properties; a; a = a->next) {
            if (a->ns && a->ns->prefix && xmlStrEqual(a->ns->prefix, BAD_CAST "xml") &&
                xmlStrEqual(a->name, BAD_CAST "space")) {
                std::string value = attributeValue(reinterpret_cast<xmlNodePtr>(a));
                if (value == "preserve")
                    return true;
                if (value == "default")
                    return false;
            }
        }
    }
    return false;
}

std::string_view trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

HRESULT setContent(Document &doc, xmlNodePtr node, std::string_view utf8) {
    // The view need not end in a null byte, which libxml2 expects. The copy also keeps the text
    // apart from the node's own content, which the call replaces.
    std::string value(utf8);
    xmlNodeSetContent(node, BAD_CAST value.c_str());
    // The change was made through libxml2 directly, so the document has to be told of it.
    doc.dataChanged();
    return S_OK;
}

// Containers get their children replaced by text, while nodes that carry content themselves are
// changed in place. Types such as the document or the document type are refused.
HRESULT setValue(Document &doc, xmlNodePtr node, std::string_view utf8) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        return doc.replaceChildrenWithText(node, utf8);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return setContent(doc, node, utf8);
    default:
        return failWith(E_FAIL, "This operation cannot be performed on a node of this type.");
    }
}

// Whether `node` may become a child of `parent`; `leaving` is a child that
// is being replaced, `before` the insertion point.
HRESULT checkChild(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr before, xmlNodePtr leaving) {
    // A fragment stands for its children, so each of them is checked against the parent. This
    // happens before anything moves, so a refused child leaves both trees as they were.
    if (node->type == XML_DOCUMENT_FRAG_NODE) {
        for (xmlNodePtr c = node->children; c; c = c->next) {
            HRESULT hr = checkChild(parent, c, before, leaving);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    switch (parent->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        // An XML declaration is refused here because it belongs only at the top of a document. The
        // refusal comes from the common message at the end.
        if (node->type == XML_ELEMENT_NODE || isCharacterData(node) ||
            (node->type == XML_PI_NODE && !isXmlDeclaration(node)))
            return S_OK;
        break;
    case XML_ATTRIBUTE_NODE:
        if (node->type == XML_TEXT_NODE)
            return S_OK;
        break;
    case XML_DOCUMENT_NODE:
        if (node->type == XML_COMMENT_NODE)
            return S_OK;
        if (node->type == XML_PI_NODE) {
            if (!isXmlDeclaration(node))
                return S_OK;
            // If the first child is the one being replaced, its successor is looked at instead, so
            // a declaration may take the place of another. `first != node` lets a declaration that
            // is already there be placed at the front again.
            xmlNodePtr first =
                parent->children == leaving && leaving ? leaving->next : parent->children;
            if (first && isXmlDeclaration(first) && first != node)
                return failWith(E_FAIL, "The document already has an XML declaration.");
            // The declaration must end up first: inserted before the present first child, put into
            // an empty document, or taking the place of the first child.
            if (before == parent->children || (before == nullptr && !parent->children) ||
                (leaving && leaving == parent->children))
                return S_OK;
            return failWith(E_FAIL, "The XML declaration must be the first node of the document.");
        }
        if (node->type == XML_ELEMENT_NODE) {
            // Neither the element being replaced nor the node itself counts, so the root can be
            // exchanged or moved among the comments around it.
            for (xmlNodePtr c = parent->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE && c != leaving && c != node)
                    return failWith(E_FAIL,
                                    "Only one top level element is allowed in an XML document.");
            return S_OK;
        }
        // Text and CDATA arrive here as well, so even white space cannot be inserted between the
        // top level nodes.
        return failWith(E_FAIL, "This node cannot be inserted at the top level of a document.");
    default:
        return failWith(E_FAIL, "This node type cannot have children.");
    }
    return failWith(E_FAIL, "This node cannot be inserted here.");
}

// Puts a node (ours, or a copy of a node of another document) into `parent`
// before `before`; `leaving` is a child about to be replaced. Answers the
// node that went in.
HRESULT insertNode(NodeLink &self, IXMLDOMNode *newChild, xmlNodePtr before, xmlNodePtr leaving,
                   xmlNodePtr *inserted) {
    Document &doc = *self.owner();
    xmlNodePtr parent = self.node();
    NodeLink *link = linkOf(newChild);
    if (!link)
        return E_INVALIDARG;
    xmlNodePtr node = link->node();
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE)
        return failWith(E_FAIL, "This node cannot be inserted as a child.");
    bool copied = false;
    // A tree node belongs to one libxml2 document, so one from elsewhere goes in as a deep copy
    // and the caller's node stays where it is. A node of this document is moved, not copied.
    if (link->owner() != &doc || node->doc != parent->doc) {
        node = doc.importCopy(node, parent->doc, true);
        if (!node)
            return E_OUTOFMEMORY;
        copied = true;
    }
    HRESULT hr = checkChild(parent, node, before, leaving);
    // Looks for the node among the parent and its ancestors, since moving it below itself would
    // cut a loop off from the tree. A fresh copy cannot be an ancestor, so it needs no check.
    if (SUCCEEDED(hr) && !copied) {
        for (xmlNodePtr p = parent; p; p = p->parent)
            if (p == node) {
                hr = failWith(E_FAIL, "Inserting this node would make it its own descendant.");
                break;
            }
    }
    if (FAILED(hr)) {
        // The copy was made only for this insertion, so it is given up when the checks fail. A
        // node of the caller's is left alone.
        if (copied)
            doc.collect(node);
        return hr;
    }
    *inserted = node;
    // Inserting a node before itself changes nothing. Without this exit it would be detached
    // first, and `before` would no longer be a child of the parent.
    if (node == before)
        return S_OK;
    if (node->type == XML_DOCUMENT_FRAG_NODE) {
        // Each pass takes the first child that is left, and detaching it makes the next one first.
        // With children a and b inserted before c, the result is a, b, c, and the fragment ends up
        // empty.
        while (xmlNodePtr child = node->children) {
            doc.detach(child);
            doc.attach(parent, child, before);
        }
        if (copied)
            doc.collect(node);
        return S_OK;
    }
    if (node->parent)
        doc.detach(node);
    doc.attach(parent, node, before);
    return S_OK;
}

// Null, objects of another implementation or document, and nodes that are not children of `self`
// all give null. Attributes need a test of their own because libxml2 sets their parent to the
// element, though the DOM does not count them as children.
xmlNodePtr childArgument(NodeLink &self, IUnknown *p) {
    NodeLink *link = linkOf(p);
    if (!link || link->owner() != self.owner())
        return nullptr;
    xmlNodePtr child = link->node();
    if (child->type == XML_ATTRIBUTE_NODE || child->parent != self.node())
        return nullptr;
    return child;
}

} // namespace

// libxml2 has more node types than the DOM, so several map to one value: both document kinds to
// NODE_DOCUMENT, both document type kinds to NODE_DOCUMENT_TYPE. Unlisted types give NODE_INVALID,
// which is also a valid index for nodeTypeString.
DOMNodeType domTypeOf(xmlNodePtr node) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
        return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE:
        return NODE_ATTRIBUTE;
    case XML_TEXT_NODE:
        return NODE_TEXT;
    case XML_CDATA_SECTION_NODE:
        return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE:
        return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE:
        return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
        return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return NODE_DOCUMENT;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
        return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE:
        return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE:
        return NODE_NOTATION;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL:
        return NODE_ENTITY;
    default:
        return NODE_INVALID;
    }
}

// ---- IXMLDOMNode ------------------------------------------------------------

namespace ops {

HRESULT nodeName(NodeLink &self, BSTR *name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    xmlNodePtr n = self.node();
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        if (!n->ns || !n->ns->prefix)
            return outUtf8(xmlText(n->name), name);
        return outUtf8(qualifiedName(n), name);
    case XML_TEXT_NODE:
        return outUtf8("#text", name);
    case XML_CDATA_SECTION_NODE:
        return outUtf8("#cdata-section", name);
    case XML_COMMENT_NODE:
        return outUtf8("#comment", name);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return outUtf8("#document", name);
    case XML_DOCUMENT_FRAG_NODE:
        return outUtf8("#document-fragment", name);
    // Processing instructions, document types and the other remaining kinds answer with the name
    // that libxml2 stores for them, which is the target in the case of an instruction.
    default:
        return outUtf8(xmlText(n->name), name);
    }
}

HRESULT nodeValue(NodeLink &self, VARIANT *value) {
    if (!value)
        return E_POINTER;
    VariantInit(value);
    xmlNodePtr n = self.node();
    HRESULT hr = S_OK;
    switch (n->type) {
    case XML_ATTRIBUTE_NODE:
        hr = outUtf8(attributeValue(n), &value->bstrVal);
        break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        // Read where it is: a large text is not copied first.
        hr = outUtf8(xmlText(n->content), &value->bstrVal);
        break;
    // Elements, documents and fragments have no value of their own: the caller gets VT_NULL with
    // S_FALSE, not an error.
    default:
        value->vt = VT_NULL;
        return S_FALSE;
    }
    if (FAILED(hr))
        return hr;
    // The type is set only once the string exists, so after a failed allocation the caller holds
    // an empty VARIANT and not a BSTR type with a null pointer.
    value->vt = VT_BSTR;
    return S_OK;
}

HRESULT putNodeValue(NodeLink &self, const VARIANT &value) {
    xmlNodePtr n = self.node();
    // setValue would accept elements and fragments and replace their children, which is right for
    // the text property but not for nodeValue. They are therefore refused here, before the value
    // is converted.
    if (n->type != XML_ATTRIBUTE_NODE && !isCharacterData(n) && n->type != XML_PI_NODE)
        return failWith(E_FAIL, "This node type has no value to set.");
    std::string text;
    HRESULT hr = variantText(value, &text);
    if (FAILED(hr))
        return hr;
    return setValue(*self.owner(), n, text);
}

HRESULT nodeType(NodeLink &self, DOMNodeType *type) {
    if (!type)
        return E_POINTER;
    *type = domTypeOf(self.node());
    return S_OK;
}

HRESULT parentNode(NodeLink &self, IXMLDOMNode **parent) {
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    xmlNodePtr n = self.node();
    // libxml2 records the owning element as the parent of an attribute, but in the DOM an
    // attribute has no parent.
    if (n->type == XML_ATTRIBUTE_NODE)
        return S_FALSE;
    return self.owner()->wrapOrNull(n->parent, parent);
}

HRESULT childNodes(NodeLink &self, IXMLDOMNodeList **list) {
    if (!list)
        return E_POINTER;
    *list = nullptr;
    auto object = kiv::com::makeCom<ChildList>(self);
    if (!object)
        return E_OUTOFMEMORY;
    *list = object.detach();
    return S_OK;
}

HRESULT firstChild(NodeLink &self, IXMLDOMNode **child) {
    if (!child)
        return E_POINTER;
    return self.owner()->wrapOrNull(firstVisibleChild(self.node()), child);
}

HRESULT lastChild(NodeLink &self, IXMLDOMNode **child) {
    if (!child)
        return E_POINTER;
    xmlNodePtr n = self.node();
    // `last` is used only if the children are visible, so a document type does not show its last
    // declaration although firstChild shows none.
    return self.owner()->wrapOrNull(firstVisibleChild(n) ? n->last : nullptr, child);
}

HRESULT previousSibling(NodeLink &self, IXMLDOMNode **sibling) {
    if (!sibling)
        return E_POINTER;
    xmlNodePtr n = self.node();
    // libxml2 links the attributes of an element through the same prev and next fields as
    // siblings. The DOM gives attributes no siblings, so the links are hidden here and in
    // nextSibling.
    return self.owner()->wrapOrNull(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->prev, sibling);
}

HRESULT nextSibling(NodeLink &self, IXMLDOMNode **sibling) {
    if (!sibling)
        return E_POINTER;
    xmlNodePtr n = self.node();
    return self.owner()->wrapOrNull(n->type == XML_ATTRIBUTE_NODE ? nullptr : n->next, sibling);
}

HRESULT attributes(NodeLink &self, IXMLDOMNamedNodeMap **map) {
    if (!map)
        return E_POINTER;
    *map = nullptr;
    if (self.node()->type != XML_ELEMENT_NODE)
        return S_FALSE;
    auto object = kiv::com::makeCom<AttributeMap>(self);
    if (!object)
        return E_OUTOFMEMORY;
    *map = object.detach();
    return S_OK;
}

HRESULT insertBefore(NodeLink &self, IXMLDOMNode *newChild, const VARIANT &refChild,
                     IXMLDOMNode **out) {
    if (out)
        *out = nullptr;
    if (!newChild)
        return E_INVALIDARG;
    const VARIANT *ref = &refChild;
    // Script callers may pass the argument by reference, even through several levels, so the chain
    // is followed down to the value itself.
    while (ref->vt == (VT_BYREF | VT_VARIANT))
        ref = ref->pvarVal;
    xmlNodePtr before = nullptr;
    if (ref->vt == VT_UNKNOWN || ref->vt == VT_DISPATCH) {
        IUnknown *p = ref->vt == VT_UNKNOWN ? ref->punkVal : ref->pdispVal;
        // A null object means the same as no reference, and the node is appended. An object that
        // is not a child of this node is an error, so a wrong reference does not quietly append.
        if (p) {
            before = childArgument(self, p);
            if (!before)
                return E_INVALIDARG;
        }
    } else if (ref->vt != VT_EMPTY && ref->vt != VT_NULL && ref->vt != VT_ERROR) {
        return E_INVALIDARG;
    }
    xmlNodePtr inserted = nullptr;
    HRESULT hr = insertNode(self, newChild, before, nullptr, &inserted);
    if (FAILED(hr) || !out)
        return hr;
    return self.owner()->wrap(inserted, out);
}

HRESULT replaceChild(NodeLink &self, IXMLDOMNode *newChild, IXMLDOMNode *oldChild,
                     IXMLDOMNode **out) {
    if (out)
        *out = nullptr;
    if (!newChild)
        return E_INVALIDARG;
    xmlNodePtr old = childArgument(self, oldChild);
    if (!old)
        return E_INVALIDARG;
    Document &doc = *self.owner();
    // Held so that the replaced node stays alive when the caller did not ask for it.
    ComPtr<IXMLDOMNode> oldObject;
    HRESULT hr = doc.wrap(old, oldObject.put());
    if (FAILED(hr))
        return hr;
    xmlNodePtr inserted = nullptr;
    // The old node serves both as insertion point and as the one leaving. The new node goes in
    // before it while it is still in place, so a failed insertion leaves the old child where it
    // was.
    hr = insertNode(self, newChild, old, old, &inserted);
    if (FAILED(hr))
        return hr;
    // Replacing a node by itself leaves the tree unchanged; detaching here would remove it.
    if (inserted != old)
        doc.detach(old);
    if (out)
        *out = oldObject.detach();
    return S_OK;
}

HRESULT removeChild(NodeLink &self, IXMLDOMNode *child, IXMLDOMNode **out) {
    if (out)
        *out = nullptr;
    xmlNodePtr node = childArgument(self, child);
    if (!node)
        return E_INVALIDARG;
    Document &doc = *self.owner();
    doc.detach(node);
    // The object for the caller is made between detach and collect, so the node already has its
    // holder when collect deals with it. collect also runs if wrapping fails.
    HRESULT hr = out ? doc.wrap(node, out) : S_OK;
    doc.collect(node);
    return hr;
}

HRESULT hasChildNodes(NodeLink &self, VARIANT_BOOL *has) {
    return outBool(firstVisibleChild(self.node()) != nullptr, has);
}

HRESULT ownerDocument(NodeLink &self, IXMLDOMDocument **doc) {
    if (!doc)
        return E_POINTER;
    *doc = nullptr;
    if (self.node()->type == XML_DOCUMENT_NODE)
        return S_FALSE;
    return self.owner()->QueryInterface(IXMLDOMDocument::iid, reinterpret_cast<void **>(doc));
}

HRESULT cloneNode(NodeLink &self, VARIANT_BOOL deep, IXMLDOMNode **clone) {
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    Document &doc = *self.owner();
    xmlNodePtr n = self.node();
    // A document cannot be copied as a node inside its own tree, so it gets a new Document object
    // around a copied tree. Other nodes are copied into the same document and start without a
    // parent.
    if (n->type == XML_DOCUMENT_NODE) {
        ComPtr<Document> copy = kiv::com::makeCom<Document>();
        if (!copy)
            return E_OUTOFMEMORY;
        xmlDocPtr tree = copyDocument(doc.xdoc(), deep != VARIANT_FALSE);
        if (!tree)
            return E_OUTOFMEMORY;
        // Only a tree that may have namespace declarations is searched for them.
        copy->adoptTree(tree, doc.mayHaveNamespaces() &&
                                  hasNamespaceDeclarations(reinterpret_cast<xmlNodePtr>(tree)));
        copy->copySettingsFrom(doc);
        // spacePreserved skips its search when this mark is not set. Without it the copy would
        // trim text that xml:space="preserve" protects.
        if (doc.mayHaveXmlSpace())
            copy->noteXmlSpace();
        return copy->QueryInterface(IXMLDOMNode::iid, reinterpret_cast<void **>(clone));
    }
    xmlNodePtr copy = doc.importCopy(n, n->doc, deep != VARIANT_FALSE);
    if (!copy)
        return E_OUTOFMEMORY;
    HRESULT hr = doc.wrap(copy, clone);
    doc.collect(copy);
    return hr;
}

HRESULT nodeTypeString(NodeLink &self, BSTR *type) {
    if (!type)
        return E_POINTER;
    *type = nullptr;
    DOMNodeType t = NODE_INVALID;
    nodeType(self, &t);
    // Indexed by the DOMNodeType value, from NODE_INVALID at 0 to NODE_NOTATION at 12, so the
    // order of the names must follow the enumeration.
    static constexpr const char *names[] = {"",
                                            "element",
                                            "attribute",
                                            "text",
                                            "cdatasection",
                                            "entityreference",
                                            "entity",
                                            "processinginstruction",
                                            "comment",
                                            "document",
                                            "documenttype",
                                            "documentfragment",
                                            "notation"};
    return outUtf8(names[t], type);
}

HRESULT storedText(NodeLink &self, BSTR *text) {
    return storedTextOf(self.node(), text);
}

HRESULT text(NodeLink &self, BSTR *text) {
    return textOf(*self.owner(), self.node(), text);
}

} // namespace ops

// The text is checked before the node is touched, so a character that XML cannot hold leaves the
// old content in place.
HRESULT putTextOf(Document &document, xmlNodePtr node, BSTR text) {
    std::string utf8;
    HRESULT hr = xmlTextOf(text, &utf8);
    if (FAILED(hr))
        return hr;
    return setValue(document, node, utf8);
}

HRESULT storedTextOf(xmlNodePtr n, BSTR *text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    // Only elements have stored text here. Unlike textOf, this function returns white space
    // exactly as the tree holds it, whatever xml:space or the document's setting says.
    if (n->type != XML_ELEMENT_NODE)
        return E_NOTIMPL;
    auto isText = [](xmlNodePtr c) {
        return c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE;
    };
    // The usual value element holds one text node: read where it is.
    xmlNodePtr first = n->children;
    if (!first)
        return outUtf8({}, text);
    if (!first->next && isText(first))
        return outUtf8(xmlText(first->content), text);
    // Text and CDATA of the whole subtree in document order.
    std::string all;
    xmlNodePtr c = first;
    while (c) {
        if (isText(c))
            all += xmlText(c->content);
        if (c->type == XML_ELEMENT_NODE && c->children) {
            c = c->children;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling but stops at `n`. The check after it
        // ends the walk there, as the siblings of `n` are outside the subtree.
        while (c && !c->next && c != n)
            c = c->parent;
        if (!c || c == n)
            break;
        c = c->next;
    }
    return outUtf8(all, text);
}

HRESULT textOf(Document &document, xmlNodePtr n, BSTR *text) {
    if (!text)
        return E_POINTER;
    *text = nullptr;
    switch (n->type) {
    case XML_ATTRIBUTE_NODE:
        return outUtf8(attributeValue(n), text);
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return outUtf8(xmlText(n->content), text);
    case XML_TEXT_NODE: {
        std::string_view content = xmlText(n->content);
        // A text node has no xml:space of its own, so its parent is asked.
        return outUtf8(spacePreserved(document, n->parent) ? content : trimmed(content), text);
    }
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
        // The usual element holds one text node: its content as it stands.
        xmlNodePtr only = firstVisibleChild(n);
        if (only && !only->next &&
            (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
            std::string_view content = xmlText(only->content);
            return outUtf8(spacePreserved(document, n) ? content : trimmed(content), text);
        }
        std::string all;
        appendDescendantText(n, all);
        // Only the ends of the joined text are trimmed, not each piece. For <a> <b> x </b> y </a>
        // the pieces join to "  x  y ", and the result is "x  y" with both inner spaces.
        return outUtf8(spacePreserved(document, n) ? std::string_view(all) : trimmed(all), text);
    }
    default:
        return outUtf8("", text);
    }
}

namespace ops {

HRESULT putText(NodeLink &self, BSTR text) {
    return putTextOf(*self.owner(), self.node(), text);
}

HRESULT xml(NodeLink &self, BSTR *xml) {
    if (!xml)
        return E_POINTER;
    *xml = nullptr;
    return outUtf8(self.owner()->markup(self.node()), xml);
}

HRESULT namespaceURI(NodeLink &self, BSTR *uri) {
    if (!uri)
        return E_POINTER;
    xmlNodePtr n = self.node();
    const bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return outUtf8(named && n->ns ? xmlText(n->ns->href) : std::string_view(), uri);
}

HRESULT prefix(NodeLink &self, BSTR *prefix) {
    if (!prefix)
        return E_POINTER;
    xmlNodePtr n = self.node();
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE)
        return outUtf8("", prefix);
    // Searching the joined name covers both forms: a prefix held by the namespace, and a colon
    // that is part of the stored name because no namespace was bound to it.
    std::string name = qualifiedName(n);
    auto colon = name.find(':');
    return outUtf8(colon == std::string::npos ? std::string_view()
                                              : std::string_view(name).substr(0, colon),
                   prefix);
}

HRESULT baseName(NodeLink &self, BSTR *name) {
    if (!name)
        return E_POINTER;
    xmlNodePtr n = self.node();
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE && n->type != XML_PI_NODE)
        return outUtf8("", name);
    std::string_view local = xmlText(n->name);
    // The stored name usually lacks the prefix already; a colon remains only in a name without a
    // bound namespace. The target of a processing instruction is not split, as it has no prefix.
    if (auto colon = local.find(':'); colon != std::string_view::npos && n->type != XML_PI_NODE)
        local = local.substr(colon + 1);
    return outUtf8(local, name);
}

// ---- character data -----------------------------------------------------

HRESULT data(NodeLink &self, BSTR *data) {
    if (!data)
        return E_POINTER;
    return outUtf8(xmlText(self.node()->content), data);
}

HRESULT putData(NodeLink &self, BSTR data) {
    std::string utf8;
    HRESULT hr = xmlTextOf(data, &utf8);
    if (FAILED(hr))
        return hr;
    return setContent(*self.owner(), self.node(), utf8);
}

// The DOM counts UTF-16 units, while libxml2 stores UTF-8, so the content is converted to be
// measured. U+00E9 takes two bytes but counts 1; U+1F600 takes four and counts 2.
HRESULT dataLength(NodeLink &self, LONG *length) {
    if (!length)
        return E_POINTER;
    *length = LONG(kiv::text::utf8ToUtf16(xmlText(self.node()->content)).size());
    return S_OK;
}

HRESULT substringData(NodeLink &self, LONG offset, LONG count, BSTR *data) {
    if (!data)
        return E_POINTER;
    *data = nullptr;
    std::u16string content = kiv::text::utf8ToUtf16(xmlText(self.node()->content));
    // An offset equal to the length is allowed and gives an empty string. A count that is too
    // large is cut by substr: "hello" with offset 3 and count 10 gives "lo".
    if (offset < 0 || count < 0 || std::size_t(offset) > content.size())
        return E_INVALIDARG;
    *data = kiv::com::allocBstr(
        std::u16string_view(content).substr(std::size_t(offset), std::size_t(count)));
    return *data ? S_OK : E_OUTOFMEMORY;
}

HRESULT replaceData(NodeLink &self, LONG offset, LONG count, BSTR data) {
    std::string checked;
    // Run only for its check of the new text. The edit itself is done in UTF-16, because offset
    // and count are in those units.
    if (HRESULT hr = xmlTextOf(data, &checked); FAILED(hr))
        return hr;
    std::u16string content = kiv::text::utf8ToUtf16(xmlText(self.node()->content));
    // A negative offset stands for the end of the data: -1 with count 0 and "d" turns "abc" into
    // "abcd". The count is cut at the end of the data, as in substringData.
    if (offset < 0)
        offset = LONG(content.size());
    if (count < 0 || std::size_t(offset) > content.size())
        return E_INVALIDARG;
    content.replace(std::size_t(offset), std::size_t(count), kiv::com::bstrView(data));
    return setContent(*self.owner(), self.node(), kiv::text::utf16ToUtf8(content));
}

HRESULT splitText(NodeLink &self, LONG offset, IXMLDOMText **right) {
    if (right)
        *right = nullptr;
    Document &doc = *self.owner();
    xmlNodePtr n = self.node();
    std::u16string content = kiv::text::utf8ToUtf16(xmlText(n->content));
    if (offset < 0 || std::size_t(offset) > content.size())
        return E_INVALIDARG;
    std::string tail =
        kiv::text::utf16ToUtf8(std::u16string_view(content).substr(std::size_t(offset)));
    // The new node is of the same kind as the one split, so CDATA stays CDATA. It is created
    // before the original is shortened, so if memory runs out the text is still whole.
    xmlNodePtr rest = n->type == XML_CDATA_SECTION_NODE
                          ? xmlNewCDataBlock(n->doc, BAD_CAST tail.data(), int(tail.size()))
                          : xmlNewDocTextLen(n->doc, BAD_CAST tail.data(), int(tail.size()));
    if (!rest)
        return E_OUTOFMEMORY;
    // The original node keeps the left part, so objects that refer to it stay valid. "hello" split
    // at 2 leaves "he" here and puts "llo" into the new node.
    setContent(doc, n,
               kiv::text::utf16ToUtf8(std::u16string_view(content).substr(0, std::size_t(offset))));
    doc.adoptNew(rest);
    // The right part goes directly after the original, and a null next appends it. If the original
    // has no parent, the new node stays outside any tree and can be reached only through `right`.
    if (n->parent)
        doc.attach(n->parent, rest, n->next);
    HRESULT hr = right ? doc.wrapAs(rest, right) : S_OK;
    doc.collect(rest);
    return hr;
}

HRESULT getElementsByTagName(NodeLink &self, BSTR name, IXMLDOMNodeList **list) {
    if (!list)
        return E_POINTER;
    *list = nullptr;
    auto object = kiv::com::makeCom<ElementList>(self, utf8Of(name));
    if (!object)
        return E_OUTOFMEMORY;
    *list = object.detach();
    return S_OK;
}

} // namespace ops

// ---- IXMLDOMElement -----------------------------------------------------------

HRESULT Element::getAttribute(BSTR name, VARIANT *value) {
    if (!value)
        return E_POINTER;
    VariantInit(value);
    // Names are asked for far more often than set, and are short ASCII as a
    // rule: those are narrowed here rather than converted into a string.
    const std::u16string_view wide = kiv::com::bstrView(name);
    char narrow[32];
    // Names that are longer than the buffer or hold other characters take the general conversion
    // below; both ways lead to the same lookup.
    const bool plain = wide.size() <= sizeof narrow &&
                       std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x80; });
    if (plain)
        std::transform(wide.begin(), wide.end(), narrow, [](char16_t c) { return char(c); });
    xmlAttrPtr attr = plain ? m_owner->findAttribute(m_node, std::string_view(narrow, wide.size()))
                            : m_owner->findAttribute(m_node, utf8Of(name));
    if (!attr) {
        value->vt = VT_NULL;
        return S_FALSE;
    }
    value->bstrVal = kiv::com::allocBstrUtf8(attributeValue(reinterpret_cast<xmlNodePtr>(attr)));
    if (!value->bstrVal)
        return E_OUTOFMEMORY;
    // As in nodeValue, the type follows the successful allocation. A missing attribute has already
    // returned VT_NULL with S_FALSE, which tells it apart from an empty one.
    value->vt = VT_BSTR;
    return S_OK;
}

HRESULT Element::setAttribute(BSTR name, VARIANT value) {
    std::string text;
    // The value is converted and checked first, so one that cannot be stored leaves the element
    // and its old attribute unchanged.
    HRESULT hr = variantText(value, &text);
    if (FAILED(hr))
        return hr;
    return m_owner->setAttribute(m_node, utf8Of(name), text);
}

HRESULT Element::removeAttribute(BSTR name) {
    xmlAttrPtr attr = m_owner->findAttribute(m_node, utf8Of(name));
    // Removing an attribute that is not there is no error; S_FALSE only tells the caller that
    // nothing happened.
    if (!attr)
        return S_FALSE;
    auto *node = reinterpret_cast<xmlNodePtr>(attr);
    m_owner->detach(node);
    m_owner->collect(node);
    return S_OK;
}

HRESULT Element::getAttributeNode(BSTR name, IXMLDOMAttribute **attr) {
    if (!attr)
        return E_POINTER;
    *attr = nullptr;
    xmlAttrPtr found = m_owner->findAttribute(m_node, utf8Of(name));
    if (!found)
        return S_FALSE;
    return m_owner->wrapAs(reinterpret_cast<xmlNodePtr>(found), attr);
}

HRESULT Element::setAttributeNode(IXMLDOMAttribute *attr, IXMLDOMAttribute **replaced) {
    if (replaced)
        *replaced = nullptr;
    ComPtr<IXMLDOMNode> old;
    // The attribute that had to make way comes back in `old`, which holds it until this call ends.
    // If the caller does not want it, that reference is simply dropped.
    HRESULT hr = putAttributeNode(*this, attr, old.put(), nullptr);
    if (FAILED(hr))
        return hr;
    if (replaced && old)
        return old->QueryInterface(IXMLDOMAttribute::iid, reinterpret_cast<void **>(replaced));
    return S_OK;
}

HRESULT Element::removeAttributeNode(IXMLDOMAttribute *attr, IXMLDOMAttribute **removed) {
    if (removed)
        *removed = nullptr;
    NodeLink *link = linkOf(attr);
    // The very node must belong to this element; an attribute of the same name on another element
    // is refused. The type is tested as well, because child nodes have this element as their
    // parent too.
    if (!link || link->node()->type != XML_ATTRIBUTE_NODE || link->node()->parent != m_node)
        return E_INVALIDARG;
    xmlNodePtr node = link->node();
    m_owner->detach(node);
    HRESULT hr = removed ? m_owner->wrapAs(node, removed) : S_OK;
    m_owner->collect(node);
    return hr;
}

HRESULT Element::normalize() {
    // Elements still to be visited are kept in a list instead of on the call stack, so the nesting
    // depth of the tree does not matter. Their order has no effect on the result.
    std::vector<xmlNodePtr> elements{m_node};
    while (!elements.empty()) {
        xmlNodePtr element = elements.back();
        elements.pop_back();
        for (xmlNodePtr child = element->children; child;) {
            // Read before the child is looked at, since the child may be removed and its links are
            // then no longer usable.
            xmlNodePtr next = child->next;
            if (child->type == XML_TEXT_NODE) {
                if (!child->content || !*child->content) {
                    m_owner->detach(child);
                    // Empty text nodes go away altogether, even when they are the only child.
                    m_owner->collect(child);
                } else if (next && next->type == XML_TEXT_NODE) {
                    xmlNodeAddContent(child, next->content);
                    m_owner->dataChanged();
                    m_owner->detach(next);
                    m_owner->collect(next);
                    // The same node is looked at again, since another text node may now follow it.
                    // "a", "b", "c" become "ab", "c" and then "abc". CDATA is not merged and
                    // separates the texts around it.
                    next = child;
                }
            } else if (child->type == XML_ELEMENT_NODE) {
                elements.push_back(child);
            }
            child = next;
        }
    }
    return S_OK;
}

} // namespace kiv::msxml
