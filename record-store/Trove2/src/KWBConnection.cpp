#include "KWBConnection.h"

#include "DomHelpers.h"
#include "KWBField.h"
#include "RecordScanner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace trove2 {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::Variant;

namespace {

HRESULT reportConnectionError(std::u16string_view message) {
    return kiv::com::reportError(message, SourceKWBConnection);
}

// saveFile's steps around `save`, which writes `document` to the destination
// it is given. The DOM's save already writes a temporary file beside the
// destination and renames it into place, keeping the old file's permissions,
// so a crash mid-write never leaves a half-written file. A read-only
// destination is refused, as it always was (also for a caller whose rights
// would let the rename replace it).
template <typename Save>
HRESULT saveReplacing(IXMLDOMDocument *document, BSTR destinationPath, VARIANT_BOOL *lpResult,
                      const Save &save) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!document)
        return S_OK;
    // A document that failed to load has no root element; writing it would
    // replace good data with nothing.
    ComPtr<IXMLDOMElement> root;
    TROVE2_CHECK(document->get_documentElement(root.put()));
    if (!root)
        return S_OK;
    std::string destination = kiv::com::bstrToUtf8(destinationPath);
    std::replace(destination.begin(), destination.end(), '\\', '/');
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 &&
        ((existing.st_mode & 0222) == 0 || ::access(destination.c_str(), W_OK) != 0))
        return E_ACCESSDENIED;
    TROVE2_CHECK(save(destination));
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

// Whether two elements have one qualified name.
bool sameName(IDocumentNodes *nodes, DOMNodeHandle a, DOMNodeHandle b) {
    return nodes->localNameOf(a) == nodes->localNameOf(b) &&
           nodes->prefixOf(a) == nodes->prefixOf(b);
}

// KWBField::cleanupBinding over the handles of pinned nodes: the same steps
// on the same nodes, without an object for each. Fields of markup, of
// attributes or of nodes not pinned go the objects' way.
HRESULT cleanupField(const FieldBinding &field) {
    if (!field.dataNode)
        return S_OK; // no node, nothing to take out
    IDocumentNodes *nodes = field.dataNode.nodes();
    const DOMNodeHandle node = field.dataNode.handle();
    if (!nodes || field.type == ftXML || nodes->typeOf(node) != NODE_ELEMENT ||
        (field.owner && field.owner.nodes() != nodes))
        return KWBField::cleanupBinding(field);
    // A stored text with more than blanks reads as a text that is not
    // empty, trimmed or not.
    std::string_view stored;
    if (nodes->storedTextView(node, &stored) &&
        stored.find_first_not_of(" \t\r\n") != std::string_view::npos)
        return S_OK;
    Bstr value;
    TROVE2_CHECK(nodes->text(node, value.put()));
    if (value.length() > 0 || !field.owner)
        return S_OK;
    // Repeated elements (with a Position) keep their places; so does an empty
    // element that another follows.
    if ((field.layout && field.layout->positioned) || nodes->nextSibling(node))
        return S_OK;
    // Two fields of one record can share a node; the first cleanup took it.
    const DOMNodeHandle owner = field.owner.handle();
    if (nodes->parentOf(node) != owner)
        return S_OK;
    return nodes->removeChild(owner, node);
}

// KWBField::sweepFromOwner over handles, likewise: empty elements go from
// the owner up while no later sibling of the same name keeps positions.
HRESULT sweepField(const FieldBinding &field) {
    IDocumentNodes *nodes = field.owner.nodes();
    if (!nodes)
        return KWBField::sweepFromOwner(field);
    DOMNodeHandle element = field.owner.handle();
    while (element) {
        // A parent that is no element is the document (left in place) or
        // a fragment, the top of a tree of its own: nothing goes further.
        if (nodes->typeOf(element) != NODE_ELEMENT || nodes->firstChild(element) ||
            nodes->hasAttributes(element))
            return S_OK;
        for (DOMNodeHandle sibling = nodes->nextSibling(element); sibling;
             sibling = nodes->nextSibling(sibling)) {
            switch (nodes->typeOf(sibling)) {
            case NODE_ELEMENT:
                if (sameName(nodes, sibling, element))
                    return S_OK;
                break;
            case NODE_TEXT:
            case NODE_CDATA_SECTION:
            case NODE_COMMENT:
                break; // named "#text" and so on, as no element is
            default: {
                // A node named as it chooses: compared by the objects.
                ComPtr<IXMLDOMNode> object;
                TROVE2_CHECK(nodes->nodeOf(element, object.put()));
                return KWBField::sweepFrom(object.as<IXMLDOMElement>().get());
            }
            }
        }
        const DOMNodeHandle parent = nodes->parentOf(element);
        if (!parent || nodes->typeOf(parent) == NODE_DOCUMENT)
            return S_OK;
        TROVE2_CHECK(nodes->removeChild(parent, element));
        element = parent;
    }
    return S_OK;
}

