/*
 * Merges MOML documents into a display state that lasts between calls and turns that state back
 * into text. loadXML parses the text, and parseElements sorts the root's children into categories,
 * custom operations and ordinary operations. Custom operations are read and merged on the spot;
 * ordinary ones keep their element pending until the whole tree is walked, then readTarget copies
 * it into a target and expandLink spreads comma lists. Custom operations share their target lists
 * with the state, so a change to one shows in the other.
 */
#include "MOMLParser.h"

#include "MOMLWriter.h"
#include "kivcom/dispatch.h"
#include "msxml/msxml.h"

#include <array>
#include <new>

namespace kiv::moml {

namespace {

constexpr const char *kSource = "kivMOML.MOMLParser";

// Attribute names read from operation elements, made once.
enum AttributeName { Target, Count, OffsetX, OffsetY, ResizeWidth, ResizeHeight };
const Bstr &attributeName(AttributeName which) {
    // Indexed by AttributeName, so the order must match the enum; a new enumerator needs its name
    // at the same place and a larger array.
    static const std::array<Bstr, 6> names{Bstr(u"target"),      Bstr(u"count"),
                                           Bstr(u"offsetX"),     Bstr(u"offsetY"),
                                           Bstr(u"resizeWidth"), Bstr(u"resizeHeight")};
    return names[which];
}

// Only blanks are cut; tabs and line breaks stay. For "  3 " the first and the last non-blank are
// both at 2, so the length is 2 - 2 + 1 = 1 and the result is "3". The view points into the
// caller's text.
std::u16string_view trimBlanks(std::u16string_view text) {
    auto first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// Splits at every comma, untrimmed; an empty text gives no pieces.
std::vector<std::u16string> splitPieces(const std::u16string &text) {
    std::vector<std::u16string> pieces;
    if (text.empty())
        return pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(u',', start);
        // The rest after the last comma is a piece even when empty: "a,,b" gives "a", "" and "b",
        // and "a," gives "a" and "". Empty pieces keep the later ones at their index.
        if (comma == std::u16string::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// An attribute's text, or nothing when the element lacks it.
bool readAttribute(IXMLDOMElement *element, AttributeName name, std::u16string *out) {
    Variant value;
    // A missing attribute gives S_FALSE, which is not a failure code, so anything but S_OK counts
    // as missing. The output is then left alone, which lets a target keep its earlier text.
    if (element->getAttribute(attributeName(name), &value) != S_OK || value.vt != VT_BSTR)
        return false;
    *out = bstrView(value.bstrVal);
    return true;
}

// Reads the operation's pending element, once, into the target it names.
HRESULT readTarget(MOMLOperation *operation) {
    if (!operation->node)
        return S_OK;
    // Moved out before anything can fail, so an operation listed twice in touched is read the
    // first time and returns at the check above the second time.
    ComPtr<IDispatch> node = std::move(operation->node);
    ComPtr<IXMLDOMElement> element = node.as<IXMLDOMElement>();
    if (!element)
        return reportErrorUtf8("The node of an operation is not an element", kSource, GUID_NULL,
                               DISP_E_TYPEMISMATCH);
    MOMLTargets *targets = operation->targets.get();
    std::u16string name;
    // A target attribute that is missing or blank selects the unnamed target, which the list finds
    // under the empty key.
    MOMLTarget *target = readAttribute(element.get(), Target, &name)
                             ? targets->findOrAdd(trimBlanks(name))
                             : targets->findOrAdd(u"");
    Bstr text;
    HRESULT hr = element->get_text(text.put());
    if (FAILED(hr))
        return hr;
    // The text replaces the value even when empty, while the calls below change only what the
    // element carries. A target with offsetX "10" and value "a" that meets count="2" and text "b"
    // ends with repeatCount "2", offsetX "10" and value "b".
    target->value = text.view();
    readAttribute(element.get(), Count, &target->repeatCount);
    readAttribute(element.get(), OffsetX, &target->offsetX);
    readAttribute(element.get(), OffsetY, &target->offsetY);
    readAttribute(element.get(), ResizeWidth, &target->resizeWidth);
    readAttribute(element.get(), ResizeHeight, &target->resizeHeight);
    return S_OK;
}

// Spreads a link given as comma lists over the targets "0" to "10". A link
// without unnamed target (it named one, or an earlier link element of the
// same document was expanded already) has nothing to spread.
void expandLink(MOMLOperation *operation) {
    if (operation->operationName != u"link")
        return;
    MOMLTargets *targets = operation->targets.get();
    ComPtr<MOMLTarget> unnamed = targets->members.firstUnnamed();
    if (!unnamed)
        return;
    const std::vector<std::u16string> offsetX = splitPieces(unnamed->offsetX);
    const std::vector<std::u16string> offsetY = splitPieces(unnamed->offsetY);
    const std::vector<std::u16string> resizeWidth = splitPieces(unnamed->resizeWidth);
    const std::vector<std::u16string> resizeHeight = splitPieces(unnamed->resizeHeight);
    const std::vector<std::u16string> values = splitPieces(unnamed->value);
    // The values alone decide how many targets are filled. Value "a,b,c" with offsetX "10,20"
    // gives target "0" a and 10, "1" b and 20, and "2" only c, its offsetX staying as it was. With
    // an empty value the unnamed target just goes away. Its repeatCount is not passed on.
    const std::size_t count = std::min<std::size_t>(values.size(), 11);
    targets->members.remove(unnamed.get());
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        MOMLTarget *target = targets->findOrAdd(std::u16string(digits.begin(), digits.end()));
        if (i < offsetX.size())
            target->offsetX = offsetX[i];
        if (i < offsetY.size())
            target->offsetY = offsetY[i];
        if (i < resizeWidth.size())
            target->resizeWidth = resizeWidth[i];
        if (i < resizeHeight.size())
            target->resizeHeight = resizeHeight[i];
        target->value = values[i];
    }
}

template <class Own, class Interface> HRESULT handOut(const ComPtr<Own> &own, Interface **value) {
    if (!value)
        return E_POINTER;
    *value = own.get();
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

// Null is refused along with foreign objects, because the cast yields null for both. The old list
// then stays, so a setter cannot make a member null.
template <class Own, class Interface> HRESULT takeOwn(Interface *value, ComPtr<Own> *own) {
    Own *p = implementationOf<Own>(value);
    if (!p)
        return foreignObject(kSource);
    *own = p;
    return S_OK;
}

} // namespace

// The custom list must be filled before reset, which walks it to give the operations their target
// lists.
MOMLParser::MOMLParser() : m_customOperations(makeCom<MOMLOperations>()) {
    for (const char16_t *name : {u"play", u"stop", u"load", u"selectEffect"})
        m_customOperations->add(name);
    reset();
}

// Makes new lists instead of emptying the old ones, so a list that a client still holds keeps its
// content. The custom operations stay but get fresh target lists; otherwise old targets would come
// back with the next play or load.
void MOMLParser::reset() {
    m_categories = makeCom<MOMLCategories>();
    m_categories->add(u"setEffect");
    m_operations = makeCom<MOMLOperations>();
    for (const auto &custom : m_customOperations->members)
        custom->targets = makeCom<MOMLTargets>();
}

HRESULT MOMLParser::clear(VARIANT_BOOL *result) try {
    reset();
    if (result)
        *result = VARIANT_TRUE;
    return S_OK;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

HRESULT MOMLParser::loadXML(BSTR sXML, VARIANT_BOOL *result) try {
    if (result)
        *result = VARIANT_FALSE;
    ComPtr<IXMLDOMDocument> document;
    HRESULT hr = createDOMDocumentFromKeptFactory(&document);
    if (FAILED(hr))
        return hr;
    const Bstr empty(u"");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->loadXML(sXML ? sXML : empty.get(), &loaded);
    if (FAILED(hr))
        return hr;
    // Text that does not parse is no error: the call succeeds with a false result, and the state
    // is untouched because merging has not begun.
    if (loaded != VARIANT_TRUE)
        return S_OK;
    ComPtr<IXMLDOMElement> root;
    ComPtr<IXMLDOMNodeList> children;
    // Without a document element hr still holds the earlier success, so E_UNEXPECTED is returned
    // in its place. The root's own name is not checked.
    if (document->get_documentElement(root.put()) != S_OK ||
        FAILED(hr = root->get_childNodes(children.put())))
        return FAILED(hr) ? hr : E_UNEXPECTED;
    std::vector<ComPtr<MOMLOperation>> touched;
    hr = parseElements(m_operations.get(), children.get(), &touched);
    if (FAILED(hr))
        return hr;
    for (const auto &operation : touched) {
        if (FAILED(hr = readTarget(operation.get())))
            return hr;
        expandLink(operation.get());
    }
    if (result)
        *result = VARIANT_TRUE;
    return S_OK;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

HRESULT MOMLParser::parseElements(MOMLOperations *list, IXMLDOMNodeList *nodes,
                                  std::vector<ComPtr<MOMLOperation>> *touched) {
    LONG length = 0;
    HRESULT hr = nodes->get_length(&length);
    if (FAILED(hr))
        return hr;
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> node;
        if (FAILED(hr = nodes->get_item(i, node.put())))
            return hr;
        DOMNodeType type = NODE_INVALID;
        if (!node || FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT)
            continue;
        Bstr name;
        if (FAILED(hr = node->get_nodeName(name.put())))
            return hr;
        if (MOMLCategory *category = m_categories->find(name.view())) {
            // Nested category elements read into the same category.
            ComPtr<IXMLDOMNodeList> children;
            if (FAILED(hr = node->get_childNodes(children.put())))
                return hr;
            ComPtr<MOMLOperations> operations = category->operations;
            // The touched list is the same at every depth, but the destination is the category's
            // own list: a play inside setEffect is merged there, not at the top.
            if (FAILED(hr = parseElements(operations.get(), children.get(), touched)))
                return hr;
        } else if (MOMLOperation *custom = m_customOperations->find(name.view())) {
            custom->node = node.as<IDispatch>();
            // Read at once because the merge decides by the targets just read. Waiting would also
            // lose all but the last of several elements with one name, as an operation holds a
            // single node.
            if (FAILED(hr = readTarget(custom)))
                return hr;
            mergeCustomOperation(custom, list);
        } else {
            MOMLOperation *operation = list->findOrAdd(name.view());
            // A repeated name overwrites the pending node, so only the last element is read:
            // target "1" followed by target "2" under one operation name in the same list adds
            // just "2".
            operation->node = node.as<IDispatch>();
            touched->emplace_back(operation);
        }
    }
    return S_OK;
}

// Play and stop exclude each other; selectEffect and load count only once
// they name a target, and loads show in the state as "link". The state's
// operation shares the custom operation's target list.
void MOMLParser::mergeCustomOperation(MOMLOperation *custom, MOMLOperations *list) {
    const std::u16string &name = custom->operationName;
    if (name == u"play" || name == u"stop") {
        list->removeKey(name == u"play" ? u"stop" : u"play");
        // The custom target list lives on until reset, so targets add up across documents: play on
        // "1", then stop, then play on "2" gives a play operation with both targets.
        list->findOrAdd(name)->targets = custom->targets;
    } else if (name == u"selectEffect") {
        // An element without a target name has just put an unnamed target into the list; it is
        // dropped before counting, so it cannot bring the operation into the state by itself.
        custom->targets->removeKey(u"");
        if (custom->targets->members.size() > 0)
            list->findOrAdd(u"selectEffect")->targets = custom->targets;
    } else if (name == u"load") {
        custom->targets->removeKey(u"");
        if (custom->targets->members.size() == 0)
            list->removeKey(u"load");
        else
            list->findOrAdd(u"link")->targets = custom->targets;
    }
}

HRESULT MOMLParser::buildMOML(BSTR *result) try {
    if (!result)
        return E_POINTER;
    // The state changes little between calls: the last text's length is a
    // good size for the next.
    const std::u16string text = writeState(*m_operations.get(), *m_categories.get(), m_lastLength);
    m_lastLength = text.size();
    *result = allocBstr(text);
    return *result ? S_OK : E_OUTOFMEMORY;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

// From here on the names in the given list decide which elements are treated as custom. A name
// that mergeCustomOperation does not know is read into its custom operation but does not reach the
// state.
HRESULT MOMLParser::putref_customOperations(_MOMLOperations *value) {
    return takeOwn(value, &m_customOperations);
}
HRESULT MOMLParser::get_customOperations(_MOMLOperations **value) {
    return handOut(m_customOperations, value);
}
HRESULT MOMLParser::putref_operations(_MOMLOperations *value) {
    return takeOwn(value, &m_operations);
}
HRESULT MOMLParser::get_operations(_MOMLOperations **value) {
    return handOut(m_operations, value);
}
HRESULT MOMLParser::putref_categories(_MOMLCategories *value) {
    return takeOwn(value, &m_categories);
}
HRESULT MOMLParser::get_categories(_MOMLCategories **value) {
    return handOut(m_categories, value);
}

// A self-check of the three list kinds through their interfaces; it leaves
// the category "test" with operation "test" and target "test" as the state's
// only category, and answers false.
HRESULT MOMLParser::test(VARIANT_BOOL *result) try {
    if (result)
        *result = VARIANT_FALSE;
    // Built apart from the state and put in place after the last step succeeded, so a failure
    // leaves m_categories as it was.
    ComPtr<MOMLCategories> categories = makeCom<MOMLCategories>();
    if (!categories)
        return E_OUTOFMEMORY;
    Bstr name(u"test");
    Bstr spare(u"spare");
    LONG count = 0;

    ComPtr<_MOMLCategory> category;
    ComPtr<_MOMLCategory> spareCategory;
    HRESULT hr = categories->Add(name, category.put());
    if (SUCCEEDED(hr))
        hr = categories->Add(spare, spareCategory.put());
    if (SUCCEEDED(hr))
        hr = categories->get_Count(&count);
    if (SUCCEEDED(hr))
        hr = categories->Item(1, spareCategory.put());
    if (SUCCEEDED(hr))
        hr = categories->Remove(1);
    if (SUCCEEDED(hr))
        hr = categories->keyItem(name, category.put());
    ComPtr<_MOMLOperations> operations;
    if (SUCCEEDED(hr))
        hr = category->get_operations(operations.put());

    ComPtr<_MOMLOperation> operation;
    ComPtr<_MOMLOperation> spareOperation;
    // This Add takes its key by pointer, unlike those of the other two lists, so the key needs a
    // variable of its own.
    BSTR key = name;
    BSTR spareKey = spare;
    if (SUCCEEDED(hr))
        hr = operations->Add(&key, operation.put());
    if (SUCCEEDED(hr))
        hr = operations->Add(&spareKey, spareOperation.put());
    if (SUCCEEDED(hr))
        hr = operations->get_Count(&count);
    if (SUCCEEDED(hr))
        hr = operations->Item(1, spareOperation.put());
    if (SUCCEEDED(hr))
        hr = operations->Remove(1);
    if (SUCCEEDED(hr))
        hr = operations->keyItem(name, operation.put());
    ComPtr<_MOMLTargets> targets;
    if (SUCCEEDED(hr))
        hr = operation->get_targets(targets.put());

    ComPtr<_MOMLTarget> target;
    ComPtr<_MOMLTarget> spareTarget;
    if (SUCCEEDED(hr))
        hr = targets->Add(name, target.put());
    if (SUCCEEDED(hr))
        hr = targets->Add(spare, spareTarget.put());
    if (SUCCEEDED(hr))
        hr = targets->get_Count(&count);
    if (SUCCEEDED(hr))
        hr = targets->Item(1, spareTarget.put());
    if (SUCCEEDED(hr))
        hr = targets->Remove(1);
    if (SUCCEEDED(hr))
        hr = targets->keyItem(name, target.put());
    if (FAILED(hr))
        return hr;
    // Until clear or putref_categories changes the list again, loadXML reads test elements as a
    // category and setEffect as an ordinary operation.
    m_categories = categories;
    return S_OK;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

const DispatchTable &MOMLParser::dispatchTable() {
    using I = _MOMLParser;
    // The put and get of a property share one number, so a new property or method needs an unused
    // one.
    static const DispatchTable table{
        disp::put(u"customOperations", 1, &I::putref_customOperations),
        disp::call(u"customOperations", 1, disp::Get, &I::get_customOperations),
        disp::call(u"loadXML", 2, disp::Method, &I::loadXML),
        disp::call(u"buildMOML", 3, disp::Method, &I::buildMOML),
        disp::call(u"clear", 4, disp::Method, &I::clear),
        disp::put(u"operations", 5, &I::putref_operations),
        disp::call(u"operations", 5, disp::Get, &I::get_operations),
        disp::put(u"categories", 6, &I::putref_categories),
        disp::call(u"categories", 6, disp::Get, &I::get_categories),
        disp::call(u"test", 7, disp::Method, &I::test),
    };
    return table;
}

} // namespace kiv::moml
