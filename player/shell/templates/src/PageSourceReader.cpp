/*
 * Loads page sources through the record store and finds the element that holds the page template.
 * The constructor prepares the store and the scheme once; each read() then opens its own
 * connection and record set over that scheme, checks that there is a record, and goes from the
 * connection to the DOM document behind it. Failures come back as an Outcome, so the caller can
 * word its own message.
 */
#include "PageSourceReader.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

constexpr const char *TroveProgId = "TROVE2.Trove";
// The element of a page source's one record that holds the page template.
constexpr std::u16string_view PageElementName = u"page";

// The first child element of `parent` named `name`: the record store binds a
// field to that element.
ComPtr<IXMLDOMElement> firstChildElement(IXMLDOMNode *parent, std::u16string_view name) {
    // Text and comment nodes between the elements are passed over, and the name must match
    // exactly, letter case included. Null stands both for no match and for a failed DOM call on
    // the way.
    ComPtr<IXMLDOMNode> child;
    if (FAILED(parent->get_firstChild(child.put())))
        return nullptr;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT) {
            Bstr childName;
            if (SUCCEEDED(child->get_nodeName(childName.put())) && childName.str() == name)
                return child.as<IXMLDOMElement>();
        }
        ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.put())))
            return nullptr;
        // The last sibling has a null successor, which ends the loop.
        child = std::move(next);
    }
    return nullptr;
}

} // namespace

PageSourceReader::PageSourceReader(const std::string &schemePath) {
    ComPtr<ITrove> trove;
    ComPtr<IKWBSchema> schema;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(kiv::com::createInstance(TroveProgId, &trove)) || !trove ||
        FAILED(trove->createSchema(schema.put())) || !schema ||
        FAILED(schema->loadXml(Bstr::fromUtf8(schemePath), stPath, &loaded)) ||
        loaded != VARIANT_TRUE)
        return;
    // Both members are set together after every step has succeeded, so a null m_schema alone tells
    // read() that the reader is unusable.
    m_trove = std::move(trove);
    m_schema = std::move(schema);
}

PageSourceReader::Outcome PageSourceReader::read(const std::string &path,
                                                 ComPtr<IXMLDOMElement> &page) const {
    // Cleared first, so that no element from an earlier call remains in the caller's pointer when
    // this one fails.
    page = nullptr;
    if (!m_schema)
        return Outcome::NotLoaded;
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBRecordSet> records;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(m_trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadFile(Bstr::fromUtf8(path), &loaded)) || loaded != VARIANT_TRUE)
        return Outcome::NotLoaded;
    // Reset because loadFile() left it at VARIANT_TRUE, which would otherwise hide an
    // openConnection() that does not set the flag.
    loaded = VARIANT_FALSE;
    if (FAILED(m_trove->createRecordSet(records.put())) || !records ||
        FAILED(records->openConnection(m_schema.get(), connection.get(), &loaded)) ||
        loaded != VARIANT_TRUE)
        return Outcome::NotLoaded;
    LONG count = 0;
    if (FAILED(records->get_count(&count)) || count <= 0)
        return Outcome::NoRecord;
    // The one record is the document's root element.
    ComPtr<IUnknown> source;
    ComPtr<IXMLDOMElement> root;
    if (FAILED(connection->get_documentSource(source.put())) || !source)
        return Outcome::NoRecord;
    // The source arrives as a plain IUnknown, so the document interface has to be asked for and
    // may be missing.
    auto document = source.as<IXMLDOMDocument>();
    if (!document || FAILED(document->get_documentElement(root.put())) || !root)
        return Outcome::NoRecord;
    page = firstChildElement(root.as<IXMLDOMNode>().get(), PageElementName);
    return page ? Outcome::Found : Outcome::NoPage;
}
