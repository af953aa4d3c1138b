#include "server/SessionRepository.h"

#include "settings/SettingsStore.h"

#include "kivcom/comptr.h"
#include "msxml/msxml.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

constexpr std::string_view kEntryId = "REPOSITORY_ENTRY_ID";
constexpr std::string_view kEntryValue = "REPOSITORY_ENTRY_VALUE";

// Loads the text into the document; false when it is not a document.
bool loadText(IXMLDOMDocument *document, std::string_view xml) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(document->loadXML(Bstr::fromUtf8(xml), &loaded));
    return loaded != VARIANT_FALSE;
}

DOMNodeType typeOf(IXMLDOMNode *node) {
    DOMNodeType type = NODE_INVALID;
    throwIfFailed(node->get_nodeType(&type));
    return type;
}

// The children of the loaded document's element, in order.
template <class Visit> void forEachChild(IXMLDOMDocument *document, Visit visit) {
    ComPtr<IXMLDOMElement> root;
    throwIfFailed(document->get_documentElement(root.put()));
    if (!root)
        return;
    ComPtr<IXMLDOMNode> child;
    throwIfFailed(root->get_firstChild(child.put()));
    while (child && visit(child.get())) {
        ComPtr<IXMLDOMNode> next;
        throwIfFailed(child->get_nextSibling(next.put()));
        child = std::move(next);
    }
}

// The wrapped value holds what a document of its own may hold at its top:
// one element, with comments and processing instructions around it, and no
// text. Whitespace between them was dropped when it was loaded.
bool holdsOneDocument(IXMLDOMDocument *wrapped) {
    int elements = 0;
    bool other = false;
    forEachChild(wrapped, [&](IXMLDOMNode *child) {
        const DOMNodeType type = typeOf(child);
        if (type == NODE_ELEMENT)
            ++elements;
        else if (type != NODE_COMMENT && type != NODE_PROCESSING_INSTRUCTION)
            other = true;
        return !other && elements <= 1;
    });
    return !other && elements == 1;
}

} // namespace

CSessionRepository::CSessionRepository() = default;

CSessionRepository::~CSessionRepository() = default;

bool CSessionRepository::attach(std::string path, IKWBRecordSet *entrySet) {
    if (!entrySet)
        return false;
    m_entrySet = entrySet;
    rebuildIndex();
    m_path = std::move(path);
    m_modified = false;
    return true;
}

void CSessionRepository::rebuildIndex() {
    m_index.clear();
    CSettingsStore store;
    store.attach(m_entrySet.get());
    const std::int32_t count = store.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        store.setIndex(i);
        std::string id;
        if (store.getString(kEntryId, id))
            m_index.insert_or_assign(std::move(id), i);
    }
}

bool CSessionRepository::getValue(std::string_view entryId, std::string &xml) const {
    const auto found = m_index.find(entryId);
    if (found == m_index.end())
        return false;
    CSettingsStore store;
    store.attach(m_entrySet.get());
    store.setIndex(found->second);
    std::string stored;
    if (!store.getString(kEntryValue, stored))
        return false;
    IXMLDOMDocument *document = scratchDocument();
    if (!loadText(document, stored))
        return false;
    bool element = false;
    forEachChild(document, [&](IXMLDOMNode *child) {
        if (typeOf(child) != NODE_ELEMENT)
            return true;
        Bstr markup;
        throwIfFailed(child->get_xml(markup.put()));
        xml = markup.utf8();
        element = true;
        return false;
    });
    return element;
}

IXMLDOMDocument *CSessionRepository::scratchDocument() const {
    if (!m_document)
        throwIfFailed(createDOMDocument(&m_document));
    return m_document.get();
}

bool CSessionRepository::putValue(std::string_view entryId, std::string_view xml) {
    if (!m_entrySet)
        return false;
    const std::string value =
        xml.empty() ? std::string("<Value/>") : "<Value>" + std::string(xml) + "</Value>";
    // The text must be a document of its own, and the record keeps it
    // wrapped: a text that stands alone but not inside the wrapper (one that
    // starts with a declaration) would be stored as nothing. Both are seen
    // in the wrapped form.
    if (!xml.empty() &&
        (!loadText(scratchDocument(), value) || !holdsOneDocument(scratchDocument())))
        return false;

    CSettingsStore store;
    store.attach(m_entrySet.get());
    const auto found = m_index.find(entryId);
    if (found == m_index.end()) {
        const std::int32_t record = store.getCount();
        ComPtr<IKWBRecord> added;
        throwIfFailed(m_entrySet->add(nullptr, added.put()));
        m_index.insert_or_assign(std::string(entryId), record);
        store.setIndex(record);
        if (!store.setString(kEntryId, entryId))
            return false;
    } else {
        store.setIndex(found->second);
    }
    m_modified = true;
    return store.setString(kEntryValue, value);
}

bool CSessionRepository::save() {
    if (!m_modified)
        return true;
    CSettingsStore store;
    store.attach(m_entrySet.get());
    return store.save(m_path);
}