// The layout of the records a schema describes: the one the schema's last
// reading holds while its document reads as it did then, else compiled now
// and, for a document that tells its content version, kept in the schema as
// a reading of the layout alone (a record set opening on it reads the rest).
HRESULT schemaLayout(IKWBSchema *schema, IXMLDOMDocument *schemaDocument,
                     ComPtr<IUnknown> schemaDocumentIdentity, ComPtr<IUnknown> resolvedIdentity,
                     IXMLDOMNode *resolvedNode, std::shared_ptr<const Layout> *layout) {
    auto now = std::make_shared<SchemaReading>();
    now->schemaDocumentIdentity = std::move(schemaDocumentIdentity);
    now->resolvedIdentity = std::move(resolvedIdentity);
    ComPtr<ISchemaReadingCache> cache;
    std::shared_ptr<const SchemaReading> last =
        lastSameReading(schema, schemaDocument, *now, cache);
    if (last && last->layout) {
        *layout = last->layout;
        return S_OK;
    }
    TROVE2_CHECK(CRecordScanner::compileLayout(resolvedNode, &now->layout));
    *layout = now->layout;
    if (cache)
        cache->keepReading(std::move(now));
    return S_OK;
}

} // namespace

HRESULT KWBConnection::get_xml(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!m_document)
        return S_OK;
    ComPtr<IXMLDOMElement> root;
    TROVE2_CHECK(m_document->get_documentElement(root.put()));
    if (!root)
        return E_POINTER;
    return root->get_xml(pVal);
}

HRESULT KWBConnection::get_sourcePath(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_sourcePath.copy();
    return S_OK;
}

HRESULT KWBConnection::get_documentSource(IUnknown **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    if (!m_document)
        return S_OK;
    return m_document->QueryInterface(IUnknown::iid, reinterpret_cast<void **>(pVal));
}

HRESULT KWBConnection::loadXml(BSTR sourceInfo, SourceType stSource, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(createDOMDocument(&document)) || !document)
        return reportConnectionError(u"内部オブジェクトの初期化に失敗しました。");

    VARIANT_BOOL loaded = VARIANT_FALSE;
    Bstr path;
    if (stSource == stXML) {
        TROVE2_CHECK(document->loadXML(sourceInfo, &loaded));
        path = Bstr(u"");
    } else if (stSource == stPath) {
        TROVE2_CHECK(document->load(Variant::fromBstr(sourceInfo), &loaded));
        path = sourceInfo ? Bstr::copyOf(sourceInfo) : Bstr(u"");
    } else {
        return reportConnectionError(u"対応していないソース形式です。");
    }
    // The new document replaces the old one even when it did not load.
    m_document = std::move(document);
    m_sourcePath = std::move(path);
    *lpResult = loaded != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT KWBConnection::loadFile(BSTR sourceFile, VARIANT_BOOL *lpResult) {
    return loadXml(sourceFile, stPath, lpResult);
}

HRESULT KWBConnection::saveFile(BSTR destinationPath, VARIANT_BOOL *lpResult) {
    return saveReplacing(m_document.get(), destinationPath, lpResult,
                         [&](const std::string &destination) {
                             return m_document->save(Variant::fromUtf8(destination));
                         });
}

HRESULT
KWBConnection::saveFileWithContent(BSTR destinationPath, IUnknown *element,
                                   const std::function<HRESULT(const MarkupWriter &)> &content,
                                   VARIANT_BOOL *lpResult) {
    auto nodes = m_document ? m_document.as<IDocumentNodes>() : ComPtr<IDocumentNodes>();
    const DOMNodeHandle handle = nodes && element ? nodes->handleOf(element) : nullptr;
    return saveReplacing(
        m_document.get(), destinationPath, lpResult, [&](const std::string &destination) {
            return handle ? nodes->saveWithContent(Bstr::fromUtf8(destination), handle, content)
                          : E_INVALIDARG;
        });
}

