/*
 * Turns the children of one XML element into a string, and a string back into children. A read
 * walks the direct children in order, copies text nodes and passes elements to readMarker, which
 * may raise an event through environmentText. A write scans the string once, lets MarkupWriter
 * fill a detached copy of the element, then swaps that copy into the tree and keeps it as the
 * current node. elementNode has to be set first: without it a read gives an empty string and a
 * write succeeds without doing anything.
 */
#include "MultiText.h"

#include "ValueFormat.h"
#include "kivcom/dispatch.h"
#include "kivtext/text.h"
#include "msxml/msxml.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace kiv::xml {

namespace {

constexpr const char *kSource = "kivXML.MultiText";

// The longest text a BSTR can carry.
constexpr std::size_t kMaxTextLength = 0x7FFFFFFF / sizeof(OLECHAR);

// An absent attribute and a value that is not a string both come back as an empty string, so
// callers cannot tell a missing attribute from an empty one.
Bstr attributeText(IXMLDOMElement *element, const char16_t *name) {
    Variant value;
    if (element->getAttribute(Bstr(name), &value) == S_OK && value.vt == VT_BSTR)
        return Bstr::copyOf(value.bstrVal ? value.bstrVal : u"");
    return Bstr(u"");
}

// The count of a "space" marker: the number at the start of `length`
// (leading blanks skipped, 0 without one), halves going to the even number.
HRESULT spaceCount(std::u16string_view length, std::size_t *count) {
    // The scan copies only the numeric prefix into `number`, so trailing text is ignored: " 12px"
    // gives 12.
    std::size_t i = 0;
    while (i < length.size() &&
           (length[i] == u' ' || length[i] == u'\t' || length[i] == u'\n' || length[i] == u'\r'))
        ++i;
    std::string number;
    auto take = [&](auto accept) {
        while (i < length.size() && length[i] < 0x80 && accept(char(length[i])))
            number += char(length[i++]);
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (i < length.size() && (length[i] == u'+' || length[i] == u'-'))
        number += char(length[i++]);
    take(isDigit);
    if (i < length.size() && length[i] == u'.') {
        number += '.';
        ++i;
        take(isDigit);
    }
    // A sign or a point without a digit is no number: "+", "." and "abc" all give 0 blanks and
    // succeed.
    if (number.find_first_of("0123456789") == std::string::npos) {
        *count = 0;
        return S_OK;
    }
    // The letter counts as an exponent only when a digit or sign follows, so "2em" stays 2 while
    // "2e1" is 20. The length test also keeps the reads after ++i in range.
    if (i + 1 < length.size() && (length[i] == u'e' || length[i] == u'E') &&
        (isDigit(char(length[i + 1])) || length[i + 1] == u'+' || length[i + 1] == u'-')) {
        number += 'e';
        ++i;
        if (length[i] == u'+' || length[i] == u'-')
            number += char(length[i++]);
        take(isDigit);
    }
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. A small negative such as -0.4
    // becomes minus zero, which passes the test below and gives 0 blanks.
    const double rounded = std::nearbyint(std::strtod(number.c_str(), nullptr));
    if (rounded < 0)
        return reportErrorUtf8("A space marker has a negative length", kSource, _MultiText::iid,
                               E_INVALIDARG);
    // A value like "1e999" turns into infinity in strtod and is stopped here, before the
    // conversion to an integer, which would be undefined for it.
    if (!(rounded <= double(INT32_MAX)))
        return reportErrorUtf8("Overflow", kSource, _MultiText::iid, DISP_E_OVERFLOW);
    *count = std::size_t(rounded);
    return S_OK;
}

// Builds the children of the new element: text runs, "tab", "return" and
// "space" markers made by the element's own document.
class MarkupWriter {
  public:
    // Both pointers are borrowed without a reference, so the caller must keep the document and the
    // target alive as long as the writer.
    MarkupWriter(IXMLDOMDocument *document, IXMLDOMNode *target)
        : m_document(document), m_target(target) {}

    // An empty run adds no node, which lets the caller flush without first checking whether text
    // is pending.
    HRESULT text(const std::u16string &run) {
        if (run.empty())
            return S_OK;
        ComPtr<IXMLDOMText> node;
        HRESULT hr = m_document->createTextNode(Bstr(run), node.put());
        return FAILED(hr) ? hr : append(node.get());
    }
    HRESULT element(const char16_t *name) {
        ComPtr<IXMLDOMElement> node;
        HRESULT hr = m_document->createElement(Bstr(name), node.put());
        return FAILED(hr) ? hr : append(node.get());
    }
    // A count of 0 must not produce a marker; the length is otherwise written out even when it is
    // 1.
    HRESULT space(std::size_t count) {
        if (count == 0)
            return S_OK;
        ComPtr<IXMLDOMElement> node;
        HRESULT hr = m_document->createElement(Bstr(u"space"), node.put());
        if (SUCCEEDED(hr))
            hr = node->setAttribute(Bstr(u"length"), Variant::fromUtf8(std::to_string(count)));
        return FAILED(hr) ? hr : append(node.get());
    }

  private:
    // appendChild hands back a reference to the added node; `added` takes it and releases it on
    // return.
    HRESULT append(IXMLDOMNode *node) {
        ComPtr<IXMLDOMNode> added;
        return m_target->appendChild(node, added.put());
    }
    IXMLDOMDocument *m_document;
    IXMLDOMNode *m_target;
};

} // namespace

// bad_alloc is caught here because a C++ exception must not cross a COM interface.
HRESULT MultiText::put_expressionFormat(BSTR value) try {
    m_expressionFormat = bstrView(value);
    return S_OK;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

HRESULT MultiText::get_expressionFormat(BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = allocBstr(m_expressionFormat);
    return *value ? S_OK : E_OUTOFMEMORY;
}

// Any object is accepted at this point. Whether it is an element is tested by element() when the
// text is read or written, so a wrong node fails there and not here.
HRESULT MultiText::putref_elementNode(IDispatch *value) {
    m_elementNode = value;
    return S_OK;
}

HRESULT MultiText::get_elementNode(IDispatch **value) {
    return m_elementNode.copyTo(value);
}

// Asks the stored object for the element interface on each use; a null answer becomes the type
// mismatch error. Callers test for an unset node beforehand, because that case is not an error for
// them.
HRESULT MultiText::element(ComPtr<IXMLDOMElement> *out) {
    *out = m_elementNode.as<IXMLDOMElement>();
    if (!*out)
        return reportErrorUtf8("Type mismatch: elementNode is not an element", kSource,
                               _MultiText::iid, DISP_E_TYPEMISMATCH);
    return S_OK;
}

// The result is set to null before any work, so a failed read leaves no stale pointer with the
// caller. Text is collected in a local string and turned into a BSTR only after the whole element
// was read.
HRESULT MultiText::get_elementText(BSTR *value) try {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    std::u16string text;
    if (m_elementNode) {
        ComPtr<IXMLDOMElement> node;
        HRESULT hr = element(&node);
        if (SUCCEEDED(hr))
            hr = readText(node.get(), &text);
        if (FAILED(hr))
            return hr;
    }
    *value = allocBstr(text);
    return *value ? S_OK : E_OUTOFMEMORY;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

// Looks at direct children only: text nested inside a child element is not collected, and node
// types other than text and element are passed over.
HRESULT MultiText::readText(IXMLDOMElement *element, std::u16string *out) {
    // A handler may let go of this object while an event is raised.
    ComPtr<_MultiText> keepAlive(this);
    ComPtr<IXMLDOMNode> child;
    HRESULT hr = element->get_firstChild(child.put());
    while (SUCCEEDED(hr) && child) {
        DOMNodeType type = NODE_INVALID;
        hr = child->get_nodeType(&type);
        if (SUCCEEDED(hr) && type == NODE_TEXT) {
            Variant value;
            hr = child->get_nodeValue(&value);
            if (SUCCEEDED(hr) && value.vt == VT_BSTR)
                *out += bstrView(value.bstrVal);
        } else if (SUCCEEDED(hr) && type == NODE_ELEMENT) {
            hr = readMarker(child.get(), out);
        }
        if (FAILED(hr))
            return hr;
        // The sibling is fetched after the child was handled, and `child` keeps its reference
        // until then, so the node stays valid while a handler runs.
        ComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.put());
        child = next;
    }
    // The DOM answers S_FALSE when there is no further sibling; this turns that normal end of the
    // loop into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// Markers are known by their name in lower case; other elements add nothing.
HRESULT MultiText::readMarker(IXMLDOMNode *node, std::u16string *out) {
    Bstr name;
    HRESULT hr = node->get_nodeName(name.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IXMLDOMElement> marker = ComPtr<IXMLDOMNode>(node).as<IXMLDOMElement>();
    if (!marker)
        return S_OK;
    // Lower-casing makes "TAB" and "Tab" work like "tab".
    const std::u16string kind = kiv::text::asciiLower(name.view());
    if (kind == u"tab") {
        *out += u'\t';
    } else if (kind == u"return") {
        *out += u"\r\n";
    } else if (kind == u"format") {
        // The pattern is lower-cased because formatDate knows its placeholder letters in lower
        // case only. An empty expressionFormat stands for the current date; otherwise its text is
        // the value to format.
        const std::u16string pattern =
            kiv::text::asciiLower(attributeText(marker.get(), u"format").view());
        *out += m_expressionFormat.empty() ? formatDate(today(), pattern)
                                           : formatValue(m_expressionFormat, pattern);
    } else if (kind == u"environment") {
        Bstr variable = attributeText(marker.get(), u"name");
        if (!variable.empty())
            return environmentText(variable, attributeText(marker.get(), u"URIEncoding"), out);
    } else if (kind == u"space") {
        // A missing or empty length means one blank, while "0" means none.
        Bstr length = attributeText(marker.get(), u"length");
        std::size_t count = 1;
        if (!length.empty() && FAILED(hr = spaceCount(length.view(), &count)))
            return hr;
        // spaceCount lets counts up to 2147483647 through, but a BSTR holds at most 1073741823
        // characters, so a length of 2000000000 is refused here before memory is requested for it.
        if (count > kMaxTextLength - out->size())
            return E_OUTOFMEMORY;
        out->append(count, u' ');
    }
    return S_OK;
}

// Raises QueryEnvironment with a fresh stream and appends what the handlers
// wrote to it.
HRESULT MultiText::environmentText(const Bstr &name, const Bstr &encoding, std::u16string *out) {
    // Each marker gets its own stream, so text written for one variable cannot show up in the
    // next. The text is copied after fire returns; what a handler writes to a stream it kept has
    // no effect later.
    ComPtr<PlaneTextStream> stream = makeCom<PlaneTextStream>();
    if (!stream)
        return E_OUTOFMEMORY;
    if (ConnectionPoint *point = m_connectionPoints.point(DIID___MultiText))
        point->fire(DISPID_MultiText_QueryEnvironment,
                    {Variant::fromBstr(name), Variant::fromBstr(encoding),
                     Variant::fromDispatch(static_cast<_PlaneTextStream *>(stream.get()))});
    if (stream->text().size() > kMaxTextLength - out->size())
        return E_OUTOFMEMORY;
    *out += stream->text();
    return S_OK;
}

// An unset node makes the write a successful no-op, matching the empty string that a read gives in
// that state.
HRESULT MultiText::put_elementText(BSTR value) try {
    if (!m_elementNode)
        return S_OK;
    ComPtr<IXMLDOMElement> node;
    HRESULT hr = element(&node);
    if (FAILED(hr))
        return hr;
    return writeText(node.get(), bstrView(value));
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

// Replaces the element by a shallow copy (same name and attributes) whose
// children spell the text: literal runs, and markers for tabs, line breaks
// and blanks at the edges of runs. The document is touched only once the
// copy is complete.
HRESULT MultiText::writeText(IXMLDOMElement *element, std::u16string_view text) {
    ComPtr<IXMLDOMNode> parent;
    HRESULT hr = element->get_parentNode(parent.put());
    if (FAILED(hr))
        return hr;
    if (!parent)
        return reportErrorUtf8("The element has no parent node", kSource, _MultiText::iid, E_FAIL);
    // The copy is inserted before the old element is removed, which would briefly give the
    // document two top-level elements, so the document element is refused up front.
    DOMNodeType parentType = NODE_INVALID;
    if (FAILED(hr = parent->get_nodeType(&parentType)))
        return hr;
    if (parentType == NODE_DOCUMENT)
        return reportErrorUtf8("Only one top level element is allowed in an XML document", kSource,
                               _MultiText::iid, E_FAIL);
    ComPtr<IXMLDOMDocument> document;
    ComPtr<IXMLDOMNode> copy;
    // VARIANT_FALSE leaves the children out of the clone; the loop below supplies new ones.
    if (FAILED(hr = element->get_ownerDocument(document.put())) ||
        FAILED(hr = element->cloneNode(VARIANT_FALSE, copy.put())))
        return hr;
    if (!document || !copy)
        return E_UNEXPECTED;

    MarkupWriter writer(document.get(), copy.get());
    // `run` holds literal text not yet written, and `blanks` counts the spaces seen since its last
    // character. Whether those spaces are inner or trailing is known only when the next character
    // arrives.
    std::u16string run;
    std::size_t blanks = 0;
    // Text goes out before the blanks because the pending blanks always follow the run. For "a b",
    // two spaces and a tab, this writes the text "a b", then a space marker of length 2; the
    // caller then adds the tab marker.
    auto flush = [&]() {
        HRESULT r = writer.text(run);
        run.clear();
        if (SUCCEEDED(r))
            r = writer.space(blanks);
        blanks = 0;
        return r;
    };
    for (std::size_t i = 0; i < text.size() && SUCCEEDED(hr); ++i) {
        const char16_t c = text[i];
        if (c == u' ') {
            ++blanks;
        } else if (c == u'\t') {
            if (SUCCEEDED(hr = flush()))
                hr = writer.element(u"tab");
        } else if (c == u'\r' || c == u'\n') {
            // CR LF, a lone CR and a lone LF are one line break each.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (SUCCEEDED(hr = flush()))
                hr = writer.element(u"return");
        } else {
            // Blanks before a non-blank character are inner when a run exists and join its text.
            // Without a run they open the line or follow a marker, so they become a space marker:
            // "  a" gives a marker of length 2 and the text "a".
            if (blanks > 0) {
                if (run.empty())
                    hr = writer.space(blanks);
                else
                    run.append(blanks, u' ');
                blanks = 0;
            }
            run += c;
        }
    }
    // Writes what is still pending after the last character. An empty string leaves the copy
    // without children.
    if (SUCCEEDED(hr))
        hr = flush();
    if (FAILED(hr))
        return hr;

    // Inserting in front of the old element gives the copy the same position among its siblings;
    // the old element is needed as the reference node, so it can go only afterwards.
    ComPtr<IXMLDOMNode> inserted;
    if (FAILED(
            hr = parent->insertBefore(copy.get(), Variant::fromDispatch(element), inserted.put())))
        return hr;
    ComPtr<IXMLDOMNode> removed;
    if (FAILED(hr = parent->removeChild(element, removed.put())))
        return hr;
    // Later reads and writes must reach the element now in the tree. A reference a caller still
    // holds to the former element points to a detached node.
    m_elementNode = copy.as<IDispatch>();
    return S_OK;
}

// Maps names and dispatch ids to the interface methods for late-bound callers. A property's get
// and put share one id, and the ids are part of the contract with callers that have stored them.
const DispatchTable &MultiText::dispatchTable() {
    using I = _MultiText;
    static const DispatchTable table{
        disp::put(u"expressionFormat", 1, disp::PutValue, &I::put_expressionFormat),
        disp::call(u"expressionFormat", 1, disp::Get, &I::get_expressionFormat),
        disp::put(u"elementNode", 2, &I::putref_elementNode),
        disp::call(u"elementNode", 2, disp::Get, &I::get_elementNode),
        disp::call(u"elementText", DISPID_VALUE, disp::Get, &I::get_elementText),
        disp::put(u"elementText", DISPID_VALUE, disp::PutValue, &I::put_elementText),
    };
    return table;
}

} // namespace kiv::xml
