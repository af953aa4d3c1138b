/*
 * Rewrites a schema document in place so that each repetition asked for by a Length attribute
 * becomes real sibling elements numbered by Position. The mapping's Position values are checked
 * first, then the record name is written on the mapping, and then a depth-first walk repeats
 * fields and groups. Limits are enforced through a refusal text in the result, which the steps
 * test after each call that may set it, while DOM failures travel as HRESULTs. A refusal during
 * the walk leaves the document partly rewritten, so the caller has to drop it.
 */
#include "KWBSchemaResolution.h"

#include "NodeHelper.h"
#include "internal.h"

namespace trove2 {
namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::Variant;

std::string utf8(std::u16string_view text) {
    return Bstr(text).utf8();
}

// Of the nodes the walk stops at, only these have their Length acted on there; a group's Length is
// handled when the walk leaves the group.
bool isFieldName(std::u16string_view name) {
    return name == u"KWB_Value" || name == u"KWB_XML" || name == u"KWB_Attribute";
}

// A node that is not an element has no IXMLDOMElement interface and gives E_POINTER.
HRESULT setAttribute(IXMLDOMNode *node, const char16_t *name, std::u16string_view value) {
    auto element = ComPtr<IXMLDOMNode>(node).as<IXMLDOMElement>();
    if (!element)
        return E_POINTER;
    return element->setAttribute(Bstr(name), Variant::fromString(value));
}

HRESULT removeAttribute(IXMLDOMNode *node, const char16_t *name) {
    auto element = ComPtr<IXMLDOMNode>(node).as<IXMLDOMElement>();
    if (!element)
        return E_POINTER;
    // Folds other success codes into S_OK, so callers can pass the result on as it is.
    HRESULT hr = element->removeAttribute(Bstr(name));
    return FAILED(hr) ? hr : S_OK;
}

// Elements in the subtree of `node`, itself included.
HRESULT countElements(IXMLDOMNode *node, long *count) {
    DOMNodeType type;
    HRESULT hr = nodeType(node, &type);
    if (FAILED(hr))
        return hr;
    // Adds to the caller's count and never resets it, which lets the recursion share one counter;
    // the caller starts it at 0. Text and comments are not counted.
    if (type == NODE_ELEMENT)
        ++*count;
    ComPtr<IXMLDOMNode> child;
    hr = node->get_firstChild(child.put());
    while (SUCCEEDED(hr) && child) {
        hr = countElements(child.get(), count);
        if (FAILED(hr))
            return hr;
        ComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(next.put());
        child = std::move(next);
    }
    // The end of a sibling list may be reported as S_FALSE with a null node, which is success here
    // and is returned as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

class Resolver {
  public:
    // The result is borrowed and must outlive the resolver. Its refusal text doubles as the stop
    // flag for the whole run, so it has to be empty at the start.
    explicit Resolver(SchemaResolution *out) : m_out(out) {}

    HRESULT run(IXMLDOMDocument *document) {
        if (!document)
            return E_POINTER;
        ComPtr<IXMLDOMElement> root;
        HRESULT hr = document->get_documentElement(root.put());
        if (FAILED(hr))
            return hr;
        if (!root)
            return E_POINTER;

        ComPtr<IXMLDOMNode> mapping;
        hr = CNodeHelper::getLastTagName(u"KWB_Mapping", root.get(), mapping.put());
        if (FAILED(hr))
            return hr;
        bool hasLayout = false;
        if (mapping) {
            hr = hasChildNodes(mapping.get(), &hasLayout);
            if (FAILED(hr))
                return hr;
        }
        // No layout means nothing to resolve: S_OK with neither a node nor a refusal, and the
        // document is untouched.
        if (!hasLayout)
            return S_OK;

        // Runs before the first write, so a schema refused for its Position values has not been
        // changed.
        hr = checkPositions(mapping.get());
        if (FAILED(hr) || refused())
            return hr;
        ComPtr<IXMLDOMNode> first;
        hr = mapping->get_firstChild(first.put());
        if (FAILED(hr))
            return hr;
        hr = writeRecordName(document, root.get(), mapping.get());
        if (FAILED(hr))
            return hr;
        hr = walk(first);
        if (FAILED(hr) || refused())
            return hr;
        // Copies are inserted after the node they repeat, so this is still the mapping's first
        // child. It is set last, so a failed or refused run leaves no resolved node.
        m_out->resolvedNode = first;
        return S_OK;
    }

  private:
    bool refused() const { return !m_out->refusal.empty(); }

    // The binding creates as many same-named elements as a `Position` asks
    // for, so an author's `Position` is held to the same cap as `Length`.
    HRESULT checkPositions(IXMLDOMNode *node) {
        ComPtr<IXMLDOMNode> child;
        HRESULT hr = node->get_firstChild(child.put());
        while (SUCCEEDED(hr) && child && !refused()) {
            DOMNodeType type;
            hr = nodeType(child.get(), &type);
            if (FAILED(hr))
                return hr;
            if (type == NODE_ELEMENT) {
                std::u16string position;
                hr = CNodeHelper::getAttribute(u"Position", child.get(), &position);
                if (FAILED(hr))
                    return hr;
                // The cap itself is allowed; only a value above it is refused. The refusal also
                // ends the loops of the enclosing calls, through their conditions.
                if (parseLong(position) > MaxRepeat) {
                    m_out->refusal =
                        "Position \"" + utf8(position) + "\" is above " + std::to_string(MaxRepeat);
                    return S_OK;
                }
                hr = checkPositions(child.get());
                if (FAILED(hr))
                    return hr;
            }
            ComPtr<IXMLDOMNode> next;
            hr = child->get_nextSibling(next.put());
            child = std::move(next);
        }
        return FAILED(hr) ? hr : S_OK;
    }

    // The record element is named by the last scan step; without one the
    // data document's root element is the record, named like the schema's.
    HRESULT writeRecordName(IXMLDOMDocument *document, IXMLDOMElement *root, IXMLDOMNode *mapping) {
        std::u16string recordName;
        ComPtr<IXMLDOMNode> target;
        HRESULT hr = CNodeHelper::getLastTagName(u"KWB_Target", root, target.put());
        if (FAILED(hr))
            return hr;
        bool found = false;
        if (target) {
            ComPtr<IXMLDOMNode> step;
            hr = target->get_firstChild(step.put());
            while (SUCCEEDED(hr) && step) {
                if (CNodeHelper::isContentNode(step.get())) {
                    std::u16string name;
                    hr = nodeName(step.get(), &name);
                    // There is no early exit, so a later step overwrites an earlier one: with scan
                    // steps a and then b, the record is named b. A step with empty text still
                    // counts as found.
                    if (SUCCEEDED(hr) && name == u"KWB_Scan") {
                        hr = nodeText(step.get(), &recordName);
                        found = true;
                    }
                    if (FAILED(hr))
                        return hr;
                }
                ComPtr<IXMLDOMNode> next;
                hr = step->get_nextSibling(next.put());
                step = std::move(next);
            }
            if (FAILED(hr))
                return hr;
        }
        if (!found) {
            hr = nodeName(root, &recordName);
            if (FAILED(hr))
                return hr;
        }

        ComPtr<IXMLDOMAttribute> name;
        hr = document->createAttribute(Bstr(u"Name"), name.put());
        if (FAILED(hr))
            return hr;
        if (!name)
            return E_POINTER;
        hr = name->put_text(Bstr(recordName));
        if (FAILED(hr))
            return hr;
        ComPtr<IXMLDOMNamedNodeMap> attributes;
        hr = mapping->get_attributes(attributes.put());
        if (FAILED(hr))
            return hr;
        if (!attributes)
            return E_POINTER;
        // Setting by name replaces a Name already on the mapping, so loading a saved schema again
        // does not add a second one.
        ComPtr<IXMLDOMNode> replaced;
        return attributes->setNamedItem(name.get(), replaced.put());
    }

    // The repetition count of a `Length` text: at least 1; above the cap
    // the schema is refused (0 returned).
    long repetitions(const std::u16string &length) {
        long n = parseLong(length);
        if (n > MaxRepeat) {
            m_out->refusal =
                "Length \"" + utf8(length) + "\" is above " + std::to_string(MaxRepeat);
            return 0;
        }
        // Anything below 1 counts as one occurrence, which keeps the element itself and adds no
        // copies.
        return n < 1 ? 1 : n;
    }

    // Inserts n - 1 deep copies after `node`, numbered 1 .. n-1 in
    // `Position`; `last` becomes the last copy (or `node` itself).
    HRESULT repeat(IXMLDOMNode *node, long n, ComPtr<IXMLDOMNode> *last) {
        *last = node;
        if (n <= 1)
            return S_OK;
        long size = 0;
        HRESULT hr = countElements(node, &size);
        if (FAILED(hr))
            return hr;
        // Counts elements, not copies, and sums over the whole run. A field with Length 3 in a
        // group with Length 2 adds 2 first; the group then holds 4 elements with itself, and its
        // one copy adds 4, making 6. The limit is tested before anything is inserted, so a
        // repetition that would pass it adds nothing.
        m_added += (n - 1) * size;
        if (m_added > MaxResolvedElements) {
            m_out->refusal = "the repetitions add more than " +
                             std::to_string(MaxResolvedElements) + " elements";
            return S_OK;
        }
        ComPtr<IXMLDOMNode> parent;
        hr = node->get_parentNode(parent.put());
        if (FAILED(hr))
            return hr;
        if (!parent)
            return E_POINTER;
        for (long i = 1; i < n; ++i) {
            ComPtr<IXMLDOMNode> copy, next, inserted;
            // Each copy is made from the previous one and its Position overwritten, so for n = 3
            // the siblings read 0, 1, 2 in document order, the 0 having been set by the caller.
            hr = (*last)->cloneNode(VARIANT_TRUE, copy.put());
            if (SUCCEEDED(hr))
                hr = copy ? setAttribute(copy.get(), u"Position", std::u16string(toText(i)))
                          : E_POINTER;
            if (SUCCEEDED(hr))
                hr = (*last)->get_nextSibling(next.put());
            // Without a next sibling there is no reference node and the copy goes to the end of
            // the parent.
            if (SUCCEEDED(hr))
                hr = parent->insertBefore(copy.get(),
                                          next ? Variant::fromUnknown(next.get()) : Variant(),
                                          inserted.put());
            if (FAILED(hr))
                return hr;
            *last = copy;
        }
        return S_OK;
    }

    // Decimal digits are ASCII, so widening them one by one gives correct UTF-16.
    static std::u16string toText(long i) {
        std::string digits = std::to_string(i);
        return std::u16string(digits.begin(), digits.end());
    }

    HRESULT repeatField(IXMLDOMNode *field, const std::u16string &length,
                        ComPtr<IXMLDOMNode> *last) {
        long n = repetitions(length);
        if (refused())
            return S_OK;
        // Both attributes are changed before copying, so no copy carries a Length that would be
        // expanded again. Position becomes 0 even when the field occurs once, replacing any value
        // the author gave.
        HRESULT hr = removeAttribute(field, u"Length");
        if (SUCCEEDED(hr))
            hr = setAttribute(field, u"Position", u"0");
        if (FAILED(hr))
            return hr;
        return repeat(field, n, last);
    }

    // A finished group: numbered, marked with an empty `Refer` so that
    // neither its copies nor a later load of the saved schema enter it again.
    HRESULT repeatGroup(IXMLDOMNode *group, const std::u16string &length) {
        long n = repetitions(length);
        if (refused())
            return S_OK;
        HRESULT hr = setAttribute(group, u"Position", u"0");
        if (SUCCEEDED(hr))
            hr = setAttribute(group, u"Refer", u"");
        if (SUCCEEDED(hr))
            hr = removeAttribute(group, u"Length");
        if (FAILED(hr))
            return hr;
        ComPtr<IXMLDOMNode> last;
        return repeat(group, n, &last);
    }

    // Depth-first through the layout: fields are repeated where they stand,
    // a group once everything inside it is resolved.
    HRESULT walk(ComPtr<IXMLDOMNode> node) {
        // Number of groups entered and not yet left; it tells the climb below when the top level
        // is reached.
        long depth = 0;
        while (node) {
            if (CNodeHelper::isContentNode(node.get())) {
                HRESULT hr = enterGroups(&node, &depth);
                if (FAILED(hr))
                    return hr;
                // Entering a group may land on a first child that is not content, so the node is
                // tested again; such a child is just stepped over.
                if (CNodeHelper::isContentNode(node.get())) {
                    std::u16string name, length;
                    bool hasLength = false;
                    hr = nodeName(node.get(), &name);
                    if (SUCCEEDED(hr) && isFieldName(name))
                        hr = CNodeHelper::getAttribute(u"Length", node.get(), &length, &hasLength);
                    if (SUCCEEDED(hr) && hasLength) {
                        ComPtr<IXMLDOMNode> last;
                        hr = repeatField(node.get(), length, &last);
                        // Continues from the last copy, since the copies are already final. After
                        // a refused Length there is no last node, and the test below ends the
                        // walk.
                        if (SUCCEEDED(hr) && last)
                            node = last;
                    }
                    if (FAILED(hr) || refused())
                        return hr;
                }
            }

            ComPtr<IXMLDOMNode> next;
            HRESULT hr = node->get_nextSibling(next.put());
            if (FAILED(hr))
                return hr;
            while (!next) {
                // Take group A holding field f, followed by field g. Entering A makes the depth 1;
                // after f it drops to 0 and the walk goes on from A to g; after g it would be -1,
                // so the layout is done.
                if (--depth < 0)
                    return S_OK;
                ComPtr<IXMLDOMNode> group;
                hr = node->get_parentNode(group.put());
                if (FAILED(hr))
                    return hr;
                if (!group)
                    return E_POINTER;
                node = group;
                std::u16string length;
                bool hasLength = false;
                hr = CNodeHelper::getAttribute(u"Length", node.get(), &length, &hasLength);
                if (SUCCEEDED(hr) && hasLength)
                    hr = repeatGroup(node.get(), length);
                if (FAILED(hr) || refused())
                    return hr;
                // After a repeated group this is its first copy, which the walk does visit; the
                // empty Refer keeps it from being entered and repeated again.
                hr = node->get_nextSibling(next.put());
                if (FAILED(hr))
                    return hr;
            }
            node = next;
        }
        return S_OK;
    }

    // Steps down into groups that have content and no `Refer`.
    HRESULT enterGroups(ComPtr<IXMLDOMNode> *node, long *depth) {
        // Loops because a group's first child can itself be a group. An empty group or one with a
        // Refer is not entered, so the walk passes it as a single node and does not act on its
        // Length.
        for (;;) {
            std::u16string name;
            HRESULT hr = nodeName(node->get(), &name);
            if (FAILED(hr))
                return hr;
            if (name != u"KWB_Group")
                return S_OK;
            bool children = false, refer = false;
            std::u16string ignored;
            hr = hasChildNodes(node->get(), &children);
            if (SUCCEEDED(hr))
                hr = CNodeHelper::getAttribute(u"Refer", node->get(), &ignored, &refer);
            if (FAILED(hr))
                return hr;
            if (!children || refer)
                return S_OK;
            ComPtr<IXMLDOMNode> child;
            hr = (*node)->get_firstChild(child.put());
            if (FAILED(hr))
                return hr;
            *node = child;
            ++*depth;
        }
    }

    SchemaResolution *m_out;
    // Elements added by all repetitions of this run, held against MaxResolvedElements.
    long m_added = 0;
};

} // namespace

// Clears the result first, because an old refusal would stop the run at once. With S_OK the caller
// must still look at the refusal, and then at whether a node was set.
HRESULT resolveSchema(IXMLDOMDocument *document, SchemaResolution *out) {
    out->resolvedNode = nullptr;
    out->refusal.clear();
    return Resolver(out).run(document);
}

} // namespace trove2