HRESULT KWBConnection::clone(IKWBSchemas *schemas, IKWBConnection **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!m_document)
        return reportConnectionError(u"複製元データソースが無効です");
    auto copy = kiv::com::makeCom<KWBConnection>(m_factory.get());
    if (!copy)
        return reportConnectionError(u"KWBConnectionのインスタンス生成に失敗しました");
    ComPtr<IXMLDOMNode> documentCopy;
    TROVE2_CHECK(m_document->cloneNode(VARIANT_TRUE, documentCopy.put()));
    if (FAILED(copy->setDocument(documentCopy.get())))
        return reportConnectionError(u"ソースが適切なインスタンスではありません。");
    TROVE2_CHECK(copy->normalize(schemas));
    copy->setSourcePath(m_sourcePath);
    *lpResult = copy.detach();
    return S_OK;
}

HRESULT KWBConnection::normalizeInPlace(IKWBSchemas *schemas) {
    if (!m_document)
        return reportConnectionError(u"複製元データソースが無効です");
    return normalize(schemas);
}

HRESULT KWBConnection::setDocument(IUnknown *document) {
    ComPtr<IXMLDOMDocument> dom;
    if (!document || FAILED(document->QueryInterface(IXMLDOMDocument::iid, dom.putVoid())) || !dom)
        return E_NOINTERFACE;
    m_document = std::move(dom);
    return S_OK;
}

HRESULT KWBConnection::normalize(IKWBSchemas *schemas) {
    if (!schemas)
        return S_OK;
    LONG count = 0;
    HRESULT hr = schemas->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBSchema> schema;
        hr = schemas->get_item(i, schema.put());
        if (FAILED(hr))
            continue;
        if (!schema)
            break;
        ComPtr<IUnknown> schemaDocument, resolved;
        hr = schema->get_schemaDoc(schemaDocument.put());
        if (SUCCEEDED(hr))
            hr = schema->get_schema(resolved.put());
        if (FAILED(hr))
            return hr;
        auto schemaDom = schemaDocument.as<IXMLDOMDocument>();
        auto resolvedNode = resolved.as<IXMLDOMNode>();
        if (!schemaDom || !resolvedNode)
            break;

        ComPtr<IXMLDOMElement> schemaRoot, dataRoot;
        TROVE2_CHECK(schemaDom->get_documentElement(schemaRoot.put()));
        TROVE2_CHECK(m_document->get_documentElement(dataRoot.put()));
        if (!dataRoot)
            return E_POINTER;
        CRecordScanner scanner;
        ComPtr<IXMLDOMNode> recordParent;
        TROVE2_CHECK(scanner.findRecordParent(schemaRoot.as<IXMLDOMNode>().get(),
                                              dataRoot.as<IXMLDOMNode>().get(), &recordParent));
        // The records' fields are bound as the record set binds them, but
        // only to be cleaned: no field objects are made for them. Each record
        // is cleaned before the next is bound; binding changes nothing outside
        // its record, so this cleans as binding them all first would.
        std::shared_ptr<const Layout> layout;
        TROVE2_CHECK(schemaLayout(schema.get(), schemaDom.get(), schemaDocument, resolved,
                                  resolvedNode.get(), &layout));
        // Fields from the last to the first, so that trailing empty elements
        // go one after the other.
        auto clean = [](const std::vector<FieldBinding> &fields) {
            for (std::size_t f = fields.size(); f-- > 0;) {
                TROVE2_CHECK(cleanupField(fields[f]));
                TROVE2_CHECK(sweepField(fields[f]));
            }
            return S_OK;
        };
        TROVE2_CHECK(
            scanner.visitRecordFields(*layout, m_document.get(), recordParent.get(), clean));
        hr = S_OK;
    }
    // A schema that could not be fetched is passed over, but reported when
    // nothing came after it.
    return hr;
}

HRESULT createKWBConnection(ITrove *factory, IKWBConnection **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto connection = kiv::com::makeCom<KWBConnection>(factory);
    if (!connection)
        return E_OUTOFMEMORY;
    *out = connection.detach();
    return S_OK;
}

} // namespace trove2
